/*
 * Sums values on four lanes, chosen by a value's position among the finite ones, and finds
 * percentiles by selecting order statistics or walking cumulative weights. The moments are plain
 * running state: each add continues from seen, and mean and std_dev only combine the lanes at the
 * end. For a sample kept in chunks, a percentile becomes one or two ranks, a rank becomes a region
 * between edges, and only that region's values are gathered. percentile_regions runs the same two
 * steps without the sample, and region_filter turns its marks into intervals to test values
 * against.
 */
#include "stats.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace xelo {
namespace hist {

namespace {

// The sums of finite values x[0 .. n-1] on the lanes of their positions,
// from position `seen` on: the same operations, in the same order on each
// lane, as moments::add's checked loop.
void add_finite(const double* x, std::size_t n, const unsigned int* w,
                double shift, std::uint64_t seen, double (&s1)[4],
                double (&s2)[4]) {
  // Working on local copies frees the compiler from assuming that a store to s1 or s2 changes x;
  // they are written back once at the end.
  double a1[4] = {s1[0], s1[1], s1[2], s1[3]};
  double a2[4] = {s2[0], s2[1], s2[2], s2[3]};
  std::size_t i = 0;
  if (w == nullptr) {
    // Steps singly up to a position divisible by 4. With seen = 6, x[0] and x[1] go to lanes 2 and
    // 3, and the blocks start at x[2] on lane 0.
    for (; i < n && ((seen + i) & 3U) != 0; ++i) {
      const double d = x[i] - shift;
      a1[(seen + i) & 3U] += d;
      a2[(seen + i) & 3U] += d * d;
    }
    // Named sums, so that they stay in registers across the loop.
    double p0 = a1[0], p1 = a1[1], p2 = a1[2], p3 = a1[3];
    double q0 = a2[0], q1 = a2[1], q2 = a2[2], q3 = a2[3];
    // The loop above has aligned the position, so p0 to p3 and q0 to q3 are lanes 0 to 3. Without
    // that the values would land on other lanes and the rounding would depend on the chunk sizes.
    for (; i + 4 <= n; i += 4) {
      const double d0 = x[i] - shift;
      const double d1 = x[i + 1] - shift;
      const double d2 = x[i + 2] - shift;
      const double d3 = x[i + 3] - shift;
      p0 += d0;
      p1 += d1;
      p2 += d2;
      p3 += d3;
      q0 += d0 * d0;
      q1 += d1 * d1;
      q2 += d2 * d2;
      q3 += d3 * d3;
    }
    a1[0] = p0;
    a1[1] = p1;
    a1[2] = p2;
    a1[3] = p3;
    a2[0] = q0;
    a2[1] = q1;
    a2[2] = q2;
    a2[3] = q3;
  }
  // Takes the up to three values left after the blocks, and the whole input when there are
  // weights. The product is taken as (dw * d) * d here and in the checked loop; another grouping
  // could round differently.
  for (; i < n; ++i) {
    const double dw = w == nullptr ? 1.0 : static_cast<double>(w[i]);
    const double d = x[i] - shift;
    const std::size_t lane = (seen + i) & 3U;
    a1[lane] += dw * d;
    a2[lane] += dw * d * d;
  }
  for (std::size_t j = 0; j < 4; ++j) {
    s1[j] = a1[j];
    s2[j] = a2[j];
  }
}

} // namespace

void moments::add(const double* x, std::size_t n, const unsigned int* w,
                  bool all_finite) {
  if (all_finite && n != 0) {
    // The shift is set once, by the first finite value, and must not change afterwards: the sums
    // already hold deviations from it.
    if (seen == 0) {
      shift = x[0];
    }
    add_finite(x, n, w, shift, seen, s1, s2);
    // The weight is a sum of integers below 2^53: exact in any grouping.
    std::uint64_t total = n;
    if (w != nullptr) {
      total = 0;
      for (std::size_t i = 0; i < n; ++i) {
        total += w[i];
      }
    }
    weight += static_cast<double>(total);
    // Counts values, not their weights, since the lane follows from the position.
    seen += n;
    return;
  }
  std::size_t i = 0;
  while (i < n) {
    // Four finite unweighted values on lanes 0 to 3: one step the compiler
    // can do as a vector.
    if (w == nullptr && seen != 0 && (seen & 3U) == 0 && i + 4 <= n &&
        std::isfinite(x[i]) && std::isfinite(x[i + 1]) &&
        std::isfinite(x[i + 2]) && std::isfinite(x[i + 3])) {
      // A nonzero seen means the shift is already set, and a multiple of 4 makes j the lane
      // itself. The first four finite values therefore go through the single step below.
      for (std::size_t j = 0; j < 4; ++j) {
        const double d = x[i + j] - shift;
        s1[j] += d;
        s2[j] += d * d;
      }
      weight += 4;
      seen += 4;
      i += 4;
      continue;
    }
    const std::uint64_t wi = w == nullptr ? 1U : w[i];
    if (std::isfinite(x[i])) {
      if (seen == 0) {
        shift = x[i];
      }
      const auto dw = static_cast<double>(wi);
      const double d = x[i] - shift;
      // An infinite value does not advance seen, so the lanes follow the finite values alone.
      const std::size_t lane = seen & 3U;
      weight += dw;
      s1[lane] += dw * d;
      s2[lane] += dw * d * d;
      ++seen;
    } else {
      const auto dw = static_cast<double>(wi);
      // Infinities of one sign keep the sum infinite, while both signs together make it NaN;
      // mean() passes either on.
      inf_sum += dw * x[i];
      inf_weight += dw;
      (x[i] > 0 ? pos_inf : neg_inf) += wi;
    }
    ++i;
  }
}

void moments::add_real(const double* x, std::size_t n, const double* w) {
  for (std::size_t i = 0; i < n; ++i) {
    // A NaN weight compares false and leaves the flag alone; it reaches the results through the
    // sums instead.
    negative = negative || w[i] < 0;
    if (std::isfinite(x[i])) {
      if (seen == 0) {
        shift = x[i];
      }
      const double dw = w[i];
      const double d = x[i] - shift;
      const std::size_t lane = seen & 3U;
      weight += dw;
      s1[lane] += dw * d;
      s2[lane] += dw * d * d;
      ++seen;
    } else {
      inf_sum += w[i] * x[i];
      inf_weight += w[i];
      // Counts values rather than weight, which may be fractional or negative here. std_dev() only
      // asks whether the counts are nonzero.
      ++(x[i] > 0 ? pos_inf : neg_inf);
    }
  }
}

double moments::mean() const {
  // NaN also compares unequal to 0, so infinities that cancel take this branch too.
  if (inf_sum != 0) {
    return inf_sum / (weight + inf_weight);
  }
  if (weight == 0) {
    return 0;
  }
  // The lanes are joined in a fixed order to give the same rounding each time. For 100, 102 and
  // 104 the shift is 100, the deviations sum to 6, and the mean is 100 + 6 / 3 = 102.
  return shift + ((s1[0] + s1[1]) + (s1[2] + s1[3])) / weight;
}

double moments::std_dev() const {
  if (pos_inf != 0 || neg_inf != 0 || weight == 0) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  // A shift does not alter the variance, so it comes from the deviations alone. For 100, 102 and
  // 104, m = 2 and q = (0 + 4 + 16) / 3, so v is about 2.67 and the result about 1.63.
  const double m = ((s1[0] + s1[1]) + (s1[2] + s1[3])) / weight;
  const double q = ((s2[0] + s2[1]) + (s2[2] + s2[3])) / weight;
  const double v = q - m * m;
  // NaN (a NaN weight, or weights that cancel) stays NaN, and so does a
  // negative variance, which only weights below 0 give: no spread is
  // defined. (A variance just below 0 from rounding, with weights above 0,
  // is 0.)
  if (std::isnan(v) || (v < 0 && negative)) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  // std::max(0.0, NaN) gives 0.0, so the NaN test has to come before this line.
  return std::sqrt(std::max(0.0, v));
}

namespace {

// numpy's lerp, from the nearer end so that t = 1 gives b exactly; between
// equal values that value, between an infinity and a finite value the
// infinity.
double lerp(double a, double b, double t) {
  // Must precede the subtraction: two equal infinities would give NaN there.
  if (a == b) {
    return a;
  }
  if (std::isinf(a) || std::isinf(b)) {
    return std::isinf(a) ? a : b;
  }
  const double d = b - a;
  return t >= 0.5 ? b - d * (1 - t) : a + d * t;
}

} // namespace

// q is a fraction from 0 to 1, not a percentage. With five values and q = 0.9 the index is 3.6, so
// the result lies 0.6 of the way from the fourth smallest to the fifth. An empty v would make
// size() - 1 wrap around.
double linear_percentile(std::vector<double>& v, double q) {
  const double index = static_cast<double>(v.size() - 1) * q;
  const double below = std::floor(index);
  const double t = index - below;
  const auto k = static_cast<std::size_t>(below);
  // Puts the k-th smallest at k with nothing smaller after it, so the next one in order is simply
  // the minimum of the tail.
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k),
                   v.end());
  const double a = v[k];
  // The second test also keeps min_element from being given an empty range, whose result could not
  // be dereferenced.
  if (t == 0 || k + 1 == v.size()) {
    return a;
  }
  const double b = *std::min_element(
      v.begin() + static_cast<std::ptrdiff_t>(k + 1), v.end());
  return lerp(a, b, t);
}

