/*
 * Turns a finished histogram result into a text chart, a CSV table or a JSON object, each returned
 * as one string. The text chart builds rows from the result, lays them out as aligned columns,
 * then adds bars scaled to the widest amount and a wrapped summary. CSV and JSON skip the rows and
 * read the result directly, but share the density and running-count helpers with the chart, so the
 * formats agree on the amounts. A result without edges has no bins, and the chart and the CSV
 * return early for it. Nothing is kept from call to call.
 */
#include "output.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>

namespace xelo {
namespace hist {

namespace {

// The values whose printed forms must differ: min and max, and the edges.
int text_digits(const result& r) {
  // The edges and the min/max pair are checked apart, since distinct_digits compares neighbours
  // only and min and max are not neighbours of the edges. The larger answer serves both, so rows
  // and summary print with one precision.
  std::vector<double> v = r.edges;
  int d = distinct_digits(v);
  if (r.has_numbers) {
    d = std::max(d, distinct_digits({r.min, r.max}));
  }
  return d;
}

// One line of the chart. rows_of puts the bins first, so row i is bin i and the rows from
// counts.size() on are the ones outside the bins; text_chart splits the list there.
struct row {
  std::string label;
  std::string count;              ///< the count, or with real weights the sum
  std::vector<std::string> extra; ///< density, cumulative: bins only
  double shown = 0;               ///< the bar's length on the bars' scale
  // False for the rows outside the bins when the bars show a density or a running count, amounts
  // that exist for bins alone.
  bool has_bar = true;
};

// A count as the writers show it: the whole count, or the real sum in the
// shortest form that reads back as the same double.
std::string count_text(const result& r, std::uint64_t whole, double real) {
  return r.real ? shortest(real) : std::to_string(whole);
}

// The same for people: a real sum with 10 significant digits.
std::string shown_count(const result& r, std::uint64_t whole, double real) {
  return r.real ? format_number(real, 10) : std::to_string(whole);
}

// The bins' --density and --cumulative columns, worked out once for the
// writers that show them: each() hands bin i's cells to them in the
// columns' order, the density, then the running count (or real sum).
class bin_columns {
public:
  explicit bin_columns(const result& r) : r_(r) {
    if (r.density) {
      density_ = densities(r);
    }
    if (r.cumulative) {
      whole_ = cumulative_counts(r);
      // Whole counts get zeros here, so each() can index real_ next to whole_ without a test. The
      // zeros are never printed, because shown_count and count_text read the real number only when
      // r.real is set.
      real_ = r.real ? real_cumulative(r)
                     : std::vector<double>(r.counts.size(), 0.0);
    }
  }
  // A column that was not asked for makes no call, so a caller that appends a cell per call ends
  // up with as many cells as there are extra header names.
  template <class Density, class Running>
  void each(std::size_t i, Density density, Running running) const {
    if (r_.density) {
      density(density_[i]);
    }
    if (r_.cumulative) {
      running(whole_[i], real_[i]);
    }
  }

private:
  // Held by reference: the result must outlive this object. The writers here keep it as a local
  // beside their own reference.
  const result& r_;
  std::vector<double> density_;
  std::vector<std::uint64_t> whole_;
  std::vector<double> real_;
};

// A bar's length for a count: the count, or a real sum when it is above 0
// and finite.
double bar_size(const result& r, std::uint64_t whole, double real) {
  // Real weights can sum to a negative, infinite or NaN amount, which has no drawable length.
  // Whole counts are unsigned and need no such test.
  return r.real ? (real > 0 && std::isfinite(real) ? real : 0.0)
                : static_cast<double>(whole);
}

// Durations are left out on purpose: they print as plain numbers with a unit, not as a date or a
// clock time.
bool clock_values(const result& r) {
  return r.time == time_kind::instant || r.time == time_kind::time_of_day;
}

// The values as the text shows them: numbers with `digits` significant
// digits, or dates and times in one form for the edges, min and max.
class shown_values {
public:
  /// edges: the form of the edges alone (the rows), else that of the
  /// min and max (the summary).
  shown_values(const result& r, int digits, bool edges)
      : digits_(digits), times_(context(r, edges), r.time),
        clock_(clock_values(r)) {}
  std::string operator()(double x) const {
    return clock_ ? times_(x) : format_number(x, digits_);
  }

private:
  // The list from which time_text gets its common form; plain numbers need none. Without numbers
  // there is no min or max to go by, so the edges stand in.
  static std::vector<double> context(const result& r, bool edges) {
    if (!clock_values(r)) {
      return {};
    }
    if (edges) {
      return r.edges;
    }
    return r.has_numbers ? std::vector<double>{r.min, r.max} : r.edges;
  }
  int digits_;
  time_text times_;
  bool clock_;
};

// The bins' rows, then below, above, NaN and (when not 0) missing. With
// --density or --cumulative the bins carry those columns and only they
// have bars.
std::vector<row> rows_of(const result& r, int digits) {
  // Needs at least one edge, since the rows below and above read e[0] and e[bins]. Both callers
  // return early when r.edges is empty.
  const shown_values num(r, digits, true);
  const std::vector<double>& e = r.edges;
  const std::size_t bins = r.counts.size();
  const bool extras = r.density || r.cumulative;
  const std::vector<double> shown = bar_values(r);
  const bin_columns columns(r);
  std::vector<row> rows;
  // Room for the four rows that can follow the bins: below, above, NaN and missing.
  rows.reserve(bins + 4);
  const auto real_at = [&](std::size_t i) {
    return r.real ? r.real_counts[i] : 0.0;
  };
  for (std::size_t i = 0; i < bins; ++i) {
    // (a, b], the first maybe [a, b]; or [a, b), the last [a, b].
    const char* open = r.closed_left || (i == 0 && r.first_closed) ? "[" : "(";
    // For edges 0, 1, 2 the labels are [0, 1) and [1, 2] when closed_left is set; otherwise (0, 1]
    // and (1, 2], with the first written [0, 1] if first_closed is set.
    const char* close = r.closed_left && i + 1 < bins ? ")" : "]";
    row x{open + num(e[i]) + ", " + num(e[i + 1]) + close,
          shown_count(r, r.counts[i], real_at(i)),
          {},
          shown[i],
          true};
    columns.each(
        i, [&](double d) { x.extra.push_back(format_number(d, 4)); },
        [&](std::uint64_t whole, double real) {
          x.extra.push_back(shown_count(r, whole, real));
        });
    rows.push_back(x);
  }
  const auto outside = [&](std::string label, std::uint64_t whole,
                           double real) {
    row x{std::move(label),
          shown_count(r, whole, real),
          {},
          bar_size(r, whole, real),
          !extras};
    // Blank cells, as many as a bin's row has, keep these rows as wide as the others in the table.
    // With no bins there is no row to copy the number from, hence the test.
    x.extra.resize(rows.empty() ? 0 : rows.front().extra.size());
    rows.push_back(x);
  };
  // A first bin that takes its lower edge leaves only smaller values outside, so "<"; otherwise a
  // value equal to that edge is outside too, so "<=".
  outside((r.first_closed ? "< " : "<= ") + num(e[0]), r.below, r.real_below);
  outside("> " + num(e[bins]), r.above, r.real_above);
  outside("NaN", r.nan, r.real_nan);
  // Either number brings up the row: with real weights the whole count and the sum are separate
  // amounts, and one can be 0 while the other is not.
  if (r.missing != 0 || (r.real && r.real_missing != 0)) {
    outside("missing", r.missing, r.real_missing);
  }
  return rows;
}

std::string bar(double value, double widest, std::size_t width, bool ascii) {
  // Written as negated comparisons so that a NaN also ends here, and so that the division below
  // never has a zero divisor.
  if (!(widest > 0) || !(value > 0)) {
    return "";
  }
  // Length in eighths of a character, rounded to nearest.
  const double eighths = value / widest * static_cast<double>(width) * 8.0;
  // For value 1, widest 3 and width 10 this is 26.67, rounded to 27: three full blocks and a
  // three-eighths block, or in ASCII (27 + 4) / 8 = 3 signs.
  auto n = static_cast<std::size_t>(std::llround(eighths));
  if (ascii) {
    // Adding 4 rounds to the nearest whole character. At least one sign is kept, so a small amount
    // still looks different from none.
    const std::size_t chars = std::max<std::size_t>((n + 4) / 8, 1);
    return std::string(chars, '#');
  }
  n = std::max<std::size_t>(n, 1);
  // Indexed by the eighths left over after the full blocks. Entry 0 is empty, so a length that is
  // a whole number of characters gets no extra block.
  static const char* const partial[] = {"",       "\u258F", "\u258E", "\u258D",
                                        "\u258C", "\u258B", "\u258A", "\u2589"};
  std::string out;
  // Each block character takes 3 bytes in UTF-8: n / 8 full ones and at most one partial.
  out.reserve(3 * (n / 8 + 1));
  for (std::size_t i = 0; i < n / 8; ++i) {
    out += "\u2588";
  }
  out += partial[n % 8];
  return out;
}

// The rows' columns as printed before the bar: the label, the count and
// the extra columns, each right-aligned in its column, with the header row
// first when there are extra columns.
struct table {
  std::vector<std::string> lines;
  std::vector<std::string> header; // empty without extra columns
  std::size_t width = 0;           // of the longest line
};

// Works in two passes: the first finds each column's width over all rows and header names, the
// second pads the cells to it. Each row must have one extra cell per extra header name, or none,
// as rows_of makes them.
table table_of(const std::vector<row>& rows, const result& r) {
  std::vector<std::string> names;
  if (r.density || r.cumulative) {
    names.emplace_back("count");
    if (r.density) {
      names.emplace_back("density");
    }
    if (r.cumulative) {
      names.emplace_back("cumulative");
    }
  }
  std::size_t label_w = names.empty() ? 0 : 3; // "bin"
  // One entry for the count and one per extra column. Without header names only the count's entry
  // exists, and the loop that follows does nothing.
  std::vector<std::size_t> col_w(1 + (names.empty() ? 0 : names.size() - 1), 1);
  for (std::size_t k = 0; k < names.size(); ++k) {
    col_w[k] = names[k].size();
  }
  for (const row& x : rows) {
    label_w = std::max(label_w, x.label.size());
    col_w[0] = std::max(col_w[0], x.count.size());
    for (std::size_t k = 0; k < x.extra.size(); ++k) {
      col_w[k + 1] = std::max(col_w[k + 1], x.extra[k].size());
    }
  }
  // The label is padded after its text and the cells before theirs, with two blanks between
  // columns. The subtractions are unsigned and cannot wrap, because the widths are the maxima over
  // the very texts passed here.
  const auto line = [&](const std::string& label,
                        const std::vector<std::string>& cells) {
    std::string out = label;
    out.append(label_w - label.size(), ' ');
    for (std::size_t k = 0; k < col_w.size(); ++k) {
      const std::string c = k < cells.size() ? cells[k] : std::string();
      out.append(col_w[k] - c.size() + 2, ' ');
      out += c;
    }
    return out;
  };
  table t;
  if (!names.empty()) {
    t.lines.push_back(line("bin", names));
  }
  for (const row& x : rows) {
    std::vector<std::string> cells{x.count};
    cells.insert(cells.end(), x.extra.begin(), x.extra.end());
    t.lines.push_back(line(x.label, cells));
  }
  for (const std::string& l : t.lines) {
    t.width = std::max(t.width, l.size());
  }
  // The header is taken out only after the width has been measured with it. From then on lines[i]
  // belongs to rows[i], which text_chart relies on.
  if (!names.empty()) {
    t.header.push_back(t.lines.front());
    t.lines.erase(t.lines.begin());
  }
  return t;
}

// JSON has no way to write an infinity or a NaN, so both become null.
std::string json_number(double x) {
  return std::isfinite(x) ? shortest(x) : std::string("null");
}

// The switch has no default label, so a compiler that warns about unhandled enumerators can point
// here when a method is added. The same holds for method_key.
const char* method_words(percentile_method m) {
  switch (m) {
  case percentile_method::linear:
    return "exact, numpy's linear method";
  case percentile_method::inverted_cdf:
    return "exact, inverted CDF of the weights";
  case percentile_method::within_bins:
    break;
  }
  return "estimated within the bins";
}

const char* method_key(percentile_method m) {
  switch (m) {
  case percentile_method::linear:
    return "linear";
  case percentile_method::inverted_cdf:
    return "inverted_cdf";
  case percentile_method::within_bins:
    break;
  }
  return "within_bins";
}

// The list of percentiles runs parallel to percentile_names, so i indexes both. When p.outside is
// not 0 the value is just a bound: a negative sign with the value 5 prints "< 5", a positive one
// "> 5".
std::string percentile_text(const result& r, std::size_t i, int digits) {
  if (!r.percentiles) {
    return "none";
  }
  const percentile& p = (*r.percentiles)[i];
  const std::string v = shown_values(r, digits, false)(p.value);
  return p.outside < 0 ? "< " + v : p.outside > 0 ? "> " + v : v;
}

// The spread of instants, times of day and durations, a duration: in the
// largest of days, hours, minutes and seconds in which it is at least 1; one
// below a second in seconds, or in the unit of durations when that is finer.
std::string spread_text(const result& r, int digits) {
  const bool clock = clock_values(r);
  if (!clock && r.unit.empty()) {
    return format_number(r.std_dev, digits);
  }
  // Seconds per unit of std_dev. Clock values are already in seconds.
  const double unit_s = clock ? 1 : unit_nanoseconds(r.unit) / 1e9;
  const double s = r.std_dev * unit_s;
  // An infinite or NaN spread would pass or fail every comparison below without meaning, so it is
  // printed in its own unit.
  if (!std::isfinite(s)) {
    return format_number(r.std_dev, digits) + (clock ? " s" : " " + r.unit);
  }
  static const struct {
    const char* name;
    double seconds;
  } units[] = {{"d", 86400}, {"h", 3600}, {"min", 60}, {"s", 1}};
  // The units go from largest to smallest and the first that fits wins: 5400 s is below a day but
  // at least an hour, so it prints as "1.5 h".
  for (const auto& u : units) {
    if (s >= u.seconds) {
      return format_number(s / u.seconds, digits) + " " + u.name;
    }
  }
  // Reached below one second. With a unit of a thousandth of a second, a spread of 0.25 prints as
  // 0.25 of that unit rather than as 0.00025 s.
  return clock || unit_s >= 1 ? format_number(s, digits) + " s"
                              : format_number(r.std_dev, digits) + " " + r.unit;
}

// The summary as lines of "name value" items.
std::vector<std::vector<std::string>> summary_items(const result& r,
                                                    int digits) {
  const shown_values shown(r, digits, false);
  const auto num = [&](double x) {
    return r.has_numbers ? shown(x) : std::string("none");
  };
  // Fixed places: counts, then moments, then percentiles. Lines about time are appended after
  // these three.
  std::vector<std::vector<std::string>> lines(3);
  lines[0] = {"total " + shown_count(r, r.total, r.real_total),
              "count " + shown_count(r, r.count, r.real_count),
              "NaN " + shown_count(r, r.nan, r.real_nan),
              "missing " + shown_count(r, r.missing, r.real_missing)};
  // Present means that the number was worked out, so a 0 is shown as well.
  if (r.nonpositive) {
    lines[0].push_back("<= 0 " + std::to_string(*r.nonpositive));
  }
  lines[1] = {
      "min " + num(r.min), "max " + num(r.max), "mean " + num(r.mean),
      "std " + (r.has_numbers ? spread_text(r, digits) : std::string("none"))};
  for (std::size_t i = 0; i < r.percentile_names.size(); ++i) {
    lines[2].push_back("p" + r.percentile_names[i] + " " +
                       percentile_text(r, i, digits));
  }
  if (r.percentiles) {
    lines[2].push_back(std::string("(") + method_words(r.method) + ")");
  }
  if (r.time == time_kind::instant) {
    lines.push_back({r.naive == 0 ? std::string("times in UTC")
                                  : "times in UTC (" + std::to_string(r.naive) +
                                        (r.naive == 1 ? " value" : " values") +
                                        " without an offset taken as UTC)"});
  } else if (r.time == time_kind::time_of_day) {
    lines.push_back({"times of day"});
  } else if (r.time == time_kind::duration) {
    lines.push_back({"durations in " + r.unit});
  }
  return lines;
}

} // namespace

// to_chars without a precision gives the fewest digits that read back as the same double, and
// ignores the locale. That takes at most 24 characters, well inside the buffer, and no terminating
// zero is written, hence the explicit end.
std::string shortest(double x) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, res.ptr);
}

