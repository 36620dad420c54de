// The bins' own rules: the automatic layout around data on round steps,
// whole numbers, the left rule's counting edges against a brute-force
// numpy rule, the values on an edge, and how the left rule reads.
#include "layout.h"
#include "options.h"
#include "output.h"
#include "tally.h"

#include <xelo/misc/histogram.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace xelo::hist;

// Checks layouts by counting on them: a layout goes through counting_edges, the library's
// histogram and, under the left rule, left_counts, and the resulting bin_counts are compared with
// known counts or with numpy_bin, a plain search that shares no code with the tool. Further tests
// compare split edges with plain ones, the text of each output format, and the --closed option.
// Most comparisons are exact, because a bin rule that is wrong by one double would pass a
// tolerance.
constexpr double inf = std::numeric_limits<double>::infinity();

xelo::dense1D<double, 8> dense(const std::vector<double>& v) {
  xelo::dense1D<double, 8> d;
  d.resize(v.size());
  std::copy(v.begin(), v.end(), d.begin());
  return d;
}

// The counts of `values` on l's bins, as the tool makes them.
bin_counts count_on(const layout& l, const std::vector<double>& values) {
  // The left rule takes both steps: the histogram counts on counting_edges(l), not on l.edges, and
  // left_counts then adjusts c by the real edges. Leaving out either one gives wrong counts for
  // values on an edge.
  xelo::misc::histogram h(dense(counting_edges(l)));
  h.process(dense(values));
  bin_counts c = counts_of(h);
  if (l.closed == closed_end::left) {
    left_counts(l.edges, c);
  }
  return c;
}

// The edges as the output shows them: a first edge moved below the
// smallest value reads as that value.
std::vector<double> shown(const layout& l) {
  std::vector<double> e = l.edges;
  if (l.first_closed) {
    // Undoes the move by one double. From the largest double below 0 the step up gives -0, and
    // adding 0.0 makes it +0.
    e[0] = std::nextafter(e[0], inf) + 0.0;
  }
  return e;
}

TEST(Bins, AutoLayoutHoldsDataOnRoundSteps) {
  struct {
    const char* what;
    std::size_t n;
    double min, max, q1, q3;
  } const cases[] = {
      {"min 0", 7, 0, 10, 0, 5},
      {"min 0, small", 300, 0, 0.37, 0.1, 0.2},
      {"min 1", 11, 1, 5, 2, 4},
      {"min 10", 200, 10, 93.7, 30, 60},
      {"max 10", 200, 3.3, 10, 5, 8},
      {"both 0 and 10", 100, 0, 10, 2, 7},
      {"negative min", 100, -20, -3.3, -15, -10},
      {"negative max", 100, -7.7, -1, -6, -3},
      {"negative both", 500, -40, -10, -30, -20},
      {"around 0", 500, -1, 1, -0.5, 0.5},
      {"1e9", 1000, 1e9, 1.75e9, 1.2e9, 1.5e9},
      {"1e9 both", 1000, 1e9, 2e9, 1.2e9, 1.5e9},
      {"tiny", 100, 0, 1e-300, 2e-301, 7e-301},
  };
  for (const auto& c : cases) {
    for (const closed_end rule : {closed_end::right, closed_end::left}) {
      // The false says that the data are not known to be whole numbers, so steps below 1 stay
      // allowed even where the case lists whole values.
      const layout l = auto_layout(c.n, c.min, c.max, c.q1, c.q3, false, rule);
      EXPECT_EQ(l.closed, rule);
      SCOPED_TRACE(std::string(c.what) +
                   (rule == closed_end::left ? " left" : " right"));
      const std::vector<double> e = shown(l);
      const std::size_t m = e.size() - 1;
      // Stops here without a bin: e[1] would not exist, and m - 1 would wrap around.
      ASSERT_GE(m, 1U);
      // No bin wholly below the minimum or above the maximum.
      EXPECT_LE(e[0], c.min);
      EXPECT_GT(e[1], c.min);
      EXPECT_LT(e[m - 1], c.max);
      EXPECT_GE(e[m], c.max);
      // A minimum on a step is the first edge itself.
      if (m >= 2) {
        const double step = e[2] - e[1];
        // Only an exactly whole quotient is checked. A minimum of 0 gives k = 0 for whatever step,
        // so the first edge must then be 0; a minimum of 10 on steps of 5 gives k = 2.
        const double k = c.min / step;
        if (k == std::round(k)) {
          EXPECT_EQ(e[0], c.min);
        }
      }
      // Both ends are counted in a bin.
      const bin_counts counted = count_on(l, {c.min, c.max});
      EXPECT_EQ(counted.below, 0U);
      EXPECT_EQ(counted.above, 0U);
    }
  }
}

