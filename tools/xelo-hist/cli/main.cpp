// xelo-hist: reads numbers and draws their histogram as a text bar chart,
// CSV, JSON or an SVG file. `xelo-hist --help` (help.txt) describes it.
#include "input.h"
#include "layout.h"
#include "options.h"
#include "output.h"
#include "progress.h"
#include "result.h"
#include "sources.h"
#include "stats.h"
#include "tally.h"
#include "terminal.h"

#include <xelo/misc/histogram.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace xelo::hist;

// A failed write of the output: exit status 1.
struct write_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

void write_all(std::FILE* f, const std::string& text, const std::string& what) {
  if (std::fwrite(text.data(), 1, text.size(), f) != text.size() ||
      std::fflush(f) != 0) {
    throw write_error("cannot write " + what + ": " + std::strerror(errno));
  }
}

// What one read of the inputs does besides the sample's summary, when the
// values are not kept.
struct read_pass {
  /// Count the values on the layout read with.
  bool count = true;
  /// Count them with their weights (false: one each).
  bool weights = true;
  /// Leave the notes, warnings and skipped lines untold: an earlier pass
  /// over the same inputs told them.
  bool quiet = false;
  /// Sees each chunk in input order, after the sample took it.
  std::function<void(const chunk_result&)> each;
};

// Reads the inputs in order, as one sample. With `keep` the values stay in
// the sample for the layout step; otherwise each chunk is counted on the
// layout of h as it comes, into s.counted (as `pass` says).
sample read_sample(const tool_options& o, bool keep,
                   const xelo::misc::histogram& h,
                   const std::vector<double>& real_edges,
                   const read_pass& pass = {}) {
  sample s;
  const bool weighted = o.parse.weight_column != 0 || !o.names.weight.empty();
  const bool count_weights = weighted && pass.weights;
  parse_options po = o.parse;
  po.keep = keep;
  const unsigned threads = worker_threads();
  // The workers count the chunks they parse; only the sum for the mean
  // needs the input order and runs here. With one worker, this thread
  // counts into one histogram, which makes its sum as it counts.
  std::optional<shared_counts> counts;
  std::optional<layout_counts> alone;
  ordered_sum sum(h.bins() != 0);
  parse_hooks hooks;
  const bool counting = !keep && pass.count;
  if (counting && threads == 1) {
    alone.emplace(h);
  } else if (counting) {
    counts.emplace(h, threads + 1);
    hooks.parsed = [&](unsigned who, const chunk_result& c) {
      counts->count(who, c.values, count_weights ? &c.weights : nullptr);
    };
    hooks.discarded = [&](const chunk_result& c) {
      counts->uncount(c.values, count_weights ? &c.weights : nullptr);
    };
  }
  start_sample(s, keep, real_edges);
  // The first input with records decides how every later one is read.
  std::optional<reading_decision> first;
  std::string first_name;
  for (const std::string& path : o.files) {
    const std::string name = input_name(path);
    progress_line progress(name);
    read_report report;
    if (first) {
      report.first = &*first;
      report.first_name = first_name;
    }
    read_input(
        path, name, po, threads,
        [&](chunk_result& c) {
          add_chunk(c, keep, weighted, s);
          if (counting && alone) {
            feed(*alone, c.values, count_weights ? &c.weights : nullptr);
          }
          if (counting) {
            // With one worker too: the histogram's own mean divides by its
            // 32-bit total, which a run may pass.
            sum.add(c.values, count_weights ? &c.weights : nullptr);
          }
          if (pass.each) {
            pass.each(c);
          }
        },
        [&](const progress_info& p) { progress.update(p, s.summary.values); },
        &report, o.names, {}, hooks);
    progress.finish();
    if (s.value_name.empty()) {
      s.value_name = report.value_name;
    }
    if (!first && report.decided) {
      first = report.decision;
      first_name = name;
      s.time = report.time;
    } else if (!first) {
      s.time = report.time;
    }
    if (pass.quiet) {
      continue;
    }
    for (const std::string& n : report.notes) {
      if (!o.quiet) {
        std::fprintf(stderr, "xelo-hist: note: %s\n", n.c_str());
      }
    }
    for (const std::string& w : report.warnings) {
      std::fprintf(stderr, "xelo-hist: warning: %s\n", w.c_str());
    }
    if (report.skipped != 0) {
      std::string lines;
      for (const std::size_t l : report.skipped_lines) {
        lines += (lines.empty() ? "" : ", ") + std::to_string(l);
      }
      if (report.skipped > report.skipped_lines.size()) {
        lines += ", ...";
      }
      std::fprintf(stderr, "xelo-hist: %s: skipped %zu bad %s (%s %s)\n",
                   name.c_str(), report.skipped,
                   report.skipped == 1 ? "line" : "lines",
                   report.skipped == 1 ? "line" : "lines", lines.c_str());
    }
  }
  if (alone && !alone->wrapped()) {
    s.counted = counts_of(*alone);
  } else if (alone) {
    alone->totals(s.counted);
    s.counted.mean = sum.mean(s.counted);
  } else if (counts) {
    counts->totals(s.counted);
    s.counted.mean = sum.mean(s.counted);
  }
  return s;
}

