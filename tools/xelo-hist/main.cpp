// xelo-hist: reads numbers and draws their histogram as a text bar chart,
// CSV, JSON or an SVG file. `xelo-hist --help` (help.txt) describes it.
#include "input.h"
#include "layout.h"
#include "options.h"
#include "output.h"
#include "progress.h"
#include "result.h"
#include "stats.h"
#include "tally.h"
#include "terminal.h"

#include <xelo/misc/histogram.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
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

// Reads the inputs in order, as one sample. With `keep` the values stay in
// the sample for the layout step; otherwise each chunk is counted on the
// layout of h as it comes, into s.counted.
sample read_sample(const tool_options& o, bool keep,
                   const xelo::misc::histogram& h,
                   const std::vector<double>& real_edges) {
  sample s;
  const bool weighted = o.parse.weight_column != 0 || !o.names.weight.empty();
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
  if (!keep && threads == 1) {
    alone.emplace(h);
  } else if (!keep) {
    counts.emplace(h, threads + 1);
    hooks.parsed = [&](unsigned who, const chunk_result& c) {
      counts->count(who, c.values, weighted ? &c.weights : nullptr);
    };
    hooks.discarded = [&](const chunk_result& c) {
      counts->uncount(c.values, weighted ? &c.weights : nullptr);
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
          if (!keep && alone) {
            feed(*alone, c.values, weighted ? &c.weights : nullptr);
          }
          if (!keep) {
            // With one worker too: the histogram's own mean divides by its
            // 32-bit total, which a run may pass.
            sum.add(c.values, weighted ? &c.weights : nullptr);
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
  // fitted to the data needs the whole sample first.
  const bool keep = !explicit_layout(o) || o.stats;
  xelo::misc::histogram h;
  sample s;
  layout l;
  // Explicit (a, b] bins are counted on edges that tell the values on an
  // edge apart, for the note below.
  const bool split = explicit_layout(o) && o.closed == closed_end::right;
  const auto count_edges = [&] {
    return split ? split_edges(l.edges) : counting_edges(l);
  };
  if (!keep) {
    l = fitted_layout(o, s, worker_threads());
    h.reinit(to_dense(count_edges()));
  }
  // Real weights count on the bins' own counting edges, never split: their
  // sums need no note of values on an edge.
  s = read_sample(o, keep, h,
                  l.edges.empty() ? std::vector<double>() : counting_edges(l));
  if (!explicit_layout(o) && no_values(s)) {
    write_outputs(o, empty_result(o, s));
    return 0;
  }
  if (keep) {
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