TEST(Bins, WholeNumbersGetOneWholeNumberPerBin) {
  // 10000 values from 0 to 6 with an IQR of 2: numpy's width is 0.19.
  const layout fine = auto_layout(10000, 0, 6, 2, 4);
  // The width is 2 * 2 / 21.5, about 0.19, 21.5 being the cube root of 10000. Without the
  // whole-number flag the step therefore stays below 1.
  EXPECT_LT(fine.edges[2] - fine.edges[1], 1);
  const layout l = auto_layout(10000, 0, 6, 2, 4, true);
  // Half-way edges keep each whole number strictly inside a bin, so none depends on which end is
  // closed.
  EXPECT_EQ(l.edges,
            (std::vector<double>{-0.5, 0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5}));
  std::vector<double> all;
  for (int k = 0; k <= 6; ++k) {
    all.push_back(k);
  }
  // Under the left rule: the whole numbers themselves, [k, k + 1).
  const layout left = auto_layout(10000, 0, 6, 2, 4, true, closed_end::left);
  // Edge 7 lies past the maximum on purpose: the last bin is closed at both ends, so if the edges
  // ended at 6, [5, 6] would hold both 5 and 6.
  EXPECT_EQ(left.edges, (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7}));
  for (const layout& r : {l, left}) {
    const bin_counts c = count_on(r, all);
    EXPECT_EQ(c.counts, (std::vector<std::uint64_t>(7, 1)));
  }
  // A step of exactly 1 as well (numpy's width is 2 * 50 / 100): the first
  // bin [0, 1] would hold two.
  EXPECT_EQ(auto_layout(1000000, 0, 99, 25, 75).edges.size(), 100U);
  const layout one = auto_layout(1000000, 0, 99, 25, 75, true);
  // 101 edges make 100 bins, one for each number from 0 to 99; the 100 edges above make only 99.
  EXPECT_EQ(one.edges.size(), 101U);
  EXPECT_EQ(one.edges.front(), -0.5);
  EXPECT_EQ(one.edges.back(), 99.5);
  // Steps above 1 stay multiples; values that are not whole stay as they
  // were.
  EXPECT_EQ(auto_layout(1000, 0, 1000, 250, 750, true).edges,
            auto_layout(1000, 0, 1000, 250, 750).edges);
  EXPECT_EQ(shown(auto_layout(10000, 0.5, 6, 2, 4)).front(), 0.4);
  std::vector<xelo::dense1D<double, 8>> chunks = {dense({1, -3, 1e300}),
                                                  dense({inf, -0.0})};
  // Negative numbers, -0, 1e300 and infinity all pass as whole; a single 2.5 in a later chunk is
  // enough to fail.
  EXPECT_TRUE(all_whole(chunks));
  chunks.push_back(dense({2, 2.5}));
  EXPECT_FALSE(all_whole(chunks));
}

// numpy's rule: [a, b), the last [a, b]; -1 below, bins() above.
long numpy_bin(const std::vector<double>& e, double x) {
  const std::size_t m = e.size() - 1;
  if (x < e[0]) {
    return -1;
  }
  if (x > e[m]) {
    return static_cast<long>(m);
  }
  // Stops before the last bin, so that its upper edge falls through to m - 1. On {0, 1, 2}, 0.5
  // returns 0, while 1 and 2 both return 1. x must not be NaN, which fails each comparison and
  // would land in the last bin.
  for (std::size_t i = 0; i + 1 < m; ++i) {
    if (x < e[i + 1]) {
      return static_cast<long>(i);
    }
  }
  return static_cast<long>(m - 1);
}