// The most values that the exact percentiles keep from a pass over files:
// past it, every value is kept, as a pipe's are.
constexpr std::uint64_t selected_values_limit = 4194304;

// That limit; tests lower it (XELO_HIST_TEST_SELECT_LIMIT) to reach the
// path past it with a small input.
std::uint64_t selection_limit() {
  const char* v = std::getenv("XELO_HIST_TEST_SELECT_LIMIT");
  if (v == nullptr || *v == '\0') {
    return selected_values_limit;
  }
  return std::strtoull(v, nullptr, 10);
}

// Every input is a regular file that is mapped as it is (not gzip): it can
// be read again, so the values need not be kept. Anything else (standard
// input, a pipe, a FIFO, gzip, a file that cannot be opened, whose error
// comes in its turn) is read once, keeping the values.
bool files_to_read_again(const tool_options& o) {
  for (const std::string& path : o.files) {
    std::error_code ec;
    if (path == "-" || !std::filesystem::is_regular_file(path, ec)) {
      return false;
    }
    try {
      const byte_source src = open_source(path, input_name(path));
      if (!src.mapped || src.gzip) {
        return false;
      }
    } catch (const input_error&) {
      return false;
    }
  }
  return true;
}

// A later pass must find what the first one did: raises input_error when an
// input changed in between.
void same_as_first(const sample& first, const sample& again) {
  if (again.summary.weight != first.summary.weight ||
      again.summary.values != first.summary.values ||
      again.summary.finite_count != first.summary.finite_count) {
    throw input_error("an input changed while it was read");
  }
}

// The automatic rule's look at the values, in one more pass over the
// inputs (`first` is the first pass's sample): the quartiles, exact from
// the finite values up to exact_quartiles_upto of them and from a fine
// histogram past that, and whether every finite value is whole, where the
// rule needs each.
rule_inputs rule_pass(const tool_options& o, const sample& first) {
  const input_summary& sum = first.summary;
  const std::size_t finite = sum.finite_count;
  const double min = sum.finite_min;
  const double max = sum.finite_max;
  rule_inputs r;
  if (finite > 0) {
    r.q1 = min;
    r.q3 = max;
  }
  const bool quartiles = finite >= 2 && max > min;
  const bool whole = finite > 0 && max - min < 100 && min == std::floor(min) &&
                     max == std::floor(max);
  r.whole = whole;
  if (!quartiles && !whole) {
    return r;
  }
  const bool exact = quartiles && finite <= exact_quartiles_upto;
  const bool fine = quartiles && !exact;
  std::vector<double> finite_values;
  read_pass pass;
  pass.count = fine;
  pass.weights = false; // the rule counts values, not weights
  pass.quiet = true;
  pass.each = [&](const chunk_result& c) {
    for (const double x : c.values) {
      if (!std::isfinite(x)) {
        continue;
      }
      if (exact) {
        finite_values.push_back(x);
      }
      if (r.whole && x != std::floor(x)) {
        r.whole = false;
      }
    }
  };
  xelo::misc::histogram h;
  if (fine) {
    h.reinit(to_dense(uniform_layout(fine_quartile_bins, min, max).edges));
  }
  const sample again = read_sample(o, false, h, {}, pass);
  same_as_first(first, again);
  if (exact) {
    exact_quartiles(finite_values, r.q1, r.q3);
  } else if (fine) {
    std::vector<double> hits(fine_quartile_bins);
    for (std::size_t i = 0; i < fine_quartile_bins; ++i) {
      hits[i] = static_cast<double>(again.counted.counts[i]);
    }
    fine_quartiles(hits, finite, min, max, r.q1, r.q3);
  }
  return r;
}

