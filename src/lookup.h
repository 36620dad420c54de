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
#include <cstring>

#if defined(__GNUC__) && !defined(XELO_PORTABLE) && defined(__x86_64__)
#include <emmintrin.h>
#endif

// XELO_PORTABLE (the CMake option of that name) turns off every compiler-
// and architecture-specific form below: the hints, the unroll pragmas, the
// inline assembly and the builtins. The plain C++ forms that stand instead
// give the same results; only speed differs.
#if defined(__GNUC__) && !defined(XELO_PORTABLE)
#define XELO_GNU 1
#endif

#if defined(XELO_GNU)
#define XELO_LIKELY(c) __builtin_expect(static_cast<bool>(c), 1)
#define XELO_UNLIKELY(c) __builtin_expect(static_cast<bool>(c), 0)
#define XELO_NOINLINE __attribute__((noinline))
#define XELO_ALWAYS_INLINE __attribute__((always_inline))
#else
#define XELO_LIKELY(c) (c)
#define XELO_UNLIKELY(c) (c)
#define XELO_NOINLINE
#define XELO_ALWAYS_INLINE
#endif
// g++ also clones a function for the constants its callers pass (clang has
// no such attribute, nor the clones).
#if defined(XELO_GNU) && !defined(__clang__)
#define XELO_NOCLONE __attribute__((noclone))
#else
#define XELO_NOCLONE
#endif

// Unrolls the lane loops whole at every optimisation level, so that each
// lane's index lives in a register of its own (and is not vectorised
// through memory, which -O2 otherwise does).
#if defined(XELO_GNU) && defined(__clang__)
#define XELO_UNROLL _Pragma("unroll")
#elif defined(XELO_GNU)
#define XELO_UNROLL _Pragma("GCC unroll 16")
#else
#define XELO_UNROLL
#endif
// Unrolls a loop over a whole block (batch_block values) completely, so
// that every load and store has a constant offset.
#if defined(XELO_GNU) && defined(__clang__)
#define XELO_UNROLL_BLOCK _Pragma("unroll")
#elif defined(XELO_GNU)
#define XELO_UNROLL_BLOCK _Pragma("GCC unroll 32")
#else
#define XELO_UNROLL_BLOCK
#endif
#if defined(XELO_GNU) && defined(__clang__)
#define XELO_UNROLL_4 _Pragma("unroll 4")
#elif defined(XELO_GNU)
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

// Selects as conditional moves, for the single-value search. A select
// between values already in registers costs two instructions and no
// misprediction; compilers turn such selects into branches when they judge
// a branch cheaper (g++ 12 does for most of them), and on random values
// that branch mispredicts half the time. On x86-64 the compare and the move
// are therefore written out; elsewhere the plain select stands, behind an
// empty asm that keeps both values in registers where the compiler allows
// it.
#if defined(XELO_GNU) && defined(__x86_64__)
#define XELO_CMOV_ASM 1
#endif

// Compare policies for the single-value search: "*p < x" for one boundary,
// as a bool or as a select. As doubles, always exact. As the raw 64-bit
// patterns read as signed integers, exact when every boundary is >= 0 (as a
// double; -0.0 included) and x > 0: non-negative doubles order as their
// patterns, x's pattern is positive, and -0.0's pattern is the most negative
// integer, below x's as -0.0 is below x. The integer form compares in a
// general register straight from memory, in one cycle, which shortens the
// chain of dependent loads.
struct less_as_double {
  double x;
  bool operator()(const double* p) const noexcept { return *p < x; }
  // *p < x ? a : b; false when either is NaN.
  template <class T> T pick(const double* p, T a, T b) const noexcept {
#if defined(XELO_CMOV_ASM)
    asm("ucomisd %[v], %[x]\n\tcmovaq %[a], %[b]"
        : [b] "+r"(b)
        : [v] "m"(*p), [x] "x"(x), [a] "r"(a)
        : "cc");
    return b;
#else
    const bool c = *p < x;
#if defined(XELO_GNU)
    asm("" : "+r"(a), "+r"(b));
#endif
    return c ? a : b;
#endif
  }
};

struct less_as_bits {
  std::int64_t x;
  bool operator()(const double* p) const noexcept {
    std::int64_t v = 0;
    std::memcpy(&v, p, sizeof v);
    return v < x;
  }
  // *p < x, as patterns, ? a : b.
  template <class T> T pick(const double* p, T a, T b) const noexcept {
#if defined(XELO_CMOV_ASM)
    asm("cmpq %[x], %[v]\n\tcmovlq %[a], %[b]"
        : [b] "+r"(b)
        : [v] "m"(*p), [x] "r"(x), [a] "r"(a)
        : "cc");
    return b;
#else
    const bool c = (*this)(p);
#if defined(XELO_GNU)
    asm("" : "+r"(a), "+r"(b));
#endif
    return c ? a : b;
#endif
  }
};