TEST(Bins, LeftRuleCountsAsNumpy) {
  // Several edges have special neighbours: just below DBL_TRUE_MIN lies 0, just below -DBL_MAX
  // lies -inf, and below -inf there is nothing.
  const std::vector<std::vector<double>> edge_sets = {
      {0, 1, 2},
      {-0.0, 1},
      {-2, -1, -0.5},
      {-DBL_MAX, 0, DBL_MAX},
      {DBL_TRUE_MIN, 1e-300, 1},
      {-inf, 0, 1},
      {0, 1, inf},
      {-1e9, 1e9, 2e9},
  };
  for (const std::vector<double>& e : edge_sets) {
    std::vector<double> probes = {-inf, inf, 0.0, -0.0, DBL_MAX, -DBL_MAX};
    for (const double a : e) {
      // The edge and the doubles on either side of it show a rule that is off by one step.
      // Repeated probes do no harm, as both sides count the same list.
      probes.push_back(a);
      probes.push_back(std::nextafter(a, -inf));
      probes.push_back(std::nextafter(a, inf));
    }
    layout l{e, false, closed_end::left};
    const bin_counts c = count_on(l, probes);
    const std::size_t m = e.size() - 1;
    std::vector<std::uint64_t> want(m, 0);
    std::uint64_t below = 0;
    std::uint64_t above = 0;
    for (const double x : probes) {
      const long b = numpy_bin(e, x);
      if (b < 0) {
        ++below;
      } else if (b == static_cast<long>(m)) {
        ++above;
      } else {
        ++want[static_cast<std::size_t>(b)];
      }
    }
    SCOPED_TRACE(e[0]);
    EXPECT_EQ(c.counts, want);
    EXPECT_EQ(c.below, below);
    EXPECT_EQ(c.above, above);
    // The right rule is the edges as they are.
    EXPECT_EQ(counting_edges(layout{e, false, closed_end::right}), e);
  }
}

TEST(Bins, LeftRuleOnFittedLayouts) {
  // --bins: numpy's edges, i * (max - min) / n + min.
  const layout u = uniform_layout(3, 1, 2, closed_end::left);
  EXPECT_EQ(u.edges,
            (std::vector<double>{1, 1 + 1.0 / 3, 1 + 2 * (1.0 / 3), 2}));
  EXPECT_FALSE(u.first_closed);
  // With equal ends there is no range to divide, so it becomes 1 wide around the value: 7 - 0.5 to
  // 7 + 0.5, in two bins.
  EXPECT_EQ(uniform_layout(2, 7, 7, closed_end::left).edges,
            (std::vector<double>{6.5, 7, 7.5}));
  // A fitted first edge returns to the smallest value, 0 and not -0.
  const layout w = closed_left(*width_layout(2, 0, 5));
  EXPECT_EQ(w.edges, (std::vector<double>{0, 2, 4, 6}));
  // EXPECT_EQ takes -0 and 0 as equal, so the sign needs its own check.
  EXPECT_FALSE(std::signbit(w.edges[0]));
  EXPECT_EQ(w.closed, closed_end::left);
  const layout g = closed_left(log_layout(2, 1, 100));
  EXPECT_EQ(g.edges, (std::vector<double>{1, 10, 100}));
  const bin_counts c = count_on(g, {0, 1, 10, 100, 101});
  // 1 falls in [1, 10), 10 and 100 in the closed [10, 100]; 0 is below and 101 above.
  EXPECT_EQ(c.counts, (std::vector<std::uint64_t>{1, 2}));
  EXPECT_EQ(c.below, 1U);
  EXPECT_EQ(c.above, 1U);
}

