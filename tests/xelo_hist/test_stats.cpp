// The summary statistics against numpy: np.percentile (method "linear", and
// "inverted_cdf" on the values repeated by their weights), np.mean and
// np.std, computed by numpy 1.24 on the same samples.
#include "stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace {

using namespace xelo::hist;

constexpr double inf = std::numeric_limits<double>::infinity();

TEST(Stats, UnweightedAgainstNumpy) {
  struct {
    std::vector<double> values;
    double p50, p90, p99, mean, std;
  } const cases[] = {
      {{1, 2, 2, 3, 3, 3, 4, 4, 4, 4, 5},
       3,
       4,
       4.9,
       3.1818181818181817,
       1.113404428537808},
      {{10, 20}, 15, 19, 19.9, 15, 5},
      {{7.5}, 7.5, 7.5, 7.5, 7.5, 0},
      {{0.001, 0.002, 0.5, 3, 1000, 2e6, 0.25, 17},
       1.75,
       600699.9999999997,
       1860069.9999999995,
       250127.594125,
       661389.6821802774},
      // Timestamps: a large offset, a small spread.
      {{1703350000.25, 1703350003.5, 1703350001.0, 1703350009.75},
       1703350002.25,
       1703350007.875,
       1703350009.5625,
       1703350003.625,
       3.7353881993709837},
  };
  for (const auto& c : cases) {
    std::vector<double> v = c.values;
    const auto p = exact_percentiles(v, {});
    ASSERT_TRUE(p);
    // numpy's values bit for bit: another interpolation would differ in
    // the last places.
    EXPECT_EQ((*p)[0].value, c.p50);
    EXPECT_EQ((*p)[1].value, c.p90);
    EXPECT_EQ((*p)[2].value, c.p99);
    // Split in two chunks, as the reading delivers them.
    moments m;
    const std::size_t half = c.values.size() / 2;
    m.add(c.values.data(), half, nullptr);
    m.add(c.values.data() + half, c.values.size() - half, nullptr);
    EXPECT_NEAR(m.mean(), c.mean, 1e-15 * c.mean);
    EXPECT_NEAR(m.std_dev(), c.std, 1e-9 * (1 + c.std));
  }
}

TEST(Stats, WeightedInvertedCdfAgainstNumpy) {
  std::vector<double> v = {3, 1, 2, 5};
  const std::vector<unsigned int> w = {2, 1, 4, 3};
  const auto p = exact_percentiles(v, w);
  ASSERT_TRUE(p);
  EXPECT_EQ((*p)[0].value, 2);
  EXPECT_EQ((*p)[1].value, 5);
  EXPECT_EQ((*p)[2].value, 5);
  moments m;
  m.add(v.data(), v.size(), w.data());
  EXPECT_DOUBLE_EQ(m.mean(), 3);
  EXPECT_DOUBLE_EQ(m.std_dev(), 1.4142135623730951);
  // Equal weights: numpy's inverted_cdf on 1..10 gives 5, 9 and 10; a rank
  // that lands exactly on a cumulative weight takes that value.
  std::vector<std::pair<double, unsigned int>> sorted;
  for (int i = 1; i <= 10; ++i) {
    sorted.emplace_back(i, 1U);
  }
  EXPECT_EQ(inverted_cdf_percentile(sorted, 50), 5);
  EXPECT_EQ(inverted_cdf_percentile(sorted, 90), 9);
  EXPECT_EQ(inverted_cdf_percentile(sorted, 99), 10);
}

