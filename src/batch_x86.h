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
// Each kernel is written once where the widths agree. Per width: the
// constants, the guess and the check of each vector (bins_avx512,
// bins_avx2) and the kernel's loop over a block's vectors with the lanes'
// extremes and products. Once for both: the settling of the values that
// fail the check (settle_missed, over each width's operations: a target
// attribute belongs to a function, not to an instantiation of a template,
// so the template takes no target of its own and is always inlined into
// the kernel, whose target its operations then share), the search of what
// misses again (settle_lanes), the values past a block's last whole vector
// and the count loop with the sum (count_rest), and the end of the call
// (finish_kernel), built for AVX2, which the AVX-512 target includes.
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

// The operations on eight lanes of the edge checks and of settle_missed,
// the masks in mask registers.
struct avx512_ops {
  using reg = __m512d;
  using index = __m256i;
  using mask = __mmask8;
  // The edge checks' operations (edges_recomputed, strays_recomputed).
  static constexpr std::size_t lanes = 8;
  XELO_TARGET_AVX512 static void set1(reg& out, double x) noexcept {
    out = _mm512_set1_pd(x);
  }
  // from, from + 1, ... in the lanes.
  XELO_TARGET_AVX512 static void iota(reg& out, double from) noexcept {
    out = _mm512_add_pd(_mm512_set1_pd(from),
                        _mm512_setr_pd(0, 1, 2, 3, 4, 5, 6, 7));
  }
  XELO_TARGET_AVX512 static void load(reg& out, const double* p) noexcept {
    out = _mm512_loadu_pd(p);
  }
  // at * step + base.
  XELO_TARGET_AVX512 static void recompute(reg& out, const reg& at,
                                           const reg& step,
                                           const reg& base) noexcept {
    out = _mm512_add_pd(_mm512_mul_pd(at, step), base);
  }
  XELO_TARGET_AVX512 static void add(reg& out, const reg& a,
                                     const reg& bv) noexcept {
    out = _mm512_add_pd(a, bv);
  }
  XELO_TARGET_AVX512 static bool all_equal(const reg& a,
                                           const reg& bv) noexcept {
    return _mm512_cmp_pd_mask(a, bv, _CMP_EQ_OQ) == 0xFF;
  }
  XELO_TARGET_AVX512 static void abs_diff(reg& out, const reg& a,
                                          const reg& bv) noexcept {
    out = _mm512_abs_pd(_mm512_sub_pd(a, bv));
  }
  XELO_TARGET_AVX512 static bool all_at_most(const reg& a,
                                             const reg& bv) noexcept {
    return _mm512_cmp_pd_mask(a, bv, _CMP_LE_OQ) == 0xFF;
  }
  // acc = max(x, acc), lane by lane.
  XELO_TARGET_AVX512 static void raise(reg& acc, const reg& x) noexcept {
    acc = _mm512_max_pd(x, acc);
  }
  XELO_TARGET_AVX512 static double largest(const reg& acc) noexcept {
    return _mm512_reduce_max_pd(acc);
  }
  // settle_missed's operations.
  XELO_TARGET_AVX512 static void failed(mask& bad, const mask& ok) noexcept {
    bad = static_cast<mask>(~ok);
  }
  // b[k] in the lanes of m, x elsewhere.
  XELO_TARGET_AVX512 static void gather(reg& out, const reg& x, const mask& m,
                                        const index& k,
                                        const double* b) noexcept {
    out = _mm512_mask_i32gather_pd(x, m, k, b, 8);
  }
  // in & a p b & c q d.
  template <int p, int q>
  XELO_TARGET_AVX512 static void both(mask& out, const mask& in, const reg& a,
                                      const reg& bv, const reg& c,
                                      const reg& d) noexcept {
    out =
        _mm512_mask_cmp_pd_mask(_mm512_mask_cmp_pd_mask(in, a, bv, p), c, d, q);
  }
  template <int p>
  XELO_TARGET_AVX512 static void one(mask& out, const mask& in, const reg& a,
                                     const reg& bv) noexcept {
    out = _mm512_mask_cmp_pd_mask(in, a, bv, p);
  }
  // b[j + 2] in the lanes of higher, b[j - 1] in those of lower.
  XELO_TARGET_AVX512 static void
  gather_beyond(reg& out, const reg& x, const mask& higher, const mask& lower,
                const reg& j, const reg& one, const double* b) noexcept {
    const __m512d two = _mm512_add_pd(one, one);
    const __m512d beyond =
        _mm512_mask_add_pd(_mm512_sub_pd(j, one), higher, j, two);
    out = _mm512_mask_i32gather_pd(x, static_cast<mask>(higher | lower),
                                   _mm512_cvttpd_epi32(beyond), b, 8);
  }
  // j, one up in the lanes of up and one down in those of down, into idx.
  XELO_TARGET_AVX512 static void store_moved(std::int32_t* idx, const reg& j,
                                             const mask& up, const mask& down,
                                             const reg& one) noexcept {
    __m512d j2 = _mm512_mask_add_pd(j, up, j, one);
    j2 = _mm512_mask_sub_pd(j2, down, j2, one);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(idx),
                        _mm512_cvttpd_epi32(j2));
  }
  // The lanes that no check settled, as bits.
  XELO_TARGET_AVX512 static unsigned int missed(const mask& ok, const mask& in,
                                                const mask& up,
                                                const mask& down) noexcept {
    return 0xFFU & ~static_cast<unsigned int>(ok | in | up | down);
  }
};

