/*
 * Feeds chosen values to xelo::misc::histogram and compares its counters, boundaries and
 * statistics with exact results. The rules under test are bins open below and closed above, NaN
 * counted as smaller, counters that wrap modulo 2^32, and extremes and a sum that are kept even
 * for single values fed without a layout. Doubles are compared by bit pattern where the sign of a
 * zero, a NaN or the last rounding matters. The later tests hold batches and ranges against the
 * same values fed another way, so a change to one path shows up as a difference from the other.
 */
#include <xelo/misc/histogram.h>
#include <xelo/misc/process_range.h>
#include <xelo/misc/version.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "support.h"

namespace {

using xelo::misc::histogram;
using dvec = xelo::dense1D<double, 8>;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr unsigned int umax = 4294967295U;

using xelo_test::bits;
using xelo_test::vec;

// A copy, so a snapshot taken before an operation stays valid when the histogram changes its
// layout.
std::vector<double> boundaries(const histogram& h) {
  return {h.bin_boundaries().begin(), h.bin_boundaries().end()};
}

std::vector<unsigned> counters(const histogram& h) {
  return {h.all_hits().begin(), h.all_hits().end()};
}

// Every observable of a histogram without a layout whose statistics are at
// their reset values.
void expect_pristine(const histogram& h) {
  EXPECT_EQ(h.bins(), 0U);
  EXPECT_TRUE(h.all_hits().empty());
  EXPECT_TRUE(h.bin_boundaries().empty());
  EXPECT_EQ(h.smaller(), 0U);
  EXPECT_EQ(h.larger(), 0U);
  // The patterns of DBL_MAX and -DBL_MAX, the starting extremes: finite, so an infinity of the
  // wrong sign does not replace them.
  EXPECT_EQ(bits(h.min_value()), 0x7FEFFFFFFFFFFFFFULL);
  EXPECT_EQ(bits(h.max_value()), 0xFFEFFFFFFFFFFFFFULL);
  EXPECT_EQ(h.total_hits(), 0U);
  // With no hits mean_value() gives the sum itself, so this also shows that the sum is +0.0 and
  // not -0.0.
  EXPECT_EQ(bits(h.mean_value()), bits(0.0));
}

TEST(Version, ConstantTextSamePointer) {
  const char* a = xelo::misc::version();
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a, "5.4.1.0");
  // Compares addresses, not text: repeated calls must return the same array.
  EXPECT_EQ(a, xelo::misc::version());
}

TEST(Histogram, NewHistogramHasNoLayoutAndResetStatistics) {
  const histogram h;
  expect_pristine(h);
}

TEST(Histogram, FewerThanTwoBoundariesLeaveNoLayout) {
  for (const dvec& b : {vec({}), vec({1.0})}) {
    histogram h(b);
    expect_pristine(h);
    h.process(4.0);
    h.process(6.0, 2);
    EXPECT_EQ(h.bins(), 0U);
    EXPECT_EQ(h.smaller() + h.larger() + h.total_hits(), 0U);
    EXPECT_EQ(h.min_value(), 4.0);
    EXPECT_EQ(h.max_value(), 6.0);
    // 4 + 2 * 6: single values still enter the extremes and the weighted sum, and with zero total
    // hits nothing is divided.
    EXPECT_EQ(h.mean_value(), 16.0); // the sum itself
  }
}

