// Counting on several threads: each thread counts its share of the values
// into a histogram of its own on the common layout, and the counts are
// added up at the end. Only the sum behind the mean depends on the order of
// the values; it runs apart, in input order, on one thread.
//
// Promises: the counts, the out-of-range counts and the mean are those of
// one misc::histogram on the same layout fed every value in input order,
// bit for bit: counts are the same in any order, and the sum is made with
// the histogram's own formula, one value after the other. Counts are read
// out of the 32-bit counters into 64 bits before any could wrap
// (layout_counts), so that a total weight past 2^32 - 1 is
// counted exactly; below that everything is as one histogram gives it.
#ifndef XELO_HIST_TALLY_H
#define XELO_HIST_TALLY_H

#include <xelo/dense1D.h>
#include <xelo/misc/histogram.h>

#include "weighted_batch.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace xelo {
namespace hist {

/// Feeds one chunk of values to h in order: as one batch without weights
/// (weights nullptr), else each value with its weight. Allocates nothing.
void feed(misc::histogram& h, const dense1D<double, 8>& values,
          const std::vector<unsigned int>* weights) noexcept;

/// What the output needs of a counted histogram.
struct bin_counts {
  std::vector<double> edges; ///< the layout's boundaries, as sorted
  std::vector<std::uint64_t> counts;
  std::uint64_t below = 0; ///< at or below the first edge
  std::uint64_t above = 0; ///< above the last edge
  double mean = 0;         ///< as misc::histogram::mean_value()
};

/// One layout's counts for the tool's own counting: chunks without
/// weights through the histogram's batch, chunks with whole weights
/// through the weighted batch (weighted_batch.h), which gives bit for bit
/// what the histogram's process(x, w) gives value by value. The two sets
/// of counters add (modulo 2^32); the mean is the weighted one's once a
/// weighted chunk came, as a run is weighted throughout or not at all.
class layout_counts {
public:
  /// A copy of `layout` (a fresh one: its counts would be kept) and
  /// weighted counters on its boundaries. O(bins).
  explicit layout_counts(const misc::histogram& layout)
      : h_(layout), w_(layout), counts_(layout.bins(), 0),
        last_(layout.bins(), 0U) {}

  /// Counts one chunk (weights: one per value, or nullptr for weight 1),
  /// the counters read out into 64 bits before they could wrap (a chunk
  /// without weights holds fewer than 2^32 values). Allocates nothing.
  void add(const dense1D<double, 8>& values,
           const std::vector<unsigned int>* weights) noexcept;

  /// The count of bin i, and the out-of-range counts, modulo 2^32.
  unsigned int hits(std::size_t i) const noexcept {
    return h_.hits(i) + w_.hits()[i];
  }
  unsigned int smaller() const noexcept { return h_.smaller() + w_.smaller(); }
  unsigned int larger() const noexcept { return h_.larger() + w_.larger(); }
  std::size_t bins() const noexcept { return h_.bins(); }
  const misc::histogram& layout() const noexcept { return h_; }
  /// As misc::histogram::mean_value() on everything added.
  double mean_value() const noexcept {
    return weighted_ ? w_.mean_value() : h_.mean_value();
  }
  /// The weight added passed 2^32 - 1: hits() and mean_value() are not the
  /// run's then; totals() and an ordered sum are.
  bool wrapped() const noexcept { return fed_ > 4294967295U; }
  /// The 64-bit counts into out's edges, counts, below and above (out.mean
  /// is left alone). O(bins).
  void totals(bin_counts& out) const;
  /// The weighted counters' sum (as the histogram makes it) over the total
  /// of c, when every chunk had weights; false without weights.
  bool weighted_mean(const bin_counts& c, double& mean) const noexcept;

private:
  void read() noexcept;
  misc::histogram h_;
  misc::detail::weighted_counts w_;
  bool weighted_ = false;
  std::vector<std::uint64_t> counts_; // at the last read
  std::vector<unsigned int> last_;    // the counters at the last read
  std::uint64_t below_ = 0;
  std::uint64_t above_ = 0;
  unsigned int last_below_ = 0;
  unsigned int last_above_ = 0;
  std::uint64_t since_ = 0; // weight added since the last read
  std::uint64_t fed_ = 0;
};

/// Feeds one chunk to c, as layout_counts::add.
void feed(layout_counts& c, const dense1D<double, 8>& values,
          const std::vector<unsigned int>* weights) noexcept;

/// The counts of one layout, made by up to `counters` threads at once.
class shared_counts {
public:
  /// One histogram per counter with the boundaries of `layout` (its counts
  /// and statistics are not used), and one for values taken back out.
  /// O(counters * bins).
  shared_counts(const misc::histogram& layout, unsigned counters);

  /// Counts values (weights: one per value, or nullptr for weight 1) on
  /// counter `who` < counters. Calls with different `who` may run at once;
  /// calls with the same `who` may not. Allocates nothing.
  void count(unsigned who, const dense1D<double, 8>& values,
             const std::vector<unsigned int>* weights) noexcept;

