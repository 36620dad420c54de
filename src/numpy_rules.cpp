#include "numpy_rules.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__) && !defined(XELO_PORTABLE)
#include <emmintrin.h>
#define XELO_RULES_SSE2 1
#define XELO_RULES_INLINE inline __attribute__((always_inline))
#endif
// The AVX2 forms, picked at run time where the processor has AVX2:
// compiled for that target alone, beside the baseline.
#if defined(XELO_RULES_SSE2) && defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define XELO_RULES_AVX2 1
#define XELO_RULES_TARGET_AVX2 __attribute__((target("avx2")))
#endif

namespace xelo {
namespace misc {
namespace detail {

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// The vector operations of the NaN scan, one struct a width; the scan
// itself (nan_scan) is written once over them. They take and give their
// vectors by reference, so that no vector passes a call of the scan, whose
// own target is the baseline's until it is inlined.
#if defined(XELO_RULES_SSE2)
struct sse2_ops {
  using reg = __m128d;
  static constexpr std::size_t width = 2;
  static void zero(reg& r) { r = _mm_setzero_pd(); }
  static void load(reg& r, const double* p) { r = _mm_loadu_pd(p); }
  static void store(double* p, const reg& r) { _mm_storeu_pd(p, r); }
  // m |= a or b unordered: one compare tests both.
  static void add_unordered(reg& m, const reg& a, const reg& b) {
    m = _mm_or_pd(m, _mm_cmpunord_pd(a, b));
  }
  static bool any(const reg& m0, const reg& m1) {
    return _mm_movemask_pd(_mm_or_pd(m0, m1)) != 0;
  }
};
#endif

#if defined(XELO_RULES_AVX2)
struct avx2_ops {
  using reg = __m256d;
  static constexpr std::size_t width = 4;
  XELO_RULES_TARGET_AVX2 static void zero(reg& r) { r = _mm256_setzero_pd(); }
  XELO_RULES_TARGET_AVX2 static void load(reg& r, const double* p) {
    r = _mm256_loadu_pd(p);
  }
  XELO_RULES_TARGET_AVX2 static void store(double* p, const reg& r) {
    _mm256_storeu_pd(p, r);
  }
  XELO_RULES_TARGET_AVX2 static void add_unordered(reg& m, const reg& a,
                                                   const reg& b) {
    m = _mm256_or_pd(m, _mm256_cmp_pd(a, b, _CMP_UNORD_Q));
  }
  XELO_RULES_TARGET_AVX2 static bool any(const reg& m0, const reg& m1) {
    return _mm256_movemask_pd(_mm256_or_pd(m0, m1)) != 0;
  }
};
#endif

#if defined(XELO_RULES_SSE2)
// Whether any of x[0 .. n-1] is NaN, copying them to out on the way when
// Copy: four vectors a step, two at a time into one of two running masks,
// the last values one by one. Always inlined, so that the AVX2 form's
// operations are compiled into its AVX2 caller.
template <class V, bool Copy>
XELO_RULES_INLINE bool nan_scan(const double* x, std::size_t n, double* out) {
  constexpr std::size_t w = V::width;
  std::size_t i = 0;
  typename V::reg nan0;
  typename V::reg nan1;
  V::zero(nan0);
  V::zero(nan1);
  for (; i + 4 * w <= n; i += 4 * w) {
    typename V::reg a;
    typename V::reg b;
    typename V::reg c;
    typename V::reg d;
    V::load(a, x + i);
    V::load(b, x + i + w);
    V::load(c, x + i + 2 * w);
    V::load(d, x + i + 3 * w);
    V::add_unordered(nan0, a, b);
    V::add_unordered(nan1, c, d);
    if (Copy) {
      V::store(out + i, a);
      V::store(out + i + w, b);
      V::store(out + i + 2 * w, c);
      V::store(out + i + 3 * w, d);
    }
  }
  bool any = V::any(nan0, nan1);
  for (; i < n; ++i) {
    if (Copy) {
      out[i] = x[i];
    }
    any |= x[i] != x[i];
  }
  return any;
}
#endif

#if defined(XELO_RULES_AVX2)
XELO_RULES_TARGET_AVX2 bool any_nan_avx2(const double* x, std::size_t n) {
  return nan_scan<avx2_ops, false>(x, n, nullptr);
}
XELO_RULES_TARGET_AVX2 bool copy_any_nan_avx2(const double* x, std::size_t n,
                                              double* out) {
  return nan_scan<avx2_ops, true>(x, n, out);
}
#endif

// The lanes of finite_extremes: l[k] and h[k] take the values x[j] with
// j % 8 == k, over the first n / 8 * 8 values, of which it returns the
// count. minpd(a, m) is a < m ? a : m and maxpd(c, m) is c > m ? c : m, lane
// by lane, the scalar rules of finite_extremes. Taken straight on the
// values, they already pass over NaN (every comparison with it is false)
// and over +inf in the minimum and -inf in the maximum; only -inf in the
// minimum or +inf in the maximum tells of an infinity to mask. So each
// block of values goes through the plain min/max first, and a block whose
// lanes then show such an infinity is done again, while it is still in the
// cache, with the non-finite values masked out.
#if defined(XELO_RULES_SSE2)
constexpr std::size_t extremes_block = 2048;
#endif

#if defined(XELO_RULES_AVX2)
XELO_RULES_TARGET_AVX2 std::size_t extremes_avx2(const double* x, std::size_t n,
                                                 double* l, double* h) {
  const __m256d pinf = _mm256_set1_pd(inf);
  const __m256d ninf = _mm256_set1_pd(-inf);
  __m256d lv[2] = {_mm256_loadu_pd(l), _mm256_loadu_pd(l + 4)};
  __m256d hv[2] = {_mm256_loadu_pd(h), _mm256_loadu_pd(h + 4)};
  std::size_t i = 0;
  while (i + 8 <= n) {
    const std::size_t end = i + std::min(extremes_block, (n - i) / 8 * 8);
    const __m256d l0[2] = {lv[0], lv[1]};
    const __m256d h0[2] = {hv[0], hv[1]};
    for (std::size_t j = i; j < end; j += 8) {
      for (std::size_t k = 0; k < 2; ++k) {
        const __m256d v = _mm256_loadu_pd(x + j + 4 * k);
        lv[k] = _mm256_min_pd(v, lv[k]);
        hv[k] = _mm256_max_pd(v, hv[k]);
      }
    }
    __m256d seen = _mm256_setzero_pd();
    for (std::size_t k = 0; k < 2; ++k) {
      seen = _mm256_or_pd(seen, _mm256_cmp_pd(lv[k], ninf, _CMP_EQ_OQ));
      seen = _mm256_or_pd(seen, _mm256_cmp_pd(hv[k], pinf, _CMP_EQ_OQ));
    }
    if (_mm256_movemask_pd(seen) != 0) {
      for (std::size_t k = 0; k < 2; ++k) {
        lv[k] = l0[k];
        hv[k] = h0[k];
      }
      for (std::size_t j = i; j < end; j += 8) {
        for (std::size_t k = 0; k < 2; ++k) {
          const __m256d v = _mm256_loadu_pd(x + j + 4 * k);
          const __m256d d = _mm256_sub_pd(v, v);
          const __m256d finite = _mm256_cmp_pd(d, d, _CMP_ORD_Q);
          lv[k] = _mm256_min_pd(_mm256_blendv_pd(pinf, v, finite), lv[k]);
          hv[k] = _mm256_max_pd(_mm256_blendv_pd(ninf, v, finite), hv[k]);
        }
      }
    }
    i = end;
  }
  for (std::size_t k = 0; k < 2; ++k) {
    _mm256_storeu_pd(l + 4 * k, lv[k]);
    _mm256_storeu_pd(h + 4 * k, hv[k]);
  }
  return i;
}
#endif

#if !defined(XELO_PORTABLE)
std::size_t extremes_lanes(const double* x, std::size_t n, double* l,
                           double* h) {
#if defined(XELO_RULES_AVX2)
  if (avx2_on().load(std::memory_order_relaxed)) {
    return extremes_avx2(x, n, l, h);
  }
#endif
  std::size_t i = 0;
#if defined(XELO_RULES_SSE2)
  const __m128d pinf = _mm_set1_pd(inf);
  const __m128d ninf = _mm_set1_pd(-inf);
  __m128d lv[4];
  __m128d hv[4];
  for (std::size_t k = 0; k < 4; ++k) {
    lv[k] = _mm_loadu_pd(l + 2 * k);
    hv[k] = _mm_loadu_pd(h + 2 * k);
  }
  while (i + 8 <= n) {
    const std::size_t end = i + std::min(extremes_block, (n - i) / 8 * 8);
    const __m128d l0[4] = {lv[0], lv[1], lv[2], lv[3]};
    const __m128d h0[4] = {hv[0], hv[1], hv[2], hv[3]};
    for (std::size_t j = i; j < end; j += 8) {
      for (std::size_t k = 0; k < 4; ++k) {
        const __m128d v = _mm_loadu_pd(x + j + 2 * k);
        lv[k] = _mm_min_pd(v, lv[k]);
        hv[k] = _mm_max_pd(v, hv[k]);
      }
    }
    __m128d seen = _mm_setzero_pd();
    for (std::size_t k = 0; k < 4; ++k) {
      seen = _mm_or_pd(seen, _mm_or_pd(_mm_cmpeq_pd(lv[k], ninf),
                                       _mm_cmpeq_pd(hv[k], pinf)));
    }
    if (_mm_movemask_pd(seen) != 0) {
      for (std::size_t k = 0; k < 4; ++k) {
        lv[k] = l0[k];
        hv[k] = h0[k];
      }
      for (std::size_t j = i; j < end; j += 8) {
        for (std::size_t k = 0; k < 4; ++k) {
          const __m128d v = _mm_loadu_pd(x + j + 2 * k);
          const __m128d finite =
              _mm_cmpord_pd(_mm_sub_pd(v, v), _mm_sub_pd(v, v));
          const __m128d a =
              _mm_or_pd(_mm_and_pd(finite, v), _mm_andnot_pd(finite, pinf));
          const __m128d c =
              _mm_or_pd(_mm_and_pd(finite, v), _mm_andnot_pd(finite, ninf));
          lv[k] = _mm_min_pd(a, lv[k]);
          hv[k] = _mm_max_pd(c, hv[k]);
        }
      }
    }
    i = end;
  }
  for (std::size_t k = 0; k < 4; ++k) {
    _mm_storeu_pd(l + 2 * k, lv[k]);
    _mm_storeu_pd(h + 2 * k, hv[k]);
  }
#else
  for (; i + 8 <= n; i += 8) {
    for (std::size_t k = 0; k < 8; ++k) {
      const double v = x[i + k];
      const double d = v - v; // 0 when v is finite, NaN otherwise
      const bool finite = d == d;
      const double a = finite ? v : inf;
      const double c = finite ? v : -inf;
      l[k] = a < l[k] ? a : l[k];
      h[k] = c > h[k] ? c : h[k];
    }
  }
#endif
  return i;
}
#endif

#if defined(XELO_RULES_AVX2)
// The lanes in two AVX2 vectors (lanes 0-3 and 4-7), each lane with the
// operations of the SSE2 form, so with its bits; eight vectors in
// registers where the SSE2 form spills. Returns how many values it took
// (a multiple of eight).
XELO_RULES_TARGET_AVX2 std::size_t real_stats_avx2(const double* x,
                                                   const double* w,
                                                   std::size_t n,
                                                   stat_lanes& s) {
  const __m256d pinf = _mm256_set1_pd(inf);
  const __m256d ninf = _mm256_set1_pd(-inf);
  const __m256d zero = _mm256_setzero_pd();
  __m256d lv[2];
  __m256d hv[2];
  __m256d sv[2];
  __m256d uv[2];
  for (std::size_t k = 0; k < 2; ++k) {
    lv[k] = _mm256_loadu_pd(s.lo + 4 * k);
    hv[k] = _mm256_loadu_pd(s.hi + 4 * k);
    sv[k] = _mm256_loadu_pd(s.sum + 4 * k);
    uv[k] = _mm256_cmp_pd(_mm256_loadu_pd(s.used + 4 * k), zero, _CMP_NEQ_OQ);
  }
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    for (std::size_t k = 0; k < 2; ++k) {
      const __m256d v = _mm256_loadu_pd(x + i + 4 * k);
      const __m256d wt = _mm256_loadu_pd(w + i + 4 * k);
      const __m256d use = _mm256_and_pd(_mm256_cmp_pd(wt, zero, _CMP_NEQ_UQ),
                                        _mm256_cmp_pd(v, v, _CMP_ORD_Q));
      lv[k] = _mm256_min_pd(_mm256_blendv_pd(pinf, v, use), lv[k]);
      hv[k] = _mm256_max_pd(_mm256_blendv_pd(ninf, v, use), hv[k]);
      sv[k] = _mm256_add_pd(sv[k], _mm256_and_pd(use, _mm256_mul_pd(wt, v)));
      uv[k] = _mm256_or_pd(uv[k], use);
    }
  }
  for (std::size_t k = 0; k < 2; ++k) {
    _mm256_storeu_pd(s.lo + 4 * k, lv[k]);
    _mm256_storeu_pd(s.hi + 4 * k, hv[k]);
    _mm256_storeu_pd(s.sum + 4 * k, sv[k]);
    const int u = _mm256_movemask_pd(uv[k]);
    for (std::size_t l = 0; l < 4; ++l) {
      s.used[4 * k + l] = (u & (1 << l)) != 0 ? 1.0 : 0.0;
    }
  }
  return i;
}
#endif

#if defined(XELO_RULES_SSE2)
std::size_t real_stats_sse2(const double* x, const double* w, std::size_t n,
                            stat_lanes& s) {
  const __m128d pinf = _mm_set1_pd(inf);
  const __m128d ninf = _mm_set1_pd(-inf);
  const __m128d zero = _mm_setzero_pd();
  __m128d lv[4];
  __m128d hv[4];
  __m128d sv[4];
  __m128d uv[4];
  for (std::size_t k = 0; k < 4; ++k) {
    lv[k] = _mm_loadu_pd(s.lo + 2 * k);
    hv[k] = _mm_loadu_pd(s.hi + 2 * k);
    sv[k] = _mm_loadu_pd(s.sum + 2 * k);
    uv[k] = _mm_cmpneq_pd(_mm_loadu_pd(s.used + 2 * k), zero);
  }
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    for (std::size_t k = 0; k < 4; ++k) {
      const __m128d v = _mm_loadu_pd(x + i + 2 * k);
      const __m128d wt = _mm_loadu_pd(w + i + 2 * k);
      const __m128d use =
          _mm_and_pd(_mm_cmpneq_pd(wt, zero), _mm_cmpord_pd(v, v));
      const __m128d a = _mm_or_pd(_mm_and_pd(use, v), _mm_andnot_pd(use, pinf));
      const __m128d c = _mm_or_pd(_mm_and_pd(use, v), _mm_andnot_pd(use, ninf));
      lv[k] = _mm_min_pd(a, lv[k]);
      hv[k] = _mm_max_pd(c, hv[k]);
      sv[k] = _mm_add_pd(sv[k], _mm_and_pd(use, _mm_mul_pd(wt, v)));
      uv[k] = _mm_or_pd(uv[k], use);
    }
  }
  for (std::size_t k = 0; k < 4; ++k) {
    _mm_storeu_pd(s.lo + 2 * k, lv[k]);
    _mm_storeu_pd(s.hi + 2 * k, hv[k]);
    _mm_storeu_pd(s.sum + 2 * k, sv[k]);
    const int u = _mm_movemask_pd(uv[k]);
    s.used[2 * k] = (u & 1) != 0 ? 1.0 : 0.0;
    s.used[2 * k + 1] = (u & 2) != 0 ? 1.0 : 0.0;
  }
  return i;
}
#endif

// numpy's pairwise sum of a[0 .. n-1] (its pairwise_sum): eight running
// sums for up to 128 values, halves above.
double pairwise_sum(const double* a, std::size_t n) {
  if (n < 8) {
    double r = -0.0;
    for (std::size_t i = 0; i < n; ++i) {
      r += a[i];
    }
    return r;
  }
  if (n <= 128) {
    double r[8];
    for (std::size_t j = 0; j < 8; ++j) {
      r[j] = a[j];
    }
    std::size_t i = 8;
    for (; i < n - n % 8; i += 8) {
      for (std::size_t j = 0; j < 8; ++j) {
        r[j] += a[i + j];
      }
    }
    double res =
        ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
    for (; i < n; ++i) {
      res += a[i];
    }
    return res;
  }
  std::size_t half = n / 2;
  half -= half % 8;
  return pairwise_sum(a, half) + pairwise_sum(a + half, n - half);
}

} // namespace