// floor(log2(m)) for m >= 1.
inline unsigned int floor_log2(std::size_t m) noexcept {
#if defined(XELO_GNU)
  return static_cast<unsigned int>(8 * sizeof(unsigned long long) - 1) -
         static_cast<unsigned int>(
             __builtin_clzll(static_cast<unsigned long long>(m)));
#else
  unsigned int l = 0;
  while (m > 1) {
    m >>= 1;
    ++l;
  }
  return l;
#endif
}

// One round of the four-way search: the slot lies in at - b + [0, 4q - 1],
// and then in a quarter of that. The three pivots are independent loads at
// fixed offsets from at, and the new start is a tree of two levels of
// conditional moves, which the pivots order (b ascending): nine instructions
// for two halvings.
template <class Less>
inline const double* quarter_round(const double* at, std::size_t q,
                                   Less less) noexcept {
  const double* p1 = at + q;
  const double* p2 = at + 2 * q;
  const double* p3 = at + 3 * q;
  const double* upper = less.pick(p3 - 1, p3, p2);
  const double* lower = less.pick(p1 - 1, p1, at);
  return less.pick(p2 - 1, upper, lower);
}

// Largest quarter of the unrolled rounds of search_slot_fixed; rounds above
// it (2^32 boundaries or more) run in a loop.
constexpr std::size_t unrolled_quarter = std::size_t{1} << 28;

