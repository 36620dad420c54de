// The forms a value may take besides a plain number: dates, times of day
// and durations (times.h), decimal commas and thousands separators, real
// weights; and what the first line tells about an input (sniff.h, the
// reader's hints).
#include "grammar.h"
#include "input.h"
#include "parse_helpers.h"
#include "sniff.h"
#include "tally.h"
#include "times.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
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

// --- dates and times ---------------------------------------------------------

TEST(Times, InstantsInEveryForm) {
  // A text without a zone is read as if it were UTC and flagged naive, so "2024-01-05T10:00:00"
  // and the same text with Z give the same number. An offset is subtracted to reach UTC: +01:00
  // gives 1704448800 - 3600 = 1704445200, and -05 gives 1704448800 + 18000 = 1704466800.
  struct {
    const char* text;
    double seconds;
    bool naive;
  } const cases[] = {
      {"1970-01-01", 0, true},
      {"2024-01-05", 1704412800, true},
      {"2024-01-05T10:00:00", 1704448800, true},
      {"2024-01-05 10:00", 1704448800, true},
      {"2024-01-05T10:00:00Z", 1704448800, false},
      {"2024-01-05T10:00:00+01:00", 1704445200, false},
      {"2024-01-05T10:00:00+0100", 1704445200, false},
      {"2024-01-05T10:00:00-05", 1704466800, false},
      {"2024-01-05 10:00:00.123", 1704448800 + 0.123, true},
      {"2024-01-05T10:00:00.000000001Z", 1704448800 + 1e-9, false},
      {"2024-02-29", 1709164800, true},  // a leap day
      {"2000-02-29", 951782400, true},   // 400 years make a leap year
      {"1969-12-31T23:59:59", -1, true}, // before 1970
      {"1900-03-01", -2203891200, true}, // 1900 was no leap year
      {"2024-01", 1704067200, true},     // a month: its first instant
      {"2024-12", 1733011200, true},
  };
  for (const auto& c : cases) {
    double x = 0;
    bool naive = false;
    ASSERT_TRUE(parse_instant(c.text, x, naive)) << c.text;
    // Exact equality holds because the expected values go through the same rounding. Near 1.7e9
    // doubles lie about 2.4e-7 apart, so the nanosecond row checks that nine digits are accepted;
    // its fraction vanishes in the sum.
    EXPECT_EQ(x, c.seconds) << c.text;
    EXPECT_EQ(naive, c.naive) << c.text;
  }
  // Each row breaks one rule: two digits for every month and day, days that exist in that month,
  // hours to 23, minutes and seconds to 59, minutes after an hour, one to nine digits after a
  // point, and nothing left over at the end.
  for (const char* bad : {"2024-1-05",
                          "2024-13-01",
                          "2023-02-29",
                          "1900-02-29",
                          "2024-01-32",
                          "2024-01-05T24:00",
                          "2024-01-05T10:60",
                          "2024-01-05T10:00:60",
                          "2024-01-05T10",
                          "2024-01-05T10:00:00.",
                          "2024-01-05x",
                          "2024-01-05T10:00:00+1",
                          "2024-01-05T10:00:00.1234567890",
                          "2024-01-05T10:00:00Zz",
                          "20240105",
                          "2024-00",
                          "2024-13",
                          "2024-1",
                          "2024-011",
                          ""}) {
    double x = 0;
    bool naive = false;
    EXPECT_FALSE(parse_instant(bad, x, naive)) << bad;
  }
}

