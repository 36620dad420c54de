/*
 * Computes the spread and the percentiles of the values, weighted or not. moments gathers running
 * sums through add, any number of times, and std_dev reads them at the end. With the values at
 * hand exact_percentiles interpolates between neighbours, or uses the inverted cumulative weights
 * when there are weights; with bin counts alone estimated_percentiles interpolates inside a bin.
 */
#include "stats.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace xelo {
namespace hist {

namespace {

// sum += x, with the lost low-order part collected in c (Neumaier).
void add_compensated(double& sum, double& c, double x) {
  const double t = sum + x;
  // The larger operand is taken from t first, which leaves what rounding dropped: for sum 1e16 and
  // x 1, t stays 1e16 and c gains 1.
  c += std::fabs(sum) >= std::fabs(x) ? (sum - t) + x : (x - t) + sum;
  sum = t;
}

} // namespace

void moments::add(const double* x, std::size_t n, const unsigned int* w) {
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t wi = w == nullptr ? 1U : w[i];
    if (std::isfinite(x[i])) {
      // The first finite value becomes the origin, which keeps the squares small: 1000001 and
      // 1000003 add only 0 and 2 to s1, 0 and 4 to s2, and std_dev gets sqrt(4 / 2 - 1) = 1.
      if (weight == 0) {
        shift = x[i];
      }
      const auto dw = static_cast<double>(wi);
      const double d = x[i] - shift;
      weight += dw;
      add_compensated(s1, c1, dw * d);
      add_compensated(s2, c2, dw * d * d);
    } else if (x[i] > 0) {
      pos_inf += wi;
    } else {
      neg_inf += wi;
    }
  }
}

double moments::std_dev() const {
  if (pos_inf != 0 || neg_inf != 0 || weight == 0) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  const double m = (s1 + c1) / weight;
  // Rounding can push the variance of nearly equal values just below 0, where sqrt would give NaN.
  return std::sqrt(std::max(0.0, (s2 + c2) / weight - m * m));
}

// Reorders v, which must not be empty or hold NaN. For 10, 20, 30, 40 and q = 0.25 the index is
// 0.75, so a is 10, b is 20 and the result 17.5.
double linear_percentile(std::vector<double>& v, double q) {
  const double index = static_cast<double>(v.size() - 1) * q;
  const double below = std::floor(index);
  const double t = index - below;
  const auto k = static_cast<std::size_t>(below);
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k),
                   v.end());
  const double a = v[k];
  if (t == 0 || k + 1 == v.size()) {
    return a;
  }
  // nth_element leaves nothing smaller than a after position k, so the next value in order is the
  // minimum of that tail.
  const double b = *std::min_element(
      v.begin() + static_cast<std::ptrdiff_t>(k + 1), v.end());
  // Also catches two equal infinities, whose difference would be NaN.
  if (a == b) {
    return a;
  }
  if (std::isinf(a) || std::isinf(b)) {
    return std::isinf(a) ? a : b;
  }
  // numpy's lerp: from the nearer end, so that t = 1 gives b exactly.
  const double d = b - a;
  return t >= 0.5 ? b - d * (1 - t) : a + d * t;
}

// Needs a non-empty list in ascending order. For values 1, 2, 3 with weights 1, 1, 2 and percent
// 50 the target is 200, reached at value 2.
double inverted_cdf_percentile(
    const std::vector<std::pair<double, unsigned int>>& sorted, int percent) {
  std::uint64_t total = 0;
  for (const auto& p : sorted) {
    total += p.second;
  }
  // cumulative / total >= percent / 100, without rounding.
  const std::uint64_t target = total * static_cast<std::uint64_t>(percent);
  std::uint64_t cumulative = 0;
  for (const auto& p : sorted) {
    cumulative += p.second;
    if (cumulative * 100 >= target) {
      return p.first;
    }
  }
  return sorted.back().first;
}

std::optional<std::vector<percentile>>
exact_percentiles(std::vector<double>& values,
                  const std::vector<unsigned int>& weights) {
  if (values.empty()) {
    return std::nullopt;
  }
  std::vector<percentile> out;
  if (weights.empty()) {
    for (const int p : summary_percents) {
      out.push_back({linear_percentile(values, p / 100.0), 0});
    }
    return out;
  }
  // Weights match values by index, so they are paired before sorting.
  std::vector<std::pair<double, unsigned int>> sorted(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    sorted[i] = {values[i], weights[i]};
  }
  std::sort(sorted.begin(), sorted.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const int p : summary_percents) {
    out.push_back({inverted_cdf_percentile(sorted, p), 0});
  }
  return out;
}

std::optional<std::vector<percentile>>
estimated_percentiles(const std::vector<double>& edges,
                      const std::vector<std::uint64_t>& counts,
                      std::uint64_t below, std::uint64_t above) {
  std::uint64_t total = below + above;
  for (const std::uint64_t c : counts) {
    total += c;
  }
  if (total == 0) {
    return std::nullopt;
  }
  std::vector<percentile> out;
  for (const int p : summary_percents) {
    const double rank = static_cast<double>(total) * p / 100.0;
    // The rank falls among the values below the first edge, whose positions are unknown; the edge
    // is given and marked with -1.
    if (rank < static_cast<double>(below)) {
      out.push_back({edges.front(), -1});
      continue;
    }
    percentile x{edges.back(), 1};
    double before = static_cast<double>(below);
    for (std::size_t i = 0; i < counts.size(); ++i) {
      const auto c = static_cast<double>(counts[i]);
      // Empty bins are skipped, which also avoids dividing by 0. For edges 0, 10, 20 with counts 2
      // and 8, rank 5 lies 3/8 into the second bin, at 13.75.
      if (c > 0 && before + c >= rank) {
        const double lo = edges[i];
        const double hi = edges[i + 1];
        const double f = (rank - before) / c;
        x.outside = 0;
        // A bin with an infinite end cannot be interpolated, so its other end stands in.
        x.value = !std::isfinite(lo)   ? hi
                  : !std::isfinite(hi) ? lo
                                       : lo + (hi - lo) * f;
        break;
      }
      before += c;
    }
    out.push_back(x);
  }
  return out;
}

} // namespace hist
} // namespace xelo