// Slot of x in ascending, NaN-free b[0 .. m-1] (m >= 1) for a single value,
// with no branch on x: the same number of rounds for every value of a layout,
// so that no value costs a misprediction. With p = 2^floor(log2 m), a first
// compare against b[m - p] leaves p candidates for the slot; one halving when
// that power of two is odd, then four-way rounds with constant quarters,
// entered through a switch on the depth (the same entry for every value of a
// layout). Same answer as search_slot within the conditions of the compare
// policy.
template <class Less>
XELO_ALWAYS_INLINE inline std::size_t
search_slot_fixed(const double* b, std::size_t m, Less less) noexcept {
  const unsigned int depth = floor_log2(m);
  const std::size_t p = std::size_t{1} << depth;
  // The slot lies in at - b + [0, p - 1]: above b[m - p] there are p slots
  // left, at or below it m - p + 1 <= p.
  const double* at = less.pick(b + (m - p), b + (m - p + 1), b);
  if ((depth & 1U) != 0) {
    const std::size_t half = p / 2;
    at = less.pick(at + half - 1, at + half, at);
  }
  const unsigned int rounds = depth / 2;
  switch (rounds) {
  default: // quarters above unrolled_quarter, then the unrolled ones
    for (std::size_t q = std::size_t{1} << (2 * (rounds - 1));
         q > unrolled_quarter; q /= 4) {
      at = quarter_round(at, q, less);
    }
    [[fallthrough]];
#define XELO_QUARTER_ROUND(r)                                                  \
  case (r):                                                                    \
    at = quarter_round(at, std::size_t{1} << (2 * ((r)-1)), less);             \
    [[fallthrough]]
    XELO_QUARTER_ROUND(15);
    XELO_QUARTER_ROUND(14);
    XELO_QUARTER_ROUND(13);
    XELO_QUARTER_ROUND(12);
    XELO_QUARTER_ROUND(11);
    XELO_QUARTER_ROUND(10);
    XELO_QUARTER_ROUND(9);
    XELO_QUARTER_ROUND(8);
    XELO_QUARTER_ROUND(7);
    XELO_QUARTER_ROUND(6);
    XELO_QUARTER_ROUND(5);
    XELO_QUARTER_ROUND(4);
    XELO_QUARTER_ROUND(3);
    XELO_QUARTER_ROUND(2);
    XELO_QUARTER_ROUND(1);
#undef XELO_QUARTER_ROUND
  case 0:
    break;
  }
  return static_cast<std::size_t>(at - b);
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

// True when boundary h lies within a quarter of a bin of where equal
// spacing puts it.
inline bool in_place(const double* b, std::size_t m, std::size_t h) noexcept {
  const double width = (b[m - 1] - b[0]) / as_double(m - 1);
  const double off = b[h] - (as_double(h) * width + b[0]);
  return (off < 0.0 ? -off : off) <= 0.25 * width;
}

// True when the middle boundary is where equal spacing puts it: then the
// interpolation guess is worth taking for a single value. The answer is the
// same for every value fed to a layout, so the branch on it predicts well;
// only speed depends on it. (NaN edges give false.)
inline bool looks_equally_spaced(const double* b, std::size_t m) noexcept {
  // in_place for the middle boundary h, multiplied through by m - 1 so that
  // no division is needed: |(b[h] - b[0]) (m - 1) - range h| <= range / 4,
  // as (4 off)^2 <= range^2.
  const std::size_t h = (m - 1) / 2;
  const double range = b[m - 1] - b[0];
  const double off = (b[h] - b[0]) * as_double(m - 1) - range * as_double(h);
  const double off4 = (off + off) + (off + off);
  return off4 * off4 <= range * range;
}

// Values per block of the batch loops, which run one after the other over
// each block. Small enough that the processor overlaps one block's loops
// with the next (measured with bench_fill: 32 beat 16, 64, 128 and 256).
constexpr std::size_t batch_block = 32;

// The running statistics of a batch, kept in registers while it runs.
struct batch_stats {
  double min;
  double max;
  double sum;
};

// sum = x + sum, as one addition with sum as its first operand. When both
// are NaN, x86 keeps the first operand's NaN, so the sum keeps the first
// NaN it met (or the NaN of infinity - infinity) whatever else follows.
// Written out so that every batch path, whichever compiler and instruction
// set built it, gives the same NaN, sign and payload included: compilers
// otherwise order the operands as they like (g++ and clang differ).
inline double add_in_order(double sum, double x) noexcept {
#if defined(XELO_GNU) && defined(__x86_64__)
#if defined(__AVX__)
  asm("vaddsd %[x], %[s], %[s]" : [s] "+x"(sum) : [x] "xm"(x));
#else
  asm("addsd %[x], %[s]" : [s] "+x"(sum) : [x] "xm"(x));
#endif
  return sum;
#else
  return x + sum;
#endif
}

// product + sum with the product as the first operand: the sum of
// process(x, w) and of the weighted batch. x86 keeps the first operand's
// NaN when both are NaN, so that sum keeps the last NaN it met (where
// add_in_order keeps the first); written out on x86 so that every build,
// optimised or not, gives the same NaN. Elsewhere the plain expression.
inline double add_product(double product, double sum) noexcept {
#if defined(XELO_GNU) && defined(__x86_64__)
#if defined(__AVX__)
  asm("vaddsd %[s], %[p], %[p]" : [p] "+x"(product) : [s] "xm"(sum));
#else
  asm("addsd %[s], %[p]" : [p] "+x"(product) : [s] "xm"(sum));
#endif
  return product;
#else
  return product + sum;
#endif
}

// The extremes of add_stats (below).
inline void add_extremes(batch_stats& s, double x) noexcept {
  s.min = (s.min < x) ? s.min : x;
  s.max = (x > s.max) ? x : s.max;
}

// One value's statistics in a batch. The maximum and the sum follow the
// rules exactly: x > max ? x : max is the processor's max instruction, NaN
// included, and the sum is one addition in index order. The minimum rule,
// !(x >= min) ? x : min, is taken as min < x ? min : x, the processor's min
// instruction: both keep a NaN x, both drop a NaN min, and they differ only
// when x == min, where the old minimum and x are the same value and can
// differ only in the sign of a zero. finish_min repairs that case.
inline void add_stats(batch_stats& s, double x) noexcept {
  add_extremes(s, x);
  s.sum = add_in_order(s.sum, x);
}

// The weight of value l: 1, or w[l] for a weighted batch.
template <bool weighted>
inline unsigned int weight_of(const unsigned int* w, std::size_t l) noexcept {
  if (weighted) {
    return w[l];
  }
  (void)w;
  (void)l;
  return 1U;
}

// add_stats for value x of weight w: in a weighted batch the sum takes the
// product w * x first, as process(x, w) adds it (add_product).
template <bool weighted>
inline void add_stats_by(batch_stats& s, double x, unsigned int w) noexcept {
  if (weighted) {
    add_extremes(s, x);
    s.sum = add_product(static_cast<double>(w) * x, s.sum);
  } else {
    (void)w;
    add_stats(s, x);
  }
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

// After a batch whose minimum and maximum ran in lanes that skip NaN, each
// lane from the start's extremes (+infinity for a NaN minimum), and s.min,
// s.max the lanes' reduction, s.sum the batch's sum: the extremes of the
// exact rules, bit for bit. The maximum rule never takes a NaN and keeps
// the earlier of equal values, which differ only as zeros of either sign:
// a zero maximum is the start's when that is a zero, else the first zero
// fed. The minimum rule restarts after each NaN: after the last NaN of the
// batch it runs again from there (NaN makes the sum NaN, so a sum that is
// a number spares the search); without one, finish_min settles a zero.
inline void settle_extremes(batch_stats& s, const batch_stats& start,
                            const double* v, std::size_t n) noexcept {
  if (s.max == 0.0) {
    if (start.max == 0.0) {
      s.max = start.max;
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        if (v[i] == 0.0) {
          s.max = v[i];
          break;
        }
      }
    }
  }
  if (std::isnan(s.sum)) {
    for (std::size_t i = n; i > 0; --i) {
      if (std::isnan(v[i - 1])) {
        double min = v[i - 1];
        for (std::size_t k = i; k < n; ++k) {
          if (!(v[k] >= min)) {
            min = v[k];
          }
        }
        s.min = min;
        return;
      }
    }
  }
  finish_min(s, start.min, v, n);
}

// Adds w to the count of slot k (0 .. m).
inline void count_slot(unsigned int* hits, unsigned int& below,
                       unsigned int& above, std::size_t m, std::size_t k,
                       unsigned int w = 1U) noexcept {
  if (k - 1 < m - 1) { // 1 <= k <= m - 1; k = 0 wraps around
    hits[k - 1] += w;
  } else if (k == 0) {
    below += w;
  } else {
    above += w;
  }
}

// The smallest positive double (DBL_TRUE_MIN, which C++17 lacks).
constexpr double smallest_positive = 4.9406564584124654e-324;

// The constants of the interpolation guess for a batch.
struct guess_params {
  double first; // b[0]
  double scale; // (m - 1) / (b[m-1] - b[0])
  double limit; // m - 1, the largest offset
};

inline guess_params make_guess_params(const double* b, std::size_t m) noexcept {
  return {b[0], interpolation_scale(b, m), as_double(m - 1)};
}

// Any x: the interpolation guess as an offset 0 .. m-1, clamped on the
// double (NaN goes to m-1) so that converting it is always defined.
inline double guess_offset(const guess_params& g, double x) noexcept {
  double t = (x - g.first) * g.scale;
  t = (t < 0.0) ? 0.0 : t; // NaN stays, and goes to limit next
  return (t < g.limit) ? t : g.limit;
}

// The guessed bin, 0 .. m-2: the offset t rounded up, less one. Bins are
// closed at their upper edge, so a whole t (a value on an edge of a layout
// whose edges are whole multiples of the step, the common case of whole
// numbers on whole-number edges) belongs to bin t - 1, not t; between
// edges this is t truncated. With t clamped to [d, m-1], d the smallest
// positive double, ceil(t) - 1 is the truncation of the double just below
// t: below a whole t = k lies a double in [k - 1, k); below t in (k, k+1)
// one in [k, k + 1), since k itself is a double; below d lies 0. Positive
// doubles order as their patterns, so the double below t is t's pattern
// less one. The baseline instructions have all of it, and the compiler
// vectorises it (a compare and a select on the integer form do not).
// I holds m - 1: 32 bits in the batches, 64 for single values.
template <class I = std::int32_t>
inline I guess_bin(const guess_params& g, double x) noexcept {
  double t = (x - g.first) * g.scale;
  t = (t < smallest_positive) ? smallest_positive : t; // NaN stays
  t = (t < g.limit) ? t : g.limit;                     // NaN goes to limit
  std::int64_t u = 0;
  std::memcpy(&u, &t, sizeof u);
  u -= 1;
  double below = 0;
  std::memcpy(&below, &u, sizeof below);
  return static_cast<I>(below);
}

// The counter that x belongs to, for any x and either kind of boundary
// vector (m >= 2): bin slot - 1, or *smaller, or *larger, as the lookup
// rules place x.
//
// On layouts that look equally spaced, the interpolation guess k, taken
// when b[k-1] < x <= b[k], which makes k the slot whatever the rounding; a
// value out of range or NaN never passes that check. Otherwise, or when the
// guess misses, the fixed-depth search over all m boundaries, with no branch
// on x. When b[0] >= 0 (-0.0 included) it compares the bit patterns, which
// is exact for every x > b[0]; the slot of any other x is 0, whatever the
// search returned, so x > b[0] picks the result (and sends NaN, and every
// value of a layout whose b[0] is NaN, to smaller). The counter is chosen by
// conditional moves too, so values out of range cost no misprediction.
XELO_ALWAYS_INLINE inline unsigned int*
counter_of(const double* b, std::size_t m, unsigned int* hits,
           unsigned int* smaller, unsigned int* larger, double x) noexcept {
  if (looks_equally_spaced(b, m)) {
    // The truncated guess (the rounded-up one of the batches costs this
    // chain of dependent operations 15 % on every value); a value on an
    // edge misses it by one bin, which the second check takes.
    const guess_params g{b[0], interpolation_scale(b, m), as_double(m - 2)};
    const std::size_t k = static_cast<std::size_t>(
                              static_cast<std::int64_t>(guess_offset(g, x))) +
                          1;
    if (XELO_LIKELY(b[k - 1] < x && x <= b[k])) {
      return hits + (k - 1);
    }
    if (k >= 2 && b[k - 2] < x && x <= b[k - 1]) {
      return hits + (k - 2);
    }
  }
  const double first = b[0];
  std::size_t s = 0;
  if (first >= 0.0) {
    std::int64_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
#if defined(XELO_GNU)
    asm("" : "+r"(bits)); // once into a general register, not every round
#endif
    s = search_slot_fixed(b, m, less_as_bits{bits});
  } else {
    s = search_slot_fixed(b, m, less_as_double{x});
  }
  // Bin s - 1 when 1 <= s <= m - 1 and x > b[0].
  std::size_t bins = 0;
  unsigned int* out = smaller;
  unsigned int* const above = larger;
#if defined(XELO_CMOV_ASM)
  static_assert(sizeof(unsigned int) == 4, "the bin address scales by 4");
  asm("ucomisd %[first], %[x]\n\tcmovaq %[last], %[bins]\n\t"
      "cmovaq %[above], %[out]"
      : [bins] "+r"(bins), [out] "+r"(out)
      : [first] "x"(first), [x] "x"(x), [last] "r"(m - 1), [above] "r"(above)
      : "cc");
  // The bin's address is formed here, where s - 1 may wrap (s = 0) without
  // forming a pointer outside the counters.
  unsigned int* bin = nullptr;
  asm("leaq (%[hits],%[k],4), %[bin]\n\tcmpq %[bins], %[k]\n\t"
      "cmovbq %[bin], %[out]"
      : [out] "+r"(out), [bin] "=&r"(bin)
      : [hits] "r"(hits), [k] "r"(s - 1), [bins] "r"(bins)
      : "cc");
  return out;
#else
  if (x > first) {
    bins = m - 1;
    out = above;
  }
  return s - 1 < bins ? hits + (s - 1) : out;
#endif
}

// count_slot of the searched slot (weight w), out of line: the rare way
// of the guessed batch and of the vector kernels, kept out of their loops
// so that the loops stay innermost and unroll. One body for every weight:
// g++'s clone of it for weight 1 cost the AVX2 kernel a register, and its
// sum a store and a load in every block (4 % on bench_paths).
XELO_NOINLINE XELO_NOCLONE inline void
count_searched(const double* b, std::size_t m, unsigned int* hits,
               unsigned int& below, unsigned int& above, double x,
               unsigned int w = 1U) noexcept {
  count_slot(hits, below, above, m, search_slot(b, m, x), w);
}

// guess_bin for x[0 .. len-1] into guess. On x86-64 two at a time with the
// baseline's own max and min instructions, which the compiler does not
// choose for these selects (it blends, three more instructions a pair):
// max(t, d) sends a NaN to d, whose guess, like any, fails the check.
inline void guess_bins(const guess_params& g, const double* x, std::size_t len,
                       std::int32_t* guess) noexcept {
  std::size_t i = 0;
#if defined(XELO_GNU) && defined(__SSE2__) && defined(__x86_64__)
  const __m128d first = _mm_set1_pd(g.first);
  const __m128d scale = _mm_set1_pd(g.scale);
  const __m128d low = _mm_set1_pd(smallest_positive);
  const __m128d top = _mm_set1_pd(g.limit);
  const __m128i one = _mm_set1_epi64x(1);
  for (; i + 4 <= len; i += 4) {
    __m128d a = _mm_mul_pd(_mm_sub_pd(_mm_loadu_pd(x + i), first), scale);
    __m128d b = _mm_mul_pd(_mm_sub_pd(_mm_loadu_pd(x + i + 2), first), scale);
    a = _mm_min_pd(_mm_max_pd(a, low), top);
    b = _mm_min_pd(_mm_max_pd(b, low), top);
    a = _mm_castsi128_pd(_mm_sub_epi64(_mm_castpd_si128(a), one));
    b = _mm_castsi128_pd(_mm_sub_epi64(_mm_castpd_si128(b), one));
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(guess + i),
        _mm_unpacklo_epi64(_mm_cvttpd_epi32(a), _mm_cvttpd_epi32(b)));
  }
#endif
  for (; i < len; ++i) {
    guess[i] = guess_bin(g, x[i]);
  }
}

