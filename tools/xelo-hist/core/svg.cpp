// The SVG chart. Every text's box is estimated from the font's advance
// widths (text_width) before it is placed, so that labels are thinned or
// turned instead of overlapping, and the margins grow to hold them.
#include "output.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace xelo {
namespace hist {

namespace {

// The tool's picture is 800 pixels wide, its plot 300 high; a narrower
// one (the page's, drawn for a phone) keeps the text's sizes, so that it
// shows fewer ticks, and a lower plot.
constexpr double default_w = 800;
constexpr double min_w = 240;
constexpr double max_w = 4000;
// matplotlib's default sizes: 10 pt for the ticks and the axis titles,
// 12 pt for the title (at 96 pixels to the inch).
constexpr double tick_font = 10.0 * 96 / 72;
constexpr double title_font = 16;
constexpr double axis_font = 10.0 * 96 / 72;
constexpr double footer_font = 12;
constexpr double pad = 8;        // from the picture's edge
constexpr double label_gap = 10; // between neighbouring tick labels

// The length of the well-formed UTF-8 sequence of a character other than
// ASCII at s[i] (no overlong form, no surrogate, at most U+10FFFF), or 0.
std::size_t utf8_length(const std::string& s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  const std::size_t n = c >= 0xC2 && c <= 0xDF   ? 2
                        : c >= 0xE0 && c <= 0xEF ? 3
                        : c >= 0xF0 && c <= 0xF4 ? 4
                                                 : 0;
  if (n == 0 || i + n > s.size()) {
    return 0;
  }
  for (std::size_t k = 1; k < n; ++k) {
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
      return 0;
    }
  }
  const auto c1 = static_cast<unsigned char>(s[i + 1]);
  if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F) ||
      (c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 > 0x8F)) {
    return 0;
  }
  return n;
}

// s as it will be drawn: well-formed UTF-8 (a column named "température")
// kept, control characters and bytes that are no UTF-8 replaced by '?', so
// that the document is well-formed whatever the input's names hold.
std::string drawable(const std::string& s) {
  std::string t;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x7F) {
      t += s[i];
      continue;
    }
    const std::size_t n = c >= 0x80 ? utf8_length(s, i) : 0;
    if (n == 0) {
      t += '?';
      continue;
    }
    t.append(s, i, n);
    i += n - 1;
  }
  return t;
}

// Text for XML: drawable, with the markup characters escaped.
std::string xml_text(const std::string& s) {
  std::string out;
  for (const char ch : drawable(s)) {
    switch (ch) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    case '\'':
      out += "&apos;";
      break;
    default:
      out += ch;
    }
  }
  return out;
}

} // namespace

// One pass: a text's width is the sum of its characters' widths, so the
// longest prefix that fits beside "..." is found by adding each once (in
// whole thousandths of an em, so the sum is exact).
std::string fit_text(const std::string& text, double size, double width) {
  std::string t = drawable(text);
  if (text_width(t, size) <= width) {
    return t;
  }
  double units = text_units("...");
  std::size_t cut = 0;
  while (cut < t.size()) {
    std::size_t next = cut + 1;
    while (next < t.size() &&
           (static_cast<unsigned char>(t[next]) & 0xC0) == 0x80) {
      ++next;
    }
    units += text_units(t.substr(cut, next - cut));
    if (units / 1000.0 * size > width) {
      break;
    }
    cut = next;
  }
  return t.substr(0, cut) + "...";
}

namespace {

std::string px(double x) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", x);
  return buf;
}

// A size of the picture: whole pixels without a decimal point ("800").
std::string dim(double x) {
  if (x == std::floor(x)) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", x);
    return buf;
  }
  return px(x);
}

// An axis: the range it shows (in its own scale: log10 of the value on a
// log axis) and its ticks with their labels.
struct axis {
  double lo = 0;
  double hi = 1;
  bool log = false;
  std::vector<double> ticks; // values
  std::vector<std::string> labels;
  /// Added to every label's value (empty: none), drawn once at the axis's
  /// end as matplotlib does: "+1.70335G".
  std::string offset;
  time_kind time = time_kind::none; // instants or times of day: time ticks

