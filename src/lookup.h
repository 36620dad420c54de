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

// The factor of the interpolation guess: slots per unit of x.
inline double interpolation_scale(const double* b, std::size_t m) noexcept {
  return static_cast<double>(m - 1) / (b[m - 1] - b[0]);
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
  const double limit = static_cast<double>(m - 2);
  const double clamped = t < limit ? t : limit; // NaN goes to limit too
  return static_cast<std::size_t>(static_cast<std::int64_t>(clamped)) + 1;
}

// A cheap look at whether b (ascending, NaN-free, m >= 2) is equally
// spaced: its first and last bins have the same width to within 1/64. Only
// chooses between two ways to the same answer.
inline bool looks_equally_spaced(const double* b, std::size_t m) noexcept {
  const double first = b[1] - b[0];
  const double last = b[m - 1] - b[m - 2];
  const double diff = first > last ? first - last : last - first;
  return diff <= first * 0x1p-6;
}

// The slot of one value x with b[0] < x <= b[m-1], in ascending, NaN-free
// b: 1 .. m-1. Equally spaced layouts take the interpolation guess, checked
// against the two boundaries around it; the rest, and missed guesses, take
// the quaternary search.
inline std::size_t inner_slot(const double* b, std::size_t m,
                              double x) noexcept {
  if (looks_equally_spaced(b, m)) {
    const std::size_t k =
        guess_inner_slot(b, m, interpolation_scale(b, m), x);
    if (b[k - 1] < x && x <= b[k]) {
      return k;
    }
  }
  return search_slot_quaternary(b, m, x);
}

// True when scale, the interpolation factor, gives guesses that
// guess_inner_slot can take: finite and positive. It is not for layouts
// with an infinite edge or with every boundary equal.
inline bool usable_scale(double scale) noexcept {
  return scale > 0.0 && scale <= DBL_MAX;
}


// The three places a slot can point at, as one address: the smaller count,
// a counter, or the larger count.
inline unsigned int* slot_count(unsigned int* hits, unsigned int& smaller,
                                unsigned int& larger, std::size_t m,
                                std::size_t k) noexcept {
  unsigned int* p = hits + (k - (k != 0 ? 1U : 0U)); // stays within hits[0 .. m-1]
  p = k == 0 ? &smaller : p;
  p = k == m ? &larger : p;
  return p;
}

// The running statistics of a batch, kept in registers while it runs.
struct batch_stats {
  double min;
  double max;
  double sum;
};

// One value's statistics, in the order the rules give: the minimum (a NaN
// replaces it), the maximum (a NaN never does), then sum = x + sum.
inline void add_stats(batch_stats& s, double x) noexcept {
  s.min = (x >= s.min) ? s.min : x;
  s.max = (x > s.max) ? x : s.max;
  s.sum = x + s.sum;
}

// Counts v[0 .. n-1] with weight 1 into ascending, NaN-free b, taking the
// interpolation guess for each value and searching only where it misses.
// Fast for equally spaced boundaries; correct for any ascending ones whose
// scale is usable (usable_scale).
inline void batch_guessed(const double* b, std::size_t m, unsigned int* hits,
                          unsigned int& smaller, unsigned int& larger,
                          const double* v, std::size_t n,
                          batch_stats& stats) noexcept {
  const double scale = interpolation_scale(b, m);
  const double first = b[0];
  const double last = b[m - 1];
  batch_stats s = stats;
  unsigned int below = 0;
  unsigned int above = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = v[i];
    add_stats(s, x);
    if (x > first && x <= last) {
      std::size_t k = guess_inner_slot(b, m, scale, x);
      if (!(b[k - 1] < x && x <= b[k])) {
        k = search_slot(b, m, x);
      }
      ++hits[k - 1];
    } else if (x > first) {
      ++above;
    } else {
      ++below; // x <= b[0] or NaN
    }
  }
  smaller += below;
  larger += above;
  stats = s;
}

// True when the interpolation guess finds the slot of most of the first
// values of v without a search: then batch_guessed is the faster way. Only
// speed depends on the answer, never a result.
inline bool guesses_pay(const double* b, std::size_t m, const double* v,
                        std::size_t n) noexcept {
  const double scale = interpolation_scale(b, m);
  if (!usable_scale(scale)) {
    return false;
  }
  const double first = b[0];
  const double last = b[m - 1];
  const std::size_t probe = n < 64 ? n : 64;
  std::size_t misses = 0;
  for (std::size_t i = 0; i < probe; ++i) {
    const double x = v[i];
    if (x > first && x <= last) {
      const std::size_t k = guess_inner_slot(b, m, scale, x);
      misses += (b[k - 1] < x && x <= b[k]) ? 0U : 1U;
    }
  }
  return misses * 8 <= probe;
}

// Counts v[0 .. n-1] with weight 1 into ascending, NaN-free b by the
// branchless search, lanes values at a time in lockstep: every value takes
// the same number of halving steps, so the lanes' load chains overlap.
template <std::size_t lanes>
inline void batch_searched(const double* b, std::size_t m, unsigned int* hits,
                           unsigned int& smaller, unsigned int& larger,
                           const double* v, std::size_t n,
                           batch_stats& stats) noexcept {
  batch_stats s = stats;
  std::size_t i = 0;
  for (; i + lanes <= n; i += lanes) {
    const double* x = v + i;
    std::size_t lo[lanes];
    for (std::size_t j = 0; j < lanes; ++j) {
      lo[j] = 0;
    }
    std::size_t len = m;
    while (len > 1) {
      const std::size_t half = len / 2;
      for (std::size_t j = 0; j < lanes; ++j) {
        // A select between two indices: a conditional move, three
        // instructions a lane, where the mask takes six.
        const std::size_t up = lo[j] + half;
        lo[j] = (b[up - 1] < x[j]) ? up : lo[j];
      }
      len -= half;
    }
    for (std::size_t j = 0; j < lanes; ++j) {
      add_stats(s, x[j]);
      const std::size_t k = lo[j] + ((b[lo[j]] < x[j]) ? 1U : 0U);
      ++*slot_count(hits, smaller, larger, m, k);
    }
  }
  for (; i < n; ++i) {
    add_stats(s, v[i]);
    ++*slot_count(hits, smaller, larger, m, search_slot(b, m, v[i]));
  }
  stats = s;
}

} // namespace detail
} // namespace misc
} // namespace xelo

#endif
