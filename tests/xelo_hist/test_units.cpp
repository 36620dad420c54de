// The units of xelo-hist, called directly: parsing, the reading pipeline,
// the layouts, the writers and the command line.
#include "input.h"
#include "layout.h"
#include "options.h"
#include "output.h"
#include "parse_helpers.h"

#include <xelo/misc/histogram.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace xelo::hist;
using xelo::hist::test::parse;
using xelo::hist::test::values_of;

constexpr double inf = std::numeric_limits<double>::infinity();

// --- parsing ---------------------------------------------------------------

TEST(Parse, PlainFieldsCommentsBlankLinesAndLineEnds) {
  // The column lines counts every line, comments and blank ones included, while data_lines counts
  // those that hold a value: the fourth case has 5 and 2. A last line without a line break counts
  // too, and '#' starts a comment even right after a number.
  struct {
    const char* text;
    std::vector<double> values;
    std::size_t lines;
    std::size_t data_lines;
  } const cases[] = {
      {"1\n2\n3\n", {1, 2, 3}, 3, 3},
      {"1 2\t3\n", {1, 2, 3}, 1, 1},
      {"1\r\n2\r\n", {1, 2}, 2, 2},
      {"# head\n\n  \n4 # four\n5#five\n", {4, 5}, 5, 2},
      {"+1.5\n-2e3\n", {1.5, -2000}, 2, 2},
      {"7", {7}, 1, 1},
      {"1e-400\n", {0}, 1, 1}, // too small rounds to 0, as strtod does
      {"inf -inf\n", {inf, -inf}, 1, 1},
  };
  for (const auto& c : cases) {
    const chunk_result r = parse(c.text);
    EXPECT_FALSE(r.failed) << c.text;
    EXPECT_EQ(values_of(r), c.values) << c.text;
    EXPECT_EQ(r.lines, c.lines) << c.text;
    EXPECT_EQ(r.data_lines, c.data_lines) << c.text;
  }
}

TEST(Parse, NanIsCountedApartAndNeverKept) {
  // Without weights each number counts 1, so weight is 5 with the three NaNs included. The 2 that
  // shares a line with a NaN is still kept.
  const chunk_result r = parse("nan\n1\nNaN 2\n-nan\n");
  EXPECT_EQ(values_of(r), (std::vector<double>{1, 2}));
  EXPECT_EQ(r.nan_weight, 3U);
  EXPECT_EQ(r.weight, 5U);
  EXPECT_EQ(r.min, 1);
  EXPECT_EQ(r.max, 2);
}

TEST(Parse, ExtremesSkipNanAndKeepInfinitiesApartFromTheFiniteRange) {
  // An infinity moves min and max but not the finite pair, which comes from 3, -1 and 8 alone. The
  // NaN touches neither.
  const chunk_result r = parse("3 inf -1 -inf nan 8\n");
  EXPECT_EQ(r.min, -inf);
  EXPECT_EQ(r.max, inf);
  EXPECT_EQ(r.finite_min, -1);
  EXPECT_EQ(r.finite_max, 8);
  EXPECT_EQ(r.finite_count, 3U);
}

TEST(Parse, ErrorsNameTheReasonLineAndEscapedBytes) {
  // The expected line counts from 0 within the chunk, so 'abc' on the third line gives 2;
  // read_input turns it into a line number of the whole file. The options are filled in by
  // position, so a change in the order of parse_options' fields changes these cases. The case with
  // a zero byte gives its length, as the string would otherwise end there. The parser itself
  // refuses a byte order mark, though files read through read_input may start with one.
  struct {
    std::string text;
    parse_options o;
    std::size_t line;
    const char* message;
  } const cases[] = {
      {"1\n2\nabc\n", {}, 2, "'abc' is not a number"},
      {"1e999\n", {}, 0, "'1e999' is out of range"},
      {std::string("1\n2\0\n", 5), {}, 1, "'2\\0' is not a number"},
      {"\xEF\xBB\xBF"
       "1\n",
       {},
       0,
       "'\\xef\\xbb\\xbf1' is not a number"},
      {"+-1\n", {}, 0, "'+-1' is not a number"},
      {"1,5\n",
       {},
       0,
       "'1,5' is not a number (--decimal , reads a decimal comma)"},
      {"1,036.5\n",
       {},
       0,
       "'1,036.5' is not a number (--thousands , reads '1,036.5' as a number)"},
      {"1 2\n3\n",
       {1, 2, true, '\0', false, false},
       1,
       "expected a value and a weight, found 1 field in '3'"},
      {"1 x\n",
       {1, 2, true, '\0', false, false},
       0,
       "weight 'x' is not a number"},
      {"a,b\n",
       {3, 0, false, ',', false, false},
       0,
       "expected at least 3 fields, found 2 in 'a,b'"},
  };
  for (const auto& c : cases) {
    const chunk_result r = parse(c.text, c.o);
    // Stops here when the parse succeeded, as the error fields would then say nothing about the
    // case.
    ASSERT_TRUE(r.failed) << c.text;
    EXPECT_EQ(r.error.line, c.line) << c.text;
    EXPECT_EQ(r.error.message, c.message) << c.text;
  }
}

TEST(Parse, ColumnsDelimiterAndWeights) {
  parse_options o;
  o.delimiter = ',';
  o.column = 2;
  o.weight_column = 3;
  const chunk_result r = parse("a, 1.5 ,2\nb,nan,4\nc,3,0\n# x,y\nd,-1,7\n", o);
  ASSERT_FALSE(r.failed) << r.error.message;
  // The record with weight 0 leaves no value and no weight behind, and the NaN goes to nan_weight,
  // so two values and two weights remain and stay paired by index.
  EXPECT_EQ(values_of(r), (std::vector<double>{1.5, -1}));
  EXPECT_EQ(r.weights, (std::vector<unsigned int>{2, 7}));
  EXPECT_EQ(r.nan_weight, 4U);
  // 2 + 4 + 0 + 7: the NaN's weight is part of the total.
  EXPECT_EQ(r.weight, 13U); // the weight-0 value counts for nothing
  EXPECT_EQ(r.max, 1.5);

  // With no delimiter set, a run of blanks or tabs separates fields and leading blanks make no
  // empty field, so field 2 is 1 on the first line and 2 on the second.
  parse_options blanks;
  blanks.column = 2;
  const chunk_result b = parse("x 1 y\n  y\t2\n", blanks);
  ASSERT_FALSE(b.failed) << b.error.message;
  EXPECT_EQ(values_of(b), (std::vector<double>{1, 2}));

  // With a delimiter but no column, the fields are all values, and blanks around a number are
  // dropped.
  parse_options every;
  every.delimiter = ';';
  const chunk_result e = parse("1;2; 3\n", every);
  EXPECT_EQ(values_of(e), (std::vector<double>{1, 2, 3}));
}

