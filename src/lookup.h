// Bin lookup: which count a value belongs to.
//
// Terms. For m >= 2 boundaries b, the slot of x is the number of boundaries
// less than x, 0 .. m: slot 0 is the smaller count, slot m the larger count
// and slot k in between is bin k - 1.
//
// The boundary vector always holds one of two things (see histogram.cpp):
// b[0] is NaN, and every value counts in smaller(); or b is ascending with no
// NaN. In the second case b is partitioned by the predicate b[i] < x for every
// x, so the reference search of the lookup rules (first index with
// !(x > b[i])) returns the partition point, which is the slot, and every
// faster way to find that partition point gives the same answer. For x NaN
// the predicate is false everywhere and the slot is 0, as the rules ask.
#ifndef XELO_MISC_SRC_LOOKUP_H
#define XELO_MISC_SRC_LOOKUP_H

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>

#if defined(__GNUC__)
#define XELO_LIKELY(c) __builtin_expect(static_cast<bool>(c), 1)
#else
#define XELO_LIKELY(c) (c)
#endif

// Unrolls the lane loops whole at every optimisation level, so that each
// lane's index lives in a register of its own (and is not vectorised
// through memory, which -O2 otherwise does).
#if defined(__clang__)
#define XELO_UNROLL _Pragma("unroll")
#elif defined(__GNUC__)
#define XELO_UNROLL _Pragma("GCC unroll 16")
#else
#define XELO_UNROLL
#endif
#if defined(__clang__)
#define XELO_UNROLL_4 _Pragma("unroll 4")
#elif defined(__GNUC__)
#define XELO_UNROLL_4 _Pragma("GCC unroll 4")
#else
#define XELO_UNROLL_4
#endif