TEST(Times, TimesOfDayAndDurations) {
  double x = 0;
  ASSERT_TRUE(parse_time_of_day("14:36:25", x));
  // 14 * 3600 + 36 * 60 + 25 = 52585 seconds since midnight.
  EXPECT_EQ(x, 52585);
  ASSERT_TRUE(parse_time_of_day("00:00:00.5", x));
  EXPECT_EQ(x, 0.5);
  EXPECT_FALSE(parse_time_of_day("24:00:00", x));
  EXPECT_FALSE(parse_time_of_day("1:00", x));
  // The number is scaled by its own unit and divided by the unit asked for: "3min" in s is 180e9 /
  // 1e9 = 180. A bare "7" has no unit and counts as already being in the one asked for. The
  // \xC2\xB5 bytes are the UTF-8 micro sign; the escape ends before the s because s is no
  // hexadecimal digit.
  struct {
    const char* text;
    const char* unit;
    double value;
  } const durations[] = {
      {"12ms", "ms", 12},
      {"12ms", "s", 12e6 / 1e9},
      {"1.5s", "ms", 1500},
      {"3min", "s", 180},
      {"2h", "min", 120},
      {"250us", "ms", 0.25},
      {"250\xC2\xB5s", "us", 250},
      {"7", "ms", 7},
      {"-2s", "s", -2},
      {"5 ms", "ms", 5},
  };
  for (const auto& d : durations) {
    // The second argument is the length of the output unit in nanoseconds, not the unit of the
    // text, which the text itself carries.
    ASSERT_TRUE(parse_duration(d.text, unit_nanoseconds(d.unit), x)) << d.text;
    EXPECT_EQ(x, d.value) << d.text << " in " << d.unit;
  }
  for (const char* bad : {"3m", "12 parsecs", "ms", "1.2.3s", ""}) {
    EXPECT_FALSE(parse_duration(bad, 1e6, x)) << bad;
  }
  EXPECT_EQ(unit_nanoseconds("m"), 0); // minutes or milli: refused
}

TEST(Times, TextRoundTripsAndPicksItsForm) {
  EXPECT_EQ(iso_instant(1704448800), "2024-01-05T10:00:00Z");
  // A time before 1970 must round down to its day: -1 is second 86399 of day -1, not a negative
  // clock time on day 0.
  EXPECT_EQ(iso_instant(-1), "1969-12-31T23:59:59Z");
  EXPECT_EQ(iso_instant(1704448800.25, 2), "2024-01-05T10:00:00.25Z");
  // Rounding to three digits carries through the whole clock: 09:59:59.9996 becomes 10:00:00.000.
  // Splitting off the seconds before rounding would leave a fraction of 1000 thousandths with
  // nowhere to go.
  EXPECT_EQ(iso_instant(1704448799.9996, 3), "2024-01-05T10:00:00.000Z");
  EXPECT_EQ(iso_text(1704448800.125, time_kind::instant),
            "2024-01-05T10:00:00.125Z");
  // With no digit count given, the text shows the fraction only where there is one: three digits
  // for .125 above, none here.
  EXPECT_EQ(iso_text(52585, time_kind::time_of_day), "14:36:25");
  // An infinite value has no calendar date, so it is written as a plain word.
  EXPECT_EQ(iso_instant(std::numeric_limits<double>::infinity()), "inf");
  // Every day of 800 years reads back as itself.
  for (long long d = -146097; d < 146097; d += 1) {
    long long y = 0;
    unsigned m = 0;
    unsigned dd = 0;
    // 400 Gregorian years are exactly 146097 days, so the loop covers one full leap year cycle on
    // each side of day 0, 1970-01-01. The negative half exercises the division of negative day
    // numbers.
    civil_from_days(d, y, m, dd);
    // This proves that the two functions undo each other, not that either has the right day 0. The
    // assertion ends the test at the first mismatch instead of reporting hundreds of thousands.
    ASSERT_EQ(days_from_civil(y, m, dd), d);
  }
  const double day = 86400;
  // A time_text is built from the whole set of values to be written and picks one form for all of
  // them. Both of these are midnights, so the date is enough.
  const time_text days({day * 19000, day * 19001}, time_kind::instant);
  EXPECT_EQ(days(day * 19000), "2022-01-08");
  // One value off midnight is enough to bring in hours and minutes; both are whole minutes, so
  // seconds stay out.
  const time_text minutes({day * 19000, day * 19000 + 60}, time_kind::instant);
  EXPECT_EQ(minutes(day * 19000 + 60), "2022-01-08 00:01");
  // 3.125 needs three digits, so 2.25 is padded to 02.250 and the texts keep one width.
  const time_text millis({1.5, 2.25, 3.125}, time_kind::time_of_day);
  EXPECT_EQ(millis(2.25), "00:00:02.250");
  const time_text clock({3600, 7200}, time_kind::time_of_day);
  EXPECT_EQ(clock(7200), "02:00");
}

