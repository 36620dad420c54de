// xelo::misc::histogram: a one-dimensional histogram of doubles.
//
// Bins. With boundaries b[0] <= b[1] <= ... <= b[m-1] (m = bins() + 1), bin j
// receives the values x with b[j] < x <= b[j+1]: every bin is open at its
// lower edge and closed at its upper edge.
//
//        smaller()  |  bin 0  |  bin 1  | ... | bin m-2 |  larger()
//     x <= b[0]    b[0]      b[1]      b[2]  b[m-2]  b[m-1]    x > b[m-1]
//     or NaN        (-------] (-------]       (-------]
//
// A value x <= b[0], and every NaN, goes to smaller(); a value x > b[m-1] goes
// to larger(). Where boundaries repeat, a value equal to the repeated
// boundary goes to the bin that the first of the repeats closes (to smaller()
// when the repeats begin at b[0]); a bin between two equal boundaries never
// receives anything.
//
// NaN boundaries. reinit(boundaries) sorts its copy with every NaN first, in
// front of the ascending non-NaN boundaries. b[0] is then NaN, so every value
// fed to such a layout counts in smaller(), exactly once. This is the same
// outcome as the equal-width layout over a range that is not finite, whose
// boundary 0 is NaN.
//
// Statistics. Besides the counts, the histogram keeps the minimum, the
// maximum and the sum of value x weight of everything fed since the last
// statistics reset. The reset sets the minimum to +DBL_MAX and the maximum to
// -DBL_MAX (finite values, not infinities), both out-of-range counts and the
// sum to 0. A NaN replaces the minimum (and the next value replaces that
// NaN); a NaN never replaces the maximum; a NaN makes the sum NaN.
//
// Arithmetic. Counts and weights are unsigned 32-bit and wrap modulo 2^32
// without any check. The sum is updated as sum = w * x + sum with two
// roundings (product, then addition; never a fused multiply-add), in the
// order values are fed.
//
// Failures. The histogram raises no exception of its own except
// std::length_error from reinit(n, values) when n + 1 does not fit in
// size_t. Storage failures of its vectors (std::bad_alloc,
// std::length_error) reach the caller; the histogram is then left without a
// layout, with its statistics reset, and leaks nothing. Indices passed to
// hits() and lower_bin_bound() are checked with assert only.
//
// Threads. A histogram is not synchronised: its const members may run
// concurrently with each other, but not with a member that changes it.
// Distinct histograms share nothing. No member keeps a cache or any other
// state outside the histogram; the deepest stack use of any member is that
// of process(values), at most 20 KiB.
#ifndef XELO_MISC_HISTOGRAM_H
#define XELO_MISC_HISTOGRAM_H

#include <cstddef>

#include <xelo/dense1D.h>
#include <xelo/misc/export.h>

namespace xelo {
namespace misc {

class XELO_MISC_API histogram {
public:
  /// No layout; statistics reset. O(1), allocates nothing.
  histogram() noexcept;

  /// As histogram() followed by reinit(boundaries). Not explicit: a vector
  /// of edges converts to the histogram with those edges.
  histogram(const dense1D<double, 8>& boundaries);

  /// As histogram() followed by reinit(n, values).
  histogram(std::size_t n, const dense1D<double, 8>& values);

  /// A copy with storage of its own: the five statistics, then the
  /// boundaries, then the counters. No statistics reset. O(bins).
  histogram(const histogram& other);

  /// Copies other's statistics, boundaries and counters into this
  /// histogram (no statistics reset first); self-assignment changes
  /// nothing. Reuses this histogram's storage where it is large enough.
  /// O(bins). On a storage failure the exception reaches the caller and
  /// this histogram is left without a layout, statistics reset.
  histogram& operator=(const histogram& other);

  /// Releases the counters, then the boundaries.
  ~histogram();

  /// Sets a layout from explicit boundaries: statistics reset, then bins =
  /// boundaries.size() - 1 zero counters over a sorted copy of the
  /// boundaries (NaNs first, see above). Fewer than two boundaries leave no
  /// layout. The caller's vector is only read; passing bin_boundaries()
  /// itself leaves no layout, since it is emptied before it is read.
  /// O(m log m) for m boundaries.
  void reinit(const dense1D<double, 8>& boundaries);

