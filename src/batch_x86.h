// The AVX2 and AVX-512 forms of the equal-width batch, for x86-64
// processors that have them. Built with target attributes in the same
// library as the baseline forms; batch.h picks one at every call. Every
// form gives the same counts and the same bits in every statistic as the
// baseline form (batch_guessed in lookup.h). The variable-width batches run
// the baseline code on every path: compiled for these targets they measured
// slower (docs/performance.md).
//
// The equal-width kernel, for each vector of values x:
//   t = (x - b[0]) * scale, clamped to [d, m-1] (d the smallest positive
//   double; the max also sends a NaN to d); j = t rounded up, less one (the
//   truncation of the double below t, as guess_bin);
//   the edges of bin j, recomputed as lo = j * step + base and hi =
//   (j + 1) * step + base with the two roundings that laid them out, hi
//   then at most the stored last edge. Every inner edge has been checked,
//   once per call, to be exactly what the recomputation gives, and the
//   first edge to be base or the double below it (the tool lays its first
//   edge one double below the minimum, and its last exactly at the
//   maximum). So lo >= b[j] and hi <= b[j+1], equal but at the two ends,
//   and lo < x <= hi implies b[j] < x <= b[j+1], which makes j the bin: the
//   end edges only ever check more strictly, and a value they turn away
//   goes the long way below. Where the check fails (edges shifted by a
//   double, as the Python package's closed='left' does, or laid out
//   otherwise), or the batch is too short to pay for it, the baseline batch
//   runs instead: gathering the stored edges measured slower than it.
//   lo < x <= hi settles the value; a miss takes one correction step to the
//   neighbouring bin in the vector, and a value that misses again (out of
//   range, NaN, an end edge turned away) the branch-free search, out of
//   line.
// The minimum and the maximum run per lane with NaN skipped and are settled
// after the batch (settle_extremes); the sum runs in index order, or on
// AVX-512, for a block of whole numbers, as an exact block sum (below).
#ifndef XELO_MISC_SRC_BATCH_X86_H
#define XELO_MISC_SRC_BATCH_X86_H

#include "lookup.h"

#if defined(XELO_GNU) && defined(__x86_64__)
#define XELO_X86_PATHS 1
#endif

#if defined(XELO_X86_PATHS)

// g++ 12 warns that the intrinsics' own placeholder operands
// (_mm512_undefined_pd) are or may be used uninitialised, at their lines in its
// headers (a false positive of that release), and without optimisation it
// expands some intrinsics as macros that convert their all-ones mask to
// char, which -Wsign-conversion reports at the call. They stay off for
// those headers and the kernels below.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#endif
#include <immintrin.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#define XELO_TARGET_AVX2 __attribute__((target("avx2,bmi,bmi2")))
#define XELO_TARGET_AVX512                                                     \
  __attribute__((                                                              \
      target("avx512f,avx512dq,avx512bw,avx512vl,avx512cd,avx2,bmi,bmi2")))