std::string format_number(double x, int digits) {
  if (std::isnan(x)) {
    return "nan"; // never "-nan"
  }
  if (std::isinf(x)) {
    return x > 0 ? "inf" : "-inf";
  }
  if (x == 0) {
    return "0";
  }
  char buf[400];
  // The decimal exponent after rounding to `digits`.
  std::snprintf(buf, sizeof buf, "%.*e", digits - 1, x);
  // The exponent is read after rounding because rounding can raise it: 999999999999.9 with 4
  // digits becomes 1.000e+12, so e is 12 and the number takes the exponent form below.
  const auto e =
      static_cast<int>(std::strtol(std::strchr(buf, 'e') + 1, nullptr, 10));
  if (e >= -4 && e < 12) {
    // 12.5 with 4 digits has e = 1, so 2 decimals: "12.50", trimmed to "12.5". 123456 with 4
    // digits has e = 5 and gets 0 decimals, so whole digits are kept beyond the digits asked for.
    const int decimals = std::max(0, digits - 1 - e);
    std::snprintf(buf, sizeof buf, "%.*f", decimals, x);
    std::string s = buf;
    // Zeros are trimmed only behind a decimal point; without this test "100" would shrink to "1".
    if (s.find('.') != std::string::npos) {
      s.erase(s.find_last_not_of('0') + 1);
      if (s.back() == '.') {
        s.pop_back();
      }
    }
    if (s == "-0") {
      s = "0";
    }
    return s;
  }
  std::snprintf(buf, sizeof buf, "%.*g", digits, x);
  return buf;
}

