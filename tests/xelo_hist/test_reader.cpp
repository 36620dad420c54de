// The number reader (reader.h) against std::from_chars: every value it
// takes must be bit for bit what from_chars reads, it must take the forms
// it is there for, and it must never read past the end it is given. The
// field scanner on each of its paths against a byte-by-byte search.
#include "reader.h"
#if !defined(XELO_READER_ALONE) // the tool's units are built: its grammar too
#include "grammar.h"
#include "parse_helpers.h"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#ifndef XELO_READER_CASES
#define XELO_READER_CASES 100000
#endif

namespace {

using namespace xelo::hist;

std::uint64_t bits(double x) {
  std::uint64_t b = 0;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// What from_chars makes of the whole of text: true when it takes every
// byte without an error.
bool reference(const std::string& text, double& x) {
  const char* b = text.data();
  const char* e = b + text.size();
  const auto r = std::from_chars(b, e, x);
  return r.ec == std::errc() && r.ptr == e && !text.empty();
}

// The forms the reader must take itself rather than leave to its caller:
// no '+', hexadecimal, inf or nan, and a normal finite result (or zero
// from digits that are all zero).
bool must_take(const std::string& text, double x) {
  if (text.find_first_of("+xXiInN") != std::string::npos) {
    return false;
  }
  if (x == 0) {
    return text.find_first_of("123456789") == std::string::npos &&
           text.size() - (text[0] == '-' ? 1 : 0) <= 15 &&
           text.find_first_of("eE") == std::string::npos;
  }
  return std::fabs(x) >= DBL_MIN && std::isfinite(x);
}

// The short form of read_short_field and read_short_number: at most 15
// bytes after a '-', digits and at most one point, one digit at least.
bool short_form(const std::string& text) {
  const std::size_t start = !text.empty() && text[0] == '-' ? 1 : 0;
  const std::size_t n = text.size() - start;
  if (n == 0 || n > 15) {
    return false;
  }
  int points = 0;
  int digits = 0;
  for (std::size_t i = start; i < text.size(); ++i) {
    if (text[i] == '.') {
      ++points;
    } else if (text[i] >= '0' && text[i] <= '9') {
      ++digits;
    } else {
      return false;
    }
  }
  return points <= 1 && digits >= 1;
}

// Checks every entry point of the reader on text, placed at the very end
// of its own allocation so that a read past it is caught by the address
// sanitizer. Returns a description of the first difference, or "".
std::string check_text(const std::string& text) {
  double want = 0;
  const bool whole = reference(text, want);
  const std::size_t n = text.size();
  const std::unique_ptr<char[]> buffer(new char[n + 1]);
  char* b = buffer.get();
  std::copy(text.begin(), text.end(), b);
  b[n] = '\n';
  const char* e = b + n;

  double x = 0;
  const bool took = read_whole_number(b, e, e, x);
  if (took && (!whole || bits(x) != bits(want))) {
    return "read_whole_number differs";
  }
  if (whole && !took && must_take(text, want)) {
    return "read_whole_number leaves a form it must take";
  }
  x = 0;
  const bool short_took = read_short_number(b, e, e, x);
  if (short_took && (!whole || bits(x) != bits(want))) {
    return "read_short_number differs";
  }
#if FLT_EVAL_METHOD == 0
  if (short_form(text) && whole && !short_took) {
    return "read_short_number leaves a short decimal";
  }
#endif
  // As a field ended by the buffer's end, and by a line end (a blank in
  // text ends the field before).
  const bool one_field = text.find_first_of(" \t\n\v\f\r") == std::string::npos;
  for (const char* limit : {e, e + 1}) {
    if (!one_field) {
      break;
    }
    x = 0;
    const char* end = read_short_field(b, limit, x);
    if (end != nullptr && (end != e || !whole || bits(x) != bits(want))) {
      return "read_short_field differs";
    }
#if FLT_EVAL_METHOD == 0
    if (short_form(text) && whole && end == nullptr) {
      return "read_short_field leaves a short decimal";
    }
#endif
  }
  return "";
}

// The check of one text as a test expectation.
void expect_reads_as_from_chars(const std::string& text) {
  EXPECT_EQ(check_text(text), "") << "'" << text << "'";
}

// A double's shortest, %.17g and fixed spellings.
std::vector<std::string> spellings(double x) {
  std::vector<std::string> out;
  char buf[512];
  auto r = std::to_chars(buf, buf + sizeof buf, x);
  out.emplace_back(buf, r.ptr);
  r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 17);
  out.emplace_back(buf, r.ptr);
  if (std::fabs(x) < 1e20) {
    r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, 6);
    out.emplace_back(buf, r.ptr);
  }
  return out;
}

