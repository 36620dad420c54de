#include "times.h"

#include "numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <system_error>

namespace xelo {
namespace hist {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// n digits at p as a number; false when any is not a digit.
bool digits_at(std::string_view t, std::size_t p, std::size_t n,
               unsigned& out) {
  if (p + n > t.size()) {
    return false;
  }
  out = 0;
  for (std::size_t i = p; i < p + n; ++i) {
    if (!is_digit(t[i])) {
      return false;
    }
    out = out * 10 + static_cast<unsigned>(t[i] - '0');
  }
  return true;
}

bool leap(long long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned month_days(long long y, unsigned m) {
  static const unsigned days[] = {31, 28, 31, 30, 31, 30,
                                  31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : days[m - 1];
}

const double powers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

// The decimal text of a number (digits, an optional point and exponent, a
// sign) times num / den, rounded once: the exact product is written out as
// decimal text and read by from_chars, which rounds correctly. num / den is
// a ratio of units of time, whose denominator is 2^a 3^b 5^c with b <= 2: the
// twos and fives go into the power of ten, and a remainder by 3 or 9 is a
// digit that repeats, written far enough past the last digit that any
// halfway point between two doubles could hold, then a sticky 1 (the text
// stays below the exact value and above every point it truncates past).
bool scaled_decimal(std::string_view text, std::uint64_t num, std::uint64_t den,
                    double& value) {
  std::string digits;
  long long exp10 = 0;
  bool minus = false;
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') {
    minus = true;
    ++i;
  }
  bool point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (is_digit(c)) {
      if (!(digits.empty() && c == '0')) {
        digits += c;
      }
      exp10 -= point ? 1 : 0;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (i < text.size()) {
    if (text[i] != 'e' && text[i] != 'E') {
      return false;
    }
    long long e = 0;
    const std::size_t at =
        i + 1 < text.size() && text[i + 1] == '+' ? i + 2 : i + 1;
    const auto r =
        std::from_chars(text.data() + at, text.data() + text.size(), e);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size()) {
      // An exponent beyond long long: from_chars said what the number is.
      return false;
    }
    exp10 += e;
  }
  if (digits.empty()) {
    value = minus ? -0.0 : 0.0;
    return true;
  }
  auto strip = [&](std::uint64_t& n, long long sign) {
    while (n % 10 == 0) {
      n /= 10;
      exp10 += sign;
    }
  };
  strip(num, 1);
  strip(den, -1);
  std::uint64_t mul = num;
  while (den % 2 == 0) {
    den /= 2;
    mul *= 5;
    --exp10;
  }
  while (den % 5 == 0) {
    den /= 5;
    mul *= 2;
    --exp10;
  }
  if (9 % den != 0) {
    return false;
  }
  // digits *= mul, from the last digit.
  std::uint64_t carry = 0;
  for (std::size_t k = digits.size(); k-- > 0;) {
    const std::uint64_t d =
        static_cast<std::uint64_t>(digits[k] - '0') * mul + carry;
    digits[k] = static_cast<char>('0' + d % 10);
    carry = d / 10;
  }
  std::string head;
  for (; carry != 0; carry /= 10) {
    head += static_cast<char>('0' + carry % 10);
  }
  std::reverse(head.begin(), head.end());
  digits.insert(0, head);
  // digits /= den (1, 3 or 9), the remainder kept.
  std::uint64_t rem = 0;
  for (char& c : digits) {
    const std::uint64_t d = rem * 10 + static_cast<std::uint64_t>(c - '0');
    c = static_cast<char>('0' + d / den);
    rem = d % den;
  }
  std::string out = minus ? "-" : "";
  out += digits;
  if (rem != 0) {
    // The repeating digit of rem / den, to one place past the finest
    // halfway point between doubles near the value: a value of at least
    // 2^e has its halfway points at multiples of 2^(e - 53), which have
    // 53 - e decimal places. e is bounded below from the decimal magnitude
    // (10^m <= value, log2(10) between 3 and 4).
    std::size_t lead = 0;
    while (lead < digits.size() && digits[lead] == '0') {
      ++lead;
    }
    const long long m = static_cast<long long>(digits.size() - lead) - 1 +
                        exp10 - (lead == digits.size() ? 1 : 0);
    const long long e = m >= 0 ? 3 * m : 4 * m - 1;
    const long long places =
        std::max(1LL, std::min(std::max(0LL, 54 - e) + 1, 1078LL) + exp10);
    out += '.';
    out.append(static_cast<std::size_t>(places),
               static_cast<char>('0' + rem * (9 / den)));
    out += '1';
  }
  out += 'e';
  out += std::to_string(exp10);
  const auto r = std::from_chars(out.data(), out.data() + out.size(), value);
  if (r.ec == std::errc::result_out_of_range) {
    value = std::strtod(out.c_str(), nullptr);
    return !std::isinf(value);
  }
  return r.ec == std::errc();
}

// hh:mm[:ss[.f]] at p. Moves p past it; whole receives the whole seconds,
// frac the fraction digits as a number and digits their count.
bool clock_at(std::string_view t, std::size_t& p, long long& whole,
              unsigned& frac, int& digits) {
  unsigned h = 0;
  unsigned m = 0;
  unsigned s = 0;
  if (!digits_at(t, p, 2, h) || p + 2 >= t.size() || t[p + 2] != ':' ||
      !digits_at(t, p + 3, 2, m) || h > 23 || m > 59) {
    return false;
  }
  p += 5;
  frac = 0;
  digits = 0;
  if (p < t.size() && t[p] == ':') {
    if (!digits_at(t, p + 1, 2, s) || s > 59) {
      return false;
    }
    p += 3;
    if (p < t.size() && (t[p] == '.' || t[p] == ',')) {
      ++p;
      while (p < t.size() && is_digit(t[p])) {
        if (digits == 9) {
          return false;
        }
        frac = frac * 10 + static_cast<unsigned>(t[p] - '0');
        ++digits;
        ++p;
      }
      if (digits == 0) {
        return false;
      }
    }
  }
  whole = static_cast<long long>(h) * 3600 + static_cast<long long>(m) * 60 + s;
  return true;
}

double seconds_of(long long whole, unsigned frac, int digits) {
  return static_cast<double>(whole) +
         static_cast<double>(frac) / powers[digits];
}

// floor(x) as whole seconds and the fraction rounded to `decimals` digits
// (carried into the seconds when it rounds to 1).
void split_seconds(double x, int decimals, long long& whole, long long& frac) {
  const double f = std::floor(x);
  whole = static_cast<long long>(f);
  const double scale = powers[decimals];
  frac = static_cast<long long>(std::llround((x - f) * scale));
  if (frac >= static_cast<long long>(scale)) {
    frac -= static_cast<long long>(scale);
    ++whole;
  }
}

// v in decimal with at least `width` digits (zeros in front), after a '-'
// when negative; std::to_string rather than printf's %lld, which not every
// C library reads.
std::string padded(long long v, std::size_t width) {
  std::string digits = std::to_string(v < 0 ? -v : v);
  if (digits.size() < width) {
    digits.insert(0, width - digits.size(), '0');
  }
  return v < 0 ? "-" + digits : digits;
}

long long floor_div(long long a, long long b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

std::string fraction_text(long long frac, int decimals) {
  if (decimals == 0) {
    return "";
  }
  return "." + padded(frac, static_cast<std::size_t>(decimals));
}

std::string nonfinite(double x) {
  return std::isnan(x) ? "nan" : x > 0 ? "inf" : "-inf";
}

// Beyond about 250 000 years the calendar's arithmetic would overflow.
constexpr double calendar_limit = 8e12;

// A value the calendar cannot show (NaN, an infinity, or past the limit),
// as a number.
std::string beyond_calendar(double x) {
  if (!std::isfinite(x)) {
    return nonfinite(x);
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.17g", x);
  return buf;
}

std::string instant_text(double x, int decimals, char sep, bool seconds,
                         bool clock, bool zone) {
  if (!(std::fabs(x) <= calendar_limit)) {
    return beyond_calendar(x);
  }
  long long whole = 0;
  long long frac = 0;
  split_seconds(x, decimals, whole, frac);
  const long long days = floor_div(whole, 86400);
  const long long rem = whole - days * 86400;
  long long y = 0;
  unsigned m = 0;
  unsigned d = 0;
  civil_from_days(days, y, m, d);
  std::string out = padded(y, 4) + "-" + padded(m, 2) + "-" + padded(d, 2);
  if (!clock) {
    return out;
  }
  out += sep + padded(rem / 3600, 2) + ":" + padded(rem / 60 % 60, 2);
  if (seconds) {
    out += ":" + padded(rem % 60, 2) + fraction_text(frac, decimals);
  }
  return zone ? out + "Z" : out;
}

std::string clock_text(double x, int decimals, bool seconds) {
  if (!(std::fabs(x) <= calendar_limit)) {
    return beyond_calendar(x);
  }
  const bool minus = x < 0;
  long long whole = 0;
  long long frac = 0;
  split_seconds(std::fabs(x), decimals, whole, frac);
  std::string out = std::string(minus ? "-" : "") + padded(whole / 3600, 2) +
                    ":" + padded(whole / 60 % 60, 2);
  if (seconds) {
    out += ":" + padded(whole % 60, 2) + fraction_text(frac, decimals);
  }
  return out;
}

// Whether x is a whole multiple of `step` seconds (fmod is exact).
bool whole_at(double x, double step) {
  return !std::isfinite(x) || std::fmod(x, step) == 0;
}

bool exact_at(double x, int decimals) {
  if (!std::isfinite(x)) {
    return true;
  }
  const double f = x - std::floor(x);
  const double q = f * powers[decimals];
  // The fraction of a value near 1.7e9 s is known to about 2.4e-7 s.
  const double tolerance =
      std::max(1e-3, std::ldexp(std::fabs(x), -50) * powers[decimals]);
  return std::fabs(q - std::round(q)) <= tolerance;
}

int fewest_decimals(double x) {
  for (int d = 0; d < 9; ++d) {
    if (exact_at(x, d)) {
      return d;
    }
  }
  return 9;
}

} // namespace

long long days_from_civil(long long y, unsigned m, unsigned d) {
  y -= m <= 2 ? 1 : 0;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

void civil_from_days(long long z, long long& y, unsigned& m, unsigned& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<long long>(yoe) + era * 400 + (m <= 2 ? 1 : 0);
}

bool parse_instant(std::string_view t, double& seconds, bool& naive) {
  unsigned y = 0;
  unsigned mo = 0;
  unsigned d = 0;
  if (t.size() == 7 && digits_at(t, 0, 4, y) && t[4] == '-' &&
      digits_at(t, 5, 2, mo) && mo >= 1 && mo <= 12) {
    // A year and a month (2024-01): the first instant of that month.
    naive = true;
    seconds = static_cast<double>(days_from_civil(y, mo, 1) * 86400);
    return true;
  }
  if (t.size() < 10 || !digits_at(t, 0, 4, y) || t[4] != '-' ||
      !digits_at(t, 5, 2, mo) || t[7] != '-' || !digits_at(t, 8, 2, d) ||
      mo < 1 || mo > 12 || d < 1 || d > month_days(y, mo)) {
    return false;
  }
  long long whole = days_from_civil(y, mo, d) * 86400;
  unsigned frac = 0;
  int digits = 0;
  std::size_t p = 10;
  naive = true;
  if (p < t.size()) {
    if (t[p] != 'T' && t[p] != ' ') {
      return false;
    }
    ++p;
    long long clock = 0;
    if (!clock_at(t, p, clock, frac, digits)) {
      return false;
    }
    whole += clock;
    if (p < t.size() && t[p] == 'Z') {
      naive = false;
      ++p;
    } else if (p < t.size() && (t[p] == '+' || t[p] == '-')) {
      const long long sign = t[p] == '-' ? -1 : 1;
      unsigned oh = 0;
      unsigned om = 0;
      if (!digits_at(t, p + 1, 2, oh) || oh > 23) {
        return false;
      }
      p += 3;
      // +01, +0100 or +01:00; a ':' needs the minutes after it.
      const bool colon = p < t.size() && t[p] == ':';
      p += colon ? 1 : 0;
      if ((colon || p < t.size()) && (!digits_at(t, p, 2, om) || om > 59)) {
        return false;
      }
      p = p < t.size() ? p + 2 : p;
      naive = false;
      whole -= sign * (static_cast<long long>(oh) * 3600 +
                       static_cast<long long>(om) * 60);
    }
    if (p != t.size()) {
      return false;
    }
  }
  seconds = seconds_of(whole, frac, digits);
  return true;
}

bool parse_time_of_day(std::string_view t, double& seconds) {
  std::size_t p = 0;
  long long whole = 0;
  unsigned frac = 0;
  int digits = 0;
  if (!clock_at(t, p, whole, frac, digits) || p != t.size()) {
    return false;
  }
  seconds = seconds_of(whole, frac, digits);
  return true;
}

double unit_nanoseconds(std::string_view u) {
  if (u == "ns") {
    return 1;
  }
  if (u == "us" || u == "\xC2\xB5s" || u == "\xCE\xBCs") {
    return 1e3;
  }
  if (u == "ms") {
    return 1e6;
  }
  if (u == "s") {
    return 1e9;
  }
  if (u == "min") {
    return 60e9;
  }
  if (u == "h") {
    return 3600e9;
  }
  return 0;
}

bool parse_duration(std::string_view t, double unit_ns, double& value) {
  std::size_t cut = t.size();
  while (cut > 0 && !is_digit(t[cut - 1]) && t[cut - 1] != '.') {
    --cut;
  }
  std::string_view number = t.substr(0, cut);
  std::string_view unit = t.substr(cut);
  while (!unit.empty() && unit.front() == ' ') {
    unit.remove_prefix(1);
  }
  if (!number.empty() && number.front() == '+') {
    number.remove_prefix(1);
  }
  double x = 0;
  const char* end = number.data() + number.size();
  const auto [ptr, ec] = std::from_chars(number.data(), end, x);
  if (number.empty() || ec != std::errc() || ptr != end) {
    return false;
  }
  if (unit.empty()) {
    value = x;
    return true;
  }
  const double ns = unit_nanoseconds(unit);
  if (ns == 0) {
    return false;
  }
  if (ns == unit_ns || !std::isfinite(x) || x == 0) {
    value = x;
    return true;
  }
  return scaled_decimal(number, static_cast<std::uint64_t>(ns),
                        static_cast<std::uint64_t>(unit_ns), value);
}

double time_step(double s) {
  static const double steps[] = {
      1,     2,     5,     10,    15,        30,        60,
      120,   300,   600,   900,   1800,      3600,      7200,
      10800, 21600, 43200, 86400, 2 * 86400, 7 * 86400, 14 * 86400};
  if (!(s > 1) || !std::isfinite(s)) {
    return s;
  }
  for (const double step : steps) {
    if (step >= s) {
      return step;
    }
  }
  return std::ceil(s / (28 * 86400)) * (28 * 86400);
}

std::vector<double> calendar_edges(double step, double lo, double hi,
                                   std::size_t max_edges) {
  std::vector<double> edges;
  constexpr double day = 86400;
  // The mean month and year of the Gregorian calendar, to compare steps.
  constexpr double month = 365.2425 * day / 12;
  constexpr double year = 365.2425 * day;
  if (!(step > day) || !(lo <= hi) || !(std::fabs(lo) <= calendar_limit) ||
      !(std::fabs(hi) <= calendar_limit)) {
    return edges;
  }
  enum class unit { days, months, years };
  unit u = unit::years;
  long long k = 1;
  if (step <= 2 * day) {
    u = unit::days;
    k = 2;
  } else if (step <= 7 * day) {
    u = unit::days;
    k = 7;
  } else if (step <= 6 * month) {
    u = unit::months;
    k = step <= month ? 1 : step <= 3 * month ? 3 : 6;
  } else {
    // 1, 2, 5, 10, 20, 50, ... years.
    static const long long mantissas[] = {1, 2, 5};
    for (long long scale = 1;; scale *= 10) {
      const long long* m = std::find_if(
          std::begin(mantissas), std::end(mantissas), [&](long long x) {
            return static_cast<double>(x * scale) * year >= step;
          });
      if (m != std::end(mantissas)) {
        k = *m * scale;
        break;
      }
    }
  }
  const long long first_day =
      floor_div(static_cast<long long>(std::floor(lo)), 86400);
  long long y = 0;
  unsigned m = 0;
  unsigned d = 0;
  civil_from_days(first_day, y, m, d);
  // Unit i's start in seconds: days from 1970-01-01 (weeks from a Monday),
  // months from January of year 0, years from year 0.
  long long i = 0;
  switch (u) {
  case unit::days:
    // 1970-01-05 was a Monday: weeks start 4 days after the epoch.
    i = k == 7 ? floor_div(first_day - 4, 7) : floor_div(first_day, k);
    break;
  case unit::months:
    i = floor_div(y * 12 + static_cast<long long>(m) - 1, k);
    break;
  case unit::years:
    i = floor_div(y, k);
    break;
  }
  const auto start = [&](long long n) {
    switch (u) {
    case unit::days:
      return static_cast<double>((k == 7 ? n * 7 + 4 : n * k) * 86400);
    case unit::months: {
      const long long index = n * k;
      return static_cast<double>(
          days_from_civil(
              floor_div(index, 12),
              static_cast<unsigned>(index - floor_div(index, 12) * 12) + 1, 1) *
          86400);
    }
    case unit::years:
      break;
    }
    return static_cast<double>(days_from_civil(n * k, 1, 1) * 86400);
  };
  edges.push_back(start(i));
  do {
    edges.push_back(start(++i));
    if (edges.size() > max_edges) {
      return {};
    }
  } while (edges.back() < hi);
  return edges;
}

std::string iso_instant(double seconds, int decimals) {
  return instant_text(seconds, decimals, 'T', true, true, true);
}

std::string iso_time_of_day(double seconds, int decimals) {
  return clock_text(seconds, decimals, true);
}

time_text::time_text(const std::vector<double>& v, time_kind kind)
    : kind_(kind) {
  bool days = kind == time_kind::instant;
  bool minutes = true;
  for (const double x : v) {
    days = days && whole_at(x, 86400);
    minutes = minutes && whole_at(x, 60);
  }
  if (days) {
    clock_ = false;
    return;
  }
  if (minutes) {
    seconds_ = false;
    return;
  }
  for (int d = 0; d <= 6; ++d) {
    bool all = true;
    for (const double x : v) {
      all = all && exact_at(x, d);
    }
    if (all) {
      decimals_ = d;
      return;
    }
  }
  for (int d = 0; d <= 9; ++d) {
    decimals_ = d;
    bool distinct = true;
    for (std::size_t i = 1; i < v.size() && distinct; ++i) {
      distinct = v[i] == v[i - 1] || (*this)(v[i]) != (*this)(v[i - 1]);
    }
    if (distinct) {
      return;
    }
  }
}

std::string time_text::operator()(double x) const {
  return kind_ == time_kind::instant
             ? instant_text(x, decimals_, ' ', seconds_, clock_, false)
             : clock_text(x, decimals_, seconds_);
}

std::string iso_text(double x, time_kind kind) {
  const int d = std::isfinite(x) ? fewest_decimals(x) : 0;
  return kind == time_kind::instant ? iso_instant(x, d) : iso_time_of_day(x, d);
}

time_kind first_value_kind(std::string_view value, const std::string& name,
                           std::string& note) {
  double x = 0;
  bool naive = false;
  note.clear();
  if (parse_instant(value, x, naive)) {
    note = name + ": " + quote_bytes(value) +
           " reads as a date: the values are instants, in seconds since "
           "1970-01-01 UTC";
    return time_kind::instant;
  }
  if (parse_time_of_day(value, x)) {
    note = name + ": " + quote_bytes(value) +
           " reads as a time of day: the values are seconds since midnight";
    return time_kind::time_of_day;
  }
  return time_kind::none;
}

} // namespace hist
} // namespace xelo
