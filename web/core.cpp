// The WebAssembly side of the page and of the JavaScript module: the tool's
// own core (grammar, options, layouts, summary, writers) behind a small
// interface for JavaScript, on one thread.
//
// - session: one reading of one input with xelo-hist's options, given as
//   its command line (one argument a line). Bytes come in pieces of any
//   size, in order; the result is what `xelo-hist --format json` gives for
//   the same bytes and options, and its CSV and SVG are the tool's.
//   A layout fitted to the data keeps the sample, as the tool does, up to
//   `limit` values (0: no limit); past it the reading stops with a message
//   that asks for a range. Other layouts are then drawn from the sample
//   without reading the input again. With a layout known in advance
//   (--range, --edges) the values are counted as they come and nothing is
//   kept: memory stays flat whatever the input's size, and another layout
//   needs the input again.
// - count(): the module's histogram() of values in memory, with the Python
//   package's layouts: bins=n over the finite range with the first bin
//   closed (its edge taken one double down), or over a given range, or
//   explicit edges; (a, b] bins, or numpy's [a, b) with closed left by the
//   next-double identity (every edge but the last taken one double down).
//
// The reading follows the tool's: the same binary check, byte-order mark,
// header, column names, records left open across pieces (parsed again with
// the bytes after them), line numbers and messages; the layout and result
// steps follow tools/xelo-hist/main.cpp.
#include "input.h"
#include "layout.h"
#include "options.h"
#include "output.h"
#include "sources.h"
#include "stats.h"
#include "tally.h"

#include <xelo/misc/histogram.h>
#include <xelo/misc/version.h>

#include <emscripten/bind.h>
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

// The page counts on one thread: the tool's steps ask for their workers
// here (input.cpp, which counts the CPUs, is not in the page).
unsigned xelo::hist::worker_threads() { return 1; }