TEST(Parse, QuoteEscapesAndCuts) {
  EXPECT_EQ(quote_bytes("ab"), "'ab'");
  // The length 8 is given because the text holds a zero byte. Control bytes and bytes above ASCII
  // come out as escapes, and the quote and the backslash are escaped too, so the message stays
  // readable and unambiguous.
  EXPECT_EQ(quote_bytes(std::string("a\0\t\r\\'\x01\xff", 8)),
            "'a\\0\\t\\r\\\\\\'\\x01\\xff'");
  // Long text is cut after 60 bytes and marked with dots, which keeps an error message to a
  // sensible length.
  EXPECT_EQ(quote_bytes(std::string(70, 'x')),
            "'" + std::string(60, 'x') + "...'");
}

// --- the reading pipeline --------------------------------------------------

std::string temp_file(const std::string& name, const std::string& text) {
  std::string path = test::temp_path(name);
  // Binary mode keeps "\r\n" and the byte order mark as written. The stream is a temporary that
  // closes at the end of this statement, so the file is complete before its path is returned.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Everything one run of read_input delivered, joined in the order of delivery. The number of
// chunks is kept so that a test can tell whether the input was really split.
struct read_back {
  std::vector<double> values;
  std::vector<unsigned int> weights;
  input_summary sum;
  std::size_t chunks = 0;
};

read_back read_all(const std::string& path, const parse_options& o,
                   unsigned threads) {
  read_back b;
  // The callback appends without a lock, so it relies on chunks being handed over one at a time.
  // Joining them in that order is what lets the tests see a chunk out of place.
  read_input(
      path, "in", o, threads,
      [&](chunk_result& c) {
        b.sum.add(c);
        b.values.insert(b.values.end(), c.values.begin(), c.values.end());
        b.weights.insert(b.weights.end(), c.weights.begin(), c.weights.end());
        ++b.chunks;
      },
      nullptr);
  return b;
}

// Several chunks' worth of lines of every kind.
std::string mixed_input(std::size_t lines, std::vector<double>& expect) {
  std::mt19937_64 rng(8);
  // Starts with a UTF-8 byte order mark, which the reading has to skip before the first number.
  std::string text = "\xEF\xBB\xBF";
  for (std::size_t i = 0; i < lines; ++i) {
    // The shift leaves 53 bits, which a double holds exactly. Scaled by 2^-40 they lie in [0,
    // 8192), so the values run from -1000 to just under 7192.
    const double x = std::ldexp(static_cast<double>(rng() >> 11), -40) - 1e3;
    char buf[64];
    // 17 significant digits are enough to get the same double back from the text.
    std::snprintf(buf, sizeof buf, "%.17g", x);
    text += buf;
    // Every fifth line ends in a comment and "\r\n", and every thirteenth is followed by a blank
    // line and a comment line, so a chunk may be cut next to any of these.
    text += (i % 5 == 0) ? " # note\r\n" : "\n";
    if (i % 13 == 0) {
      text += "\n# comment\n";
    }
    // The expected value is read back from the printed text, so it is what the file says and not
    // what the generator held.
    expect.push_back(std::strtod(buf, nullptr));
  }
  return text;
}

TEST(Read, ChunksArriveInInputOrderWhateverTheThreads) {
  std::vector<double> expect;
  const std::string path = temp_file("mixed.txt", mixed_input(200000, expect));
  const read_back one = read_all(path, {}, 1);
  const read_back many = read_all(path, {}, 8);
  // With fewer chunks than threads the order of delivery would hardly be put to the test.
  EXPECT_GT(many.chunks, 8U);
  EXPECT_EQ(one.values, expect);
  EXPECT_EQ(many.values, expect);
  // The blank and comment lines add to the lines but not to the data lines.
  EXPECT_EQ(many.sum.data_lines, expect.size());
}

TEST(Read, OneHistogramFedInOrderMatchesASequentialRunBitForBit) {
  std::vector<double> expect;
  const std::string path = temp_file("bits.txt", mixed_input(150000, expect));
  xelo::dense1D<double, 8> edges{-1000, -500, 0, 1, 1e3, 1e4};
  xelo::misc::histogram parallel(edges);
  read_input(
      path, "in", {}, 8, [&](chunk_result& c) { parallel.process(c.values); },
      nullptr);
  xelo::misc::histogram sequential(edges);
  for (const double x : expect) {
    sequential.process(x);
  }
  EXPECT_EQ(parallel.total_hits(), sequential.total_hits());
  // There is one bin fewer than there are edges: six edges here, five bins.
  for (std::size_t i = 0; i < edges.size() - 1; ++i) {
    EXPECT_EQ(parallel.hits(i), sequential.hits(i));
  }
  const double a = parallel.mean_value();
  const double b = sequential.mean_value();
  std::uint64_t abits = 0;
  std::uint64_t bbits = 0;
  std::memcpy(&abits, &a, sizeof a);
  std::memcpy(&bbits, &b, sizeof b);
  // The means are compared as bit patterns, so a single addition made in another order can fail
  // the test even where the counts agree.
  EXPECT_EQ(abits, bbits);
  EXPECT_EQ(parallel.min_value(), sequential.min_value());
  EXPECT_EQ(parallel.max_value(), sequential.max_value());
}

TEST(Read, ErrorLineCountsEveryEarlierChunk) {
  std::string text;
  // 600000 bytes of good lines come before the bad one. A chunk knows the line of its error only
  // from its own start, so the lines of all earlier chunks must be added to reach 100001.
  for (int i = 0; i < 100000; ++i) {
    text += "12345\n";
  }
  text += "oops\n";
  const std::string path = temp_file("late_error.txt", text);
  for (const unsigned threads : {1U, 8U}) {
    try {
      read_all(path, {}, threads);
      // Without this a run that threw nothing would pass, because the check stands in the catch
      // block.
      FAIL() << "no error";
    } catch (const input_error& e) {
      EXPECT_STREQ(e.what(), "in:100001: 'oops' is not a number");
    }
  }
}

TEST(Read, HeaderIsTheFirstDataLineEvenAfterManyComments) {
  std::string text;
  for (int i = 0; i < 50000; ++i) {
    text += "# a comment line longer than a few bytes\n";
  }
  text += "value,weight\n1,2\nbad\n";
  const std::string path = temp_file("header.csv", text);
  parse_options o;
  o.header = true;
  o.delimiter = ',';
  o.column = 1;
  try {
    read_all(path, o, 4);
    FAIL() << "no error";
  } catch (const input_error& e) {
    // 'bad' is a fine field 1 but not a number; line numbers count the
    // skipped comments and the header.
    EXPECT_STREQ(e.what(), "in:50003: 'bad' is not a number");
  }
}

TEST(Read, DirectoriesAndMissingFilesAreRefused) {
  EXPECT_THROW(read_all(::testing::TempDir(), {}, 2), input_error);
  try {
    // Read a second time for the message, which EXPECT_THROW does not show. That an error is
    // thrown at all was checked above.
    read_all(::testing::TempDir(), {}, 2);
  } catch (const input_error& e) {
    EXPECT_NE(std::strstr(e.what(), "is a directory"), nullptr) << e.what();
  }
  EXPECT_THROW(read_all(::testing::TempDir() + "no/such/file", {}, 2),
               input_error);
}

// --- layouts ----------------------------------------------------------------

// Every finite value of [lo, hi] lands in a bin: b[0] < lo and hi <= b[n].
void expect_covers(const layout& l, double lo, double hi) {
  // front() and back() below need edges, and a bin needs two of them.
  ASSERT_GE(l.edges.size(), 2U);
  // Strict, because a bin leaves out its lower edge: a minimum equal to the first edge would fall
  // outside.
  EXPECT_LT(l.edges.front(), lo);
  EXPECT_GE(l.edges.back(), hi);
  // Asked of the last edge alone: when lo is -DBL_MAX, the next double below it is minus infinity,
  // and that is then the first edge.
  EXPECT_TRUE(std::isfinite(l.edges.back()));
  for (std::size_t i = 1; i < l.edges.size(); ++i) {
    // Equal neighbours are allowed. Doubles near 1e15 are 0.125 apart, so 10000 bins between 1e15
    // and 1e15 + 1 must share edges.
    EXPECT_LE(l.edges[i - 1], l.edges[i]);
  }
}

TEST(Layout, UniformHasExactlyNEqualBinsCoveringBothEnds) {
  struct {
    double lo, hi;
  } const ranges[] = {
      {1, 5},           {-5.335, 5.18},  {0, 1e-300},      {-DBL_MAX, DBL_MAX},
      {1e15, 1e15 + 1}, {-1, -0.999999}, {0, DBL_TRUE_MIN}};
  for (const auto& r : ranges) {
    for (const std::size_t n : {1U, 2U, 3U, 30U, 10000U}) {
      const layout l = uniform_layout(n, r.lo, r.hi);
      EXPECT_EQ(l.edges.size(), n + 1);
      expect_covers(l, r.lo, r.hi);
      EXPECT_TRUE(l.first_closed);
      // The first edge is the very next double below the minimum, so the minimum falls in the
      // first bin and no smaller value does.
      EXPECT_EQ(std::nextafter(l.edges[0], inf), r.lo);
      // Each end is divided before the subtraction, since r.hi - r.lo overflows for the range from
      // -DBL_MAX to DBL_MAX.
      const double width =
          r.hi / static_cast<double>(n) - r.lo / static_cast<double>(n);
      // Equal up to the rounding of each edge to the doubles near it.
      const double m = std::max(std::fabs(r.lo), std::fabs(r.hi));
      // The distance from the larger end to the next double towards zero, a measure of how far
      // rounding can move an edge.
      const double ulp = m - std::nextafter(m, 0.0);
      // Ranges as narrow as 1e-300 are left out, as are single bins, which have no neighbour to be
      // compared with.
      if (n > 1 && width > 1e-290) {
        // Runs over the inner bins. The first bin is left out because its lower edge was moved
        // down by one double, and the last one is not compared either.
        for (std::size_t i = 1; i + 1 < n; ++i) {
          EXPECT_NEAR(l.edges[i + 1] / 2 - l.edges[i] / 2, width / 2,
                      width * 1e-9 + 2 * ulp);
        }
      }
    }
  }
}

TEST(Layout, OneValueAndNoValue) {
  const layout one = uniform_layout(2, 7, 7);
  // A single value gets a range of width 1 around it: 7 gives 6.5 to 7.5, cut into the two bins
  // asked for.
  EXPECT_EQ(one.edges, (std::vector<double>{6.5, 7, 7.5}));
  // At 1e300 adding or subtracting 0.5 changes nothing, so the range has to be widened in
  // proportion to the value.
  expect_covers(uniform_layout(3, 1e300, 1e300), 1e300, 1e300);
  // A minimum of infinity with a maximum of minus infinity is what remains when no value was seen.
  // The layout is then 0 to 1 instead of something computed from infinities.
  EXPECT_EQ(uniform_layout(1, inf, -inf).edges, (std::vector<double>{0, 1}));
  EXPECT_EQ(auto_layout(0, inf, -inf, 0, 0).edges, (std::vector<double>{0, 1}));
}

TEST(Layout, AutoCountIsTheLargerOfSturgesAndFreedmanDiaconis) {
  // Sturges: log2(1000) + 1 = 10.97 -> 11.
  EXPECT_EQ(auto_bin_count(1000, 0, 1, 0, 1), 11U);
  // Freedman-Diaconis: range / (2 IQR n^(-1/3)) = 10 / (2 * 0.1 / 10) = 500,
  // capped.
  EXPECT_EQ(auto_bin_count(1000, 0, 10, 4.95, 5.05), max_auto_bins);
  // The quartiles are 2 apart, so a bin is 2 * 2 / 10 = 0.4 wide and the range of 10 needs 25
  // bins, more than the 11 by Sturges.
  EXPECT_EQ(auto_bin_count(1000, 0, 10, 4, 6), 25U);
  // With one value both the range and the distance between the quartiles are 0. That must give one
  // bin and not a division by zero.
  EXPECT_EQ(auto_bin_count(1, 3, 3, 3, 3), 1U);
}

TEST(Layout, NiceStepsAndEdges) {
  // The cases stand close on both sides of the points where the step changes, the geometric means
  // of neighbouring steps: about 1.41 between 1 and 2, 3.16 between 2 and 5, and 7.07 between 5
  // and 10. So 3.1 still gives 2 and 3.2 gives 5.
  struct {
    double width, step;
  } const steps[] = {{0.3, 0.2}, {0.32, 0.5},     {1, 1},    {1.4, 1},
                     {1.5, 2},   {3.1, 2},        {3.2, 5},  {7, 5},
                     {7.1, 10},  {0.0011, 0.001}, {3e7, 2e7}};
  for (const auto& s : steps) {
    EXPECT_DOUBLE_EQ(nice_round(s.width), s.step) << s.width;
  }
  // 11 values from 1 to 5: Sturges' 5 bins of 0.8, rounded to 1, the first
  // bin closed at the minimum.
  const layout l = auto_layout(11, 1, 5, 2, 4);
  EXPECT_EQ(l.edges,
            (std::vector<double>{std::nextafter(1.0, 0.0), 2, 3, 4, 5}));
  EXPECT_TRUE(l.first_closed);
  // Edges are the doubles nearest short decimals, the first one below min.
  const layout d = auto_layout(1000, 0.3, 0.9, 0.45, 0.75);
  expect_covers(d, 0.3, 0.9);
  for (const double e : d.edges) {
    char buf[32];
    // 15 digits hide the one-double shift of the first edge, so it still prints as a short
    // decimal. An edge that is not on a round step would need many more characters.
    std::snprintf(buf, sizeof buf, "%.15g", e);
    EXPECT_LE(std::strlen(buf), 5U) << buf;
  }
  // The range itself overflows a double here, and in the next call all values lie below the
  // smallest normal double. The edges must still cover the data and keep their order.
  expect_covers(auto_layout(100, -DBL_MAX, DBL_MAX, -1, 1), -DBL_MAX, DBL_MAX);
  expect_covers(auto_layout(100, 1e-310, 3e-310, 1.5e-310, 2e-310), 1e-310,
                3e-310);
}

TEST(Layout, QuartilesFromTheFinePass) {
  std::vector<xelo::dense1D<double, 8>> chunks(3);
  std::vector<double> all;
  for (std::size_t c = 0; c < chunks.size(); ++c) {
    chunks[c].resize(1001);
    for (std::size_t i = 0; i < 1001; ++i) {
      // The three chunks together hold 0 to 3002, each number once, so the exact quartiles are
      // known: 0.25 * 3002 = 750.5 and 0.75 * 3002 = 2251.5. A difference of 1 is allowed because
      // the function estimates them.
      chunks[c][i] = static_cast<double>(c * 1001 + i);
    }
  }
  double q1 = 0;
  double q3 = 0;
  estimate_quartiles(chunks, 3003, 0, 3002, q1, q3, 3);
  EXPECT_NEAR(q1, 750.5, 1.0);
  EXPECT_NEAR(q3, 2251.5, 1.0);
}

// --- writers
// ------------------------------------------------------------------

result small_result() {
  // The writers' common sample. Its numbers must stay consistent: 3 + 1 in the bins, 1 below, 2
  // above and 1 NaN make the total of 8, and count is 7 without the NaN. Changing one of them
  // changes the expected texts of several tests.
  result r;
  r.edges = {0, 1, 2};
  r.counts = {3, 1};
  r.below = 1;
  r.above = 2;
  r.nan = 1;
  r.total = 8;
  r.has_numbers = true;
  // An infinite minimum and, further down, a NaN deviation: JSON has no notation for either, so
  // the writer has to put null.
  r.min = -inf;
  r.max = 2.5;
  r.mean = 0.1;
  r.count = 7;
  r.std_dev = std::nan("");
  // Of 7 values the median has rank 3.5. One lies below the edges, so 2.5 of the first bin's 3
  // remain and the estimate is 2.5 / 3 = 0.8333. The ranks of p90 and p99 lie past the last edge,
  // so they have no value in the bins: null in JSON, "> 2" in the text.
  r.percentiles = estimated_percentiles(r.edges, r.counts, r.below, r.above);
  r.method = percentile_method::within_bins;
  r.title = "Histogram of a<b>&\"c\"";
  return r;
}

TEST(Output, CsvJsonAndText) {
  const result r = small_result();
  // Every row's count: they add up to the total.
  EXPECT_EQ(csv_table(r), "lower,upper,count,kind\n0,1,3,bin\n1,2,1,bin\n"
                          "-inf,0,1,below\n2,inf,2,above\n,,1,nan\n"
                          ",,0,missing\n");
  EXPECT_EQ(
      json_object(r),
      "{\n  \"edges\": [0, 1, 2],\n  \"counts\": [3, 1],\n"
      "  \"below\": 1,\n  \"above\": 2,\n  \"nan\": 1,\n"
      "  \"missing\": 0,\n  \"total\": 8,\n  \"min\": null,\n  \"max\": 2.5,\n"
      "  \"mean\": 0.1,\n  \"finite_min\": null,\n"
      "  \"finite_max\": null,\n  \"first_closed\": false,\n"
      "  \"closed\": \"right\",\n  \"count\": 7,\n  \"std\": null,\n"
      "  \"p50\": 0.8333333333333334,\n  \"p90\": null,\n"
      "  \"p99\": null,\n  \"percentiles\": \"estimated\",\n"
      "  \"percentile_method\": \"within_bins\",\n"
      "  \"weights\": \"none\"\n}\n");
  // The bars are scaled to the largest count of all rows, the ones outside the bins included: 3
  // fills the six characters, 2 gets four and 1 gets two.
  EXPECT_EQ(text_chart(r, 6, true),
            "(0, 1]  3  ######\n(1, 2]  1  ##\n\n<= 0    1  ##\n"
            "> 2     2  ####\nNaN     1  ##\n\n"
            "total 8   count 7   NaN 1   missing 0\n"
            "min -inf   max 2.5   mean 0.1   std nan\n"
            "p50 0.8333   p90 > 2   p99 > 2   (estimated within the bins)\n");
}

TEST(Output, NoNumbersReadNoneAndNull) {
  result r = small_result();
  r.has_numbers = false;
  // The values min and max have before any number is read. They must not reach the reader as if
  // they were data.
  r.min = DBL_MAX;
  r.max = -DBL_MAX;
  EXPECT_NE(text_chart(r, 5, true).find("min none   max none   mean none"),
            std::string::npos);
  const std::string j = json_object(r);
  EXPECT_NE(j.find("\"min\": null,\n  \"max\": null,\n  \"mean\": null"),
            std::string::npos);
  // The leading digits of DBL_MAX, which would show that a starting value was printed.
  EXPECT_EQ(j.find("1.79769"), std::string::npos);
}

TEST(Output, FirstClosedBinReadsFromTheSmallestValue) {
  result r = small_result();
  r.edges = {1, 2, 3};
  r.first_closed = true;
  const std::string t = text_chart(r, 4, true);
  // rfind with position 0 can match at the start alone, so this asks whether the chart begins with
  // the closed bin's label.
  EXPECT_EQ(t.rfind("[1, 2]  3", 0), 0U) << t;
  // The closed bin includes 1, so the row below it reads "< 1" and not "<= 1".
  EXPECT_NE(t.find("\n< 1 "), std::string::npos) << t;
  EXPECT_NE(csv_table(r).find("\n1,2,3,closed\n"), std::string::npos);
  EXPECT_NE(json_object(r).find("\"edges\": [1, 2, 3]"), std::string::npos);
  EXPECT_NE(json_object(r).find("\"first_closed\": true"), std::string::npos);
}

std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // Searches again from one character after each hit, so overlapping matches would be counted
  // separately. The tags it is used for cannot overlap.
  for (std::size_t p = text.find(what); p != std::string::npos;
       p = text.find(what, p + 1)) {
    ++n;
  }
  return n;
}