// The operations on four lanes of the edge checks and of settle_missed,
// the masks as vectors of all-ones and zero lanes.
struct avx2_ops {
  using reg = __m256d;
  using index = __m128i;
  using mask = __m256d;
  // The edge checks' operations (edges_recomputed, strays_recomputed).
  static constexpr std::size_t lanes = 4;
  XELO_TARGET_AVX2 static void set1(reg& out, double x) noexcept {
    out = _mm256_set1_pd(x);
  }
  XELO_TARGET_AVX2 static void iota(reg& out, double from) noexcept {
    out = _mm256_add_pd(_mm256_set1_pd(from), _mm256_setr_pd(0, 1, 2, 3));
  }
  XELO_TARGET_AVX2 static void load(reg& out, const double* p) noexcept {
    out = _mm256_loadu_pd(p);
  }
  XELO_TARGET_AVX2 static void recompute(reg& out, const reg& at,
                                         const reg& step,
                                         const reg& base) noexcept {
    out = _mm256_add_pd(_mm256_mul_pd(at, step), base);
  }
  XELO_TARGET_AVX2 static void add(reg& out, const reg& a,
                                   const reg& bv) noexcept {
    out = _mm256_add_pd(a, bv);
  }
  XELO_TARGET_AVX2 static bool all_equal(const reg& a, const reg& bv) noexcept {
    return _mm256_movemask_pd(_mm256_cmp_pd(a, bv, _CMP_EQ_OQ)) == 0xF;
  }
  XELO_TARGET_AVX2 static void abs_diff(reg& out, const reg& a,
                                        const reg& bv) noexcept {
    out = _mm256_andnot_pd(_mm256_set1_pd(-0.0), _mm256_sub_pd(a, bv));
  }
  XELO_TARGET_AVX2 static bool all_at_most(const reg& a,
                                           const reg& bv) noexcept {
    return _mm256_movemask_pd(_mm256_cmp_pd(a, bv, _CMP_LE_OQ)) == 0xF;
  }
  XELO_TARGET_AVX2 static void raise(reg& acc, const reg& x) noexcept {
    acc = _mm256_max_pd(x, acc);
  }
  XELO_TARGET_AVX2 static double largest(const reg& acc) noexcept {
    double lanes_of[4];
    _mm256_storeu_pd(lanes_of, acc);
    double out = 0.0;
    for (double x : lanes_of) {
      out = x > out ? x : out;
    }
    return out;
  }
  // settle_missed's operations.
  XELO_TARGET_AVX2 static void failed(mask& bad, const mask& ok) noexcept {
    bad = _mm256_castsi256_pd(
        _mm256_cmpeq_epi64(_mm256_castpd_si256(ok), _mm256_setzero_si256()));
  }
  XELO_TARGET_AVX2 static void gather(reg& out, const reg& x, const mask& m,
                                      const index& k,
                                      const double* b) noexcept {
    out = _mm256_mask_i32gather_pd(x, b, k, m, 8);
  }
  template <int p, int q>
  XELO_TARGET_AVX2 static void both(mask& out, const mask& in, const reg& a,
                                    const reg& bv, const reg& c,
                                    const reg& d) noexcept {
    out = _mm256_and_pd(
        in, _mm256_and_pd(_mm256_cmp_pd(a, bv, p), _mm256_cmp_pd(c, d, q)));
  }
  template <int p>
  XELO_TARGET_AVX2 static void one(mask& out, const mask& in, const reg& a,
                                   const reg& bv) noexcept {
    out = _mm256_and_pd(in, _mm256_cmp_pd(a, bv, p));
  }
  XELO_TARGET_AVX2 static void
  gather_beyond(reg& out, const reg& x, const mask& higher, const mask& lower,
                const reg& j, const reg& one, const double* b) noexcept {
    const __m256d beyond =
        _mm256_blendv_pd(_mm256_sub_pd(j, one),
                         _mm256_add_pd(j, _mm256_add_pd(one, one)), higher);
    out = _mm256_mask_i32gather_pd(x, b, _mm256_cvttpd_epi32(beyond),
                                   _mm256_or_pd(higher, lower), 8);
  }
  XELO_TARGET_AVX2 static void store_moved(std::int32_t* idx, const reg& j,
                                           const mask& up, const mask& down,
                                           const reg& one) noexcept {
    const __m256d j2 = _mm256_sub_pd(_mm256_add_pd(j, _mm256_and_pd(up, one)),
                                     _mm256_and_pd(down, one));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(idx), _mm256_cvttpd_epi32(j2));
  }
  XELO_TARGET_AVX2 static unsigned int missed(const mask& ok, const mask& in,
                                              const mask& up,
                                              const mask& down) noexcept {
    return 0xFU & ~static_cast<unsigned int>(_mm256_movemask_pd(_mm256_or_pd(
                      _mm256_or_pd(ok, in), _mm256_or_pd(up, down))));
  }
};

