// A small, deliberately naive model of the histogram's documented rules,
// used by the fuzzer and by the randomised tests as the reference.
//
// It keeps its data in std::vector, finds bins by a linear scan and never
// shares code with the library. Where the library leaves the order of NaN
// boundaries to itself, the model marks the layout "loose" and the
// comparison checks only what is fixed: the non-NaN boundaries, every value
// counted exactly once (the counts' total) and the statistics.
#ifndef XELO_FUZZ_MODEL_H
#define XELO_FUZZ_MODEL_H

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <xelo/misc/histogram.h>

namespace xelo_model {

inline std::uint64_t bits(double v) {
  std::uint64_t u = 0;
  std::memcpy(&u, &v, sizeof u);
  return u;
}

// Same bits, or both NaN (NaN payloads depend on operand order, which the
// rules do not fix for the sum).
inline bool same_or_both_nan(double a, double b) {
  return bits(a) == bits(b) || (std::isnan(a) && std::isnan(b));
}

struct model {
  std::vector<double> b;        // boundaries
  std::vector<std::uint32_t> h; // counters
  std::uint32_t smaller = 0;
  std::uint32_t larger = 0;
  double min = DBL_MAX;
  double max = -DBL_MAX;
  double sum = 0.0;
  bool loose = false;    // boundaries hold NaN: their order is not fixed
  std::uint32_t fed = 0; // total weight fed to a layout since the reset

  void reset() {
    smaller = larger = 0;
    min = DBL_MAX;
    max = -DBL_MAX;
    sum = 0.0;
    fed = 0;
  }

  void clear() {
    reset();
    b.clear();
    h.clear();
    loose = false;
  }

  void clear_hits() {
    reset();
    std::fill(h.begin(), h.end(), 0U);
  }

  void set_boundaries(std::vector<double> given) {
    clear();
    if (given.size() < 2) {
      return;
    }
    loose = std::any_of(given.begin(), given.end(),
                        [](double v) { return std::isnan(v); });
    if (!loose) {
      std::sort(given.begin(), given.end());
    }
    b = given;
    h.assign(given.size() - 1, 0U);
  }

  void set_uniform(std::size_t n, const std::vector<double>& values) {
    clear();
    if (values.empty() || n == 0) {
      return;
    }
    double lo = values[0];
    double hi = values[0];
    for (double v : values) {
      if (!(v >= lo)) {
        lo = v;
      }
      if (!(hi >= v)) {
        hi = v;
      }
    }
    volatile double step = (hi - lo) / static_cast<double>(n);
    b.resize(n + 1);
    for (std::size_t i = 0; i <= n; ++i) {
      volatile double product = static_cast<double>(i) * step;
      b[i] = product + lo;
    }
    h.assign(n, 0U);
    feed_batch(values);
  }

  void stats(double x, std::uint32_t w) {
    if (!(x >= min)) {
      min = x;
    }
    if (x > max) {
      max = x;
    }
    volatile double product = static_cast<double>(w) * x;
    sum = product + sum;
  }

  void count(double x, std::uint32_t w) {
    if (b.empty()) {
      return;
    }
    fed += w;
    if (loose) {
      return; // where it lands is not fixed; only the total is checked
    }
    if (!(x > b.front())) {
      smaller += w;
      return;
    }
    if (x > b.back()) {
      larger += w;
      return;
    }
    for (std::size_t j = 1; j < b.size(); ++j) {
      if (!(x > b[j])) {
        h[j - 1] += w;
        return;
      }
    }
  }

  void feed(double x, std::uint32_t w) {
    stats(x, w);
    count(x, w);
  }

  void feed_batch(const std::vector<double>& values) {
    if (b.empty()) {
      return;
    }
    for (double x : values) {
      feed(x, 1U);
    }
  }

