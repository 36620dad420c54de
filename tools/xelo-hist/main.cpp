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

int run(int argc, char** argv) {
  const tool_options o = parse_command_line(argc, argv);
  if (o.help || o.version) {
    write_all(stdout, o.help ? help_text() : version_text(), "standard output");
    return 0;
  }
  const std::string name = o.file == "-" ? "<stdin>" : o.file;
  const bool keep = !o.edges;
  std::vector<xelo::dense1D<double, 8>> sample;
  std::vector<std::vector<unsigned int>> sample_weights;
  input_summary sum;
  xelo::misc::histogram h;
  if (o.edges) {
    xelo::dense1D<double, 8> edges;
    edges.resize(o.edges->size());
    std::copy(o.edges->begin(), o.edges->end(), edges.begin());
    h.reinit(edges);
  }
  const bool weighted = o.parse.weight_column != 0;
  parse_options po = o.parse;
  po.keep = keep;
  progress_line progress(name);
  read_input(
      o.file, name, po, worker_threads(),
      [&](chunk_result& c) {
        sum.add(c);
        if (sum.weight > max_total) {
          throw input_error(name +
                            ": the total weight exceeds 4294967295, more "
                            "than the 32-bit counts can hold");
        }
        if (keep) {
          sample.push_back(std::move(c.kept));
          if (weighted) {
            sample_weights.push_back(c.weights);
          }
        } else if (weighted) {
          for (std::size_t i = 0; i < c.values.size(); ++i) {
            h.process(c.values[i], c.weights[i]);
          }
        } else {
          h.process(c.values);
        }
      },
      [&](const progress_info& p) { progress.update(p); });
  progress.finish();
  if (sum.data_lines == 0) {
    throw input_error(name + ": no values to count");
  }

  layout l;
  if (keep) {
    if (o.bins) {
      l = uniform_layout(*o.bins, sum.finite_min, sum.finite_max);
    } else {
      double q1 = 0;
      double q3 = 0;
      if (sum.finite_count > 0) {
        estimate_quartiles(sample, sum.finite_count, sum.finite_min,
                           sum.finite_max, q1, q3, worker_threads());
      }
      l = auto_layout(sum.finite_count, sum.finite_min, sum.finite_max, q1, q3);
    }
    xelo::dense1D<double, 8> edges;
    edges.resize(l.edges.size());
    std::copy(l.edges.begin(), l.edges.end(), edges.begin());
    h.reinit(edges);
    for (std::size_t k = 0; k < sample.size(); ++k) {
      if (weighted) {
        const xelo::dense1D<double, 8>& v = sample[k];
        for (std::size_t i = 0; i < v.size(); ++i) {
          h.process(v[i], sample_weights[k][i]);
        }
      } else {
        h.process(sample[k]);
      }
      sample[k] = xelo::dense1D<double, 8>();
    }
  }

  result r;
  r.edges.assign(h.bin_boundaries().begin(), h.bin_boundaries().end());
  r.first_closed = keep && l.first_closed;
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

  if (!o.svg.empty()) {
    std::FILE* f = std::fopen(o.svg.c_str(), "wb");
    if (f == nullptr) {
      throw write_error(o.svg +
                        ": cannot open for writing: " + std::strerror(errno));
    }
    const std::string svg = svg_chart(r);
    const bool ok = std::fwrite(svg.data(), 1, svg.size(), f) == svg.size();
    const int saved = errno;
    if (std::fclose(f) != 0 || !ok) {
      throw write_error(o.svg +
                        ": cannot write: " + std::strerror(ok ? errno : saved));
    }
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