TEST(Times, RoundSteps) {
  // A width goes up to the next round step and stays put when it is one already: 3601 goes to two
  // hours, not back to one. In the last rows 2e6 seconds are about 23.1 days and become 28, and
  // 3e6 are about 34.7 and become 56.
  struct {
    double width;
    double step;
  } const cases[] = {
      {0.25, 0.25},     {1, 1},       {1.5, 2},       {40, 60},
      {2000, 3600},     {3601, 7200}, {50000, 86400}, {2e6, 28 * 86400},
      {3e6, 56 * 86400}};
  for (const auto& c : cases) {
    EXPECT_EQ(time_step(c.width), c.step) << c.width;
  }
}

TEST(Times, ColumnsReadAsTheirKind) {
  parse_options o;
  o.delimiter = ',';
  // Columns count from 1, so this is the field after the first comma.
  o.column = 2;
  o.time = time_kind::instant;
  const chunk_result r =
      parse("a,2024-01-05\nb,2024-01-05T00:00:01Z\nc,NA\nd,\n", o);
  ASSERT_FALSE(r.failed) << r.error.message;
  EXPECT_EQ(values_of(r), (std::vector<double>{1704412800, 1704412801}));
  // Only row a lacks a zone; row b ends in Z, and the missing fields of c and d are not counted as
  // naive.
  EXPECT_EQ(r.naive, 1U);
  // NA and an empty field both count as missing, each with a weight of 1, and leave nothing in the
  // values.
  EXPECT_EQ(r.missing_weight, 2U);
  const chunk_result bad = parse("a,2024-01-05\nb,17\n", o);
  ASSERT_TRUE(bad.failed);
  // Lines count from 0 here: the bad field is on the second line of the chunk.
  EXPECT_EQ(bad.error.line, 1U);
  EXPECT_NE(bad.error.message.find("'17' is not an ISO 8601 date"),
            std::string::npos);
  parse_options d;
  d.time = time_kind::duration;
  // Values come out in this unit, here milliseconds, whatever unit each field names: 3min is
  // 180000.
  d.unit_ns = 1e6;
  const chunk_result ms = parse("12ms 1.5s\n3min\n", d);
  ASSERT_FALSE(ms.failed) << ms.error.message;
  EXPECT_EQ(values_of(ms), (std::vector<double>{12, 1500, 180000}));
}

// --- decimal commas and thousands --------------------------------------------

TEST(Numbers, DecimalMarksAndThousandsAsPandasReadsThem) {
  // A '\0' for thousands means that no separator is allowed. The refused rows matter as much as
  // the others: dropping separators wherever they stand would read "1,,234" and "1234," as 1234.
  struct {
    const char* text;
    char decimal;
    char thousands;
    bool ok;
    double value;
  } const cases[] = {
      {"0,2425", ',', '\0', true, 0.2425},
      {"-1,5", ',', '\0', true, -1.5},
      {"1.234,5", ',', '.', true, 1234.5},
      {"1,234.5", '.', ',', true, 1234.5},
      {"1'234'567", '.', '\'', true, 1234567},
      {"1_000", '.', '_', true, 1000},
      {"1,5e3", ',', '\0', true, 1500},
      {"1.5", ',', '\0', false, 0},   // the other mark
      {"1,,234", '.', ',', false, 0}, // two separators in a row
      {",234", '.', ',', false, 0},   // at the start
      {"1234,", '.', ',', false, 0},  // at the end
      {"1.2,34", '.', ',', false, 0}, // after the decimal mark
      {"1,5,5", ',', '\0', false, 0}, // two decimal marks
      {"nan", ',', '.', true, std::numeric_limits<double>::quiet_NaN()},
  };
  for (const auto& c : cases) {
    parse_options o;
    o.decimal = c.decimal;
    o.thousands = c.thousands;
    double x = 0;
    const char* why = nullptr;
    bool naive = false;
    EXPECT_EQ(read_value(c.text, o, x, why, naive), c.ok) << c.text;
    // NaN equals nothing, itself included, so for the nan row only the acceptance is checked. A
    // refused text has no value to compare.
    if (c.ok && !std::isnan(c.value)) {
      EXPECT_EQ(x, c.value) << c.text;
    }
  }
  // In a chunk: semicolon-separated with decimal commas, as pandas writes.
  parse_options o;
  o.delimiter = ';';
  o.column = 2;
  o.decimal = ',';
  const chunk_result r = parse("0;0,2425;1036,8\n1;1,5;2,5\n", o);
  ASSERT_FALSE(r.failed) << r.error.message;
  EXPECT_EQ(values_of(r), (std::vector<double>{0.2425, 1.5}));
  // With ',' as the delimiter a decimal comma must be quoted.
  o.delimiter = ',';
  EXPECT_FALSE(parse("a,\"1,5\"\n", o).failed);
  EXPECT_EQ(values_of(parse("a,\"1,5\"\n", o)), (std::vector<double>{1.5}));
  // Split at its commas, the second field would be just 1, a plausible but wrong value, so the
  // chunk has to fail instead of returning it.
  EXPECT_TRUE(parse("a,1,5\n", o).failed);
}

