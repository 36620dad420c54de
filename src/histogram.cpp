#include <xelo/misc/histogram.h>

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "batch.h"
#include "lookup.h"

namespace xelo {
namespace misc {

namespace detail {

inline void reset_statistics(unsigned int& larger, unsigned int& smaller,
                             double& min, double& max, double& sum) noexcept {
  larger = 0;
  smaller = 0;
  min = DBL_MAX;
  max = -DBL_MAX;
  sum = 0.0;
}

// Sorts boundaries in place: every NaN first, then the rest ascending by <.
// Plain < is not a strict weak order once NaN is present, and std::sort may
// then run outside the range; after the partition it only sees non-NaN
// values, for which < is one (-0.0 and +0.0 are equivalent).
inline void sort_boundaries(double* first, double* last) {
  double* numbers =
      std::partition(first, last, [](double v) { return std::isnan(v); });
  std::sort(numbers, last);
}

} // namespace detail

// Both vectors default-constructed, then the statistics reset's values.
histogram::histogram() noexcept
    : larger_(0), smaller_(0), min_(DBL_MAX), max_(-DBL_MAX), sum_(0.0) {}

histogram::histogram(const dense1D<double, 8>& boundaries) : histogram() {
  reinit(boundaries);
}

histogram::histogram(std::size_t n, const dense1D<double, 8>& values)
    : histogram() {
  reinit(n, values);
}

histogram::histogram(const histogram& other)
    : larger_(other.larger_), smaller_(other.smaller_), min_(other.min_),
      max_(other.max_), sum_(other.sum_) {
  boundaries_.copy(other.boundaries_);
  hits_.copy(other.hits_);
}

histogram& histogram::operator=(const histogram& other) {
  if (this == &other) {
    return *this;
  }
  larger_ = other.larger_;
  smaller_ = other.smaller_;
  min_ = other.min_;
  max_ = other.max_;
  sum_ = other.sum_;
  try {
    boundaries_.copy(other.boundaries_);
    hits_.copy(other.hits_);
  } catch (...) {
    // One copy may have succeeded: new boundaries over old counters would
    // disagree in size. Leave no layout instead.
    clear();
    throw;
  }
  return *this;
}

histogram::~histogram() = default;

void histogram::reinit(const dense1D<double, 8>& boundaries) {
  detail::reset_statistics(larger_, smaller_, min_, max_, sum_);
  boundaries_.clear();
  hits_.clear();
  // Read after the clear: bin_boundaries() passed back is now empty.
  const std::size_t m = boundaries.size();
  if (m < 2) {
    return;
  }
  hits_.resize(m - 1, 0U);
  try {
    boundaries_.copy(boundaries);
  } catch (...) {
    hits_.clear();
    throw;
  }
  detail::sort_boundaries(boundaries_.begin(), boundaries_.end());
}

void histogram::reinit(std::size_t n, const dense1D<double, 8>& values) {
  detail::reset_statistics(larger_, smaller_, min_, max_, sum_);
  boundaries_.clear();
  hits_.clear();
  // Read after the clear: bin_boundaries() passed back is now empty.
  const std::size_t count = values.size();
  if (count == 0 || n == 0) {
    return;
  }
  if (n == SIZE_MAX) {
    throw std::length_error(
        "xelo::misc::histogram::reinit: n + 1 boundaries do not fit in size_t");
  }
  boundaries_.resize(n + 1);
  try {
    hits_.resize(n, 0U);
  } catch (...) {
    boundaries_.clear();
    throw;
  }

  // Range of the sample. A NaN replaces both ends, and the element after it
  // replaces both again.
  const double* v = values.data();
  double lo = v[0];
  double hi = v[0];
  for (std::size_t i = 1; i < count; ++i) {
    if (!(v[i] >= lo)) {
      lo = v[i];
    }
    if (!(hi >= v[i])) {
      hi = v[i];
    }
  }

  // Two roundings for every boundary, i = 0 included: 0 * infinity is NaN,
  // which is what marks a range that is not finite.
  const double step = (hi - lo) / static_cast<double>(n);
  double* b = boundaries_.data();
  for (std::size_t i = 0; i <= n; ++i) {
    const double offset = static_cast<double>(i) * step;
    b[i] = offset + lo;
  }

  process(values);
}

void histogram::process(double x) noexcept { process(x, 1U); }

void histogram::process(double x, unsigned int w) noexcept {
  // The new statistics in registers, stored after the counter: the
  // counter's address is known only at the end of the lookup, and the next
  // call's loads of these fields should not queue behind that store. The
  // extremes are stored only when they change, behind a branch: on most
  // streams they change seldom (or every time), so the branch predicts,
  // and no chain runs through min_ and max_ from one call to the next. (As
  // selects stored on every call, the minimum's chain, its load, compare
  // and blend, bounded a loop of calls on equal-width layouts: 20 % slower
  // there, measured with bench_fill.)
  const bool lower = !(x >= min_);
  const bool higher = x > max_;
  const double product = static_cast<double>(w) * x;
  const double new_sum = detail::add_product(product, sum_);
  const std::size_t m = boundaries_.size();
  if (m != 0) {
    // m >= 2 here (a layout has two boundaries or more), so the vectors
    // hold elements.
    *detail::counter_of(&boundaries_[0], m, &hits_[0], &smaller_, &larger_,
                        x) += w;
  }
  if (lower) {
    min_ = x;
  }
  if (higher) {
    max_ = x;
  }
  sum_ = new_sum;
}

// The batch path of this call. Test builds that run the whole suite on one
// path define XELO_FORCE_PATH (0 baseline, 1 AVX2, 2 AVX-512); the library
// itself asks the processor at every call (see batch.h).
static detail::batch_path chosen_path() noexcept {
#if defined(XELO_FORCE_PATH)
  return static_cast<detail::batch_path>(XELO_FORCE_PATH);
#else
  return detail::best_path();
#endif
}

void histogram::process(const dense1D<double, 8>& values) noexcept {
  const std::size_t m = boundaries_.size();
  if (m == 0) {
    return;
  }
  detail::batch_stats stats{min_, max_, sum_};
  detail::run_batch(chosen_path(), boundaries_.data(), m, hits_.data(),
                    smaller_, larger_, values.data(), values.size(), stats);
  min_ = stats.min;
  max_ = stats.max;
  sum_ = stats.sum;
}

std::size_t histogram::bins() const noexcept { return hits_.size(); }

unsigned int histogram::hits(std::size_t i) const noexcept {
  assert(i < hits_.size());
  return hits_[i];
}

const dense1D<unsigned int, 8>& histogram::all_hits() const noexcept {
  return hits_;
}

const dense1D<double, 8>& histogram::bin_boundaries() const noexcept {
  return boundaries_;
}

double histogram::lower_bin_bound(std::size_t i) const noexcept {
  assert(i < boundaries_.size());
  return boundaries_[i];
}

unsigned int histogram::smaller() const noexcept { return smaller_; }

unsigned int histogram::larger() const noexcept { return larger_; }

double histogram::min_value() const noexcept { return min_; }

double histogram::max_value() const noexcept { return max_; }

unsigned int histogram::total_hits() const noexcept {
  unsigned int total = smaller_ + larger_;
  const unsigned int* h = hits_.data();
  const std::size_t n = hits_.size();
  for (std::size_t i = 0; i < n; ++i) {
    total += h[i];
  }
  return total;
}

double histogram::mean_value() const noexcept {
  const unsigned int t = total_hits();
  if (t == 0) {
    return sum_;
  }
  return sum_ / static_cast<double>(t);
}

void histogram::clear() noexcept {
  detail::reset_statistics(larger_, smaller_, min_, max_, sum_);
  boundaries_.clear();
  hits_.clear();
}

void histogram::clear_hits() noexcept {
  detail::reset_statistics(larger_, smaller_, min_, max_, sum_);
  std::fill(hits_.begin(), hits_.end(), 0U);
}

} // namespace misc
} // namespace xelo
