// Faults that once slipped through: each case here fails on one of them.
// The automatic layout's edge cases (a layout of exactly the most bins, the
// quartiles' half-step, one value of large magnitude) and the SVG writer's
// escaping and label spacing.
#include "layout.h"
#include "output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace xelo::hist;

TEST(LayoutRule, ExactlyTheMostAutomaticBinsIsAllowed) {
  // numpy's width is 1 here (Freedman-Diaconis: 2 * 50 / 100): 100 bins of
  // 1 from 0 to 100.
  const layout l = auto_layout(1000000, 0.5, 100, 25, 75);
  EXPECT_EQ(l.edges.size() - 1, max_auto_bins);
  EXPECT_TRUE(l.first_closed);
  EXPECT_EQ(std::nextafter(l.edges.front(), 1.0), 0);
  EXPECT_EQ(l.edges.back(), 100);
  EXPECT_EQ(auto_bin_count(1000000, 0.5, 100, 25, 75), max_auto_bins);
}

TEST(LayoutRule, NumpysWidthAndCountForTinySamples) {
  // Two values 1 and 2: numpy's Sturges width 0.5 gives 2 bins.
  EXPECT_DOUBLE_EQ(auto_width(2, 1, 2, 1.25, 1.75), 0.5);
  EXPECT_EQ(auto_bin_count(2, 1, 2, 1.25, 1.75), 2U);
  const layout two = auto_layout(2, 1, 2, 1.25, 1.75);
  EXPECT_LE(two.edges.size() - 1, 4U);
  EXPECT_GE(two.edges.size() - 1, 1U);
  // 10 and 1000: numpy gives 2 bins too.
  const layout spread = auto_layout(2, 10, 1000, 257.5, 752.5);
  EXPECT_LE(spread.edges.size() - 1, 4U);
  EXPECT_EQ(auto_width(1, 3, 3, 3, 3), 0);
}

TEST(LayoutRule, ExactQuartilesFollowNumpysLinearRule) {
  std::vector<xelo::dense1D<double, 8>> chunks(1);
  chunks[0].resize(4);
  const double v[] = {4, 1, 3, 2};
  for (std::size_t i = 0; i < 4; ++i) {
    chunks[0][i] = v[i];
  }
  double q1 = 0;
  double q3 = 0;
  estimate_quartiles(chunks, 4, 1, 4, q1, q3, 1);
  EXPECT_EQ(q1, 1.75);
  EXPECT_EQ(q3, 3.25);
}

TEST(LayoutRule, FinePassQuartilesKeepTheirHalfStep) {
  // 0, 1, ..., 16384 over 16384 fine bins of width 1: the rank-4096 value is
  // 4096, and the estimate lies within half a fine bin of it.
  constexpr std::size_t n = 16385;
  std::vector<xelo::dense1D<double, 8>> chunks(2);
  chunks[0].resize(8000);
  chunks[1].resize(n - 8000);
  for (std::size_t i = 0; i < n; ++i) {
    (i < 8000 ? chunks[0][i] : chunks[1][i - 8000]) = static_cast<double>(i);
  }
  double q1 = 0;
  double q3 = 0;
  estimate_quartiles(chunks, n, 0, 16384, q1, q3, 2, 0);
  EXPECT_NEAR(q1, 4096, 0.6);
  EXPECT_NEAR(q3, 12288, 0.6);
}

TEST(LayoutRule, OneValueLiesStrictlyInsideItsBin) {
  for (const double x : {3.0, -0.25, 0x1p52, -0x1p52, 0x1p53, 1e300}) {
    for (const layout& l :
         {uniform_layout(1, x, x), auto_layout(5, x, x, x, x)}) {
      ASSERT_EQ(l.edges.size(), 2U) << x;
      EXPECT_LT(l.edges[0], x) << x;
      EXPECT_GT(l.edges[1], x) << x;
      if (std::fabs(x) < 0x1p52) {
        EXPECT_EQ(l.edges[0], x - 0.5) << x;
        EXPECT_EQ(l.edges[1], x + 0.5) << x;
      }
    }
  }
}

// --- SVG
// -----------------------------------------------------------------------

// m bins of width `step` from `from`.
result bins_result(std::size_t m, double from = 0, double step = 1) {
  result r;
  for (std::size_t i = 0; i <= m; ++i) {
    r.edges.push_back(from + static_cast<double>(i) * step);
  }
  for (std::size_t i = 0; i < m; ++i) {
    r.counts.push_back(i + 1);
  }
  r.total = m * (m + 1) / 2;
  r.has_numbers = true;
  r.title = "t";
  return r;
}

