// The reading decision (decide.h): the header rule, the columns, the kind
// of the values and the note, from the first records, and the same however
// the bytes come in pieces.
#include "decide.h"
#include "input.h"
#include "pipeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace xelo::hist;

// Each row of a table pairs input text and command-line style arguments with the reading that
// decide_reading must return, or with a part of the input_error it must throw. given_of turns the
// arguments into parse options and a column name, decide runs the decision on those, and the first
// test compares the result field by field. The second test feeds growing prefixes of one input and
// requires the whole input's decision as soon as one is ready. The last test passes two finished
// decisions to check_same_reading, in both orders.
struct decision_case {
  const char* what;
  std::string text;
  std::vector<std::string> args; // --no-header, --csv, --time, column=N, name=X
  // Expected: header, column, kind; or an error holding `error`.
  bool header;
  // Counted from 1; a successful row with 0 expects that no single column was picked, so every
  // field is a value.
  std::size_t column;
  time_kind time;
  // nullptr when the decision must succeed. Otherwise header, column, time and note are
  // placeholders: the throw skips their checks.
  const char* error;
  const char* note; // a part of the note ("" for no note, nullptr: any)
};

// Builds what decide_reading takes as its request. A column number goes into the returned options,
// but a column name goes into `names`, so a row with name=2019 leaves o.column at its default and
// expects the decision itself to find column 2.
parse_options given_of(const decision_case& c, column_names& names) {
  parse_options o;
  // Sniffing is on unless --csv fixes the delimiter, so most rows also test how the separator is
  // found.
  o.sniff = true;
  for (const std::string& a : c.args) {
    if (a == "--no-header") {
      o.no_header = true;
    } else if (a == "--header") {
      o.header = true;
    } else if (a == "--csv") {
      o.delimiter = ',';
      // With the comma given there is nothing left to detect; the rows with --csv have a single
      // column, where no separator appears in the text.
      o.sniff = false;
    } else if (a == "--time") {
      o.time = time_kind::instant;
    } else if (a.compare(0, 7, "column=") == 0) {
      o.column = std::stoul(a.substr(7));
    } else if (a.compare(0, 5, "name=") == 0) {
      names.value = a.substr(5);
    }
  }
  return o;
}

// Short names for the two common kinds, to keep the rows narrow; the time-of-day row spells its
// kind out.
const time_kind num = time_kind::none;
const time_kind date = time_kind::instant;

// A record of n fields, PREFIX1 to PREFIXn, field `at` (1-based) replaced
// by `value`, separated by `sep`: wider than the fields the decision keeps.
std::string wide_row(std::size_t n, const std::string& prefix, char sep,
                     std::size_t at = 0, const std::string& value = "") {
  std::string out;
  // Fields count from 1, so the default `at` of 0 matches none and replaces nothing. The last
  // field is followed by the line end instead of `sep`: wide_row(3, "c", ',', 2, "x") gives
  // "c1,x,c3\n".
  for (std::size_t i = 1; i <= n; ++i) {
    out +=
        (i == at ? value : prefix + std::to_string(i)) + (i == n ? '\n' : sep);
  }
  return out;
}

