// numpy's rules, bit for bit: the edges of n equal bins (linspace) and the
// closed='left' edges moved a double down, the NaN scan the count makes of
// each chunk, and the finite range in lanes.
#include "reader.h"

namespace xelo::misc::detail::python {

namespace {

#if defined(XELO_AVX2)
XELO_TARGET_AVX2 bool any_nan_avx2(const double* x, std::size_t n) {
  std::size_t i = 0;
  __m256d nan0 = _mm256_setzero_pd();
  __m256d nan1 = _mm256_setzero_pd();
  for (; i + 16 <= n; i += 16) {
    const __m256d a = _mm256_loadu_pd(x + i);
    const __m256d b = _mm256_loadu_pd(x + i + 4);
    const __m256d c = _mm256_loadu_pd(x + i + 8);
    const __m256d d = _mm256_loadu_pd(x + i + 12);
    nan0 = _mm256_or_pd(nan0, _mm256_cmp_pd(a, b, _CMP_UNORD_Q));
    nan1 = _mm256_or_pd(nan1, _mm256_cmp_pd(c, d, _CMP_UNORD_Q));
  }
  bool any = _mm256_movemask_pd(_mm256_or_pd(nan0, nan1)) != 0;
  for (; i < n; ++i) {
    any |= x[i] != x[i];
  }
  return any;
}
#endif

#if defined(XELO_AVX2)
XELO_TARGET_AVX2 bool copy_any_nan_avx2(const double* x, std::size_t n,
                                        double* out) {
  std::size_t i = 0;
  __m256d nan0 = _mm256_setzero_pd();
  __m256d nan1 = _mm256_setzero_pd();
  for (; i + 16 <= n; i += 16) {
    const __m256d a = _mm256_loadu_pd(x + i);
    const __m256d b = _mm256_loadu_pd(x + i + 4);
    const __m256d c = _mm256_loadu_pd(x + i + 8);
    const __m256d d = _mm256_loadu_pd(x + i + 12);
    nan0 = _mm256_or_pd(nan0, _mm256_cmp_pd(a, b, _CMP_UNORD_Q));
    nan1 = _mm256_or_pd(nan1, _mm256_cmp_pd(c, d, _CMP_UNORD_Q));
    _mm256_storeu_pd(out + i, a);
    _mm256_storeu_pd(out + i + 4, b);
    _mm256_storeu_pd(out + i + 8, c);
    _mm256_storeu_pd(out + i + 12, d);
  }
  bool any = _mm256_movemask_pd(_mm256_or_pd(nan0, nan1)) != 0;
  for (; i < n; ++i) {
    out[i] = x[i];
    any |= x[i] != x[i];
  }
  return any;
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
constexpr std::size_t extremes_block = 2048;

#if defined(XELO_AVX2)
XELO_TARGET_AVX2 std::size_t extremes_avx2(const double* x, std::size_t n,
                                           double* l, double* h) {
  const __m256d pinf = _mm256_set1_pd(std::numeric_limits<double>::infinity());
  const __m256d ninf = _mm256_set1_pd(-std::numeric_limits<double>::infinity());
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

std::size_t extremes_lanes(const double* x, std::size_t n, double* l,
                           double* h) {
#if defined(XELO_AVX2)
  if (avx2_on().load(std::memory_order_relaxed)) {
    return extremes_avx2(x, n, l, h);
  }
#endif
  constexpr double inf = std::numeric_limits<double>::infinity();
  std::size_t i = 0;
#if defined(XELO_SSE2)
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

// The smallest and largest finite value of x[0 .. n-1] into lo, hi (which
// start at +inf, -inf), in eight lanes without branches, which vectorise
// (numpy's reductions work the same way). Among equal extremes the first one
// in input order is kept, as a running min/max keeps it: only zeros differ
// from each other there (their sign), and a zero result is settled by a
// scan for the first zero.
void finite_extremes(const double* x, std::size_t n, double& lo, double& hi) {
  constexpr std::size_t lanes = 8;
  constexpr double inf = std::numeric_limits<double>::infinity();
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
  // A zero extreme new in this part: the first zero of the part.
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
}

// The smallest and largest finite value of the flattened [start, stop) of
// a into lo, hi, read straight from the array where it is native contiguous
// float64. No GIL needed.
void finite_range_part(reader& r, bool direct, double& lo, double& hi) {
  std::vector<double> buf;
  if (!direct) {
    buf.resize(chunk);
  }
  for (;;) {
    std::size_t got = 0;
    const double* p = r.next(buf.data(), direct ? 1U << 24 : chunk, got);
    if (got == 0) {
      break;
    }
    finite_extremes(p, got, lo, hi);
  }
}

// The smallest and largest finite value, or None when there is none. One
// pass over `threads` slices on as many threads; the slices' extremes are
// folded in input order with the rule of finite_extremes, so that the
// result (a zero's sign included) is that of one pass.
py::object finite_range(py::handle x, int threads) {
  if (threads < 1) {
    throw py::value_error("threads must be at least 1, got " +
                          std::to_string(threads));
  }
  array_ref a = real_array(x, "x");
  const npy_intp n = a.size();
  const bool direct = native_contiguous_double(a.a);
  const npy_intp parts = slices(n, threads);
  std::vector<reader> rx;
  for (npy_intp k = 0; k < parts; ++k) {
    rx.emplace_back(a.a, n * k / parts, n * (k + 1) / parts);
  }
  constexpr double inf = std::numeric_limits<double>::infinity();
  std::vector<double> los(static_cast<std::size_t>(parts), inf);
  std::vector<double> his(static_cast<std::size_t>(parts), -inf);
  {
    py::gil_scoped_release nogil;
    run_parts(parts, [&](npy_intp k) {
      const auto i = static_cast<std::size_t>(k);
      finite_range_part(rx[i], direct, los[i], his[i]);
    });
  }
  double lo = inf;
  double hi = -inf;
  for (std::size_t k = 0; k < los.size(); ++k) {
    lo = los[k] < lo ? los[k] : lo;
    hi = his[k] > hi ? his[k] : hi;
  }
  if (!(lo <= hi)) {
    return py::none();
  }
  return py::make_tuple(lo, hi);
}

} // namespace

vec uniform_layout(std::size_t n, double lo, double hi, bool left,
                   bool first_closed) {
  vec e;
  e.resize(n + 1);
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
  constexpr double down = -std::numeric_limits<double>::infinity();
  if (left) {
    for (std::size_t i = 0; i < n; ++i) {
      e[i] = std::nextafter(e[i], down);
    }
  } else if (first_closed) {
    e[0] = std::nextafter(e[0], down);
  }
  return e;
}

bool any_nan(const double* x, std::size_t n) {
#if defined(XELO_AVX2)
  if (avx2_on().load(std::memory_order_relaxed)) {
    return any_nan_avx2(x, n);
  }
#endif
  std::size_t i = 0;
#if defined(XELO_SSE2)
  __m128d nan0 = _mm_setzero_pd();
  __m128d nan1 = _mm_setzero_pd();
  for (; i + 8 <= n; i += 8) {
    const __m128d a = _mm_loadu_pd(x + i);
    const __m128d b = _mm_loadu_pd(x + i + 2);
    const __m128d c = _mm_loadu_pd(x + i + 4);
    const __m128d d = _mm_loadu_pd(x + i + 6);
    nan0 = _mm_or_pd(nan0, _mm_cmpunord_pd(a, b));
    nan1 = _mm_or_pd(nan1, _mm_cmpunord_pd(c, d));
  }
  bool any = _mm_movemask_pd(_mm_or_pd(nan0, nan1)) != 0;
#else
  bool any = false;
#endif
  for (; i < n; ++i) {
    any |= x[i] != x[i];
  }
  return any;
}

bool copy_any_nan(const double* x, std::size_t n, double* out) {
#if defined(XELO_AVX2)
  if (avx2_on().load(std::memory_order_relaxed)) {
    return copy_any_nan_avx2(x, n, out);
  }
#endif
  std::memcpy(out, x, n * sizeof(double));
  return any_nan(out, n);
}

void register_numpy_rules(py::module_& m) {
  m.def(
      "_avx2",
      [](bool on) {
#if defined(XELO_AVX2)
        on = on && __builtin_cpu_supports("avx2") != 0;
#else
        on = false;
#endif
        return avx2_on().exchange(on);
      },
      py::arg("on"),
      "For the tests: run the AVX2 forms of the NaN and finite-range scans "
      "(where the processor has them) or the baseline; returns the old "
      "setting.");
  m.def("finite_range", &finite_range, py::arg("x"), py::arg("threads") = 1,
        "(smallest, largest) finite value of x, or None; on up to `threads` "
        "threads.");
}

} // namespace xelo::misc::detail::python
