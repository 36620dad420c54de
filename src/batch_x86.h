// The AVX2 and AVX-512 forms of the equal-width batch, for x86-64
// processors that have them. Built with target attributes in the same
// library as the baseline forms; batch.h picks one at every call. Every
// form gives the same counts and the same bits in every statistic as the
// baseline form (batch_guessed in lookup.h). The variable-width batches run
// the baseline code on every path: compiled for these targets they measured
// slower (docs/performance.md). The kernels take unit weights (the
// library's process(values)) or 32-bit weights (weighted_batch.h, which
// the library itself does not build).
//
// The recomputed edges. For a step and a base, r_i = fl(fl(i * step) +
// base): the two roundings that reinit(n, values) lays its edges out with.
// Once per call (find_equal_steps) the layout takes one of two forms, or
// neither, and then the baseline batch runs:
//
//   exact: r_i = b[i] for every inner edge (0 < i < m-1), b[0] <= r_0 and
//   r_{m-1} <= b[m-1]. The layouts of reinit(n, values) and of the tool
//   (first edge one double below the base) are of this form.
//
//   within a margin: every edge, the two ends included, lies within D of
//   r_i, and D is at most K = 16 units u, u the spacing of the doubles at
//   M = max(|b[0]|, |b[m-1]|). Edges i / m, numpy's linspace, edges read
//   from text, and the edges one double below of the Python package's
//   closed='left' are of this form (their strays are one or two units).
//
// The kernel, for each vector of values x:
//   t = (x - b[0]) * scale, clamped to [d, m-1] (d the smallest positive
//   double; the max also sends a NaN to d); c = ceil(t), 1 .. m-1, and the
//   guess j = c - 1, 0 .. m-2 (bins are closed at their upper edge, so a
//   whole t, a value on an edge, belongs to bin t - 1);
//   lo = fl(fl(j * step) + base_lo) and hi = fl(fl(c * step) + base_hi);
//   lo < x <= hi accepts j.
//
// Exact form: base_lo = base_hi = base, so lo = r_j and hi = r_{j+1}, and
// b[j] <= r_j, r_{j+1} <= b[j+1] for every j in [0, m-2] (equal but at the
// ends). Hence lo < x <= hi implies b[j] < x <= b[j+1]: j is the bin.
//
// Margin form: base_lo = fl(base + E), base_hi = fl(base - E), E = fl(D +
// 8u). Every quantity below has magnitude at most 4M (|fl(j * step)| <=
// (m-1) |step| <= 2M to within a few roundings, |base| <= M, E is a few
// units), so each rounding errs by at most R = 2u (half the spacing below
// 8M). With p_j = fl(j * step):
//   lo >= p_j + base_lo - R >= p_j + base + E - 2R, and r_j <= p_j + base +
//   R, so lo >= r_j + E - 3R >= b[j] - D + E - 3R >= b[j], since E >= D + 6u
//   = D + 3R (the measured D and the sum D + 8u round by far less than 2u).
//   Likewise hi <= p_{j+1} + base - E + 2R <= r_{j+1} - E + 3R <= b[j+1].
// So lo < x <= hi again implies b[j] < x <= b[j+1]. A value closer than the
// margin to a recomputed edge fails the check and is settled exactly.
//
// A value that fails the check is settled against the stored edges: b[j] <
// x <= b[j+1], else the neighbouring bin that x lies towards (one gather of
// each edge); a value that misses again (out of range, NaN, further off)
// takes the search, out of line. The check never accepts a wrong bin, so
// no layout within these forms needs more than this to be exact; values
// out of range or NaN never pass it.
//
// The minimum and the maximum run per lane with NaN skipped and are settled
// after the batch (settle_extremes); the sum runs in index order.
//
// Each kernel is a vector side and a scalar side. The vector side (the
// guess, the check, the settling against gathered edges, the lanes'
// extremes) is written once per width: a target attribute belongs to a
// function, not to one instantiation of a template, and neither compiler
// inlines a function built for a target into one built without it, so a
// template over the width cannot carry the intrinsics of both. The scalar
// side (settle_lanes, count_rest, finish_kernel: the search of the values
// left over, the count loop with the sum, the end of the call) is written
// once for both, built for AVX2, which the AVX-512 target includes.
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

#include <cfloat>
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