namespace xelo {
namespace misc {
namespace detail {

// Exact block sums. Take a block of at most 32 values, each a whole number
// of magnitude at most 2^31, and a running sum s that is a whole number of
// magnitude at most 2^52. Every partial sum of s and any subset of the
// block is then a whole number of magnitude at most 2^52 + 32 * 2^31 =
// 2^52 + 2^36 < 2^53, so a double holds it exactly and no addition among
// them rounds: the sequential sum s + x0 + x1 + ... and any other order or
// tree of additions give the same value. They also give the same sign of
// zero: with rounding to nearest, an addition whose exact result is zero
// gives -0 only when both operands are -0, so by induction over the tree
// (or the sequence) a zero is -0 exactly when every term, s included, is
// -0, whatever the order. (The partial sums start from -0, which adds
// nothing: -0 + x is x for every x, +0 included.) NaN and the infinities
// are not whole numbers of that size, so a block holding one takes the
// sequential sum.
constexpr double exact_term = 2147483648.0;      // 2^31
constexpr double exact_sum = 4503599627370496.0; // 2^52
static_assert(batch_block <= 32, "the proof above bounds the block at 32");

// The running sum before a block: a whole number of magnitude at most 2^52
// (NaN and the infinities are not).
inline bool exact_sum_start(double sum) noexcept {
  return std::fabs(sum) <= exact_sum && std::trunc(sum) == sum;
}

inline bool exact_scalar(double x) noexcept {
  return std::trunc(x) == x && std::fabs(x) <= exact_term;
}

// The layout's recomputed edges: boundary i, for 0 < i < m - 1, is exactly
// i * step + base, two roundings.
struct equal_steps {
  double step;
  double base;
};

// True when b[i] == i * step + base for every i in [1, m-1), eight or four
// edges a vector (the compiler does not vectorise the plain loop here).
template <class Path>
inline bool inner_edges_are(const double* b, std::size_t m, double step,
                            double base) noexcept {
  std::size_t i = 1;
  if (!Path::inner_edges(b, m, step, base, i)) {
    return false;
  }
  for (; i + 1 < m; ++i) {
    if (!(as_double(i) * step + base == b[i])) {
      return false;
    }
  }
  return true;
}

struct avx512_edges {
  // From edge i on, eight at a time while eight inner edges remain; i is
  // left at the first edge not checked.
  XELO_TARGET_AVX512 static bool inner_edges(const double* b, std::size_t m,
                                             double step, double base,
                                             std::size_t& i) noexcept {
    const __m512d s = _mm512_set1_pd(step);
    const __m512d c = _mm512_set1_pd(base);
    const __m512d eight = _mm512_set1_pd(8.0);
    __m512d at = _mm512_add_pd(_mm512_set1_pd(as_double(i)),
                               _mm512_setr_pd(0, 1, 2, 3, 4, 5, 6, 7));
    for (; i + 8 < m; i += 8) {
      const __m512d e = _mm512_add_pd(_mm512_mul_pd(at, s), c);
      if (_mm512_cmp_pd_mask(e, _mm512_loadu_pd(b + i), _CMP_EQ_OQ) != 0xFF) {
        return false;
      }
      at = _mm512_add_pd(at, eight);
    }
    return true;
  }
};

struct avx2_edges {
  XELO_TARGET_AVX2 static bool inner_edges(const double* b, std::size_t m,
                                           double step, double base,
                                           std::size_t& i) noexcept {
    const __m256d s = _mm256_set1_pd(step);
    const __m256d c = _mm256_set1_pd(base);
    const __m256d four = _mm256_set1_pd(4.0);
    __m256d at =
        _mm256_add_pd(_mm256_set1_pd(as_double(i)), _mm256_setr_pd(0, 1, 2, 3));
    for (; i + 4 < m; i += 4) {
      const __m256d e = _mm256_add_pd(_mm256_mul_pd(at, s), c);
      if (_mm256_movemask_pd(
              _mm256_cmp_pd(e, _mm256_loadu_pd(b + i), _CMP_EQ_OQ)) != 0xF) {
        return false;
      }
      at = _mm256_add_pd(at, four);
    }
    return true;
  }
};

// True, with the step and base in e, when the inner edges are recomputable:
// reinit(n, values) lays them out from its range's low end (b[0]) and a
// step that (b[m-1] - b[0]) / (m - 1) gives to within a double; the tool's
// layouts from a base one double above b[0]. O(m), once per call.
template <class Path>
inline bool find_equal_steps(const double* b, std::size_t m,
                             equal_steps& e) noexcept {
  if (m < 3) {
    e = {b[1] - b[0], b[0]}; // no inner edge to check
    return true;
  }
  constexpr double inf = std::numeric_limits<double>::infinity();
  const double s0 = (b[m - 1] - b[0]) / as_double(m - 1);
  const double steps[3] = {s0, std::nextafter(s0, inf),
                           std::nextafter(s0, -inf)};
  const double bases[2] = {b[0], std::nextafter(b[0], inf)};
  const std::size_t h = (m - 1) / 2;
  for (double base : bases) {
    for (double step : steps) {
      if (as_double(h) * step + base == b[h] &&
          inner_edges_are<Path>(b, m, step, base)) {
        e = {step, base};
        return true;
      }
    }
  }
  return false;
}

// add_in_order in the VEX encoding, for the kernels built for AVX2 and
// AVX-512 (where the legacy encoding would mix the two forms).
XELO_TARGET_AVX2 inline double add_in_vex_order(double sum, double x) noexcept {
  asm("vaddsd %[x], %[s], %[s]" : [s] "+x"(sum) : [x] "xm"(x));
  return sum;
}

// The values of a batch that no vector settled: counted through the
// search, with bin 0 of the increment loop taking a placeholder that the
// batch takes back at the end.
inline void settle_lanes(unsigned int mask, const double* x, std::size_t m,
                         const double* b, unsigned int* hits,
                         unsigned int& below, unsigned int& above,
                         std::int32_t* idx, unsigned int& extra) noexcept {
  while (mask != 0) {
    const unsigned int l = static_cast<unsigned int>(__builtin_ctz(mask));
    mask &= mask - 1;
    idx[l] = 0;
    ++extra;
    count_searched(b, m, hits, below, above, x[l]);
  }
}

// ---------------------------------------------------------------------------
// AVX-512: eight values a vector.

struct avx512_consts {
  __m512d first, scale, top, zero, one, jmax, blast, step, base, low;
};

XELO_TARGET_AVX512 XELO_ALWAYS_INLINE inline void
edges_avx512(const avx512_consts& c, __m512d j, __m512d& lo,
             __m512d& hi) noexcept {
  lo = _mm512_add_pd(_mm512_mul_pd(j, c.step), c.base);
  hi = _mm512_add_pd(_mm512_mul_pd(_mm512_add_pd(j, c.one), c.step), c.base);
  hi = _mm512_min_pd(hi, c.blast);
}

XELO_TARGET_AVX512 inline void
equal_kernel_avx512(const double* b, std::size_t m, unsigned int* hits,
                    unsigned int& smaller, unsigned int& larger,
                    const double* v, std::size_t n, batch_stats& stats,
                    const equal_steps& e) noexcept {
  const guess_params g = make_guess_params(b, m);
  const avx512_consts c{
      _mm512_set1_pd(g.first),  _mm512_set1_pd(g.scale),
      _mm512_set1_pd(g.limit),  _mm512_setzero_pd(),
      _mm512_set1_pd(1.0),      _mm512_set1_pd(as_double(m - 2)),
      _mm512_set1_pd(b[m - 1]), _mm512_set1_pd(e.step),
      _mm512_set1_pd(e.base),   _mm512_set1_pd(smallest_positive)};
  const __m512d term = _mm512_set1_pd(exact_term);
  const double start_min = std::isnan(stats.min)
                               ? std::numeric_limits<double>::infinity()
                               : stats.min;
  __m512d lmin = _mm512_set1_pd(start_min);
  __m512d lmax = _mm512_set1_pd(stats.max);
  double tmin = start_min;
  double tmax = stats.max;
  double sum = stats.sum;
  unsigned int below = 0;
  unsigned int above = 0;
  unsigned int extra = 0;
  std::int32_t idx[batch_block];
  for (std::size_t start = 0; start < n; start += batch_block) {
    const std::size_t len = n - start < batch_block ? n - start : batch_block;
    const double* x = v + start;
    __mmask8 whole = 0xFF;
    __m512d bsum = _mm512_set1_pd(-0.0); // -0 + x is x, for x = +0 too
    std::size_t i = 0;
    for (; i + 8 <= len; i += 8) {
      const __m512d X = _mm512_loadu_pd(x + i);
      lmin = _mm512_min_pd(X, lmin); // X < lmin ? X : lmin: NaN skipped
      lmax = _mm512_max_pd(X, lmax); // X > lmax ? X : lmax, as the rule
      bsum = _mm512_add_pd(bsum, X);
      whole &= _mm512_mask_cmp_pd_mask(
          _mm512_cmp_pd_mask(
              _mm512_roundscale_pd(X, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC),
              X, _CMP_EQ_OQ),
          _mm512_abs_pd(X), term, _CMP_LE_OQ);
      __m512d t = _mm512_mul_pd(_mm512_sub_pd(X, c.first), c.scale);
      t = _mm512_min_pd(_mm512_max_pd(t, c.low), c.top);
      t = _mm512_castsi512_pd(
          _mm512_sub_epi64(_mm512_castpd_si512(t), _mm512_set1_epi64(1)));
      __m512d j =
          _mm512_roundscale_pd(t, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
      __m512d lo;
      __m512d hi;
      edges_avx512(c, j, lo, hi);
      const __mmask8 ok = _mm512_mask_cmp_pd_mask(
          _mm512_cmp_pd_mask(lo, X, _CMP_LT_OQ), X, hi, _CMP_LE_OQ);
      unsigned int miss = 0;
      if (ok != 0xFF) {
        const __mmask8 up = _mm512_cmp_pd_mask(X, hi, _CMP_GT_OQ);
        const __mmask8 down = _mm512_cmp_pd_mask(X, lo, _CMP_LE_OQ);
        __m512d j2 = _mm512_mask_add_pd(j, up, j, c.one);
        j2 = _mm512_mask_sub_pd(j2, down, j2, c.one);
        j2 = _mm512_min_pd(_mm512_max_pd(j2, c.zero), c.jmax);
        edges_avx512(c, j2, lo, hi);
        const __mmask8 ok2 = _mm512_mask_cmp_pd_mask(
            _mm512_mask_cmp_pd_mask(static_cast<__mmask8>(~ok), lo, X,
                                    _CMP_LT_OQ),
            X, hi, _CMP_LE_OQ);
        j = _mm512_mask_mov_pd(j, ok2, j2);
        miss = 0xFFU & ~static_cast<unsigned int>(ok | ok2);
      }
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(idx + i),
                          _mm512_cvttpd_epi32(j));
      if (miss != 0) {
        settle_lanes(miss, x + i, m, b, hits, below, above, idx + i, extra);
      }
    }
    bool whole_tail = true;
    double tsum = -0.0;
    for (; i < len; ++i) {
      const double xi = x[i];
      tmin = (xi < tmin) ? xi : tmin;
      tmax = (xi > tmax) ? xi : tmax;
      whole_tail = whole_tail && exact_scalar(xi);
      tsum = xi + tsum;
      settle_lanes(1U, x + i, m, b, hits, below, above, idx + i, extra);
    }
    if (whole == 0xFF && whole_tail && exact_sum_start(sum)) {
      sum = (_mm512_reduce_add_pd(bsum) + tsum) + sum;
      for (std::size_t k = 0; k < len; ++k) {
        ++hits[idx[k]];
      }
    } else {
      for (std::size_t k = 0; k < len; ++k) {
        sum = add_in_vex_order(sum, x[k]);
        ++hits[idx[k]];
      }
    }
  }
  hits[0] -= extra;
  const double rmin = _mm512_reduce_min_pd(lmin);
  const double rmax = _mm512_reduce_max_pd(lmax);
  batch_stats s{(rmin < tmin) ? rmin : tmin, (rmax > tmax) ? rmax : tmax, sum};
  settle_extremes(s, stats, v, n);
  smaller += below;
  larger += above;
  stats = s;
}

XELO_TARGET_AVX512 inline void
batch_equal_avx512(const double* b, std::size_t m, unsigned int* hits,
                   unsigned int& smaller, unsigned int& larger, const double* v,
                   std::size_t n, batch_stats& stats) noexcept {
  if (n == 0) {
    return;
  }
  equal_steps e{};
  // The check walks the edges once: worth it when the values outnumber a
  // fraction of them.
  if (n >= m / 4 && find_equal_steps<avx512_edges>(b, m, e)) {
    equal_kernel_avx512(b, m, hits, smaller, larger, v, n, stats, e);
  } else {
    batch_guessed(b, m, hits, smaller, larger, v, n, stats);
  }
}

// ---------------------------------------------------------------------------
// AVX2: four values a vector.

struct avx2_consts {
  __m256d first, scale, top, zero, one, jmax, blast, step, base, low;
};

XELO_TARGET_AVX2 XELO_ALWAYS_INLINE inline void
edges_avx2(const avx2_consts& c, __m256d j, __m256d& lo, __m256d& hi) noexcept {
  lo = _mm256_add_pd(_mm256_mul_pd(j, c.step), c.base);
  hi = _mm256_add_pd(_mm256_mul_pd(_mm256_add_pd(j, c.one), c.step), c.base);
  hi = _mm256_min_pd(hi, c.blast);
}

XELO_TARGET_AVX2 inline void
equal_kernel_avx2(const double* b, std::size_t m, unsigned int* hits,
                  unsigned int& smaller, unsigned int& larger, const double* v,
                  std::size_t n, batch_stats& stats,
                  const equal_steps& e) noexcept {
  const guess_params g = make_guess_params(b, m);
  const avx2_consts c{
      _mm256_set1_pd(g.first),  _mm256_set1_pd(g.scale),
      _mm256_set1_pd(g.limit),  _mm256_setzero_pd(),
      _mm256_set1_pd(1.0),      _mm256_set1_pd(as_double(m - 2)),
      _mm256_set1_pd(b[m - 1]), _mm256_set1_pd(e.step),
      _mm256_set1_pd(e.base),   _mm256_set1_pd(smallest_positive)};
  const double start_min = std::isnan(stats.min)
                               ? std::numeric_limits<double>::infinity()
                               : stats.min;
  __m256d lmin = _mm256_set1_pd(start_min);
  __m256d lmax = _mm256_set1_pd(stats.max);
  double tmin = start_min;
  double tmax = stats.max;
  double sum = stats.sum;
  unsigned int below = 0;
  unsigned int above = 0;
  unsigned int extra = 0;
  std::int32_t idx[batch_block];
  for (std::size_t start = 0; start < n; start += batch_block) {
    const std::size_t len = n - start < batch_block ? n - start : batch_block;
    const double* x = v + start;
    std::size_t i = 0;
    for (; i + 4 <= len; i += 4) {
      const __m256d X = _mm256_loadu_pd(x + i);
      lmin = _mm256_min_pd(X, lmin);
      lmax = _mm256_max_pd(X, lmax);
      __m256d t = _mm256_mul_pd(_mm256_sub_pd(X, c.first), c.scale);
      t = _mm256_min_pd(_mm256_max_pd(t, c.low), c.top);
      t = _mm256_castsi256_pd(
          _mm256_sub_epi64(_mm256_castpd_si256(t), _mm256_set1_epi64x(1)));
      __m256d j = _mm256_round_pd(t, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
      __m256d lo;
      __m256d hi;
      edges_avx2(c, j, lo, hi);
      const __m256d okv = _mm256_and_pd(_mm256_cmp_pd(lo, X, _CMP_LT_OQ),
                                        _mm256_cmp_pd(X, hi, _CMP_LE_OQ));
      const unsigned int ok =
          static_cast<unsigned int>(_mm256_movemask_pd(okv));
      unsigned int miss = 0;
      if (ok != 0xF) {
        const __m256d up = _mm256_cmp_pd(X, hi, _CMP_GT_OQ);
        const __m256d down = _mm256_cmp_pd(X, lo, _CMP_LE_OQ);
        __m256d j2 = _mm256_add_pd(j, _mm256_and_pd(up, c.one));
        j2 = _mm256_sub_pd(j2, _mm256_and_pd(down, c.one));
        j2 = _mm256_min_pd(_mm256_max_pd(j2, c.zero), c.jmax);
        edges_avx2(c, j2, lo, hi);
        const __m256d ok2 = _mm256_andnot_pd(
            okv, _mm256_and_pd(_mm256_cmp_pd(lo, X, _CMP_LT_OQ),
                               _mm256_cmp_pd(X, hi, _CMP_LE_OQ)));
        j = _mm256_blendv_pd(j, j2, ok2);
        miss =
            0xFU & ~(ok | static_cast<unsigned int>(_mm256_movemask_pd(ok2)));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(idx + i),
                       _mm256_cvttpd_epi32(j));
      if (miss != 0) {
        settle_lanes(miss, x + i, m, b, hits, below, above, idx + i, extra);
      }
    }
    for (; i < len; ++i) {
      const double xi = x[i];
      tmin = (xi < tmin) ? xi : tmin;
      tmax = (xi > tmax) ? xi : tmax;
      settle_lanes(1U, x + i, m, b, hits, below, above, idx + i, extra);
    }
    for (std::size_t k = 0; k < len; ++k) {
      sum = add_in_vex_order(sum, x[k]);
      ++hits[idx[k]];
    }
  }
  hits[0] -= extra;
  double lanes_min[4];
  double lanes_max[4];
  _mm256_storeu_pd(lanes_min, lmin);
  _mm256_storeu_pd(lanes_max, lmax);
  for (std::size_t l = 0; l < 4; ++l) {
    tmin = (lanes_min[l] < tmin) ? lanes_min[l] : tmin;
    tmax = (lanes_max[l] > tmax) ? lanes_max[l] : tmax;
  }
  batch_stats s{tmin, tmax, sum};
  settle_extremes(s, stats, v, n);
  smaller += below;
  larger += above;
  stats = s;
}

XELO_TARGET_AVX2 inline void
batch_equal_avx2(const double* b, std::size_t m, unsigned int* hits,
                 unsigned int& smaller, unsigned int& larger, const double* v,
                 std::size_t n, batch_stats& stats) noexcept {
  if (n == 0) {
    return;
  }
  equal_steps e{};
  if (n >= m / 4 && find_equal_steps<avx2_edges>(b, m, e)) {
    equal_kernel_avx2(b, m, hits, smaller, larger, v, n, stats, e);
  } else {
    batch_guessed(b, m, hits, smaller, larger, v, n, stats);
  }
}

} // namespace detail
} // namespace misc
} // namespace xelo

#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif // XELO_X86_PATHS
#endif