// A missed guess k of value x (weight w): the neighbouring bins first,
// inline (rounding puts a value on or next to an edge one bin off now and
// then), then the search, out of line.
XELO_NOINLINE inline void count_near(const double* b, std::size_t m,
                                     unsigned int* hits, unsigned int& below,
                                     unsigned int& above, std::size_t k,
                                     double x, unsigned int w) noexcept {
  if (k > 0 && b[k - 1] < x && x <= b[k]) {
    hits[k - 1] += w;
  } else if (k + 2 < m && b[k + 1] < x && x <= b[k + 2]) {
    hits[k + 1] += w;
  } else {
    count_searched(b, m, hits, below, above, x, w);
  }
}

// Counts v[0 .. n-1] (with weights w[0 .. n-1] when weighted, else weight
// 1 and w unused) into ascending, NaN-free b, taking the interpolation
// guess for each value and searching only where it misses. A guess k
// stands when b[k] < x <= b[k+1], which makes it the bin; values out of
// range or NaN never pass that check and go the long way, as do missed
// guesses. Fast for equally spaced boundaries; correct for any ascending
// ones. The minimum as add_stats takes it, settled by finish_min (a NaN
// value makes its product, and so the weighted sum, NaN, as finish_min
// assumes).
template <bool weighted>
inline void batch_guessed_by(const double* b, std::size_t m, unsigned int* hits,
                             unsigned int& smaller, unsigned int& larger,
                             const double* v, const unsigned int* w,
                             std::size_t n, batch_stats& stats) noexcept {
  const guess_params g = make_guess_params(b, m);
  batch_stats s = stats;
  unsigned int below = 0;
  unsigned int above = 0;
  // Guesses are made a block ahead, in a loop of their own that the
  // compiler vectorises; the counting loop then only checks them. That
  // keeps the long chain (subtract, multiply, convert) out of the loop that
  // carries the sum.
  constexpr std::size_t block = batch_block;
  std::int32_t guess[block];
  for (std::size_t start = 0; start < n; start += block) {
    const std::size_t len = n - start < block ? n - start : block;
    const double* x = v + start;
    const unsigned int* wx = weighted ? w + start : w;
    guess_bins(g, x, len, guess);
    XELO_UNROLL_4
    for (std::size_t i = 0; i < len; ++i) {
      const double xi = x[i];
      const unsigned int wi = weight_of<weighted>(wx, i);
      add_stats_by<weighted>(s, xi, wi);
      const std::size_t k = static_cast<std::size_t>(guess[i]);
      if (XELO_LIKELY(b[k] < xi && xi <= b[k + 1])) {
        hits[k] += wi;
      } else {
        count_near(b, m, hits, below, above, k, xi, wi);
      }
    }
  }
  finish_min(s, stats.min, v, n);
  smaller += below;
  larger += above;
  stats = s;
}