TEST(NumberReader, TableOfForms) {
  const char* const cases[] = {
      // the common forms
      "0", "-0", "0.0", "-0.0", "0.", ".0", "-.0", "00", "000.000", "1", "-1",
      "1.5", "-1.5", "12.375", "-12.375", "1.", ".5", "-.5", "3.14159",
      "123456789012345", "12345678.1234567", "-12345678.123456",
      "1234567.1234567", "0.00000000000001", "99999999999999.9",
      // not numbers, or not wholly
      "", "-", ".", "-.", "..", "1..2", "1.2.3", "--1", "-+1", "+-1", "1-",
      "1e", "1e+", "1e-", "e5", ".e5", "1x", "12ab", "1 2", "abc",
      // two points, in one word or one in each
      "1.2.3", "1234567.1.2345", "1.234567.89", "12345678.9.1", "1.2345678.9",
      // the bytes beside the digits and the point, and high bytes
      "1:5", "12:30", "1/2", "3,5", "-1,5", "1\x80", "1\xb0", "\xb1",
      "1\xae\x35", "12345678:", "1234567890:12",
      // what the reader leaves to from_chars
      "+1", "+1.5", "0x10", "-0x1p3", "0x1.8p1", "inf", "-inf", "infinity",
      "nan", "-nan", "nan(123)", "1e999", "-1e999", "1e-999", "0e0", "0e-999",
      // exponents
      "1e0", "1E0", "1e+0", "1e-0", "1.5e3", "-1.5E-3", "1e22", "1e23", "1e-22",
      "1e-23", "123e-20", "1e308", "1.7976931348623157e308",
      "1.7976931348623159e308", "2.2250738585072014e-308",
      "2.2250738585072011e-308", "1e00005", "1e-00005",
      // subnormals
      "4.9406564584124654e-324", "2.4703282292062327e-324",
      "2.4703282292062328e-324", "2.2250738585072009e-308", "1e-310", "-1e-310",
      // 16 to 20 digits, and their limits in 64 bits
      "9007199254740992", "9007199254740993", "9007199254740994",
      "1234567890123456789", "12345678901234567890", "9999999999999999999",
      "18446744073709551615", "18446744073709551616", "0.1234567890123456789",
      "-0.12345678901234567890", "1.2345678901234567", "-0.31415926535897931",
      "123456789012345678901234567890",
      // halfway between two doubles: ties go to the even one
      "1.00000000000000011102230246251565404236316680908203125",
      "1.00000000000000033306690738754696212708950042724609375",
      "4503599627370496.5", "4503599627370497.5", "9007199254740993.0",
      "9007199254740995",
      "2.000000000000000444089209850062616169452667236328125"};
  for (const char* text : cases) {
    expect_reads_as_from_chars(text);
  }
}