// The weight of the regions marked in `needed` (percentile_regions).
std::uint64_t held_weight(const bin_counts& c,
                          const std::vector<bool>& needed) {
  std::uint64_t held = 0;
  for (std::size_t k = 0; k < needed.size(); ++k) {
    if (needed[k]) {
      held += k == 0                   ? c.below
              : k == needed.size() - 1 ? c.above
                                       : c.counts[k - 1];
    }
  }
  return held;
}

// Sub-bins per bin split by finer_edges.
constexpr std::size_t split_parts = 4096;

// The counting edges of c with each bin marked in `needed` split into
// split_parts equal parts (the regions below and above stay whole, as do
// bins whose width overflows). A bin that holds 0 gets the edges just below
// 0 and at 0 too, so that a rank on a zero lands in a part that holds only
// zeros (-0 and 0).
std::vector<double> finer_edges(const bin_counts& c,
                                const std::vector<bool>& needed) {
  const double below_zero =
      std::nextafter(0.0, -std::numeric_limits<double>::infinity());
  std::vector<double> e(c.edges.begin(), c.edges.end());
  for (std::size_t k = 1; k + 1 < needed.size(); ++k) {
    const double lo = c.edges[k - 1];
    const double hi = c.edges[k];
    const double width = hi - lo;
    if (!needed[k] || !std::isfinite(width) || !(width > 0)) {
      continue;
    }
    for (std::size_t i = 1; i < split_parts; ++i) {
      e.push_back(lo + width * (static_cast<double>(i) /
                                static_cast<double>(split_parts)));
    }
    if (lo < 0 && 0 < hi) {
      e.push_back(0.0);
    }
    if (lo < below_zero && 0 <= hi) {
      e.push_back(below_zero);
    }
  }
  std::sort(e.begin(), e.end());
  e.erase(std::unique(e.begin(), e.end()), e.end());
  return e;
}

// A marked region of c is the part (-0's double below, 0]: the rank falls
// on a zero, whose sign the whole bin's order decides.
bool on_zero(const bin_counts& c, const std::vector<bool>& needed) {
  const double below_zero =
      std::nextafter(0.0, -std::numeric_limits<double>::infinity());
  for (std::size_t k = 1; k + 1 < needed.size(); ++k) {
    if (needed[k] && c.edges[k - 1] == below_zero && c.edges[k] == 0) {
      return true;
    }
  }
  return false;
}

