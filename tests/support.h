// Small helpers shared by the tests.
#ifndef XELO_TESTS_SUPPORT_H
#define XELO_TESTS_SUPPORT_H

#include <xelo/dense1D.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace xelo_test {

using dvec = xelo::dense1D<double, 8>;

// An empty v gives an empty result, which tests use as a sample or layout without values.
inline dvec vec(const std::vector<double>& v) {
  dvec out;
  out.resize(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    out[i] = v[i];
  }
  return out;
}

// n values from, from + step, ...
inline dvec ramp(std::size_t n, double from, double step) {
  dvec v;
  v.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Computed from i rather than by repeated addition, so rounding errors do not build up along
    // the ramp.
    v[i] = from + static_cast<double>(i) * step;
  }
  return v;
}

// The bit pattern of v: tells 0.0 from -0.0 and lets equal NaNs compare equal, which == cannot do.
inline std::uint64_t bits(double v) {
  std::uint64_t u = 0;
  std::memcpy(&u, &v, sizeof u);
  return u;
}

} // namespace xelo_test

#endif
