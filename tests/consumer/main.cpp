/*
 * Checks the version text and one small weighted histogram, and returns 0 only when every compared
 * value matches.
 */
#include <xelo/misc/histogram.h>
#include <xelo/misc/version.h>

#include <cstdio>
#include <cstring>

int main() {
  xelo::dense1D<double, 8> sample{0, 1, 2, 3, 4};
  xelo::misc::histogram h(4, sample);
  h.process(2.5, 3);
  // Bin 2, (2, 3], holds the sample's 3 plus weight 3; the sum is 10 + 7.5.
  const bool ok = std::strcmp(xelo::misc::version(), "5.4.1.0") == 0 &&
                  h.bins() == 4 && h.smaller() == 1 && h.hits(2) == 4 &&
                  h.total_hits() == 8 && h.mean_value() == 17.5 / 8;
  std::printf("xelomisc %s: %s\n", xelo::misc::version(), ok ? "ok" : "WRONG");
  return ok ? 0 : 1;
}
