// xelo-hist: reads numbers and draws their histogram as a text bar chart,
// CSV, JSON or an SVG file. `xelo-hist --help` (help.txt) describes it.
#include "input.h"
#include "layout.h"
#include "options.h"
#include "output.h"

#include <xelo/misc/histogram.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <thread>
#include <vector>

#if defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#define XELO_HIST_TTY(fd) (::isatty(fd) != 0)
#else
#define XELO_HIST_TTY(fd) false
#endif

namespace {

using namespace xelo::hist;

// A failed write of the output: exit status 1.
struct write_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The progress line: only on a terminal, only once the work has taken two
// seconds, at most ten updates a second; erased by finish().
class progress_line {
public:
  explicit progress_line(std::string name)
      : name_(std::move(name)), enabled_(XELO_HIST_TTY(2)),
        start_(std::chrono::steady_clock::now()), last_(start_) {}
  progress_line(const progress_line&) = delete;
  progress_line& operator=(const progress_line&) = delete;
  ~progress_line() { finish(); }

  void update(const progress_info& p) {
    if (!enabled_) {
      return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - start_ < std::chrono::seconds(2) ||
        (shown_ != 0 && now - last_ < std::chrono::milliseconds(100))) {
      return;
    }
    last_ = now;
    char buf[160];
    const double mb = static_cast<double>(p.bytes_done) / 1e6;
    int n = 0;
    if (p.bytes_total != 0) {
      n = std::snprintf(
          buf, sizeof buf, "\rxelo-hist: reading: %.0f MB, %d%%", mb,
          static_cast<int>(100.0 * static_cast<double>(p.bytes_done) /
                           static_cast<double>(p.bytes_total)));
    } else {
      n = std::snprintf(buf, sizeof buf, "\rxelo-hist: reading: %.0f MB", mb);
    }
    if (n > 0) {
      std::fputs(buf, stderr);
      std::fflush(stderr);
      shown_ = std::max(shown_, static_cast<std::size_t>(n));
    }
  }

