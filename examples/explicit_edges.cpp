// Explicit bin edges, weighted values, and reading the results back.
#include <xelo/misc/histogram.h>

#include <cstdio>

int main() {
  // Four bins: (0, 1], (1, 2], (2, 5], (5, 10]. The edges may come in any
  // order; the histogram keeps a sorted copy.
  const xelo::dense1D<double, 8> edges{0.0, 1.0, 2.0, 5.0, 10.0};
  xelo::misc::histogram h(edges);

  h.process(0.5);     // bin 0
  h.process(1.0);     // bin 0: upper edges are closed
  h.process(3.0, 4);  // bin 2, weight 4
  h.process(0.0);     // at the first edge: smaller()
  h.process(12.0, 2); // above the last edge: larger(), weight 2

  for (std::size_t i = 0; i < h.bins(); ++i) {
    std::printf("(%g, %g]: %u\n", h.lower_bin_bound(i),
                h.lower_bin_bound(i + 1), h.hits(i));
  }
  std::printf("smaller %u, larger %u, total %u, mean %g\n", h.smaller(),
              h.larger(), h.total_hits(), h.mean_value());

  // The expected result, so that the example doubles as a test.
  const bool ok = h.hits(0) == 2 && h.hits(2) == 4 && h.smaller() == 1 &&
                  h.larger() == 2 && h.total_hits() == 9 &&
                  h.mean_value() == (0.5 + 1.0 + 12.0 + 0.0 + 24.0) / 9;
  return ok ? 0 : 1;
}