TEST(Bins, SplitEdgesCountAsTheEdgesAndFindTheValuesOnThem) {
  // The second set has edges that are adjacent doubles, with no value between them for a split to
  // use.
  const std::vector<std::vector<double>> edge_sets = {
      {0, 1, 2},    {-1, std::nextafter(-1.0, 0.0), 0.0, DBL_TRUE_MIN},
      {-inf, 0, 1}, {-DBL_MAX, 0, DBL_MAX, inf},
      {2.5, 1e300},
  };
  for (const std::vector<double>& e : edge_sets) {
    std::vector<double> probes = {-inf, inf, 0.0, -0.0, 7, -7};
    std::uint64_t want_on = 0;
    for (std::size_t i = 0; i < e.size(); ++i) {
      // Each edge is probed twice, so on_edge must count occurrences and not distinct edges.
      for (const double x : {e[i], std::nextafter(e[i], -inf),
                             std::nextafter(e[i], inf), e[i]}) {
        probes.push_back(x);
      }
    }
    for (const double x : probes) {
      // The last edge is left out of the expected number. On {0, 1, 2} the probes hold four zeros
      // (-0 equals 0) and two ones, so want_on is 6, and the two probes at 2 do not count.
      for (std::size_t i = 0; i + 1 < e.size(); ++i) {
        want_on += x == e[i] ? 1U : 0U;
      }
    }
    xelo::misc::histogram plain(dense(e));
    xelo::misc::histogram split(dense(split_edges(e)));
    plain.process(dense(probes));
    split.process(dense(probes));
    std::uint64_t on_edge = 0;
    // Folds the split counts back onto e, which must give what the plain histogram counts, and
    // sets on_edge.
    const bin_counts got = merge_split(e, counts_of(split), on_edge);
    const bin_counts want = counts_of(plain);
    SCOPED_TRACE(e[1]);
    EXPECT_EQ(got.edges, e);
    EXPECT_EQ(got.counts, want.counts);
    EXPECT_EQ(got.below, want.below);
    EXPECT_EQ(got.above, want.above);
    EXPECT_EQ(on_edge, want_on);
    EXPECT_EQ(split_edges(e).size(), 2 * e.size() - 1);
  }
}

result left_result() {
  result r;
  r.edges = {0, 1, 2};
  r.counts = {3, 1};
  r.below = 1;
  r.above = 2;
  // The sum of all parts: 3 + 1 in the bins, 1 below and 2 above.
  r.total = 7;
  r.count = 7;
  r.first_closed = true;
  r.closed_left = true;
  return r;
}

TEST(Bins, LeftRuleReads) {
  const result r = left_result();
  const std::string t = text_chart(r, 6, true);
  // rfind from position 0 tests the beginning only. The largest count, 3, fills the width of 6, so
  // a count of 1 gets 6 * 1 / 3 = 2 marks.
  EXPECT_EQ(t.rfind("[0, 1)  3  ######\n[1, 2]  1  ##\n\n< 0     1", 0), 0U)
      << t;
  // The last bin has the kind "closed" since it holds its upper edge too.
  EXPECT_EQ(csv_table(r).rfind("lower,upper,count,kind\n0,1,3,bin\n"
                               "1,2,1,closed\n-inf,0,1,below\n",
                               0),
            0U);
  const std::string j = json_object(r);
  EXPECT_NE(j.find("\"first_closed\": true,\n  \"closed\": \"left\","),
            std::string::npos)
      << j;
  result right = r;
  right.closed_left = false;
  right.first_closed = false;
  EXPECT_NE(json_object(right).find("\"closed\": \"right\""),
            std::string::npos);
  EXPECT_NE(svg_chart(r).find("<title>[0, 1): 3</title>"), std::string::npos);
  EXPECT_NE(svg_chart(r).find("<title>[1, 2]: 1</title>"), std::string::npos);
}

tool_options command(std::vector<const char*> args) {
  // Fills the place of argv[0], so the tests list only the options.
  args.insert(args.begin(), "xelo-hist");
  return parse_command_line(static_cast<int>(args.size()), args.data());
}

TEST(Bins, ClosedOption) {
  EXPECT_EQ(command({}).closed, closed_end::right);
  EXPECT_EQ(command({"--closed", "right"}).closed, closed_end::right);
  EXPECT_EQ(command({"--closed=left", "--edges", "0,1"}).closed,
            closed_end::left);
  // The value is matched by case, so "Left" is refused.
  for (const char* bad : {"Left", "both", ""}) {
    EXPECT_THROW(command({"--closed", bad}), usage_error) << bad;
  }
  // Giving the option twice is an error even when both values agree.
  EXPECT_THROW(command({"--closed", "left", "--closed", "left"}), usage_error);
}

} // namespace