TEST(Output, SvgEscapesTheTitleAndPutsTicksOnRoundNumbers) {
  result r = small_result();
  const std::string svg = svg_chart(r);
  EXPECT_NE(svg.find("Histogram of a&lt;b&gt;&amp;&quot;c&quot;"),
            std::string::npos);
  // The raw text must be gone too: an unescaped '<' in the title would open a tag and break the
  // picture.
  EXPECT_EQ(svg.find("a<b"), std::string::npos);
  // 1000 bins from 0.5 to 1000.5: a few labels on round numbers, never one
  // per edge.
  r.edges.resize(1001);
  r.counts.assign(1000, 1);
  for (std::size_t i = 0; i < r.edges.size(); ++i) {
    r.edges[i] = static_cast<double>(i) + 0.5;
  }
  // One very tall bin makes the count axis reach past a thousand million, where it needs a prefix.
  r.counts[7] = 1234567890;
  const std::string many = svg_chart(r);
  EXPECT_LE(occurrences(many, "<text"), 40U);
  EXPECT_NE(many.find(">200</text>"), std::string::npos);
  // 0.5 is the first edge. A label there would mean that ticks follow the edges and not round
  // numbers.
  EXPECT_EQ(many.find(">0.5</text>"), std::string::npos);
  // A 10-digit count reads with an SI prefix common to the axis.
  EXPECT_NE(many.find(">1.2G</text>"), std::string::npos);
  EXPECT_NE(many.find(">0.2G</text>"), std::string::npos);
  // The log scale: powers of ten as 10ⁿ.
  r.log_y = true;
  const std::string log = svg_chart(r);
  for (const char* label :
       {">10\u00B9</text>", ">10\u00B3</text>", ">10\u2075</text>"}) {
    EXPECT_NE(log.find(label), std::string::npos) << label;
  }
}

