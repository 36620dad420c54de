// The running summary of the chunks read: apart from the reading so that a
// build without files or threads (the browser's) has it too.
#include "summary.h"

#include <limits>

namespace xelo {
namespace hist {

namespace {

constexpr double pos_inf = std::numeric_limits<double>::infinity();

} // namespace

input_summary::input_summary()
    : min(pos_inf), max(-pos_inf), finite_min(pos_inf), finite_max(-pos_inf) {}

void input_summary::add(const chunk_result& c) {
  weight += c.weight;
  nan_weight += c.nan_weight;
  missing_weight += c.missing_weight;
  data_lines += c.data_lines;
  values += c.values.size();
  finite_count += c.finite_count;
  naive += c.naive;
  if (!(c.min >= min)) {
    min = c.min;
  }
  if (c.max > max) {
    max = c.max;
  }
  if (!(c.finite_min >= finite_min)) {
    finite_min = c.finite_min;
  }
  if (c.finite_max > finite_max) {
    finite_max = c.finite_max;
  }
}

} // namespace hist
} // namespace xelo
