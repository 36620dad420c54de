// Choosing the bin edges.
//
// Every layout fitted here puts every finite value of the sample into a bin:
// the first bin holds the smallest finite value and the last bin the
// largest, and no bin lies wholly below the one or above the other. Bins
// are open below and closed above, (a, b], where the first bin of a fitted
// layout is closed at its lower edge too (first_closed). Under the left
// rule (--closed left) the bins are numpy's [a, b), the last one [a, b]:
// counting_edges() gives the edges that the histogram's (a, b] counting
// needs for that. Infinities never widen the range: -inf counts below the
// first edge, +inf above the last. Without finite values the range is 0
// to 1.
#ifndef XELO_HIST_LAYOUT_H
#define XELO_HIST_LAYOUT_H

#include <xelo/dense1D.h>

#include <cstddef>
#include <optional>
#include <vector>

namespace xelo {
namespace hist {

/// The most bins any layout may have.
constexpr std::size_t max_bins = 10000;
/// The most bins the automatic rule chooses.
constexpr std::size_t max_auto_bins = 100;

/// Which end of a bin is closed: (a, b] (right, the default) or numpy's
/// [a, b) with the last bin [a, b] (left).
enum class closed_end : unsigned char { right, left };

struct layout {
  /// Ascending edges, at least two, none NaN, the last one finite.
  std::vector<double> edges;
  /// edges[0] is the double just below the smallest value, so bin 0 holds
  /// exactly the values from that smallest value on: it reads as a closed
  /// interval [smallest, edges[1]]. Only under the right rule: under the
  /// left rule the edges are the bins' own and this is false.
  bool first_closed = false;
  closed_end closed = closed_end::right;
};

/// The edges that count `l`'s bins with (a, b] bins, as misc::histogram
/// counts: l.edges under the right rule. Under the left rule every edge but
/// the last is replaced by the double just below it (nextafter towards
/// -inf), which turns [a, b) into (a', b'] exactly, and the last bin into
/// (a', last]: for a double a other than -inf and any x, x >= a exactly
/// when x > nextafter(a, -inf), since no double lies strictly between the
/// two; NaN fails both. A first edge of -inf stays -inf, so a value of -inf
/// then counts below where numpy counts it in bin 0: left_counts() moves it.
/// O(bins).
std::vector<double> counting_edges(const layout& l);

/// `l` (fitted under the right rule) under the left rule: a first edge moved
/// below the smallest value (first_closed) returns to that value, which the
/// left rule's first bin holds. The other edges stay. O(1).
layout closed_left(layout l);

/// Whether every finite value of `chunks` is a whole number (true without
/// finite values). Stops at the first that is not.
bool all_whole(const std::vector<dense1D<double, 8>>& chunks);

/// Exactly n equal-width bins from the smallest to the largest finite value
/// (--bins n): the first edge is the double just below the smallest value
/// and the last edge is the largest. A sample of one distinct value gets the
/// range value - 0.5 to value + 0.5. Under the left rule the first edge is
/// the smallest value and the inner edges are numpy's, i * step + min with
/// step = (max - min) / n.
layout uniform_layout(std::size_t n, double finite_min, double finite_max,
                      closed_end closed = closed_end::right);

/// numpy's "auto" bin width for n finite values between min and max with
/// quartiles q1 and q3: the smaller of the Sturges width (range over
/// log2 n + 1) and the Freedman-Diaconis width (2 IQR n^(-1/3)), Sturges'
/// alone when the IQR is 0; 0 when n < 2 or max == min.
double auto_width(std::size_t n, double min, double max, double q1, double q3);

/// --range lo:hi --bins n: edges lo + i (hi - lo) / n, the last exactly hi,
/// every bin (a, b]. lo < hi, both finite. Empty when two neighbouring edges
/// would be equal (a range too narrow for n bins).
std::optional<layout> range_layout(std::size_t n, double lo, double hi);

/// --range lo:hi --bin-width w: edges lo + i w below hi, then hi itself (the
/// last bin may be narrower). Empty when that makes more than max_bins bins.
std::optional<layout> range_width_layout(double w, double lo, double hi);

/// --bin-width w fitted to the data: edges at multiples of w from the
/// largest at or below finite_min to the smallest at or above finite_max
/// (one bin at least), the first bin closed at its lower edge (first_closed).
/// Without finite values the range is 0 to 1. Empty when that makes more
/// than max_bins bins, an edge overflows or the multiples of w near the
/// data cannot be told apart (beyond 2^52 w).
std::optional<layout> width_layout(double w, double finite_min,
                                   double finite_max);

/// --log: n bins of equal width on a logarithmic scale from positive_min,
/// the smallest value above 0, in a closed first bin, to max. One value
/// gets the range value / 2 to 2 value; without a positive value the range
/// is 1 to 10. Values at or below 0 count below the first edge.
layout log_layout(std::size_t n, double positive_min, double max);

/// numpy's "auto" bin count, the range over auto_width rounded up, from 1 to
/// max_auto_bins.
std::size_t auto_bin_count(std::size_t n, double min, double max, double q1,
                           double q3);

/// The nearest (on a logarithmic scale) of 1, 2 and 5 times a power of ten
/// to width > 0.
double nice_round(double width);

/// The automatic layout: numpy's width rounded to a step of 1, 2 or 5
/// times a power of ten, the edges multiples of that step, the first one the
/// largest at or below min, its bin closed there (first_closed), and the last
/// one the smallest at or above max. Of the nice steps near the width, the
/// one whose bin count comes nearest auto_bin_count (at most max_auto_bins)
/// is taken, so the count stays within a factor of two of numpy's wherever
/// numpy's is at most max_auto_bins. With `whole` (every finite value is a
/// whole number) a step of 1 or less becomes 1 with one whole number in each
/// bin (finer steps would leave every other bin empty): edges halfway
/// between whole numbers, min - 0.5 to max + 0.5, under the right rule, and
/// the whole numbers min to max + 1 under the left rule, [k, k + 1). Under
/// the left rule the first edge is never moved (closed_left).
layout auto_layout(std::size_t n, double min, double max, double q1, double q3,
                   bool whole = false, closed_end closed = closed_end::right);

/// Up to this many finite values the automatic rule's quartiles are exact.
constexpr std::size_t exact_quartiles_upto = 100000;
/// Past it, they come from an equal-width histogram of this many bins
/// (uniform_layout over the finite range).
constexpr std::size_t fine_quartile_bins = 16384;

/// The exact quartiles (numpy's linear rule) of the finite values v, at
/// least one; sorts v. O(n log n).
void exact_quartiles(std::vector<double>& v, double& q1, double& q3);

/// The estimated quartiles of n finite values (n >= 2, min < max) from
/// their counts `hits` on uniform_layout(fine_quartile_bins, min, max).
void fine_quartiles(const std::vector<double>& hits, std::size_t n, double min,
                    double max, double& q1, double& q3);

/// The quartiles (numpy's linear rule) of the finite values in `chunks`: exact,
/// from a sorted copy, for n <= exact_upto; otherwise estimated from a pass
/// over a fine equal-width histogram of [min, max] (16384 bins), exact
/// enough to choose a bin count. n is the number of finite values, at
/// least 1. Counts on up to `threads` threads.
void estimate_quartiles(const std::vector<dense1D<double, 8>>& chunks,
                        std::size_t n, double min, double max, double& q1,
                        double& q3, unsigned threads,
                        std::size_t exact_upto = exact_quartiles_upto);

} // namespace hist
} // namespace xelo

#endif // XELO_HIST_LAYOUT_H