// Tries 4 digits and goes up until neighbours print differently: 1.00001 and 1.00002 both give "1"
// at 4 and 5 digits and part at 6. Comparing neighbours is enough for sorted values. Equal
// neighbours are let through, as no precision could part them, and a list of fewer than two values
// gives 4.
int distinct_digits(const std::vector<double>& values) {
  for (int digits = 4; digits < 17; ++digits) {
    bool distinct = true;
    for (std::size_t i = 1; i < values.size() && distinct; ++i) {
      distinct = values[i] == values[i - 1] ||
                 format_number(values[i], digits) !=
                     format_number(values[i - 1], digits);
    }
    if (distinct) {
      return digits;
    }
  }
  // 17 significant digits tell any two different doubles apart, so there is nothing to test at
  // this step.
  return 17;
}

// Estimates a text's width without loading a font, as a sum in thousandths of an em. text_width
// scales it to a font size.
double text_units(const std::string& text) {
  // DejaVu Sans advance widths of ASCII 32 to 126, in thousandths of an em.
  static const short widths[95] = {
      318, 401, 460, 838, 636,  950, 780, 275, 390, 390, 500, 838, 318, 361,
      318, 337, 636, 636, 636,  636, 636, 636, 636, 636, 636, 636, 337, 337,
      838, 838, 838, 531, 1000, 684, 686, 698, 770, 632, 575, 775, 752, 295,
      295, 656, 557, 863, 748,  787, 603, 787, 695, 635, 611, 732, 684, 989,
      685, 611, 685, 390, 337,  390, 838, 500, 500, 613, 635, 550, 635, 615,
      352, 635, 634, 278, 278,  579, 278, 974, 634, 612, 635, 635, 411, 521,
      392, 634, 592, 818, 592,  592, 525, 636, 337, 636, 838};
  double w = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 32 && c < 127) {
      w += widths[c - 32];
      continue;
    }
    if (c < 0xC0) {
      w += c < 0x80 ? 1000 : 0; // a control character; a stray continuation
      continue;
    }
    // A UTF-8 sequence: the tick labels' superscripts and signs are
    // narrow, anything else is taken as a full em.
    std::uint32_t cp = c & (c >= 0xF0 ? 0x07U : c >= 0xE0 ? 0x0FU : 0x1FU);
    // Takes the continuation bytes that are really there, not the number the lead byte announces,
    // so a sequence cut off by the end of the text stops at the bound. The bytes C2 B2 give 2 << 6
    // | 0x32 = 0xB2, the superscript two.
    while (i + 1 < text.size() &&
           (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
      cp = cp << 6 | (static_cast<unsigned char>(text[++i]) & 0x3FU);
    }
    const bool superscript = cp == 0xB9 || cp == 0xB2 || cp == 0xB3 ||
                             (cp >= 0x2070 && cp <= 0x207B);
    w += superscript ? 420 : cp == 0xD7 ? 838 : 1000;
  }
  return w;
}