  /// Takes values that count() counted back out of the totals. Not
  /// concurrent with another uncount(). Allocates nothing.
  void uncount(const dense1D<double, 8>& values,
               const std::vector<unsigned int>* weights) noexcept;

  /// The totals into out's edges, counts, below and above (out.mean is
  /// left alone). No count() or uncount() may run meanwhile. O(counters *
  /// bins).
  void totals(bin_counts& out) const;

private:
  struct alignas(64) counter {
    layout_counts c;
  };
  std::vector<counter> counters_;
  counter taken_back_;
};

/// The sum that misc::histogram::mean_value() divides, made in input order
/// with the histogram's formula: sum = x + sum for a batch of values with
/// weight 1 (which the histogram skips when it has no layout), sum =
/// double(w) * x + sum, with two roundings, for weighted values.
class ordered_sum {
public:
  explicit ordered_sum(bool has_layout) : has_layout_(has_layout) {}

  /// Folds in one chunk, after the chunks before it. O(values.size()).
  void add(const dense1D<double, 8>& values,
           const std::vector<unsigned int>* weights) noexcept;

  /// The mean as the histogram gives it with these counts: the sum over
  /// the total count, or the sum itself when that is 0. (The histogram
  /// divides by its total modulo 2^32: the same while the total fits.)
  double mean(const bin_counts& c) const noexcept;

private:
  bool has_layout_;
  double sum_ = 0.0;
};

/// The counts and mean of one histogram that was fed everything itself.
bin_counts counts_of(const misc::histogram& h);

/// The counts and mean of one layout_counts that was fed everything itself.
bin_counts counts_of(const layout_counts& c);

/// Counts a kept sample (one vector of values per chunk, with `weights`
/// empty or one vector per chunk) on `layout`'s boundaries, on up to
/// `threads` threads, and gives the result with its mean.
bin_counts count_chunks(const misc::histogram& layout,
                        const std::vector<dense1D<double, 8>>& chunks,
                        const std::vector<std::vector<unsigned int>>& weights,
                        unsigned threads);

/// The sums of weights that are not whole numbers of 32 bits, on one
/// layout: below, each bin, above, NaN and missing. Each is a float64 sum
/// in an order fixed by the position among such weights in the input
/// (the shared real-weight kernel, real_weights.h), so that it has the
/// same bits for any number of threads and any cut into chunks. Values are
/// added on one thread, in input order.
class real_counts {
public:
  /// On ascending edges (at least two); none: only the NaN and missing sums.
  explicit real_counts(const std::vector<double>& edges);
  real_counts(const real_counts&) = delete;
  real_counts& operator=(const real_counts&) = delete;
  ~real_counts();

  /// The next numbers (not NaN) and their weights. O(n).
  void add(const std::vector<double>& x, const std::vector<double>& w);
  /// The next weights of NaN values, of missing values.
  void add_nan(const std::vector<double>& w);
  void add_missing(const std::vector<double>& w);

  /// The sums: one per bin, below, above, NaN, missing.
  void sums(std::vector<double>& bins, double& below, double& above,
            double& nan, double& missing) const;

private:
  struct state;
  std::unique_ptr<state> s_;
};

/// The sums of n weights w (any doubles) of the values x by slot: below
/// the first of `edges` (ascending, at least two), each bin (a, b], above
/// the last, and NaN; m + 2 sums for m edges, each the shared real-weight
/// sum (real_weights.h) over the positions 0 .. n-1. These are the slots,
/// and so the bits, of the Python package's counts with float weights.
/// first_closed: a value equal to the first edge lands in the first bin.
/// O(n + m).
std::vector<double> slot_sums(const double* x, const double* w, std::size_t n,
                              const std::vector<double>& edges,
                              bool first_closed);

/// The left rule's counts from those of its counting edges (layout.h):
/// with a first edge of -inf, the values counted below it are -inf itself
/// (NaN never reaches the bins), which numpy's [-inf, b) holds; they move to
/// bin 0. Nothing changes otherwise.
void left_counts(const std::vector<double>& shown_edges, bin_counts& c);

/// Edges that count the values on each edge apart, for (a, b] bins on
/// `edges` (ascending, at least two): before each edge but the last, the
/// double just below it. The bin (nextafter(e), e] then holds exactly the
/// values equal to e, and the bin between two such holds the values
/// strictly between two edges. (An edge just above another gives a
/// repeated boundary, whose empty bin holds nothing.) 2 * edges - 1 edges;
/// counting on them costs one more step of the lookup. O(edges).
std::vector<double> split_edges(const std::vector<double>& edges);

/// The counts on `edges` with (a, b] bins, from those made on
/// split_edges(edges), bit for bit what counting on `edges` itself gives;
/// `on_edge` receives how many values lie exactly on an edge but the last
/// (-inf on a first edge of -inf included): those that numpy's [a, b) would
/// count in the bin above. O(edges).
bin_counts merge_split(const std::vector<double>& edges,
                       const bin_counts& split, std::uint64_t& on_edge);

} // namespace hist
} // namespace xelo

#endif // XELO_HIST_TALLY_H