void uniform_edges(std::size_t n, double lo, double hi, double* e) {
  const double dn = static_cast<double>(n);
  const double step = (hi - lo) / dn;
  const double span = hi - lo;
  const double half = hi / dn / 2.0 - lo / dn / 2.0;
  for (std::size_t i = 0; i <= n; ++i) {
    const double di = static_cast<double>(i);
    if (step == 0.0 && hi > lo) {
      e[i] = di / dn * span + lo;
    } else if (std::isfinite(step)) {
      e[i] = di * step + lo;
    } else {
      e[i] = (di * half + lo / 2.0) * 2.0;
    }
  }
  e[0] = lo;
  e[n] = hi;
  for (std::size_t i = 0; i <= n; ++i) {
    e[i] = std::min(e[i], hi);
    if (i > 0) {
      e[i] = std::max(e[i], e[i - 1]);
    }
  }
}

bool library_edges(double* e, std::size_t size, bool closed_left,
                   bool first_closed) {
  if (closed_left) {
    const bool low_closed = e[0] == -inf;
    for (std::size_t i = 0; i + 1 < size; ++i) {
      e[i] = std::nextafter(e[i], -inf);
    }
    return low_closed;
  }
  if (first_closed) {
    e[0] = std::nextafter(e[0], -inf);
  }
  return false;
}