double text_width(const std::string& text, double size) {
  return text_units(text) / 1000.0 * size;
}

std::vector<std::vector<std::string>> summary_lines(const result& r) {
  return summary_items(r, text_digits(r));
}

// Lets other writers print with the same precision as the chart's rows and summary.
int shown_digits(const result& r) { return text_digits(r); }

std::size_t bar_width_for(const result& r, std::size_t columns) {
  if (r.edges.empty()) {
    return 1; // no values: no bars, and no rows to measure
  }
  // The same rows and table that text_chart builds, so the width measured here is the one it
  // prints.
  const std::vector<row> rows = rows_of(r, text_digits(r));
  const std::size_t used = table_of(rows, r).width + 2;
  // Guards the unsigned subtraction below against wrapping. With 80 columns and a table 20 wide,
  // used is 22 with the gap before the bar, and 80 - 22 - 1 = 57 characters remain, one column
  // staying free at the right.
  if (columns <= used + 1) {
    return 1;
  }
  return std::min<std::size_t>(columns - used - 1, 1000);
}

// Scaled so that the densities times their bin widths add up to 1: counts 1 and 3 in bins of width
// 2 give 0.125 and 0.375. Values outside the bins do not enter the total. When all bins are empty
// the result is 0 / 0, a NaN, which bar_values turns into no bar and JSON into null.
std::vector<double> densities(const result& r) {
  std::vector<double> out(r.counts.size());
  if (r.real) {
    // Real sums: their total in bin order.
    double in_bins = 0;
    for (const double c : r.real_counts) {
      in_bins = in_bins + c;
    }
    for (std::size_t i = 0; i < r.counts.size(); ++i) {
      const double width = r.edges[i + 1] - r.edges[i];
      out[i] = r.real_counts[i] / width / in_bins;
    }
    return out;
  }
  std::uint64_t in_bins = 0;
  for (const std::uint64_t c : r.counts) {
    in_bins += c;
  }
  for (std::size_t i = 0; i < r.counts.size(); ++i) {
    // numpy: n / db / n.sum(), in that order.
    const double width = r.edges[i + 1] - r.edges[i];
    out[i] =
        static_cast<double>(r.counts[i]) / width / static_cast<double>(in_bins);
  }
  return out;
}

