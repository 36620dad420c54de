// What a field's text reads as, called directly: durations rounded once
// from their decimal text, the Microsoft C runtime's infinities and NaNs
// (padded, and under a decimal comma), records that lack a field, missing
// weights, and the weighted mean and spread with infinities and weights
// below 0.
#include "grammar.h"
#include "parse_helpers.h"
#include "stats.h"
#include "times.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace xelo::hist;
using xelo::hist::test::parse;
using xelo::hist::test::values_of;

double exact(const char* text) {
  double x = 0;
  const std::string t(text);
  std::from_chars(t.data(), t.data() + t.size(), x);
  return x;
}

// --- durations
// ----------------------------------------------------------------

TEST(Durations, EachIsItsDecimalTextCorrectlyRoundedInTheUnit) {
  // The expected values are the exact products rounded once (Python's
  // Fraction); x * ns / unit or x * (ns / unit) on the double x misses each
  // of the first twelve in the last bit.
  struct {
    const char* text;
    const char* unit;
    const char* value;
  } const cases[] = {
      {"2.7s", "min", "0.045"},
      {"4.1s", "ms", "4100"},
      {"8.3s", "ms", "8300"},
      {"-4.1s", "ms", "-4100"},
      {"16.531s", "min", "0.2755166666666667"},
      {"2.26min", "h", "0.03766666666666667"},
      {"70.623min", "h", "1.17705"},
      {"64.861us", "min", "1.0810166666666666e-06"},
      {"8.3ms", "min", "0.00013833333333333333"},
      {"32.120us", "ns", "32120"},
      {"4.1h", "s", "14760"},
      {"8.3ns", "h", "2.3055555555555554e-12"},
      {"0.1ns", "h", "2.7777777777777778e-14"},
      {"3.3ns", "ms", "3.3e-06"},
      {"1.5e3ms", "s", "1.5"},
      {"7e+2us", "min", "1.1666666666666666e-05"},
      {"1e-320s", "h", "5e-324"},
      {"12345678901234567890123ms", "h", "3429355250342935.5"},
      {"+0.5 s", "ms", "500"},
      {"250", "ms", "250"},
      {"0s", "h", "0"},
  };
  for (const auto& c : cases) {
    double x = 0;
    ASSERT_TRUE(parse_duration(c.text, unit_nanoseconds(c.unit), x)) << c.text;
    EXPECT_EQ(x, exact(c.value)) << c.text << " in " << c.unit;
  }
  double x = 0;
  EXPECT_FALSE(parse_duration("1e400s", unit_nanoseconds("ns"), x));
  EXPECT_FALSE(parse_duration("1.5m", unit_nanoseconds("s"), x));
}

// --- the runtime's infinities and NaNs
// ------------------------------------------

