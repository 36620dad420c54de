/*
 * Turns a finished histogram into a text chart, CSV, JSON or SVG, each built in memory as one
 * string. The two charts share a path: shown_edges adjusts the first edge, edge_digits picks one
 * precision for all the edges, and format_edge prints them with it. CSV and JSON skip that path
 * and print the stored edges through shortest, so nothing is lost to rounding. No state is kept
 * between calls, but bin i reads edges i and i + 1, so a result with bins needs one more edge than
 * it has counts.
 */
#include "output.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>

namespace xelo {
namespace hist {

namespace {

// The precision counts significant digits, not decimals, and trailing zeros are dropped: with 4
// digits 1234.56 prints as 1235 and 0.5 as 0.5.
std::string format_edge(double x, int digits) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*g", digits, x);
  return buf;
}

// The edges as the labels show them: with first_closed, the lower end of
// bin 0 is the smallest value itself.
std::vector<double> shown_edges(const result& r) {
  std::vector<double> e = r.edges;
  if (r.first_closed && !e.empty()) {
    // An edge stored one step below 1 would print as 0.99999999999999989 at 17 digits; moving it
    // up by one representable double gives exactly 1.
    e[0] = std::nextafter(e[0], std::numeric_limits<double>::infinity());
  }
  return e;
}

struct row {
  std::string label;
  std::uint64_t count;
};

// Puts the bin rows first and the summary rows after them, and sets bins to the index where the
// second group starts; text_chart splits the rows there.
std::vector<row> rows_of(const result& r, std::size_t& bins) {
  const std::vector<double> e = shown_edges(r);
  const int digits = edge_digits(e);
  bins = r.counts.size();
  std::vector<row> rows;
  rows.reserve(bins + 3);
  for (std::size_t i = 0; i < bins; ++i) {
    const char* open = (i == 0 && r.first_closed) ? "[" : "(";
    rows.push_back({open + format_edge(e[i], digits) + ", " +
                        format_edge(e[i + 1], digits) + "]",
                    r.counts[i]});
  }
  // A closed first bin holds its own lower end, so only smaller values lie below it. With an open
  // one, a value equal to the edge counts as below, hence "<=".
  rows.push_back(
      {(r.first_closed ? "< " : "<= ") + format_edge(e[0], digits), r.below});
  rows.push_back({"> " + format_edge(e[bins], digits), r.above});
  rows.push_back({"NaN", r.nan});
  if (r.missing != 0) {
    rows.push_back({"missing", r.missing});
  }
  return rows;
}

std::string bar(std::uint64_t count, std::uint64_t widest, std::size_t width,
                bool ascii) {
  // A widest of 0 would divide by zero. A count of 0 draws nothing, which tells it from a tiny
  // count: that one gets at least one mark further down.
  if (widest == 0 || count == 0) {
    return "";
  }
  // Length in eighths of a character, rounded to nearest.
  const double eighths = static_cast<double>(count) /
                         static_cast<double>(widest) *
                         static_cast<double>(width) * 8.0;
  // With count 1, widest 3 and width 10 the length is 26.67 eighths, so n is 27. In ASCII that
  // makes (27 + 4) / 8 = 3 marks; in Unicode, three full blocks and one of three eighths.
  auto n = static_cast<std::size_t>(std::llround(eighths));
  if (ascii) {
    const std::size_t chars = std::max<std::size_t>((n + 4) / 8, 1);
    return std::string(chars, '#');
  }
  n = std::max<std::size_t>(n, 1);
  static const char* const partial[] = {"",       "\u258F", "\u258E", "\u258D",
                                        "\u258C", "\u258B", "\u258A", "\u2589"};
  std::string out;
  // Each block character takes three bytes in UTF-8.
  out.reserve(3 * (n / 8 + 1));
  for (std::size_t i = 0; i < n / 8; ++i) {
    out += "\u2588";
  }
  out += partial[n % 8];
  return out;
}

// The statistics default to 0, so without this test an input with no numbers would seem to have a
// real minimum of 0.
std::string maybe(const result& r, double x) {
  return r.has_numbers ? short_number(x) : std::string("none");
}

// JSON has no literal for infinity or NaN, and shortest would write them as bare words that a
// parser rejects.
std::string json_number(double x) {
  return std::isfinite(x) ? shortest(x) : std::string("null");
}

// Text for XML: markup characters escaped, control characters and bytes
// outside ASCII replaced, so the document is well-formed whatever the
// input's name holds.
std::string xml_text(const std::string& s) {
  std::string out;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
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
      // The test is made byte by byte, so a two-byte UTF-8 character comes out as two question
      // marks.
      out += (c < 0x20 || c >= 0x7F) ? '?' : ch;
    }
  }
  return out;
}

