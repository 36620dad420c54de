// numpy's rules as the Python package applies them, written once for every
// front end that gives the package's bits: the Python extension, the web
// module and the tool's core.
//
// - uniform_edges: n equal bins from lo to hi, operation for operation the
//   package's edges (numpy's linspace for float input);
// - library_edges: the edges misc::histogram's (a, b] counting takes for
//   numpy's [a, b) bins (closed='left': every edge but the last one double
//   down, a first edge of -inf told apart) or for a first bin closed below;
// - finite_extremes, any_nan, copy_any_nan, drop_nan: the finite range and
//   the NaN scan, in lanes, in the vector form the processor runs;
// - real_stats: the layout of the statistics under real weights, eight lane
//   sums per chunk of real_chunk values folded in order, and numpy_sum, the
//   pairwise sum numpy's float64 sum makes.
//
// The unit lives in src/ beside real_weights.h, as the static library
// xelo_numpy_rules of the top-level build, so that the Python extension
// (built without the tool), the tool's core and the web module (which
// compiles its sources with emscripten) all link the one copy. It depends
// on the standard library alone; the SSE2 and AVX2 forms are compiled in
// where the compiler targets x86-64 without XELO_PORTABLE, the plain C++
// forms elsewhere (emscripten, aarch64, the portable build), with the same
// results. Compiled with -ffp-contract=off: every product and sum rounds
// on its own.
#ifndef XELO_MISC_SRC_NUMPY_RULES_H
#define XELO_MISC_SRC_NUMPY_RULES_H

#include <atomic>
#include <cstddef>
#include <limits>

namespace xelo {
namespace misc {
namespace detail {

/// Writes the n + 1 edges of n equal bins from lo to hi (lo <= hi, both
/// finite, n >= 1) to e: edge i is i * step + lo with step = (hi - lo) / n
/// (two roundings), i / n * (hi - lo) + lo where the step rounds to zero
/// (a span of a few subnormals), the same sum at half scale where the span
/// passes the largest double; the first edge lo, the last hi, then never
/// past hi nor descending.
void uniform_edges(std::size_t n, double lo, double hi, double* e);

/// Moves the `size` ascending edges e (at least two) in place to the edges
/// that the library's (a, b] bins count numpy's bins with. closed_left:
/// numpy's [a, b), the last bin [a, b]; every edge but the last becomes
/// nextafter(edge, -inf), since x >= a exactly when x > nextafter(a, -inf)
/// for doubles. Otherwise, with first_closed, the first edge alone moves,
/// so that a value on it counts in the first bin. Returns whether -inf is
/// to count in the first bin, which no edge below -inf can express: under
/// closed_left with a first edge of -inf.
bool library_edges(double* e, std::size_t size, bool closed_left,
                   bool first_closed);

/// Under closed_left with a first edge of -inf, the bin that numpy counts
/// -inf in: the last bin whose lower edge is -inf (those before it are
/// [-inf, -inf), empty). The `size` edges e are the user's own.
std::size_t neg_inf_bin(const double* e, std::size_t size);

/// Whether the AVX2 forms of the scans below (and the callers' own) run:
/// where the processor has AVX2, unless a test turned them off to check
/// the baseline forms. Always false where they are not compiled in.
std::atomic<bool>& avx2_on();

/// Whether the AVX2 forms are compiled into this build.
bool avx2_built();

/// Whether any of x[0 .. n-1] is NaN.
bool any_nan(const double* x, std::size_t n);

/// Copies x[0 .. n-1] to out (not overlapping) and says whether any of
/// them is NaN.
bool copy_any_nan(const double* x, std::size_t n, double* out);

/// Moves the values of buf[0 .. n-1] that are not NaN to its front, in
/// order, and returns how many there are.
std::size_t drop_nan(double* buf, std::size_t n);

/// Folds the smallest and largest finite value of x[0 .. n-1] into lo and
/// hi (+inf and -inf before the first call), in eight lanes (one running
/// pair in the portable build): the same extremes as a running min/max in
/// input order, a zero's sign included (the first zero of x where a zero
/// becomes an extreme).
void finite_extremes(const double* x, std::size_t n, double& lo, double& hi);

/// Values per chunk of the statistics under real weights.
constexpr std::size_t real_chunk = 65536;

/// The statistics of one chunk under real weights, in eight lanes: lane l
/// takes the values at positions l, l + 8, ... of the chunk, the last
/// n % 8 values of it go to lane 0.
struct stat_lanes {
  static constexpr std::size_t lanes = 8;
  double lo[lanes] = {};
  double hi[lanes] = {};
  double sum[lanes] = {};
  double used[lanes] = {};
  /// Every lane empty: lo +inf, hi -inf, sum 0, used 0.
  stat_lanes();
};

/// Adds x[0 .. n-1] with weights w to the lanes: the values of non-zero
/// weight that are not NaN, their w * x to the sums. n is a multiple of
/// eight except in a chunk's last call.
void real_stats_add(const double* x, const double* w, std::size_t n,
                    stat_lanes& s);

/// The statistics under real weights of a run of chunks: min and max over
/// the values of non-zero weight that are not NaN, and the sum of their
/// w * x, each chunk's lanes added in lane order and then to the sum.
struct real_stats {
  double min = std::numeric_limits<double>::infinity();
  double max = -std::numeric_limits<double>::infinity();
  double sum = 0;
  bool any = false;

  /// Folds one chunk's lanes in.
  void fold(const stat_lanes& s);
  /// Adds x[0 .. n-1] with weights w, from the start of a chunk, in chunks
  /// of real_chunk values.
  void add_chunks(const double* x, const double* w, std::size_t n);
};

/// numpy's sum of a float64 array a[0 .. n-1]: pairwise, eight running
/// sums for up to 128 values, halves above.
double numpy_sum(const double* a, std::size_t n);

} // namespace detail
} // namespace misc
} // namespace xelo

#endif