// The chart drawn for a width (the page's, on a phone): its size, every
// text inside it, fewer tick labels where narrower; 800 is the tool's own.
TEST(Output, SvgDrawnForAWidth) {
  result r = small_result();
  // The 100 bins of 315360 seconds each span 31536000 seconds, which is 365 days.
  r.edges.resize(101);
  r.counts.assign(100, 3);
  for (std::size_t i = 0; i < r.edges.size(); ++i) {
    // A year of dates: labels wide enough to thin at a phone's width.
    r.edges[i] = 1704067200 + static_cast<double>(i) * 315360;
  }
  r.time = time_kind::instant;
  r.min = r.finite_min = r.edges.front();
  r.max = r.finite_max = r.edges.back();
  const auto labels = [](const std::string& svg) {
    // Cuts out the group that holds the tick labels, so that the title and the footer are not
    // counted.
    const std::size_t b = svg.find("<g font-size=\"10pt\"");
    return occurrences(svg.substr(b, svg.find("</g>", b) - b), "<text");
  };
  // {asked, drawn}
  const double cases[][2] = {{240, 240}, {320, 320},  {390.4, 390},
                             {430, 430}, {800, 800},  {1000, 1000},
                             {100, 240}, {1e9, 4000}, {std::nan(""), 800}};
  // A width with a fraction is drawn in whole pixels, one below 240 or above 4000 is brought to
  // that limit, and NaN falls back to 800.
  for (const auto& c : cases) {
    const std::string svg = svg_chart(r, c[0]);
    const std::string w = std::to_string(static_cast<int>(c[1]));
    EXPECT_NE(svg.find("width=\"" + w + "\" height="), std::string::npos)
        << c[0];
    EXPECT_NE(svg.find("viewBox=\"0 0 " + w + " "), std::string::npos) << c[0];
    // The blank before x keeps the search from matching the end of a longer attribute name, and +
    // 4 skips the four characters of the pattern to reach the number.
    for (std::size_t p = svg.find(" x=\""); p != std::string::npos;
         p = svg.find(" x=\"", p + 1)) {
      EXPECT_LE(std::strtod(svg.c_str() + p + 4, nullptr), c[1]) << c[0];
    }
  }
  EXPECT_LT(labels(svg_chart(r, 320)), labels(svg_chart(r, 430)));
  EXPECT_LT(labels(svg_chart(r, 430)), labels(svg_chart(r, 1000)));
  // The width left out means 800, and the two pictures must agree to the last character.
  EXPECT_EQ(svg_chart(r, 800), svg_chart(r));
  // No values: the counts stay inside a narrow picture too.
  result none;
  const std::string empty = svg_chart(none, 320);
  EXPECT_NE(empty.find("width=\"320\""), std::string::npos);
  for (std::size_t p = empty.find(" x=\""); p != std::string::npos;
       p = empty.find(" x=\"", p + 1)) {
    EXPECT_LE(std::strtod(empty.c_str() + p + 4, nullptr), 320.0);
  }
}

