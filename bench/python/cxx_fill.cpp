// process(values) of the C++ library, timed: the reference for bench.py.
//
//   xelo_bench_cxx_fill VALUES EDGES REPEATS
//
// VALUES and EDGES hold native doubles. All the values sit in one vector in
// memory (far larger than the caches), fed by one process(values) call per
// repeat into a histogram over EDGES, cleared between repeats. Prints the
// best time per value in nanoseconds.
#include <xelo/misc/histogram.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

xelo::dense1D<double, 8> read_doubles(const char* path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  xelo::dense1D<double, 8> out;
  out.resize(bytes.size() / sizeof(double));
  if (!out.empty()) {
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(double));
  }
  return out;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s VALUES EDGES REPEATS\n", argv[0]);
    return 2;
  }
  const xelo::dense1D<double, 8> values = read_doubles(argv[1]);
  xelo::misc::histogram h(read_doubles(argv[2]));
  const long repeats = std::max(1L, std::strtol(argv[3], nullptr, 10));
  double best = 1e300;
  for (long r = 0; r < repeats; ++r) {
    h.clear_hits();
    const auto t0 = std::chrono::steady_clock::now();
    h.process(values);
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best,
                    std::chrono::duration<double, std::nano>(t1 - t0).count());
  }
  const double n = static_cast<double>(values.empty() ? 1 : values.size());
  std::printf("%.4f %u\n", best / n, h.total_hits());
  return 0;
}