TEST(WindowsTokens, PaddedAndDecimalCommaSpellings) {
  const double inf = std::numeric_limits<double>::infinity();
  parse_options plain;
  parse_options column;
  column.column = 1;
  parse_options csv;
  csv.delimiter = ';';
  csv.column = 1;
  parse_options comma = plain;
  comma.decimal = ',';
  parse_options comma_column = column;
  comma_column.decimal = ',';
  parse_options comma_csv = csv;
  comma_csv.decimal = ',';
  struct {
    const char* text;
    const parse_options& o;
    std::vector<double> values;
    std::uint64_t missing;
  } const cases[] = {
      // Zeros after a NaN token: missing, not 1 and a comment.
      {"1.#QNAN00\n", plain, {}, 1},
      {"-1.#IND000 2\n", plain, {2}, 1},
      {"1.#QNAN0 # note\n", plain, {}, 1},
      {"1.#QNAN00\n", column, {}, 1},
      {"1.#QNAN00;2\n", csv, {}, 1},
      {"1.#INF00\n", column, {inf}, 0},
      {"5#five\n", plain, {5}, 0},
      // A decimal comma: the runtime writes "1,#INF"; "1.#INF" is an
      // infinity too, whatever the mark.
      {"1,#INF\n", comma, {inf}, 0},
      {"-1,#INF00 2,5\n", comma, {-inf, 2.5}, 0},
      {"1.#INF\n", comma, {inf}, 0},
      {"-1.#INF\n", comma_column, {-inf}, 0},
      {"1,#INF;2\n", comma_csv, {inf}, 0},
      {"1,#INF # note;2\n", comma_csv, {inf}, 0},
      {"-1,#IND\n1,#QNAN00\n", comma, {}, 2},
      {"-1,#IND;2\n", comma_csv, {}, 1},
      {"1,5#c\n", comma, {1.5}, 0},
  };
  for (const auto& c : cases) {
    const chunk_result r = parse(c.text, c.o);
    ASSERT_FALSE(r.failed) << c.text << ": " << r.error.message;
    EXPECT_EQ(values_of(r), c.values) << c.text;
    EXPECT_EQ(r.missing_weight, c.missing) << c.text;
    EXPECT_EQ(r.weight, c.values.size() + c.missing) << c.text;
  }
  // Under a decimal point the comma spelling stays what it was: 1 and a
  // comment in the plain form, not a number in a field.
  EXPECT_TRUE(parse("1,#INF\n", column).failed);
  EXPECT_TRUE(parse("1.5\n", comma_column).failed);
}

// --- records that lack a field, weights that are missing
// ----------------------

parse_options with_header(std::size_t column, std::size_t weight,
                          std::size_t header_fields) {
  parse_options o;
  o.delimiter = ',';
  o.column = column;
  o.weight_column = weight;
  o.header_fields = header_fields;
  return o;
}

