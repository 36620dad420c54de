// The reading units, called directly: the grammar of records and fields
// (plain and RFC 4180 CSV, missing values, hints), binary input, and the
// pipeline's speculative split and in-order hand-off under shrunken sizes.
#include "binary.h"
#include "grammar.h"
#include "input.h"
#include "parse_helpers.h"
#include "pipeline.h"
#include "sources.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#include <unistd.h>
#endif

namespace {

using namespace xelo::hist;
using xelo::hist::test::parse;
using xelo::hist::test::values_of;

// Columns count from 1, and the default 0 means that each field of a record is read as a value:
// "nan,NaN,-nan,1" under column 0 gives one value and three NaNs.
parse_options csv(std::size_t column = 0) {
  parse_options o;
  o.delimiter = ',';
  o.column = column;
  return o;
}

// --- the grammar -------------------------------------------------------------

TEST(Grammar, CsvFieldsQuotesAndMissingValues) {
  // Each row holds an input, the column to read, and what must come back. A missing value and a
  // NaN are counted apart and neither enters values. lines counts physical lines, so a quoted line
  // break adds one: "a,\"x\ny\",2\n" is one record on 2 lines.
  struct {
    const char* text;
    std::size_t column;
    std::vector<double> values;
    std::uint64_t missing;
    std::uint64_t nan;
    std::size_t lines;
  } const cases[] = {
      {"\"Smith, John\",3,40\n", 3, {40}, 0, 0, 1},
      {"a,\"1.5\"\n", 2, {1.5}, 0, 0, 1},
      {"a,\"x\ny\",2\n", 3, {2}, 0, 0, 2},
      {"\"say \"\"hi\"\"\",7\n", 2, {7}, 0, 0, 1},
      {"a, \"8\" \r\n", 2, {8}, 0, 0, 1},
      {"a,\n", 2, {}, 1, 0, 1},
      {"a,\"\"\n", 2, {}, 1, 0, 1},
      {"1,#N/A\n2,# note\n", 2, {}, 2, 0, 2},
      {"1,2 # note\n", 2, {2}, 0, 0, 1},
      {"NA,N/A,n/a,NULL,null,None,<NA>,#N/A N/A,#NA,-,-1.#IND,1.#QNAN\n",
       0,
       {},
       12,
       0,
       1},
      {"nan,NaN,-nan,1\n", 0, {1}, 0, 3, 1},
      {"\n\n# c\n3\n", 1, {3}, 0, 0, 4},
      {"\"#\",4\n", 2, {4}, 0, 0, 1},
      {"0x1p3,-0x1.8p1\n", 0, {8, -3}, 0, 0, 1},
  };
  for (const auto& c : cases) {
    const chunk_result r = parse(c.text, csv(c.column));
    // A failed parse ends the test here, since the counts of a failed result would only add noise
    // to the message that matters.
    ASSERT_FALSE(r.failed) << c.text << ": " << r.error.message;
    EXPECT_EQ(values_of(r), c.values) << c.text;
    EXPECT_EQ(r.missing_weight, c.missing) << c.text;
    EXPECT_EQ(r.nan_weight, c.nan) << c.text;
    EXPECT_EQ(r.lines, c.lines) << c.text;
    // No case ends inside an open quote, so the whole text must be consumed and nothing left for a
    // following chunk.
    EXPECT_EQ(r.open_at, chunk_result::no_open) << c.text;
    // Without a weight column each field read weighs 1, and weight covers missing values and NaNs
    // as well as numbers. The row of twelve missing tokens gives 0 + 12 + 0 = 12.
    EXPECT_EQ(r.weight, c.values.size() + c.missing + c.nan) << c.text;
  }
}

// The missing five are NA and - on the first line, #N/A on the second, #NA and null. #N/A and #NA
// begin with the comment character, yet they must be matched as missing tokens before a comment is
// looked for; otherwise the 3 after #N/A would be lost too.
TEST(Grammar, PlainFormMissingValuesAndComments) {
  const chunk_result r = parse("1 NA - 2\n#N/A 3 # note\n#NA\nnull\n");
  ASSERT_FALSE(r.failed) << r.error.message;
  EXPECT_EQ(values_of(r), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(r.missing_weight, 5U);
  EXPECT_EQ(r.data_lines, 4U);

  // With comments off, '#' is an ordinary field, so the second line fails on it and is not
  // ignored.
  parse_options none;
  none.comments = false;
  const chunk_result n = parse("1\n# 2\n", none);
  EXPECT_TRUE(n.failed);
  EXPECT_EQ(n.error.message, "'#' is not a number");

  // A list given by the user replaces the built-in tokens and does not add to them: "?" is now
  // missing, while NA becomes a bad number.
  parse_options custom;
  custom.missing = {"?"};
  const chunk_result c = parse("1 ?\n", custom);
  EXPECT_EQ(c.missing_weight, 1U);
  EXPECT_TRUE(parse("NA\n", custom).failed);
}

// Column 1 holds values and column 2 weights. The rows with NA and with the empty field add 5 + 3
// = 8 to missing_weight, and the row "1,2" brings the total to 10. weights keeps entries only for
// rows that gave a value, hence the single 2.
TEST(Grammar, WeightsOfMissingValuesCountOnTheirRow) {
  parse_options o = csv(1);
  o.weight_column = 2;
  const chunk_result r = parse("NA,5\n1,2\n,3\n", o);
  ASSERT_FALSE(r.failed) << r.error.message;
  EXPECT_EQ(r.missing_weight, 8U);
  EXPECT_EQ(r.weight, 10U);
  EXPECT_EQ(r.weights, (std::vector<unsigned int>{2}));
}

// The quote opened at byte 4 never closes, which is no error for a single chunk: the result stops
// before that record and open_at says where it starts. Lines inside the open record are not
// counted, so lines is 2 and the part can be parsed again from open_at without counting them
// twice.
TEST(Grammar, OpenRecordAtTheEndIsLeftForTheNextChunk) {
  const std::string text = "1\n2\n\"3\n4";
  const chunk_result r = parse(text, csv());
  ASSERT_FALSE(r.failed);
  EXPECT_EQ(values_of(r), (std::vector<double>{1, 2}));
  EXPECT_EQ(r.open_at, 4U);
  EXPECT_EQ(r.lines, 2U);
}

// error.line counts from 0 within the parsed text, so the bad quote on the second line is reported
// as 1. The messages are compared whole, so a change of wording in the grammar must be made here
// as well.
TEST(Grammar, ErrorsAndHints) {
  struct {
    std::string text;
    parse_options o;
    std::size_t line;
    const char* message;
    bool word;
  } const cases[] = {
      {"12ms\n",
       {},
       0,
       "'12ms' is not a number (a number with the unit 'ms'; --unit ms reads "
       "durations in that unit)",
       false},
      {"5%\n",
       {},
       0,
       "'5%' is not a number (a number with the unit '%'; only the number may "
       "be given)",
       false},
      {"value\n", {}, 0, "'value' is not a number", true},
      {"1\n\"a\"b,2\n", csv(), 1,
       "'\"a\"b,2': text after the closing quote of a field", false},
      {"1 2 3\n",
       [] {
         // Set up in a lambda called on the spot, because these three options have to be assigned
         // one by one inside the initializer of the table.
         parse_options o;
         o.column = 1;
         o.weight_column = 2;
         o.two_columns = true;
         return o;
       }(),
       0, "expected a value and a weight, found 3 fields in '1 2 3'", false},
  };
  for (const auto& c : cases) {
    const chunk_result r = parse(c.text, c.o);
    ASSERT_TRUE(r.failed) << c.text;
    EXPECT_EQ(r.error.line, c.line) << c.text;
    EXPECT_EQ(r.error.message, c.message) << c.text;
    EXPECT_EQ(r.error.word, c.word) << c.text;
  }
}

// A bad field removes its whole record, also the numbers read before it: in "3 x 4" the 3 has been
// accepted by the time x fails, and it must leave both values and weight. The same records are
// tried with blanks and with commas.
TEST(Grammar, SkipBadTakesTheWholeRecordBack) {
  for (const char delimiter : {'\0', ','}) {
    parse_options o;
    o.delimiter = delimiter;
    o.skip_bad = true;
    const std::string text =
        delimiter == '\0' ? "1 2\n3 x 4\n5\ny\n" : "1,2\n3,x,4\n5\ny\n";
    const chunk_result r = parse(text, o);
    ASSERT_FALSE(r.failed);
    EXPECT_EQ(values_of(r), (std::vector<double>{1, 2, 5})) << delimiter;
    EXPECT_EQ(r.skipped, 2U);
    // Line numbers count from 0: the second and the fourth line are the ones dropped.
    EXPECT_EQ(r.skipped_lines, (std::vector<std::size_t>{1, 3}));
    EXPECT_EQ(r.weight, 3U);
    EXPECT_EQ(r.max, 5);
  }
}

// The CSV reader has a short path for records of the common form and the
// general one for the rest; both must give the same result on any input.
// Random records mix quoted and unquoted fields, doubled quotes, delimiters
// and line breaks inside quotes, blanks, missing-value tokens, comments and
// bad fields, under varied options; each text is parsed both ways.
TEST(Grammar, CsvShortPathEqualsTheGeneralReader) {
  // The pieces sit on the borders where a short path could go wrong: signed zero, a bare point,
  // hexadecimal, integers around the 32-bit limit and past 64 bits, stray quotes, and blanks or a
  // carriage return around a number.
  static const char* const pieces[] = {"1.5",
                                       "-2",
                                       "0",
                                       "-0",
                                       "12.375",
                                       ".5",
                                       "1.",
                                       "1e3",
                                       "+4",
                                       "0x1p3",
                                       "inf",
                                       "nan",
                                       "-nan",
                                       "NA",
                                       "N/A",
                                       "#N/A",
                                       "-",
                                       "null",
                                       "1.#IND",
                                       "abc",
                                       "12ms",
                                       "",
                                       " ",
                                       "7 ",
                                       "3",
                                       "x\"y",
                                       "#",
                                       "# c",
                                       "4294967295",
                                       "4294967296",
                                       "12345678901234567890",
                                       "1.2.3",
                                       "--1",
                                       "\t9",
                                       "\r"};
  // A fixed seed gives the same texts on each run, so a failing round can be repeated. The order
  // of the pick calls is part of that: adding or moving one changes all the texts after it.
  std::mt19937_64 rng(1412);
  const auto pick = [&](std::size_t n) {
    return static_cast<std::size_t>(rng() % n);
  };
  const auto field = [&](char d) {
    std::string f = pieces[pick(std::size(pieces))];
    // Of eight outcomes three quote the piece, one pads it with blanks and four leave it as it is.
    switch (pick(8)) {
    case 0:
    case 1:
    case 2: { // quoted, perhaps with a delimiter, a quote or a line break
      std::string q = "\"" + f;
      // Four of the six outcomes put something special inside the quotes, where a delimiter, a
      // line break or '#' is plain data and a doubled quote stands for one quote.
      const std::size_t extra = pick(6);
      if (extra == 0) {
        q += d;
      } else if (extra == 1) {
        q += "\"\"";
      } else if (extra == 2) {
        q += "\n";
      } else if (extra == 3) {
        q += "#";
      }
      q += "\"";
      // One quoted field in ten has something after its closing quote: "x" is an error there,
      // while " #c" is a comment only if comments are on and '#' is the comment character.
      if (pick(10) == 0) {
        q += pick(2) == 0 ? "x" : " #c"; // text or a comment after it
      }
      f = q;
      break;
    }
    case 3:
      f = " " + f + " ";
      break;
    default:
      break;
    }
    return f;
  };
  for (int round = 0; round < 3000; ++round) {
    parse_options o;
    o.delimiter = ",;\t"[pick(3)];
    o.column = 1 + pick(3);
    // 0 stands for no weight column, which two rounds in three keep.
    o.weight_column = pick(3) == 0 ? 1 + pick(3) : 0;
    // One column can't serve as both value and weight, so the weight gives way when the two draws
    // agree.
    if (o.weight_column == o.column) {
      o.weight_column = 0;
    }
    o.two_columns = o.weight_column != 0 && pick(3) == 0;
    o.skip_bad = pick(2) == 0;
    o.comments = pick(4) != 0;
    // The comment character may clash on purpose: '-' also starts negative numbers and is a
    // missing token, and ';' may be the delimiter of the same round.
    o.comment = "#-;"[pick(3)];
    std::string text;
    const std::size_t records = 1 + pick(8);
    for (std::size_t r = 0; r < records; ++r) {
      // One record in ten is left blank. The others have 1 to 4 fields against column numbers up
      // to 3, so some records are too short for the chosen column.
      const std::size_t fields = pick(10) == 0 ? 0 : 1 + pick(4);
      for (std::size_t i = 0; i < fields; ++i) {
        if (i > 0) {
          text += o.delimiter;
        }
        text += field(o.delimiter);
      }
      // The last record goes without its line break in one round of three, to cover input that
      // ends in the middle of a line.
      if (r + 1 < records || pick(3) != 0) {
        text += pick(8) == 0 ? "\r\n" : "\n";
      }
    }
    // The two option sets differ in this flag alone, so any difference between the results comes
    // from the path taken.
    parse_options general = o;
    general.csv_fast_path = false;
    const chunk_result a = parse(text, o);
    const chunk_result b = parse(text, general);
    const std::string where = quote_bytes(text) + " column " +
                              std::to_string(o.column) + " weight " +
                              std::to_string(o.weight_column);
    ASSERT_EQ(a.failed, b.failed) << where;
    ASSERT_EQ(a.error.message, b.error.message) << where;
    EXPECT_EQ(a.error.line, b.error.line) << where;
    EXPECT_EQ(a.error.data_line, b.error.data_line) << where;
    EXPECT_EQ(a.error.word, b.error.word) << where;
    const std::vector<double> va = values_of(a);
    const std::vector<double> vb = values_of(b);
    ASSERT_EQ(va.size(), vb.size()) << where;
    for (std::size_t i = 0; i < va.size(); ++i) {
      // -0 and 0 compare equal, so the sign needs its own check. Plain equality is enough for the
      // rest, as NaNs are counted in nan_weight and never stored among the values.
      EXPECT_EQ(std::signbit(va[i]), std::signbit(vb[i])) << where;
      EXPECT_EQ(va[i], vb[i]) << where;
    }
    EXPECT_EQ(a.weights, b.weights) << where;
    EXPECT_EQ(a.nan_weight, b.nan_weight) << where;
    EXPECT_EQ(a.missing_weight, b.missing_weight) << where;
    EXPECT_EQ(a.weight, b.weight) << where;
    EXPECT_EQ(a.lines, b.lines) << where;
    EXPECT_EQ(a.data_lines, b.data_lines) << where;
    EXPECT_EQ(a.open_at, b.open_at) << where;
    EXPECT_EQ(a.skipped, b.skipped) << where;
    EXPECT_EQ(a.skipped_lines, b.skipped_lines) << where;
    // The count and the extremes are compared only for a parse that succeeded; a failed one has to
    // agree on its error and on the fields above.
    if (!a.failed) {
      EXPECT_EQ(a.finite_count, b.finite_count) << where;
      EXPECT_EQ(a.min, b.min) << where;
      EXPECT_EQ(a.max, b.max) << where;
    }
    // The EXPECT checks don't leave the loop by themselves; stopping at the first bad round keeps
    // one difference from being reported thousands of times.
    if (HasFailure()) {
      return;
    }
  }
}

// The lines before the header count too: one comment, one blank line and a header that spans two
// lines because of its quoted break make 4. end points at the first byte of data after them.
TEST(Grammar, HeaderIsTheFirstRecordThatIsNotBlankOrAComment) {
  header_record h;
  const std::string text = "# source\n\n\"a,b\",\"x\ny\",c\n1,2,3\n";
  ASSERT_TRUE(find_header(text.data(), text.data() + text.size(), csv(), h));
  EXPECT_EQ(h.names, (std::vector<std::string>{"a,b", "x\ny", "c"}));
  EXPECT_EQ(h.lines, 4U);
  // Building a string from the bare pointer works because the text is zero-terminated, so it runs
  // from end to the end of the input.
  EXPECT_EQ(std::string(h.end), "1,2,3\n");
  EXPECT_FALSE(h.numeric);

  parse_options plain;
  const std::string numbers = "1 2\n";
  ASSERT_TRUE(
      find_header(numbers.data(), numbers.data() + numbers.size(), plain, h));
  // A first record made of numbers is still returned as a header, with numeric set so that the
  // caller can tell it from names.
  EXPECT_TRUE(h.numeric);

  const std::string comments = "# a\n# b\n";
  EXPECT_FALSE(find_header(comments.data(), comments.data() + comments.size(),
                           plain, h));
  // The comment lines are counted even when no header is found, so a caller can keep its line
  // numbers right.
  EXPECT_EQ(h.lines, 2U);
}

// read_short_decimal may decline a text by returning nullptr. When it accepts one, it must agree
// with std::from_chars on the end of the number, the value and the sign.
TEST(Grammar, ShortDecimalsReadExactlyAsFromChars) {
  std::mt19937_64 rng(11);
  // Fixed texts for the borders: 9007199254740993 is 2^53 + 1, which a double can't hold exactly,
  // and "12ab" checks where reading stops.
  std::vector<std::string> texts = {"0",    "-0",
                                    "1.",   ".5",
                                    "-.25", "9007199254740993",
                                    "0.1",  "123456789.123456789",
                                    "1e5",  "-",
                                    ".",    "12ab"};
  // Up to 11 digits before the point and 13 after it. Both counts may be 0, so texts such as "",
  // "-" and "." turn up as well.
  for (int i = 0; i < 200000; ++i) {
    std::string t = (rng() % 2 != 0) ? "-" : "";
    const std::size_t whole = rng() % 12;
    const std::size_t frac = rng() % 14;
    for (std::size_t k = 0; k < whole; ++k) {
      t += static_cast<char>('0' + rng() % 10);
    }
    if (rng() % 4 != 0) {
      t += '.';
      for (std::size_t k = 0; k < frac; ++k) {
        t += static_cast<char>('0' + rng() % 10);
      }
    }
    texts.push_back(t);
  }
  std::size_t fast = 0;
  for (const std::string& t : texts) {
    double a = 0;
    const char* e = t.data() + t.size();
    const char* q = read_short_decimal(t.data(), e, a);
    if (q == nullptr) {
      continue;
    }
    ++fast;
    double b = 0;
    const auto r = std::from_chars(t.data(), e, b);
    ASSERT_EQ(r.ec, std::errc()) << t;
    EXPECT_EQ(q, r.ptr) << t;
    EXPECT_EQ(std::signbit(a), std::signbit(b)) << t;
    EXPECT_EQ(a, b) << t;
  }
  // Guards the test itself: a reader that declined everything would pass the loop without one
  // comparison.
  EXPECT_GT(fast, texts.size() / 2);
}

TEST(Grammar, BinaryInputIsToldApartFromText) {
  // An empty range given as two null pointers counts as text.
  EXPECT_EQ(binary_reason(nullptr, nullptr), nullptr);
  const std::string text = "1\n2\n";
  EXPECT_EQ(binary_reason(text.data(), text.data() + text.size()), nullptr);
  // The lengths are passed explicitly because the strings hold NUL bytes, which would end them
  // early. The second literal is split so that the digit 1 isn't taken as part of the hex escape
  // before it.
  for (const std::string& bytes :
       {std::string("1\n\0", 3),
        std::string("\xff\xfe"
                    "1\0",
                    4),
        std::string("BZh91AY"), std::string("PK\x03\x04")}) {
    EXPECT_NE(binary_reason(bytes.data(), bytes.data() + bytes.size()), nullptr)
        << bytes;
  }
  // A NUL byte past the first 64 KiB is a bad number, not a binary file.
  std::string late(70000, '1');
  // The NUL appended below lands at offset 70000, past the 65536 bytes that are searched.
  late[0] = '\n';
  late += std::string("\0\n", 2);
  EXPECT_EQ(binary_reason(late.data(), late.data() + late.size()), nullptr);
}

// --- the pipeline ---------------------------------------------------------

// CSV records whose quoted fields hold line breaks, delimiters and doubled
// quotes, with missing values and comments between them.
std::string tricky_csv(std::size_t records) {
  // The seed is fixed and local, so each call with the same count returns the same text, and one
  // test's reference result fits another run over it.
  std::mt19937 rng(3U);
  std::string text;
  for (std::size_t i = 0; i < records; ++i) {
    const auto kind = static_cast<unsigned>(rng() % 6);
    const std::string value = std::to_string(static_cast<int>(rng() % 1000));
    switch (kind) {
    case 0:
      text += "\"a\nb\n\nc\"," + value + "\n";
      break;
    case 1:
      text += "\"x,\"\"y\"\"\",\"" + value + "\"\n";
      break;
    case 2:
      text += "plain,NA\n";
      break;
    case 3:
      // The unpaired quote sits in a comment and opens nothing. A split that only counted quotes
      // would take all that follows for the inside of a field.
      text += "# a comment \"with a quote\n";
      break;
    case 4:
      // Up to 89 line breaks in one cell. With chunks of 8 to 64 bytes, whole chunks can lie
      // inside the quotes, where each line break looks like the end of a record.
      text += "\"" + std::string(rng() % 90, '\n') + "\"," + value + "\r\n";
      break;
    default:
      text += "q," + value + "\n";
    }
  }
  return text;
}

// Sums up what the consumer receives. Values are appended in the order of the calls, so comparing
// them with a sequential parse also checks that chunks are handed over in input order.
struct gathered {
  std::vector<double> values;
  std::uint64_t missing = 0;
  std::uint64_t weight = 0;
  std::size_t chunks = 0;
};

consume_fn
gather(gathered& g,
       std::chrono::microseconds pause = std::chrono::microseconds(0)) {
  // The returned function refers to g, which must outlive the run. pause is copied; when it isn't
  // zero it makes the consumer slow on purpose.
  return [&g, pause](chunk_result& c) {
    if (pause.count() != 0) {
      std::this_thread::sleep_for(pause);
    }
    g.values.insert(g.values.end(), c.values.begin(), c.values.end());
    g.missing += c.missing_weight;
    g.weight += c.weight;
    ++g.chunks;
  };
}

// For input without a header: a default prefix_result takes no bytes and no lines and is done at
// the first call.
const prefix_fn no_prefix = [](const char*, const char*, bool, bool) {
  return prefix_result{};
};

// A reader over text that hands out pieces of uneven sizes.
reader_fn piecewise(const std::string& text) {
  // Position and turn live behind shared pointers so that copies of the returned function go on
  // from the same place and don't start over.
  auto at = std::make_shared<std::size_t>(0);
  auto turn = std::make_shared<std::size_t>(0);
  // text is held by reference and has to outlive the reader.
  return [&text, at, turn](char* p, std::size_t n) {
    // The sizes run 1, 8, 15, 22, 6 and so on, between 1 and 23, so reads rarely line up with
    // chunks or records.
    const std::size_t piece = 1 + (*turn)++ * 7 % 23;
    // At the end of the text the last term is 0, and returning 0 tells the pipeline that the input
    // is over.
    const std::size_t k = std::min({n, piece, text.size() - *at});
    std::copy(text.data() + *at, text.data() + *at + k, p);
    *at += k;
    return k;
  };
}

// Workers have to guess whether a chunk starts inside quotes, and a wrong guess must not show. The
// reference is one parse of the whole text, and each mix of chunk size, thread count and input
// kind must give the same values, missing count and weight.
TEST(Pipeline, SpeculativeSplitEqualsOneSequentialParse) {
  const std::string text = tricky_csv(3000);
  parse_options o = csv(2);
  const chunk_result whole = parse(text, o);
  ASSERT_FALSE(whole.failed) << whole.error.message;
  // Makes sure the text holds enough numbers for the comparison to mean something.
  ASSERT_GT(whole.values.size(), 1000U);
  // Chunk sizes that put cuts inside quoted line breaks again and again.
  for (const std::size_t bytes : {8U, 37U, 64U, 101U, 4096U}) {
    for (const unsigned threads : {1U, 4U}) {
      pipeline_config cfg;
      cfg.chunk_bytes = bytes;
      for (const bool mapped : {true, false}) {
        gathered g;
        pipeline p(o, "in", threads, cfg);
        // A mapped run parses the bytes where they lie, while a reader run fills chunks from the
        // pieces it is handed; the two cut the input differently and are both tried.
        if (mapped) {
          p.run_mapped(text.data(), text.size(), no_prefix, gather(g), nullptr,
                       nullptr);
        } else {
          p.run_reader(piecewise(text), no_prefix, gather(g), nullptr);
        }
        EXPECT_EQ(g.values, values_of(whole)) << bytes << " " << threads;
        EXPECT_EQ(g.missing, whole.missing_weight);
        EXPECT_EQ(g.weight, whole.weight);
        // Shows that the input really was split, since a run in a single chunk would trivially
        // equal the sequential parse.
        EXPECT_GT(g.chunks, bytes < 200 ? 50U : 1U);
      }
    }
  }
}

TEST(Pipeline, WorkersReleaseOnlyWhatTheConsumerIsDoneWith) {
  // The release overwrites what it is given, as if the pages were gone: a
  // byte released too early (a record still open across chunks, a chunk
  // not yet parsed) changes the values. Ranges follow one another from the
  // start, each released once.
  const std::string original = tricky_csv(3000);
  parse_options o = csv(2);
  const chunk_result whole = parse(original, o);
  ASSERT_FALSE(whole.failed) << whole.error.message;
  for (const std::size_t bytes : {37U, 101U, 4096U}) {
    for (const unsigned threads : {1U, 4U}) {
      // A fresh copy for each run, because the release below destroys the text as the run goes on.
      std::string text = original;
      pipeline_config cfg;
      cfg.chunk_bytes = bytes;
      cfg.release_bytes = 64;
      std::mutex m;
      std::vector<std::pair<std::size_t, std::size_t>> ranges;
      // The lock is there because several workers may release at once. The ranges are kept to be
      // checked after the run.
      const release_fn release = [&](std::size_t from, std::size_t to) {
        const std::lock_guard<std::mutex> lock(m);
        ranges.emplace_back(from, to);
        std::fill(text.begin() + static_cast<std::ptrdiff_t>(from),
                  text.begin() + static_cast<std::ptrdiff_t>(to), '\x01');
      };
      gathered g;
      pipeline p(o, "in", threads, cfg);
      p.run_mapped(text.data(), text.size(), no_prefix, gather(g), nullptr,
                   release);
      EXPECT_EQ(g.values, values_of(whole)) << bytes << " " << threads;
      ASSERT_FALSE(ranges.empty()) << bytes << " " << threads;
      // Workers may record their ranges in any order. Once sorted, each must start where the one
      // before it ended, so a gap, an overlap or a second release shows up.
      std::sort(ranges.begin(), ranges.end());
      std::size_t next = 0;
      for (const auto& r : ranges) {
        EXPECT_EQ(r.first, next) << bytes << " " << threads;
        EXPECT_GE(r.second - r.first, cfg.release_bytes);
        next = r.second;
      }
      // The tail may stay unreleased, as a range shorter than release_bytes is not handed out.
      EXPECT_LE(next, text.size());
    }
  }
}

// The size is 8 MiB / (2 * workers), then clamped: 15 workers give 8388608 / 30 = 279620, 1 worker
// would give 4 MiB and is cut to 1 MiB, and 256 would give 16 KiB and is raised to 128 KiB. No
// workers at all also gives the upper bound.
TEST(Pipeline, ChunksSizedFromTheWorkers) {
  // 8 MiB in flight over two slots a worker, within 128 KiB and 1 MiB.
  const struct {
    unsigned workers;
    std::size_t bytes;
  } cases[] = {{0, 1U << 20},    {1, 1U << 20},    {4, 1U << 20},
               {8, 512U << 10},  {15, 279620},     {16, 256U << 10},
               {32, 128U << 10}, {256, 128U << 10}};
  for (const auto& c : cases) {
    EXPECT_EQ(chunk_bytes_for(c.workers), c.bytes) << c.workers;
  }
}

TEST(Pipeline, ErrorLinesCountQuotedLineBreaksAcrossCuts) {
  std::string text;
  for (int i = 0; i < 200; ++i) {
    text += "\"a\nb\",1\n";
  }
  text += "x,oops\n";
  parse_options o = csv(2);
  pipeline_config cfg;
  cfg.chunk_bytes = 16;
  for (const bool mapped : {true, false}) {
    gathered g;
    pipeline p(o, "in", 3, cfg);
    try {
      if (mapped) {
        p.run_mapped(text.data(), text.size(), no_prefix, gather(g), nullptr,
                     nullptr);
      } else {
        p.run_reader(piecewise(text), no_prefix, gather(g), nullptr);
      }
      FAIL() << "no error";
    } catch (const input_error& e) {
      EXPECT_STREQ(e.what(), "in:401: 'oops' is not a number");
    }
  }
}

// A prefix that takes many chunks (comments before the header) may change
// the options on its last call: no chunk may be parsed before then, not even
// one that the prefix took whole. The prefix waits a little on its second
// call so that a chunk handed out early would be parsed by then.
TEST(Pipeline, NoChunkIsParsedBeforeThePrefixIsDone) {
  std::string preamble;
  for (int i = 0; i < 40; ++i) {
    preamble += "# comment\n";
  }
  pipeline_config cfg;
  // The preamble is 40 * 10 = 400 bytes, so at 16 bytes a chunk the prefix has to be called many
  // times before it meets the header.
  cfg.chunk_bytes = 16;
  for (const unsigned threads : {1U, 3U}) {
    for (const bool bad : {false, true}) {
      const std::string text =
          preamble + (bad ? "a,b\n1,5\nx,y\n" : "a,b\n1,5\n2,6\n");
      parse_options o = csv(1);
      // These are atomic because the parsed hook runs on the worker threads while the prefix
      // writes done.
      std::atomic<bool> done{false};
      std::atomic<int> parses{0};
      std::atomic<int> early{0};
      int calls = 0;
      const prefix_fn prefix = [&](const char* b, const char* e, bool, bool) {
        prefix_result pr;
        // Waits up to 50 ms and stops as soon as a parse is seen, so only a correct pipeline pays
        // the full wait.
        if (++calls == 2) {
          for (int i = 0; i < 50 && parses.load() == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }
        const char* at = b;
        while (at != e && *at == '#') {
          // The step past the line break relies on each comment line ending before e.
          at = std::find(at, e, '\n') + 1;
          ++pr.skip_lines;
        }
        // Nothing but comments: done = false asks for another call with more input. The lines
        // taken so far are still reported, so that later error messages can count them.
        if (at == e) {
          pr.done = false;
          return pr;
        }
        at = std::find(at, e, '\n') + 1; // the header
        ++pr.skip_lines;
        pr.skip_bytes = static_cast<std::size_t>(at - b);
        // The pipeline has to see this change through its reference to o. Column 2 gives 5 and 6,
        // whereas a chunk parsed with the old column 1 would give 1 and 2. It is set before done,
        // so a parse that sees done true also finds the new column in place.
        o.column = 2;
        done = true;
        return pr;
      };
      parse_hooks hooks;
      hooks.parsed = [&](unsigned, const chunk_result&) {
        ++parses;
        if (!done.load()) {
          ++early;
        }
      };
      gathered g;
      pipeline p(o, "in", threads, cfg, hooks);
      if (bad) {
        // The lines that the prefix took over all its calls are counted.
        try {
          p.run_reader(piecewise(text), prefix, gather(g), nullptr);
          ADD_FAILURE() << "no error";
        } catch (const input_error& e) {
          EXPECT_STREQ(e.what(), "in:43: 'y' is not a number");
        }
      } else {
        p.run_reader(piecewise(text), prefix, gather(g), nullptr);
        EXPECT_EQ(g.values, (std::vector<double>{5, 6})) << threads;
      }
      EXPECT_EQ(early.load(), 0) << threads << " " << bad;
      // The prefix must have gone past its second call, otherwise the wait that exposes an early
      // parse would never have run.
      EXPECT_GT(calls, 2);
    }
  }
}

// The reader may refill a slot only once the consumer has finished with
// it. Two slots, tiny chunks and a consumer slower than the reader make
// the reader wait for a slot at nearly every chunk; a slot refilled early
// would change or lose values.
TEST(Pipeline, ReaderNeverRefillsASlotTheConsumerHolds) {
  std::string text;
  std::vector<double> expect;
  for (int i = 0; i < 400; ++i) {
    text += std::to_string(i) + "\n";
    // Each value equals its position, so a lost, repeated or overwritten chunk shows directly in
    // the comparison.
    expect.push_back(i);
  }
  parse_options o;
  pipeline_config cfg;
  cfg.chunk_bytes = 8;
  cfg.slots_per_worker = 1;
  for (const unsigned threads : {1U, 2U}) {
    gathered g;
    pipeline p(o, "in", threads, cfg);
    p.run_reader(piecewise(text), no_prefix,
                 gather(g, std::chrono::microseconds(300)), nullptr);
    EXPECT_EQ(g.values, expect) << threads;
  }
}

#if defined(__linux__)
// worker_threads must follow the CPUs that this thread is allowed to use, not the number in the
// machine. The test narrows the mask to one and two CPUs and restores it each time.
TEST(Pipeline, WorkersFollowTheAffinityMask) {
  cpu_set_t saved;
  CPU_ZERO(&saved);
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  std::vector<std::size_t> cpus;
  for (std::size_t c = 0; c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(c, &saved)) {
      cpus.push_back(c);
    }
  }
  for (const std::size_t k : {std::size_t{1}, std::size_t{2}}) {
    // A machine or container that allows only one CPU can't try the mask of two.
    if (cpus.size() < k) {
      continue;
    }
    cpu_set_t few;
    CPU_ZERO(&few);
    for (std::size_t i = 0; i < k; ++i) {
      // Only CPUs from the saved mask are used, as asking for ones outside it could fail.
      CPU_SET(cpus[i], &few);
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof few, &few), 0);
    // Not an ASSERT: a fatal failure would return before the mask is restored and leave the later
    // tests on fewer CPUs.
    EXPECT_EQ(worker_threads(), k);
    ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
  }
  // Every CPU of the mask, however many: no cap.
  EXPECT_EQ(worker_threads(), cpus.size());
}
#endif

} // namespace