// An infinite outer edge: its bar is drawn one bin's width beyond its
// neighbour, so that every bar of equal bins is as wide, and none leaves
// the plot.
TEST(Output, SvgBarsOfInfiniteEdges) {
  // Reads the position and width of each bar back from the picture. It expects x to be a
  // rectangle's first attribute with width after it; if the writer orders them differently, the
  // checks on the number of bars fail.
  const auto bars = [](const std::string& svg) {
    std::vector<std::pair<double, double>> out; // x, width
    for (std::size_t p = svg.find("<rect x=\""); p != std::string::npos;
         p = svg.find("<rect x=\"", p + 1)) {
      const std::size_t w = svg.find("width=\"", p);
      out.emplace_back(std::strtod(svg.c_str() + p + 9, nullptr),
                       std::strtod(svg.c_str() + w + 7, nullptr));
    }
    return out;
  };
  // All counts are 2, so the bars differ in position and width alone.
  const auto chart = [](const std::vector<double>& e, double width = 800,
                        time_kind time = time_kind::none) {
    result r;
    r.edges = e;
    r.counts.assign(e.size() - 1, 2);
    r.has_numbers = true;
    r.time = time;
    return svg_chart(r, width);
  };
  const std::vector<double> edges[] = {
      {0, 1, 2, inf},         {-inf, 0, 1, 2}, {0, 1, 2, 3},
      {-inf, 0, 1, inf},      {-inf, 0, inf},  {-inf, -5, 0, 5, inf},
      {-inf, 10, 20, 30, inf}};
  for (const auto& e : edges) {
    const auto b = bars(chart(e));
    // Must hold before b[0] is read and before bars are matched with bins.
    ASSERT_EQ(b.size(), e.size() - 1) << e.front() << " " << e.back();
    for (std::size_t i = 0; i < b.size(); ++i) {
      EXPECT_GT(b[i].second, 0) << e.front() << " " << i;
      // The finite bins of each list are equally wide, so a bar with an infinite edge must match
      // them too. The margin leaves room for rounded coordinates.
      EXPECT_NEAR(b[i].second, b[0].second, 0.15) << e.front() << " " << i;
      if (i > 0) {
        // Each bar starts where the one before it ends, so no gap or overlap appears at an
        // infinite edge.
        EXPECT_NEAR(b[i].first, b[i - 1].first + b[i - 1].second, 0.15);
      }
    }
  }
  // Every coordinate finite and inside the picture, the tick labels
  // numbers, and each open-ended bar wider than nothing, whatever the
  // finite edges between the infinite ones are: none, one, all equal,
  // or near the largest double; on the page's narrowest picture and on an
  // axis of instants too.
  const std::vector<double> open[] = {{-inf, inf},
                                      {-inf, 0, inf},
                                      {-inf, 1e300, inf},
                                      {-inf, 1, 1, inf},
                                      {-inf, 1, 1, 1, inf},
                                      {-inf, 0, 1, inf},
                                      {-inf, -1e308, 0, inf},
                                      {-inf, 0, 1e308, inf},
                                      {-inf, 1e-300, 2e-300, inf},
                                      {-inf, 0, 1},
                                      {0, 1, inf}};
  const struct {
    double width;
    time_kind time;
  } looks[] = {{800, time_kind::none},
               {240, time_kind::none},
               {800, time_kind::instant}};
  for (const auto& look : looks) {
    for (const auto& e : open) {
      const std::string svg = chart(e, look.width, look.time);
      const std::string what =
          shortest(e[1]) + " " + shortest(e[e.size() - 2]) + " at " +
          shortest(look.width) + (look.time == time_kind::none ? "" : " time");
      // The first width and height in the text are those of the picture itself, and they bound the
      // coordinates checked below.
      const double w =
          std::strtod(svg.c_str() + svg.find("width=\"") + 7, nullptr);
      const double h =
          std::strtod(svg.c_str() + svg.find("height=\"") + 8, nullptr);
      for (const char* name : {" x=\"", " y=\"", " width=\"", " height=\"",
                               " x1=\"", " x2=\"", " y1=\"", " y2=\""}) {
        // Names that start with x or w run across and are held against the width; the others are
        // held against the height.
        const bool across = name[1] == 'x' || name[1] == 'w';
        const std::size_t n = std::strlen(name);
        for (std::size_t p = svg.find(name); p != std::string::npos;
             p = svg.find(name, p + 1)) {
          char* end = nullptr;
          const double v = std::strtod(svg.c_str() + p + n, &end);
          // The number must fill the whole attribute, which catches text left over after it.
          // strtod does read "nan" and "inf", so the next line is needed as well.
          EXPECT_EQ(*end, '"') << what << name << svg.substr(p, 24);
          EXPECT_TRUE(std::isfinite(v)) << what << name << svg.substr(p, 24);
          EXPECT_GE(v, 0) << what << name;
          EXPECT_LE(v, across ? w : h) << what << name;
        }
      }
      for (std::size_t p = svg.find("rotate("); p != std::string::npos;
           p = svg.find("rotate(", p + 1)) {
        const std::string t = svg.substr(p, svg.find(')', p) - p);
        // The listed characters do not include n, i or f, so a NaN or an infinity inside a
        // rotation is found. It is checked apart because it is no attribute with one number.
        EXPECT_EQ(t.find_first_not_of("rotate(-0123456789. "),
                  std::string::npos)
            << what << t;
      }
      const std::size_t g = svg.find("<g font-size=\"10pt\"");
      ASSERT_NE(g, std::string::npos) << what;
      const std::string labels = svg.substr(g, svg.find("</g>", g) - g);
      EXPECT_EQ(labels.find("nan"), std::string::npos) << what << labels;
      EXPECT_EQ(labels.find("inf"), std::string::npos) << what << labels;
      EXPECT_GE(occurrences(labels, "<text"), 4U) << what; // y and x ticks
      const auto b = bars(svg);
      ASSERT_EQ(b.size(), e.size() - 1) << what;
      EXPECT_GT(b.front().second, 0) << what;
      EXPECT_GT(b.back().second, 0) << what;
    }
  }
}