const std::vector<double>& default_percents() {
  static const std::vector<double> p(std::begin(summary_percents),
                                     std::end(summary_percents));
  return p;
}

namespace {

// percent in millionths: a whole number, exact for six decimals.
std::uint64_t millionths(double percent) {
  return static_cast<std::uint64_t>(std::llround(percent * 1e6));
}

} // namespace

// Compares cumulative * 10^8 with total * millionths, 100 percent being 10^8 millionths. With
// weights 1 and 3 and 50 percent the target is 200000000: the first value reaches 100000000, the
// second 400000000, so the second is returned. At 0 percent the first value is.
double inverted_cdf_percentile(
    const std::vector<std::pair<double, unsigned int>>& sorted,
    double percent) {
  std::uint64_t total = 0;
  for (const auto& p : sorted) {
    total += p.second;
  }
  // cumulative / total >= percent / 100, without rounding: below 2^32
  // times 10^8, the products fit.
  const std::uint64_t target = total * millionths(percent);
  std::uint64_t cumulative = 0;
  for (const auto& p : sorted) {
    cumulative += p.second;
    if (cumulative * 100000000 >= target) {
      return p.first;
    }
  }
  return sorted.back().first;
}

std::optional<std::vector<percentile>>
exact_percentiles(std::vector<double>& values,
                  const std::vector<unsigned int>& weights,
                  const std::vector<double>& percents) {
  if (values.empty()) {
    return std::nullopt;
  }
  std::vector<percentile> out;
  if (weights.empty()) {
    // Each call reorders the values but keeps the same set, so the next percentile is unaffected.
    for (const double p : percents) {
      out.push_back({linear_percentile(values, p / 100.0), 0});
    }
    return out;
  }
  std::vector<std::pair<double, unsigned int>> sorted(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    sorted[i] = {values[i], weights[i]};
  }
  std::sort(sorted.begin(), sorted.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const double p : percents) {
    out.push_back({inverted_cdf_percentile(sorted, p), 0});
  }
  return out;
}