  void finish() {
    if (shown_ != 0) {
      std::fprintf(stderr, "\r%*s\r", static_cast<int>(shown_), "");
      std::fflush(stderr);
      shown_ = 0;
    }
  }

private:
  std::string name_;
  bool enabled_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_;
  std::size_t shown_ = 0;
};

constexpr std::uint64_t max_total = 4294967295U;

void write_all(std::FILE* f, const std::string& text, const std::string& what) {
  if (std::fwrite(text.data(), 1, text.size(), f) != text.size() ||
      std::fflush(f) != 0) {
    throw write_error("cannot write " + what + ": " + std::strerror(errno));
  }
}

// The values read, and what the layout step needs of them.
struct sample {
  input_summary summary;
  /// Values kept for a layout fitted to the data (empty with --edges), in
  /// input order, one vector per chunk; `weights` matches them when weighted.
  std::vector<xelo::dense1D<double, 8>> values;
  std::vector<std::vector<unsigned int>> weights;
};

xelo::dense1D<double, 8> to_dense(const std::vector<double>& v) {
  xelo::dense1D<double, 8> d;
  d.resize(v.size());
  std::copy(v.begin(), v.end(), d.begin());
  return d;
}

// Feeds one chunk of values (and their weights, when weighted) to h.
void fill(xelo::misc::histogram& h, const xelo::dense1D<double, 8>& values,
          const std::vector<unsigned int>* weights) {
  if (weights == nullptr) {
    h.process(values);
    return;
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    h.process(values[i], (*weights)[i]);
  }
}

std::string input_name(const std::string& path) {
  return path == "-" ? "<stdin>" : path;
}

// Reads the inputs in order, as one sample. With `keep` the values stay in
// the sample for the layout step; otherwise each chunk goes straight into
// h, whose layout is set.
sample read_sample(const tool_options& o, bool keep, xelo::misc::histogram& h) {
  sample s;
  const bool weighted = o.parse.weight_column != 0 || !o.names.weight.empty();
  parse_options po = o.parse;
  po.keep = keep;
  const unsigned threads = worker_threads();
  for (const std::string& path : o.files) {
    const std::string name = input_name(path);
    progress_line progress(name);
    read_report report;
    read_input(
        path, name, po, threads,
        [&](chunk_result& c) {
          s.summary.add(c);
          if (s.summary.weight > max_total) {
            throw input_error(name +
                              ": the total weight exceeds 4294967295, more "
                              "than the 32-bit counts can hold");
          }
          if (keep) {
            s.values.push_back(std::move(c.kept));
            if (weighted) {
              s.weights.push_back(c.weights);
            }
          } else {
            fill(h, c.values, weighted ? &c.weights : nullptr);
          }
        },
        [&](const progress_info& p) { progress.update(p); }, &report, o.names);
    progress.finish();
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
  return s;
}

// No number at all: an empty input, comments or a header only, or only
// missing values.
bool no_values(const sample& s) {
  return s.summary.values == 0 && s.summary.nan_weight == 0 &&
         s.summary.weight == s.summary.missing_weight;
}

// The layout fitted to the kept sample: --bins, or the automatic rule.
layout fitted_layout(const tool_options& o, const sample& s) {
  const input_summary& sum = s.summary;
  if (o.bins) {
    return uniform_layout(*o.bins, sum.finite_min, sum.finite_max);
  }
  double q1 = 0;
  double q3 = 0;
  if (sum.finite_count > 0) {
    estimate_quartiles(s.values, sum.finite_count, sum.finite_min,
                       sum.finite_max, q1, q3, worker_threads());
  }
  return auto_layout(sum.finite_count, sum.finite_min, sum.finite_max, q1, q3);
}

// Counts the kept sample into h on layout l, releasing each chunk once it is
// counted.
void fill_sample(xelo::misc::histogram& h, const layout& l, sample& s) {
  h.reinit(to_dense(l.edges));
  for (std::size_t k = 0; k < s.values.size(); ++k) {
    fill(h, s.values[k], s.weights.empty() ? nullptr : &s.weights[k]);
    s.values[k] = xelo::dense1D<double, 8>();
  }
}

result make_result(const tool_options& o, const xelo::misc::histogram& h,
                   const sample& s, bool first_closed) {
  const input_summary& sum = s.summary;
  result r;
  r.edges.assign(h.bin_boundaries().begin(), h.bin_boundaries().end());
  r.first_closed = first_closed;
  r.counts.assign(h.all_hits().begin(), h.all_hits().end());
  r.below = h.smaller();
  r.above = h.larger();
  r.nan = sum.nan_weight;
  r.missing = sum.missing_weight;
  r.total = sum.weight;
  r.has_numbers = sum.values > 0;
  r.min = sum.min;
  r.max = sum.max;
  r.mean = h.mean_value();
  for (const std::string& path : o.files) {
    const std::string shown =
        path == "-" ? input_name(path)
                    : std::filesystem::path(path).filename().string();
    r.title += (r.title.empty() ? "" : ", ") + shown;
  }
  return r;
}

// The result of an input without a number: no bins, only the NaN and
// missing counts.
result empty_result(const tool_options& o, const input_summary& sum) {
  xelo::misc::histogram none;
  sample s;
  s.summary = sum;
  result r = make_result(o, none, s, false);
  r.edges.clear();
  r.counts.clear();
  return r;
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

void write_outputs(const tool_options& o, const result& r) {
  if (!o.svg.empty()) {
    write_svg(o.svg, r);
  }
  std::string out;
  switch (o.format) {
  case output_format::text:
    out = text_chart(r, o.width, o.ascii);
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
  if (o.help || o.version) {
    write_all(stdout, o.help ? help_text() : version_text(), "standard output");
    return 0;
  }
  // Explicit edges are known before reading: the values are counted as they
  // come. A layout fitted to the data needs the whole sample first.
  const bool keep = !o.edges;
  xelo::misc::histogram h;
  if (o.edges) {
    h.reinit(to_dense(*o.edges));
  }
  sample s = read_sample(o, keep, h);
  if (keep && no_values(s)) {
    write_outputs(o, empty_result(o, s.summary));
    return 0;
  }
  layout l;
  if (keep) {
    l = fitted_layout(o, s);
    fill_sample(h, l, s);
  }
  write_outputs(o, make_result(o, h, s, keep && l.first_closed));
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const usage_error& e) {
    std::fprintf(stderr, "xelo-hist: %s\n", e.what());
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