TEST(SvgFaults, TitleEscapesQuotesAndControlBytes) {
  result r = bins_result(3);
  r.title = std::string("it's <a> & \"b\"\x7f\x01\xc3\xa9");
  const std::string svg = svg_chart(r);
  EXPECT_NE(svg.find("it&apos;s &lt;a&gt; &amp; &quot;b&quot;"),
            std::string::npos)
      << svg;
  EXPECT_EQ(svg.find('\x7f'), std::string::npos);
  EXPECT_EQ(svg.find('\x01'), std::string::npos);
  EXPECT_EQ(svg.find("it's"), std::string::npos);
  // Well-formed UTF-8 stays (a column named température); bytes that are
  // no UTF-8 (a lone lead byte, an overlong form, a surrogate) become '?'.
  r.title = "temp\xc3\xa9rature \xc3 \xc0\xaf \xed\xa0\x80 \xe2\x82\xac";
  const std::string utf8 = svg_chart(r);
  EXPECT_NE(utf8.find(">temp\xc3\xa9rature ? ?? ??? \xe2\x82\xac</text>"),
            std::string::npos)
      << utf8;
  // A title cut to the width is cut between characters.
  r.title.clear();
  for (int i = 0; i < 300; ++i) {
    r.title += "\xc3\xa9";
  }
  const std::string cut = svg_chart(r);
  const std::size_t dots = cut.find("...</text>");
  ASSERT_NE(dots, std::string::npos);
  EXPECT_EQ(cut.substr(dots - 2, 2), "\xc3\xa9");
}

TEST(SvgFaults, NoValuesIsAChartThatSaysSo) {
  result r;
  r.nan = 2;
  r.missing = 3;
  r.total = 5;
  r.title = "empty.txt";
  const std::string svg = svg_chart(r);
  EXPECT_NE(svg.find(">no values</text>"), std::string::npos) << svg;
  EXPECT_NE(svg.find("missing: 3"), std::string::npos) << svg;
  EXPECT_EQ(csv_table(r).find('\n'), csv_table(r).size() - 1);
  EXPECT_EQ(text_chart(r, 10, true), "no values\n\nNaN      2\nmissing  3\n");
}

TEST(SvgFaults, EdgeLabelsKeepTheirSpacing) {
  // The value axis labels are the numeric labels that share one baseline.
  // Side by side, each starts at its x and is text_width wide at 11 px, and
  // the next starts at least 10 px after it ends; turned upright, their
  // baselines are at least a line (11 * 1.3 + 4 px) apart.
  const std::regex text("<text x=\"([0-9.]+)\" y=\"([0-9.]+)\"([^>]*)>"
                        "([-0-9.e+]+)</text>");
  // Short labels, and long ones (timestamps to the millisecond).
  std::vector<result> charts;
  for (const std::size_t m : {3U, 11U, 23U, 47U, 64U, 100U, 333U, 1000U}) {
    charts.push_back(bins_result(m));
    charts.push_back(bins_result(m, 1703350000.125, 0.001));
  }
  for (const result& chart : charts) {
    const std::size_t m = chart.counts.size();
    const std::string svg = svg_chart(chart);
    struct label {
      double x;
      std::string text;
      bool upright;
    };
    std::map<std::string, std::vector<label>> by_y;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), text);
         it != std::sregex_iterator(); ++it) {
      by_y[(*it)[2]].push_back(
          {std::strtod((*it)[1].str().c_str(), nullptr), (*it)[4].str(),
           (*it)[3].str().find("rotate(") != std::string::npos});
    }
    std::vector<label> labels;
    for (const auto& [y, xs] : by_y) {
      if (xs.size() > labels.size()) {
        labels = xs;
      }
    }
    ASSERT_GE(labels.size(), 2U) << m;
    for (std::size_t i = 1; i < labels.size(); ++i) {
      const label& a = labels[i - 1];
      const label& b = labels[i];
      const double need =
          a.upright ? 11 * 1.3 + 4 : text_width(a.text, 11) + 10;
      EXPECT_GE(b.x - a.x, need - 0.2)
          << m << " bins: '" << a.text << "' and '" << b.text << "'";
    }
  }
}

} // namespace