std::vector<double> real_cumulative(const result& r) {
  std::vector<double> out(r.real_counts.size());
  double sum = 0;
  for (std::size_t i = 0; i < r.real_counts.size(); ++i) {
    sum = sum + r.real_counts[i];
    out[i] = sum;
  }
  return out;
}

// The sum starts at 0 with the first bin, so values below the edges are not part of it: counts 2,
// 0, 3 give 2, 2, 5.
std::vector<std::uint64_t> cumulative_counts(const result& r) {
  std::vector<std::uint64_t> out(r.counts.size());
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < r.counts.size(); ++i) {
    sum += r.counts[i];
    out[i] = sum;
  }
  return out;
}

// One length per bin, on the scale that bar_quantity names; the two must test cumulative and
// density in the same order.
std::vector<double> bar_values(const result& r) {
  std::vector<double> out(r.counts.size());
  if (r.cumulative) {
    std::vector<double> c;
    if (r.real) {
      c = real_cumulative(r);
    } else {
      for (const std::uint64_t x : cumulative_counts(r)) {
        c.push_back(static_cast<double>(x));
      }
    }
    const double all = c.empty() ? 0 : c.back();
    for (std::size_t i = 0; i < c.size(); ++i) {
      out[i] = c[i];
      if (r.density) {
        // With density the bar is a share of the last running amount: 2, 2, 5 become 0.4, 0.4, 1.
        // The table's cumulative column still shows the running count itself. A total of 0 or less
        // gives no bars instead of a division by it.
        out[i] = all > 0 ? out[i] / all : 0;
      }
    }
  } else if (r.density) {
    out = densities(r);
  } else {
    for (std::size_t i = 0; i < out.size(); ++i) {
      out[i] = r.real ? r.real_counts[i] : static_cast<double>(r.counts[i]);
    }
  }
  // A bar has a length only for a finite amount above 0.
  for (double& d : out) {
    d = d > 0 && std::isfinite(d) ? d : 0;
  }
  return out;
}