// The exact percentiles' share of the values, in more passes: only those
// of the regions that hold the ranks asked for (percentile_regions), in
// input order, into s.values and s.weights as a kept sample would hold
// them. When those are more than the limit, one more pass counts them on
// finer edges (s.finer) and the values of the finer regions are kept; when
// even those are more (or the rank falls on a zero), every value is kept.
void selection_pass(const tool_options& o, sample& s) {
  const bool weighted = o.parse.weight_column != 0 || !o.names.weight.empty();
  std::vector<double> percents;
  for (const percent_spec& p : o.percentiles) {
    percents.push_back(p.q);
  }
  read_pass pass;
  pass.count = false;
  pass.quiet = true;
  const xelo::misc::histogram none;
  const bin_counts* on = &s.counted;
  std::vector<bool> needed =
      percentile_regions(on->counts, on->below, on->above, percents, weighted);
  if (held_weight(*on, needed) > selection_limit()) {
    xelo::misc::histogram fine(to_dense(finer_edges(*on, needed)));
    read_pass counting;
    counting.quiet = true;
    const sample again = read_sample(o, false, fine, {}, counting);
    same_as_first(s, again);
    s.finer = again.counted;
    on = &s.finer;
    needed = percentile_regions(on->counts, on->below, on->above, percents,
                                weighted);
    if (held_weight(*on, needed) > selection_limit() || on_zero(*on, needed)) {
      s.finer = bin_counts();
      sample all = read_sample(o, true, none, {}, pass);
      same_as_first(s, all);
      s.values = std::move(all.values);
      s.weights = std::move(all.weights);
      return;
    }
  }
  const region_filter in(on->edges, needed);
  std::vector<double> x;
  std::vector<unsigned int> w;
  pass.each = [&](const chunk_result& ch) {
    x.clear();
    w.clear();
    for (std::size_t i = 0; i < ch.values.size(); ++i) {
      if (in(ch.values[i])) {
        x.push_back(ch.values[i]);
        if (weighted) {
          w.push_back(ch.weights[i]);
        }
      }
    }
    s.values.push_back(to_dense(x));
    if (weighted) {
      s.weights.push_back(w);
    }
  };
  const sample again = read_sample(o, false, none, {}, pass);
  same_as_first(s, again);
}

void write_svg(const std::string& path, const result& r) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    throw write_error(path +
                      ": cannot open for writing: " + std::strerror(errno));
  }
  const std::string svg = svg_chart(r);
  const bool ok = std::fwrite(svg.data(), 1, svg.size(), f) == svg.size();
  const int saved = errno;
  if (std::fclose(f) != 0 || !ok) {
    throw write_error(path +
                      ": cannot write: " + std::strerror(ok ? errno : saved));
  }
}

// The longest bar: --width, or what a terminal's width leaves, or 50.
std::size_t text_width_of(const tool_options& o, const result& r) {
  if (o.width_given) {
    return o.width;
  }
  const std::size_t columns = terminal_columns(1);
  return columns == 0 ? o.width : bar_width_for(r, columns);
}

void write_outputs(const tool_options& o, const result& r) {
  if (o.svg == "-") {
    write_all(stdout, svg_chart(r), "standard output");
    return;
  }
  if (!o.svg.empty()) {
    write_svg(o.svg, r);
  }
  std::string out;
  switch (o.format) {
  case output_format::text:
    out = text_chart(r, text_width_of(o, r), o.ascii, terminal_columns(1));
    break;
  case output_format::csv:
    out = csv_table(r);
    break;
  case output_format::json:
    out = json_object(r);
    break;
  }
  write_all(stdout, out, "standard output");
}

