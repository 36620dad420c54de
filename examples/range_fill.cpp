// Values in a std::vector counted without copying them into a dense1D
// first: process_range feeds them as one batch would.
#include <xelo/misc/histogram.h>
#include <xelo/misc/process_range.h>

#include <cstdio>
#include <vector>

int main() {
  std::vector<double> values(100000);
  for (std::size_t i = 0; i < values.size(); ++i) {
    values[i] = static_cast<double>(i % 1000) / 100.0; // 0, 0.01, ..., 9.99
  }

  // Ten bins of width 1 over [0, 10]: (0, 1], (1, 2], ..., (9, 10].
  xelo::misc::histogram h(10, xelo::dense1D<double, 8>{0.0, 10.0});
  xelo::misc::process_range(h, values.data(), values.data() + values.size());

  std::printf("bin 0: %u, bin 9: %u, smaller %u, mean %.3f\n", h.hits(0),
              h.hits(9), h.smaller(), h.mean_value());

  // 0 itself sits on the first edge (smaller), and so does the 0 of the
  // layout's own sample, {0, 10}, which reinit counted; 10 is in bin 9.
  const bool ok = h.smaller() == 101 && h.hits(0) == 10000 &&
                  h.hits(9) == 9901 && h.total_hits() == 100002;
  return ok ? 0 : 1;
}