  /// Lays out n equal-width bins over the range of `values` and counts
  /// `values` into them, as process(values). Statistics reset first. The
  /// range is [lo, hi], the smallest and largest elements after the last NaN
  /// of the sample (NaN when the last element is NaN); boundary i is
  /// i * step + lo with step = (hi - lo) / n, each with two roundings, for
  /// i = 0 .. n. The boundaries are not sorted afterwards: for a finite step
  /// they never descend; for a step that is not finite boundary 0 is NaN and
  /// every value counts in smaller(). Elements equal to lo count in
  /// smaller(), since bin 0 is open at lo. An empty sample or n == 0 leaves
  /// no layout, and so does passing bin_boundaries() itself. Raises
  /// std::length_error, leaving no layout, when n + 1 does not fit in
  /// size_t. O(n + values.size()): the bins are equally spaced.
  void reinit(std::size_t n, const dense1D<double, 8>& values);

  /// Exactly process(x, 1).
  void process(double x) noexcept;

  /// Feeds x with weight w: the minimum becomes x if !(x >= minimum) (so a
  /// NaN replaces it), the maximum becomes x if x > maximum, sum = w * x +
  /// sum; then, when a layout is set, the count that x belongs to grows by
  /// w (wrapping). Without a layout no count changes. A weight of 0 changes
  /// no count and, for finite x, not the sum (0 * infinity is NaN).
  /// O(1) for equally spaced boundaries, else O(log bins); allocates
  /// nothing.
  void process(double x, unsigned int w) noexcept;

  /// Feeds every element of `values` in index order with weight 1. Without a
  /// layout it returns at once and changes nothing, not even the minimum,
  /// maximum or sum. O(values.size()) for equally spaced boundaries; else
  /// O(values.size() * log bins) at worst, and for longer batches about
  /// O(values.size() + bins) through a lookup table over the boundaries,
  /// which each call builds on its own stack. Allocates nothing and keeps
  /// nothing between calls; uses at most 20 KiB of stack (about 17 KiB
  /// with g++ 12 -O3 on x86-64).
  void process(const dense1D<double, 8>& values) noexcept;

  /// The number of bins (the counter vector's count); 0 without a layout.
  std::size_t bins() const noexcept;

  /// Counter of bin i, for i < bins() (assert-checked only). O(1).
  unsigned int hits(std::size_t i) const noexcept;

  /// The counter vector itself (bins() elements; empty without a layout).
  /// The reference lives as long as the histogram.
  const dense1D<unsigned int, 8>& all_hits() const noexcept;

  /// The boundary vector itself (bins() + 1 elements, or empty without a
  /// layout). The reference lives as long as the histogram.
  const dense1D<double, 8>& bin_boundaries() const noexcept;

  /// Boundary i: the open lower edge of bin i, or for i == bins() the closed
  /// upper edge of the last bin. Valid for i <= bins() when a layout is set
  /// (assert-checked only). O(1).
  double lower_bin_bound(std::size_t i) const noexcept;

  /// Total weight counted at or below the first boundary, NaNs included.
  unsigned int smaller() const noexcept;

  /// Total weight counted above the last boundary.
  unsigned int larger() const noexcept;

  /// The minimum: +DBL_MAX after a reset; may be NaN or -infinity.
  double min_value() const noexcept;

  /// The maximum: -DBL_MAX after a reset; never NaN.
  double max_value() const noexcept;

  /// smaller() + larger() + every counter, modulo 2^32. O(bins); there is no
  /// running total.
  unsigned int total_hits() const noexcept;

  /// sum / total_hits() when the total is not 0, else the sum itself (so
  /// without a layout it is the sum of what was fed). O(bins).
  double mean_value() const noexcept;

  /// Statistics reset and no layout; the vectors keep their storage.
  void clear() noexcept;

  /// Statistics reset and every counter 0; the layout stays. O(bins).
  void clear_hits() noexcept;

private:
  dense1D<double, 8> boundaries_;
  dense1D<unsigned int, 8> hits_;
  unsigned int larger_;
  unsigned int smaller_;
  double min_;
  double max_;
  double sum_;
};

} // namespace misc
} // namespace xelo

#endif // XELO_MISC_HISTOGRAM_H
