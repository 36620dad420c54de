// The web build's double conversions (charconv_double.h) against the
// native standard library's std::from_chars and std::to_chars.
#include "charconv_double.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

// With no precision given, to_chars writes the fewest digits that read back to the same double. It
// adds no terminating zero, so the string is built from the range up to r.ptr.
std::string native_shortest(double x) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, r.ptr);
}

std::string web_shortest(double x) {
  char buf[64];
  const auto r = xelo::web::to_chars_double(buf, buf + sizeof buf, x);
  return std::string(buf, r.ptr);
}

// Copies the bit pattern unchanged, so a random integer can become a subnormal, an infinity or a
// NaN as well as an ordinary number.
double from_bits(std::uint64_t b) {
  double x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

TEST(WebCharconv, ShortestMatchesTheNativeLibrary) {
  // The comparison is on text, so -0.0 must keep its sign, which a numeric comparison would miss.
  // 9007199254740993 is 2^53 + 1, which a double cannot hold; it is stored as 9007199254740992.
  const double table[] = {0.0,
                          -0.0,
                          1.0,
                          -1.0,
                          0.1,
                          1e20,
                          1e21,
                          1e22,
                          1e23,
                          123456.0,
                          1234567.0,
                          1e-5,
                          1.5e-7,
                          5e-324,
                          2.2250738585072014e-308,
                          1.7976931348623157e308,
                          9007199254740993.0,
                          0.3,
                          2.0 / 3.0,
                          100.0,
                          1e16,
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()};
  for (const double x : table) {
    EXPECT_EQ(web_shortest(x), native_shortest(x)) << x;
  }
  // The fixed seed repeats the same inputs on each run, so a failure can be reproduced. Random
  // bits spread the values over the whole exponent range.
  std::mt19937_64 gen(5);
  for (int i = 0; i < 200000; ++i) {
    const double x = from_bits(gen());
    if (std::isnan(x)) {
      continue;
    }
    ASSERT_EQ(web_shortest(x), native_shortest(x));
  }
  // Powers of two, where the doubles below lie closer than those above.
  for (int e = -1074; e <= 1023; ++e) {
    // The range runs from the smallest subnormal to the largest finite power of two, and ldexp is
    // exact throughout.
    const double x = std::ldexp(1.0, e);
    ASSERT_EQ(web_shortest(x), native_shortest(x)) << e;
  }
}

TEST(WebCharconv, ReadingMatchesTheNativeLibrary) {
  const char* table[] = {"1",       "-2.5",
                         "3e-4",    ".5",
                         "5.",      "1e",
                         "1e+",     "inf",
                         "-INF",    "infinity",
                         "nan",     "-nan",
                         "nan(12)", "1e400",
                         "1e-400",  "4.9e-324",
                         "0x1p3",   "+1",
                         "",        "-",
                         "e5",      "12ms",
                         "1.#INF",  "1_000",
                         "00012",   "2.2250738585072011e-308"};
  for (const char* t : table) {
    // The same text can end at different places in the two modes: "1e" reads as 1 and stops before
    // the e in general form, but in hex both characters are digits and give 30.
    for (const bool hex : {false, true}) {
      const char* e = t + std::strlen(t);
      // No table entry reads as 7, so a web call that reports success without storing a value is
      // caught by the comparison below.
      double a = 7;
      double b = 7;
      const auto na = std::from_chars(
          t, e, a, hex ? std::chars_format::hex : std::chars_format::general);
      const auto wb = xelo::web::from_chars_double(t, e, b, hex);
      EXPECT_EQ(na.ptr - t, wb.ptr - t) << t << " hex " << hex;
      // Only success or failure has to agree, not the particular error code.
      EXPECT_EQ(na.ec == std::errc(), wb.ec == std::errc()) << t;
      // A NaN is unequal even to itself, so for NaN only the end position and the success are
      // compared.
      if (na.ec == std::errc() && !std::isnan(a)) {
        EXPECT_EQ(a, b) << t;
      }
    }
  }
  std::mt19937_64 gen(7);
  for (int i = 0; i < 100000; ++i) {
    const double x = from_bits(gen());
    if (!std::isfinite(x)) {
      continue;
    }
    char buf[64];
    // Prints 1 to 20 significant digits. Below 17 the text may name a different double, and above
    // 17 the reader must round surplus digits. Rounding can also leave the range: the largest
    // double at one digit prints as 2e+308, so failure is a possible result here too.
    std::snprintf(buf, sizeof buf, "%.*g", static_cast<int>(gen() % 20) + 1, x);
    double a = 0;
    double b = 0;
    const char* e = buf + std::strlen(buf);
    const auto na = std::from_chars(buf, e, a);
    const auto wb = xelo::web::from_chars_double(buf, e, b, false);
    ASSERT_EQ(na.ptr, wb.ptr) << buf;
    ASSERT_EQ(na.ec == std::errc(), wb.ec == std::errc()) << buf;
    if (na.ec == std::errc()) {
      ASSERT_EQ(a, b) << buf;
    }
  }
}

} // namespace