TEST(ShortRecords, AreMissingWithTheirWeightWhereTheHeaderHasTheField) {
  struct {
    const char* text;
    parse_options o;
    std::vector<double> values;
    std::vector<unsigned int> weights;
    std::uint64_t missing;
    std::size_t short_records;
    std::size_t first_short;
  } const cases[] = {
      {"1,2,3\n4,5\n6,7,8\n", with_header(3, 0, 3), {3, 8}, {}, 1, 1, 1},
      {"\n# c\n4\n", with_header(3, 0, 3), {}, {}, 1, 1, 2},
      // The weight's field present: its weight is the missing value's.
      {"5,4\n7\n", with_header(3, 2, 3), {}, {}, 5, 2, 0},
      // The weight's field absent: a weight of 1.
      {"1,5\n2,6,3\n", with_header(1, 3, 3), {2}, {3}, 1, 1, 0},
      {"1,5\n", with_header(2, 0, 2), {5}, {}, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const chunk_result r = parse(c.text, c.o);
    ASSERT_FALSE(r.failed) << c.text << ": " << r.error.message;
    EXPECT_EQ(values_of(r), c.values) << c.text;
    if (c.o.weight_column != 0) {
      EXPECT_EQ(r.weights, c.weights) << c.text;
    }
    EXPECT_EQ(r.missing_weight, c.missing) << c.text;
    EXPECT_EQ(r.short_records, c.short_records) << c.text;
    if (c.short_records != 0) {
      EXPECT_EQ(r.first_short, c.first_short) << c.text;
    }
  }
  // A real weight of a short record is the missing value's real weight.
  const chunk_result real = parse("0.5\n", with_header(2, 1, 2));
  ASSERT_FALSE(real.failed);
  EXPECT_EQ(real.real.missing, (std::vector<double>{0.5}));
  EXPECT_TRUE(real.real.nan.empty());
  // Without a header that has the field, a short record is an error: the
  // column may not exist at all.
  const chunk_result none = parse("1,2\n3\n", with_header(2, 0, 0));
  ASSERT_TRUE(none.failed);
  EXPECT_TRUE(none.error.short_record);
  EXPECT_EQ(none.error.line, 1U);
  EXPECT_TRUE(parse("1,2\n3\n", with_header(3, 0, 2)).failed);
}

TEST(MissingWeights, EmptyOrTokenWeightsAreMissingAndStayWhole) {
  struct {
    const char* text;
    std::vector<double> values;
    std::vector<unsigned int> weights;
    std::uint64_t missing;
  } const cases[] = {
      {"1,2\n2,\n", {1}, {2}, 1}, {"1,NA\n2,3\n", {2}, {3}, 1},
      {"1,\"\"\n", {}, {}, 1},    {"NA,NA\n", {}, {}, 1},
      {"1, \n3,-\n", {}, {}, 2},
  };
  for (const auto& c : cases) {
    const chunk_result r = parse(c.text, with_header(1, 2, 0));
    ASSERT_FALSE(r.failed) << c.text << ": " << r.error.message;
    EXPECT_EQ(values_of(r), c.values) << c.text;
    EXPECT_EQ(r.weights, c.weights) << c.text;
    EXPECT_EQ(r.missing_weight, c.missing) << c.text;
    EXPECT_FALSE(r.real.any()) << c.text;
  }
  parse_options pairs;
  pairs.column = 1;
  pairs.weight_column = 2;
  pairs.two_columns = true;
  const chunk_result r = parse("1 NA\n2 4\n", pairs);
  ASSERT_FALSE(r.failed) << r.error.message;
  EXPECT_EQ(r.missing_weight, 1U);
  EXPECT_EQ(r.weights, (std::vector<unsigned int>{4}));
  // A weight that is text is still an error.
  EXPECT_TRUE(parse("1,x\n", with_header(1, 2, 0)).failed);
}

// --- the weighted mean and spread
// -----------------------------------------------

TEST(Moments, RealWeightsKeepInfinitiesAndNegativeVariancesAreNaN) {
  const double inf = std::numeric_limits<double>::infinity();
  struct {
    std::vector<double> x;
    std::vector<double> w;
    double mean;
    double std_dev; // NaN: none
  } const cases[] = {
      // numpy.average: the infinity's w x in the sum.
      {{1, inf, 3}, {0.5, 0.5, 1}, inf, NAN},
      {{1, inf, 3}, {0.5, -0.5, 1}, -inf, NAN},
      {{-inf, 1}, {2, 1}, -inf, NAN},
      {{inf, -inf, 1}, {1, 1, 1}, NAN, NAN},
      {{inf, 1}, {NAN, 1}, NAN, NAN},
      // Weights below 0 that leave a negative variance: no std, not 0.
      {{0, 10, 5}, {1, -1, 0.5}, -15, NAN},
      {{1, 2, 3}, {0.5, 0.5, 1}, 2.25, std::sqrt(0.6875)},
      {{0.1, 0.1, 0.1}, {0.3, 0.3, 0.4}, 0.1, 0},
  };
  for (const auto& c : cases) {
    moments m;
    m.add_real(c.x.data(), c.x.size(), c.w.data());
    if (std::isnan(c.mean)) {
      EXPECT_TRUE(std::isnan(m.mean())) << m.mean();
    } else {
      EXPECT_DOUBLE_EQ(m.mean(), c.mean);
    }
    if (std::isnan(c.std_dev)) {
      EXPECT_TRUE(std::isnan(m.std_dev())) << m.std_dev();
    } else {
      EXPECT_NEAR(m.std_dev(), c.std_dev, 1e-15);
    }
  }
  // Whole weights, then real ones: the whole ones' infinities count too.
  const std::vector<double> x = {inf, 1};
  const std::vector<unsigned int> w = {2, 1};
  moments m;
  m.add(x.data(), x.size(), w.data());
  const double rx = 2;
  const double rw = 0.5;
  m.add_real(&rx, 1, &rw);
  EXPECT_EQ(m.mean(), inf);
}

} // namespace

// --- calendar bins for instants
// -------------------------------------------------

namespace calendar {

double at(long long y, unsigned m, unsigned d) {
  return static_cast<double>(days_from_civil(y, m, d) * 86400);
}

} // namespace calendar

