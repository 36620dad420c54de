// std::from_chars and std::to_chars for double, for a standard library that
// lacks them (emscripten 3.1.6's libc++ has only the integer forms). The
// web build includes this header ahead of every file (-include), so that
// the tool's own units compile unchanged.
//
// - from_chars (general and hex): the longest prefix that the standard's
//   grammar accepts (no '+', no blanks, no "0x"), read by strtod in the C
//   locale, which rounds correctly (musl); result_out_of_range, with the
//   value left alone, when strtod reports ERANGE.
// - to_chars (shortest): the fewest significant digits that read back as
//   the same double, the nearest of them to the value; then fixed or
//   scientific notation, whichever is shorter, fixed on a tie (a whole
//   number in fixed notation is written exactly).
// test_charconv.cpp holds both against the native library's.
#ifndef XELO_WEB_CHARCONV_DOUBLE_H
#define XELO_WEB_CHARCONV_DOUBLE_H

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace xelo {
namespace web {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline bool starts_with_word(const char* p, const char* e, const char* w) {
  for (; *w != '\0'; ++p, ++w) {
    if (p == e || (*p | 0x20) != *w) {
      return false;
    }
  }
  return true;
}

// One past the longest number at p, or p when there is none.
inline const char* number_end(const char* p, const char* e, bool hex) {
  const char* q = p;
  if (q != e && *q == '-') {
    ++q;
  }
  if (starts_with_word(q, e, "infinity")) {
    return q + 8;
  }
  if (starts_with_word(q, e, "inf")) {
    return q + 3;
  }
  if (starts_with_word(q, e, "nan")) {
    const char* r = q + 3;
    if (r != e && *r == '(') {
      const char* s = r + 1;
      while (s != e &&
             (is_digit(*s) || ((*s | 0x20) >= 'a' && (*s | 0x20) <= 'z') ||
              *s == '_')) {
        ++s;
      }
      if (s != e && *s == ')') {
        return s + 1;
      }
    }
    return r;
  }
  const auto digit = [hex](char c) { return hex ? is_hex(c) : is_digit(c); };
  const char* d = q;
  std::size_t n = 0;
  while (d != e && digit(*d)) {
    ++d;
    ++n;
  }
  if (d != e && *d == '.') {
    ++d;
    while (d != e && digit(*d)) {
      ++d;
      ++n;
    }
  }
  if (n == 0) {
    return p;
  }
  const char mark = hex ? 'p' : 'e';
  if (d != e && (*d | 0x20) == mark) {
    const char* x = d + 1;
    if (x != e && (*x == '+' || *x == '-')) {
      ++x;
    }
    if (x != e && is_digit(*x)) {
      while (x != e && is_digit(*x)) {
        ++x;
      }
      d = x;
    }
  }
  return d;
}

inline std::from_chars_result from_chars_double(const char* first,
                                                const char* last, double& value,
                                                bool hex) {
  const char* end = number_end(first, last, hex);
  if (end == first) {
    return {first, std::errc::invalid_argument};
  }
  // Most numbers in text are short decimals: digits m below 2^53 and at
  // most 22 after the point, no exponent. Both m and 10^k are then exact,
  // and one division rounds m / 10^k correctly, as strtod would.
  {
    const char* q = first;
    const bool minus = *q == '-';
    q += minus ? 1 : 0;
    std::uint64_t m = 0;
    int digits = 0;
    int after = -1;
    bool ok = true;
    for (; q != end; ++q) {
      if (*q == '.') {
        after = 0;
        continue;
      }
      if (!is_digit(*q)) {
        ok = false; // an exponent, inf or nan
        break;
      }
      if (m != 0 || *q != '0') {
        ++digits;
      }
      m = m * 10 + static_cast<std::uint64_t>(*q - '0');
      if (after >= 0) {
        ++after;
      }
      if (digits > 15 || after > 22) {
        ok = false;
        break;
      }
    }
    if (ok && !hex) {
      static const double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,
                                      1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17,
                                      1e18, 1e19, 1e20, 1e21, 1e22};
      const double x = static_cast<double>(m) / powers[after < 0 ? 0 : after];
      value = minus ? -x : x;
      return {end, std::errc()};
    }
  }
  std::string text;
  const char* p = first;
  if (*p == '-') {
    text += '-';
    ++p;
  }
  if (hex && !(p != end && ((*p | 0x20) == 'i' || (*p | 0x20) == 'n'))) {
    text += "0x";
  }
  text.append(p, end);
  errno = 0;
  const double x = std::strtod(text.c_str(), nullptr);
  // strtod reports ERANGE for subnormal results too, which from_chars reads.
  if (errno == ERANGE && (std::isinf(x) || x == 0)) {
    return {end, std::errc::result_out_of_range};
  }
  value = x;
  return {end, std::errc()};
}

inline std::to_chars_result to_chars_double(char* first, char* last,
                                            double value) {
  std::string out;
  if (std::signbit(value)) {
    out += '-';
  }
  const double a = std::fabs(value);
  if (std::isnan(value)) {
    out += "nan";
  } else if (std::isinf(value)) {
    out += "inf";
  } else if (a == 0) {
    out += "0";
  } else {
    // The fewest digits that read back as a; of those, the nearest.
    std::string digits;
    int exp10 = 0;
    char buf[64];
    for (int prec = 0; prec <= 16 && digits.empty(); ++prec) {
      std::snprintf(buf, sizeof buf, "%.*e", prec, a);
      std::string s(buf);
      const std::size_t epos = s.find('e');
      std::string d = s.substr(0, 1) + (prec > 0 ? s.substr(2, epos - 2) : "");
      const int e = std::atoi(s.c_str() + epos + 1);
      const auto reads_back = [&](const std::string& dd, int ee) {
        const std::string t =
            dd.substr(0, 1) + "." + dd.substr(1) + "e" + std::to_string(ee);
        return std::strtod(t.c_str(), nullptr) == a;
      };
      if (reads_back(d, e)) {
        digits = d;
        exp10 = e;
        break;
      }
      // Near a power of two the doubles below lie closer than those
      // above: a neighbour of the nearest digits may read back instead.
      for (const int step : {1, -1}) {
        std::string n = d;
        int ne = e;
        int i = static_cast<int>(n.size()) - 1;
        if (step > 0) {
          while (i >= 0 && n[static_cast<std::size_t>(i)] == '9') {
            n[static_cast<std::size_t>(i--)] = '0';
          }
          if (i < 0) {
            n = "1" + n.substr(0, n.size() - 1);
            ++ne;
          } else {
            ++n[static_cast<std::size_t>(i)];
          }
        } else {
          while (i >= 0 && n[static_cast<std::size_t>(i)] == '0') {
            n[static_cast<std::size_t>(i--)] = '9';
          }
          if (i < 0 || (i == 0 && n[0] == '1' && n.size() == 1)) {
            continue;
          }
          --n[static_cast<std::size_t>(i)];
          if (n[0] == '0') {
            n = n.substr(1) + "9";
            --ne;
          }
        }
        if (reads_back(n, ne)) {
          digits = n;
          exp10 = ne;
          break;
        }
      }
    }
    if (digits.empty()) {
      std::snprintf(buf, sizeof buf, "%.16e", a);
      std::string s(buf);
      const std::size_t epos = s.find('e');
      digits = s.substr(0, 1) + s.substr(2, epos - 2);
      exp10 = std::atoi(s.c_str() + epos + 1);
    }
    while (digits.size() > 1 && digits.back() == '0') {
      digits.pop_back();
    }
    const auto n = static_cast<int>(digits.size());
    std::string sci = digits.substr(0, 1);
    if (n > 1) {
      sci += "." + digits.substr(1);
    }
    sci += exp10 < 0 ? "e-" : "e+";
    const int ae = exp10 < 0 ? -exp10 : exp10;
    if (ae < 10) {
      sci += '0';
    }
    sci += std::to_string(ae);
    std::string fixed;
    if (exp10 >= 0) {
      if (n <= exp10 + 1) {
        fixed =
            digits + std::string(static_cast<std::size_t>(exp10 + 1 - n), '0');
      } else {
        fixed = digits.substr(0, static_cast<std::size_t>(exp10 + 1)) + "." +
                digits.substr(static_cast<std::size_t>(exp10 + 1));
      }
    } else {
      fixed = "0." + std::string(static_cast<std::size_t>(-exp10 - 1), '0') +
              digits;
    }
    if (sci.size() < fixed.size()) {
      out += sci;
    } else if (exp10 + 1 > n) {
      // A whole number wider than its digits: written exactly, as the
      // native library does.
      std::snprintf(buf, sizeof buf, "%.0f", a);
      out += buf;
    } else {
      out += fixed;
    }
  }
  if (static_cast<std::size_t>(last - first) < out.size()) {
    return {last, std::errc::value_too_large};
  }
  std::memcpy(first, out.data(), out.size());
  return {first + out.size(), std::errc()};
}

} // namespace web
} // namespace xelo

#if defined(XELO_WEB_CHARCONV_IN_STD)
namespace std {
inline from_chars_result from_chars(const char* first, const char* last,
                                    double& value,
                                    chars_format fmt = chars_format::general) {
  return xelo::web::from_chars_double(first, last, value,
                                      fmt == chars_format::hex);
}
inline to_chars_result to_chars(char* first, char* last, double value) {
  return xelo::web::to_chars_double(first, last, value);
}
} // namespace std
#endif

#endif // XELO_WEB_CHARCONV_DOUBLE_H
