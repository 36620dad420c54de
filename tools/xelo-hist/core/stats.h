// The summary statistics: the mean and standard deviation in one pass over
// the chunks, and the 50th, 90th and 99th percentiles, exact from the kept
// sample or estimated from the bins.
#ifndef XELO_HIST_STATS_H
#define XELO_HIST_STATS_H

#include <xelo/dense1D.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace xelo {
namespace hist {

/// The spread of the finite values seen so far, and the weight of the
/// infinities: sums of the deviations from the first finite value (a shift
/// that keeps timestamps' small spread from cancelling away), spread over
/// four running sums by the value's position in the input, so that the
/// result does not depend on how the input was cut into chunks.
struct moments {
  double weight = 0;      ///< total weight of the finite values
  double shift = 0;       ///< the first finite value
  std::uint64_t seen = 0; ///< finite values so far
  double s1[4] = {};      ///< sums of w (x - shift)
  double s2[4] = {};      ///< sums of w (x - shift)^2
  std::uint64_t pos_inf = 0;
  std::uint64_t neg_inf = 0;
  double inf_sum = 0;    ///< sum of w x over the infinite values (or NaN)
  double inf_weight = 0; ///< their weight
  bool negative = false; ///< a weight below 0 was seen

  /// Folds in n values (none NaN) with their weights (nullptr: weight 1
  /// each), after the values before them. all_finite: the caller knows
  /// that every value is finite, and the checks are left out (same
  /// result). O(n).
  void add(const double* x, std::size_t n, const unsigned int* w,
           bool all_finite = false);

  /// The same for weights that are any doubles (negative, NaN): the same
  /// sums as add() with the same weights written as integers, the weight
  /// summed value by value in order. O(n).
  void add_real(const double* x, std::size_t n, const double* w);
  /// The weighted mean, as numpy.average: with infinite values their sum
  /// of w x over the total weight (an infinity, or NaN where they cancel);
  /// else that of the finite values (0 without any).
  double mean() const;

  /// numpy's default std (ddof 0), weighted: NaN with infinities, without
  /// values, or where the weighted variance is negative (negative weights).
  double std_dev() const;
};

/// The percentiles the summary shows by default, in percent.
constexpr int summary_percents[3] = {50, 90, 99};

/// summary_percents as the list the functions below take.
const std::vector<double>& default_percents();

enum class percentile_method {
  linear,       ///< exact, numpy's default "linear" method
  inverted_cdf, ///< exact, the inverted CDF of the weights
  within_bins   ///< estimated: linear within the bin that holds the rank
};

/// One percentile: a value, or (estimates only) a rank that falls below the
/// first edge (outside < 0) or above the last (outside > 0).
struct percentile {
  double value = 0;
  int outside = 0;
};

/// numpy.percentile(v, q, method="linear") for v of at least one value (no
/// NaN); reorders v. Between two equal values (infinities too) the result
/// is that value; between an infinity and a finite value, the infinity.
/// O(n).
double linear_percentile(std::vector<double>& v, double q);

/// The smallest value whose cumulative weight reaches percent / 100 of the
/// total, counted in integers (percent to six decimals): numpy's
/// "inverted_cdf" for equal weights. `sorted` is ascending by value,
/// weights above 0; not empty. O(n).
double inverted_cdf_percentile(
    const std::vector<std::pair<double, unsigned int>>& sorted, double percent);

/// The percentiles of `percents` of values with real weights, as numpy's
/// percentile(method="inverted_cdf", weights=...) takes them: the pairs
/// sorted by value (ties in the order given), the cumulative weight over
/// the total compared with percent / 100. Every weight must be finite and
/// above 0 (empty otherwise, and when there is no pair). Reorders `pairs`.
/// O(n log n).
std::optional<std::vector<percentile>> real_weighted_percentiles(
    std::vector<std::pair<double, double>>& pairs,
    const std::vector<double>& percents = default_percents());

/// The percentiles of `percents` (each from 0 to 100, at most six
/// decimals) from the whole sample: linear without weights (`weights`
/// empty), the inverted CDF with them. Reorders the values. Empty when
/// there is no value.
std::optional<std::vector<percentile>>
exact_percentiles(std::vector<double>& values,
                  const std::vector<unsigned int>& weights,
                  const std::vector<double>& percents = default_percents());

/// The same percentiles of a sample kept in chunks (weights: one vector per
/// chunk, or none) that was counted on `edges` into `counts` (bin i is
/// (edges[i], edges[i + 1]]), `below` (at or below edges[0]) and `above`:
/// the counts tell which bin holds each rank, and only that bin's values
/// are copied out to be ordered, so the memory needed beyond the sample is
/// that of the fullest bin at most. O(n) per bin searched.
std::optional<std::vector<percentile>>
exact_percentiles(const std::vector<dense1D<double, 8>>& chunks,
                  const std::vector<std::vector<unsigned int>>& weights,
                  const std::vector<double>& edges,
                  const std::vector<std::uint64_t>& counts, std::uint64_t below,
                  std::uint64_t above,
                  const std::vector<double>& percents = default_percents());

/// Which regions (0: at or below edges[0], 1 + i: bin i, last: above the
/// last edge) the exact_percentiles above reads for `percents` on these
/// counts, weighted or not: a sample that holds only the values of those
/// regions, in input order, gives it the same percentiles. O(regions).
std::vector<bool> percentile_regions(const std::vector<std::uint64_t>& counts,
                                     std::uint64_t below, std::uint64_t above,
                                     const std::vector<double>& percents,
                                     bool weighted);

/// Tells whether a value lies in one of the regions marked in `needed`
/// (as percentile_regions gives them) on `edges`, the edges counted on.
class region_filter {
public:
  region_filter(const std::vector<double>& edges,
                const std::vector<bool>& needed);
  /// x (not NaN) lies in a marked region.
  bool operator()(double x) const noexcept {
    for (const span& s : spans_) {
      if ((s.from_start || x > s.lo) && (s.to_end || x <= s.hi)) {
        return true;
      }
    }
    return false;
  }

private:
  // Marked regions next to each other, merged: (lo, hi].
  struct span {
    double lo = 0;
    double hi = 0;
    bool from_start = false; // no lower bound: the region below edges[0]
    bool to_end = false;     // no upper bound: the region above the last
  };
  std::vector<span> spans_;
};

/// The percentiles of `percents` estimated from the counts: the rank
/// percent / 100 of the whole weight, placed linearly within its bin;
/// `outside` when it falls among the values below the first edge or above
/// the last. `edges` holds counts.size() + 1 edges. Empty when every
/// count is 0.
std::optional<std::vector<percentile>>
estimated_percentiles(const std::vector<double>& edges,
                      const std::vector<std::uint64_t>& counts,
                      std::uint64_t below, std::uint64_t above,
                      const std::vector<double>& percents = default_percents());

} // namespace hist
} // namespace xelo

#endif // XELO_HIST_STATS_H