// K of the margin form: the largest stray it takes, in units of the
// spacing of the doubles at the layout's largest magnitude.
constexpr double stray_units = 16.0;

// The recomputed edges r_i = fl(fl(i * step) + base), and the bases of the
// kernel's two checks: base itself in the exact form, base + E and base - E
// in the margin form (see above).
struct equal_steps {
  double step;
  double base_lo;
  double base_hi;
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

// True, with d the largest |b[i] - r_i| over every edge, when none exceeds
// limit (a NaN difference, from an infinite edge, exceeds it).
template <class Path>
inline bool stray_within(const double* b, std::size_t m, double step,
                         double base, double limit, double& d) noexcept {
  std::size_t i = 0;
  double out = 0.0;
  if (!Path::stray(b, m, step, base, limit, i, out)) {
    return false;
  }
  for (; i < m; ++i) {
    const double off = std::fabs(b[i] - (as_double(i) * step + base));
    if (!(off <= limit)) {
      return false;
    }
    out = off > out ? off : out;
  }
  d = out;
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

  // The strays of edges [i, m), eight at a time, into d.
  XELO_TARGET_AVX512 static bool stray(const double* b, std::size_t m,
                                       double step, double base, double limit,
                                       std::size_t& i, double& d) noexcept {
    const __m512d s = _mm512_set1_pd(step);
    const __m512d c = _mm512_set1_pd(base);
    const __m512d most = _mm512_set1_pd(limit);
    const __m512d eight = _mm512_set1_pd(8.0);
    __m512d at = _mm512_setr_pd(0, 1, 2, 3, 4, 5, 6, 7);
    __m512d acc = _mm512_setzero_pd();
    for (; i + 8 <= m; i += 8) {
      const __m512d e = _mm512_add_pd(_mm512_mul_pd(at, s), c);
      const __m512d off =
          _mm512_abs_pd(_mm512_sub_pd(_mm512_loadu_pd(b + i), e));
      if (_mm512_cmp_pd_mask(off, most, _CMP_LE_OQ) != 0xFF) {
        return false;
      }
      acc = _mm512_max_pd(off, acc);
      at = _mm512_add_pd(at, eight);
    }
    d = _mm512_reduce_max_pd(acc);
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

  XELO_TARGET_AVX2 static bool stray(const double* b, std::size_t m,
                                     double step, double base, double limit,
                                     std::size_t& i, double& d) noexcept {
    const __m256d s = _mm256_set1_pd(step);
    const __m256d c = _mm256_set1_pd(base);
    const __m256d most = _mm256_set1_pd(limit);
    const __m256d four = _mm256_set1_pd(4.0);
    const __m256d sign = _mm256_set1_pd(-0.0);
    __m256d at = _mm256_setr_pd(0, 1, 2, 3);
    __m256d acc = _mm256_setzero_pd();
    for (; i + 4 <= m; i += 4) {
      const __m256d e = _mm256_add_pd(_mm256_mul_pd(at, s), c);
      const __m256d off =
          _mm256_andnot_pd(sign, _mm256_sub_pd(_mm256_loadu_pd(b + i), e));
      if (_mm256_movemask_pd(_mm256_cmp_pd(off, most, _CMP_LE_OQ)) != 0xF) {
        return false;
      }
      acc = _mm256_max_pd(off, acc);
      at = _mm256_add_pd(at, four);
    }
    double lanes[4];
    _mm256_storeu_pd(lanes, acc);
    double out = 0.0;
    for (double x : lanes) {
      out = x > out ? x : out;
    }
    d = out;
    return true;
  }
};

// The form of the layout (see above) in e, or false when it has neither.
// The exact form is tried with the step that (b[m-1] - b[0]) / (m - 1)
// gives and its two neighbours, from b[0] and from the double above it (the
// tool's layouts); the margin form with that step from b[0]. O(m), once per
// call.
template <class Path>
inline bool find_equal_steps(const double* b, std::size_t m,
                             equal_steps& e) noexcept {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const double s0 = (b[m - 1] - b[0]) / as_double(m - 1);
  const double steps[3] = {s0, std::nextafter(s0, inf),
                           std::nextafter(s0, -inf)};
  const double bases[2] = {b[0], std::nextafter(b[0], inf)};
  const std::size_t h = (m - 1) / 2;
  const double last = as_double(m - 1);
  for (double base : bases) {
    for (double step : steps) {
      if (as_double(h) * step + base == b[h] &&
          last * step + base <= b[m - 1] &&
          inner_edges_are<Path>(b, m, step, base)) {
        e = {step, base, base};
        return true;
      }
    }
  }
  const double top = std::fabs(b[0]) > std::fabs(b[m - 1])
                         ? std::fabs(b[0])
                         : std::fabs(b[m - 1]);
  if (!(top <= DBL_MAX / 8)) {
    return false; // the proof's magnitudes, up to 4M, must be finite
  }
  const double unit = std::nextafter(top, inf) - top;
  double d = 0.0;
  if (!stray_within<Path>(b, m, s0, b[0], stray_units * unit, d)) {
    return false;
  }
  const double margin = d + 8.0 * unit;
  e = {s0, b[0] + margin, b[0] - margin};
  return true;
}

// add_in_order in the VEX encoding, for the kernels built for AVX2 and
// AVX-512 (where the legacy encoding would mix the two forms).
XELO_TARGET_AVX2 inline double add_in_vex_order(double sum, double x) noexcept {
  asm("vaddsd %[x], %[s], %[s]" : [s] "+x"(sum) : [x] "xm"(x));
  return sum;
}

// p + sum with the product p as the first operand, as process(x, w) adds
// it; the sum stays in its register (add_in_vex_order(p, sum) would form
// the sum in p's and merge it back, a cycle more on the chain).
XELO_TARGET_AVX2 inline double add_product_first(double sum,
                                                 double p) noexcept {
  asm("vaddsd %[s], %[p], %[s]" : [s] "+x"(sum) : [p] "x"(p));
  return sum;
}

// The scalar side's state in a kernel's call, the same for both widths:
// the extremes of the values taken one at a time (from the lanes' start),
// the values below and above the range, and the weight that settle_lanes
// put on bin 0 in their place. The sum stays apart, in a register of its
// own: it is the chain that bounds the kernel, and this state, whose
// counts the search takes by reference, lives in memory.
struct kernel_rest {
  double min;
  double max;
  unsigned int below;
  unsigned int above;
  unsigned int extra;
};

// The state at the start of a call: the batch's extremes, +infinity for a
// NaN minimum (the lanes skip NaN; finish_kernel settles the rules'
// extremes).
inline kernel_rest kernel_start(const batch_stats& stats) noexcept {
  return {std::isnan(stats.min) ? std::numeric_limits<double>::infinity()
                                : stats.min,
          stats.max, 0U, 0U, 0U};
}

// The values of a vector that no check settled (the lanes of mask): counted
// through the search, with bin 0 of the increment loop taking a placeholder
// that the batch takes back at the end (counts wrap modulo 2^32, so adding
// and taking back the same weight leaves them exact).
template <bool weighted>
XELO_ALWAYS_INLINE inline void
settle_lanes(unsigned int mask, const double* x, const unsigned int* w,
             std::size_t m, const double* b, unsigned int* hits, kernel_rest& k,
             std::int32_t* idx) noexcept {
  while (mask != 0) {
    const unsigned int l = static_cast<unsigned int>(__builtin_ctz(mask));
    mask &= mask - 1;
    idx[l] = 0;
    const unsigned int wl = weight_of<weighted>(w, l);
    k.extra += wl;
    count_searched(b, m, hits, k.below, k.above, x[l], wl);
  }
}

// One value of the counting loop: the sum in index order (of the products
// w * x, for the weighted batch) and the count.
template <bool weighted>
XELO_ALWAYS_INLINE inline void
count_one(double& sum, unsigned int* hits, const std::int32_t* idx,
          const double* terms, const unsigned int* w, std::size_t k) noexcept {
  // process(x, w) adds the product first, w * x + sum, and x86 keeps the
  // first operand's NaN: the weighted sum keeps the last NaN, the plain
  // one (process(values)) the first.
  sum = weighted ? add_product_first(sum, terms[k])
                 : add_in_vex_order(sum, terms[k]);
  hits[idx[k]] += weight_of<weighted>(w, k);
}

// The count loop of a block: unrolled for whole blocks.
template <bool weighted>
XELO_ALWAYS_INLINE inline void
count_block(double& sum, unsigned int* hits, const std::int32_t* idx,
            const double* terms, const unsigned int* w,
            std::size_t len) noexcept {
  if (len == batch_block) {
    XELO_UNROLL_BLOCK
    for (std::size_t k = 0; k < batch_block; ++k) {
      count_one<weighted>(sum, hits, idx, terms, w, k);
    }
  } else {
    for (std::size_t k = 0; k < len; ++k) {
      count_one<weighted>(sum, hits, idx, terms, w, k);
    }
  }
}

// The rest of a block once its whole vectors have their bins in idx (and
// their products in prod, for the weighted batch): each value past them
// settled through the search, its product formed, its extremes into k;
// then the count loop of the whole block.
template <bool weighted>
XELO_TARGET_AVX2 XELO_ALWAYS_INLINE inline void
count_rest(const double* x, const unsigned int* w, std::size_t i,
           std::size_t len, std::size_t m, const double* b, unsigned int* hits,
           kernel_rest& k, std::int32_t* idx, double* prod,
           double& sum) noexcept {
  for (; i < len; ++i) {
    const double xi = x[i];
    k.min = (xi < k.min) ? xi : k.min;
    k.max = (xi > k.max) ? xi : k.max;
    if (weighted) {
      prod[i] = static_cast<double>(w[i]) * xi;
    }
    settle_lanes<weighted>(1U, x + i, weighted ? w + i : w, m, b, hits, k,
                           idx + i);
  }
  count_block<weighted>(sum, hits, idx, weighted ? prod : x, w, len);
}

// The end of a kernel's call: the placeholders taken back from bin 0, the
// lanes' extremes (lanes of each) merged with k's, the extremes settled to
// the rules' (settle_extremes), the counts out of range added.
XELO_TARGET_AVX2 XELO_ALWAYS_INLINE inline void
finish_kernel(const kernel_rest& k, double sum, const double* lanes_min,
              const double* lanes_max, std::size_t lanes, unsigned int* hits,
              unsigned int& smaller, unsigned int& larger, const double* v,
              std::size_t n, batch_stats& stats) noexcept {
  hits[0] -= k.extra;
  batch_stats s{k.min, k.max, sum};
  for (std::size_t l = 0; l < lanes; ++l) {
    s.min = (lanes_min[l] < s.min) ? lanes_min[l] : s.min;
    s.max = (lanes_max[l] > s.max) ? lanes_max[l] : s.max;
  }
  settle_extremes(s, stats, v, n);
  smaller += k.below;
  larger += k.above;
  stats = s;
}

// ---------------------------------------------------------------------------
// AVX-512: eight values a vector.

struct avx512_consts {
  __m512d first, scale, top, low, zero, one, jmax, step, base_lo, base_hi;
};

// The bins of the eight values X (x, w their place in the block) into idx.
template <bool weighted>
XELO_TARGET_AVX512 XELO_ALWAYS_INLINE inline void
bins_avx512(const avx512_consts& c, const double* b, std::size_t m, __m512d X,
            const double* x, const unsigned int* w, std::int32_t* idx,
            unsigned int* hits, kernel_rest& rest) noexcept {
  __m512d t = _mm512_mul_pd(_mm512_sub_pd(X, c.first), c.scale);
  t = _mm512_min_pd(_mm512_max_pd(t, c.low), c.top);
  const __m512d up =
      _mm512_roundscale_pd(t, _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC);
  const __m512d j = _mm512_sub_pd(up, c.one);
  const __m512d lo = _mm512_add_pd(_mm512_mul_pd(j, c.step), c.base_lo);
  const __m512d hi = _mm512_add_pd(_mm512_mul_pd(up, c.step), c.base_hi);
  const __mmask8 ok = _mm512_mask_cmp_pd_mask(
      _mm512_cmp_pd_mask(lo, X, _CMP_LT_OQ), X, hi, _CMP_LE_OQ);
  const __m256i k = _mm512_cvttpd_epi32(j);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(idx), k);
  if (XELO_UNLIKELY(ok != 0xFF)) {
    // The stored edges of bin j, then the one beyond: b[j + 2] for a value
    // above b[j + 1], b[j - 1] for one at or below b[j].
    const auto bad = static_cast<__mmask8>(~ok);
    const __m512d e0 = _mm512_mask_i32gather_pd(X, bad, k, b, 8);
    const __m512d e1 = _mm512_mask_i32gather_pd(X, bad, k, b + 1, 8);
    const __mmask8 in = _mm512_mask_cmp_pd_mask(
        _mm512_mask_cmp_pd_mask(bad, e0, X, _CMP_LT_OQ), X, e1, _CMP_LE_OQ);
    const __mmask8 higher = _mm512_mask_cmp_pd_mask(
        _mm512_mask_cmp_pd_mask(bad, X, e1, _CMP_GT_OQ), j, c.jmax, _CMP_LT_OQ);
    const __mmask8 lower = _mm512_mask_cmp_pd_mask(
        _mm512_mask_cmp_pd_mask(bad, X, e0, _CMP_LE_OQ), j, c.zero, _CMP_GT_OQ);
    const __m512d two = _mm512_add_pd(c.one, c.one);
    const __m512d beyond =
        _mm512_mask_add_pd(_mm512_sub_pd(j, c.one), higher, j, two);
    const __m512d e2 =
        _mm512_mask_i32gather_pd(X, static_cast<__mmask8>(higher | lower),
                                 _mm512_cvttpd_epi32(beyond), b, 8);
    const auto next_up = _mm512_mask_cmp_pd_mask(higher, X, e2, _CMP_LE_OQ);
    const auto next_down = _mm512_mask_cmp_pd_mask(lower, e2, X, _CMP_LT_OQ);
    __m512d j2 = _mm512_mask_add_pd(j, next_up, j, c.one);
    j2 = _mm512_mask_sub_pd(j2, next_down, j2, c.one);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(idx),
                        _mm512_cvttpd_epi32(j2));
    const unsigned int miss =
        0xFFU & ~static_cast<unsigned int>(ok | in | next_up | next_down);
    settle_lanes<weighted>(miss, x, w, m, b, hits, rest, idx);
  }
}