  double scaled(double v) const { return log ? std::log10(v) : v; }
  // 0 at lo, 1 at hi.
  double fraction(double v) const { return (scaled(v) - lo) / (hi - lo); }
};

// The multiples of step from lo to hi (a little slack for rounding).
std::vector<double> multiples(double lo, double hi, double step) {
  std::vector<double> out;
  const double first = std::ceil(lo / step - 1e-9);
  for (int i = 0; i < 1000; ++i) {
    const double k = first + i;
    if (!(k * step <= hi + step * 1e-9)) {
      break;
    }
    out.push_back(k * step + 0.0);
  }
  return out;
}

// 1, 2 and 5 times the powers of ten, from the one at or below x up.
double next_nice(double step) {
  const double p = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
  const double m = step / p;
  return (m < 1.5 ? 2 : (m < 3.5 ? 5 : 10)) * p;
}

double nice_at_or_below(double x) {
  const double p = std::pow(10.0, std::floor(std::log10(x)));
  const double m = x / p;
  return (m >= 5 ? 5 : (m >= 2 ? 2 : 1)) * p;
}

// n as superscript digits: 10⁻³.
std::string superscript(int n) {
  static const char* const digits[] = {"\u2070", "\u00B9", "\u00B2", "\u00B3",
                                       "\u2074", "\u2075", "\u2076", "\u2077",
                                       "\u2078", "\u2079"};
  std::string out = n < 0 ? "\u207B" : "";
  const std::string d = std::to_string(n < 0 ? -n : n);
  for (const char c : d) {
    out += digits[c - '0'];
  }
  return out;
}

// A log axis's tick: 10ⁿ for a power of ten, c×10ⁿ for c from 2 to 9
// times one, else the number itself.
std::string log_label(double t) {
  const int e = static_cast<int>(std::floor(std::log10(t) + 1e-9));
  const double c = t / std::pow(10.0, e);
  const double whole = std::round(c);
  if (std::fabs(c - whole) < 1e-9 && whole >= 1 && whole <= 9) {
    return (whole == 1 ? std::string() : format_number(whole, 1) + "\u00D7") +
           "10" + superscript(e);
  }
  return format_number(t, distinct_digits({t}));
}

// The SI prefix for 10^e, e a multiple of 3 from 3 to 18.
const char* si_prefix(int e) {
  static const char* const p[] = {"k", "M", "G", "T", "P", "E"};
  return p[e / 3 - 1];
}

// Labels of evenly spaced values: with an SI prefix common to the axis
// (25M, 1.5G) when the largest has six digits or more.
std::vector<std::string> si_labels(const std::vector<double>& v) {
  double m = 0;
  for (const double t : v) {
    m = std::max(m, std::fabs(t));
  }
  int e = 0;
  if (m >= 1e5 && std::isfinite(m)) {
    e = std::min(18, 3 * static_cast<int>(std::floor(std::log10(m) / 3)));
  }
  std::vector<double> scaled;
  scaled.reserve(v.size());
  for (const double t : v) {
    scaled.push_back(e == 0 ? t : t / std::pow(10.0, e));
  }
  const int digits = distinct_digits(scaled);
  std::vector<std::string> out;
  out.reserve(scaled.size());
  for (const double t : scaled) {
    const std::string l = format_number(t, digits);
    out.push_back(e == 0 || l == "0" ? l : l + si_prefix(e));
  }
  return out;
}