int run(int argc, char** argv) {
  const tool_options o = parse_command_line(argc, argv);
  if (o.help || o.help_all || o.version) {
    write_all(stdout,
              o.help       ? help_text()
              : o.help_all ? help_all_text()
                           : version_text(),
              "standard output");
    return 0;
  }
  refuse_outputs_among_inputs(o);
  if (o.stats && !explicit_layout(o)) {
    // A fitted layout keeps the values anyway.
    std::fprintf(stderr, "xelo-hist: note: --stats has no effect without "
                         "--edges or --range\n");
  }
  // Explicit edges are known before reading: the values are counted as they
  // come, unless --stats keeps them for the exact percentiles. A layout
  // fitted to the data needs the whole sample first. Files that can be read
  // again are read in passes instead, keeping only what the exact
  // percentiles need: the summary (and, explicit, the counts); the
  // automatic rule's quartiles; the counts on the fitted layout; the values
  // of the bins that hold the percentiles.
  const bool keep = !explicit_layout(o) || o.stats;
  const bool fitted_once = !explicit_layout(o) && !o.log && !o.bin_width;
  const bool passes =
      keep && (fitted_once || explicit_layout(o)) && files_to_read_again(o);
  xelo::misc::histogram h;
  sample s;
  layout l;
  // Explicit (a, b] bins are counted on edges that tell the values on an
  // edge apart, for the note below.
  const bool split = explicit_layout(o) && o.closed == closed_end::right;
  const auto count_edges = [&] {
    return split ? split_edges(l.edges) : counting_edges(l);
  };
  if (explicit_layout(o)) {
    l = fitted_layout(o, s, worker_threads());
    h.reinit(to_dense(count_edges()));
  }
  // Real weights count on the bins' own counting edges, never split: their
  // sums need no note of values on an edge.
  const std::vector<double> real_edges =
      l.edges.empty() ? std::vector<double>() : counting_edges(l);
  bool in_passes = false;
  if (passes) {
    read_pass first;
    first.count = explicit_layout(o);
    s = read_sample(o, false, h, real_edges, first);
    // Real weights keep their values, as they did.
    in_passes = !s.real;
    if (!in_passes) {
      read_pass again;
      again.quiet = true;
      s = read_sample(o, true, h, real_edges, again);
    }
  } else {
    s = read_sample(o, keep, h, real_edges);
  }
  if (!explicit_layout(o) && no_values(s)) {
    write_outputs(o, empty_result(o, s));
    return 0;
  }
  if (in_passes && !explicit_layout(o)) {
    const rule_inputs r = rule_pass(o, s);
    l = fitted_layout(o, s, worker_threads(), &r);
    h.reinit(to_dense(count_edges()));
    read_pass counting;
    counting.quiet = true;
    const sample again = read_sample(o, false, h, {}, counting);
    same_as_first(s, again);
    s.counted = again.counted;
  } else if (keep && !in_passes) {
    l = fitted_layout(o, s, worker_threads());
    fill_sample(count_edges(), counting_edges(l), s, worker_threads());
  }
  if (split) {
    std::uint64_t on_edge = 0;
    s.counted = merge_split(l.edges, s.counted, on_edge);
    // Both as weights, as the counts are.
    const std::uint64_t numbers =
        s.summary.weight - s.summary.nan_weight - s.summary.missing_weight;
    if (on_edge != 0 && on_edge >= (numbers + 99) / 100 && !o.quiet) {
      // Whole numbers on whole edges, most often: numpy counts them in the
      // bin above.
      std::fprintf(stderr,
                   "xelo-hist: note: %llu %s exactly on an edge; bins are "
                   "(a, b]; --closed left counts %s in the bin above, as "
                   "numpy does\n",
                   static_cast<unsigned long long>(on_edge),
                   on_edge == 1 ? "value lies" : "values lie",
                   on_edge == 1 ? "it" : "them");
    }
  }
  if (in_passes) {
    selection_pass(o, s);
  }
  write_outputs(o, make_result(o, s.counted, s, l, keep));
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const usage_error& e) {
    // One line per problem of the command line.
    const std::string what = e.what();
    std::size_t start = 0;
    while (start <= what.size()) {
      const std::size_t end = std::min(what.find('\n', start), what.size());
      std::fprintf(stderr, "xelo-hist: %s\n",
                   what.substr(start, end - start).c_str());
      start = end + 1;
    }
    return 2;
  } catch (const input_error& e) {
    std::fprintf(stderr, "xelo-hist: %s\n", e.what());
    return 2;
  } catch (const write_error& e) {
    std::fprintf(stderr, "xelo-hist: %s\n", e.what());
    return 1;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "xelo-hist: out of memory\n");
    return 2;
  }
}