template <bool weighted>
XELO_TARGET_AVX512 inline void
equal_kernel_avx512(const double* b, std::size_t m, unsigned int* hits,
                    unsigned int& smaller, unsigned int& larger,
                    const double* v, const unsigned int* w, std::size_t n,
                    batch_stats& stats, const equal_steps& e) noexcept {
  const guess_params g = make_guess_params(b, m);
  const avx512_consts c{_mm512_set1_pd(g.first),
                        _mm512_set1_pd(g.scale),
                        _mm512_set1_pd(g.limit),
                        _mm512_set1_pd(smallest_positive),
                        _mm512_setzero_pd(),
                        _mm512_set1_pd(1.0),
                        _mm512_set1_pd(as_double(m - 2)),
                        _mm512_set1_pd(e.step),
                        _mm512_set1_pd(e.base_lo),
                        _mm512_set1_pd(e.base_hi)};
  kernel_rest rest = kernel_start(stats);
  __m512d lmin = _mm512_set1_pd(rest.min);
  __m512d lmax = _mm512_set1_pd(rest.max);
  double sum = stats.sum;
  std::int32_t idx[batch_block];
  double prod[weighted ? batch_block : 1];
  for (std::size_t start = 0; start < n; start += batch_block) {
    const std::size_t len = n - start < batch_block ? n - start : batch_block;
    const double* x = v + start;
    const unsigned int* wx = weighted ? w + start : w;
    std::size_t i = 0;
    for (; i + 8 <= len; i += 8) {
      const __m512d X = _mm512_loadu_pd(x + i);
      lmin = _mm512_min_pd(X, lmin); // X < lmin ? X : lmin: NaN skipped
      lmax = _mm512_max_pd(X, lmax); // X > lmax ? X : lmax, as the rule
      if (weighted) {
        const __m512d W = _mm512_cvtepu32_pd(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(wx + i)));
        _mm512_storeu_pd(prod + i, _mm512_mul_pd(W, X));
      }
      bins_avx512<weighted>(c, b, m, X, x + i, weighted ? wx + i : wx, idx + i,
                            hits, rest);
    }
    count_rest<weighted>(x, wx, i, len, m, b, hits, rest, idx, prod, sum);
  }
  double lanes_min[8];
  double lanes_max[8];
  _mm512_storeu_pd(lanes_min, lmin);
  _mm512_storeu_pd(lanes_max, lmax);
  finish_kernel(rest, sum, lanes_min, lanes_max, 8, hits, smaller, larger, v, n,
                stats);
}