void label_ticks(axis& a) {
  a.labels.clear();
  a.offset.clear();
  if (a.time == time_kind::instant || a.time == time_kind::time_of_day) {
    const time_text text(a.ticks, a.time);
    for (const double t : a.ticks) {
      a.labels.push_back(text(t));
    }
    return;
  }
  if (a.log) {
    for (const double t : a.ticks) {
      a.labels.push_back(log_label(t));
    }
    return;
  }
  // Ticks that differ only in their sixth significant digit or later read
  // as an offset and their differences from it, as matplotlib writes them.
  if (a.ticks.size() >= 2) {
    double m = 0;
    for (const double t : a.ticks) {
      m = std::max(m, std::fabs(t));
    }
    const double step = a.ticks[1] - a.ticks[0];
    const double span = a.ticks.back() - a.ticks.front();
    if (step > 0 && m > 0 &&
        std::floor(std::log10(m)) - std::floor(std::log10(step)) + 1 > 5) {
      const double p = std::pow(10.0, std::floor(std::log10(span)) + 1);
      const double origin = std::floor(a.ticks.front() / p) * p;
      std::vector<double> rest;
      rest.reserve(a.ticks.size());
      for (const double t : a.ticks) {
        rest.push_back(std::round((t - origin) / step) * step + 0.0);
      }
      a.labels = si_labels(rest);
      // The offset in full, with the prefix its size calls for.
      const double big = std::fabs(origin);
      const int e = big >= 1e5 ? std::min(18, 3 * static_cast<int>(std::floor(
                                                      std::log10(big) / 3)))
                               : 0;
      a.offset = (origin < 0 ? "" : "+") +
                 (e == 0 ? shortest(origin)
                         : shortest(origin / std::pow(10.0, e)) + si_prefix(e));
      return;
    }
  }
  a.labels = si_labels(a.ticks);
}

// The first days of every `months`-th month (counted from January of year
// 0) from lo to hi, as instants.
std::vector<double> month_ticks(double lo, double hi, long long months) {
  std::vector<double> out;
  long long y = 0;
  unsigned m = 0;
  unsigned d = 0;
  civil_from_days(static_cast<long long>(std::floor(lo / 86400)), y, m, d);
  long long k = (y * 12 + (m - 1)) / months * months;
  for (int i = 0; i < 1000; ++i, k += months) {
    const long long yy = k / 12;
    const auto mm = static_cast<unsigned>(k % 12 + 1);
    const double t = static_cast<double>(days_from_civil(yy, mm, 1)) * 86400;
    if (t > hi) {
      break;
    }
    if (t >= lo) {
      out.push_back(t);
    }
  }
  return out;
}

// Candidate ticks for dates and times, finest first: round seconds,
// minutes, hours and days (days at midnight UTC), then months and years
// for instants.
std::vector<std::vector<double>> time_candidates(const axis& a) {
  std::vector<std::vector<double>> out;
  static const double steps[] = {
      1,     2,     5,     10,    15,        30,        60,
      120,   300,   600,   900,   1800,      3600,      7200,
      10800, 21600, 43200, 86400, 2 * 86400, 7 * 86400, 14 * 86400};
  for (const double step : steps) {
    if (a.time == time_kind::time_of_day && step > 43200) {
      break;
    }
    if (a.time == time_kind::instant && step == 7 * 86400) {
      break; // weeks start on no round date: months next
    }
    const std::vector<double> t = multiples(a.lo, a.hi, step);
    if (t.size() >= 2 && t.size() <= 15) {
      out.push_back(t);
    }
  }
  if (a.time == time_kind::instant) {
    for (const long long months :
         {1LL, 2LL, 3LL, 6LL, 12LL, 24LL, 60LL, 120LL, 240LL, 600LL, 1200LL}) {
      const std::vector<double> t = month_ticks(a.lo, a.hi, months);
      if (t.size() >= 2 && t.size() <= 15) {
        out.push_back(t);
      }
    }
  }
  return out;
}