namespace xelo {
namespace misc {
namespace detail {

// The reference binary search over all m boundaries, step for step as the
// lookup rules spell it out. Kept for the tests, which hold the fast paths
// against it.
inline std::size_t plain_search(const double* b, std::size_t m,
                                double x) noexcept {
  std::size_t base = 0;
  std::size_t len = m;
  while (len > 0) {
    const std::size_t half = len / 2;
    if (x > b[base + half]) {
      base = base + half + 1;
      len = len - half - 1;
    } else {
      len = half;
    }
  }
  return base;
}

// The reference lookup: adds w to the count that x belongs to.
inline void count_plain(const double* b, std::size_t m, unsigned int* hits,
                        unsigned int& smaller, unsigned int& larger, double x,
                        unsigned int w) noexcept {
  if (!(x > b[0])) { // x <= b[0], or x is NaN, or b[0] is NaN
    smaller += w;
  } else if (x > b[m - 1]) {
    larger += w;
  } else {
    hits[plain_search(b, m, x) - 1] += w;
  }
}

// half when c holds, else 0, as a mask: branch-free for compilers that
// would otherwise jump on c.
inline std::size_t step_if(bool c, std::size_t half) noexcept {
  return half & (std::size_t{0} - static_cast<std::size_t>(c));
}

// Slot of x in ascending, NaN-free b[0 .. m-1], without branches: each step
// halves the range, adding a masked step, so random values cost no
// mispredictions. Returns 0 .. m.
inline std::size_t search_slot(const double* b, std::size_t m,
                               double x) noexcept {
  const double* base = b; // the slot lies in base - b + [0, len]
  std::size_t len = m;
  while (len > 1) {
    const std::size_t half = len / 2;
    base += step_if(base[half - 1] < x, half);
    len -= half;
  }
  return static_cast<std::size_t>(base - b) + ((*base < x) ? 1U : 0U);
}

// Slot of x in ascending, NaN-free b[0 .. m-1], for a single value: each
// round compares three independent pivots at once and keeps a quarter of the
// range, so the chain of dependent loads is half as long as the halving
// search's. Same answer as search_slot.
inline std::size_t search_slot_quaternary(const double* b, std::size_t m,
                                          double x) noexcept {
  const double* base = b; // the slot lies in base - b + [0, len]
  std::size_t len = m;
  while (len >= 4) {
    const std::size_t q = len / 4;
    base += step_if(base[q - 1] < x, q) + step_if(base[2 * q - 1] < x, q) +
            step_if(base[3 * q - 1] < x, q);
    len -= 3 * q;
  }
  while (len > 1) {
    const std::size_t half = len / 2;
    base += step_if(base[half - 1] < x, half);
    len -= half;
  }
  return static_cast<std::size_t>(base - b) + ((*base < x) ? 1U : 0U);
}

// A count as a double. Counts of doubles stay below 2^61, so the signed
// conversion (one instruction, where the unsigned one takes a branch) is
// exact to rounding as the unsigned one would be.
inline double as_double(std::size_t n) noexcept {
  return static_cast<double>(static_cast<std::int64_t>(n));
}

// The factor of the interpolation guess: slots per unit of x.
inline double interpolation_scale(const double* b, std::size_t m) noexcept {
  return as_double(m - 1) / (b[m - 1] - b[0]);
}

// For b[0] < x <= b[m-1] (so the slot is 1 .. m-1): the interpolation
// guess with scale = (m - 1) / (b[m-1] - b[0]), clamped to 1 .. m-1. Here
// b[m-1] - b[0] > 0, so scale is >= 0 or +infinity, and t is >= 0, +infinity
// or NaN (infinity times 0); the clamp comes first, on the double, so the
// conversion is always defined. A signed conversion is one instruction,
// where one to size_t is several.
inline std::size_t guess_inner_slot(const double* b, std::size_t m,
                                    double scale, double x) noexcept {
  const double t = (x - b[0]) * scale;
  const double limit = as_double(m - 2);
  const double clamped = t < limit ? t : limit; // NaN goes to limit too
  return static_cast<std::size_t>(static_cast<std::int64_t>(clamped)) + 1;
}

// The slot of one value x with b[0] < x <= b[m-1], in ascending, NaN-free
// b: 1 .. m-1. The interpolation guess, checked against the two boundaries
// around it, is right for equally spaced layouts; otherwise the quaternary
// search finds the slot.
inline std::size_t inner_slot(const double* b, std::size_t m,
                              double x) noexcept {
  const std::size_t k = guess_inner_slot(b, m, interpolation_scale(b, m), x);
  if (b[k - 1] < x && x <= b[k]) {
    return k;
  }
  return search_slot_quaternary(b, m, x);
}

// The running statistics of a batch, kept in registers while it runs.
struct batch_stats {
  double min;
  double max;
  double sum;
};

// One value's statistics in a batch. The maximum and the sum follow the
// rules exactly: x > max ? x : max is the processor's max instruction, NaN
// included, and the sum is one addition in index order. The minimum rule,
// !(x >= min) ? x : min, is taken as min < x ? min : x, the processor's min
// instruction: both keep a NaN x, both drop a NaN min, and they differ only
// when x == min, where the old minimum and x are the same value and can
// differ only in the sign of a zero. finish_min repairs that case.
inline void add_stats(batch_stats& s, double x) noexcept {
  s.min = (s.min < x) ? s.min : x;
  s.max = (x > s.max) ? x : s.max;
  s.sum = x + s.sum;
}

// After add_stats over v[0 .. n-1] from the minimum `start`: a minimum that
// is not zero is already exact, bit for bit. A zero minimum takes its sign
// from the zero that the exact rule keeps. With every value >= 0 from some
// point on (the minimum is 0), that rule keeps the first zero after the last
// NaN, where start (unless it is NaN) comes before v[0].
inline void finish_min(batch_stats& s, double start, const double* v,
                       std::size_t n) noexcept {
  if (!(s.min == 0.0)) {
    return;
  }
  std::size_t from = 0; // the exact rule restarts after the last NaN
  bool restarted = std::isnan(start);
  // A NaN among the values makes the sum NaN, so a sum that is a number
  // spares the search for one.
  for (std::size_t i = std::isnan(s.sum) ? n : 0; i > 0; --i) {
    if (std::isnan(v[i - 1])) {
      from = i;
      restarted = true;
      break;
    }
  }
  if (!restarted && start == 0.0) {
    s.min = start;
    return;
  }
  for (std::size_t i = from; i < n; ++i) {
    if (v[i] == 0.0) {
      s.min = v[i];
      return;
    }
  }
}

// Adds 1 to the count of slot k (0 .. m).
inline void count_slot(unsigned int* hits, unsigned int& below,
                       unsigned int& above, std::size_t m,
                       std::size_t k) noexcept {
  if (k - 1 < m - 1) { // 1 <= k <= m - 1; k = 0 wraps around
    ++hits[k - 1];
  } else if (k == 0) {
    ++below;
  } else {
    ++above;
  }
}

// The constants of the interpolation guess for a batch.
struct guess_params {
  double first; // b[0]
  double scale; // (m - 1) / (b[m-1] - b[0])
  double limit; // m - 2, the largest offset of a guess
};

inline guess_params make_guess_params(const double* b, std::size_t m) noexcept {
  return {b[0], interpolation_scale(b, m), as_double(m - 2)};
}

// Any x: the interpolation guess as an offset 0 .. m-2, clamped on the
// double (NaN goes to m-2) so that converting it is always defined.
inline double guess_offset(const guess_params& g, double x) noexcept {
  double t = (x - g.first) * g.scale;
  t = (t < 0.0) ? 0.0 : t; // NaN stays, and goes to limit next
  return (t < g.limit) ? t : g.limit;
}

// Any x: a guess 1 .. m-1 at the bin slot of x.
inline std::size_t guess_any_slot(const guess_params& g, double x) noexcept {
  return static_cast<std::size_t>(
             static_cast<std::int64_t>(guess_offset(g, x))) +
         1;
}

// Counts v[0 .. n-1] with weight 1 into ascending, NaN-free b, taking the
// interpolation guess for each value and searching only where it misses.
// A guess stands when b[k-1] < x <= b[k], which makes k the slot; values out
// of range or NaN never pass that check and go the long way, as do missed
// guesses. Fast for equally spaced boundaries; correct for any ascending
// ones.
inline void batch_guessed(const double* b, std::size_t m, unsigned int* hits,
                          unsigned int& smaller, unsigned int& larger,
                          const double* v, std::size_t n,
                          batch_stats& stats) noexcept {
  const guess_params g = make_guess_params(b, m);
  batch_stats s = stats;
  unsigned int below = 0;
  unsigned int above = 0;
  // Guesses are made a block ahead, in a loop of their own that the
  // compiler vectorises; the counting loop then only checks them. That
  // keeps the long chain (subtract, multiply, convert) out of the loop that
  // carries the sum.
  constexpr std::size_t block = 256;
  std::int32_t guess[block];
  for (std::size_t start = 0; start < n; start += block) {
    const std::size_t len = n - start < block ? n - start : block;
    const double* x = v + start;
    for (std::size_t i = 0; i < len; ++i) {
      guess[i] = static_cast<std::int32_t>(guess_offset(g, x[i]));
    }
    XELO_UNROLL_4
    for (std::size_t i = 0; i < len; ++i) {
      const double xi = x[i];
      add_stats(s, xi);
      const std::size_t k = static_cast<std::size_t>(guess[i]) + 1;
      if (XELO_LIKELY(b[k - 1] < xi && xi <= b[k])) {
        ++hits[k - 1];
      } else {
        count_slot(hits, below, above, m, search_slot(b, m, xi));
      }
    }
  }
  finish_min(s, stats.min, v, n);
  smaller += below;
  larger += above;
  stats = s;
}

// True when the interpolation guess finds the slot of most of the first
// values of v: then batch_guessed is the faster way. Only speed depends on
// the answer, never a result.
inline bool guesses_pay(const double* b, std::size_t m, const double* v,
                        std::size_t n) noexcept {
  if (m - 2 > static_cast<std::size_t>(INT32_MAX)) {
    return false; // batch_guessed keeps its guesses in 32 bits
  }
  const guess_params g = make_guess_params(b, m);
  const std::size_t probe = n < 64 ? n : 64;
  std::size_t misses = 0;
  for (std::size_t i = 0; i < probe; ++i) {
    const double x = v[i];
    const std::size_t k = guess_any_slot(g, x);
    misses += (b[k - 1] < x && x <= b[k]) ? 0U : 1U;
  }
  return misses * 8 <= probe;
}

// Counts v[0 .. n-1] with weight 1 into ascending, NaN-free b by the
// branchless search, lanes values at a time in lockstep: every value takes
// the same number of halving steps, so the lanes' load chains overlap.
// Lanes of the lockstep search: enough independent chains to hide the load
// latency, few enough to stay in registers (measured with bench_fill).
constexpr std::size_t search_lanes = 12;

template <std::size_t lanes>
inline void batch_searched(const double* b, std::size_t m, unsigned int* hits,
                           unsigned int& smaller, unsigned int& larger,
                           const double* v, std::size_t n,
                           batch_stats& stats) noexcept {
  batch_stats s = stats;
  unsigned int below = 0;
  unsigned int above = 0;
  std::size_t i = 0;
  for (; i + lanes <= n; i += lanes) {
    const double* x = v + i;
    std::size_t lo[lanes];
    XELO_UNROLL
    for (std::size_t j = 0; j < lanes; ++j) {
      lo[j] = 0;
    }
    std::size_t len = m; // each lane's slot lies in lo[j] + [0, len]
    while (len > 1) {
      const std::size_t half = len / 2;
      XELO_UNROLL
      for (std::size_t j = 0; j < lanes; ++j) {
        // A select between two indices: a conditional move, three
        // instructions a lane, where the mask takes six.
        const std::size_t up = lo[j] + half;
        lo[j] = (b[up - 1] < x[j]) ? up : lo[j];
      }
      len -= half;
    }
    XELO_UNROLL
    for (std::size_t j = 0; j < lanes; ++j) {
      add_stats(s, x[j]);
      count_slot(hits, below, above, m, lo[j] + ((b[lo[j]] < x[j]) ? 1U : 0U));
    }
  }
  for (; i < n; ++i) {
    add_stats(s, v[i]);
    count_slot(hits, below, above, m, search_slot(b, m, v[i]));
  }
  finish_min(s, stats.min, v, n);
  smaller += below;
  larger += above;
  stats = s;
}

} // namespace detail
} // namespace misc
} // namespace xelo

#endif