TEST(NumberReader, TakesTheCommonForms) {
  // A reader that declines everything would pass the table above: these
  // must be read by the short form itself.
  struct {
    const char* text;
    double value;
  } const cases[] = {{"7", 7},
                     {"-12.375", -12.375},
                     {"0.1", 0.1},
                     {"1234567.1234567", 1234567.1234567},
                     {"-0", -0.0},
                     {".5", 0.5},
                     {"3.", 3},
                     {"9999999999999.9", 9999999999999.9},
                     {"12345678", 12345678},
                     {"-0.000001", -0.000001}};
  for (const auto& c : cases) {
    const std::string t(c.text);
    double x = 1;
    const char* end = read_short_field(t.data(), t.data() + t.size(), x);
#if FLT_EVAL_METHOD == 0
    ASSERT_EQ(end, t.data() + t.size()) << t;
    EXPECT_EQ(bits(x), bits(c.value)) << t;
#else
    (void)end;
#endif
    x = 1;
    EXPECT_TRUE(read_whole_number(t.data(), t.data() + t.size(),
                                  t.data() + t.size(), x))
        << t;
    EXPECT_EQ(bits(x), bits(c.value)) << t;
  }
  // fast_float's part: the forms the short one leaves.
  for (const char* t : {"1.2345678901234567", "1e10", "-2.5E-3",
                        "12345678901234567890", "0.000000000000000001"}) {
    double x = 0;
    double want = 0;
    const std::string s(t);
    ASSERT_TRUE(reference(s, want));
    EXPECT_TRUE(read_whole_number(s.data(), s.data() + s.size(),
                                  s.data() + s.size(), x))
        << t;
    EXPECT_EQ(bits(x), bits(want)) << t;
  }
}

TEST(NumberReader, EveryPowerOfTen) {
  for (int k = -325; k <= 309; ++k) {
    expect_reads_as_from_chars("1e" + std::to_string(k));
    expect_reads_as_from_chars("-1E" + std::to_string(k));
    if (k >= 0 && k <= 30) {
      expect_reads_as_from_chars("1" +
                                 std::string(static_cast<std::size_t>(k), '0'));
      expect_reads_as_from_chars(
          "0." + std::string(static_cast<std::size_t>(k), '0') + "1");
      expect_reads_as_from_chars(
          "-" + std::string(static_cast<std::size_t>(k), '0') + ".1");
    }
  }
}

TEST(NumberReader, HalfwayBetweenDoubles) {
  // Integers: between 2^53 and 2^64 every odd step of the doubles'
  // spacing is a midpoint, and below 2^53 an integer plus one half.
  std::mt19937_64 rng(28);
  for (int i = 0; i < 2000; ++i) {
    const int exponent = 53 + static_cast<int>(rng() % 11);
    const std::uint64_t spacing = std::uint64_t{1} << (exponent - 52);
    const std::uint64_t base =
        (std::uint64_t{1} << exponent) + (rng() % (1ULL << 52)) * spacing;
    expect_reads_as_from_chars(std::to_string(base + spacing / 2));
    expect_reads_as_from_chars(std::to_string(base + spacing / 2 - 1));
    expect_reads_as_from_chars(std::to_string(base + spacing / 2 + 1));
    const std::uint64_t small =
        (std::uint64_t{1} << 52) + (rng() % (1ULL << 52));
    expect_reads_as_from_chars(std::to_string(small) + ".5");
    expect_reads_as_from_chars("-" + std::to_string(small) + ".5");
  }
}

TEST(NumberReader, SubnormalsZerosAndLongMantissas) {
  const double denorm = std::numeric_limits<double>::denorm_min();
  for (int i = 0; i < 1000; ++i) {
    const double x = denorm * std::pow(3.7, i);
    if (!(x < DBL_MIN * 4)) {
      break;
    }
    for (const std::string& s : spellings(x)) {
      expect_reads_as_from_chars(s);
      expect_reads_as_from_chars("-" + s);
    }
  }
  std::mt19937_64 rng(19);
  for (int i = 0; i < 2000; ++i) {
    for (const int digits : {15, 16, 17, 18, 19, 20, 21}) {
      std::string m;
      for (int d = 0; d < digits; ++d) {
        m += static_cast<char>('0' + rng() % 10);
      }
      expect_reads_as_from_chars(m);
      const auto cut = static_cast<std::size_t>(rng() % m.size());
      expect_reads_as_from_chars(m.substr(0, cut) + "." + m.substr(cut));
      expect_reads_as_from_chars("-0." + m);
      expect_reads_as_from_chars(m + "e-" + std::to_string(rng() % 330));
    }
  }
}