// Candidate tick sets for a value axis, finest first.
std::vector<std::vector<double>> tick_candidates(const axis& a) {
  std::vector<std::vector<double>> out;
  if (!a.log &&
      (a.time == time_kind::instant || a.time == time_kind::time_of_day)) {
    out = time_candidates(a);
    if (!out.empty()) {
      return out;
    }
  }
  if (a.log) {
    // 1, 2 and 5 times the powers of ten where the range holds fewer than
    // three powers; then every power, every second one, and so on.
    std::vector<double> fine;
    for (int i = 0; i < 700 && std::floor(a.lo) + i <= a.hi; ++i) {
      const double e = std::floor(a.lo) + i;
      for (const double c : {1.0, 2.0, 5.0}) {
        const double v = c * std::pow(10.0, e);
        if (std::log10(v) >= a.lo - 1e-9 && std::log10(v) <= a.hi + 1e-9) {
          fine.push_back(v);
        }
      }
    }
    const double span = a.hi - a.lo;
    for (int k = 1; k <= std::max(1.0, span) && k < 1024; k *= 2) {
      std::vector<double> t;
      const double first = std::ceil(a.lo / k - 1e-9) * k;
      for (int i = 0; i < 700; ++i) {
        const double e = first + i * k;
        if (!(e <= a.hi + 1e-9)) {
          break;
        }
        t.push_back(std::pow(10.0, e));
      }
      if (k == 1 && t.size() < 3 && fine.size() >= 2 && fine.size() <= 15) {
        out.push_back(fine);
      }
      if (t.size() >= 2) {
        out.push_back(t);
      }
    }
    if (!out.empty()) {
      return out;
    }
  }
  const double vlo = a.log ? std::pow(10.0, a.lo) : a.lo;
  const double vhi = a.log ? std::pow(10.0, a.hi) : a.hi;
  double step = nice_at_or_below((vhi - vlo) / 12);
  for (int i = 0; i < 40 && std::isfinite(step) && step > 0; ++i) {
    std::vector<double> t = multiples(vlo, vhi, step);
    if (t.size() < 2) {
      break;
    }
    if (t.size() <= 15) {
      out.push_back(t);
    }
    step = next_nice(step);
  }
  if (out.empty()) {
    out.push_back({vlo, vhi});
  }
  return out;
}

// Where each label's box starts and ends on the x axis: centred on its
// tick, moved inside the picture where it would leave it.
std::vector<std::pair<double, double>>
x_label_spans(const axis& a, double left, double width, double canvas_w) {
  std::vector<std::pair<double, double>> spans;
  for (std::size_t i = 0; i < a.ticks.size(); ++i) {
    const double x = left + a.fraction(a.ticks[i]) * width;
    const double w = text_width(a.labels[i], tick_font);
    double lo = x - w / 2;
    lo = std::min(std::max(lo, pad), canvas_w - pad - w);
    spans.emplace_back(lo, lo + w);
  }
  return spans;
}

bool spans_fit(const std::vector<std::pair<double, double>>& s, double gap) {
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (s[i].first < s[i - 1].second + gap) {
      return false;
    }
  }
  return true;
}

// The x ticks: the finest candidate whose labels fit side by side, else
// the finest whose labels fit turned upright (rotated = true).
void choose_x_ticks(axis& a, double left, double width, double canvas_w,
                    bool& rotated) {
  const std::vector<std::vector<double>> candidates = tick_candidates(a);
  for (const auto& t : candidates) {
    a.ticks = t;
    label_ticks(a);
    if (spans_fit(x_label_spans(a, left, width, canvas_w), label_gap)) {
      rotated = false;
      return;
    }
  }
  rotated = true;
  const double line = tick_font * 1.3 + 4;
  for (const auto& t : candidates) {
    bool fits = true;
    for (std::size_t i = 1; i < t.size() && fits; ++i) {
      fits = (a.fraction(t[i]) - a.fraction(t[i - 1])) * width >= line;
    }
    if (fits) {
      a.ticks = t;
      label_ticks(a);
      return;
    }
  }
  a.ticks = {candidates.back().front(), candidates.back().back()};
  label_ticks(a);
}

// The bars' axis: 0 to a round number above the highest bar, in round
// steps (whole ones for counts); on a log scale, from below the lowest bar
// above 0.
axis count_axis(double widest, double smallest, bool log, bool whole) {
  axis a;
  a.log = log;
  if (!(widest > 0)) {
    widest = 1;
    smallest = 1;
  }
  if (log) {
    const double top = std::log10(widest);
    const double bottom = std::log10(smallest > 0 ? smallest : widest);
    a.lo = std::floor(bottom - 0.3);
    // Up to the next power of ten, which then has its tick.
    a.hi = std::max(std::ceil(top + 0.05), a.lo + 1);
    for (int i = 0; i < 700 && std::ceil(a.lo) + i <= a.hi + 1e-9; ++i) {
      a.ticks.push_back(std::pow(10.0, std::ceil(a.lo) + i));
    }
    if (a.ticks.size() > 8) {
      std::vector<double> thin;
      const std::size_t k = (a.ticks.size() + 7) / 8;
      for (std::size_t i = 0; i < a.ticks.size(); i += k) {
        thin.push_back(a.ticks[i]);
      }
      a.ticks = thin;
    }
    label_ticks(a);
    return a;
  }
  const double w = widest;
  // The smallest round step that makes at most 8 intervals.
  double step = nice_at_or_below(w / 8);
  if (step < w / 8) {
    step = next_nice(step);
  }
  if (whole) {
    step = std::max(1.0, step);
  }
  a.lo = 0;
  a.hi = std::ceil(w * 1.05 / step) * step;
  a.ticks = multiples(0, a.hi, step);
  label_ticks(a);
  return a;
}