std::string bar_quantity(const result& r) {
  if (r.cumulative) {
    return r.density ? "cumulative density" : "cumulative count";
  }
  return r.density ? "density" : "count";
}

std::string text_chart(const result& r, std::size_t width, bool ascii,
                       std::size_t columns) {
  if (r.edges.empty()) {
    std::string out = "no values\n";
    const std::string nan = std::to_string(r.nan);
    const std::string missing = std::to_string(r.missing);
    // Both numbers end in the same column: "NaN" plus 6 blanks and "missing" plus 2 are each 9
    // characters before the padding to the wider number.
    const std::size_t w = std::max(nan.size(), missing.size());
    if (r.nan != 0 || r.missing != 0) {
      out += '\n';
    }
    if (r.nan != 0) {
      out += "NaN" + std::string(w - nan.size() + 6, ' ') + nan + '\n';
    }
    if (r.missing != 0) {
      out +=
          "missing" + std::string(w - missing.size() + 2, ' ') + missing + '\n';
    }
    return out;
  }
  const int digits = text_digits(r);
  const std::vector<row> rows = rows_of(r, digits);
  const table t = table_of(rows, r);
  const std::size_t bins = r.counts.size();
  // Rows without a bar are left out of the scale. Without extra columns the rows outside the bins
  // do count, so a large "above" row shortens the bins' bars.
  double widest = 0;
  for (const row& x : rows) {
    if (x.has_bar) {
      widest = std::max(widest, x.shown);
    }
  }
  std::string out;
  for (const std::string& h : t.header) {
    out += h + '\n';
  }
  const auto print = [&](std::size_t i) {
    out += t.lines[i];
    const std::string b =
        rows[i].has_bar ? bar(rows[i].shown, widest, width, ascii) : "";
    if (!b.empty()) {
      // Fills up to the longest line, header included, plus two blanks, so that all bars start in
      // one column.
      out.append(t.width - t.lines[i].size() + 2, ' ');
      out += b;
    } else if (!t.header.empty()) {
      // Columns stand alone: no trailing blanks.
      while (!out.empty() && out.back() == ' ') {
        out.pop_back();
      }
    }
    out += '\n';
  };
  for (std::size_t i = 0; i < bins; ++i) {
    print(i);
  }
  out += '\n';
  for (std::size_t i = bins; i < rows.size(); ++i) {
    print(i);
  }
  out += '\n';
  for (const auto& line : summary_items(r, digits)) {
    std::size_t used = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
      // A summary item is never split: it moves to a new line when the separator and its text
      // would pass the limit, and an item longer than the limit stands alone. A limit of 0 turns
      // wrapping off.
      if (i != 0 && columns != 0 && used + 3 + line[i].size() > columns) {
        out += '\n';
        used = 0;
      } else if (i != 0) {
        out += "   ";
        used += 3;
      }
      out += line[i];
      used += line[i].size();
    }
    out += '\n';
  }
  return out;
}