// Neighbouring rows often differ in one detail to pin a boundary. With "ab" as the longest text
// below, a first field "abcd" (4 against 2) is a header, "ab" (2 against 2) is data, and "abc" (3
// against 2) is undecided and must ask for --header or --no-header.
const std::vector<decision_case> cases = {
    {"years as column names",
     "country,2019,2020\nA,10,20\nB,11,21\nC,12,22\n",
     {"column=2"},
     true,
     2,
     num,
     nullptr,
     "comma-separated, header (country, 2019, 2020), column 2 '2019', "
     "numbers"},
    {"a field number that a header field names",
     "country,1,2\nA,10,20\n",
     {"column=2"},
     true,
     2,
     num,
     nullptr,
     "column 2 '1', numbers; a header field is named '2': --column 2 is the "
     "field number, --column-name 2 picks that one"},
    {"a column named by digits",
     "country,2019,2020\nA,10,20\nB,11,21\n",
     {"name=2019"},
     true,
     2,
     num,
     nullptr,
     nullptr},
    {"numbers alone",
     "1,2\n3,4\n",
     {"column=1"},
     false,
     1,
     num,
     nullptr,
     "comma-separated, no header, column 1, numbers"},
    {"ISO dates",
     "2024-01-05\n2024-01-06\n2024-01-07\n",
     {},
     false,
     0,
     date,
     nullptr,
     "no header, every field, instants"},
    {"a name over a number",
     "name,value\nx,1\n",
     {"column=2"},
     true,
     2,
     num,
     nullptr,
     "header (name, value)"},
    {"a longer text, not twice",
     "abc,1\nab,2\na,3\n",
     {"column=2"},
     false,
     0,
     num,
     "use --header or --no-header",
     nullptr},
    {"--no-header settles it",
     "abc,1\nab,2\na,3\n",
     {"column=2", "--no-header"},
     false,
     2,
     num,
     nullptr,
     nullptr},
    {"--header settles it",
     "abc,1\nab,2\na,3\n",
     {"column=2", "--header"},
     true,
     2,
     num,
     nullptr,
     nullptr},
    {"twice as long",
     "abcd,1\nab,2\na,3\n",
     {"column=2"},
     true,
     2,
     num,
     nullptr,
     "header (abcd, 1)"},
    {"text no longer than below",
     "ab,1\nab,2\na,3\n",
     {"column=2"},
     false,
     2,
     num,
     nullptr,
     nullptr},
    {"a word over numbers",
     "val\n1\n2\n",
     {},
     true,
     0,
     num,
     nullptr,
     "blank-separated, header (val)"},
    {"one record: data", "val\n", {}, false, 0, num, nullptr, ""},
    {"plain numbers: no note",
     "1 2 2\n3 3 3\n\n4 4 4 4\n5\n",
     {},
     false,
     0,
     num,
     nullptr,
     ""},
    {"a date beats a longer word",
     "2024-01-05,abc,1\n2024-01-06,ab,2\n",
     {"column=3"},
     false,
     3,
     num,
     nullptr,
     nullptr},
    {"a log: date and time joined",
     "2024-03-30 22:00:08,618 INFO request done\n2024-03-30 23:00:00 INFO "
     "ok\n",
     {"column=1"},
     false,
     1,
     date,
     nullptr,
     "fields 1 and 2 joined"},
    {"--time: the joining still told",
     "2024-03-30 22:00:08\n2024-03-30 23:00:00\n",
     {"--time"},
     false,
     0,
     date,
     nullptr,
     "two fields joined as one), instants"},
    {"a log's time of day",
     "2024-03-30 22:00:08,618 INFO a\n2024-03-30 "
     "23:00:00 INFO b\n",
     {"column=2"},
     false,
     2,
     time_kind::time_of_day,
     nullptr,
     "reads as a time of day"},
    {"a log without --column",
     "2024-03-30 22:00:08,618 INFO a\n2024-03-30 23:00:00 INFO b\n",
     {},
     false,
     0,
     date,
     "--column 1 reads the instant",
     nullptr},
    {"a blank-separated table",
     "1 1 1\n2 4 8\n3 9 27\n",
     {},
     false,
     0,
     num,
     "blank-separated input with 3 columns; choose one with --column N (1 to "
     "3), for example --column 2",
     nullptr},
    {"a blank-separated table with names",
     "x x2 x3\n1 1 1\n2 4 8\n3 9 27\n",
     {},
     true,
     0,
     num,
     "('x', 'x2', 'x3'); choose one with --column NAME, for example "
     "--column x2",
     nullptr},
    {"ragged records stay values",
     "1 2\n3\n4 5 6\n",
     {},
     false,
     0,
     num,
     nullptr,
     ""},
    {"several comma columns: the suggested one",
     "id,when,price\n1,2024-01-05,9.5\n2,2024-01-06,9.75\n",
     {},
     true,
     0,
     num,
     "for example --column price",
     nullptr},
    {"an index alone is suggested",
     "id,name\n1,a\n2,b\n",
     {},
     true,
     0,
     num,
     "for example --column id",
     nullptr},
    {"the kind from the first value present",
     "when\nNA\n2024-01-05\n",
     {"--csv", "column=1"},
     true,
     1,
     date,
     nullptr,
     nullptr},
    {"short CSV records keep the columns",
     "a,b\nx,2\ny\nz,5\n",
     {"column=2"},
     true,
     2,
     num,
     nullptr,
     nullptr},
    {"two blank-separated records are values",
     "1 2\n3 4\n",
     {},
     false,
     0,
     num,
     nullptr,
     ""},
    {"NaT is missing",
     "when\nNaT\n2024-01-05\n",
     {"--csv", "column=1"},
     true,
     1,
     date,
     nullptr,
     nullptr},
    // Wider than the fields the decision compares: the chosen column is
    // still read wherever it is, and the count of columns is every one.
    {"a column of dates far right in a wide header",
     wide_row(3000, "c", ',') + wide_row(3000, "", ',', 2500, "2024-01-05") +
         wide_row(3000, "", ',', 2500, "2024-01-06"),
     {"column=2500"},
     true,
     2500,
     date,
     nullptr,
     "column 2500 'c2500', instants ('2024-01-05' reads as a date"},
    {"a wide line of numbers",
     wide_row(3000, "", ','),
     {},
     false,
     0,
     num,
     "input with 3000 columns; choose one with --column N (1 to 3000)",
     nullptr},
    {"a wide blank-separated table",
     wide_row(2000, "", ' ') + wide_row(2000, "", ' ') +
         wide_row(2000, "", ' ') + wide_row(2000, "", ' '),
     {},
     false,
     0,
     num,
     "input with 2000 columns",
     nullptr},
};