// Items packed into lines of at most `width` pixels, `gap` pixels apart.
std::vector<std::vector<std::string>>
pack(const std::vector<std::string>& items, double width, double gap) {
  std::vector<std::vector<std::string>> lines;
  double used = 0;
  for (const std::string& it : items) {
    const std::string t = fit_text(it, footer_font, width);
    const double w = text_width(t, footer_font);
    if (lines.empty() || used + gap + w > width) {
      lines.push_back({t});
      used = w;
    } else {
      lines.back().push_back(t);
      used += gap + w;
    }
  }
  return lines;
}

// The chart of an input without a single number: its title, "no values"
// and the counts of what was read.
std::string empty_chart(const result& r, double canvas_w) {
  const std::string W = dim(canvas_w);
  // The three counts side by side, or one under another when narrow.
  const bool row = canvas_w >= default_w;
  const auto at = [&](int i) {
    return "<text x=\"" +
           std::string(row ? std::to_string(70 + 180 * i) : "20") + "\" y=\"" +
           std::to_string(row ? 380 : 340 + 20 * i) + "\" font-size=\"12\">";
  };
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
         W + "\" height=\"440\" viewBox=\"0 0 " + W +
         " 440\" font-family=\"DejaVu Sans, sans-serif\">\n"
         "<rect width=\"" +
         W + "\" height=\"440\" fill=\"white\"/>\n<text x=\"" +
         dim(canvas_w / 2) + "\" y=\"28\" font-size=\"16\" " +
         "text-anchor=\"middle\">" +
         xml_text(fit_text(r.title, 16, canvas_w - 40)) +
         "</text>\n<text x=\"" + dim(canvas_w / 2) +
         "\" y=\"220\" font-size=\"16\" "
         "text-anchor=\"middle\">no values</text>\n" +
         at(0) + "NaN: " + std::to_string(r.nan) + "</text>\n" + at(1) +
         "missing: " + std::to_string(r.missing) + "</text>\n" + at(2) +
         "total: " + std::to_string(r.total) + "</text>\n</svg>\n";
}

// The chart's frame: the picture's size, the plot's box in it, both axes
// and the footer's lines, all settled before anything is drawn.
struct frame {
  double canvas_w = default_w;
  double canvas_h = 0;
  double plot_w = 0;
  double plot_h = 0;
  double left = 0; // the plot's box
  double top = 0;
  double base = 0;
  // The value axis's ends as drawn: finite even where an edge is infinite.
  double vlo = 0;
  double vhi = 0;
  axis x;
  axis y;
  std::vector<double> shown; // the bars' heights
  bool rotated = false;      // the value axis's labels turned upright
  double offset_y = 0;       // the line of the value axis's offset
  double x_title_y = 0;
  std::vector<std::vector<std::string>> footer;
  double footer_line = footer_font * 1.5;
  double footer_y = 0; // its first line

  double X(double v) const { return left + x.fraction(v) * plot_w; }
  double Y(double c) const {
    const double f = y.log ? (c > 0 ? y.fraction(c) : 0) : c / y.hi;
    return base - std::min(std::max(f, 0.0), 1.0) * plot_h;
  }
};