std::size_t neg_inf_bin(const double* e, std::size_t size) {
  std::size_t k = 0;
  while (k + 2 < size && e[k + 1] == -inf) {
    ++k;
  }
  return k;
}

std::atomic<bool>& avx2_on() {
#if defined(XELO_RULES_AVX2)
  static std::atomic<bool> on{__builtin_cpu_supports("avx2") != 0};
#else
  static std::atomic<bool> on{false};
#endif
  return on;
}

bool avx2_built() {
#if defined(XELO_RULES_AVX2)
  return true;
#else
  return false;
#endif
}

bool any_nan(const double* x, std::size_t n) {
#if defined(XELO_RULES_AVX2)
  if (avx2_on().load(std::memory_order_relaxed)) {
    return any_nan_avx2(x, n);
  }
#endif
#if defined(XELO_RULES_SSE2)
  return nan_scan<sse2_ops, false>(x, n, nullptr);
#else
  bool any = false;
  for (std::size_t i = 0; i < n; ++i) {
    any |= x[i] != x[i];
  }
  return any;
#endif
}

bool copy_any_nan(const double* x, std::size_t n, double* out) {
#if defined(XELO_RULES_AVX2)
  // One pass, the compares in the shadow of the loads (faster than a copy
  // and a scan of the copy); the baseline copies, then scans in the cache.
  if (avx2_on().load(std::memory_order_relaxed)) {
    return copy_any_nan_avx2(x, n, out);
  }
#endif
  if (n != 0) {
    std::memcpy(out, x, n * sizeof(double));
  }
  return any_nan(out, n);
}