// The sums by input position give the same bits however the input is cut,
// and the unchecked loop for chunks known to be finite the same as the
// checked one.
TEST(Stats, MomentsIndependentOfChunksAndOfTheFinitePath) {
  std::mt19937_64 rng(11U);
  std::normal_distribution<double> normal(1703350000.0, 40.0);
  std::vector<double> x(5000);
  std::vector<unsigned int> w(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    x[i] = normal(rng);
    w[i] = 1U + static_cast<unsigned int>(rng() % 1000);
  }
  x[4321] = inf; // the chunks holding it take the checked loop
  // Bit for bit: the sums' patterns, not their values.
  const auto same_sums = [](const auto& p, const auto& q) {
    for (std::size_t i = 0; i < std::size(p); ++i) {
      std::uint64_t a = 0;
      std::uint64_t b = 0;
      std::memcpy(&a, &p[i], sizeof a);
      std::memcpy(&b, &q[i], sizeof b);
      if (a != b) {
        return false;
      }
    }
    return true;
  };
  const auto same = [&](const moments& a, const moments& b) {
    return same_sums(a.s1, b.s1) && same_sums(a.s2, b.s2) &&
           a.weight == b.weight && a.shift == b.shift && a.seen == b.seen &&
           a.pos_inf == b.pos_inf;
  };
  for (const bool weighted : {false, true}) {
    const unsigned int* wp = weighted ? w.data() : nullptr;
    moments whole;
    whole.add(x.data(), x.size(), wp);
    for (const std::size_t chunk : {1U, 3U, 6U, 1000U, 4999U}) {
      moments cut;
      for (std::size_t at = 0; at < x.size(); at += chunk) {
        const std::size_t n = std::min(chunk, x.size() - at);
        const bool finite = at > 4321 || at + n <= 4321;
        cut.add(x.data() + at, n, wp ? wp + at : nullptr, finite);
      }
      EXPECT_TRUE(same(cut, whole)) << chunk << (weighted ? " weighted" : "");
    }
  }
}

TEST(Stats, InfinitiesAndEmpty) {
  std::vector<double> v = {-inf, 1, 2, inf, inf};
  EXPECT_EQ(linear_percentile(v, 0.5), 2);
  EXPECT_EQ(linear_percentile(v, 0.9), inf);
  EXPECT_EQ(linear_percentile(v, 0.1), -inf);
  moments m;
  m.add(v.data(), v.size(), nullptr);
  EXPECT_TRUE(std::isnan(m.std_dev()));
  EXPECT_EQ(m.pos_inf, 2U);
  EXPECT_EQ(m.neg_inf, 1U);
  std::vector<double> none;
  EXPECT_FALSE(exact_percentiles(none, {}));
  EXPECT_TRUE(std::isnan(moments{}.std_dev()));
}

// --percentiles: any list, fractions included, against numpy (its repr).
TEST(Stats, PercentilesAsAskedAgainstNumpy) {
  struct {
    std::vector<double> values;
    std::vector<double> percents;
    std::vector<double> want;
  } const cases[] = {
      {{1, 2, 2, 3, 3, 3, 4, 4, 4, 4, 5},
       {0, 12.5, 95, 99.9, 100},
       {1, 2, 4.5, 4.990000000000002, 5}},
      {{0.001, 0.002, 0.5, 3, 1000, 2e6, 0.25, 17},
       {95, 99.9},
       {1300349.999999999, 1986007.0000000007}},
  };
  for (const auto& c : cases) {
    std::vector<double> v = c.values;
    const auto p = exact_percentiles(v, {}, c.percents);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->size(), c.want.size());
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ((*p)[i].value, c.want[i]) << c.percents[i]; // bit for bit
    }
  }
  // The inverted CDF counts fractions of a percent in integers: on 1..1000,
  // 99.9 % of the weight is reached at 999 exactly, 33.3333 % past 333.
  std::vector<std::pair<double, unsigned int>> sorted;
  for (int i = 1; i <= 1000; ++i) {
    sorted.emplace_back(i, 1U);
  }
  EXPECT_EQ(inverted_cdf_percentile(sorted, 99.9), 999);
  EXPECT_EQ(inverted_cdf_percentile(sorted, 99.95), 1000);
  EXPECT_EQ(inverted_cdf_percentile(sorted, 0.1), 1);
  EXPECT_EQ(inverted_cdf_percentile(sorted, 33.3333), 334);
  // Estimates: the rank placed linearly within its bin.
  const auto e = estimated_percentiles({0, 10}, {1000}, 0, 0, {99.9, 0.5});
  ASSERT_TRUE(e);
  EXPECT_DOUBLE_EQ((*e)[0].value, 9.99);
  EXPECT_DOUBLE_EQ((*e)[1].value, 0.05);
}