// The AVX-512 batch of an equal-width layout (w the weights, for the
// weighted batch); false, counting nothing, where the layout has neither
// form or the batch is too short to pay for the check.
template <bool weighted>
XELO_TARGET_AVX512 inline bool
batch_equal_avx512(const double* b, std::size_t m, unsigned int* hits,
                   unsigned int& smaller, unsigned int& larger, const double* v,
                   const unsigned int* w, std::size_t n,
                   batch_stats& stats) noexcept {
  if (n == 0) {
    return true;
  }
  equal_steps e{};
  // The check walks the edges once: worth it when the values outnumber a
  // fraction of them.
  if (n < m / 4 || !find_equal_steps<avx512_edges>(b, m, e)) {
    return false;
  }
  equal_kernel_avx512<weighted>(b, m, hits, smaller, larger, v, w, n, stats, e);
  return true;
}

// ---------------------------------------------------------------------------
// AVX2: four values a vector.

struct avx2_consts {
  __m256d first, scale, top, low, zero, one, jmax, step, base_lo, base_hi, ones;
};

template <bool weighted>
XELO_TARGET_AVX2 XELO_ALWAYS_INLINE inline void
bins_avx2(const avx2_consts& c, const double* b, std::size_t m, __m256d X,
          const double* x, const unsigned int* w, std::int32_t* idx,
          unsigned int* hits, kernel_rest& rest) noexcept {
  __m256d t = _mm256_mul_pd(_mm256_sub_pd(X, c.first), c.scale);
  t = _mm256_min_pd(_mm256_max_pd(t, c.low), c.top);
  const __m256d up =
      _mm256_round_pd(t, _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC);
  const __m256d j = _mm256_sub_pd(up, c.one);
  const __m256d lo = _mm256_add_pd(_mm256_mul_pd(j, c.step), c.base_lo);
  const __m256d hi = _mm256_add_pd(_mm256_mul_pd(up, c.step), c.base_hi);
  const __m256d okv = _mm256_and_pd(_mm256_cmp_pd(lo, X, _CMP_LT_OQ),
                                    _mm256_cmp_pd(X, hi, _CMP_LE_OQ));
  const __m128i k = _mm256_cvttpd_epi32(j);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(idx), k);
  // Every lane's sign bit set in okv: vtestpd, one instruction where the
  // mask and its compare take two.
  if (XELO_UNLIKELY(!_mm256_testc_pd(okv, c.ones))) {
    // As in bins_avx512: bin j's stored edges, then the one beyond.
    const __m256d bad = _mm256_castsi256_pd(
        _mm256_cmpeq_epi64(_mm256_castpd_si256(okv), _mm256_setzero_si256()));
    const __m256d e0 = _mm256_mask_i32gather_pd(X, b, k, bad, 8);
    const __m256d e1 = _mm256_mask_i32gather_pd(X, b + 1, k, bad, 8);
    const __m256d in =
        _mm256_and_pd(bad, _mm256_and_pd(_mm256_cmp_pd(e0, X, _CMP_LT_OQ),
                                         _mm256_cmp_pd(X, e1, _CMP_LE_OQ)));
    const __m256d higher =
        _mm256_and_pd(bad, _mm256_and_pd(_mm256_cmp_pd(X, e1, _CMP_GT_OQ),
                                         _mm256_cmp_pd(j, c.jmax, _CMP_LT_OQ)));
    const __m256d lower =
        _mm256_and_pd(bad, _mm256_and_pd(_mm256_cmp_pd(X, e0, _CMP_LE_OQ),
                                         _mm256_cmp_pd(j, c.zero, _CMP_GT_OQ)));
    const __m256d beyond =
        _mm256_blendv_pd(_mm256_sub_pd(j, c.one),
                         _mm256_add_pd(j, _mm256_add_pd(c.one, c.one)), higher);
    const __m256d e2 = _mm256_mask_i32gather_pd(
        X, b, _mm256_cvttpd_epi32(beyond), _mm256_or_pd(higher, lower), 8);
    const __m256d next_up =
        _mm256_and_pd(higher, _mm256_cmp_pd(X, e2, _CMP_LE_OQ));
    const __m256d next_down =
        _mm256_and_pd(lower, _mm256_cmp_pd(e2, X, _CMP_LT_OQ));
    const __m256d j2 =
        _mm256_sub_pd(_mm256_add_pd(j, _mm256_and_pd(next_up, c.one)),
                      _mm256_and_pd(next_down, c.one));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(idx), _mm256_cvttpd_epi32(j2));
    const unsigned int settled = static_cast<unsigned int>(_mm256_movemask_pd(
        _mm256_or_pd(_mm256_or_pd(okv, in), _mm256_or_pd(next_up, next_down))));
    settle_lanes<weighted>(0xFU & ~settled, x, w, m, b, hits, rest, idx);
  }
}