TEST(Numbers, HintsNameTheOptionThatReadsTheField) {
  EXPECT_TRUE(looks_like_decimal_comma("0,2425"));
  EXPECT_TRUE(looks_like_decimal_comma("1.036,80"));
  // One comma may be a decimal mark, but two can only separate fields or groups. In "1.036,80" the
  // point before the comma passes as a thousands separator.
  EXPECT_FALSE(looks_like_decimal_comma("1,2,3"));
  EXPECT_FALSE(looks_like_decimal_comma("a,5"));
  char sep = '\0';
  EXPECT_TRUE(looks_like_thousands("1,036.80", sep));
  EXPECT_EQ(sep, ',');
  // The separator is cleared before each call, so that an answer left from the call before cannot
  // satisfy the next check.
  sep = '\0';
  EXPECT_TRUE(looks_like_thousands("1.234.567,5", sep));
  EXPECT_EQ(sep, '.');
  sep = '\0';
  EXPECT_FALSE(looks_like_thousands("0,2425", sep)); // not groups of three
  // The options are built by a lambda called on the spot. The quotes keep the comma inside the
  // field; without them the delimiter would cut it into 1 and 036.80.
  const chunk_result r = parse("\"1,036.80\"\n", [] {
    parse_options o;
    o.delimiter = ',';
    o.column = 1;
    return o;
  }());
  ASSERT_TRUE(r.failed);
  EXPECT_EQ(r.error.message, "'1,036.80' is not a number (--thousands , reads "
                             "'1,036.80' as a number)");
}

// --- the first line ----------------------------------------------------------