// The inner edges of inner_edges_are from edge i on, Ops::lanes at a time
// while that many inner edges remain; i is left at the first edge not
// checked. Written once over a width's operations, and always inlined into
// that width's edges struct, whose target they then share.
template <class Ops>
XELO_ALWAYS_INLINE inline bool edges_recomputed(const double* b, std::size_t m,
                                                double step, double base,
                                                std::size_t& i) noexcept {
  typename Ops::reg s;
  typename Ops::reg c;
  typename Ops::reg width;
  typename Ops::reg at;
  Ops::set1(s, step);
  Ops::set1(c, base);
  Ops::set1(width, as_double(Ops::lanes));
  Ops::iota(at, as_double(i));
  for (; i + Ops::lanes < m; i += Ops::lanes) {
    typename Ops::reg e;
    typename Ops::reg x;
    Ops::recompute(e, at, s, c);
    Ops::load(x, b + i);
    if (!Ops::all_equal(e, x)) {
      return false;
    }
    Ops::add(at, at, width);
  }
  return true;
}

// The strays of stray_within of edges [i, m), Ops::lanes at a time, into d.
template <class Ops>
XELO_ALWAYS_INLINE inline bool
strays_recomputed(const double* b, std::size_t m, double step, double base,
                  double limit, std::size_t& i, double& d) noexcept {
  typename Ops::reg s;
  typename Ops::reg c;
  typename Ops::reg most;
  typename Ops::reg width;
  typename Ops::reg at;
  typename Ops::reg acc;
  Ops::set1(s, step);
  Ops::set1(c, base);
  Ops::set1(most, limit);
  Ops::set1(width, as_double(Ops::lanes));
  Ops::iota(at, as_double(i));
  Ops::set1(acc, 0.0);
  for (; i + Ops::lanes <= m; i += Ops::lanes) {
    typename Ops::reg e;
    typename Ops::reg x;
    typename Ops::reg off;
    Ops::recompute(e, at, s, c);
    Ops::load(x, b + i);
    Ops::abs_diff(off, x, e);
    if (!Ops::all_at_most(off, most)) {
      return false;
    }
    Ops::raise(acc, off);
    Ops::add(at, at, width);
  }
  d = Ops::largest(acc);
  return true;
}