// The guessed batch with weight 1.
inline void batch_guessed(const double* b, std::size_t m, unsigned int* hits,
                          unsigned int& smaller, unsigned int& larger,
                          const double* v, std::size_t n,
                          batch_stats& stats) noexcept {
  batch_guessed_by<false>(b, m, hits, smaller, larger, v, nullptr, n, stats);
}

// The guide table of a batch: cells, equal sub-ranges of [b[0], b[m-1]],
// each telling where the slots of the values in it begin.
//
// cell(x) = clamp((x - b[0]) * scale, 0, cells - 1), truncated, with a NaN
// going to cell 0. Rounded subtraction and multiplication by a positive
// factor never reverse an order, so cell() never descends as x grows. Hence
// for any x in cell c, each boundary in a lower cell is < x and each in a
// higher cell is > x: the slot of x lies in [first(c), first(c + 1)],
// first(c) being the number of boundaries in cells below c. No rounding
// argument is needed beyond that, since the table is built from the very
// function the values go through.
//
// A plain cell holds at most one boundary, is not cell 0 (which holds b[0]
// and every value at or below it) and lies below the cell of b[m-1]. Its
// entry is first(c) - 1, and the bin of x is e + (b[e + 1] < x), always one
// of the bins. Every other entry has the top bit set over first(c) - 1; its
// values take the general search, which also finds the out-of-range ones.
struct guide_params {
  double first; // b[0]
  double scale; // cells / (b[m-1] - b[0])
  double limit; // cells - 1
};

