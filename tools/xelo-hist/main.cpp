// xelo-hist: reads numbers and draws their histogram as a text bar chart,
// CSV, JSON or an SVG file. `xelo-hist --help` (help.txt) describes it.
#include "input.h"
#include "layout.h"
#include "options.h"
#include "output.h"
#include "progress.h"

#include <xelo/misc/histogram.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace xelo::hist;

// A failed write of the output: exit status 1.
struct write_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

unsigned worker_threads() {
  const unsigned hw = std::thread::hardware_concurrency();
  return std::min(8U, std::max(1U, hw));
}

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

// Reads the input. With `keep` the values stay in the sample for the layout
// step; otherwise each chunk goes straight into h, whose layout is set.
sample read_sample(const tool_options& o, const std::string& name, bool keep,
                   xelo::misc::histogram& h) {
  sample s;
  const bool weighted = o.parse.weight_column != 0;
  parse_options po = o.parse;
  po.keep = keep;
  progress_line progress(name);
  read_input(
      o.file, name, po, worker_threads(),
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
      [&](const progress_info& p) { progress.update(p); });
  progress.finish();
  if (s.summary.data_lines == 0) {
    throw input_error(name + ": no values to count");
  }
  return s;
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

result make_result(const tool_options& o, const std::string& name,
                   const xelo::misc::histogram& h, const sample& s,
                   bool first_closed) {
  const input_summary& sum = s.summary;
  result r;
  r.edges.assign(h.bin_boundaries().begin(), h.bin_boundaries().end());
  r.first_closed = first_closed;
  r.counts.assign(h.all_hits().begin(), h.all_hits().end());
  r.below = h.smaller();
  r.above = h.larger();
  r.nan = sum.nan_weight;
  r.total = sum.weight;
  r.has_numbers = sum.values > 0;
  r.min = sum.min;
  r.max = sum.max;
  r.mean = h.mean_value();
  r.title =
      o.file == "-" ? name : std::filesystem::path(o.file).filename().string();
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
  const std::string name = o.file == "-" ? "<stdin>" : o.file;
  // Explicit edges are known before reading: the values are counted as they
  // come. A layout fitted to the data needs the whole sample first.
  const bool keep = !o.edges;
  xelo::misc::histogram h;
  if (o.edges) {
    h.reinit(to_dense(*o.edges));
  }
  sample s = read_sample(o, name, keep, h);
  layout l;
  if (keep) {
    l = fitted_layout(o, s);
    fill_sample(h, l, s);
  }
  write_outputs(o, make_result(o, name, h, s, keep && l.first_closed));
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