  std::uint32_t total() const {
    std::uint32_t t = smaller + larger;
    for (std::uint32_t c : h) {
      t += c;
    }
    return t;
  }
};

// The statistics: extremes bit for bit, the sum and the mean bit for bit
// or both NaN.
inline bool bits_equal_stats(const xelo::misc::histogram& hist, const model& m,
                             std::ostringstream& out) {
  if (bits(hist.min_value()) != bits(m.min)) {
    out << "min_value " << hist.min_value() << ", model " << m.min;
    return false;
  }
  if (bits(hist.max_value()) != bits(m.max)) {
    out << "max_value " << hist.max_value() << ", model " << m.max;
    return false;
  }
  const double s = m.sum;
  const std::uint32_t t = m.loose ? m.fed : m.total();
  const double want_mean = t == 0 ? s : s / static_cast<double>(t);
  const double got_mean = hist.mean_value();
  if (!same_or_both_nan(got_mean, want_mean)) {
    out << "mean_value " << got_mean << ", model " << want_mean;
    return false;
  }
  return true;
}

// Compares every observable of `hist` with `m`; returns "" when they agree,
// else a description of the first difference.
inline std::string compare(const xelo::misc::histogram& hist, const model& m) {
  std::ostringstream out;
  const auto& hb = hist.bin_boundaries();
  const auto& hh = hist.all_hits();
  if (hist.bins() != m.h.size() || hh.size() != m.h.size()) {
    out << "bins " << hist.bins() << " (hits " << hh.size() << "), model "
        << m.h.size();
    return out.str();
  }
  if (hb.size() != m.b.size()) {
    out << "boundaries " << hb.size() << ", model " << m.b.size();
    return out.str();
  }
  if (!m.b.empty() && hb.size() != hist.bins() + 1) {
    out << "boundaries " << hb.size() << " for " << hist.bins() << " bins";
    return out.str();
  }
  if (!bits_equal_stats(hist, m, out)) {
    return out.str();
  }
  std::uint32_t total = hist.smaller() + hist.larger();
  for (std::size_t i = 0; i < hh.size(); ++i) {
    total += hh[i];
  }
  if (hist.total_hits() != total) {
    out << "total_hits " << hist.total_hits() << ", counters add to " << total;
    return out.str();
  }
  if (m.loose) {
    std::vector<double> got;
    std::vector<double> want;
    for (std::size_t i = 0; i < hb.size(); ++i) {
      if (!std::isnan(hb[i])) {
        got.push_back(hb[i]);
      }
    }
    for (double v : m.b) {
      if (!std::isnan(v)) {
        want.push_back(v);
      }
    }
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    if (got.size() != want.size() ||
        !std::equal(got.begin(), got.end(), want.begin())) {
      out << "non-NaN boundaries differ";
      return out.str();
    }
    if (hist.total_hits() != m.fed) {
      out << "loose layout: total_hits " << hist.total_hits() << ", fed "
          << m.fed;
      return out.str();
    }
    return "";
  }
  for (std::size_t i = 0; i < hb.size(); ++i) {
    // Sorted explicit boundaries may hold -0.0 and +0.0 in either order.
    if (!(hb[i] == m.b[i]) && !same_or_both_nan(hb[i], m.b[i])) {
      out << "boundary " << i << ": " << hb[i] << ", model " << m.b[i];
      return out.str();
    }
    if (bits(hist.lower_bin_bound(i)) != bits(hb[i])) {
      out << "lower_bin_bound(" << i << ") is not boundary " << i;
      return out.str();
    }
  }
  for (std::size_t i = 0; i < hh.size(); ++i) {
    if (hh[i] != m.h[i] || hist.hits(i) != m.h[i]) {
      out << "hits(" << i << ") " << hist.hits(i) << ", model " << m.h[i];
      return out.str();
    }
  }
  if (hist.smaller() != m.smaller || hist.larger() != m.larger) {
    out << "smaller/larger " << hist.smaller() << "/" << hist.larger()
        << ", model " << m.smaller << "/" << m.larger;
    return out.str();
  }
  if (hist.total_hits() != m.total()) {
    out << "total_hits " << hist.total_hits() << ", model " << m.total();
    return out.str();
  }
  return "";
}

} // namespace xelo_model

#endif