inline double guide_offset(const guide_params& g, double x) noexcept {
  double t = (x - g.first) * g.scale;
  t = (t >= 0.0) ? t : 0.0; // NaN goes to 0
  return (t < g.limit) ? t : g.limit;
}

inline std::size_t guide_cell(const guide_params& g, double x) noexcept {
  return static_cast<std::size_t>(
      static_cast<std::int64_t>(guide_offset(g, x)));
}

// Largest guide tables, by entry type: 16 KiB each. With the block of cells of
// batch_guided and the cells of the build the frame stays below 20 KiB.
constexpr std::size_t guide_cells_16 = 8192;
constexpr std::size_t guide_cells_32 = 4096;

// Cells for m boundaries and n values: about eight per boundary, as a power
// of two within 1024 .. max_cells, and no more than about eight per value.
// The build costs a few stores per boundary whatever the number of cells;
// fewer cells than that put more values into crowded cells, whose search
// costs more than the cells save (measured with bench_fill on batches of
// 1000).
inline std::size_t guide_cells(std::size_t m, std::size_t n,
                               std::size_t max_cells) noexcept {
  std::size_t cells = 1024;
  while (cells < max_cells && cells < 8 * m && cells < 8 * n) {
    cells *= 2;
  }
  return cells;
}

// Entries that each boundary's run of stores in build_guide covers: 32
// bytes, two or four wide stores. Gaps between the cells of neighbouring
// boundaries are wider than that now and then (about one in seven on
// random boundaries at eight cells each), and only those take a loop of
// runs (measured: runs of 64 bytes were no faster).
template <class T> constexpr std::size_t guide_reach = 32 / sizeof(T);

// A run of guide_reach<T> entries, 32 bytes: two 16-byte words where the
// compiler has vector types (it writes a loop over the entries as one store
// per entry), four 8-byte ones elsewhere. Each 64-bit lane holds
// 64 / (8 sizeof(T)) entries.
#if defined(XELO_GNU)
using run_word = std::uint64_t __attribute__((vector_size(16)));
#else
using run_word = std::uint64_t;
#endif