TEST(Stats, EstimatesWithinBinsAndOutside) {
  struct {
    std::vector<std::uint64_t> counts;
    std::uint64_t below, above;
    percentile p50, p90, p99;
  } const cases[] = {
      // 10 values in [0, 10]: ranks 5, 9 and 9.9 placed linearly.
      {{5, 5}, 0, 0, {5, 0}, {9, 0}, {9.9, 0}},
      {{0, 10}, 0, 0, {7.5, 0}, {9.5, 0}, {9.95, 0}},
      // Most values below the first edge or above the last.
      {{1, 1}, 6, 0, {0, -1}, {6, 0}, {9.6, 0}},
      {{1, 1}, 0, 8, {10, 1}, {10, 1}, {10, 1}},
  };
  const std::vector<double> edges = {0, 5, 10};
  for (const auto& c : cases) {
    const auto p = estimated_percentiles(edges, c.counts, c.below, c.above);
    ASSERT_TRUE(p);
    const percentile want[] = {c.p50, c.p90, c.p99};
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR((*p)[i].value, want[i].value, 1e-12) << i;
      EXPECT_EQ((*p)[i].outside, want[i].outside) << i;
    }
  }
  EXPECT_FALSE(estimated_percentiles(edges, {0, 0}, 0, 0));
  // Two halves with empty bins between them: the median is where the lower
  // half ends, not in the gap nor at the start of the upper half.
  const auto gap = estimated_percentiles({0, 1, 2, 3, 4}, {5, 0, 0, 5}, 0, 0);
  ASSERT_TRUE(gap);
  EXPECT_EQ((*gap)[0].value, 1);
  EXPECT_NEAR((*gap)[1].value, 3.8, 1e-12);
  EXPECT_NEAR((*gap)[2].value, 3.98, 1e-12);
}

} // namespace

namespace {

using namespace xelo::hist;
using xelo::dense1D;

// The chunked form, searching only the bins that hold the ranks, equals the
// whole-sample form, whatever the layout (a bin holding most of the
// values, empty bins, values below and above) and the weights.
TEST(Stats, ChunkedEqualsWholeSample) {
  std::mt19937_64 rng(15);
  std::normal_distribution<double> normal(0, 1);
  std::uniform_int_distribution<unsigned int> weight(1, 5);
  const std::vector<std::vector<double>> layouts = {
      {-10, 10}, {-1, 0, 1}, {-0.5, -0.25, 0, 3}, {-5, -4, -3, 5}};
  for (const bool weighted : {false, true}) {
    for (const auto& edges : layouts) {
      std::vector<dense1D<double, 8>> chunks(3);
      std::vector<std::vector<unsigned int>> weights(weighted ? 3 : 0);
      std::vector<double> all;
      std::vector<unsigned int> all_weights;
      std::vector<std::uint64_t> counts(edges.size() - 1);
      std::uint64_t below = 0;
      std::uint64_t above = 0;
      for (std::size_t k = 0; k < 3; ++k) {
        chunks[k].resize(100 + 37 * k);
        for (double& x : chunks[k]) {
          x = std::round(normal(rng) * 8) / 4; // ties among the values
          const unsigned int w = weighted ? weight(rng) : 1U;
          if (weighted) {
            weights[k].push_back(w);
            all_weights.push_back(w);
          }
          all.push_back(x);
          if (x <= edges.front()) {
            below += w;
          } else if (x > edges.back()) {
            above += w;
          } else {
            for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
              if (x > edges[i] && x <= edges[i + 1]) {
                counts[i] += w;
              }
            }
          }
        }
      }
      // The default list, and one with fractions and both ends.
      for (const std::vector<double>& percents :
           {default_percents(), std::vector<double>{0, 12.5, 95, 99.9, 100}}) {
        const auto chunked = exact_percentiles(chunks, weights, edges, counts,
                                               below, above, percents);
        std::vector<double> copy = all;
        const auto whole = exact_percentiles(copy, all_weights, percents);
        ASSERT_TRUE(chunked && whole);
        ASSERT_EQ(chunked->size(), percents.size());
        for (std::size_t i = 0; i < percents.size(); ++i) {
          EXPECT_EQ((*chunked)[i].value, (*whole)[i].value)
              << weighted << " " << edges.size() << " " << percents[i];
        }
      }
    }
  }
}

} // namespace
