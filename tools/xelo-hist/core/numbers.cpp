#include "numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>

namespace xelo {
namespace hist {

namespace {

bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// from_chars in hexadecimal form: "0x" (after an optional '-') is not part
// of what std::chars_format::hex reads, so it is taken off here.
std::from_chars_result hex_chars(const char* b, const char* e, double& x) {
  const bool minus = *b == '-';
  const char* p = b + (minus ? 1 : 0);
  if (e - p < 3 || p[0] != '0' || (p[1] != 'x' && p[1] != 'X') || p[2] == '-' ||
      p[2] == '+') {
    return {b, std::errc::invalid_argument};
  }
  auto r = std::from_chars(p + 2, e, x, std::chars_format::hex);
  if (r.ec == std::errc() && minus) {
    x = -x;
  }
  return r;
}

// The 8 bytes at p are all digits or '.', eight at a time: a '.' is made a
// '0' (its bytes + 2), then every byte must read 0x30 to 0x39.
bool digits_or_points(const char* p) {
  std::uint64_t x = 0;
  std::memcpy(&x, p, 8);
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  const std::uint64_t y = x ^ (ones * '.');
  const std::uint64_t points = (y - ones) & ~y & highs; // the zero bytes of y
  x += (points >> 7) * 2;
  return (x & (ones * 0xF0)) == ones * 0x30 &&
         ((x + ones * 0x06) & (ones * 0xF0)) == ones * 0x30;
}

// "1.#INF" with any zeros after it ("1.#INF00"), as the Microsoft C runtime
// writes an infinity; t has no sign.
bool is_windows_infinity(std::string_view t) {
  if (t.size() < 6 || t.compare(0, 6, "1.#INF") != 0) {
    return false;
  }
  return std::all_of(t.begin() + 6, t.end(), [](char c) { return c == '0'; });
}

// text with the zeros after a "#IND" or "#QNAN" at its end taken off:
// "-1.#IND00" is "-1.#IND".
std::string_view without_nan_padding(std::string_view text) {
  std::string_view t = text;
  while (!t.empty() && t.back() == '0') {
    t.remove_suffix(1);
  }
  const auto ends_with = [&](std::string_view tail) {
    return t.size() >= tail.size() &&
           t.compare(t.size() - tail.size(), tail.size(), tail) == 0;
  };
  return t.size() != text.size() && (ends_with(".#IND") || ends_with(".#QNAN"))
             ? t
             : text;
}

} // namespace

bool parse_value(std::string_view text, double& value, const char*& why) {
  why = "is not a number";
  std::string_view t = text;
  if (!t.empty() && t.front() == '+') {
    t.remove_prefix(1);
    if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
      return false;
    }
  }
  if (t.empty()) {
    return false;
  }
  const char* end = t.data() + t.size();
  const bool minus = t.front() == '-';
  if (is_windows_infinity(t.substr(minus ? 1 : 0))) {
    value = minus ? -std::numeric_limits<double>::infinity()
                  : std::numeric_limits<double>::infinity();
    return true;
  }
  auto [ptr, ec] = std::from_chars(t.data(), end, value);
  if (ptr != end) {
    const auto h = hex_chars(t.data(), end, value);
    if (h.ec == std::errc::invalid_argument || h.ptr != end) {
      return false;
    }
    ptr = h.ptr;
    ec = h.ec;
  }
  if (ec == std::errc::result_out_of_range) {
    // Too large is an error; too small becomes 0 or a subnormal, as strtod
    // rounds it.
    const std::string copy(t);
    const double x = std::strtod(copy.c_str(), nullptr);
    if (std::isinf(x)) {
      why = "is out of range";
      return false;
    }
    value = x;
    return true;
  }
  return ec == std::errc();
}

const char* read_short_decimal(const char* p, const char* e, double& x) {
  static const double powers[] = {
      1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const bool minus = p < e && *p == '-';
  const char* q = p + (minus ? 1 : 0);
  if (e - q >= 16 && is_digit(q[8]) && digits_or_points(q + 8) &&
      digits_or_points(q)) {
    // 16 digits and points in a row: a full-precision number ("%.17g",
    // repr), whose digits the short form cannot hold: from_chars reads it
    // at once. (A wrong guess here only costs time: both read alike.)
    return nullptr;
  }
  std::uint64_t m = 0;
  int digits = 0;
  while (q < e && is_digit(*q)) {
    m = m * 10 + static_cast<std::uint64_t>(*q - '0');
    ++digits;
    ++q;
  }
  int fraction = 0;
  if (q < e && *q == '.') {
    ++q;
    while (q < e && is_digit(*q)) {
      m = m * 10 + static_cast<std::uint64_t>(*q - '0');
      ++fraction;
      ++q;
    }
  }
  if (digits + fraction == 0 || digits + fraction > 19 || fraction > 22 ||
      m > (std::uint64_t{1} << 53)) {
    return nullptr;
  }
  if (q < e &&
      (*q == 'e' || *q == 'E' || *q == 'x' || *q == 'X' || is_letter(*q))) {
    return nullptr; // an exponent, hexadecimal, inf or nan: from_chars
  }
  const double v = static_cast<double>(m) / powers[fraction];
  x = minus ? -v : v;
  return q;
}

bool parse_weight(std::string_view text, unsigned int& w) {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty() ||
      value > std::numeric_limits<unsigned int>::max()) {
    return false;
  }
  w = static_cast<unsigned int>(value);
  return true;
}

const std::vector<std::string>& default_missing_tokens() {
  static const std::vector<std::string> tokens = {
      "NA",     "N/A",     "n/a",      "NULL", "null",    "None",
      "<NA>",   "#N/A",    "#N/A N/A", "#NA",  "-1.#IND", "-1.#QNAN",
      "1.#IND", "1.#QNAN", "-",        "NaT"};
  return tokens;
}

bool is_missing(std::string_view text, const std::vector<std::string>& tokens) {
  if (text.empty()) {
    return true;
  }
  const std::string_view bare = without_nan_padding(text);
  return std::any_of(tokens.begin(), tokens.end(), [&](const std::string& t) {
    return text == t || bare == t;
  });
}

std::string bad_value_message(std::string_view text, const char* why) {
  std::string out = quote_bytes(text) + " " + why;
  // A number followed by a unit: the longest prefix that reads as a number,
  // then letters or '%' only.
  std::size_t cut = text.size();
  while (cut > 0 && (is_letter(text[cut - 1]) || text[cut - 1] == '%' ||
                     text[cut - 1] == ' ')) {
    --cut;
  }
  double x = 0;
  const char* w = nullptr;
  if (cut > 0 && cut < text.size() && is_digit(text[cut - 1]) &&
      parse_value(text.substr(0, cut), x, w)) {
    std::string_view unit = text.substr(cut);
    while (!unit.empty() && unit.front() == ' ') {
      unit.remove_prefix(1);
    }
    const bool time_unit = unit == "ns" || unit == "us" || unit == "ms" ||
                           unit == "s" || unit == "min" || unit == "h";
    out += " (a number with the unit " + quote_bytes(unit) +
           (time_unit ? "; --unit " + std::string(unit) +
                            " reads durations in that unit)"
                      : std::string("; only the number may be given)"));
  }
  return out;
}

bool looks_like_word(std::string_view text) {
  if (text.empty() || !(is_letter(text.front()) || text.front() == '_')) {
    return false;
  }
  return std::all_of(text.begin(), text.end(), [](char c) {
    return is_letter(c) || is_digit(c) || c == '_' || c == '-' || c == '.' ||
           c == ' ';
  });
}

std::string quote_bytes(std::string_view text) {
  std::string out = "'";
  const std::string_view t = text.substr(0, 60);
  for (const char ch : t) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
    case '\0':
      out += "\\0";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\'':
      out += "\\'";
      break;
    default:
      if (c < 0x20 || c >= 0x7F) {
        static const char hex[] = "0123456789abcdef";
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 15];
      } else {
        out += ch;
      }
    }
  }
  if (text.size() > t.size()) {
    out += "...";
  }
  return out + "'";
}

} // namespace hist
} // namespace xelo