template <bool weighted>
XELO_TARGET_AVX2 inline void
equal_kernel_avx2(const double* b, std::size_t m, unsigned int* hits,
                  unsigned int& smaller, unsigned int& larger, const double* v,
                  const unsigned int* w, std::size_t n, batch_stats& stats,
                  const equal_steps& e) noexcept {
  const guess_params g = make_guess_params(b, m);
  const avx2_consts c{_mm256_set1_pd(g.first),
                      _mm256_set1_pd(g.scale),
                      _mm256_set1_pd(g.limit),
                      _mm256_set1_pd(smallest_positive),
                      _mm256_setzero_pd(),
                      _mm256_set1_pd(1.0),
                      _mm256_set1_pd(as_double(m - 2)),
                      _mm256_set1_pd(e.step),
                      _mm256_set1_pd(e.base_lo),
                      _mm256_set1_pd(e.base_hi),
                      _mm256_castsi256_pd(_mm256_set1_epi64x(-1))};
  kernel_rest rest = kernel_start(stats);
  __m256d lmin = _mm256_set1_pd(rest.min);
  __m256d lmax = _mm256_set1_pd(rest.max);
  double sum = stats.sum;
  std::int32_t idx[batch_block];
  double prod[weighted ? batch_block : 1];
  // Unsigned weights to doubles: flip the top bit, convert as signed, add
  // 2^31 back (exact: every step is a whole number below 2^32).
  const __m128i flip = _mm_set1_epi32(INT32_MIN);
  const __m256d half = _mm256_set1_pd(2147483648.0);
  for (std::size_t start = 0; start < n; start += batch_block) {
    const std::size_t len = n - start < batch_block ? n - start : batch_block;
    const double* x = v + start;
    const unsigned int* wx = weighted ? w + start : w;
    std::size_t i = 0;
    for (; i + 4 <= len; i += 4) {
      const __m256d X = _mm256_loadu_pd(x + i);
      lmin = _mm256_min_pd(X, lmin);
      lmax = _mm256_max_pd(X, lmax);
      if (weighted) {
        const __m128i u = _mm_xor_si128(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(wx + i)), flip);
        const __m256d W = _mm256_add_pd(_mm256_cvtepi32_pd(u), half);
        _mm256_storeu_pd(prod + i, _mm256_mul_pd(W, X));
      }
      bins_avx2<weighted>(c, b, m, X, x + i, weighted ? wx + i : wx, idx + i,
                          hits, rest);
    }
    count_rest<weighted>(x, wx, i, len, m, b, hits, rest, idx, prod, sum);
  }
  (void)flip;
  (void)half;
  double lanes_min[4];
  double lanes_max[4];
  _mm256_storeu_pd(lanes_min, lmin);
  _mm256_storeu_pd(lanes_max, lmax);
  finish_kernel(rest, sum, lanes_min, lanes_max, 4, hits, smaller, larger, v, n,
                stats);
}

template <bool weighted>
XELO_TARGET_AVX2 inline bool
batch_equal_avx2(const double* b, std::size_t m, unsigned int* hits,
                 unsigned int& smaller, unsigned int& larger, const double* v,
                 const unsigned int* w, std::size_t n,
                 batch_stats& stats) noexcept {
  if (n == 0) {
    return true;
  }
  equal_steps e{};
  if (n < m / 4 || !find_equal_steps<avx2_edges>(b, m, e)) {
    return false;
  }
  equal_kernel_avx2<weighted>(b, m, hits, smaller, larger, v, w, n, stats, e);
  return true;
}

} // namespace detail
} // namespace misc
} // namespace xelo

#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif // XELO_X86_PATHS
#endif