// The value axis: the bins' range; an infinite first or last edge is
// drawn one bin's width beyond its neighbour.
void value_axis(const result& r, frame& f) {
  const std::vector<double>& e = r.edges;
  const std::size_t m = r.counts.size();
  axis& x = f.x;
  x.log = r.log_x && e.front() > 0;
  x.time = r.time;
  double vlo = e.front();
  double vhi = e.back();
  if (!std::isfinite(vlo)) {
    vlo = m > 1 ? e[1] - (e.back() - e[1]) / static_cast<double>(m - 1)
                : e.back() - 1;
  }
  if (!std::isfinite(vhi)) {
    vhi = m > 1 ? e[m - 1] + (e[m - 1] - vlo) / static_cast<double>(m - 1)
                : vlo + 1;
  }
  x.lo = x.scaled(vlo);
  x.hi = x.scaled(vhi);
  if (!(x.hi > x.lo)) {
    x.hi = x.lo + 1;
  }
  f.vlo = vlo;
  f.vhi = vhi;
}

// The bars' heights and their axis.
void bars_axis(const result& r, frame& f) {
  f.shown = bar_values(r);
  const bool counts_shown = !r.density;
  double widest = 0;
  double smallest = 0;
  for (const double c : f.shown) {
    widest = std::max(widest, c);
    if (c > 0 && (smallest == 0 || c < smallest)) {
      smallest = c;
    }
  }
  f.y = count_axis(widest, smallest, r.log_y, counts_shown);
}

// Margins from the labels they hold.
void margins(const result& r, frame& f) {
  double y_label_w = 0;
  for (const std::string& l : f.y.labels) {
    y_label_w = std::max(y_label_w, text_width(l, tick_font));
  }
  f.left = pad + axis_font * 1.3 + 8 + y_label_w + 8;
  const double right = 24;
  f.plot_w = f.canvas_w - f.left - right;
  f.top = r.title.empty() ? 20 : 56;
  f.base = f.top + f.plot_h;
  choose_x_ticks(f.x, f.left, f.plot_w, f.canvas_w, f.rotated);
  double x_labels_h = tick_font * 1.3;
  if (f.rotated) {
    for (const std::string& l : f.x.labels) {
      x_labels_h = std::max(x_labels_h, text_width(l, tick_font));
    }
  }
  // The offset, when the labels need one, on a line of its own at the
  // axis's right end.
  f.offset_y = f.base + 8 + x_labels_h + 4 + tick_font;
  if (!f.x.offset.empty()) {
    x_labels_h += 4 + tick_font * 1.3;
  }
  f.x_title_y = f.base + 8 + x_labels_h + 8 + axis_font;
}

// The footer: what lies outside the bins, then the summary; and with it
// the picture's height.
void footer_of(const result& r, int digits, frame& f) {
  const std::vector<double>& e = r.edges;
  // With real weights the footer shows their sums.
  const auto amount = [&](std::uint64_t whole, double real) {
    return r.real ? format_number(real, 10) : std::to_string(whole);
  };
  // The outer edges as the text chart writes them: dates and times too.
  const bool clock =
      r.time == time_kind::instant || r.time == time_kind::time_of_day;
  const time_text edge_time(clock ? e : std::vector<double>(), r.time);
  const auto edge_text = [&](double v) {
    return clock ? edge_time(v) : format_number(v, digits);
  };
  std::vector<std::string> counts_items = {
      (r.first_closed ? "below " : "at or below ") + edge_text(e.front()) +
          ": " + amount(r.below, r.real_below),
      "above " + edge_text(e.back()) + ": " + amount(r.above, r.real_above),
      "NaN: " + amount(r.nan, r.real_nan),
      "missing: " + amount(r.missing, r.real_missing),
      "total: " + amount(r.total, r.real_total)};
  if (r.nonpositive) {
    counts_items.insert(counts_items.begin() + 1,
                        "not positive: " + std::to_string(*r.nonpositive));
  }
  f.footer = pack(counts_items, f.canvas_w - 2 * pad, 24);
  const std::vector<std::vector<std::string>> summary = summary_lines(r);
  std::vector<std::string> stats = summary[1];
  stats.insert(stats.begin(), summary[0][1]); // the count
  stats.insert(stats.end(), summary[2].begin(), summary[2].end());
  for (const auto& line : pack(stats, f.canvas_w - 2 * pad, 24)) {
    f.footer.push_back(line);
  }
  f.footer_y = f.x_title_y + 10 + f.footer_line;
  f.canvas_h = f.footer_y +
               f.footer_line * static_cast<double>(f.footer.size() - 1) + 12;
}

