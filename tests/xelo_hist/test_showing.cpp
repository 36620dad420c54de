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

// At 1000 px a character's width in pixels is its advance in thousandths
// of an em ('a' 613, '.' 318, 'é' a full 1000, '¹' 420, '?' 531), so the cuts
// below fall on exact sums.
TEST(Output, FitTextCutsBetweenCharacters) {
  const std::string a8(8, 'a');
  const struct {
    std::string text;
    double width;
    std::string fitted;
  } cases[] = {
      {a8, 8 * 613, a8},              // fits exactly: kept whole
      {a8, 8 * 613 - 1, "aaaaaa..."}, // 7 * 613 + 954 is 5245
      {a8, 3 * 613 + 954, "aaa..."},  // the cut's own edge
      {a8, 3 * 613 + 953, "aa..."},
      {a8, 10, "..."}, // narrower than the dots
      {"a\xC3\xA9\xC3\xA9\xC3\xA9", 613 + 1000 + 954 + 999, "a\xC3\xA9..."},
      // a superscript is narrower than its first byte alone would be
      {"a\xC2\xB9\xC2\xB9\xC2\xB9\xC2\xB9\xC2\xB9", 613 + 420 + 954,
       "a\xC2\xB9..."},
      {"a\001b\377c", 10000, "a?b?c"}, // no UTF-8: shown as '?'
      {"a\001bbbbbbbb", 613 + 531 + 954, "a?..."},
      {"", 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fit_text(c.text, 1000, c.width), c.fitted)
        << c.text << " in " << c.width;
  }
}

// A title as long as a record may be: the cut reads it once (a search that
// shortens it one character at a time and measures it again never ends
// here).
TEST(Output, FitTextOfAVeryLongTitle) {
  for (const std::string& unit : {std::string("a"), std::string("\xC3\xA9")}) {
    std::string title;
    for (int i = 0; i < 4 << 20; ++i) {
      title += unit;
    }
    const std::string fitted = fit_text(title, 16, 760);
    EXPECT_EQ(fitted, fit_text(title.substr(0, 200 * unit.size()), 16, 760));
    EXPECT_LE(text_width(fitted, 16), 760);
    const std::string kept = fitted.substr(0, fitted.size() - 3);
    EXPECT_GT(text_width(kept + unit + "...", 16), 760);
  }
}

} // namespace