TEST(Sniff, TheFirstLinePicksTheDelimiter) {
  // '\0' means that no delimiter was picked. Comment lines and empty lines are passed over before
  // the choice. A blank beside a comma or semicolon outside quotes, or blanks in half of the
  // fields or more, speak against it, while a blank in one name of three does not.
  struct {
    const char* text;
    char delimiter;
  } const cases[] = {
      {"Date,IBM,AAPL\n1990-01-01,1,2\n", ','},
      {"# a comment, with commas\n1,2\n", ','},
      {"\n\n\"a b\",c\n", ','}, // a blank inside quotes
      {"a, b\n", '\0'},         // a blank beside a comma
      {"a ,b\n", '\0'},
      {"1,2, 3,4,5\n", '\0'},          // one blank beside a comma is enough
      {"Date,Open,Adj. Close\n", ','}, // a blank inside a name
      {"1 2,5\n", '\0'},               // blanks in half the fields
      {"2024-01-05 14:36:25,123 INFO started\n", '\0'},
      {"a\tb\n1\t2\n", '\t'},
      {"Adj Close\tVolume\n", '\t'},
      {";a;b\n0;0,2425;1\n", ';'}, // pandas' sep=';', decimal=','
      {"a; b\n", '\0'},
      {"1 2 3\n", '\0'},
      {"1.5\n2.5\n", '\0'},
      {"total 579872\n-rw-r--r-- 1\n", '\0'},
      {"# only comments\n", '\0'},
      {"1,2 # a comment\n", ','},
  };
  for (const auto& c : cases) {
    const parse_options o;
    const std::string t = c.text;
    EXPECT_EQ(sniff_delimiter(t.data(), t.data() + t.size(), o), c.delimiter)
        << c.text;
  }
  // Commas that the options put inside numbers pick no ','.
  struct {
    const char* text;
    char decimal;
    char thousands;
    char delimiter;
  } const told[] = {
      {"0,5\n1,25\n", ',', '\0', '\0'},
      {"1,036.80\n2,000\n", '.', ',', '\0'},
      {"-12,345\n", '.', ',', '\0'},
      {"Date,Volume\n2024-01-02,\"1,036.80\"\n", '.', ',', ','},
      {"1,2\n", '.', ',', ','}, // no group of three: two fields
      {"1,036.80\n", '.', '\0', ','},
      {"0,5;1,25\n", ',', '\0', ';'}, // pandas' sep=';' without a header
      {"1.036,8;2\n", ',', '.', ';'},
      {"0,5;1,25\n", '.', '\0', ','},
  };
  // The same text can go either way: "0,5;1,25" gives ';' when the comma is the decimal mark and
  // ',' when it is not. A thousands comma must stand before a group of three digits to count as
  // part of a number, so "1,2" still splits.
  for (const auto& c : told) {
    parse_options o;
    o.decimal = c.decimal;
    o.thousands = c.thousands;
    const std::string t = c.text;
    EXPECT_EQ(sniff_delimiter(t.data(), t.data() + t.size(), o), c.delimiter)
        << c.text;
  }
}