// The value axis: prefixes, offsets and powers of ten; the footer's words;
// the column's name as the title.
TEST(Output, SvgTickLabelsFooterAndBars) {
  // Draws a chart with one value in each bin and the range taken from the outer edges, so that a
  // case is given by its edges and the scale alone.
  const auto ticks = [](const std::vector<double>& edges, bool log_x) {
    result r;
    r.edges = edges;
    r.counts.assign(edges.size() - 1, 1);
    r.log_x = log_x;
    r.has_numbers = r.has_finite = true;
    r.min = r.finite_min = edges.front();
    r.max = r.finite_max = edges.back();
    return svg_chart(r);
  };
  struct {
    std::vector<double> edges;
    bool log_x;
    std::vector<const char*> labels; // each among the texts
    std::vector<const char*> absent;
  } const cases[] = {
      {{0, 25e6, 50e6}, false, {">25M</text>", ">50M</text>"}, {">25000000<"}},
      {{0, 1.5e9, 3e9},
       false,
       {">1.5G</text>", ">3G</text>"},
       {">1500000000<"}},
      // Below six digits, the numbers themselves.
      {{0, 50000, 90000}, false, {">50000</text>"}, {"k</text>"}},
      // Ticks apart in their tenth digit: the differences and the offset.
      {{1703350000.25, 1703350009.75},
       false,
       {">2</text>", ">8</text>", ">+1.70335G</text>"},
       {">1703350002<"}},
      {{1, 1000, 1e6},
       true,
       {">10\u2070</text>", ">10\u00B3</text>", ">10\u2076</text>"},
       {">1000000<"}},
      {{0.001, 0.1},
       true,
       {">10\u207B\u00B3</text>", ">10\u207B\u00B9</text>"},
       {}},
  };
  for (const auto& c : cases) {
    const std::string svg = ticks(c.edges, c.log_x);
    // The patterns include the '>' before and the closing tag after the label, so that ">2</text>"
    // is not found inside a longer number.
    for (const char* l : c.labels) {
      EXPECT_NE(svg.find(l), std::string::npos) << l << "\n" << svg;
    }
    for (const char* l : c.absent) {
      EXPECT_EQ(svg.find(l), std::string::npos) << l;
    }
    EXPECT_NE(svg.find("font-size=\"10pt\""), std::string::npos);
  }
  result r = small_result();
  // Values that are not positive get a footer item when the field is set. It is reset further
  // down, before the density chart is drawn.
  r.nonpositive = 2;
  const std::string svg = svg_chart(r);
  for (const char* item :
       {">at or below 0: 1<", ">not positive: 2<", ">above 2: 2<", ">NaN: 1<",
        ">missing: 0<", ">total: 8<"}) {
    EXPECT_NE(svg.find(item), std::string::npos) << item;
  }
  EXPECT_EQ(svg.find("&lt;"), svg.find("&lt;b")) << "no '<' row in the footer";
  // Bars of density: the bar axis is no longer whole counts.
  r.density = true;
  r.nonpositive.reset();
  EXPECT_NE(svg_chart(r).find("(density "), std::string::npos);
}