TEST(Calendar, StepsPastADayAreCalendarUnitsStartingInUtc) {
  using calendar::at;
  constexpr double day = 86400;
  struct {
    double step;
    double lo;
    double hi;
    std::vector<double> edges;
  } const cases[] = {
      // Two days from 1970-01-01 (2024-01-02 is an even day after it);
      // weeks from a Monday (2024-01-01).
      {1.5 * day,
       at(2024, 1, 2) + 5,
       at(2024, 1, 6),
       {at(2024, 1, 2), at(2024, 1, 4), at(2024, 1, 6)}},
      {2 * day,
       at(2024, 1, 1),
       at(2024, 1, 2) + 1,
       {at(2023, 12, 31), at(2024, 1, 2), at(2024, 1, 4)}},
      {3 * day,
       at(2024, 1, 3),
       at(2024, 1, 15),
       {at(2024, 1, 1), at(2024, 1, 8), at(2024, 1, 15)}},
      {7 * day,
       at(1970, 1, 1),
       at(1970, 1, 2),
       {at(1969, 12, 29), at(1970, 1, 5)}},
      // A Sunday is the last day of its week, a Monday the first.
      {7 * day,
       at(2024, 1, 7) + 86399,
       at(2024, 1, 8),
       {at(2024, 1, 1), at(2024, 1, 8)}},
      {7 * day,
       at(2024, 1, 8),
       at(2024, 1, 8) + 1,
       {at(2024, 1, 8), at(2024, 1, 15)}},
      // Months, quarters, halves.
      {10 * day,
       at(2024, 1, 31) + 1,
       at(2024, 3, 1),
       {at(2024, 1, 1), at(2024, 2, 1), at(2024, 3, 1)}},
      {40 * day,
       at(2023, 11, 20),
       at(2024, 4, 1) + 1,
       {at(2023, 10, 1), at(2024, 1, 1), at(2024, 4, 1), at(2024, 7, 1)}},
      {100 * day,
       at(2024, 8, 1),
       at(2025, 1, 1),
       {at(2024, 7, 1), at(2025, 1, 1)}},
      // Years: 1, 2, 5, 10, then 20, 50, 100.
      {200 * day,
       at(2023, 6, 1),
       at(2024, 2, 1),
       {at(2023, 1, 1), at(2024, 1, 1), at(2025, 1, 1)}},
      {400 * day,
       at(2023, 6, 1),
       at(2024, 2, 1),
       {at(2022, 1, 1), at(2024, 1, 1), at(2026, 1, 1)}},
      {3 * 365 * day,
       at(2023, 6, 1),
       at(2024, 2, 1),
       {at(2020, 1, 1), at(2025, 1, 1)}},
      {8 * 365 * day,
       at(1999, 6, 1),
       at(2000, 1, 1),
       {at(1990, 1, 1), at(2000, 1, 1)}},
      {15 * 365 * day,
       at(1999, 6, 1),
       at(2001, 1, 1),
       {at(1980, 1, 1), at(2000, 1, 1), at(2020, 1, 1)}},
      {60 * 365 * day,
       at(1900, 1, 1),
       at(1900, 1, 1),
       {at(1900, 1, 1), at(2000, 1, 1)}},
      // Before 1970: the units still start where the calendar says.
      {40 * day,
       at(1969, 12, 31),
       at(1969, 12, 31),
       {at(1969, 10, 1), at(1970, 1, 1)}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(calendar_edges(c.step, c.lo, c.hi, 1000), c.edges)
        << c.step / day << " days from " << iso_text(c.lo, time_kind::instant);
  }
  // A day or less, too many edges, or beyond the calendar: none.
  EXPECT_TRUE(calendar_edges(day, 0, 10 * day, 1000).empty());
  EXPECT_TRUE(calendar_edges(2 * day, 0, 100 * day, 10).empty());
  EXPECT_TRUE(calendar_edges(40 * day, 0, 1e300, 1000).empty());
}
