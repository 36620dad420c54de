// The native side of the WebAssembly batch comparison: n values (the same
// ones bench/web/run.mjs gives the module) counted with
// misc::histogram::process on `bins` equal bins from lo to hi, `reps` times;
// prints the best nanoseconds per value.
//   native_batch N BINS LO HI REPS
#include <xelo/misc/histogram.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: native_batch N BINS LO HI REPS\n");
    return 2;
  }
  const auto n = static_cast<std::size_t>(std::strtoull(argv[1], nullptr, 10));
  const auto bins =
      static_cast<std::size_t>(std::strtoull(argv[2], nullptr, 10));
  const double lo = std::strtod(argv[3], nullptr);
  const double hi = std::strtod(argv[4], nullptr);
  const int reps = std::atoi(argv[5]);
  // The values of run.mjs: a linear congruential sequence over [lo, hi).
  xelo::dense1D<double, 8> v;
  v.resize(n);
  std::uint64_t s = 12345;
  for (std::size_t i = 0; i < n; ++i) {
    s = (s * 6364136223846793005ULL + 1442695040888963407ULL);
    v[i] = lo + (hi - lo) * static_cast<double>(s >> 11) * 0x1p-53;
  }
  xelo::dense1D<double, 8> edges;
  edges.resize(bins + 1);
  const double step = (hi - lo) / static_cast<double>(bins);
  for (std::size_t i = 0; i <= bins; ++i) {
    edges[i] = static_cast<double>(i) * step + lo;
  }
  edges[bins] = hi;
  xelo::misc::histogram h(edges);
  double best = 1e300;
  for (int r = 0; r < reps; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    h.process(v);
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
  }
  std::printf("%.4f %u\n", best * 1e9 / static_cast<double>(n),
              h.hits(0) + h.smaller());
  return 0;
}