std::string csv_table(const result& r) {
  const bool times = clock_values(r);
  // The ISO 8601 text of an edge for the time columns; empty for none.
  const auto iso = [&](double x) {
    return std::isfinite(x) ? iso_text(x, r.time) : std::string();
  };
  // Ends every data row, with the two time fields when the header has them, so each row has as
  // many fields as the header.
  const auto tail = [&](double lo, double hi) {
    return times ? "," + iso(lo) + "," + iso(hi) + "\n" : std::string("\n");
  };
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::string out = "lower,upper,count,kind";
  // The extra columns: filled on the bins' rows, empty on the others.
  std::string none;
  if (r.density) {
    out += ",density";
    none += ",";
  }
  if (r.cumulative) {
    out += ",cumulative";
    none += ",";
  }
  out += times ? ",lower_time,upper_time\n" : "\n";
  if (r.edges.empty()) {
    return out; // no values: the header alone
  }
  const bin_columns columns(r);
  for (std::size_t i = 0; i < r.counts.size(); ++i) {
    // The one bin closed at both ends: the first of (a, b], the last of
    // [a, b).
    const bool closed =
        r.closed_left ? i + 1 == r.counts.size() : i == 0 && r.first_closed;
    const char* kind = closed ? "closed" : "bin";
    out += shortest(r.edges[i]) + "," + shortest(r.edges[i + 1]) + "," +
           count_text(r, r.counts[i], r.real ? r.real_counts[i] : 0) + "," +
           kind;
    columns.each(
        i,
        [&](double d) {
          // The text of a NaN from to_chars can carry a sign, so the word is fixed here.
          out += "," + (std::isnan(d) ? std::string("nan") : shortest(d));
        },
        [&](std::uint64_t whole, double real) {
          out += "," + count_text(r, whole, real);
        });
    out += tail(r.edges[i], r.edges[i + 1]);
  }
  out += "-inf," + shortest(r.edges.front()) + "," +
         count_text(r, r.below, r.real_below) + ",below" + none +
         tail(-inf, r.edges.front());
  out += shortest(r.edges.back()) + ",inf," +
         count_text(r, r.above, r.real_above) + ",above" + none +
         tail(r.edges.back(), inf);
  // These rows have no bounds, so lower and upper stay empty. Both are written even when the count
  // is 0, unlike the chart's missing row, which gives a reader a fixed set of kinds.
  out +=
      ",," + count_text(r, r.nan, r.real_nan) + ",nan" + none + tail(nan, nan);
  out += ",," + count_text(r, r.missing, r.real_missing) + ",missing" + none +
         tail(nan, nan);
  return out;
}

