// Equal-width bins laid over a sample, then more values fed in one batch.
#include <xelo/misc/histogram.h>

#include <cstdio>

int main() {
  const xelo::dense1D<double, 8> sample{2.0, 4.0, 4.5, 5.0, 7.0, 9.5, 10.0};

  // Five bins of width 1.6 from the smallest value (2) to the largest (10);
  // the sample is counted as well. The smallest value sits on the first
  // edge, which is open, so it lands in smaller().
  xelo::misc::histogram h(5, sample);

  const xelo::dense1D<double, 8> more{3.0, 3.5, 8.0, 11.0};
  h.process(more);

  for (std::size_t i = 0; i < h.bins(); ++i) {
    std::printf("(%.2f, %.2f]: %u\n", h.lower_bin_bound(i),
                h.lower_bin_bound(i + 1), h.hits(i));
  }
  std::printf("smaller %u, larger %u, min %g, max %g, mean %.4f\n", h.smaller(),
              h.larger(), h.min_value(), h.max_value(), h.mean_value());

  const bool ok = h.bins() == 5 && h.smaller() == 1 && h.larger() == 1 &&
                  h.total_hits() == 11 && h.min_value() == 2.0 &&
                  h.max_value() == 11.0;
  return ok ? 0 : 1;
}
