// The progress line's text and the layouts of --range, --bin-width and
// --log, called directly.
#include "layout.h"
#include "output.h"
#include "progress.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using namespace xelo::hist;

TEST(Progress, ValuesPerSecondAndNeverWiderThanTheTerminal) {
  progress_info file;
  file.bytes_done = 250000000;
  file.bytes_total = 1000000000;
  EXPECT_EQ(progress_text(file, 40000000, 2.0, 0),
            "xelo-hist: reading: 250 MB, 25%, 40 M values, 20 M values/s");
  progress_info pipe;
  pipe.bytes_done = 5000000;
  EXPECT_EQ(progress_text(pipe, 999, 0.5, 0),
            "xelo-hist: reading: 5 MB, 999 values, 2 k values/s");
  for (const std::size_t columns : {10U, 30U, 80U}) {
    EXPECT_LT(progress_text(file, 40000000, 2.0, columns).size(), columns);
  }
}

std::vector<double> edges_of(const std::optional<layout>& l) {
  return l ? l->edges : std::vector<double>{};
}

TEST(Layouts, RangeWidthAndLog) {
  EXPECT_EQ(edges_of(range_layout(4, 0, 1)),
            (std::vector<double>{0, 0.25, 0.5, 0.75, 1}));
  // The last edge is HI exactly, whatever the steps' rounding.
  EXPECT_EQ(range_layout(3, 0, 0.3)->edges.back(), 0.3);
  EXPECT_FALSE(range_layout(3, 1, std::nextafter(1.0, 2.0)));
  EXPECT_EQ(edges_of(range_width_layout(3, 0, 10)),
            (std::vector<double>{0, 3, 6, 9, 10}));
  EXPECT_FALSE(range_width_layout(1e-9, 0, 1));
  // Fitted: multiples of W around the data, the first bin closed.
  const std::optional<layout> w = width_layout(0.5, 1.2, 2.5);
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->first_closed);
  EXPECT_EQ(std::nextafter(w->edges[0], 2.0), 1.0);
  EXPECT_EQ(std::vector<double>(w->edges.begin() + 1, w->edges.end()),
            (std::vector<double>{1.5, 2, 2.5}));
  // One value on a multiple still gets a bin.
  EXPECT_EQ(width_layout(1, 3, 3)->edges.size(), 2U);
  EXPECT_FALSE(width_layout(1e-6, 0, 1));
  // Multiples of 1 past 2^53 are not distinct doubles.
  EXPECT_FALSE(width_layout(1, 1e20, 1e20));
  EXPECT_EQ(width_layout(1e10, 1e20, 1e20)->edges.size(), 2U);
  const layout g = log_layout(3, 0.001, 1000);
  EXPECT_TRUE(g.first_closed);
  EXPECT_EQ(std::vector<double>(g.edges.begin() + 1, g.edges.end()),
            (std::vector<double>{0.1, 10, 1000}));
  EXPECT_EQ(log_layout(2, INFINITY, -INFINITY).edges.front(), 1);
}

TEST(Output, BarWidthFitsTheColumns) {
  result r;
  r.edges = {0, 1, 2};
  r.counts = {3, 1000};
  // Labels "(0, 1]" (6), two blanks, counts of 4 digits, two blanks.
  EXPECT_EQ(bar_width_for(r, 80), 80U - 6 - 2 - 4 - 2 - 1);
  EXPECT_EQ(bar_width_for(r, 5), 1U);
}

} // namespace
