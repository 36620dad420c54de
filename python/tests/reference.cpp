// The C++ library's own results for a set of values, for the Python tests
// to hold the extension against, bit for bit.
//
//   xelo_py_reference VALUES edges EDGES [WEIGHTS]
//   xelo_py_reference VALUES uniform N [WEIGHTS]
//
// VALUES and EDGES hold native doubles, WEIGHTS native 32-bit unsigned
// integers. Without weights the values are fed as one process(values) call
// (after reinit(n, values) for uniform, which counts them); with weights
// one process(x, w) call each. Prints the edges, the counts and the
// statistics, doubles in C's %a form.
#include <xelo/misc/histogram.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

template <class T> std::vector<T> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  std::vector<T> out(bytes.size() / sizeof(T));
  if (!out.empty()) {
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
  }
  return out;
}

xelo::dense1D<double, 8> to_dense(const std::vector<double>& v) {
  xelo::dense1D<double, 8> d;
  d.resize(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    d[i] = v[i];
  }
  return d;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s VALUES edges|uniform EDGES|N [WEIGHTS]\n",
                 argv[0]);
    return 2;
  }
  const xelo::dense1D<double, 8> values = to_dense(read_file<double>(argv[1]));
  const std::string mode = argv[2];
  const bool weighted = argc > 4;
  xelo::misc::histogram h;
  if (mode == "uniform") {
    const auto n =
        static_cast<std::size_t>(std::strtoull(argv[3], nullptr, 10));
    if (weighted) {
      // The layout from the values; the statistics and counts from the
      // weighted feed alone.
      h.reinit(n, values);
      h.clear_hits();
    } else {
      h.reinit(n, values);
    }
  } else {
    h.reinit(to_dense(read_file<double>(argv[3])));
  }
  if (weighted) {
    const std::vector<unsigned int> w = read_file<unsigned int>(argv[4]);
    for (std::size_t i = 0; i < values.size(); ++i) {
      h.process(values[i], w[i]);
    }
  } else if (mode != "uniform") {
    h.process(values);
  }
  std::printf("edges");
  for (std::size_t i = 0; i <= h.bins() && h.bins() != 0; ++i) {
    std::printf(" %a", h.lower_bin_bound(i));
  }
  std::printf("\ncounts");
  for (std::size_t i = 0; i < h.bins(); ++i) {
    std::printf(" %u", h.hits(i));
  }
  std::printf("\nbelow %u\nabove %u\ntotal %u\nmin %a\nmax %a\nmean %a\n",
              h.smaller(), h.larger(), h.total_hits(), h.min_value(),
              h.max_value(), h.mean_value());
  return 0;
}