// A random field of every length, sign, exponent and spelling that a field
// of the plain form may hold.
std::string random_field(std::mt19937_64& rng) {
  const auto pick = [&](std::uint64_t n) { return rng() % n; };
  switch (pick(8)) {
  case 0: { // a double's own spellings
    double x = 0;
    const std::uint64_t b = rng();
    std::memcpy(&x, &b, sizeof x);
    if (!std::isfinite(x)) {
      x = 1.5;
    }
    const auto s = spellings(x);
    return s[pick(s.size())];
  }
  case 1: { // a value of everyday size
    const double x = std::ldexp(static_cast<double>(rng() >> 11),
                                -static_cast<int>(pick(80)));
    const auto s = spellings(pick(2) != 0 ? x : -x);
    return s[pick(s.size())];
  }
  case 2: { // odd spellings
    static const char* const odd[] = {"inf", "-inf",     "nan", "+1", "0x1p3",
                                      "1e",  "--1",      ".",   "-",  "1.2.3",
                                      "1e+", "Infinity", "+.5", "1x"};
    return odd[pick(sizeof odd / sizeof odd[0])];
  }
  default: { // digits, a point, an exponent
    std::string s;
    if (pick(2) != 0) {
      s += '-';
    }
    const auto whole = pick(4) == 0 ? pick(22) : pick(8);
    const auto fraction = pick(3) == 0 ? pick(22) : pick(9);
    if (pick(6) == 0) {
      s += std::string(pick(4), '0');
    }
    for (std::uint64_t i = 0; i < whole; ++i) {
      s += static_cast<char>('0' + pick(10));
    }
    if (pick(5) != 0) {
      s += '.';
      for (std::uint64_t i = 0; i < fraction; ++i) {
        s += static_cast<char>('0' + pick(10));
      }
    }
    if (pick(5) == 0) {
      s += pick(2) != 0 ? 'e' : 'E';
      const auto sign = pick(3);
      if (sign == 1) {
        s += '-';
      } else if (sign == 2) {
        s += '+';
      }
      s += std::to_string(pick(4) == 0 ? pick(400) : pick(30));
    }
    return s;
  }
  }
}

TEST(NumberReader, RandomFieldsAgainstFromChars) {
  // XELO_READER_CASES: 10^7 in the plain build, fewer under sanitizers
  // and emulators (tests/xelo_hist/CMakeLists.txt).
  std::mt19937_64 rng(2028);
  int failures = 0;
  for (long i = 0; i < XELO_READER_CASES && failures < 10; ++i) {
    const std::string s = random_field(rng);
    const std::string why = check_text(s);
    if (!why.empty()) {
      ADD_FAILURE() << "'" << s << "': " << why;
      ++failures;
    }
  }
}

TEST(NumberReader, CutAtEveryPosition) {
  // Each number cut at every byte, as a chunk's end may cut it: the bytes
  // before the cut are all that may be read.
  const char* const numbers[] = {"-12345678.1234567",
                                 "0.1234567890123456789",
                                 "1.7976931348623157e308",
                                 "-1234.5",
                                 "3.25E-7",
                                 "9007199254740993"};
  for (const char* number : numbers) {
    const std::string s(number);
    for (std::size_t k = 0; k <= s.size(); ++k) {
      expect_reads_as_from_chars(s.substr(0, k));
    }
  }
#if !defined(XELO_READER_ALONE)
  // And the grammar's plain form, a text of numbers cut at every byte:
  // every whole line before the cut, and the cut line as from_chars reads
  // it.
  const std::string text = "-12345678.1234567\n0.5\n1.2345678901234567\n"
                           "-7\n12.375 3.5e2\n0.000001\n";
  for (std::size_t k = 0; k <= text.size(); ++k) {
    const std::string cut = text.substr(0, k);
    std::vector<double> want;
    bool bad = false; // the cut leaves a field that is no number: "3.5e"
    std::size_t start = 0;
    while (start < cut.size()) {
      std::size_t stop = cut.find_first_of(" \n", start);
      if (stop == std::string::npos) {
        stop = cut.size();
      }
      double x = 0;
      if (stop > start) {
        if (reference(cut.substr(start, stop - start), x)) {
          want.push_back(x);
        } else {
          bad = true;
        }
      }
      start = stop + 1;
    }
    const std::unique_ptr<char[]> buffer(new char[k + 1]);
    std::memcpy(buffer.get(), cut.data(), k);
    chunk_result r;
    parse_chunk(buffer.get(), buffer.get() + k, parse_options{}, r);
    if (bad) {
      continue; // an error or a missing value ("-"): the tool's own rules
    }
    ASSERT_FALSE(r.failed) << k;
    const auto got = xelo::hist::test::values_of(r);
    ASSERT_EQ(got.size(), want.size()) << k;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(bits(got[i]), bits(want[i]))
          << "cut at " << k << ", value " << i;
    }
  }