TEST(Output, DensityCumulativeAndPercentileKeys) {
  result r;
  // The widths 1, 2 and 4 differ, so a density that forgot to divide by the width would be
  // noticed. The bins hold 8 of the 13 values; the 5 below count in neither the density nor the
  // running count.
  r.edges = {0, 1, 3, 7};
  r.counts = {1, 6, 1};
  r.below = 5;
  r.total = 13;
  r.has_numbers = r.has_finite = true;
  // numpy.histogram(density=True): count / width / count in the bins.
  EXPECT_EQ(densities(r),
            (std::vector<double>{1.0 / 1 / 8, 6.0 / 2 / 8, 1.0 / 4 / 8}));
  // The running count leaves the values below out.
  EXPECT_EQ(cumulative_counts(r), (std::vector<std::uint64_t>{1, 7, 8}));
  r.density = true;
  EXPECT_EQ(bar_values(r), densities(r));
  r.cumulative = true;
  // With both options on, the bars add up density times width: 0.125, then + 0.375 * 2 = 0.875,
  // then + 0.03125 * 4 = 1. The last bar is 1 whatever lies outside the bins.
  EXPECT_EQ(bar_values(r), (std::vector<double>{0.125, 0.875, 1}));
  EXPECT_EQ(bar_quantity(r), "cumulative density");
  // Names and percentiles belong together by index, and the name becomes the JSON key as it was
  // written, so "99.9" gives "p99.9".
  r.percentile_names = {"50", "99.9"};
  r.percentiles = std::vector<percentile>{{2, 0}, {6.5, 0}};
  const std::string json = json_object(r);
  for (const char* key :
       {"\"density\": [0.125, 0.375, 0.03125],\n",
        "\"cumulative\": [1, 7, 8],\n", "\"p50\": 2,", "\"p99.9\": 6.5,"}) {
    EXPECT_NE(json.find(key), std::string::npos) << key << json;
  }
  EXPECT_EQ(json.find("\"p90\""), std::string::npos);
  const std::string csv = csv_table(r);
  EXPECT_EQ(csv.substr(0, csv.find("-inf")),
            "lower,upper,count,kind,density,cumulative\n"
            "0,1,1,bin,0.125,1\n1,3,6,bin,0.375,7\n3,7,1,bin,0.03125,8\n");
  // Rows that are not bins leave the two extra fields empty but keep their commas, so that all
  // rows have the same number of fields.
  EXPECT_NE(csv.find(",,0,missing,,\n"), std::string::npos);
  const std::string text = text_chart(r, 8, true);
  // The bars follow the cumulative density: at width 8, the values 0.125, 0.875 and 1 give 1, 7
  // and 8 characters.
  EXPECT_EQ(text.substr(0, text.find("\n\n")),
            "bin     count  density  cumulative\n"
            "(0, 1]      1    0.125           1  #\n"
            "(1, 3]      6    0.375           7  #######\n"
            "(3, 7]      1  0.03125           8  ########");
  // The row below the bins gets its count but no bar, since it has no density to draw.
  EXPECT_NE(text.find("\n<= 0        5\n"), std::string::npos) << text;
  EXPECT_NE(text.find("p50 2   p99.9 6.5"), std::string::npos) << text;
  {
    // Real weights: the columns from the bins' real sums, in every writer.
    result w = r;
    // The real sums are half the whole counts, so the densities and bars stay the same while the
    // count and cumulative columns are halved. A writer that still used counts would show 1, 7 and
    // 8.
    w.real = true;
    w.real_counts = {0.5, 3, 0.5};
    const std::string wcsv = csv_table(w);
    EXPECT_EQ(wcsv.substr(0, wcsv.find("-inf")),
              "lower,upper,count,kind,density,cumulative\n"
              "0,1,0.5,bin,0.125,0.5\n1,3,3,bin,0.375,3.5\n"
              "3,7,0.5,bin,0.03125,4\n");
    const std::string wtext = text_chart(w, 8, true);
    EXPECT_EQ(wtext.substr(0, wtext.find("\n\n")),
              "bin     count  density  cumulative\n"
              "(0, 1]    0.5    0.125         0.5  #\n"
              "(1, 3]      3    0.375         3.5  #######\n"
              "(3, 7]    0.5  0.03125           4  ########");
    EXPECT_NE(json_object(w).find("\"cumulative\": [0.5, 3.5, 4],\n"),
              std::string::npos);
  }
  // Without the options: the columns of old, and no lists.
  r.density = r.cumulative = false;
  // 23 is the length of the short header line with its line break, so a further column would show
  // here.
  EXPECT_EQ(csv_table(r).substr(0, 23), "lower,upper,count,kind\n");
  EXPECT_EQ(json_object(r).find("density"), std::string::npos);
  // Nothing in the bins: numpy's 0 / 0.
  r.counts = {0, 0, 0};
  EXPECT_TRUE(std::isnan(densities(r)[0]));
}

TEST(Output, DistinctDigitsTellNeighboursApart) {
  // Four digits is the least returned. 1.00001 needs six to differ from 1, and the two timestamps
  // need eleven, ten before the point and one after. Equal edges can never be told apart, so they
  // ask for no more than four.
  EXPECT_EQ(distinct_digits({0, 1, 2}), 4);
  EXPECT_EQ(distinct_digits({1, 1.00001}), 6);
  EXPECT_EQ(distinct_digits({1, 1}), 4);
  EXPECT_EQ(distinct_digits({1703350000.25, 1703350000.5}), 11);
}

// The digits limit fractions, not whole numbers: 1703350123 is written in full at 4 digits. At
// 2e15 and at 1.5e-7 the exponent form takes over, as the full form would be long.
TEST(Output, NumbersInFixedNotationWhereShort) {
  struct {
    double x;
    int digits;
    const char* text;
  } const cases[] = {
      {1703350123, 4, "1703350123"}, // whole numbers in full, never 1.703e+09
      {1703350123.25, 12, "1703350123.25"},
      {980000, 4, "980000"},
      {0.1 + 0.2, 4, "0.3"},
      {2.5, 4, "2.5"},
      {-0.00012345, 4, "-0.0001234"},
      {1.5e-7, 4, "1.5e-07"},
      {2e15, 4, "2e+15"},
      {0, 4, "0"},
      {-inf, 4, "-inf"},
      {std::nan(""), 4, "nan"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_number(c.x, c.digits), c.text) << c.x;
  }
}

// --- command line ------------------------------------------------------------

tool_options command(std::vector<const char*> args) {
  // The parser expects the program's name first, as main receives it. args is passed by value, so
  // the tables of cases are not changed by this.
  args.insert(args.begin(), "xelo-hist");
  // No null pointer ends the array, so the parser has to go by the count.
  return parse_command_line(static_cast<int>(args.size()), args.data());
}

TEST(Options, FormsAndMeanings) {
  // A value may be joined with '=' or follow as the next word. After "--" everything is a file
  // name, even "--bins", while "-1,0,1" after --edges is taken as its value despite the leading
  // dash.
  EXPECT_EQ(command({"--bins=5"}).bins, 5U);
  EXPECT_EQ(command({"--bins", "5", "--", "-"}).files,
            std::vector<std::string>{"-"});
  EXPECT_EQ(command({"--", "--bins"}).files,
            std::vector<std::string>{"--bins"});
  EXPECT_EQ(command({"--edges", "-1,0,1"}).edges,
            (std::vector<double>{-1, 0, 1}));
  // --weights alone means a value in field 1 and a weight in field 2, with nothing else on the
  // line. --weight-column turns that strict form off, and the value then defaults to field 1.
  const tool_options w = command({"--weights"});
  EXPECT_TRUE(w.parse.two_columns);
  EXPECT_EQ(w.parse.column, 1U);
  EXPECT_EQ(w.parse.weight_column, 2U);
  const tool_options c = command({"--weight-column", "3", "--delimiter", ","});
  EXPECT_FALSE(c.parse.two_columns);
  EXPECT_EQ(c.parse.column, 1U);
  EXPECT_EQ(c.parse.weight_column, 3U);
  EXPECT_EQ(c.parse.delimiter, ',');
  // --weight-column names the weight's field, with --weights too.
  const tool_options wc = command({"--weights", "--weight-column", "3"});
  EXPECT_FALSE(wc.parse.two_columns);
  EXPECT_EQ(wc.parse.weight_column, 3U);
  // The shell passes a backslash and a 't' as two characters, and the parser makes a tab of them.
  EXPECT_EQ(command({"--delimiter", "\\t"}).parse.delimiter, '\t');
  EXPECT_EQ(command({"--format", "json"}).format, output_format::json);
  EXPECT_TRUE(command({"--ascii"}).ascii);
}