namespace {

// --- records open across many chunks, and the bounds on them -----------------

// One quoted cell across some 200 chunks: the same values as one parse, and
// the consumer parses the record once when it ends, not once per chunk.
TEST(Pipeline, ARecordOpenAcrossChunksIsParsedOnce) {
  // The cell is 400 lines of 34 bytes, 13600 bytes in all, and at 64 bytes a chunk it covers about
  // 212 chunks. Each worker in the middle sees only text that looks like complete lines.
  std::string text = "1,2\n3,\"";
  for (int i = 0; i < 400; ++i) {
    text += "a line of a long cell, \"\"quoted\"\"\n";
  }
  text += "\"\n5,6\n7,\"x\ny\"\n";
  parse_options o = csv(1);
  const chunk_result whole = parse(text, o);
  ASSERT_FALSE(whole.failed) << whole.error.message;
  for (const unsigned threads : {1U, 3U}) {
    for (const bool mapped : {true, false}) {
      pipeline_config cfg;
      cfg.chunk_bytes = 64;
      std::size_t consumer_parses = 0;
      parse_hooks hooks;
      hooks.parsed = [&](unsigned who, const chunk_result&) {
        // Workers are numbered from 0 to threads - 1 and the calling thread comes after them. Only
        // that thread changes the counter, so it needs no atomic.
        if (who == threads) {
          ++consumer_parses; // the calling thread's own parses only
        }
      };
      gathered g;
      pipeline p(o, "in", threads, cfg, hooks);
      if (mapped) {
        p.run_mapped(text.data(), text.size(), no_prefix, gather(g), nullptr,
                     nullptr);
      } else {
        p.run_reader(piecewise(text), no_prefix, gather(g), nullptr);
      }
      EXPECT_EQ(g.values, values_of(whole)) << threads << mapped;
      // A small fixed bound: parsing the open record again at each chunk would take some 200
      // parses here, with a cost that grows with the square of its length.
      EXPECT_LE(consumer_parses, 4U) << threads << mapped;
    }
  }
}

// Memory stays bounded: a record or a line past the limit is an error that
// names where it starts, not growth without end. A line of the limit's
// length itself is read, from a file as from a pipe; an error in a line
// before the long one is told first.
TEST(Pipeline, RecordsPastTheLimitAreErrors) {
  const std::size_t limit = 4096;
  // A quoted record of short lines past the limit.
  const std::string open = "1\n2\n\"" + std::string(3000, 'x') + "\n" +
                           std::string(3000, 'y') + "\n";
  const std::string line = "1\n" + std::string(20000, '7') + "\n";
  // Without a closing line break the limit has to be noticed at the end of the input too.
  const std::string last = "1\n" + std::string(20000, '7'); // no '\n'
  const std::string bad_first = "1\nx\n" + std::string(20000, '7') + "\n";
  std::string fields; // a line of the limit's length: "7 7 ... 7 "
  // 2048 times "7 " makes exactly 4096 bytes without the line break. past_limit adds a single 7
  // and so is over by one byte.
  for (std::size_t i = 0; i < limit / 2; ++i) {
    fields += "7 ";
  }
  const std::string at_limit = "1\n" + fields + "\n2\n";
  const std::string past_limit = "1\n" + fields + "7\n2\n";
  const std::string last_at_limit = "1\n" + fields;
  struct {
    const std::string* text = nullptr;
    parse_options o;
    const char* message = nullptr; // nullptr: read, every value
  } const cases[] = {
      {&open, csv(1), "in:3: a record longer than"},
      {&line, parse_options{}, "in:2: a line longer than"},
      {&last, parse_options{}, "in:2: a line longer than"},
      {&bad_first, parse_options{}, "in:2: "},
      {&past_limit, parse_options{}, "in:2: a line longer than"},
      {&at_limit, parse_options{}, nullptr},
      {&last_at_limit, parse_options{}, nullptr},
  };
  for (const auto& c : cases) {
    for (const bool mapped : {true, false}) {
      pipeline_config cfg;
      cfg.chunk_bytes = 512;
      cfg.max_record_bytes = limit;
      parse_options o = c.o;
      gathered g;
      pipeline p(o, "in", 2, cfg);
      const std::string& text = *c.text;
      try {
        if (mapped) {
          p.run_mapped(text.data(), text.size(), no_prefix, gather(g), nullptr,
                       nullptr);
        } else {
          p.run_reader(piecewise(text), no_prefix, gather(g), nullptr);
        }
        if (c.message != nullptr) {
          ADD_FAILURE() << "no error: " << c.message << " mapped " << mapped;
        } else {
          // One value from the first line, 2048 from the long one, and one more only for at_limit,
          // which ends with a line "2": 2050 against 2049. The case is told apart by the address
          // of its text.
          EXPECT_EQ(g.values.size(), 1 + limit / 2 + (&text == &at_limit))
              << mapped;
        }
      } catch (const input_error& e) {
        if (c.message == nullptr) {
          ADD_FAILURE() << e.what() << " mapped " << mapped;
        } else {
          // Only a part of the message is looked for, since more text may follow it.
          EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
              << e.what() << " mapped " << mapped;
        }
      }
    }
  }
}

#if defined(__SANITIZE_THREAD__)
// GCC announces ThreadSanitizer with this macro, Clang through __has_feature.
#define XELO_HIST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
// The check is nested because a preprocessor without __has_feature could not parse the call, even
// behind a defined() in the same condition.
#define XELO_HIST_TSAN 1
#endif
#endif

// ThreadSanitizer takes the zero pages that replace the lost ones (an mmap
// over memory that other workers read) for a write racing with the reads.
#if defined(__linux__) && !defined(XELO_HIST_TSAN)
// A mapped file cut short while it is read (log rotation by copytruncate):
// an error with exit status 2, never a signal.
TEST(Reading, AFileThatShrinksWhileReadIsAnError) {
  const std::string path = test::temp_path("shrinking.txt");
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // About 1.18 MB, or some 288 chunks of 4096 bytes, so plenty is left to read when the first
    // parsed chunk triggers the cut.
    for (int i = 0; i < 200000; ++i) {
      std::fprintf(f, "%d.5\n", i % 1000);
    }
    std::fclose(f);
  }
  for (const unsigned threads : {1U, 4U}) {
    pipeline_config cfg;
    cfg.chunk_bytes = 4096;
    std::atomic<bool> cut{false};
    parse_hooks hooks;
    hooks.parsed = [&](unsigned, const chunk_result&) {
      // The exchange lets exactly one parse cut the file, however many workers arrive here
      // together.
      if (!cut.exchange(true)) {
        // "r+b" opens the file without emptying it, so ftruncate alone sets the new length.
        std::FILE* f = std::fopen(path.c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        // 1000 bytes is less than one page, so the later pages of the mapping lose their backing.
        // Touching them would normally raise SIGBUS, which the reading code has to turn into an
        // input_error.
        ASSERT_EQ(::ftruncate(::fileno(f), 1000), 0);
        std::fclose(f);
      }
    };
    parse_options o;
    try {
      read_input(
          path, "log", o, threads, [](chunk_result&) {}, nullptr, nullptr, {},
          cfg, hooks);
      ADD_FAILURE() << "no error";
    } catch (const input_error& e) {
      // The message carries the display name passed to read_input, not the path, and has no line
      // number.
      EXPECT_STREQ(e.what(), "log: file shrank while being read");
    }
    // Whole again for the next round.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    for (int i = 0; i < 200000; ++i) {
      std::fprintf(f, "%d.5\n", i % 1000);
    }
    std::fclose(f);
  }
  std::remove(path.c_str());
}
#endif

} // namespace