// The edge checks of each width (the Path of inner_edges_are and
// stray_within).
struct avx512_edges {
  XELO_TARGET_AVX512 static bool inner_edges(const double* b, std::size_t m,
                                             double step, double base,
                                             std::size_t& i) noexcept {
    return edges_recomputed<avx512_ops>(b, m, step, base, i);
  }
  XELO_TARGET_AVX512 static bool stray(const double* b, std::size_t m,
                                       double step, double base, double limit,
                                       std::size_t& i, double& d) noexcept {
    return strays_recomputed<avx512_ops>(b, m, step, base, limit, i, d);
  }
};

struct avx2_edges {
  XELO_TARGET_AVX2 static bool inner_edges(const double* b, std::size_t m,
                                           double step, double base,
                                           std::size_t& i) noexcept {
    return edges_recomputed<avx2_ops>(b, m, step, base, i);
  }
  XELO_TARGET_AVX2 static bool stray(const double* b, std::size_t m,
                                     double step, double base, double limit,
                                     std::size_t& i, double& d) noexcept {
    return strays_recomputed<avx2_ops>(b, m, step, base, limit, i, d);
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

// The values of a vector that failed the check (the lanes of ok unset),
// settled against the stored edges: b[j] < x <= b[j + 1] with bin j's
// edges gathered, else the neighbouring bin that x lies towards, with the
// one edge beyond gathered (b[j + 2] for a value above b[j + 1], b[j - 1]
// for one at or below b[j]); the bins into idx, and what misses again (out
// of range, NaN, further off) through the search (settle_lanes). Written
// once over the operations of a width (avx512_ops, avx2_ops), which take
// and give their vectors by reference, so that no vector passes a call:
// always inlined into its kernel, whose target its operations then take.
template <class Ops, bool weighted, class Consts>
XELO_ALWAYS_INLINE inline void
settle_missed(const Consts& c, const double* b, std::size_t m,
              const typename Ops::reg& X, const typename Ops::reg& j,
              const typename Ops::index& k, const typename Ops::mask& ok,
              const double* x, const unsigned int* w, std::int32_t* idx,
              unsigned int* hits, kernel_rest& rest) noexcept {
  typename Ops::mask bad;
  Ops::failed(bad, ok);
  typename Ops::reg e0;
  typename Ops::reg e1;
  Ops::gather(e0, X, bad, k, b);
  Ops::gather(e1, X, bad, k, b + 1);
  typename Ops::mask in;
  typename Ops::mask higher;
  typename Ops::mask lower;
  Ops::template both<_CMP_LT_OQ, _CMP_LE_OQ>(in, bad, e0, X, X, e1);
  Ops::template both<_CMP_GT_OQ, _CMP_LT_OQ>(higher, bad, X, e1, j, c.jmax);
  Ops::template both<_CMP_LE_OQ, _CMP_GT_OQ>(lower, bad, X, e0, j, c.zero);
  typename Ops::reg e2;
  Ops::gather_beyond(e2, X, higher, lower, j, c.one, b);
  typename Ops::mask up;
  typename Ops::mask down;
  Ops::template one<_CMP_LE_OQ>(up, higher, X, e2);
  Ops::template one<_CMP_LT_OQ>(down, lower, e2, X);
  Ops::store_moved(idx, j, up, down, c.one);
  settle_lanes<weighted>(Ops::missed(ok, in, up, down), x, w, m, b, hits, rest,
                         idx);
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
    settle_missed<avx512_ops, weighted>(c, b, m, X, j, k, ok, x, w, idx, hits,
                                        rest);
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
    settle_missed<avx2_ops, weighted>(c, b, m, X, j, k, okv, x, w, idx, hits,
                                      rest);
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