// The text is a parameter of its own, apart from c.text, so that a caller can pass a prefix. With
// at_end false the decision must allow for more bytes to come, and may return with ready unset.
reading_decision decide(const decision_case& c, const std::string& text,
                        bool at_end) {
  column_names names;
  const parse_options o = given_of(c, names);
  return decide_reading(text.data(), text.data() + text.size(), at_end, o,
                        names, "in");
}

TEST(Decide, TheTableOfFirstRecords) {
  for (const decision_case& c : cases) {
    // Adds the row's name to each failure message, since all rows share the same assertions.
    SCOPED_TRACE(c.what);
    try {
      const reading_decision d = decide(c, c.text, true);
      // Reached only when nothing was thrown, so a row that expects an error fails here.
      EXPECT_EQ(c.error, nullptr) << "no error";
      EXPECT_TRUE(d.ready);
      EXPECT_EQ(d.o.header, c.header);
      EXPECT_EQ(d.o.column, c.column);
      EXPECT_EQ(d.o.time, c.time);
      // An empty expected note means exactly no note, which a substring search could not check: ""
      // is found in every string.
      if (c.note != nullptr && *c.note == '\0') {
        EXPECT_EQ(d.note, "");
      } else if (c.note != nullptr) {
        EXPECT_NE(d.note.find(c.note), std::string::npos) << d.note;
      }
    } catch (const input_error& e) {
      // Fatal on purpose: a null c.error must not reach find() below. An unexpected error
      // therefore ends the whole table at that row.
      ASSERT_NE(c.error, nullptr) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos)
          << e.what();
    }
  }
}

// Every prefix of the input cut at a line end: not ready until the first
// record and 16 data records are there, and then the same decision as on
// the whole input.
TEST(Decide, WaitsForTheSameRecordsWhateverThePieces) {
  std::string text = "when,n\n";
  // Puts 18000 bytes and 800 line ends that hold no record between the header and the first data,
  // so counting lines or bytes instead of records would be ready too early.
  for (int i = 0; i < 400; ++i) {
    text += "# a comment between the header and the data\n\n";
  }
  // Days 10 to 29 keep each date valid and two digits wide. Twenty records are more than the
  // sample needs, so several prefixes past the threshold are compared as well.
  for (int i = 0; i < 20; ++i) {
    text +=
        "2024-01-" + std::to_string(10 + i) + "," + std::to_string(i) + "\n";
  }
  // Only the arguments matter here; the expected values in this row are not read, as the whole
  // input's decision is the reference.
  const decision_case c{"", text, {"column=1"}, true,
                        1,  date, nullptr,      nullptr};
  const reading_decision whole = decide(c, text, true);
  ASSERT_TRUE(whole.ready);
  EXPECT_TRUE(whole.o.header);
  EXPECT_EQ(whole.o.time, date);
  std::size_t data_lines = 0;
  std::size_t line_start = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '\n') {
      continue;
    }
    // The first byte tells the lines apart: 'w' for the header, '#' for a comment, the line end
    // itself for an empty line.
    data_lines += text[line_start] == '2' ? 1U : 0U; // "2024-01-..."
    line_start = at + 1;
    const std::string part = text.substr(0, at + 1);
    // at_end stays false even for the last prefix, which is the full text, so readiness has to
    // come from the records alone.
    const reading_decision d = decide(c, part, false);
    // Checks both directions: ready one record early fails, and so does ready one record late.
    // With 16 sample records the first ready prefix ends at 2024-01-25.
    ASSERT_EQ(d.ready, data_lines >= sample_records) << at;
    if (d.ready) {
      EXPECT_EQ(d.o.header, whole.o.header);
      EXPECT_EQ(d.o.time, whole.o.time);
      EXPECT_EQ(d.note, whole.note);
      // The bytes to skip must not depend on how much input had arrived when the decision was
      // made.
      EXPECT_EQ(d.skip_bytes, whole.skip_bytes);
    }
  }
}

// The later inputs of a run read as the first, or the run stops naming
// the input.
TEST(Decide, LaterInputsMustReadAlike) {
  const decision_case numbers{"", "5\n6\n", {},      false,
                              0,  num,      nullptr, nullptr};
  const decision_case dates{
      "", "2024-01-05\n2024-01-06\n", {}, false, 0, date, nullptr, nullptr};
  const reading_decision a = decide(numbers, numbers.text, true);
  const reading_decision b = decide(dates, dates.text, true);
  // The same decision under two file names passes, so the names alone never cause a mismatch.
  EXPECT_NO_THROW(check_same_reading(a, "nums.txt", a, "more.txt"));
  // Both orders are tried, since a check that only rejected dates after numbers would miss numbers
  // after dates.
  for (const auto& [first, later] :
       {std::make_pair(&a, &b), std::make_pair(&b, &a)}) {
    try {
      check_same_reading(*first, "one.txt", *later, "two.txt");
      ADD_FAILURE() << "no error";
    } catch (const input_error& e) {
      // rfind from position 0 is a starts-with test: the message must open with the later input's
      // name, not the first one's.
      EXPECT_EQ(std::string(e.what()).rfind("two.txt: reads as ", 0), 0U)
          << e.what();
    }
  }
}

} // namespace