std::string temp_file(const std::string& name, const std::string& text) {
  std::string path = test::temp_path(name);
  // The stream is a temporary that is closed at the end of this statement, so the text is on disk
  // before the path is returned. Binary mode keeps the line ends as given, and opening replaces
  // what an earlier call left under the same path.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Reads text from a file as the tool does (sniffing on); the message of a
// failure, or "" with the values, the notes and the kind.
std::string read_text(const std::string& text, parse_options o,
                      std::vector<double>* values = nullptr,
                      read_report* report = nullptr,
                      const column_names& names = {}) {
  o.sniff = true;
  // A column can be found by name only if the first line is taken as a header, so naming one turns
  // the header on. The options are a copy; the caller's stay as they were.
  o.header = o.header || !names.value.empty();
  const std::string path = temp_file("forms.txt", text);
  try {
    read_input(
        path, "in", o, 2,
        [&](chunk_result& c) {
          // Values are appended in the order the chunks are handed over, and nothing is cleared
          // here: a caller that reuses its vector must empty it first.
          if (values != nullptr) {
            values->insert(values->end(), c.values.begin(), c.values.end());
          }
        },
        nullptr, report, names);
  } catch (const input_error& e) {
    // Only input errors become text. Any other exception leaves the function and fails the test.
    return e.what();
  }
  return "";
}

TEST(Sniff, ReaderHintsAndKinds) {
  const std::string stocks = "Date,IBM,AAPL\n1990-01-01,100.5,30.1\n"
                             "1990-02-01,101.5,31.2\n";
  std::vector<double> v;
  read_report rep;
  // --column AAPL just works: the header is CSV.
  ASSERT_EQ(read_text(stocks, {}, &v, &rep, {"AAPL", ""}), "");
  EXPECT_EQ(v, (std::vector<double>{30.1, 31.2}));
  ASSERT_EQ(rep.notes.size(), 1U);
  EXPECT_NE(rep.notes[0].find("comma-separated"), std::string::npos);
  // The first value of the column picks instants.
  v.clear();
  // The report is reset along with the values, so that the kind and notes checked next come from
  // this read alone.
  rep = {};
  ASSERT_EQ(read_text(stocks, {}, &v, &rep, {"Date", ""}), "");
  EXPECT_EQ(rep.time, time_kind::instant);
  // No time option is set, yet the column is read as dates: 1990-02-01 is 31 * 86400 = 2678400
  // seconds after 1990-01-01.
  EXPECT_EQ(v, (std::vector<double>{631152000, 633830400}));
  // No column: the names and the hint, never every field counted.
  EXPECT_EQ(read_text(stocks, {}),
            "in: comma-separated (CSV) input with 3 columns ('Date', 'IBM', "
            "'AAPL'); choose one with --column NAME, for example --column IBM");
  // The header settles on ';', which leaves the commas in the second line to be explained as
  // decimal marks.
  EXPECT_NE(read_text("a;b\n0,25;1,5\n", {}).find("add --decimal ,"),
            std::string::npos);
  // Without names in the first line the message can offer only column numbers, here with their
  // range.
  EXPECT_NE(read_text("1,2\n3,4\n", {}).find("--column N (1 to 2)"),
            std::string::npos);
  // A header of CSV with blanks: the missing name's message names --csv.
  EXPECT_NE(read_text("a, b\n1, 2\n", {}, nullptr, nullptr, {"a", ""})
                .find("--csv reads it as CSV"),
            std::string::npos);
  // A short first line names --skip-bad.
  parse_options five;
  // The first line has two fields and the second has more than five, so only the first stands in
  // the way of column 5.
  five.column = 5;
  EXPECT_NE(read_text("total 579872\n-rw-r--r-- 1 root root 12 Jan 1 a\n", five)
                .find("--skip-bad"),
            std::string::npos);
  // A time of day in the first row.
  v.clear();
  rep = {};
  parse_options second;
  second.column = 2;
  ASSERT_EQ(read_text("2024-01-05 14:36:25 GET\n2024-01-05 14:36:26 PUT\n",
                      second, &v, &rep),
            "");
  EXPECT_EQ(rep.time, time_kind::time_of_day);
  EXPECT_EQ(v, (std::vector<double>{52585, 52586}));
  // Given a delimiter, nothing is sniffed: every field counts.
  parse_options given;
  // Compare "1,2\n3,4\n" above, where a sniffed comma leads to a request to choose a column; a
  // delimiter given by the caller does not.
  given.delimiter = ',';
  v.clear();
  EXPECT_EQ(read_text("1,2\n", given, &v), "");
  EXPECT_EQ(v.size(), 2U);
}

// --- real weights ------------------------------------------------------------

TEST(RealWeights, WholeWeightsStayWholeTheOthersAreKeptApart) {
  parse_options o;
  o.column = 1;
  o.weight_column = 2;
  o.two_columns = true;
  const chunk_result r =
      parse("1 2\n2 0.5\n3 -1\nnan 2.5\nNA 0.25\n4 0\n5 0.0\n6 nan\n7 3\n", o);
  ASSERT_FALSE(r.failed) << r.error.message;
  // Only rows with a positive whole weight end up here. Rows 4 and 5 weigh 0 and 0.0 and appear in
  // no list at all.
  EXPECT_EQ(values_of(r), (std::vector<double>{1, 7}));
  EXPECT_EQ(r.weights, (std::vector<unsigned int>{2, 3}));
  // The weight -1 is whole but does not fit an unsigned count, so it is kept with the real ones,
  // as is a weight of nan.
  EXPECT_EQ(r.real.x, (std::vector<double>{2, 3, 6}));
  ASSERT_EQ(r.real.w.size(), 3U);
  EXPECT_EQ(r.real.w[0], 0.5);
  EXPECT_EQ(r.real.w[1], -1);
  EXPECT_TRUE(std::isnan(r.real.w[2]));
  EXPECT_EQ(r.real.nan, (std::vector<double>{2.5}));
  EXPECT_EQ(r.real.missing, (std::vector<double>{0.25}));
  // The mean's order: every number with its weight, in input order.
  EXPECT_EQ(r.real.all_x, (std::vector<double>{1, 2, 3, 6, 7}));
  // The weight of 6 is nan, which would make a comparison of whole vectors fail, so the two ends
  // are checked instead.
  EXPECT_EQ(r.real.all_w[0], 2);
  EXPECT_EQ(r.real.all_w[4], 3);
  EXPECT_EQ(r.weight, 5U); // only the whole weights: 2 + 0 + 3
  // Real weights alone: real.x is the order, all_x stays empty.
  const chunk_result real = parse("1 0.5\n2 1.5\n", o);
  EXPECT_EQ(real.real.x, (std::vector<double>{1, 2}));
  EXPECT_TRUE(real.real.all_x.empty());
  // Real, then whole: the order starts with the real ones.
  const chunk_result mixed = parse("1 0.5\n2 3\n3 1.5\n", o);
  EXPECT_EQ(mixed.real.all_x, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(mixed.real.all_w, (std::vector<double>{0.5, 3, 1.5}));
  // A chunk of whole weights keeps no real part.
  const chunk_result whole = parse("1 2\n2 4294967295\n", o);
  // 4294967295 is 2^32 - 1, the largest 32-bit unsigned value, and still counts as a whole weight.
  EXPECT_FALSE(whole.real.any());
  EXPECT_TRUE(whole.real.all_x.empty());
  EXPECT_TRUE(parse("1 x\n", o).failed);
}

// Comparing the bytes is stricter than ==: it tells 0.0 from -0.0. Copying them with memcpy avoids
// reading a double through a pointer to another type.
std::uint64_t bits(double x) {
  std::uint64_t b = 0;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

TEST(RealWeights, SumsDoNotDependOnHowTheInputWasCut) {
  std::mt19937_64 rng(3);
  std::vector<double> x(50000);
  std::vector<double> w(50000);
  for (std::size_t i = 0; i < x.size(); ++i) {
    // Steps of a tenth from 0 to 99.9 put many values exactly on the edges 10, 25, 50 and 99, and
    // some above the last one.
    x[i] = static_cast<double>(rng() % 1000) / 10.0;
    // The shift leaves 53 random bits, which a double holds exactly; scaled to [0, 1) they give
    // weights from -3e5 to just under 7e5. Mixed signs cancel in part, so a sum that rounds along
    // the way shows it.
    w[i] = std::ldexp(static_cast<double>(rng() >> 11), -53) * 1e6 - 3e5;
  }
  const std::vector<double> edges{0, 10, 25, 50, 99};
  const auto sums = [&](std::size_t cut) {
    real_counts rc(edges);
    for (std::size_t at = 0; at < x.size(); at += cut) {
      // The last piece may be shorter: 50000 in steps of 7 ends with 6.
      const std::size_t n = std::min(cut, x.size() - at);
      const auto b = static_cast<std::ptrdiff_t>(at);
      const auto e = static_cast<std::ptrdiff_t>(at + n);
      rc.add(std::vector<double>(x.begin() + b, x.begin() + e),
             std::vector<double>(w.begin() + b, w.begin() + e));
      // This runs once per piece, so the sum for nan depends on the cut: 0.5 for one piece, 25000
      // for 50000. That is why it is left out of the returned vector.
      rc.add_nan({0.5});
    }
    std::vector<double> bins;
    double below = 0;
    double above = 0;
    double nan = 0;
    double missing = 0;
    rc.sums(bins, below, above, nan, missing);
    // Above and below are appended to the bins, in that order, so that one loop can compare them
    // all.
    bins.push_back(above);
    bins.push_back(below);
    return bins;
  };
  const std::vector<double> one = sums(50000);
  for (const std::size_t cut : {1U, 7U, 4096U, 10000U}) {
    const std::vector<double> other = sums(cut);
    ASSERT_EQ(other.size(), one.size());
    for (std::size_t i = 0; i < one.size(); ++i) {
      // No tolerance is allowed: adding up rounded subtotals of the pieces could change the last
      // bits from one cut to another.
      EXPECT_EQ(bits(one[i]), bits(other[i])) << "cut " << cut << " slot " << i;
    }
  }
  // Against a plain sum: close (they differ only in rounding).
  double plain = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    // The second bin excludes its lower edge and includes its upper one: 10 is out, 25 is in.
    plain += (x[i] > 10 && x[i] <= 25) ? w[i] : 0;
  }
  // The fixed 1e-3 keeps the tolerance from shrinking to nothing if the positive and negative
  // weights nearly cancel.
  EXPECT_NEAR(one[1], plain, 1e-6 * std::fabs(plain) + 1e-3);
}

} // namespace