TEST(Histogram, ReinitSortsACopyOfTheBoundaries) {
  const dvec given = vec({3, 1, 2});
  histogram h(given);
  EXPECT_EQ(boundaries(h), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(h.bins(), 2U);
  EXPECT_EQ(counters(h), (std::vector<unsigned>{0, 0}));
  EXPECT_EQ((std::vector<double>{given.begin(), given.end()}),
            (std::vector<double>{3, 1, 2}));
  EXPECT_EQ(h.lower_bin_bound(0), 1.0);
  // The index bins() is valid here and gives the upper edge of the last bin.
  EXPECT_EQ(h.lower_bin_bound(2), 3.0);
}

// Where each value lands, for one layout.
struct landing {
  double x;
  int bin; // -1 smaller, -2 larger
};

// Each case gets a fresh histogram, so exactly one of smaller, larger and the bins may be 1 and
// the others must be 0. A value in two places, or in none, fails as well as one in the wrong
// place.
void expect_landings(const std::vector<double>& layout,
                     const std::vector<landing>& cases) {
  for (const landing& c : cases) {
    histogram h(vec(layout));
    h.process(c.x);
    const std::string where = "x = " + std::to_string(c.x);
    EXPECT_EQ(h.total_hits(), 1U) << where;
    EXPECT_EQ(h.smaller(), c.bin == -1 ? 1U : 0U) << where;
    EXPECT_EQ(h.larger(), c.bin == -2 ? 1U : 0U) << where;
    for (std::size_t j = 0; j < h.bins(); ++j) {
      // The codes -1 and -2 equal no j, so for values out of range every bin is expected to be
      // empty.
      EXPECT_EQ(h.hits(j), static_cast<int>(j) == c.bin ? 1U : 0U)
          << where << " bin " << j;
    }
  }
}

TEST(BinLookup, OpenLowerEdgeClosedUpperEdge) {
  // The bins are (0, 1] and (1, 2]. A value on the first edge is therefore smaller, while one on
  // the last edge is still inside; the nextafter cases are the neighbouring doubles, where the
  // answer has to flip. NaN goes to smaller whatever its sign bit.
  expect_landings({0, 1, 2}, {{0, -1},
                              {-0.0, -1},
                              {-1, -1},
                              {std::nextafter(0.0, 1.0), 0},
                              {0.5, 0},
                              {1, 0},
                              {std::nextafter(1.0, 2.0), 1},
                              {1.5, 1},
                              {2, 1},
                              {std::nextafter(2.0, 3.0), -2},
                              {2.5, -2},
                              {inf, -2},
                              {-inf, -1},
                              {nan, -1},
                              {-nan, -1}});
}

TEST(BinLookup, RepeatedBoundaries) {
  // The bin between the two 1s never receives anything.
  expect_landings({0, 1, 1, 2}, {{1, 0},
                                 {std::nextafter(1.0, 0.0), 0},
                                 {std::nextafter(1.0, 2.0), 2},
                                 {2, 2}});
  // The bin of a value is the number of edges below it, minus one. Here 1.5 has two edges below it
  // and goes to bin 1, skipping the empty bin 0, while 1 has none and is smaller.
  expect_landings({1, 1, 2}, {{1, -1}, {1.5, 1}, {2, 1}});
  // 2 has two edges below it, so it closes bin 1 and never reaches the empty bin between the two
  // 2s.
  expect_landings({0, 1, 2, 2}, {{2, 1}, {3, -2}});
  // The only bin is empty, so values can only be smaller or larger.
  expect_landings({5, 5}, {{5, -1}, {6, -2}, {4, -1}});
}

TEST(BinLookup, InfiniteAndSubnormalBoundaries) {
  const double tiny = std::numeric_limits<double>::denorm_min();
  // An edge of -inf is open like any other: -inf itself is smaller, but -DBL_MAX is in bin 0. The
  // closed edge at inf takes inf into bin 1, so nothing can be larger.
  expect_landings(
      {-inf, 0, inf},
      {{-inf, -1}, {-DBL_MAX, 0}, {0, 0}, {tiny, 1}, {inf, 1}, {nan, -1}});
  // -0.0 compares equal to the edge 0.0 and so closes bin 0. Flushing subnormals to zero would
  // make these three edges equal and break the cases.
  expect_landings({-tiny, 0.0, tiny}, {{-0.0, 0}, {tiny, 1}, {-tiny, -1}});
}

TEST(BinLookup, EveryBinOfAWideLayout) {
  std::vector<double> layout;
  for (int i = 0; i <= 1000; ++i) {
    // Multiples of 0.5 are exact in binary, so the values fed below meet the edges exactly.
    layout.push_back(i * 0.5);
  }
  histogram h(vec(layout));
  for (int i = 1; i <= 1000; ++i) {
    h.process(i * 0.5);           // closes bin i - 1
    h.process(i * 0.5 - 0.25, 2); // inside bin i - 1
  }
  for (std::size_t j = 0; j < 1000; ++j) {
    // One hit on the closing edge plus weight 2 from inside the bin.
    ASSERT_EQ(h.hits(j), 3U) << j;
  }
  EXPECT_EQ(h.smaller() + h.larger(), 0U);
}

TEST(Process, NaNRules) {
  histogram h(vec({0, 10}));
  h.process(nan);
  EXPECT_EQ(h.smaller(), 1U);
  // The minimum is replaced unless x >= min holds, which is false for NaN, so NaN gets in. The
  // maximum needs x > max, also false for NaN, so it keeps its starting value.
  EXPECT_TRUE(std::isnan(h.min_value()));
  EXPECT_EQ(bits(h.max_value()), bits(-DBL_MAX));
  EXPECT_TRUE(std::isnan(h.mean_value()));
  h.process(3.0);
  EXPECT_EQ(h.min_value(), 3.0);           // whatever follows a NaN replaces it
  EXPECT_TRUE(std::isnan(h.mean_value())); // the sum stays NaN
  h.clear_hits();
  EXPECT_EQ(h.mean_value(), 0.0);

  histogram g;
  g.process(5);
  g.process(nan);
  g.process(7);
  // The minimum goes 5, NaN, 7, so the 5 is forgotten although it was smaller. The maximum ignores
  // the NaN and goes from 5 to 7.
  EXPECT_EQ(g.min_value(), 7.0);
  EXPECT_EQ(g.max_value(), 7.0);
}

TEST(Process, InfinitiesAgainstTheFiniteStartingExtremes) {
  histogram up;
  up.process(inf);
  EXPECT_EQ(up.max_value(), inf);
  // inf >= DBL_MAX holds, so an infinity above the starting minimum does not replace it.
  EXPECT_EQ(bits(up.min_value()), bits(DBL_MAX));
  histogram down;
  down.process(-inf);
  EXPECT_EQ(down.min_value(), -inf);
  EXPECT_EQ(bits(down.max_value()), bits(-DBL_MAX));
}

TEST(Process, ZeroWeight) {
  histogram h(vec({0, 1}));
  h.process(0.5, 3);
  // A weight of 0 adds nothing to the counters, but the value still takes part in the extremes: -2
  // and 9 become the minimum and maximum.
  h.process(-2.0, 0);
  h.process(9.0, 0);
  h.process(0.25, 0);
  EXPECT_EQ(counters(h), (std::vector<unsigned>{3}));
  EXPECT_EQ(h.smaller() + h.larger(), 0U);
  EXPECT_EQ(h.min_value(), -2.0);
  EXPECT_EQ(h.max_value(), 9.0);
  EXPECT_EQ(h.mean_value(), 0.5); // 1.5 / 3
  h.process(inf, 0);              // 0 * infinity is NaN
  EXPECT_TRUE(std::isnan(h.mean_value()));
  EXPECT_EQ(h.larger(), 0U);
}

TEST(Process, CountsWrapModulo2To32) {
  histogram h(vec({0, 1}));
  h.process(0.5, umax);
  EXPECT_EQ(h.hits(0), umax);
  h.process(0.5);
  EXPECT_EQ(h.hits(0), 0U);
  h.process(-1.0, umax);
  h.process(-1.0, 3);
  // (2^32 - 1) + 3 is 2^32 + 2, which leaves 2.
  EXPECT_EQ(h.smaller(), 2U);
  h.process(2.0, umax);
  h.process(2.0, umax);
  // Twice 2^32 - 1 is 2^33 - 2, which leaves 2^32 - 2.
  EXPECT_EQ(h.larger(), umax - 1);
  EXPECT_EQ(h.total_hits(), 0U); // 2 + (2^32 - 2) wraps to 0
}

TEST(Process, TotalsWrapAndMeanFallsBackToTheSum) {
  histogram h(vec({0, 1}));
  h.process(-1.0, umax);
  h.process(0.5);
  // (2^32 - 1) + 1 wraps to 0, so although values were counted, the mean has no divisor and
  // returns the sum.
  EXPECT_EQ(h.total_hits(), 0U);
  const double sum = -4294967295.0 + 0.5;
  EXPECT_EQ(h.mean_value(), sum);
}

// The sum is w * x + sum with two roundings. Here w * x = 2^30 + 2 + 2^-30
// rounds to 2^30 + 2, which cancels the earlier -(2^30 + 2) exactly; a fused
// multiply-add would leave 2^-30.
TEST(Numerics, SumRoundsTheProductBeforeAdding) {
  const double big = 1073741826.0; // 2^30 + 2
  const double x = 1.0 + std::ldexp(1.0, -30);
  for (bool layout : {false, true}) {
    histogram h;
    if (layout) {
      h.reinit(vec({-2e9, 2e9}));
    }
    h.process(-big);
    h.process(x, 1073741825U); // 2^30 + 1
    // Without a layout the total is 0 and mean_value() is the sum already. With one it is the sum
    // divided by 1 + 1073741825 hits, and the factor undoes that division.
    const double mean = h.mean_value() * (layout ? 1073741826.0 : 1.0);
    EXPECT_EQ(bits(mean), bits(0.0)) << "layout " << layout;
  }
}

// boundary i = i * step + lo with two roundings: for this sample the last
// boundary is hi itself, where a fused multiply-add gives the next double up.
TEST(Numerics, UniformBoundariesRoundTheProductBeforeAdding) {
  histogram h(3, vec({0.308, 3.3484}));
  const double step = (3.3484 - 0.308) / 3.0;
  ASSERT_EQ(h.bins(), 3U);
  EXPECT_EQ(bits(h.lower_bin_bound(0)), bits(0.308));
  // For i = 1 the product is step itself, so only the addition rounds.
  EXPECT_EQ(bits(h.lower_bin_bound(1)), bits(step + 0.308));
  EXPECT_EQ(bits(h.lower_bin_bound(3)), bits(3.3484));
  // 3.3484 equals the last boundary and closes bin 2; 0.308 equals the first one and counts as
  // smaller.
  EXPECT_EQ(h.hits(2), 1U);
  EXPECT_EQ(h.larger(), 0U);
}

TEST(Uniform, IntegerSample) {
  histogram h(4, vec({0, 1, 2, 3, 4}));
  EXPECT_EQ(boundaries(h), (std::vector<double>{0, 1, 2, 3, 4}));
  // The constructor also counts its sample. The minimum always lies on the open first edge here,
  // so 0 is smaller and not in bin 0, while 1, 2, 3 and 4 each close a bin.
  EXPECT_EQ(h.smaller(), 1U);
  EXPECT_EQ(counters(h), (std::vector<unsigned>{1, 1, 1, 1}));
  EXPECT_EQ(h.larger(), 0U);
  EXPECT_EQ(h.min_value(), 0.0);
  EXPECT_EQ(h.max_value(), 4.0);
  EXPECT_EQ(h.mean_value(), 2.0);
}

TEST(Uniform, LastBoundaryMayFallShortOfTheMaximum) {
  histogram h(3, vec({0, 0.9}));
  ASSERT_EQ(h.bins(), 3U);
  EXPECT_EQ(bits(h.lower_bin_bound(0)), bits(0.0));
  EXPECT_EQ(bits(h.lower_bin_bound(1)), bits(0.3));
  EXPECT_EQ(bits(h.lower_bin_bound(2)), bits(0.6));
  // The step is 0.3, and 3 * 0.3 rounds to the double just below 0.9. The boundary is not pulled
  // up to the maximum, so 0.9 counts as larger and 0 as smaller, which leaves the bins empty.
  EXPECT_EQ(bits(h.lower_bin_bound(3)), bits(std::nextafter(0.9, 0.0)));
  EXPECT_EQ(h.smaller(), 1U);
  EXPECT_EQ(h.larger(), 1U);
  EXPECT_EQ(counters(h), (std::vector<unsigned>{0, 0, 0}));
}

TEST(Uniform, ConstantSampleHasZeroStep) {
  for (const dvec& sample : {vec({2.5, 2.5, 2.5}), vec({2.5})}) {
    histogram h(5, sample);
    EXPECT_EQ(h.bins(), 5U);
    // Five bins have six boundaries, each 0 * i + 2.5. Every sample value equals the first edge,
    // so all of them are smaller.
    EXPECT_EQ(boundaries(h), std::vector<double>(6, 2.5));
    EXPECT_EQ(h.smaller(), sample.size());
    EXPECT_EQ(h.total_hits(), sample.size());
  }
}

TEST(Uniform, RangeScanRestartsAfterNaN) {
  histogram h(1, vec({5, nan, 1, 2}));
  // The NaN makes the range scan forget the 5, so the layout spans only 1 to 2. Counting then uses
  // the whole sample: 5 is larger, NaN and 1 are smaller, and 2 closes the bin.
  EXPECT_EQ(boundaries(h), (std::vector<double>{1, 2}));
  EXPECT_EQ(h.larger(), 1U);
  EXPECT_EQ(h.smaller(), 2U);
  EXPECT_EQ(h.hits(0), 1U);
  EXPECT_EQ(h.min_value(), 1.0);
  // max_value() comes from the counting, which does not restart at NaN, so it is 5 although the
  // last boundary is 2.
  EXPECT_EQ(h.max_value(), 5.0);
}

// A range that is not finite: boundary 0 is NaN and everything is smaller.
TEST(Uniform, NonFiniteStep) {
  struct row {
    std::vector<double> sample;
    std::vector<bool> nan_at; // per boundary
    double rest;              // value of the non-NaN boundaries
    double min;               // min_value(), bit for bit
  };
  // Boundary i is i * step + lo. For {-DBL_MAX, DBL_MAX} the range overflows to inf: boundary 0 is
  // 0 * inf, a NaN, and the others are inf - DBL_MAX, so inf. With lo = -inf they are inf - inf,
  // so NaN too, and for {inf, inf} the range itself is NaN.
  const std::vector<row> rows = {
      {{-DBL_MAX, DBL_MAX}, {true, false, false}, inf, -DBL_MAX},
      {{0, inf}, {true, false, false}, inf, 0.0},
      {{-inf, 0}, {true, true, true}, 0, -inf},
      {{1, 2, nan}, {true, true, true}, 0, nan},
      {{inf, inf}, {true, true, true}, 0, DBL_MAX}, // inf >= DBL_MAX
      // The first zero stays the minimum: -0.0 >= 0.0.
      {{0.0, -0.0, inf}, {true, false, false}, inf, 0.0},
      {{-0.0, 0.0, inf}, {true, false, false}, inf, -0.0},
  };
  for (const row& r : rows) {
    histogram h(2, vec(r.sample));
    ASSERT_EQ(h.bins(), 2U);
    for (std::size_t i = 0; i <= 2; ++i) {
      if (r.nan_at[i]) {
        EXPECT_TRUE(std::isnan(h.lower_bin_bound(i))) << i;
      } else {
        EXPECT_EQ(h.lower_bin_bound(i), r.rest) << i;
      }
    }
    EXPECT_EQ(h.smaller(), r.sample.size());
    EXPECT_EQ(h.total_hits(), r.sample.size());
    // By bits, because the expected minimum may be NaN or a zero whose sign matters.
    EXPECT_EQ(bits(h.min_value()), bits(r.min));
  }
}

TEST(Uniform, NoLayoutForZeroBinsOrAnEmptySample) {
  histogram h(vec({0, 1, 2}));
  h.process(0.5);
  // Asking for no bins still drops the old layout and its statistics, and the sample passed along
  // is not counted, not even in the extremes.
  h.reinit(0, vec({1, 2}));
  expect_pristine(h);
  h.reinit(3, vec({}));
  expect_pristine(h);
  const histogram g(0, vec({1}));
  expect_pristine(g);
}

TEST(Uniform, HugeBinCountRaisesLengthErrorAndLeavesNoLayout) {
  // n bins need n + 1 boundaries. For SIZE_MAX that count wraps to 0, and for SIZE_MAX / 4 it fits
  // but its size in bytes, at eight per double, does not.
  for (std::size_t n : {SIZE_MAX, SIZE_MAX - 1, SIZE_MAX / 4}) {
    histogram h(vec({0, 1}));
    h.process(0.5);
    EXPECT_THROW(h.reinit(n, vec({1, 2})), std::length_error) << n;
    // The failed call does not restore the earlier layout; the histogram is as if newly made.
    expect_pristine(h);
    h.process(1.0); // usable afterwards
    EXPECT_EQ(h.total_hits(), 0U);
  }
  EXPECT_THROW(histogram(SIZE_MAX, vec({1})), std::length_error);
}

TEST(Batch, WithoutLayoutChangesNothing) {
  histogram h;
  h.process(vec({1, 2, 3}));
  // Unlike a single value, a batch without a layout leaves the extremes and the sum alone too; the
  // single values that follow start from the reset state.
  expect_pristine(h);
  h.process(1.0);
  h.process(2.0);
  EXPECT_EQ(h.min_value(), 1.0);
  EXPECT_EQ(h.max_value(), 2.0);
  EXPECT_EQ(h.mean_value(), 3.0);
}

TEST(Batch, SameAsOneByOne) {
  // Holds values on edges, inside bins and out of range, both infinities, both zeros, and a NaN in
  // the middle, after which the minimum has to restart.
  const std::vector<double> values = {0.5, -1, nan,  3,   1,    2,
                                      inf, 0,  -0.0, 1.5, -inf, 2};
  histogram a(vec({0, 1, 2}));
  histogram b(vec({0, 1, 2}));
  a.process(vec(values));
  // An empty batch must leave the counters and extremes of the first one in place.
  a.process(dvec());
  for (double x : values) {
    b.process(x);
  }
  EXPECT_EQ(counters(a), counters(b));
  EXPECT_EQ(a.smaller(), b.smaller());
  EXPECT_EQ(a.larger(), b.larger());
  EXPECT_EQ(bits(a.min_value()), bits(b.min_value()));
  EXPECT_EQ(bits(a.max_value()), bits(b.max_value()));
  EXPECT_EQ(a.total_hits(), values.size());
}

// The extremes keep the first of two equal values: a later zero of the
// other sign replaces neither the minimum (!(x >= min) is false) nor the
// maximum (x > max is false). Fed one by one, and as a batch to a plain
// layout and to one whose first boundary is NaN.
TEST(Statistics, SignedZerosKeepTheFirstZero) {
  struct row {
    std::vector<double> values;
    double min;
    double max;
  };
  // In the last row the minimum goes 0.0, NaN, -0.0 and then keeps -0.0, while the maximum skips
  // the NaN and keeps the first 0.0. So the two extremes end as zeros of different sign.
  const std::vector<row> rows = {
      {{0.0, -0.0}, 0.0, 0.0},        {{-0.0, 0.0}, -0.0, -0.0},
      {{1.0, 0.0, -0.0}, 0.0, 1.0},   {{-1.0, -0.0, 0.0}, -1.0, -0.0},
      {{nan, -0.0, 0.0}, -0.0, -0.0}, {{0.0, nan, -0.0, 0.0}, -0.0, 0.0},
  };
  const std::vector<std::vector<double>> layouts = {{-1, 1}, {nan, 1}};
  for (const row& r : rows) {
    histogram one;
    for (double x : r.values) {
      one.process(x);
    }
    EXPECT_EQ(bits(one.min_value()), bits(r.min)) << r.values.size();
    EXPECT_EQ(bits(one.max_value()), bits(r.max)) << r.values.size();
    for (const auto& layout : layouts) {
      histogram batch(vec(layout));
      batch.process(vec(r.values));
      EXPECT_EQ(bits(batch.min_value()), bits(r.min)) << layout[0];
      EXPECT_EQ(bits(batch.max_value()), bits(r.max)) << layout[0];
    }
  }
}

TEST(Aliasing, OwnBoundariesPassedBack) {
  histogram h(vec({0, 1, 2}));
  h.process(0.5);
  h.reinit(h.bin_boundaries());
  // The outcome is that of an empty argument, not the same layout again: the histogram must not be
  // handed its own boundaries to rebuild itself.
  expect_pristine(h);

  histogram g(vec({0, 1, 2}));
  g.process(1.5);
  g.reinit(4, g.bin_boundaries());
  expect_pristine(g);

  // As a batch the boundaries are ordinary values: 0 is smaller, 1 and 2
  // close bins 0 and 1.
  histogram f(vec({0, 1, 2}));
  f.process(f.bin_boundaries());
  EXPECT_EQ(f.smaller(), 1U);
  EXPECT_EQ(counters(f), (std::vector<unsigned>{1, 1}));
}

TEST(NaNBoundaries, SortFirstAndCountEveryValueOnce) {
  // Boundaries given out of order, with one or more NaNs of either sign, in short layouts and one
  // of 19 boundaries.
  const std::vector<std::vector<double>> layouts = {
      {nan, 1, 0},
      {1, nan, 0, nan, 2},
      {3, 2, 1, -nan},
      {nan, nan},
      {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, nan, -inf},
      {nan, 0, 1},
  };
  const std::vector<double> probes = {-inf, -1, 0, 0.5, 1, 2, 3, 100, inf, nan};
  for (const auto& layout : layouts) {
    histogram h(vec(layout));
    ASSERT_EQ(h.bins(), layout.size() - 1);
    const auto b = boundaries(h);
    std::size_t nans = 0;
    for (double v : layout) {
      nans += std::isnan(v) ? 1U : 0U;
    }
    for (std::size_t i = 0; i < b.size(); ++i) {
      // With k NaNs, exactly the indices 0 .. k-1 must be NaN, whatever their sign bit or place in
      // the input.
      EXPECT_EQ(std::isnan(b[i]), i < nans) << i;
      // Starts at the second number, since b[i - 1] is still NaN for i == nans and no comparison
      // with it holds.
      if (i > nans) {
        EXPECT_LE(b[i - 1], b[i]);
      }
    }
    for (double x : probes) {
      h.process(x);
    }
    EXPECT_EQ(h.total_hits(), probes.size());
    EXPECT_EQ(h.smaller(), probes.size()); // b[0] is NaN
    // As a batch, long enough for every batch path, and as a single value
    // that lies between the non-NaN boundaries.
    histogram batch(vec(layout));
    std::vector<double> many;
    for (int i = 0; i < 300; ++i) {
      many.insert(many.end(), probes.begin(), probes.end());
    }
    batch.process(vec({0.5}));
    batch.process(vec(many));
    // 300 rounds of ten probes plus the single 0.5, so 3001 values, and none may reach a bin or
    // larger even when it lies between two boundaries.
    EXPECT_EQ(batch.smaller(), many.size() + 1);
    EXPECT_EQ(batch.total_hits(), many.size() + 1);
  }
}

TEST(Totals, MeanIncludesOutOfRangeValues) {
  histogram h(vec({0, 1}));
  h.process(-1);
  h.process(0.5);
  h.process(3);
  EXPECT_EQ(h.total_hits(), 3U);
  // The out-of-range values count in both the sum and the divisor.
  EXPECT_EQ(h.mean_value(), (-1 + 0.5 + 3) / 3);
  histogram w(vec({0, 10}));
  w.process(2, 3);
  w.process(4, 1);
  EXPECT_EQ(w.total_hits(), 4U);
  // Weighted: (2 * 3 + 4 * 1) / 4.
  EXPECT_EQ(w.mean_value(), 2.5);
}

class Filled : public ::testing::Test {
protected:
  // Leaves one smaller, bins (0, 1], (1, 2] and (2, 4] with 1, 1 and 2 hits, and one larger. The
  // tests below rely on these counts.
  void SetUp() override {
    h.reinit(vec({0, 1, 2, 4}));
    for (double x : {-1.0, 0.5, 1.5, 3.0, 3.5, 9.0}) {
      h.process(x);
    }
  }
  histogram h;
};

TEST_F(Filled, ClearHitsKeepsTheLayout) {
  h.clear_hits();
  EXPECT_EQ(h.bins(), 3U);
  EXPECT_EQ(boundaries(h), (std::vector<double>{0, 1, 2, 4}));
  EXPECT_EQ(counters(h), (std::vector<unsigned>{0, 0, 0}));
  EXPECT_EQ(h.smaller() + h.larger(), 0U);
  EXPECT_EQ(bits(h.min_value()), bits(DBL_MAX));
  EXPECT_EQ(bits(h.max_value()), bits(-DBL_MAX));
  EXPECT_EQ(h.mean_value(), 0.0);
  h.process(3.0);
  // The kept layout is usable at once, without another reinit: 3 lies in (2, 4].
  EXPECT_EQ(h.hits(2), 1U);
}

TEST_F(Filled, ClearDropsTheLayoutAndKeepsStorage) {
  const double* storage = h.bin_boundaries().data();
  h.clear();
  expect_pristine(h);
  h.process(0.5);
  EXPECT_EQ(h.total_hits(), 0U);
  h.reinit(vec({0, 1}));
  // Two boundaries fit in the storage of the former four, so the address must be the same.
  EXPECT_EQ(h.bin_boundaries().data(), storage);
}

TEST_F(Filled, CopiesAreIndependent) {
  histogram copy(h);
  // Starts with more bins than h and hits of its own, so anything left over after the assignment
  // would show.
  histogram assigned(vec({5, 6, 7, 8, 9, 10, 11}));
  assigned.process(6.5);
  assigned = h;
  for (const histogram* c : {&copy, &assigned}) {
    EXPECT_EQ(boundaries(*c), boundaries(h));
    EXPECT_EQ(counters(*c), counters(h));
    EXPECT_EQ(c->smaller(), h.smaller());
    EXPECT_EQ(c->larger(), h.larger());
    EXPECT_EQ(bits(c->min_value()), bits(h.min_value()));
    EXPECT_EQ(bits(c->max_value()), bits(h.max_value()));
    EXPECT_EQ(bits(c->mean_value()), bits(h.mean_value()));
    // Equal contents must not come from shared storage.
    EXPECT_NE(c->all_hits().data(), h.all_hits().data());
  }
  const auto before = counters(h);
  copy.process(0.5);
  assigned.process(1.5);
  EXPECT_EQ(counters(h), before);
  h.process(3.0);
  // Bin 2 still has the fixture's two hits in both copies, as the latest 3.0 went to h alone.
  EXPECT_EQ(copy.hits(2), 2U);
  EXPECT_EQ(assigned.hits(2), 2U);
}

TEST_F(Filled, AssignmentCopiesNoLayoutToo) {
  histogram empty;
  empty.process(7.0); // statistics without a layout are copied as they are
  h = empty;
  EXPECT_EQ(h.bins(), 0U);
  EXPECT_TRUE(h.bin_boundaries().empty());
  EXPECT_EQ(h.min_value(), 7.0);
  // One value of 7 and no counted hits, so this is the copied sum.
  EXPECT_EQ(h.mean_value(), 7.0);
}

TEST_F(Filled, SelfAssignmentChangesNothing) {
  // Snapshots by value, as the assignment could otherwise change both sides of the comparison.
  const auto b = boundaries(h);
  const auto c = counters(h);
  const double mean = h.mean_value();
  histogram& alias = h;
  h = alias;
  EXPECT_EQ(boundaries(h), b);
  EXPECT_EQ(counters(h), c);
  EXPECT_EQ(h.smaller(), 1U);
  EXPECT_EQ(h.larger(), 1U);
  EXPECT_EQ(h.min_value(), -1.0);
  EXPECT_EQ(h.max_value(), 9.0);
  EXPECT_EQ(bits(h.mean_value()), bits(mean));
}

} // namespace

