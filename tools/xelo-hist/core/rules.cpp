/*
 * Turns the name of a rule and a sample into a number of equal bins. Each rule first gives a bin
 * width; numpy_rule_bins then divides the outer range by it and rounds up, and a width of 0 stands
 * for "no usable width" and becomes one bin. The rules that need a mean or a deviation take it
 * through pairwise_sum, whose order of additions decides the last bits. Only the stone rule counts
 * values into bins, once for each candidate count.
 */
#include "rules.h"

#include "stats.h"

#include <algorithm>
#include <cmath>

namespace xelo {
namespace hist {

namespace {

// numpy's pairwise sum of doubles (blocks of 128 in eight lanes), so that
// means and deviations have numpy's bits.
double pairwise_sum(const double* a, std::size_t n) {
  if (n < 8) {
    double s = 0;
    for (std::size_t i = 0; i < n; ++i) {
      s += a[i];
    }
    return s;
  }
  // Eight running sums take every eighth value each. With n = 20 they cover the first 16 values,
  // and the last four are added one by one.
  if (n <= 128) {
    double r[8];
    for (std::size_t k = 0; k < 8; ++k) {
      r[k] = a[k];
    }
    std::size_t i = 8;
    for (; i < n - n % 8; i += 8) {
      for (std::size_t k = 0; k < 8; ++k) {
        r[k] += a[i + k];
      }
    }
    // The brackets fix the order of the additions; floating-point addition is not associative, so
    // another grouping can change the last bits.
    double s =
        ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
    for (; i < n; ++i) {
      s += a[i];
    }
    return s;
  }
  // The split stays on a multiple of eight: n = 200 gives 96 and 104 values, not 100 and 100.
  std::size_t half = n / 2;
  half -= half % 8;
  return pairwise_sum(a, half) + pairwise_sum(a + half, n - half);
}

// x must not be empty, or this is 0 / 0; numpy_rule_bins returns before any rule runs on an empty
// sample.
double mean_of(const std::vector<double>& x) {
  return pairwise_sum(x.data(), x.size()) / static_cast<double>(x.size());
}

// numpy.std (ddof 0).
double std_of(const std::vector<double>& x) {
  const double m = mean_of(x);
  std::vector<double> d(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double v = std::abs(x[i] - m);
    d[i] = v * v;
  }
  return std::sqrt(mean_of(d));
}

// numpy.histogram(x, bins=n, range=(first, last)) on equal bins: the index
// from the scaled distance, then moved by the edges (numpy.linspace's) where
// the scaling is an ulp off; the last bin holds its upper edge.
std::vector<double> equal_counts(const std::vector<double>& x, std::size_t n,
                                 double first, double last) {
  std::vector<double> edges(n + 1);
  const double delta = last - first;
  const double step = delta / static_cast<double>(n);
  for (std::size_t i = 0; i <= n; ++i) {
    const auto fi = static_cast<double>(i);
    // The step can underflow to 0 on a very narrow range; dividing the index first then keeps the
    // edges apart where it can.
    edges[i] =
        (step == 0 ? fi / static_cast<double>(n) * delta : fi * step) + first;
  }
  edges[n] = last;
  std::vector<double> counts(n, 0.0);
  for (const double v : x) {
    // The negated comparisons also skip a NaN.
    if (!(v >= first) || !(v <= last)) {
      continue;
    }
    // Needs last > first. Over 0 to 10 in 5 bins, v = 10 scales to 5, one past the last index, and
    // is put back into bin 4.
    auto k =
        static_cast<std::size_t>((v - first) / delta * static_cast<double>(n));
    if (k == n) {
      --k;
    }
    // The step down cannot pass bin 0, as edges[0] equals first and v is not below it.
    if (v < edges[k]) {
      --k;
    } else if (v >= edges[k + 1] && k != n - 1) {
      ++k;
    }
    counts[k] += 1;
  }
  return counts;
}

double sturges(const std::vector<double>& x, double ptp) {
  return ptp / (std::log2(static_cast<double>(x.size())) + 1.0);
}

double fd(std::vector<double>& x) {
  const double q75 = linear_percentile(x, 0.75);
  const double q25 = linear_percentile(x, 0.25);
  return 2.0 * (q75 - q25) *
         std::pow(static_cast<double>(x.size()), -1.0 / 3.0);
}

double doane(const std::vector<double>& x, double ptp) {
  const auto n = static_cast<double>(x.size());
  // With two values sg1 would be 0, and the skewness below is divided by it.
  if (x.size() <= 2) {
    return 0;
  }
  const double sg1 = std::sqrt(6.0 * (n - 2) / ((n + 1.0) * (n + 3)));
  const double sigma = std_of(x);
  if (!(sigma > 0.0)) {
    return 0;
  }
  const double m = mean_of(x);
  std::vector<double> t(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    t[i] = std::pow((x[i] - m) / sigma, 3.0);
  }
  const double g1 = mean_of(t);
  // For symmetric data g1 is 0 and the last term vanishes, which leaves the width of sturges;
  // skewed data gets narrower bins.
  return ptp / (1.0 + std::log2(n) + std::log2(1.0 + std::abs(g1) / sg1));
}

// The count from 1 to max(100, sqrt(n)) with the least estimated L2 risk
// (the first of equal ones), as its width.
double stone(const std::vector<double>& x, double ptp, double first,
             double last) {
  const std::size_t n = x.size();
  if (n <= 1 || ptp == 0) {
    return 0;
  }
  const auto dn = static_cast<double>(n);
  const std::size_t upper =
      std::max<std::size_t>(100, static_cast<std::size_t>(std::sqrt(dn)));
  std::size_t best = 1;
  double best_risk = 0;
  for (std::size_t bins = 1; bins <= upper; ++bins) {
    const double hh = ptp / static_cast<double>(bins);
    double dot = 0;
    // The candidate bins span first to last, while hh comes from the spread of the data itself.
    for (const double c : equal_counts(x, bins, first, last)) {
      const double p = c / dn;
      dot += p * p;
    }
    // Four values with a spread of 1: one bin gives (2 - 5 * 1) / 1 = -3, two bins of two values
    // give (2 - 5 * 0.5) / 0.5 = -1, so one bin stays the best.
    const double risk = (2 - (dn + 1) * dot) / hh;
    if (bins == 1 || risk < best_risk) {
      best = bins;
      best_risk = risk;
    }
  }
  return ptp / static_cast<double>(best);
}

// A name added here also needs its own branch in numpy_rule_bins, whose last branch takes whatever
// is left as "auto".
const char* const rule_names[] = {"auto",  "fd",   "doane",   "scott",
                                  "stone", "rice", "sturges", "sqrt"};

} // namespace

bool is_numpy_rule(const std::string& name) {
  return std::find(std::begin(rule_names), std::end(rule_names), name) !=
         std::end(rule_names);
}

std::optional<double> numpy_rule_bins(const std::string& name,
                                      std::vector<double>& x, double first,
                                      double last) {
  if (!is_numpy_rule(name)) {
    return std::nullopt;
  }
  if (x.empty()) {
    return 1.0;
  }
  const auto [lo, hi] = std::minmax_element(x.begin(), x.end());
  // Taken before a rule runs: lo and hi point into x, which fd may reorder.
  const double ptp = *hi - *lo;
  const auto n = static_cast<double>(x.size());
  double width = 0;
  if (name == "sqrt") {
    width = ptp / std::sqrt(n);
  } else if (name == "sturges") {
    width = sturges(x, ptp);
  } else if (name == "rice") {
    width = ptp / (2.0 * std::pow(n, 1.0 / 3));
  } else if (name == "scott") {
    width = std::pow(24.0 * std::pow(3.141592653589793, 0.5) / n, 1.0 / 3.0) *
            std_of(x);
  } else if (name == "doane") {
    width = doane(x, ptp);
  } else if (name == "stone") {
    width = stone(x, ptp, first, last);
  } else {
    // "auto" takes the narrower of the two widths, so the larger count. When the quartiles
    // coincide fd gives 0, and sturges alone decides; plain "fd" then ends with one bin.
    const double f = fd(x);
    width = name == "fd" ? f
            : f != 0     ? std::min(f, sturges(x, ptp))
                         : sturges(x, ptp);
  }
  if (width == 0) {
    return 1.0;
  }
  // A range of 10 with a width of 3 gives 4 bins. The count stays a double because a tiny width
  // can push it beyond the integer types.
  return std::ceil((last - first) / width);
}

} // namespace hist
} // namespace xelo
