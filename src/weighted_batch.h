// The weighted batch: v[i] counted with weight w[i], bit for bit as a loop
// of histogram::process(v[i], w[i]) would count it (the counts and the
// weights wrapping modulo 2^32 as they do there, the minimum and the
// maximum by the same rules, the sum of the products w * x in index
// order, the product the first operand as process(x, w) adds it), on the
// batch paths of process(values) (batch.h): on equal-width layouts the
// same batches with their weights (batch_equal: the AVX-512 and AVX2
// kernels of batch_x86.h, the guessed batch of lookup.h on the baseline
// path), and on other layouts the lookup of process(x, w) itself.
//
// Header-only, compiled into its users (the Python package, the tool): the
// shared library neither builds nor exports it. A user keeps the counters
// and the statistics itself, over boundaries that a histogram laid out, and
// moves them into its own totals (see weighted_counts).
#ifndef XELO_MISC_SRC_WEIGHTED_BATCH_H
#define XELO_MISC_SRC_WEIGHTED_BATCH_H

#include <xelo/misc/histogram.h>

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "batch.h"
#include "lookup.h"

namespace xelo {
namespace misc {
namespace detail {

// process(x, w)'s statistics: the rules themselves, for the paths that
// take one value at a time.
inline void add_weighted_stats_exact(batch_stats& s, double x,
                                     unsigned int w) noexcept {
  const double product = static_cast<double>(w) * x;
  if (!(x >= s.min)) {
    s.min = x;
  }
  if (x > s.max) {
    s.max = x;
  }
  s.sum = add_product(product, s.sum);
}

// Counts v[0 .. n-1] with weights w[0 .. n-1] into the boundaries b[0 ..
// m-1] (m >= 2, either kind of boundary vector, see lookup.h) through path
// p, which the processor must support: every field as a loop of
// process(v[i], w[i]) leaves it.
inline void run_batch_weighted(batch_path p, const double* b, std::size_t m,
                               unsigned int* hits, unsigned int& smaller,
                               unsigned int& larger, const double* v,
                               const unsigned int* w, std::size_t n,
                               batch_stats& stats) noexcept {
  if (!std::isnan(b[0]) &&
      batch_equal<true>(p, b, m, hits, smaller, larger, v, w, n, stats)) {
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    *counter_of(b, m, hits, &smaller, &larger, v[i]) += w[i];
    add_weighted_stats_exact(stats, v[i], w[i]);
  }
}

// The counters and statistics of a histogram's layout, kept outside it for
// the weighted batch: after add(), every field is what a copy of the
// histogram (cleared with clear_hits()) would hold after process(v[i],
// w[i]) for each value added. Holds a copy of the boundaries.
class weighted_counts {
public:
  explicit weighted_counts(const histogram& h)
      : b_(h.bin_boundaries().begin(), h.bin_boundaries().end()),
        hits_(h.bins(), 0U) {}

  // Counts v[0 .. n-1] with weights w[0 .. n-1] on the processor's best
  // path (or path p).
  void add(const double* v, const unsigned int* w, std::size_t n) noexcept {
    add(best_path(), v, w, n);
  }
  void add(batch_path p, const double* v, const unsigned int* w,
           std::size_t n) noexcept {
    if (b_.size() >= 2) {
      run_batch_weighted(p, b_.data(), b_.size(), hits_.data(), smaller_,
                         larger_, v, w, n, stats_);
      return;
    }
    for (std::size_t i = 0; i < n; ++i) { // no layout: the statistics alone
      add_weighted_stats_exact(stats_, v[i], w[i]);
    }
  }

  const std::vector<unsigned int>& hits() const noexcept { return hits_; }
  unsigned int smaller() const noexcept { return smaller_; }
  unsigned int larger() const noexcept { return larger_; }
  double min_value() const noexcept { return stats_.min; }
  double max_value() const noexcept { return stats_.max; }
  double sum() const noexcept { return stats_.sum; }

  // histogram::mean_value(): the sum over total_hits() (which wraps).
  double mean_value() const noexcept {
    unsigned int total = smaller_ + larger_;
    for (unsigned int h : hits_) {
      total += h;
    }
    return total == 0 ? stats_.sum : stats_.sum / static_cast<double>(total);
  }

  // histogram::clear_hits().
  void clear_hits() noexcept {
    for (unsigned int& h : hits_) {
      h = 0;
    }
    smaller_ = 0;
    larger_ = 0;
    stats_ = {DBL_MAX, -DBL_MAX, 0.0};
  }

private:
  std::vector<double> b_;
  std::vector<unsigned int> hits_;
  unsigned int smaller_ = 0;
  unsigned int larger_ = 0;
  batch_stats stats_{DBL_MAX, -DBL_MAX, 0.0};
};

} // namespace detail
} // namespace misc
} // namespace xelo

#endif