std::size_t drop_nan(double* buf, std::size_t n) {
  std::size_t k = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double v = buf[i];
    buf[k] = v;
    k += static_cast<std::size_t>(v == v);
  }
  return k;
}

void finite_extremes(const double* x, std::size_t n, double& lo, double& hi) {
#if defined(XELO_PORTABLE)
  // One running minimum and maximum: the same extremes, the first zero
  // among zeros, in the least code (the page's size has a budget).
  double l = lo;
  double h = hi;
  for (std::size_t i = 0; i < n; ++i) {
    const double v = x[i];
    if (std::isfinite(v)) {
      l = v < l ? v : l;
      h = v > h ? v : h;
    }
  }
  lo = l;
  hi = h;
#else
  constexpr std::size_t lanes = 8;
  double l[lanes];
  double h[lanes];
  for (std::size_t k = 0; k < lanes; ++k) {
    l[k] = inf;
    h[k] = -inf;
  }
  std::size_t i = extremes_lanes(x, n, l, h);
  for (; i < n; ++i) {
    const double v = x[i];
    if (std::isfinite(v)) {
      l[0] = v < l[0] ? v : l[0];
      h[0] = v > h[0] ? v : h[0];
    }
  }
  const double lo0 = lo;
  const double hi0 = hi;
  for (std::size_t k = 0; k < lanes; ++k) {
    lo = l[k] < lo ? l[k] : lo;
    hi = h[k] > hi ? h[k] : hi;
  }
  // A zero extreme new in this call: the first zero of x.
  const bool zero_lo = lo == 0.0 && !(lo0 == 0.0);
  const bool zero_hi = hi == 0.0 && !(hi0 == 0.0);
  if (zero_lo || zero_hi) {
    for (std::size_t j = 0; j < n; ++j) {
      if (x[j] == 0.0) {
        lo = zero_lo ? x[j] : lo;
        hi = zero_hi ? x[j] : hi;
        break;
      }
    }
  }
#endif
}