namespace {

void expect_identical(const xelo::misc::histogram& a,
                      const xelo::misc::histogram& b, const std::string& what) {
  // Fatal, so that hits(i) below is not asked for a bin that b lacks.
  ASSERT_EQ(a.bins(), b.bins()) << what;
  for (std::size_t i = 0; i < a.bins(); ++i) {
    ASSERT_EQ(a.hits(i), b.hits(i)) << what << " bin " << i;
  }
  EXPECT_EQ(a.smaller(), b.smaller()) << what;
  EXPECT_EQ(a.larger(), b.larger()) << what;
  EXPECT_EQ(xelo_test::bits(a.min_value()), xelo_test::bits(b.min_value()))
      << what;
  EXPECT_EQ(xelo_test::bits(a.max_value()), xelo_test::bits(b.max_value()))
      << what;
  // By bits, so two sums that are the same NaN count as equal, and a sum that was added up in
  // another order can be told apart.
  EXPECT_EQ(xelo_test::bits(a.mean_value()), xelo_test::bits(b.mean_value()))
      << what;
}

} // namespace

// process_range against one process(values) of the same values: ranges
// shorter and longer than a chunk, cut just before, on and after a chunk's
// end, with a NaN (the minimum restarts after it) and zeros of both signs
// at the cuts, on equal-width and explicit layouts.
TEST(ProcessRange, EqualsOneBatchBitForBit) {
  const std::vector<double> edges = {-1.0, -0.25, 0.0, 0.5, 2.0};
  for (int layout = 0; layout < 2; ++layout) {
    // The first layout has edges at unequal distances. The second has 100 bins of equal width and
    // already counts its two sample values, so the comparison there starts from statistics that
    // are not at their reset values.
    xelo::misc::histogram probe =
        layout == 0 ? xelo::misc::histogram(xelo_test::vec(edges))
                    : xelo::misc::histogram(100, xelo_test::vec({-1.0, 2.0}));
    // Asked for per layout, so the cuts below follow the histogram in use instead of a fixed
    // number.
    const std::size_t chunk = xelo::misc::process_range_chunk(probe);
    for (std::size_t n : {std::size_t{1}, std::size_t{31}, chunk - 1, chunk,
                          chunk + 1, 2 * chunk + 5}) {
      std::vector<double> v(n);
      for (std::size_t i = 0; i < n; ++i) {
        // Spreads the values from -1.05 to just under 2.05, a little beyond the outer edges -1 and
        // 2 on both sides, so longer inputs also reach smaller and larger.
        v[i] = std::fmod(static_cast<double>(i) * 0.37, 3.1) - 1.05;
      }
      for (std::size_t at : {chunk - 1, chunk, chunk + 1}) {
        if (at < n) {
          // -0.0 ends the first chunk, the NaN opens the second and 0.0 follows it. The minimum of
          // the first chunk must therefore be dropped when the second is added. From n = chunk + 1
          // on the sum is NaN, so the finite sum is compared only in the shorter cases.
          v[at] = at == chunk ? std::numeric_limits<double>::quiet_NaN()
                              : (at == chunk - 1 ? -0.0 : 0.0);
        }
      }
      xelo::misc::histogram one = probe;
      xelo::misc::histogram range = probe;
      one.process(xelo_test::vec(v));
      xelo::misc::process_range(range, v.data(), v.data() + v.size());
      expect_identical(range, one,
                       "layout " + std::to_string(layout) + " n " +
                           std::to_string(n));
    }
  }
}

TEST(ProcessRange, EmptyRangesAndNoLayoutChangeNothing) {
  const std::vector<double> v = {1.0, std::numeric_limits<double>::quiet_NaN(),
                                 -3.0};
  xelo::misc::histogram none;
  xelo::misc::process_range(none, v.data(), v.data() + v.size());
  // Not even the NaN in v, which would replace a minimum, leaves a trace without a layout.
  EXPECT_EQ(none.min_value(), DBL_MAX);
  EXPECT_EQ(none.max_value(), -DBL_MAX);
  EXPECT_EQ(none.mean_value(), 0.0);
  xelo::misc::histogram h(xelo_test::vec({0.0, 1.0}));
  // A null pair is an empty range, just like two equal pointers into real data.
  xelo::misc::process_range(h, nullptr, nullptr);
  xelo::misc::process_range(h, v.data(), v.data());
  EXPECT_EQ(h.total_hits(), 0U);
  EXPECT_EQ(h.min_value(), DBL_MAX);
}