std::string px(double x) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", x);
  return buf;
}

} // namespace

std::string shortest(double x) {
  char buf[64];
  // The conversion writes no terminating null, so the string ends at res.ptr. The buffer is larger
  // than the shortest form of any double, so the error code needs no check.
  const auto res = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, res.ptr);
}

std::string short_number(double x) {
  if (std::isnan(x)) {
    return "nan"; // never "-nan"
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6g", x);
  return buf;
}

// Tries one precision after another until no two neighbours print alike. For the edges 1 and
// 1.00001, 4 and 5 digits both give "1" twice, and 6 digits tell them apart.
int edge_digits(const std::vector<double>& edges) {
  for (int digits = 4; digits < 17; ++digits) {
    bool distinct = true;
    for (std::size_t i = 1; i < edges.size() && distinct; ++i) {
      // Equal neighbours are passed over: no precision could separate them, and they would force
      // every label to 17 digits.
      distinct =
          edges[i] == edges[i - 1] ||
          format_edge(edges[i], digits) != format_edge(edges[i - 1], digits);
    }
    if (distinct) {
      return digits;
    }
  }
  // 17 significant digits distinguish any two different doubles, so this last precision needs no
  // test.
  return 17;
}

std::string text_chart(const result& r, std::size_t width, bool ascii) {
  if (r.edges.empty()) {
    std::string out = "no values\n";
    const std::string nan = std::to_string(r.nan);
    const std::string missing = std::to_string(r.missing);
    // The counts are right-aligned by hand here: "NaN" is four characters shorter than "missing",
    // hence a padding of 6 against 2.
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
  std::size_t bins = 0;
  const std::vector<row> rows = rows_of(r, bins);
  std::size_t label_width = 0;
  std::uint64_t widest = 0;
  std::size_t count_width = 1;
  // Column widths and the bar scale must be known before the first row is printed. The scale
  // covers the summary rows too, so a large NaN or outside count shortens the bars of the bins.
  for (const row& x : rows) {
    label_width = std::max(label_width, x.label.size());
    widest = std::max(widest, x.count);
    count_width = std::max(count_width, std::to_string(x.count).size());
  }
  std::string out;
  const auto print = [&](const row& x) {
    out += x.label;
    out.append(label_width - x.label.size() + 2, ' ');
    const std::string c = std::to_string(x.count);
    out.append(count_width - c.size(), ' ');
    out += c;
    const std::string b = bar(x.count, widest, width, ascii);
    // A row without a bar ends right after its count, with no trailing blanks.
    if (!b.empty()) {
      out += "  ";
      out += b;
    }
    out += '\n';
  };
  for (std::size_t i = 0; i < bins; ++i) {
    print(rows[i]);
  }
  out += '\n';
  for (std::size_t i = bins; i < rows.size(); ++i) {
    print(rows[i]);
  }
  out += "\ntotal " + std::to_string(r.total) + "   min " + maybe(r, r.min) +
         "   max " + maybe(r, r.max) + "   mean " + maybe(r, r.mean) + "\n";
  return out;
}

std::string csv_table(const result& r) {
  std::string out = "lower,upper,count\n";
  for (std::size_t i = 0; i < r.counts.size(); ++i) {
    out += shortest(r.edges[i]) + "," + shortest(r.edges[i + 1]) + "," +
           std::to_string(r.counts[i]) + "\n";
  }
  return out;
}

std::string json_object(const result& r) {
  std::string out = "{\n  \"edges\": [";
  for (std::size_t i = 0; i < r.edges.size(); ++i) {
    out += (i == 0 ? "" : ", ") + json_number(r.edges[i]);
  }
  out += "],\n  \"counts\": [";
  for (std::size_t i = 0; i < r.counts.size(); ++i) {
    out += (i == 0 ? "" : ", ") + std::to_string(r.counts[i]);
  }
  out += "],\n";
  out += "  \"below\": " + std::to_string(r.below) + ",\n";
  out += "  \"above\": " + std::to_string(r.above) + ",\n";
  out += "  \"nan\": " + std::to_string(r.nan) + ",\n";
  out += "  \"missing\": " + std::to_string(r.missing) + ",\n";
  out += "  \"total\": " + std::to_string(r.total) + ",\n";
  // Absent statistics are passed on as NaN, which json_number turns into null.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  out += "  \"min\": " + json_number(r.has_numbers ? r.min : nan) + ",\n";
  out += "  \"max\": " + json_number(r.has_numbers ? r.max : nan) + ",\n";
  out += "  \"mean\": " + json_number(r.has_numbers ? r.mean : nan) + "\n}\n";
  return out;
}

std::string svg_chart(const result& r) {
  if (r.edges.empty()) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"800\" "
           "height=\"440\" viewBox=\"0 0 800 440\" "
           "font-family=\"sans-serif\">\n"
           "<rect width=\"800\" height=\"440\" fill=\"white\"/>\n"
           "<text x=\"400\" y=\"28\" font-size=\"16\" "
           "text-anchor=\"middle\">" +
           xml_text("Histogram of " + r.title) +
           "</text>\n<text x=\"400\" y=\"220\" font-size=\"16\" "
           "text-anchor=\"middle\">no values</text>\n"
           "<text x=\"70\" y=\"380\" font-size=\"12\">NaN: " +
           std::to_string(r.nan) + "    missing: " + std::to_string(r.missing) +
           "    total: " + std::to_string(r.total) + "</text>\n</svg>\n";
  }
  // The canvas has a fixed size: the plot is 700 wide and 280 high, with its base at y = 330.
  // SVG's y axis points down, so a bar of height h starts at base - h.
  const double W = 800;
  const double left = 70;
  const double right = 30;
  const double top = 50;
  const double plot_h = 280;
  const double plot_w = W - left - right;
  const double base = top + plot_h;
  const std::size_t m = r.counts.size();
  const std::vector<double> e = shown_edges(r);
  const int digits = edge_digits(e);
  // Only the bins set this scale, unlike in the text chart, because the outside and NaN counts are
  // written as text and get no bars.
  std::uint64_t widest = 0;
  for (const std::uint64_t c : r.counts) {
    widest = std::max(widest, c);
  }
  const double bw = plot_w / static_cast<double>(m);

  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"800\" height=\"440\" "
      "viewBox=\"0 0 800 440\" font-family=\"sans-serif\">\n"
      "<rect width=\"800\" height=\"440\" fill=\"white\"/>\n";
  out += "<text x=\"400\" y=\"28\" font-size=\"16\" text-anchor=\"middle\">" +
         xml_text("Histogram of " + r.title) + "</text>\n";
  // Axes and the largest count on the vertical axis.
  out += "<line x1=\"" + px(left) + "\" y1=\"" + px(top) + "\" x2=\"" +
         px(left) + "\" y2=\"" + px(base) + "\" stroke=\"black\"/>\n";
  out += "<line x1=\"" + px(left) + "\" y1=\"" + px(base) + "\" x2=\"" +
         px(left + plot_w) + "\" y2=\"" + px(base) + "\" stroke=\"black\"/>\n";
  out += "<text x=\"" + px(left - 6) + "\" y=\"" + px(top + 4) +
         "\" font-size=\"11\" text-anchor=\"end\">" + std::to_string(widest) +
         "</text>\n";
  out += "<text x=\"" + px(left - 6) + "\" y=\"" + px(base) +
         "\" font-size=\"11\" text-anchor=\"end\">0</text>\n";
  // Counts are written above the bars up to 26 bins (bw is 26.9); from 27 bins on they would crowd
  // each other.
  const bool show_counts = bw >= 26;
  for (std::size_t i = 0; i < m; ++i) {
    // A count of 5 where the largest is 20 gives a height of 70. If every bin is empty the height
    // is 0, since 0 / 0 would put NaN into the document.
    const double h = widest == 0 ? 0
                                 : static_cast<double>(r.counts[i]) /
                                       static_cast<double>(widest) * plot_h;
    const double x = left + bw * static_cast<double>(i);
    // Narrow bars touch: from 175 bins on, bw is 4 or less and a one-pixel gap would take too much
    // of each bar.
    const double gap = bw > 4 ? 1 : 0;
    const char* open = (i == 0 && r.first_closed) ? "[" : "(";
    out += "<rect x=\"" + px(x + gap / 2) + "\" y=\"" + px(base - h) +
           "\" width=\"" + px(bw - gap) + "\" height=\"" + px(h) +
           "\" fill=\"steelblue\"><title>" + open + format_edge(e[i], digits) +
           ", " + format_edge(e[i + 1], digits) +
           "]: " + std::to_string(r.counts[i]) + "</title></rect>\n";
    if (show_counts) {
      out += "<text x=\"" + px(x + bw / 2) + "\" y=\"" + px(base - h - 4) +
             "\" font-size=\"11\" text-anchor=\"middle\">" +
             std::to_string(r.counts[i]) + "</text>\n";
    }
  }
  // Edge labels, at most one per 70 pixels.
  const std::size_t stride =
      std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(70.0 / bw)));
  // With 50 bins bw is 14 and stride is 5, so edges 0, 5, 10 and so on up to 50 get labels. If m
  // is no multiple of stride, the last edge goes unlabelled on the axis but still appears in the
  // summary line below.
  for (std::size_t i = 0; i <= m; i += stride) {
    const double x = left + bw * static_cast<double>(i);
    out += "<line x1=\"" + px(x) + "\" y1=\"" + px(base) + "\" x2=\"" + px(x) +
           "\" y2=\"" + px(base + 5) + "\" stroke=\"black\"/>\n";
    out += "<text x=\"" + px(x) + "\" y=\"" + px(base + 19) +
           "\" font-size=\"11\" text-anchor=\"middle\">" +
           format_edge(e[i], digits) + "</text>\n";
  }
  // These strings go into the markup without passing through xml_text, so their signs are written
  // already escaped.
  const std::string lo =
      (r.first_closed ? "&lt; " : "&lt;= ") + format_edge(e[0], digits);
  const std::string hi = "&gt; " + format_edge(e[m], digits);
  out += "<text x=\"" + px(left) + "\" y=\"" + px(base + 50) +
         "\" font-size=\"12\">" + lo + ": " + std::to_string(r.below) + "    " +
         hi + ": " + std::to_string(r.above) +
         "    NaN: " + std::to_string(r.nan) +
         "    total: " + std::to_string(r.total) + "</text>\n";
  out += "<text x=\"" + px(left) + "\" y=\"" + px(base + 72) +
         "\" font-size=\"12\">min " + maybe(r, r.min) + "    max " +
         maybe(r, r.max) + "    mean " + maybe(r, r.mean) + "</text>\n";
  out += "</svg>\n";
  return out;
}

} // namespace hist
} // namespace xelo
