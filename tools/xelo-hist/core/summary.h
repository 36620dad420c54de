// The running summary of the chunks read, in input order: the weights, the
// data lines, the counts and the extremes that the result (result.h) tells.
// The command line's reading and the page's one pass both fold their chunks
// into it.
#ifndef XELO_HIST_SUMMARY_H
#define XELO_HIST_SUMMARY_H

#include "grammar.h"

#include <cstddef>
#include <cstdint>

namespace xelo {
namespace hist {

/// Running summary of the chunks seen so far, in input order.
struct input_summary {
  std::uint64_t weight = 0; ///< every value, NaN and missing included
  std::uint64_t nan_weight = 0;
  std::uint64_t missing_weight = 0;
  std::size_t data_lines = 0;
  std::size_t values = 0; ///< non-NaN values with a weight above 0
  std::size_t finite_count = 0;
  std::size_t naive = 0; ///< instants without an offset, taken as UTC
  double min;
  double max;
  double finite_min;
  double finite_max;
  input_summary();
  /// Folds one chunk in, after the chunks before it.
  void add(const chunk_result& c);
};

} // namespace hist
} // namespace xelo

#endif // XELO_HIST_SUMMARY_H