namespace {

using namespace xelo::hist;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr std::uint64_t max_total = 4294967295U;
// The binary check looks at this many first bytes, as the tool's does.
constexpr std::size_t sniff_bytes = std::size_t{1} << 16;
// Bytes gathered before they are parsed.
constexpr std::size_t parse_bytes = std::size_t{1} << 20;
// A longer record is an error, as in the tool (pipeline_config).
constexpr std::size_t max_record = pipeline_config{}.max_record_bytes;

std::vector<std::string> split_lines(const std::string& s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < s.size()) {
    const std::size_t nl = std::min(s.find('\n', start), s.size());
    out.push_back(s.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

tool_options options_of(const std::string& args) {
  std::vector<std::string> v = split_lines(args);
  std::vector<const char*> argv{"xelo-hist"};
  for (const std::string& a : v) {
    argv.push_back(a.c_str());
  }
  return parse_command_line(static_cast<int>(argv.size()), argv.data());
}

xelo::dense1D<double, 8> to_dense(const std::vector<double>& v) {
  xelo::dense1D<double, 8> d;
  d.resize(v.size());
  std::copy(v.begin(), v.end(), d.begin());
  return d;
}

std::size_t field_named(const header_record& h, const std::string& want,
                        const std::string& name) {
  const auto it = std::find(h.names.begin(), h.names.end(), want);
  if (it == h.names.end()) {
    throw input_error(name + ": no column named " + quote_bytes(want) +
                      " in the header " + quote_bytes(h.text));
  }
  return static_cast<std::size_t>(it - h.names.begin()) + 1;
}

// --- the layout and result steps of the tool (main.cpp) -------------------

struct sample {
  input_summary summary;
  std::vector<xelo::dense1D<double, 8>> values;
  std::vector<std::vector<unsigned int>> weights;
  moments spread;
  bin_counts counted;
  /// The value column's name in the header, when it has one.
  std::string value_name;
  // main.cpp's real weights and dates: never set here, since the page's
  // reading refuses both (see consume()), so that its copies of the layout
  // and result steps stay main.cpp's own.
  time_kind time = time_kind::none;
  bool real = false;
  bool real_moments = false;
  std::vector<std::vector<double>> real_x;
  std::vector<std::vector<double>> real_w;
  std::size_t real_finite = 0;
  std::unique_ptr<real_counts> real_sums;
  std::unique_ptr<real_counts> real_values;
};

bool no_values(const sample& s) {
  return s.summary.values == 0 && s.summary.nan_weight == 0 &&
         s.summary.weight == s.summary.missing_weight;
}

double positive_min(const sample& s, std::size_t& count) {
  double m = inf;
  count = 0;
  for (const auto& chunk : s.values) {
    for (const double x : chunk) {
      if (x > 0) {
        m = std::min(m, x);
        ++count;
      }
    }
  }
  return m;
}

std::size_t auto_log_bins(const sample& s, double pmin, double max) {
  std::vector<double> logs;
  for (const auto& chunk : s.values) {
    for (const double x : chunk) {
      if (x > 0 && x <= max) {
        logs.push_back(std::log(x));
      }
    }
  }
  if (logs.size() < 2) {
    return 1;
  }
  const double q1 = linear_percentile(logs, 0.25);
  const double q3 = linear_percentile(logs, 0.75);
  return auto_bin_count(logs.size(), std::log(pmin), std::log(max), q1, q3);
}

layout fitted_layout(const tool_options& o, const sample& s) {
  const input_summary& sum = s.summary;
  const bool left = o.closed == closed_end::left;
  if (o.edges) {
    layout l{*o.edges, false, o.closed};
    std::sort(l.edges.begin(), l.edges.end());
    return l;
  }
  if (o.range) {
    layout l =
        o.bins ? *range_layout(*o.bins, o.range->lo, o.range->hi)
               : *range_width_layout(*o.bin_width, o.range->lo, o.range->hi);
    l.closed = o.closed;
    return l;
  }
  const auto rule = [&](const layout& l) { return left ? closed_left(l) : l; };
  if (o.log) {
    std::size_t count = 0;
    const double pmin = positive_min(s, count);
    const double max = sum.finite_max;
    const std::size_t n =
        o.bins ? *o.bins : (count == 0 ? 1 : auto_log_bins(s, pmin, max));
    return rule(log_layout(n, pmin, max));
  }
  if (o.bin_width) {
    const std::optional<layout> l =
        width_layout(*o.bin_width, sum.finite_min, sum.finite_max);
    if (!l) {
      throw input_error(
          "--bin-width " + shortest(*o.bin_width) + ": the data's range " +
          shortest(sum.finite_min) + " to " + shortest(sum.finite_max) +
          " needs more than " + std::to_string(max_bins) +
          " bins of that width, or edges finer than its values can hold");
    }
    return rule(*l);
  }
  if (o.bins) {
    return uniform_layout(*o.bins, sum.finite_min, sum.finite_max, o.closed);
  }
  double q1 = 0;
  double q3 = 0;
  const std::size_t finite = sum.finite_count + s.real_finite;
  if (finite > 0 && s.real_x.empty()) {
    estimate_quartiles(s.values, finite, sum.finite_min, sum.finite_max, q1, q3,
                       worker_threads());
  } else if (finite > 0) {
    // The real-weighted values too: the rule looks at every value.
    std::vector<xelo::dense1D<double, 8>> all(s.values.begin(), s.values.end());
    for (const auto& chunk : s.real_x) {
      all.push_back(to_dense(chunk));
    }
    estimate_quartiles(all, finite, sum.finite_min, sum.finite_max, q1, q3,
                       worker_threads());
  }
  // Steps below 1 are possible only for a range below 100 (at most
  // max_auto_bins bins): only then is it worth a look at every value.
  const bool whole =
      finite > 0 && sum.finite_max - sum.finite_min < 100 &&
      sum.finite_min == std::floor(sum.finite_min) &&
      sum.finite_max == std::floor(sum.finite_max) && all_whole(s.values) &&
      std::all_of(s.real_x.begin(), s.real_x.end(), [](const auto& chunk) {
        return std::all_of(chunk.begin(), chunk.end(), [](double x) {
          return !std::isfinite(x) || x == std::floor(x);
        });
      });
  layout a = auto_layout(finite, sum.finite_min, sum.finite_max, q1, q3, whole,
                         o.closed);
  if ((s.time == time_kind::instant || s.time == time_kind::time_of_day) &&
      a.edges.size() >= 2) {
    // Dates and times: the step rounded up to one of time (a minute, an
    // hour, a day), the edges at its multiples (days at midnight UTC).
    const double step = time_step(a.edges[1] - a.edges[0]);
    const std::optional<layout> t =
        width_layout(step, sum.finite_min, sum.finite_max);
    if (t) {
      return rule(*t);
    }
  }
  return a;
}

std::string input_name(const std::string& path) {
  return path == "-" ? "<stdin>" : path;
}

// The real sums: the whole-number weights' exact counts (below 2^53, exact
// in a double) plus the sums of the other weights, each added once.
void real_result(const bin_counts& c, const sample& s,
                 const std::vector<double>& percents, result& r) {
  std::vector<double> bins;
  double below = 0;
  double above = 0;
  double nan = 0;
  double missing = 0;
  s.real_sums->sums(bins, below, above, nan, missing);
  if (s.real_values) {
    double unused_nan = 0;
    double unused_missing = 0;
    s.real_values->sums(bins, below, above, unused_nan, unused_missing);
  }
  if (r.closed_left && !r.edges.empty() &&
      r.edges.front() == -std::numeric_limits<double>::infinity() &&
      !bins.empty()) {
    // As left_counts: -inf on a first edge of -inf is in bin 0.
    bins.front() = bins.front() + below;
    below = 0;
  }
  r.real = true;
  r.real_counts.resize(c.counts.size());
  for (std::size_t i = 0; i < c.counts.size(); ++i) {
    r.real_counts[i] =
        static_cast<double>(c.counts[i]) + (i < bins.size() ? bins[i] : 0.0);
  }
  r.real_below = static_cast<double>(c.below) + below;
  r.real_above = static_cast<double>(c.above) + above;
  r.real_nan = static_cast<double>(s.summary.nan_weight) + nan;
  r.real_missing = static_cast<double>(s.summary.missing_weight) + missing;
  // Left to right: below, the bins, above; then NaN and missing.
  double count = r.real_below;
  for (const double x : r.real_counts) {
    count = count + x;
  }
  count = count + r.real_above;
  r.real_count = count;
  r.real_total = (count + r.real_nan) + r.real_missing;
  r.mean = s.spread.mean();
  r.has_numbers = true;
  r.has_finite = r.has_finite || s.real_finite > 0;
  // From the kept sample, weighted as numpy's inverted CDF; a weight below
  // 0, infinite or NaN leaves no distribution to take a rank in, nor does a
  // sample that was not kept (explicit edges without --stats).
  r.percentiles.reset();
  if (!s.real_x.empty() || !s.values.empty()) {
    std::vector<std::pair<double, double>> pairs;
    for (std::size_t k = 0; k < s.values.size(); ++k) {
      for (std::size_t i = 0; i < s.values[k].size(); ++i) {
        pairs.emplace_back(s.values[k][i],
                           static_cast<double>(s.weights[k][i]));
      }
    }
    for (std::size_t k = 0; k < s.real_x.size(); ++k) {
      for (std::size_t i = 0; i < s.real_x[k].size(); ++i) {
        pairs.emplace_back(s.real_x[k][i], s.real_w[k][i]);
      }
    }
    r.percentiles = real_weighted_percentiles(pairs, percents);
    r.method = percentile_method::inverted_cdf;
  }
  r.weights = "real";
}

result make_result(const tool_options& o, const bin_counts& c, const sample& s,
                   const layout& l, bool kept) {
  const input_summary& sum = s.summary;
  result r;
  std::vector<double> percents;
  r.percentile_names.clear();
  for (const percent_spec& p : o.percentiles) {
    percents.push_back(p.q);
    r.percentile_names.push_back(p.text);
  }
  r.density = o.density;
  r.cumulative = o.cumulative;
  r.closed_left = o.closed == closed_end::left;
  // Under the left rule the histogram counted on edges moved below the
  // bins' own; the output shows the bins' own.
  bin_counts shown = c;
  if (r.closed_left) {
    shown.edges = l.edges;
    left_counts(l.edges, shown);
  }
  r.edges = shown.edges;
  r.first_closed = l.first_closed || (r.closed_left && !r.edges.empty());
  if (l.first_closed) {
    // The bin holds exactly the values from the double above its edge.
    // (+ 0.0: a first edge of 0 reads 0, not -0.)
    r.edges[0] =
        std::nextafter(r.edges[0], std::numeric_limits<double>::infinity()) +
        0.0;
  }
  r.counts = shown.counts;
  r.below = shown.below;
  r.above = shown.above;
  r.nan = sum.nan_weight;
  r.missing = sum.missing_weight;
  r.total = sum.weight;
  r.count = sum.weight - sum.nan_weight - sum.missing_weight;
  r.has_numbers = sum.values > 0;
  r.min = sum.min;
  r.max = sum.max;
  r.has_finite = sum.finite_count > 0;
  r.finite_min = sum.finite_min;
  r.finite_max = sum.finite_max;
  r.mean = c.mean;
  r.std_dev = s.spread.std_dev();
  // By the options, not by what was read: the same in every mode, and an
  // empty weighted input (which holds no weights) says the weighted one.
  const bool weighted = o.parse.weight_column != 0 || !o.names.weight.empty();
  const bool exact = !explicit_layout(o) || o.stats;
  r.method = !exact     ? percentile_method::within_bins
             : weighted ? percentile_method::inverted_cdf
                        : percentile_method::linear;
  if (r.edges.empty()) {
    // No values: no percentiles.
  } else if (kept) {
    r.percentiles = exact_percentiles(s.values, s.weights, c.edges, c.counts,
                                      c.below, c.above, percents);
  } else {
    r.percentiles =
        estimated_percentiles(r.edges, r.counts, r.below, r.above, percents);
    // A bin's values lie within the data's range: no estimate beyond it.
    if (r.percentiles && r.has_finite) {
      for (percentile& p : *r.percentiles) {
        if (p.outside == 0) {
          p.value = std::min(std::max(p.value, sum.min), sum.max);
        }
      }
    }
  }
  if (o.log) {
    // Every number at or below 0 counts below the first edge, and only those.
    r.nonpositive = r.below;
  }
  r.log_x = o.log;
  r.log_y = o.log_y;
  // The column's name, from --column NAME or the header, names the chart
  // and its value axis; without one, the inputs name it.
  const std::string column =
      !o.names.value.empty() ? o.names.value : s.value_name;
  if (!o.title.empty()) {
    r.title = o.title;
  } else if (!column.empty()) {
    r.title = "Histogram of " + column;
  } else {
    // A process substitution's /dev/fd/63 says nothing: left out.
    std::string names;
    for (const std::string& path : o.files) {
      if (path.rfind("/dev/fd/", 0) == 0 ||
          path.rfind("/proc/self/fd/", 0) == 0) {
        continue;
      }
      names += (names.empty() ? "" : ", ") +
               (path == "-" ? input_name(path)
                            : std::filesystem::path(path).filename().string());
    }
    r.title = names.empty() ? "Histogram" : "Histogram of " + names;
  }
  r.xlabel = !o.xlabel.empty() ? o.xlabel
             : !column.empty() ? column
                               : std::string("value");
  r.ylabel = !o.ylabel.empty() ? o.ylabel : bar_quantity(r);
  r.time = s.time;
  r.weights = o.parse.weight_column != 0 || !o.names.weight.empty() ? "integer"
                                                                    : "none";
  r.naive = sum.naive;
  r.unit = o.unit;
  if (s.real) {
    real_result(shown, s, percents, r);
  }
  return r;
}

// Explicit (a, b] bins are counted on edges that tell the values on an
// edge apart, for the tool's note about them (main.cpp's count_edges).
bool split_counting(const tool_options& o) {
  return explicit_layout(o) && o.closed == closed_end::right;
}

std::vector<double> counting_edges_for(const tool_options& o, const layout& l) {
  return split_counting(o) ? split_edges(l.edges) : counting_edges(l);
}

// The counts on l's own bins, and the tool's note when at least 1 % of the
// numbers lie exactly on an edge ("" otherwise).
bin_counts bin_counts_for(const tool_options& o, const layout& l,
                          const bin_counts& c, const input_summary& sum,
                          std::string& note) {
  note.clear();
  if (!split_counting(o)) {
    return c;
  }
  std::uint64_t on_edge = 0;
  bin_counts merged = merge_split(l.edges, c, on_edge);
  const std::uint64_t numbers =
      sum.weight - sum.nan_weight - sum.missing_weight;
  if (on_edge != 0 && on_edge >= (numbers + 99) / 100) {
    note = "note: " + std::to_string(on_edge) +
           (on_edge == 1 ? " value lies" : " values lie") +
           " exactly on an edge; bins are (a, b]; --closed left counts " +
           (on_edge == 1 ? "it" : "them") + " in the bin above, as numpy does";
  }
  return merged;
}

/// Storage shared with JavaScript for count(): values, weights and edges
/// in, the result out.
struct exchange {
  std::vector<double> values;
  std::vector<double> weights;
  std::vector<double> edges;
  std::vector<double> out;
};

exchange& shared() {
  static exchange x;
  return x;
}

// --- one reading ---------------------------------------------------------

class session {
public:
  session(const std::string& args, double limit) {
    try {
      o_ = options_of(args);
      name_ = o_.files.empty() ? "<input>" : o_.files.front();
      po_ = o_.parse;
      po_.header =
          po_.header || !o_.names.value.empty() || !o_.names.weight.empty();
      weighted_ = po_.weight_column != 0 || !o_.names.weight.empty();
      explicit_ = explicit_layout(o_);
      keep_ = !explicit_ || o_.stats;
      po_.keep = keep_;
      limit_ = limit > 0 ? static_cast<std::size_t>(limit) : 0;
      if (explicit_) {
        layout_ = fitted_layout(o_, s_);
        h_.emplace(to_dense(counting_edges_for(o_, layout_)));
      }
    } catch (const std::exception& e) {
      fail(e);
    }
  }

  /// Storage for the next n bytes, at the end of the bytes not yet parsed
  /// (no copy): write them there, then call push(n). 0 after an error.
  std::uintptr_t buffer(std::size_t n) {
    if (failed_) {
      return 0;
    }
    try {
      filled_ = pending_.size();
      pending_.resize(filled_ + n);
      return reinterpret_cast<std::uintptr_t>(pending_.data() + filled_);
    } catch (const std::exception& e) {
      fail(e);
      return 0;
    }
  }

  /// Takes the n bytes written into buffer(). False after an error.
  bool push(std::size_t n) {
    if (failed_) {
      return false;
    }
    try {
      pending_.resize(filled_ + n);
      filled_ = pending_.size();
      bytes_ += n;
      if (pending_.size() >= parse_bytes) {
        step(false);
      }
    } catch (const std::exception& e) {
      fail(e);
    }
    return !failed_;
  }

  /// The end of the input: the result as `xelo-hist --format json` prints
  /// it, or "" after an error (error() tells it).
  std::string finish() {
    if (failed_) {
      return {};
    }
    try {
      step(true);
      if (carry_open_) {
        finish_open_record();
      }
      finished_ = true;
      return compute(o_, true);
    } catch (const std::exception& e) {
      fail(e);
      return {};
    }
  }

  /// The result on the layout of another command line whose reading
  /// options are the same, from the kept sample: "" when the sample was not
  /// kept (read again) or after an error in args (error() tells it).
  std::string relayout(const std::string& args) {
    relayout_error_.clear();
    if (!finished_ || failed_) {
      return {};
    }
    try {
      const tool_options o = options_of(args);
      return compute(o, false);
    } catch (const std::exception& e) {
      relayout_error_ = e.what();
      return {};
    }
  }

  /// The kept values (after finish()) into the shared storage of count();
  /// returns how many.
  std::size_t kept_to_shared() const {
    const auto& chunks = s_.values;
    std::vector<double>& v = shared().values;
    v.clear();
    for (const auto& c : chunks) {
      v.insert(v.end(), c.begin(), c.end());
    }
    return v.size();
  }
  /// Their weights likewise; 0 without weights.
  std::size_t kept_weights_to_shared() const {
    const auto& chunks = s_.weights;
    std::vector<double>& w = shared().weights;
    w.clear();
    for (const auto& c : chunks) {
      w.insert(w.end(), c.begin(), c.end());
    }
    return w.size();
  }
  double nan_weight() const {
    return static_cast<double>(s_.summary.nan_weight);
  }
  double missing_weight() const {
    return static_cast<double>(s_.summary.missing_weight);
  }

  std::string relayout_error() const { return relayout_error_; }
  std::string error() const { return error_; }
  bool failed() const { return failed_; }
  double bytes() const { return static_cast<double>(bytes_); }
  double values() const { return static_cast<double>(s_.summary.values); }
  bool sample_kept() const { return finished_ && keep_; }
  std::string svg() const { return last_ ? svg_chart(*last_) : std::string(); }
  std::string csv() const { return last_ ? csv_table(*last_) : std::string(); }
  std::string text() const {
    return last_ ? text_chart(*last_, 50, false) : std::string();
  }
  /// The warnings of the reading and the lines that skip-bad left out, one
  /// a line.
  std::string notes() const {
    std::string out = note_.empty() ? std::string() : note_ + "\n";
    for (const std::string& w : warnings_) {
      out += w + "\n";
    }
    if (skipped_ != 0) {
      std::string lines;
      for (const std::size_t l : skipped_lines_) {
        lines += (lines.empty() ? "" : ", ") + std::to_string(l);
      }
      if (skipped_ > skipped_lines_.size()) {
        lines += ", ...";
      }
      out += name_ + ": skipped " + std::to_string(skipped_) + " bad " +
             (skipped_ == 1 ? "line" : "lines") + " (" +
             (skipped_ == 1 ? "line " : "lines ") + lines + ")\n";
    }
    return out;
  }

private:
  void fail(const std::exception& e) {
    failed_ = true;
    if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) {
      error_ = "out of memory";
    } else {
      error_ = e.what();
    }
    pending_.clear();
    pending_.shrink_to_fit();
    std::vector<xelo::dense1D<double, 8>>().swap(s_.values);
    std::vector<std::vector<unsigned int>>().swap(s_.weights);
  }

  // The start of the input: the binary check, the byte-order mark and the
  // header. False while more bytes are needed.
  bool prefix(bool last) {
    if (!checked_) {
      if (pending_.size() < sniff_bytes && !last) {
        return false;
      }
      const char* b = pending_.data();
      const char* e = b + pending_.size();
      const char* why = binary_reason(b, e);
      if (why != nullptr) {
        throw input_error(name_ + ": binary file: " + why);
      }
      if (e - b >= 3 && std::memcmp(b, "\xEF\xBB\xBF", 3) == 0) {
        pending_.erase(pending_.begin(), pending_.begin() + 3);
      }
      checked_ = true;
    }
    if (!po_.header || header_done_) {
      return true;
    }
    // The header is the first record that is neither blank nor a comment:
    // it needs a whole line (or the end of the input).
    const char* b = pending_.data();
    const char* e = b + pending_.size();
    const char* nl = e;
    for (const char* p = e; p != b; --p) {
      if (p[-1] == '\n') {
        nl = p;
        break;
      }
    }
    if (!last && nl == e && (e == b || e[-1] != '\n')) {
      return false;
    }
    header_record h;
    if (!find_header(b, last ? e : nl, po_, h)) {
      if (!last) {
        return false; // blank and comment lines, or an open quote, so far
      }
      if (h.open) {
        throw input_error(name_ + ":" + std::to_string(lines_ + h.lines + 1) +
                          ": a quoted field of the header has no closing "
                          "quote");
      }
      lines_ += h.lines;
      pending_.clear();
      header_done_ = true;
      return true;
    }
    if (h.numeric) {
      warnings_.push_back(
          name_ + ": the header " + quote_bytes(h.text) +
          " reads as numbers; if it is data, the real header may have been "
          "taken for a comment (--comment '' turns comments off)");
    }
    if (!o_.names.value.empty()) {
      po_.column = field_named(h, o_.names.value, name_);
    }
    if (!o_.names.weight.empty()) {
      po_.weight_column = field_named(h, o_.names.weight, name_);
    }
    if (po_.weight_column != 0 && po_.weight_column == po_.column) {
      throw input_error(name_ +
                        ": the value and the weight are the same column");
    }
    if (po_.column != 0 && po_.column <= h.names.size()) {
      s_.value_name = h.names[po_.column - 1];
    }
    lines_ += h.lines;
    pending_.erase(pending_.begin(), pending_.begin() + (h.end - b));
    header_done_ = true;
    return true;
  }

  // Parses the whole records gathered so far (all of them at the end).
  void step(bool last) {
    if (!prefix(last)) {
      return;
    }
    const char* b = pending_.data();
    const char* e = b + pending_.size();
    const char* cut = e;
    if (!last) {
      cut = b;
      for (const char* p = e; p != b; --p) {
        if (p[-1] == '\n') {
          cut = p;
          break;
        }
      }
    }
    if (cut == b) {
      return;
    }
    if (carry_open_ && !last) {
      // A record left open: parsed once it ends (open_record_end reads each
      // byte once), so that a record across many pieces costs its length,
      // not its square.
      if (open_record_end(b + scanned_, cut, po_) == nullptr) {
        scanned_ = static_cast<std::size_t>(cut - b);
        if (scanned_ > max_record) {
          too_long();
        }
        return;
      }
    }
    parse_chunk(b, cut, po_, chunk_);
    if (chunk_.failed) {
      std::string message = chunk_.error.message;
      if (chunk_.error.word && !po_.header &&
          data_lines_ + chunk_.error.data_line == 0) {
        message += " (if the first line is a header, use --header)";
      }
      throw input_error(name_ + ":" +
                        std::to_string(lines_ + chunk_.error.line + 1) + ": " +
                        message);
    }
    skipped_ += chunk_.skipped;
    for (const std::size_t l : chunk_.skipped_lines) {
      if (skipped_lines_.size() < chunk_result::max_listed) {
        skipped_lines_.push_back(l + lines_ + 1);
      }
    }
    lines_ += chunk_.lines;
    data_lines_ += chunk_.data_lines;
    consume(chunk_);
    // A record left open stays for the bytes that follow.
    std::size_t keep_from = static_cast<std::size_t>(cut - b);
    carry_open_ = chunk_.open_at != chunk_result::no_open;
    if (carry_open_) {
      keep_from = chunk_.open_at;
      scanned_ = static_cast<std::size_t>(cut - b) - keep_from;
      if (scanned_ > max_record) {
        too_long();
      }
    }
    pending_.erase(pending_.begin(),
                   pending_.begin() + static_cast<std::ptrdiff_t>(keep_from));
  }

  // After the last piece: a record still open has no closing quote, an
  // error even with skip-bad (where it was meant to end cannot be told).
  [[noreturn]] void finish_open_record() const {
    throw input_error(name_ + ":" + std::to_string(lines_ + 1) +
                      ": a quoted field has no closing quote (its record "
                      "starts here and runs to the end of the input)");
  }

  [[noreturn]] void too_long() const {
    throw input_error(
        name_ + ":" + std::to_string(lines_ + 1) + ": a record longer than " +
        std::to_string(max_record >> 20) + " MiB (a quoted field left open?)");
  }

  void consume(chunk_result& c) {
    if (c.real.any()) {
      // The tool sums such weights as reals (main.cpp's take_real); the
      // page does not yet, and never drops them.
      throw input_error(name_ +
                        ": a weight that is not a whole number from 0 to "
                        "4294967295: the page counts whole-number weights "
                        "only (xelo-hist sums real weights)");
    }
    s_.summary.add(c);
    s_.spread.add(c.values.data(), c.values.size(),
                  weighted_ ? c.weights.data() : nullptr,
                  c.finite_count == c.values.size());
    if (s_.summary.weight > max_total) {
      throw input_error(name_ +
                        ": the total weight exceeds 4294967295, more than "
                        "the 32-bit counts can hold");
    }
    const bool over = limit_ != 0 && s_.summary.values > limit_;
    if (keep_) {
      if (over) {
        throw input_error(
            name_ + ": more than " + std::to_string(limit_) +
            " values: the page keeps at most that many for bins fitted to "
            "the data; give a Range, and the file is counted as it is read");
      }
      s_.values.push_back(std::move(c.kept));
      if (weighted_) {
        s_.weights.push_back(c.weights);
      }
      return;
    }
    feed(*h_, c.values, weighted_ ? &c.weights : nullptr);
  }

  // The result for options o (the reading's own when `reading`).
  std::string compute(const tool_options& o, bool reading) {
    const bool keep = !explicit_layout(o) || o.stats;
    sample& s = s_;
    if (!explicit_layout(o) && no_values(s)) {
      const bin_counts none;
      last_ = make_result(o, none, s, layout{}, false);
      return json_object(*last_);
    }
    if (reading && !keep) {
      s.counted = bin_counts_for(o, layout_, counts_of(*h_), s.summary, note_);
      last_ = make_result(o, s.counted, s, layout_, false);
      return json_object(*last_);
    }
    // Another layout: from the kept sample, if there is one.
    if (!keep_) {
      return {};
    }
    const sample* from = &s;
    const layout l = fitted_layout(o, *from);
    const xelo::misc::histogram h(to_dense(counting_edges_for(o, l)));
    const bin_counts c =
        bin_counts_for(o, l, count_chunks(h, from->values, from->weights, 1),
                       from->summary, note_);
    if (keep) {
      last_ = make_result(o, c, *from, l, true);
    } else {
      sample no_sample;
      no_sample.summary = from->summary;
      no_sample.spread = from->spread;
      no_sample.value_name = from->value_name;
      last_ = make_result(o, c, no_sample, l, false);
    }
    return json_object(*last_);
  }

  tool_options o_;
  parse_options po_;
  std::string name_;
  bool weighted_ = false;
  bool explicit_ = false;
  bool keep_ = true;
  std::size_t limit_ = 0;
  layout layout_;
  std::optional<xelo::misc::histogram> h_;
  sample s_;
  std::size_t filled_ = 0; // bytes of pending_ before the last buffer()
  std::vector<char> pending_;
  chunk_result chunk_;
  bool checked_ = false;
  bool header_done_ = false;
  bool carry_open_ = false;
  std::size_t scanned_ = 0; // bytes of the open record known to stay open
  bool finished_ = false;
  bool failed_ = false;
  std::string error_;
  std::string relayout_error_;
  std::size_t lines_ = 0;
  std::size_t data_lines_ = 0;
  std::uint64_t bytes_ = 0;
  std::size_t skipped_ = 0;
  std::vector<std::size_t> skipped_lines_;
  std::vector<std::string> warnings_;
  std::optional<result> last_;
  std::string note_;
};

// --- the columns of a file's first bytes -----------------------------------

// {"delimiter": ",", "header": true, "names": [...], "numeric": [...]}
// for the first bytes of a file: the delimiter that its first record holds
// (comma, tab, semicolon, or blanks), whether that record is a header, and
// for each column whether its first records read as numbers.
std::string columns_of(const std::string& bytes) {
  parse_options o;
  const char* b = bytes.data();
  const char* e = b + bytes.size();
  if (e - b >= 3 && std::memcmp(b, "\xEF\xBB\xBF", 3) == 0) {
    b += 3;
  }
  const char* cut = e;
  for (const char* p = e; p != b; --p) {
    if (p[-1] == '\n') {
      cut = p;
      break;
    }
  }
  header_record h;
  o.header = true;
  if (!find_header(b, cut, o, h)) {
    return "{\"delimiter\":\"\",\"header\":false,\"names\":[],\"numeric\":[]}";
  }
  const auto count = [&](char c) {
    return std::count(h.text.begin(), h.text.end(), c);
  };
  char delimiter = '\0';
  if (count('\t') > 0) {
    delimiter = '\t';
  } else if (count(',') > 0) {
    delimiter = ',';
  } else if (count(';') > 0) {
    delimiter = ';';
  }
  o.delimiter = delimiter;
  find_header(b, cut, o, h);
  bool header = !h.numeric;
  const char* data = header ? h.end : b;
  std::string names = "[";
  std::string numeric = "[";
  const std::size_t n = std::min<std::size_t>(h.names.size(), 1000);
  for (std::size_t i = 0; i < n; ++i) {
    parse_options c = o;
    c.header = false;
    c.column = i + 1;
    c.skip_bad = true;
    chunk_result r;
    parse_chunk(data, cut, c, r);
    const bool num =
        r.values.size() + r.nan_weight > 0 && r.skipped <= r.data_lines / 2;
    std::string name = header ? h.names[i] : std::to_string(i + 1);
    std::string quoted = "\"";
    for (const char ch : name) {
      if (ch == '"' || ch == '\\') {
        quoted += '\\';
        quoted += ch;
      } else if (static_cast<unsigned char>(ch) < 0x20) {
        quoted += ' ';
      } else {
        quoted += ch;
      }
    }
    quoted += '"';
    names += (i == 0 ? "" : ",") + quoted;
    numeric += std::string(i == 0 ? "" : ",") + (num ? "true" : "false");
  }
  const std::string d =
      delimiter == '\t'
          ? "\\t"
          : std::string(delimiter == '\0' ? "" : std::string(1, delimiter));
  return "{\"delimiter\":\"" + d +
         "\",\"header\":" + (header ? "true" : "false") +
         ",\"names\":" + names + "],\"numeric\":" + numeric + "]}";
}

/// "" when args is a valid command line, else the tool's message.
std::string check_args(const std::string& args) {
  try {
    options_of(args);
    return {};
  } catch (const std::exception& e) {
    return e.what();
  }
}

// --- the module's histogram() of values in memory ------------------------

std::uintptr_t values_buffer(std::size_t n) {
  shared().values.resize(n);
  return reinterpret_cast<std::uintptr_t>(shared().values.data());
}
std::uintptr_t weights_buffer(std::size_t n) {
  shared().weights.resize(n);
  return reinterpret_cast<std::uintptr_t>(shared().weights.data());
}
std::uintptr_t edges_buffer(std::size_t n) {
  shared().edges.resize(n);
  return reinterpret_cast<std::uintptr_t>(shared().edges.data());
}

// The Python package's n equal bins from lo to hi: edge i is i * step + lo
// (two roundings), the first lo and the last hi, never past hi nor
// descending.
std::vector<double> uniform_edges(std::size_t n, double lo, double hi) {
  std::vector<double> e(n + 1);
  const double dn = static_cast<double>(n);
  const double step = (hi - lo) / dn;
  for (std::size_t i = 0; i <= n; ++i) {
    const double di = static_cast<double>(i);
    if (std::isfinite(step)) {
      e[i] = di * step + lo;
    } else {
      e[i] = 2.0 * (di * (hi / dn / 2.0 - lo / dn / 2.0) + lo / 2.0);
    }
  }
  e[0] = lo;
  e[n] = hi;
  for (std::size_t i = 0; i <= n; ++i) {
    e[i] = std::min(e[i], hi);
    if (i > 0) {
      e[i] = std::max(e[i], e[i - 1]);
    }
  }
  return e;
}

/// Counts the n values (and nw weights, 0 or n) in the shared storage.
/// bins > 0: that many equal bins over [lo, hi] when has_range, else over
/// the finite range; bins == 0: the ne edges in the shared storage.
/// closed_left: numpy's [a, b) bins, the last one [a, b]. Returns "" and
/// leaves out = [below, above, nan, min, max, mean, total, bins, counts...,
/// edges...], or the reason the call is refused.
std::string count(std::size_t n, std::size_t nw, std::size_t bins,
                  bool has_range, double lo, double hi, std::size_t ne,
                  bool closed_left) {
  exchange& x = shared();
  try {
    if (nw != 0 && nw != n) {
      return "weights: " + std::to_string(nw) + " weights for " +
             std::to_string(n) + " values";
    }
    for (std::size_t i = 0; i < nw; ++i) {
      const double w = x.weights[i];
      if (!(w >= 0 && w <= 4294967295.0 && w == std::floor(w))) {
        return "weights: " + shortest(w) +
               " is not a whole number from 0 to 4294967295";
      }
    }
    std::vector<double> edges;
    bool first_closed = false;
    if (bins > 0) {
      if (bins > 100000000) {
        return "bins: at most 100000000";
      }
      if (has_range) {
        if (!(std::isfinite(lo) && std::isfinite(hi))) {
          return "range (" + shortest(lo) + ", " + shortest(hi) +
                 ") is not finite";
        }
        if (lo > hi) {
          return "range (" + shortest(lo) + ", " + shortest(hi) +
                 "): lo must not be above hi";
        }
        if (lo == hi) {
          lo -= 0.5;
          hi += 0.5;
        }
      } else {
        double mn = inf;
        double mx = -inf;
        for (std::size_t i = 0; i < n; ++i) {
          const double v = x.values[i];
          if (std::isfinite(v)) {
            mn = std::min(mn, v);
            mx = std::max(mx, v);
          }
        }
        if (!(mn <= mx)) {
          lo = 0;
          hi = 1;
        } else if (mn == mx) {
          lo = mn - 0.5;
          hi = mx + 0.5;
        } else {
          lo = mn;
          hi = mx;
        }
        first_closed = true;
      }
      edges = uniform_edges(bins, lo, hi);
    } else {
      edges.assign(x.edges.begin(),
                   x.edges.begin() + static_cast<std::ptrdiff_t>(ne));
      if (edges.size() < 2) {
        return "bins: at least two edges are needed";
      }
      for (std::size_t i = 0; i < edges.size(); ++i) {
        if (std::isnan(edges[i])) {
          return "bins: an edge is NaN";
        }
        if (i > 0 && edges[i] < edges[i - 1]) {
          return "bins: the edges must not decrease";
        }
      }
    }
    std::vector<double> counted = edges;
    if (closed_left) {
      // x >= a is x > prev(a) for doubles: every edge but the last one
      // double down, so that the last bin stays closed.
      for (std::size_t i = 0; i + 1 < counted.size(); ++i) {
        counted[i] = std::nextafter(counted[i], -inf);
      }
    } else if (first_closed) {
      counted[0] = std::nextafter(counted[0], -inf);
    }
    xelo::misc::histogram h(to_dense(counted));
    // NaN has a count of its own: the library would count it below.
    std::uint64_t nan = 0;
    std::uint64_t total = 0;
    xelo::dense1D<double, 8> batch;
    batch.resize(std::min<std::size_t>(n, 65536));
    std::size_t fill = 0;
    const auto flush = [&] {
      xelo::dense1D<double, 8> part;
      part.resize(fill);
      std::copy(batch.begin(),
                batch.begin() + static_cast<std::ptrdiff_t>(fill),
                part.begin());
      h.process(part);
      fill = 0;
    };
    for (std::size_t i = 0; i < n; ++i) {
      const double v = x.values[i];
      const auto w = nw != 0 ? static_cast<unsigned int>(x.weights[i]) : 1U;
      total += w;
      if (total > max_total) {
        return "the total weight exceeds 4294967295, more than the 32-bit "
               "counts can hold";
      }
      if (std::isnan(v)) {
        nan += w;
      } else if (nw != 0) {
        if (w != 0) {
          h.process(v, w);
        }
      } else {
        batch[fill++] = v;
        if (fill == batch.size()) {
          flush();
        }
      }
    }
    if (fill != 0) {
      flush();
    }
    const std::size_t m = edges.size() - 1;
    x.out.assign(8 + m + edges.size(), 0.0);
    x.out[0] = static_cast<double>(h.smaller());
    x.out[1] = static_cast<double>(h.larger());
    x.out[2] = static_cast<double>(nan);
    const bool any = total > nan;
    x.out[3] = any ? h.min_value() : std::nan("");
    x.out[4] = any ? h.max_value() : std::nan("");
    x.out[5] = any ? h.mean_value() : std::nan("");
    x.out[6] = static_cast<double>(total);
    x.out[7] = static_cast<double>(m);
    for (std::size_t i = 0; i < m; ++i) {
      x.out[8 + i] = static_cast<double>(h.hits(i));
    }
    if (closed_left && edges[0] == -inf) {
      // numpy's [-inf, b) holds -inf, which no edge below -inf can split
      // off: the values counted below are -inf itself (NaN is apart).
      x.out[8] += x.out[0];
      x.out[0] = 0;
    }
    std::copy(edges.begin(), edges.end(),
              x.out.begin() + static_cast<std::ptrdiff_t>(8 + m));
    return {};
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& e) {
    return e.what();
  }
}

std::uintptr_t count_result() {
  return reinterpret_cast<std::uintptr_t>(shared().out.data());
}
std::size_t count_result_size() { return shared().out.size(); }

// --- the benchmark's batch ---------------------------------------------

/// Counts the n values of the shared storage `reps` times on `bins` equal
/// bins from lo to hi with misc::histogram::process, as bench/web's native
/// program does; returns the best time per value in nanoseconds.
double process_batch(std::size_t n, std::size_t bins, double lo, double hi,
                     std::size_t reps) {
  xelo::dense1D<double, 8> v;
  v.resize(n);
  std::copy(shared().values.begin(),
            shared().values.begin() + static_cast<std::ptrdiff_t>(n),
            v.begin());
  xelo::dense1D<double, 8> edges;
  edges.resize(bins + 1);
  const double step = (hi - lo) / static_cast<double>(bins);
  for (std::size_t i = 0; i <= bins; ++i) {
    edges[i] = static_cast<double>(i) * step + lo;
  }
  edges[bins] = hi;
  xelo::misc::histogram h(edges);
  double best = inf;
  for (std::size_t r = 0; r < reps; ++r) {
    const double t0 = emscripten_get_now();
    h.process(v);
    best = std::min(best, emscripten_get_now() - t0);
  }
  return best * 1e6 / static_cast<double>(n);
}

std::string version() { return xelo::misc::version(); }

} // namespace

EMSCRIPTEN_BINDINGS(xelo_core) {
  using namespace emscripten;
  class_<session>("Session")
      .constructor<std::string, double>()
      .function("buffer", &session::buffer)
      .function("push", &session::push)
      .function("finish", &session::finish)
      .function("relayout", &session::relayout)
      .function("relayoutError", &session::relayout_error)
      .function("error", &session::error)
      .function("failed", &session::failed)
      .function("bytes", &session::bytes)
      .function("values", &session::values)
      .function("sampleKept", &session::sample_kept)
      .function("svg", &session::svg)
      .function("csv", &session::csv)
      .function("text", &session::text)
      .function("notes", &session::notes)
      .function("keptToShared", &session::kept_to_shared)
      .function("keptWeightsToShared", &session::kept_weights_to_shared)
      .function("nanWeight", &session::nan_weight)
      .function("missingWeight", &session::missing_weight);
  function("columns", &columns_of);
  function("checkArgs", &check_args);
  function("valuesBuffer", &values_buffer);
  function("weightsBuffer", &weights_buffer);
  function("edgesBuffer", &edges_buffer);
  function("count", &count);
  function("countResult", &count_result);
  function("countResultSize", &count_result_size);
  function("processBatch", &process_batch);
  function("version", &version);
}