// The picture's head, its white ground and the title.
void draw_head(const result& r, const frame& f, std::string& out) {
  const std::string H = px(f.canvas_h);
  const std::string W = dim(f.canvas_w);
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
         W + "\" height=\"" + H + "\" viewBox=\"0 0 " + W + " " + H +
         "\" font-family=\"DejaVu Sans, sans-serif\">\n"
         "<rect width=\"" +
         W + "\" height=\"" + H + "\" fill=\"white\"/>\n";
  if (!r.title.empty()) {
    out += "<text x=\"" + dim(f.canvas_w / 2) +
           "\" y=\"32\" font-size=\"16\" text-anchor=\"middle\">" +
           xml_text(fit_text(r.title, title_font, f.canvas_w - 2 * pad)) +
           "</text>\n";
  }
}

// Gridlines under the bars.
void draw_grid(const frame& f, std::string& out) {
  out += "<g stroke=\"#e3e3e3\" stroke-width=\"1\">\n";
  for (const double t : f.y.ticks) {
    out += "<line x1=\"" + px(f.left) + "\" y1=\"" + px(f.Y(t)) + "\" x2=\"" +
           px(f.left + f.plot_w) + "\" y2=\"" + px(f.Y(t)) + "\"/>\n";
  }
  for (const double t : f.x.ticks) {
    out += "<line x1=\"" + px(f.X(t)) + "\" y1=\"" + px(f.top) + "\" x2=\"" +
           px(f.X(t)) + "\" y2=\"" + px(f.base) + "\"/>\n";
  }
  out += "</g>\n";
}

// The bars, each with its bin and count as a tooltip.
void draw_bars(const result& r, int digits, const frame& f, std::string& out) {
  const std::vector<double>& e = r.edges;
  const std::size_t m = r.counts.size();
  for (std::size_t i = 0; i < m; ++i) {
    const double a = std::isfinite(e[i]) ? e[i] : f.vlo;
    const double b = std::isfinite(e[i + 1]) ? e[i + 1] : f.vhi;
    const double x0 =
        f.X(std::max(a, f.x.log ? std::pow(10.0, f.x.lo) : f.vlo));
    const double x1 = f.X(b);
    const double y0 = f.Y(f.shown[i]);
    const bool edge = x1 - x0 >= 3;
    const char* open = r.closed_left || (i == 0 && r.first_closed) ? "[" : "(";
    const char* close = r.closed_left && i + 1 < m ? ")" : "]";
    out += "<rect x=\"" + px(x0) + "\" y=\"" + px(y0) + "\" width=\"" +
           px(std::max(0.0, x1 - x0)) + "\" height=\"" + px(f.base - y0) +
           "\" fill=\"#1f77b4\"" +
           (edge ? " stroke=\"white\" stroke-width=\"0.5\"" : "") + "><title>" +
           open + format_number(e[i], digits) + ", " +
           format_number(e[i + 1], digits) + close + ": " +
           (r.real ? shortest(r.real_counts[i]) : std::to_string(r.counts[i])) +
           (r.density || r.cumulative ? " (" + bar_quantity(r) + " " +
                                            format_number(f.shown[i], 4) + ")"
                                      : std::string()) +
           "</title></rect>\n";
  }
}

