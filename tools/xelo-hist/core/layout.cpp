#include "layout.h"

#include "numpy_rules.h"

#include <xelo/misc/histogram.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
// XELO_HIST_THREADS=0 builds the core for a target without threads (the
// browser's): the same counts, made on the calling thread.
#ifndef XELO_HIST_THREADS
#define XELO_HIST_THREADS 1
#endif
#include <utility>
#if XELO_HIST_THREADS
#include <thread>
#endif

namespace xelo {
namespace hist {

namespace {

constexpr double inf = std::numeric_limits<double>::infinity();

// A range of one value: numpy's value - 0.5 to value + 0.5, widened where
// 0.5 is lost to the value's magnitude.
void single_value_range(double x, double& lo, double& hi) {
  lo = x - 0.5;
  hi = x + 0.5;
  if (!(lo < x) || !(hi > x)) {
    const double pad = std::fabs(x) * 0x1p-20;
    lo = x - pad;
    hi = std::min(x + pad, DBL_MAX);
  }
}

// k times the step c * 10^p, rounded once: the double nearest the decimal.
double multiple(double k, double c, int p) {
  if (p >= 0) {
    return k * c * std::pow(10.0, p);
  }
  return k * c / std::pow(10.0, -p);
}

// x rounded to 15 significant digits: pow(10, log10(...)) leaves a few ulps of
// noise (0.09999999999999998 for 0.1) that this takes away.
double short_decimal(double x) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", x);
  return std::strtod(buf, nullptr);
}

} // namespace

std::vector<double> counting_edges(const layout& l) {
  std::vector<double> e = l.edges;
  if (l.closed == closed_end::left) {
    // numpy's closed='left' rule, as the Python package counts it: [a, b)
    // is (nextafter(a), nextafter(b)], the last bin (nextafter(a), last]
    // is [a, last]; a first edge of -inf is left as it is.
    misc::detail::library_edges(e.data(), e.size(), true, false);
  }
  return e;
}

layout closed_left(layout l) {
  if (l.first_closed) {
    // + 0.0: a first edge of 0 reads 0, not -0.
    l.edges[0] = std::nextafter(l.edges[0], inf) + 0.0;
    l.first_closed = false;
  }
  l.closed = closed_end::left;
  return l;
}

bool all_whole(const std::vector<dense1D<double, 8>>& chunks) {
  for (const dense1D<double, 8>& c : chunks) {
    for (const double x : c) {
      if (std::isfinite(x) && x != std::floor(x)) {
        return false;
      }
    }
  }
  return true;
}

layout uniform_layout(std::size_t n, double finite_min, double finite_max,
                      closed_end closed) {
  layout l;
  l.edges.resize(n + 1);
  const auto dn = static_cast<double>(n);
  const bool left = closed == closed_end::left;
  double lo = 0;
  double hi = 1;
  double base = 0;
  if (!(finite_min <= finite_max)) {
    // No finite value.
  } else if (finite_min == finite_max) {
    single_value_range(finite_min, lo, hi);
    base = lo;
  } else if (left) {
    // numpy's edges: i * step + min, the first min itself, which the first
    // bin holds under this rule.
    lo = finite_min;
    hi = finite_max;
  } else {
    lo = std::nextafter(finite_min, -inf);
    hi = finite_max;
    base = std::isfinite(lo) ? lo : finite_min;
    l.first_closed = true;
  }
  if (!l.first_closed) {
    base = lo;
  }
  l.closed = closed;
  double step = (hi - base) / dn;
  if (!std::isfinite(step)) {
    step = hi / dn - base / dn;
  }
  l.edges[0] = lo;
  for (std::size_t i = 1; i < n; ++i) {
    const double offset = static_cast<double>(i) * step;
    double e = offset + base;
    if (!std::isfinite(e)) {
      // The range spans more than DBL_MAX: the same sum at half scale.
      e = 2 * (static_cast<double>(i) * (step / 2) + base / 2);
    }
    l.edges[i] = std::min(std::max(e, l.edges[i - 1]), hi);
  }
  l.edges[n] = hi;
  return l;
}

std::optional<layout> range_layout(std::size_t n, double lo, double hi) {
  layout l;
  l.edges.resize(n + 1);
  const auto dn = static_cast<double>(n);
  double step = (hi - lo) / dn;
  const bool halves = !std::isfinite(step);
  if (halves) {
    step = hi / dn - lo / dn; // the range spans more than DBL_MAX
  }
  l.edges[0] = lo;
  for (std::size_t i = 1; i < n; ++i) {
    const auto di = static_cast<double>(i);
    const double e = halves ? 2 * (di * (step / 2) + lo / 2) : lo + di * step;
    l.edges[i] = std::min(e, hi);
  }
  l.edges[n] = hi;
  for (std::size_t i = 1; i <= n; ++i) {
    if (!(l.edges[i] > l.edges[i - 1])) {
      return std::nullopt;
    }
  }
  return l;
}

std::optional<layout> range_width_layout(double w, double lo, double hi) {
  // Whole steps that stay below hi; the last bin ends at hi.
  const double steps = std::ceil((hi - lo) / w);
  if (!(steps <= static_cast<double>(max_bins) + 1)) {
    return std::nullopt;
  }
  layout l;
  l.edges.push_back(lo);
  const auto n = static_cast<std::size_t>(steps);
  for (std::size_t k = 1; k <= n; ++k) {
    const double e = lo + static_cast<double>(k) * w;
    if (!(e < hi)) {
      break;
    }
    if (e > l.edges.back()) {
      l.edges.push_back(e);
    }
  }
  l.edges.push_back(hi);
  if (l.edges.size() - 1 > max_bins) {
    return std::nullopt;
  }
  return l;
}

std::optional<layout> width_layout(double w, double finite_min,
                                   double finite_max) {
  if (!(finite_min <= finite_max)) {
    return uniform_layout(1, inf, -inf);
  }
  double klo = std::floor(finite_min / w);
  double khi = std::ceil(finite_max / w);
  if (!std::isfinite(klo) || !std::isfinite(khi)) {
    return std::nullopt;
  }
  // Multiples of w past 2^53 cannot be told apart.
  if (std::fabs(klo) > 0x1p52 || std::fabs(khi) > 0x1p52 ||
      khi - klo > static_cast<double>(max_bins) + 2) {
    return std::nullopt;
  }
  // The quotients are rounded: step to the exact multiples around the data
  // (a step or two at most).
  for (int i = 0; i < 4 && klo * w > finite_min; ++i) {
    klo -= 1;
  }
  for (int i = 0; i < 4 && (klo + 1) * w <= finite_min; ++i) {
    klo += 1;
  }
  for (int i = 0; i < 4 && khi * w < finite_max; ++i) {
    khi += 1;
  }
  for (int i = 0; i < 4 && khi - 1 > klo && (khi - 1) * w >= finite_max; ++i) {
    khi -= 1;
  }
  khi = std::max(khi, klo + 1);
  if (khi - klo > static_cast<double>(max_bins) || !std::isfinite(khi * w) ||
      !std::isfinite(klo * w)) {
    return std::nullopt;
  }
  const auto m = static_cast<std::size_t>(khi - klo);
  layout l;
  l.edges.resize(m + 1);
  for (std::size_t i = 0; i <= m; ++i) {
    l.edges[i] = (klo + static_cast<double>(i)) * w;
  }
  for (std::size_t i = 1; i <= m; ++i) {
    if (!(l.edges[i] > l.edges[i - 1])) {
      return std::nullopt;
    }
  }
  l.edges[0] = std::nextafter(l.edges[0], -inf);
  l.first_closed = true;
  return l;
}

layout log_layout(std::size_t n, double positive_min, double max) {
  layout l;
  double lo = 1;
  double hi = 10;
  if (positive_min > 0 && positive_min <= max) {
    lo = positive_min;
    hi = max;
    if (lo == hi) {
      lo = positive_min / 2;
      hi = std::min(2 * positive_min, DBL_MAX);
    } else {
      l.first_closed = true;
    }
  }
  l.edges.resize(n + 1);
  const double a = std::log10(lo);
  const double step = (std::log10(hi) - a) / static_cast<double>(n);
  l.edges[0] = lo;
  for (std::size_t i = 1; i < n; ++i) {
    const double e =
        short_decimal(std::pow(10.0, a + static_cast<double>(i) * step));
    l.edges[i] = std::min(std::max(e, l.edges[i - 1]), hi);
  }
  l.edges[n] = hi;
  if (l.first_closed) {
    l.edges[0] = std::nextafter(lo, -inf);
  }
  return l;
}

double auto_width(std::size_t n, double min, double max, double q1, double q3) {
  if (n < 2 || !(max > min)) {
    return 0;
  }
  const auto dn = static_cast<double>(n);
  double range = max - min;
  if (!std::isfinite(range)) {
    range = DBL_MAX; // only the ratio to the widths matters below
  }
  // numpy's "auto": the smaller of the Sturges and Freedman-Diaconis
  // widths, Sturges alone when the IQR is 0.
  const double sturges = range / (std::log2(dn) + 1.0);
  const double iqr = q3 - q1;
  const double fd = 2.0 * iqr * std::pow(dn, -1.0 / 3.0);
  if (fd > 0 && std::isfinite(fd)) {
    return std::min(fd, sturges);
  }
  return sturges;
}

std::size_t auto_bin_count(std::size_t n, double min, double max, double q1,
                           double q3) {
  const double width = auto_width(n, min, max, q1, q3);
  if (!(width > 0)) {
    return 1;
  }
  double range = max - min;
  if (!std::isfinite(range)) {
    range = DBL_MAX;
  }
  const double bins = std::ceil(range / width);
  if (!(bins < static_cast<double>(max_auto_bins))) {
    return max_auto_bins;
  }
  return std::max<std::size_t>(1, static_cast<std::size_t>(bins));
}

namespace {

// Edges k * c * 10^p from the largest at or below min to the smallest at or
// above max, the first bin closed at its lower edge; false when they
// overflow or are too many.
bool nice_edges(double min, double max, double c, int p, layout& l) {
  const double s = c * std::pow(10.0, p);
  double klo = std::floor(min / s);
  while (multiple(klo, c, p) > min) {
    klo -= 1;
  }
  while (multiple(klo + 1, c, p) <= min) {
    klo += 1;
  }
  double khi = std::ceil(max / s);
  while (multiple(khi, c, p) < max) {
    khi += 1;
  }
  while (khi - 1 > klo && multiple(khi - 1, c, p) >= max) {
    khi -= 1;
  }
  const double count = khi - klo;
  if (!(count >= 1) || count > static_cast<double>(max_bins) ||
      !std::isfinite(multiple(khi, c, p)) ||
      !std::isfinite(multiple(klo, c, p))) {
    return false;
  }
  const auto m = static_cast<std::size_t>(count);
  l.edges.resize(m + 1);
  for (std::size_t i = 0; i <= m; ++i) {
    l.edges[i] = multiple(klo + static_cast<double>(i), c, p);
  }
  l.edges[0] = std::nextafter(l.edges[0], -inf);
  l.first_closed = true;
  return true;
}

} // namespace

double nice_round(double width) {
  const double p = std::floor(std::log10(width));
  const double unit = std::pow(10.0, p);
  const double m = width / unit;
  // The nearest of 1, 2, 5 and 10 on a logarithmic scale.
  const double c =
      m < 1.4142135623730951
          ? 1
          : (m < 3.1622776601683795 ? 2 : (m < 7.0710678118654755 ? 5 : 10));
  return c * unit;
}

layout auto_layout(std::size_t n, double min, double max, double q1, double q3,
                   bool whole, closed_end closed) {
  const auto rule = [closed](layout l) {
    return closed == closed_end::left ? closed_left(std::move(l)) : l;
  };
  if (n == 0 || !(min <= max)) {
    return rule(uniform_layout(1, inf, -inf));
  }
  if (min == max) {
    return rule(uniform_layout(1, min, max));
  }
  const std::size_t bins = auto_bin_count(n, min, max, q1, q3);
  const double range = max - min;
  if (!std::isfinite(range)) {
    return uniform_layout(bins, min, max, closed);
  }
  // numpy's width (or, above max_auto_bins of it, the width of that many)
  // rounded to a step c * 10^p with c in {1, 2, 5}, so that every edge is
  // the double nearest a short decimal. Edges on multiples of the step add
  // up to one bin, so of the nice steps near the width the one whose bin
  // count comes nearest numpy's (on a log scale, at most max_auto_bins) is
  // taken; ties go to the coarser step.
  const double width = std::max(auto_width(n, min, max, q1, q3),
                                range / static_cast<double>(max_auto_bins));
  const double step = nice_round(width);
  int p = static_cast<int>(std::floor(std::log10(step)));
  double c = step / std::pow(10.0, p);
  c = c < 1.5 ? 1 : (c < 3.5 ? 2 : (c < 7.5 ? 5 : 10));
  if (c == 10) {
    c = 1;
    ++p;
  }
  // Two steps finer first, then coarser.
  for (int k = 0; k < 2; ++k) {
    c = c == 1 ? 5 : (c == 2 ? 1 : 2);
    p -= c == 5 ? 1 : 0;
  }
  const double target = std::log(static_cast<double>(bins));
  layout best;
  double best_miss = inf;
  double best_step = 0;
  for (int round = 0; round < 12; ++round) {
    if (p < -300 || p > 300) {
      break;
    }
    layout l;
    if (nice_edges(min, max, c, p, l) && l.edges.size() - 1 <= max_auto_bins) {
      const double miss =
          std::fabs(std::log(static_cast<double>(l.edges.size() - 1)) - target);
      if (miss <= best_miss) {
        best = std::move(l);
        best_miss = miss;
        best_step = multiple(1, c, p);
      }
      if (round >= 4) {
        break; // coarser steps only grow the miss
      }
    }
    c = c == 1 ? 2 : (c == 2 ? 5 : 1);
    p += c == 1 ? 1 : 0;
  }
  // Whole numbers on steps of 1 or less: one whole number per bin. (Only
  // below 2^51, where the halves are doubles; a range under 100 keeps the
  // count at most max_auto_bins.)
  if (whole && !best.edges.empty() && best_step <= 1 && range < 100 &&
      std::fabs(min) < 0x1p51 && std::fabs(max) < 0x1p51) {
    const auto m = static_cast<std::size_t>(max - min) + 1;
    const double first = closed == closed_end::left ? min : min - 0.5;
    layout l;
    l.edges.resize(m + 1);
    for (std::size_t i = 0; i <= m; ++i) {
      l.edges[i] = first + static_cast<double>(i);
    }
    l.closed = closed;
    return l;
  }
  if (!best.edges.empty()) {
    return rule(std::move(best));
  }
  return uniform_layout(bins, min, max, closed);
}

namespace {

// numpy's linear percentile at fraction q of the sorted values v: the
// value at index q (n - 1), interpolated as numpy's _lerp does it.
double linear_percentile(const std::vector<double>& v, double q) {
  const double index = q * static_cast<double>(v.size() - 1);
  const double lo = std::floor(index);
  const double t = index - lo;
  const auto i = static_cast<std::size_t>(lo);
  const double a = v[i];
  const double b = v[std::min(i + 1, v.size() - 1)];
  const double diff = b - a;
  return t >= 0.5 ? b - diff * (1 - t) : a + diff * t;
}

} // namespace

void exact_quartiles(std::vector<double>& v, double& q1, double& q3) {
  std::sort(v.begin(), v.end());
  q1 = linear_percentile(v, 0.25);
  q3 = linear_percentile(v, 0.75);
}

void estimate_quartiles(const std::vector<dense1D<double, 8>>& chunks,
                        std::size_t n, double min, double max, double& q1,
                        double& q3, unsigned threads, std::size_t exact_upto) {
  q1 = min;
  q3 = max;
  if (n < 2 || !(max > min)) {
    return;
  }
  if (n <= exact_upto) {
    std::vector<double> v;
    v.reserve(n);
    for (const dense1D<double, 8>& c : chunks) {
      for (const double x : c) {
        if (std::isfinite(x)) {
          v.push_back(x);
        }
      }
    }
    exact_quartiles(v, q1, q3);
    return;
  }
  constexpr std::size_t fine = fine_quartile_bins;
  const layout l = uniform_layout(fine, min, max);
  dense1D<double, 8> edges;
  edges.resize(l.edges.size());
  std::copy(l.edges.begin(), l.edges.end(), edges.begin());
  // Counted on several threads, each over a share of the chunks into a
  // histogram of its own; only the sums of the counts are used.
  const std::size_t parts =
      std::max<std::size_t>(1, std::min<std::size_t>(threads, chunks.size()));
  std::vector<misc::histogram> part(parts, misc::histogram(edges));
  const auto count_share = [&](std::size_t t) {
    for (std::size_t k = t; k < chunks.size(); k += parts) {
      part[t].process(chunks[k]);
    }
  };
#if XELO_HIST_THREADS
  std::vector<std::thread> pool;
  for (std::size_t t = 0; t < parts; ++t) {
    pool.emplace_back(count_share, t);
  }
  for (std::thread& th : pool) {
    th.join();
  }
#else
  for (std::size_t t = 0; t < parts; ++t) {
    count_share(t);
  }
#endif
  std::vector<double> hits(fine, 0.0);
  for (const misc::histogram& h : part) {
    for (std::size_t i = 0; i < fine; ++i) {
      hits[i] += h.hits(i);
    }
  }
  fine_quartiles(hits, n, min, max, q1, q3);
}

void fine_quartiles(const std::vector<double>& hits, std::size_t n, double min,
                    double max, double& q1, double& q3) {
  const std::size_t fine = fine_quartile_bins;
  const layout l = uniform_layout(fine, min, max);
  // The value of rank r (0-based): linear within its fine bin.
  const auto rank_value = [&](double r) {
    double before = 0;
    for (std::size_t i = 0; i < fine; ++i) {
      const double count = hits[i];
      if (before + count > r) {
        const double lo = i == 0 ? min : l.edges[i];
        const double hi = l.edges[i + 1];
        return lo + (hi - lo) * ((r - before + 0.5) / count);
      }
      before += count;
    }
    return max;
  };
  const double last = static_cast<double>(n - 1);
  q1 = rank_value(0.25 * last);
  q3 = rank_value(0.75 * last);
}

} // namespace hist
} // namespace xelo