stat_lanes::stat_lanes() {
  for (std::size_t l = 0; l < lanes; ++l) {
    lo[l] = inf;
    hi[l] = -inf;
    sum[l] = 0.0;
    used[l] = 0.0;
  }
}

void real_stats_add(const double* x, const double* w, std::size_t n,
                    stat_lanes& s) {
  constexpr std::size_t lanes = stat_lanes::lanes;
  std::size_t i = 0;
#if defined(XELO_RULES_AVX2)
  if (avx2_on().load(std::memory_order_relaxed)) {
    i = real_stats_avx2(x, w, n, s);
  } else {
    i = real_stats_sse2(x, w, n, s);
  }
#elif defined(XELO_RULES_SSE2)
  i = real_stats_sse2(x, w, n, s);
#endif
  // The lanes in a copy of this call's own, which no store through x or w
  // can reach: they stay in registers.
  stat_lanes own = s;
  double* lo = own.lo;
  double* hi = own.hi;
  double* sum = own.sum;
  double* used = own.used;
  for (; i + lanes <= n; i += lanes) {
    for (std::size_t l = 0; l < lanes; ++l) {
      const double v = x[i + l];
      const double wt = w[i + l];
      const bool use = (wt != 0.0) & (v == v);
      const double a = use ? v : inf;
      const double c = use ? v : -inf;
      const double t = use ? wt * v : 0.0;
      lo[l] = a < lo[l] ? a : lo[l];
      hi[l] = c > hi[l] ? c : hi[l];
      sum[l] = sum[l] + t;
      used[l] = use ? 1.0 : used[l];
    }
  }
  for (; i < n; ++i) {
    const double v = x[i];
    const double wt = w[i];
    if (wt != 0.0 && v == v) {
      lo[0] = v < lo[0] ? v : lo[0];
      hi[0] = v > hi[0] ? v : hi[0];
      sum[0] = wt * v + sum[0];
      used[0] = 1.0;
    }
  }
  s = own;
}

void real_stats::fold(const stat_lanes& s) {
  double t = 0.0;
  for (std::size_t l = 0; l < stat_lanes::lanes; ++l) {
    min = s.lo[l] < min ? s.lo[l] : min;
    max = s.hi[l] > max ? s.hi[l] : max;
    t = t + s.sum[l];
    any |= s.used[l] != 0.0;
  }
  sum = sum + t;
}

void real_stats::add_chunks(const double* x, const double* w, std::size_t n) {
  for (std::size_t at = 0; at < n; at += real_chunk) {
    const std::size_t len = std::min(real_chunk, n - at);
    stat_lanes lanes;
    real_stats_add(x + at, w + at, len, lanes);
    fold(lanes);
  }
}

double numpy_sum(const double* a, std::size_t n) {
  // numpy's reduction adds its buffers of 8192 values to the identity 0,
  // each buffer's sum pairwise.
  constexpr std::size_t buffer = 8192;
  double r = 0.0;
  for (std::size_t at = 0; at < n; at += buffer) {
    r += pairwise_sum(a + at, std::min(buffer, n - at));
  }
  return r;
}

} // namespace detail
} // namespace misc
} // namespace xelo