#endif
}

// --- the field scanner, one path at a time
// -------------------------------------

class FieldScanner : public testing::TestWithParam<scan_path> {
protected:
  void SetUp() override {
    if (!scan_path_supported(GetParam())) {
      GTEST_SKIP() << "this build or processor has no "
                   << scan_path_name(GetParam()) << " path";
    }
  }
};

const char* slow_field_end(const char* p, const char* e, char stop) {
  while (p < e && !(*p == ' ' || (*p >= '\t' && *p <= '\r') || *p == stop)) {
    ++p;
  }
  return p;
}

TEST_P(FieldScanner, FindsEveryFieldEnd) {
  std::mt19937_64 rng(64);
  // Texts of every length around the blocks' size, fields of every length
  // (long ones span blocks), every kind of ending byte, and bytes that are
  // near them (0x08, 0x0E, 0x1F, 0x21, high bytes) that end nothing.
  const char ends[] = {' ', '\t', '\n', '\v', '\f', '\r', '#'};
  const char others[] = {'1', '.',    '-',    'e',    '\x08', '\x0e', '\x1f',
                         '!', '\x80', '\xff', '\x89', '\xa0', '\0'};
  for (const char stop : {'#', '\n', ';'}) {
    for (int round = 0; round < 300; ++round) {
      const std::size_t n = rng() % 300;
      const std::uint64_t density = 1 + rng() % 40;
      std::string text(n, 'x');
      for (char& c : text) {
        c = rng() % density == 0 ? ends[rng() % sizeof ends]
                                 : others[rng() % sizeof others];
      }
      const std::unique_ptr<char[]> buffer(new char[n + 1]);
      std::memcpy(buffer.get(), text.data(), n);
      const char* b = buffer.get();
      const char* e = b + n;
      field_scanner scanner(GetParam(), e, stop);
      const char* p = b;
      while (p < e) {
        const char* want = slow_field_end(p, e, stop);
        ASSERT_EQ(scanner.field_end(p) - b, want - b)
            << "from " << (p - b) << " of " << n;
        // Onwards by a random step, never back: within the field or past
        // its end.
        const auto step = 1 + static_cast<std::size_t>(rng() % 3) *
                                  static_cast<std::size_t>(want - p);
        p = want == e || step >= static_cast<std::size_t>(e - p) ? e : p + step;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, FieldScanner,
                         testing::Values(scan_path::portable, scan_path::sse2,
                                         scan_path::avx2, scan_path::avx512),
                         [](const testing::TestParamInfo<scan_path>& path) {
                           return std::string(scan_path_name(path.param));
                         });

TEST(FieldScanner, BestPathIsTheWidestSupported) {
  scan_path widest = scan_path::portable;
  for (const scan_path p :
       {scan_path::sse2, scan_path::avx2, scan_path::avx512}) {
    if (scan_path_supported(p)) {
      widest = p;
    }
  }
  EXPECT_EQ(best_scan_path(), widest);
  EXPECT_TRUE(scan_path_supported(scan_path::portable));
}

} // namespace