// The run word with every entry equal to v, and the one with every entry 1
// (adding it adds 1 to every entry: entries stay below their top bit, so
// no carry crosses into the next).
template <class T> inline run_word run_of(std::size_t v) noexcept {
  constexpr std::uint64_t ones =
      ~std::uint64_t{0} / ((std::uint64_t{1} << (8 * sizeof(T))) - 1U);
  return run_word{} + ones * static_cast<std::uint64_t>(v);
}

template <class T> inline void store_run(T* run, const run_word& w) noexcept {
  static_assert(guide_reach<T> * sizeof(T) % sizeof w == 0, "whole words");
  for (std::size_t at = 0; at < guide_reach<T> * sizeof(T); at += sizeof w) {
    std::memcpy(reinterpret_cast<unsigned char*>(run) + at, &w, sizeof w);
  }
}

// Boundaries whose cells build_guide computes in one go, in a loop of
// their own that the compiler vectorises.
constexpr std::size_t guide_chunk = 128;

// Builds the table in t[0 .. cells] (t[cells], flagged, ends the last
// cell's search; t has guide_reach<T> entries of room beyond it) and its
// parameters; false when the range of b is not finite and positive, which
// the table cannot split. Entry type T holds m below its top bit.
//
// Every entry is first(c) - 1, with the top bit set on the flagged cells
// (cell 0, whose entry is all ones, and every crowded cell). Built in one
// walk, with a few stores per boundary however many cells lie between two
// boundaries: cell e above the cell of b[j-1] and at or below that of b[j]
// has first(e) = j, so boundary j stores j - 1 into the run of
// guide_reach<T> cells after b[j-1]'s cell; later boundaries, whose runs
// start further up or at the same place, overwrite what lies beyond b[j]'s
// cell. Only a gap wider than a run takes a loop (of runs). A boundary in
// the same cell as the one before it flags that cell's entry, which no
// later run reaches.
template <class T>
inline bool build_guide(const double* b, std::size_t m, std::size_t cells, T* t,
                        guide_params& g) noexcept {
  const double range = b[m - 1] - b[0];
  const double scale = as_double(cells) / range;
  if (!(range > 0.0 && range <= DBL_MAX && scale <= DBL_MAX)) {
    return false; // b[0] or b[m-1] infinite, or a range too narrow to scale
  }
  g = {b[0], scale, as_double(cells - 1)};
  constexpr std::size_t flag = std::size_t{1} << (8 * sizeof(T) - 1);
  constexpr std::size_t reach = guide_reach<T>;
  // Cell 0 holds b[0] and everything at or below it; no run reaches it.
  t[0] = static_cast<T>(~T{0});
  const run_word one = run_of<T>(1);
  run_word before = run_of<T>(0); // j - 1 in every entry
  std::size_t here = 0;           // cell of the boundary before j
  std::size_t start = 0;          // first boundary in that cell
  std::int32_t cell[guide_chunk];
  for (std::size_t from = 1; from < m; from += guide_chunk) {
    const std::size_t len = m - from < guide_chunk ? m - from : guide_chunk;
    for (std::size_t i = 0; i < len; ++i) {
      cell[i] = static_cast<std::int32_t>(guide_offset(g, b[from + i]));
    }
    for (std::size_t i = 0; i < len; ++i) {
      const std::size_t c = static_cast<std::size_t>(cell[i]);
      store_run(t + here + 1, before);
      if (c - here > reach) { // a wide gap, now and then
        for (std::size_t e = here + 1 + reach; e <= c; e += reach) {
          store_run(t + e, before);
        }
      }
      // A boundary in the same cell as the one before it flags the cell.
      // The entry is stored whole, not loaded and or-ed: a load from an
      // entry that a run has just stored waits for that store.
      if (c == here) {
        t[c] = static_cast<T>((start - 1U) | flag);
      } else {
        start = from + i;
      }
      here = c;
      before += one;
    }
  }
  // The cell of b[m-1] and every cell above it: flagged, so that values
  // above b[m-1] take the search, which finds them out of range. (Cell 0
  // is flagged already.)
  t[here] = static_cast<T>(t[here] | flag);
  const T past = static_cast<T>((m - 1U) | flag);
  for (std::size_t e = here + 1; e <= cells; ++e) {
    t[e] = past;
  }
  return true;
}