std::optional<std::vector<percentile>>
real_weighted_percentiles(std::vector<std::pair<double, double>>& pairs,
                          const std::vector<double>& percents) {
  if (pairs.empty()) {
    return std::nullopt;
  }
  for (const auto& p : pairs) {
    // Written as a negation so that a NaN weight is refused as well.
    if (!(p.second > 0) || !std::isfinite(p.second)) {
      return std::nullopt;
    }
  }
  // Stable because the running sum of doubles below can round differently when equal values swap
  // places.
  std::stable_sort(
      pairs.begin(), pairs.end(),
      [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<double> cumulative(pairs.size());
  double sum = 0;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    sum = sum + pairs[i].second;
    cumulative[i] = sum;
  }
  std::vector<percentile> out;
  for (const double p : percents) {
    const double q = p / 100.0;
    std::size_t i = 0;
    // For weights 0.5, 1.5 and 2 the cumulative weights are 0.5, 2 and 4; at 50 percent, 0.5 / 4
    // falls short and 2 / 4 suffices, giving the second value. The bound on i makes the last pair
    // the answer when no earlier one qualifies.
    while (i + 1 < pairs.size() && !(cumulative[i] / sum >= q)) {
      ++i;
    }
    out.push_back({pairs[i].first, 0});
  }
  return out;
}

namespace {

// The regions of the counted sample: 0 below the first edge, 1 + i bin i,
// counts.size() + 1 above the last edge.
struct regions {
  // Held by reference, so the edges must outlive this object.
  const std::vector<double>& edges;
  std::vector<std::uint64_t> weight; // per region

  // The intervals are open below and closed above, so a value on an edge belongs to the region
  // under it. This has to agree with how the counts were made, or a rank would be looked up among
  // the wrong values.
  bool holds(std::size_t region, double x) const {
    if (region == 0) {
      return x <= edges.front();
    }
    if (region == weight.size() - 1) {
      return x > edges.back();
    }
    return x > edges[region - 1] && x <= edges[region];
  }
};

// The region that holds the value of cumulative weight `rank` (from 1),
// and the weight of the regions before it.
std::size_t region_of_rank(const std::vector<std::uint64_t>& weight,
                           std::uint64_t rank,
                           std::uint64_t* before_out = nullptr) {
  std::uint64_t before = 0;
  std::size_t region = 0;
  // With weights 2, 3, 0 and 5, rank 5 stops at region 1 with 2 before it, and rank 6 passes the
  // empty region 2 and stops at region 3 with 5 before it. The last region takes whatever rank is
  // left.
  while (region + 1 < weight.size() && before + weight[region] < rank) {
    before += weight[region];
    ++region;
  }
  if (before_out != nullptr) {
    *before_out = before;
  }
  return region;
}

// The ranks (from 1) whose values make one percentile of `total`: the
// inverted CDF's one rank with weights; numpy's linear rule takes `first`
// alone, or blends it with `second` (0: none) by t.
struct percentile_ranks {
  std::uint64_t first = 1;
  std::uint64_t second = 0;
  double t = 0;
};

// Needs a total of at least 1, since total - 1 would wrap. For a total of 10, the weighted 51st
// percentile is rank 6; the unweighted 90th has index 8.1, so it blends ranks 9 and 10 with t =
// 0.1.
percentile_ranks ranks_of(std::uint64_t total, double p, bool weighted) {
  percentile_ranks r;
  // Adding 99999999 before the division rounds up. The lower limit of 1 is for 0 percent, which
  // would otherwise give rank 0.
  if (weighted) {
    // The smallest rank r with r / total >= p / 100, in integers.
    r.first = std::max<std::uint64_t>(1, (total * millionths(p) + 99999999) /
                                             100000000);
    return r;
  }
  // The same expression as in linear_percentile with q = p / 100.0, so both ways get the same
  // index and the same t.
  const double index = static_cast<double>(total - 1) * (p / 100.0);
  const double lower = std::floor(index);
  r.t = index - lower;
  const auto k = static_cast<std::uint64_t>(lower);
  r.first = k + 1;
  if (!(r.t == 0 || k + 1 == total)) {
    r.second = k + 2;
  }
  return r;
}

// The values of one region (and their weights, when weighted), weighted
// ones in ascending order.
void collect(const std::vector<dense1D<double, 8>>& chunks,
             const std::vector<std::vector<unsigned int>>& weights,
             const regions& g, std::size_t region, std::vector<double>& values,
             std::vector<std::pair<double, unsigned int>>& pairs) {
  values.clear();
  pairs.clear();
  // The region's weight equals its number of values only without weights, hence the reserve in
  // that case alone. The cap of 2^24 bounds the first allocation; the vector grows past it when
  // needed.
  const auto expected = static_cast<std::size_t>(
      std::min<std::uint64_t>(g.weight[region], std::uint64_t{1} << 24));
  if (weights.empty()) {
    values.reserve(expected);
  }
  for (std::size_t k = 0; k < chunks.size(); ++k) {
    const dense1D<double, 8>& c = chunks[k];
    for (std::size_t i = 0; i < c.size(); ++i) {
      if (g.holds(region, c[i])) {
        if (weights.empty()) {
          values.push_back(c[i]);
        } else {
          pairs.emplace_back(c[i], weights[k][i]);
        }
      }
    }
  }
  // Does nothing without weights, as pairs is then empty; plain values stay unordered for the
  // caller to select from.
  std::sort(pairs.begin(), pairs.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
}

} // namespace

std::optional<std::vector<percentile>>
exact_percentiles(const std::vector<dense1D<double, 8>>& chunks,
                  const std::vector<std::vector<unsigned int>>& weights,
                  const std::vector<double>& edges,
                  const std::vector<std::uint64_t>& counts, std::uint64_t below,
                  std::uint64_t above, const std::vector<double>& percents) {
  // The order below, bins, above is what region_of_rank and holds() rely on.
  regions g{edges, {below}};
  g.weight.insert(g.weight.end(), counts.begin(), counts.end());
  g.weight.push_back(above);
  std::uint64_t total = 0;
  for (const std::uint64_t w : g.weight) {
    total += w;
  }
  if (total == 0) {
    return std::nullopt;
  }
  // The region last collected, kept for the next rank.
  std::size_t held = g.weight.size();
  std::uint64_t held_before = 0;
  std::vector<double> values;
  std::vector<std::pair<double, unsigned int>> pairs;
  // The value whose cumulative weight (from 1) first reaches `rank`, for
  // 1 <= rank <= total.
  const auto at = [&](std::uint64_t rank) {
    std::uint64_t before = 0;
    const std::size_t region = region_of_rank(g.weight, rank, &before);
    // Neighbouring ranks and percentiles often share a region, and each collect scans the whole
    // sample, so it is repeated only when the region changes.
    if (region != held) {
      collect(chunks, weights, g, region, values, pairs);
      held = region;
      held_before = before;
    }
    if (weights.empty()) {
      if (values.empty()) {
        return edges.back(); // counts and values disagree: not reached
      }
      // Turns the rank into a position within the region: rank 7 with 5 before it is position 1,
      // the second smallest. The minimum keeps the index inside the vector.
      const auto k = static_cast<std::ptrdiff_t>(
          std::min<std::uint64_t>(rank - held_before - 1, values.size() - 1));
      std::nth_element(values.begin(), values.begin() + k, values.end());
      return values[static_cast<std::size_t>(k)];
    }
    std::uint64_t cumulative = held_before;
    for (const auto& v : pairs) {
      cumulative += v.second;
      if (cumulative >= rank) {
        return v.first;
      }
    }
    return pairs.empty() ? edges.back() : pairs.back().first;
  };
  std::vector<percentile> out;
  for (const double p : percents) {
    const percentile_ranks r = ranks_of(total, p, !weights.empty());
    // The value is returned by copy, so the call for the second rank may refill values with
    // another region.
    const double a = at(r.first);
    out.push_back({r.second == 0 ? a : lerp(a, at(r.second), r.t), 0});
  }
  return out;
}

// Shares ranks_of and region_of_rank with exact_percentiles, and must go on doing so for the marks
// to match what that function collects.
std::vector<bool> percentile_regions(const std::vector<std::uint64_t>& counts,
                                     std::uint64_t below, std::uint64_t above,
                                     const std::vector<double>& percents,
                                     bool weighted) {
  std::vector<std::uint64_t> weight{below};
  weight.insert(weight.end(), counts.begin(), counts.end());
  weight.push_back(above);
  std::vector<bool> needed(weight.size(), false);
  std::uint64_t total = 0;
  for (const std::uint64_t w : weight) {
    total += w;
  }
  if (total == 0) {
    return needed;
  }
  // The two ranks of a blend can lie in regions that are not adjacent. With 2 below, bins of 3, 0
  // and 5 and none above, the unweighted median needs ranks 5 and 6, which marks regions 1 and 3.
  const auto mark = [&](std::uint64_t rank) {
    needed[region_of_rank(weight, rank)] = true;
  };
  for (const double p : percents) {
    const percentile_ranks r = ranks_of(total, p, weighted);
    mark(r.first);
    if (r.second != 0) {
      mark(r.second);
    }
  }
  return needed;
}

// Merges each run of marked regions into one interval, leaving fewer tests per value. With edges
// 0, 10 and 20 and regions 1 and 2 marked, the single span is (0, 20].
region_filter::region_filter(const std::vector<double>& edges,
                             const std::vector<bool>& needed) {
  const std::size_t last = needed.size() - 1;
  for (std::size_t a = 0; a < needed.size(); ++a) {
    if (!needed[a]) {
      continue;
    }
    std::size_t b = a;
    while (b + 1 < needed.size() && needed[b + 1]) {
      ++b;
    }
    span s;
    s.from_start = a == 0;
    s.to_end = b == last;
    // The outermost regions have no edge on their open side, and indexing one would run off the
    // vector; the 0.0 is never compared, because the flags are tested first.
    s.lo = a == 0 ? 0.0 : edges[a - 1];
    s.hi = b == last ? 0.0 : edges[b];
    spans_.push_back(s);
    // The loop's own increment then moves on to the region after the run.
    a = b;
  }
}

std::optional<std::vector<percentile>>
estimated_percentiles(const std::vector<double>& edges,
                      const std::vector<std::uint64_t>& counts,
                      std::uint64_t below, std::uint64_t above,
                      const std::vector<double>& percents) {
  std::uint64_t total = below + above;
  for (const std::uint64_t c : counts) {
    total += c;
  }
  if (total == 0) {
    return std::nullopt;
  }
  std::vector<percentile> out;
  for (const double p : percents) {
    // A real number here, not a whole rank, so it can fall between two values.
    const double rank = static_cast<double>(total) * p / 100.0;
    if (rank < static_cast<double>(below)) {
      out.push_back({edges.front(), -1});
      continue;
    }
    // Assumes the rank lies above the last edge until a bin is found to hold it.
    percentile x{edges.back(), 1};
    double before = static_cast<double>(below);
    for (std::size_t i = 0; i < counts.size(); ++i) {
      const auto c = static_cast<double>(counts[i]);
      // Skipping empty bins also keeps the division by c from being by 0.
      if (c > 0 && before + c >= rank) {
        const double lo = edges[i];
        const double hi = edges[i + 1];
        // With edges 0, 10 and 20, 2 below and bins of 3 and 5, the 90th percentile has rank 9; 5
        // lie before the second bin, so f = 4 / 5 and the value is 10 + 10 * 0.8 = 18.
        const double f = (rank - before) / c;
        x.outside = 0;
        // No position can be interpolated towards an infinite edge, so the bin's other edge is
        // given instead.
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