std::string json_object(const result& r) {
  std::string out = "{\n  \"edges\": [";
  for (std::size_t i = 0; i < r.edges.size(); ++i) {
    out += (i == 0 ? "" : ", ") + json_number(r.edges[i]);
  }
  out += "],\n  \"counts\": [";
  for (std::size_t i = 0; i < r.counts.size(); ++i) {
    out += (i == 0 ? "" : ", ") + (r.real ? json_number(r.real_counts[i])
                                          : std::to_string(r.counts[i]));
  }
  out += "],\n";
  if (r.density) {
    const std::vector<double> d = densities(r);
    out += "  \"density\": [";
    for (std::size_t i = 0; i < d.size(); ++i) {
      out += (i == 0 ? "" : ", ") + json_number(d[i]);
    }
    out += "],\n";
  }
  if (r.cumulative) {
    const std::vector<std::uint64_t> c = cumulative_counts(r);
    const std::vector<double> rc =
        r.real ? real_cumulative(r) : std::vector<double>();
    out += "  \"cumulative\": [";
    for (std::size_t i = 0; i < c.size(); ++i) {
      out += (i == 0 ? "" : ", ") +
             (r.real ? json_number(rc[i]) : std::to_string(c[i]));
    }
    out += "],\n";
  }
  // The value must already be JSON text, quotes included. The end argument lets the last key close
  // the object in place of the comma.
  const auto key = [&](const char* name, const std::string& value,
                       const char* end = ",\n") {
    out += std::string("  \"") + name + "\": " + value + end;
  };
  const auto sum_key = [&](const char* name, std::uint64_t whole, double real) {
    key(name, r.real ? json_number(real) : std::to_string(whole));
  };
  sum_key("below", r.below, r.real_below);
  sum_key("above", r.above, r.real_above);
  sum_key("nan", r.nan, r.real_nan);
  sum_key("missing", r.missing, r.real_missing);
  sum_key("total", r.total, r.real_total);
  // Stands for an amount that is not known: json_number writes it as null, so the key is there
  // whether or not the value is.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  key("min", json_number(r.has_numbers ? r.min : nan));
  key("max", json_number(r.has_numbers ? r.max : nan));
  key("mean", json_number(r.has_numbers ? r.mean : nan));
  key("finite_min", json_number(r.has_finite ? r.finite_min : nan));
  key("finite_max", json_number(r.has_finite ? r.finite_max : nan));
  key("first_closed", r.first_closed ? "true" : "false");
  key("closed", r.closed_left ? "\"left\"" : "\"right\"");
  sum_key("count", r.count, r.real_count);
  key("std", json_number(r.has_numbers ? r.std_dev : nan));
  for (std::size_t i = 0; i < r.percentile_names.size(); ++i) {
    const std::string name = "p" + r.percentile_names[i];
    // A percentile outside the bins has a bound for its value, not an estimate, so it is written
    // as null and not as a number that looks exact.
    const bool known = r.percentiles && (*r.percentiles)[i].outside == 0;
    key(name.c_str(), json_number(known ? (*r.percentiles)[i].value : nan));
  }
  // Real weights may come without percentiles; both keys then say so. In the other cases the
  // method is named even when no percentile could be worked out.
  const bool none = r.real && !r.percentiles;
  key("percentiles", none ? "\"none\""
                     : r.method == percentile_method::within_bins
                         ? "\"estimated\""
                         : "\"exact\"");
  key("percentile_method",
      none ? "null" : std::string("\"") + method_key(r.method) + "\"");
  // Closes the object here unless the time object follows. Durations have none, since clock_values
  // is false for them.
  key("weights", "\"" + r.weights + "\"", clock_values(r) ? ",\n" : "\n}\n");
  if (clock_values(r)) {
    // The same keys as ISO 8601 text (UTC), for a reader that wants dates.
    const auto iso = [&](bool known, double x) {
      return known && std::isfinite(x) ? "\"" + iso_text(x, r.time) + "\""
                                       : std::string("null");
    };
    out += "  \"time\": {\n    \"kind\": \"";
    out += r.time == time_kind::instant ? "instant" : "time_of_day";
    out += "\",\n";
    if (r.time == time_kind::instant) {
      out += "    \"naive\": " + std::to_string(r.naive) + ",\n";
    }
    out += "    \"edges\": [";
    for (std::size_t i = 0; i < r.edges.size(); ++i) {
      out += (i == 0 ? "" : ", ") + iso(true, r.edges[i]);
    }
    out += "],\n";
    const auto tkey = [&](const std::string& name, const std::string& value,
                          bool last = false) {
      out += "    \"" + name + "\": " + value + (last ? "\n" : ",\n");
    };
    tkey("min", iso(r.has_numbers, r.min));
    tkey("max", iso(r.has_numbers, r.max));
    tkey("mean", iso(r.has_numbers, r.mean));
    tkey("finite_min", iso(r.has_finite, r.finite_min));
    const std::size_t n = r.percentile_names.size();
    // JSON allows no comma after the last member, so finite_max ends the object when no
    // percentiles were asked for.
    tkey("finite_max", iso(r.has_finite, r.finite_max), n == 0);
    for (std::size_t i = 0; i < n; ++i) {
      const bool known = r.percentiles && (*r.percentiles)[i].outside == 0;
      // The argument is worked out before iso tests known, so the optional must be guarded here as
      // well. The 0 is never written, because iso returns null first.
      tkey("p" + r.percentile_names[i],
           iso(known, known ? (*r.percentiles)[i].value : 0), i + 1 == n);
    }
    out += "  }\n}\n";
  }
  return out;
}

} // namespace hist
} // namespace xelo