// Axes, ticks and their labels.
void draw_axes(const frame& f, std::string& out) {
  const axis& x = f.x;
  const axis& y = f.y;
  const double left = f.left;
  const double base = f.base;
  out += "<g stroke=\"#333\" stroke-width=\"1\">\n";
  out += "<line x1=\"" + px(left) + "\" y1=\"" + px(f.top) + "\" x2=\"" +
         px(left) + "\" y2=\"" + px(base) + "\"/>\n";
  out += "<line x1=\"" + px(left) + "\" y1=\"" + px(base) + "\" x2=\"" +
         px(left + f.plot_w) + "\" y2=\"" + px(base) + "\"/>\n";
  for (const double t : y.ticks) {
    out += "<line x1=\"" + px(left - 5) + "\" y1=\"" + px(f.Y(t)) + "\" x2=\"" +
           px(left) + "\" y2=\"" + px(f.Y(t)) + "\"/>\n";
  }
  for (const double t : x.ticks) {
    out += "<line x1=\"" + px(f.X(t)) + "\" y1=\"" + px(base) + "\" x2=\"" +
           px(f.X(t)) + "\" y2=\"" + px(base + 5) + "\"/>\n";
  }
  out += "</g>\n<g font-size=\"10pt\" fill=\"#222\">\n";
  for (std::size_t i = 0; i < y.ticks.size(); ++i) {
    out += "<text x=\"" + px(left - 8) + "\" y=\"" + px(f.Y(y.ticks[i]) + 4) +
           "\" text-anchor=\"end\">" + y.labels[i] + "</text>\n";
  }
  if (f.rotated) {
    for (std::size_t i = 0; i < x.ticks.size(); ++i) {
      const double tx = f.X(x.ticks[i]) + 4;
      const double ty = base + 8;
      out += "<text x=\"" + px(tx) + "\" y=\"" + px(ty) +
             "\" text-anchor=\"end\" transform=\"rotate(-90 " + px(tx) + " " +
             px(ty) + ")\">" + x.labels[i] + "</text>\n";
    }
  } else {
    const auto spans = x_label_spans(x, left, f.plot_w, f.canvas_w);
    for (std::size_t i = 0; i < x.ticks.size(); ++i) {
      out += "<text x=\"" + px(spans[i].first) + "\" y=\"" +
             px(base + 8 + tick_font) + "\">" + x.labels[i] + "</text>\n";
    }
  }
  if (!x.offset.empty()) {
    out += "<text x=\"" + px(left + f.plot_w) + "\" y=\"" + px(f.offset_y) +
           "\" text-anchor=\"end\">" + x.offset + "</text>\n";
  }
  out += "</g>\n";
}

// Axis titles.
void draw_axis_titles(const result& r, const frame& f, std::string& out) {
  const std::string xl = fit_text(r.xlabel, axis_font, f.plot_w);
  const std::string yl = fit_text(r.ylabel, axis_font, f.plot_h);
  out += "<text x=\"" + px(f.left + f.plot_w / 2) + "\" y=\"" +
         px(f.x_title_y) + "\" font-size=\"10pt\" text-anchor=\"middle\">" +
         xml_text(xl) + "</text>\n";
  const double yx = pad + axis_font;
  const double yy = f.top + f.plot_h / 2;
  out +=
      "<text x=\"" + px(yx) + "\" y=\"" + px(yy) +
      "\" font-size=\"10pt\" text-anchor=\"middle\" transform=\"rotate(-90 " +
      px(yx) + " " + px(yy) + ")\">" + xml_text(yl) + "</text>\n";
}

// The footer, one text per line, its items set apart by fixed gaps
// (spaces would collapse).
void draw_footer(const frame& f, std::string& out) {
  for (std::size_t k = 0; k < f.footer.size(); ++k) {
    out += "<text x=\"" + px(pad) + "\" y=\"" +
           px(f.footer_y + f.footer_line * static_cast<double>(k)) +
           "\" font-size=\"12\" fill=\"#222\">";
    for (std::size_t i = 0; i < f.footer[k].size(); ++i) {
      out += std::string("<tspan") + (i == 0 ? "" : " dx=\"24\"") + ">" +
             xml_text(f.footer[k][i]) + "</tspan>";
    }
    out += "</text>\n";
  }
}

} // namespace

std::string svg_chart(const result& r, double width) {
  frame f;
  f.canvas_w = std::isfinite(width)
                   ? std::min(std::max(std::round(width), min_w), max_w)
                   : default_w;
  f.plot_h = std::min(300.0, std::max(180.0, f.canvas_w * 0.375));
  if (r.edges.empty()) {
    return empty_chart(r, f.canvas_w);
  }
  const int digits = shown_digits(r);
  value_axis(r, f);
  bars_axis(r, f);
  margins(r, f);
  footer_of(r, digits, f);
  std::string out;
  draw_head(r, f, out);
  draw_grid(f, out);
  draw_bars(r, digits, f, out);
  draw_axes(f, out);
  draw_axis_titles(r, f, out);
  draw_footer(f, out);
  out += "</svg>\n";
  return out;
}

} // namespace hist
} // namespace xelo