// The bin of x from the flagged entry e[0], which holds first(c) - 1 (all
// ones for cell 0, first(0) = 0), or, for a value out of range, 0 with the
// count of that value added to `below` or `above` (bin 0 then gets one too
// many, which the caller takes back). The slot lies in [first(c),
// first(c + 1)], and e[1] gives first(c + 1) - 1 below its flag (the table
// ends in a flagged m - 1). Out of line, so that the loop calling it stays
// innermost and unrolls.
template <class T>
XELO_NOINLINE std::size_t
bin_past_guide(const double* b, std::size_t m, const T* e, double x,
               unsigned int& below, unsigned int& above) noexcept {
  constexpr std::size_t flag = std::size_t{1} << (8 * sizeof(T) - 1);
  const std::size_t f = (std::size_t{e[0]} + 1U) & (flag - 1);
  const std::size_t next = (std::size_t{e[1]} & (flag - 1)) + 1U;
  // b[next] > x when next < m, so the search may take it in.
  const std::size_t last = next < m ? next : m - 1;
  const std::size_t k = f < m ? f + search_slot(b + f, last + 1 - f, x) : m;
  if (k - 1 < m - 1) { // 1 <= k <= m - 1; k = 0 wraps around
    return k - 1;
  }
  ++(k == 0 ? below : above);
  return 0;
}

// Counts v[0 .. n-1] with weight 1 into ascending, NaN-free b through the
// guide table t. Each block of values goes through two loops: cells
// (vectorised); then, per value, the bin (one table load and, nearly always,
// one compare), the statistics and the count. Each out-of-range value adds
// 1 to bin 0 there, taken back at the end: counts wrap modulo 2^32, so
// adding and subtracting the same number leaves them exact.
template <class T>
inline void
batch_guided(const double* b, std::size_t m, const T* t, const guide_params& g,
             unsigned int* hits, unsigned int& smaller, unsigned int& larger,
             const double* v, std::size_t n, batch_stats& stats) noexcept {
  constexpr T flag = static_cast<T>(T{1} << (8 * sizeof(T) - 1));
  constexpr std::size_t block = batch_block;
  batch_stats s = stats;
  unsigned int below = 0;
  unsigned int above = 0;
  std::int32_t cell[block];
  for (std::size_t start = 0; start < n; start += block) {
    const std::size_t len = n - start < block ? n - start : block;
    const double* x = v + start;
    for (std::size_t i = 0; i < len; ++i) {
      cell[i] = static_cast<std::int32_t>(guide_offset(g, x[i]));
    }
    XELO_UNROLL_4
    for (std::size_t i = 0; i < len; ++i) {
      const double xi = x[i];
      const std::size_t e = t[cell[i]];
      std::size_t k = 0;
      if (XELO_LIKELY((e & flag) == 0)) {
        k = e + ((b[e + 1] < xi) ? 1U : 0U);
      } else {
        k = bin_past_guide(b, m, t + cell[i], xi, below, above);
      }
      add_stats(s, xi);
      ++hits[k];
    }
  }
  hits[0] -= below + above;
  finish_min(s, stats.min, v, n);
  smaller += below;
  larger += above;
  stats = s;
}

// True when a batch of n values is long enough to pay for building a guide
// table over m boundaries (measured with bench_fill); only speed depends on
// the answer.
inline bool guide_pays(std::size_t m, std::size_t n) noexcept {
  return n >= 64 && n >= m / 4;
}

// The guide-table batch with entries of type T, the table on this frame.
// False, counting nothing, when the table cannot be built.
template <class T, std::size_t max_cells>
inline bool batch_with_guide_of(const double* b, std::size_t m,
                                unsigned int* hits, unsigned int& smaller,
                                unsigned int& larger, const double* v,
                                std::size_t n, batch_stats& stats) noexcept {
  guide_params g{};
  T t[max_cells + 1 + guide_reach<T>];
  const std::size_t cells = guide_cells(m, n, max_cells);
  if (!build_guide(b, m, cells, t, g)) {
    return false;
  }
  batch_guided(b, m, t, g, hits, smaller, larger, v, n, stats);
  return true;
}

// One table type per call, each in a frame of its own, so that the stack
// holds one table at most even where frames are not merged.
inline bool batch_with_guide(const double* b, std::size_t m, unsigned int* hits,
                             unsigned int& smaller, unsigned int& larger,
                             const double* v, std::size_t n,
                             batch_stats& stats) noexcept {
  if (m < 0x7FFF) {
    return batch_with_guide_of<std::uint16_t, guide_cells_16>(
        b, m, hits, smaller, larger, v, n, stats);
  }
  if (m < 0x7FFFFFFF) {
    return batch_with_guide_of<std::uint32_t, guide_cells_32>(
        b, m, hits, smaller, larger, v, n, stats);
  }
  return false;
}

// True when the boundaries at a quarter, half and three quarters of b are
// where equal spacing puts them: then the interpolation guess, which
// batch_guessed checks for every value, nearly always holds, and no table
// is needed. O(1), so that short batches pay nothing for the choice; only
// speed depends on the answer, never a result.
inline bool guesses_pay(const double* b, std::size_t m) noexcept {
  if (m - 1 > static_cast<std::size_t>(INT32_MAX)) {
    return false; // batch_guessed keeps its guesses in 32 bits
  }
  return in_place(b, m, (m - 1) / 4) && in_place(b, m, (m - 1) / 2) &&
         in_place(b, m, 3 * (m - 1) / 4);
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