TEST(Options, ShortFormsNewOptionsAndDefaults) {
  const tool_options s = command({"-b", "5", "-c", "temp", "-f", "csv"});
  EXPECT_EQ(s.bins, 5U);
  EXPECT_EQ(s.names.value, "temp");
  EXPECT_EQ(s.format, output_format::csv);
  EXPECT_EQ(command({"-e", "0,1"}).edges, (std::vector<double>{0, 1}));
  EXPECT_EQ(command({"-r", "0:1", "-b", "2"}).range->hi, 1);
  EXPECT_TRUE(command({"-h"}).help);
  EXPECT_TRUE(command({"--help-all"}).help_all);
  const tool_options d = command({"--density", "--cumulative"});
  EXPECT_TRUE(d.density && d.cumulative);
  std::vector<std::string> names;
  // The texts are kept as typed, without blanks around them, and in the order asked, because they
  // later name the percentiles in the output.
  for (const percent_spec& p :
       command({"--percentiles", " 50, 95,99.9,0,100"}).percentiles) {
    names.push_back(p.text);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"50", "95", "99.9", "0", "100"}));
  // Without the option there are still three percentiles, so the list is not empty by default.
  EXPECT_EQ(command({}).percentiles.size(), 3U);
  EXPECT_EQ(command({"--svg", "x.svg", "--title", "T"}).title, "T");
}

// Every problem at once, one a line, each naming its options.
TEST(Options, ProblemsAreToldTogether) {
  struct {
    std::vector<const char*> args;
    std::vector<const char*> lines;
  } const cases[] = {
      {{"--log", "--range", "1:1e9"},
       {"--log and --range cannot be used together",
        "--range needs --bins N or --bin-width W"}},
      {{"--log-y", "--title", "T", "--xlabel", "x", "--ylabel", "y"},
       {"--title sets the SVG chart: it needs --svg FILE",
        "--xlabel sets the SVG chart: it needs --svg FILE",
        "--ylabel sets the SVG chart: it needs --svg FILE",
        "--log-y sets the SVG chart: it needs --svg FILE"}},
      {{"--bins", "0", "--edges", "0,1", "--format", "xml"},
       {"--bins '0': the bin count", "--bins and --edges cannot",
        "--format 'xml'"}},
      {{"--csv", "--delimiter", ";", "--bin-width", "1", "-b", "2"},
       {"--bin-width and --bins cannot", "--csv and --delimiter cannot"}},
      {{"--percentiles", "50,101"}, {"'101' is not from 0 to 100"}},
      {{"--percentiles", "50,5e1"}, {"'5e1' is not a percent"}},
      {{"--percentiles", "50,50.0"}, {"'50.0' is asked for twice"}},
      {{"--percentiles", ""}, {"'' is not a percent"}},
      {{"--percentiles", "1.0000001"}, {"at most six decimals"}},
      // The pair is told, not the unit that goes unread.
      {{"--time", "--unit", "m"}, {"--time and --unit cannot be used"}},
      {{"--column-name", "", "--column", "2"},
       {"--column-name needs a column name"}},
  };
  for (const auto& c : cases) {
    try {
      command(c.args);
      ADD_FAILURE() << c.args[0] << " was accepted";
    } catch (const usage_error& e) {
      const std::string what = e.what();
      // Each search starts where the last line was found, so the problems must also come in the
      // order listed.
      std::size_t at = 0;
      for (const char* line : c.lines) {
        const std::size_t found = what.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << "\nin:\n" << what;
        // After a miss the position stays where it was, so that the remaining lines are still
        // looked for.
        at = found == std::string::npos ? at : found;
      }
      // The message has no line break at its end, so the breaks plus one give the number of
      // problems. This catches a problem that was told but not expected.
      EXPECT_EQ(
          static_cast<std::size_t>(std::count(what.begin(), what.end(), '\n')) +
              1,
          c.lines.size())
          << what;
    }
  }
}

TEST(Options, NearMissesNameTheOptionMeant) {
  // An empty meant says that no suggestion is made: either nothing is near, or, as with --co, too
  // many options begin that way. A value after '=' does not count as part of the name.
  struct {
    const char* word;
    const char* meant;
  } const cases[] = {
      {"--colum", "--column"},
      {"--col", "--column"},
      {"--bns=3", "--bins"},
      {"--densty", "--density"},
      {"--percentile", "--percentiles"},
      {"--edgs", "--edges"},
      {"--frobnicate", ""},
      {"--co", ""}, // --column, --comment, --csv
      {"-x", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nearest_option(c.word), c.meant) << c.word;
  }
  // Every long option of the reference is known: one letter more finds it.
  const std::string& all = help_all_text();
  // An option's line starts with two blanks and a dash. The search for "--" then steps over a
  // short form in front of the long name.
  for (std::size_t at = all.find("\n  -"); at != std::string::npos;
       at = all.find("\n  -", at + 1)) {
    const std::size_t start = all.find("--", at);
    const std::size_t end = all.find_first_of(" ,\n", start);
    const std::string name = all.substr(start, end - start);
    // One letter added must lead back to the same option, even where another option's name begins
    // with this one.
    EXPECT_EQ(nearest_option(name + "x"), name);
  }
  try {
    command({"--colum", "2"});
    ADD_FAILURE();
  } catch (const usage_error& e) {
    EXPECT_STREQ(e.what(), "unknown option '--colum'; did you mean --column?");
  }
}

// The help texts are written by hand: each option of the command line has
// its line in --help-all with the value it takes, and one in --help when it
// is among the options used most.
TEST(Options, HelpTextsListEveryOptionOnce) {
  // The line break in front lets the first line of the text be found by the same pattern as the
  // others.
  const std::string all = "\n" + help_all_text();
  const std::string most = "\n" + help_text();
  for (const option_help& opt : option_list()) {
    const std::string line =
        "\n  " + opt.names + (opt.value.empty() ? "" : " " + opt.value) + " ";
    const std::size_t at = all.find(line);
    EXPECT_NE(at, std::string::npos) << line;
    // Searching again after the first hit shows an option that is listed twice.
    EXPECT_EQ(all.find(line, at + 1), std::string::npos) << line;
    // help.txt aligns the long names and may show an example value
    // (--closed left).
    const std::string short_line =
        (opt.names.compare(0, 2, "--") == 0 ? "\n      " : "\n  ") + opt.names +
        " ";
    // The comparison works both ways: an option used most must be in the short help, and any other
    // one must not be.
    EXPECT_EQ(most.find(short_line) != std::string::npos,
              opt.group == help_group::most_used)
        << opt.names;
  }
}

TEST(Options, UsageErrors) {
  // The command lines that must be refused: an option given twice, a value out of range or of the
  // wrong kind, options that exclude each other, an unknown option, one whose value is absent, and
  // one field used for both value and weight.
  const std::vector<std::vector<const char*>> bad = {
      {"--bins", "1", "--bins", "2"},
      {"--header", "--header"},
      {"--bins", "0"},
      {"--bins", "10001"},
      {"--edges", "1"},
      {"--edges", "0,nan"},
      {"--edges", "0,1e999"},
      {"--bins", "2", "--edges", "0,1"},
      {"--width", "0"},
      {"--format", "yaml"},
      {"--column", "0"},
      {"--delimiter", ""},
      {"--nope"},
      {"--bins"},
      {"--column", "2", "--weight-column", "2"},
  };
  for (const auto& args : bad) {
    EXPECT_THROW(command(args), usage_error) << args[0];
  }
}

} // namespace
