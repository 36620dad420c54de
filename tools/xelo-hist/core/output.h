// Writing the result: the text chart, CSV, JSON and SVG. Each writer
// returns the whole document as a string; the caller writes it and checks
// the write.
#ifndef XELO_HIST_OUTPUT_H
#define XELO_HIST_OUTPUT_H

#include "stats.h"
#include "times.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace xelo {
namespace hist {

/// What the writers show.
struct result {
  /// bins + 1 ascending edges as the bins hold the values: with
  /// first_closed, edges[0] is the smallest value the first bin holds.
  std::vector<double> edges;
  /// The first bin is closed at its lower edge: [edges[0], edges[1]]
  /// (always under the left rule).
  bool first_closed = false;
  /// The left rule: every bin [a, b), the last one [a, b].
  bool closed_left = false;
  std::vector<std::uint64_t> counts; ///< one per bin
  std::uint64_t below = 0;           ///< below the first bin (-inf included)
  std::uint64_t above = 0;           ///< above the last edge (+inf included)
  std::uint64_t nan = 0;             ///< NaN values
  std::uint64_t missing = 0;         ///< missing values
  std::uint64_t total = 0;           ///< every value, NaN and missing included
  std::uint64_t count = 0; ///< the numbers: total without NaN and missing
  /// With --log: the numbers at or below 0 (counted below).
  std::optional<std::uint64_t> nonpositive;
  bool has_numbers = false; ///< min, max and mean describe something
  double min = 0;
  double max = 0;
  bool has_finite = false; ///< finite_min and finite_max describe something
  double finite_min = 0;
  double finite_max = 0;
  double mean = 0;
  double std_dev = 0; ///< NaN when there is none
  /// One per percentile_names; empty when there is no number.
  std::optional<std::vector<percentile>> percentiles;
  /// The percentiles' names as asked for ("50", "99.9"): p50, p99.9.
  std::vector<std::string> percentile_names{"50", "90", "99"};
  /// --density: numpy's density of each bin is shown, and the bars show it.
  bool density = false;
  /// --cumulative: the running count of the bins is shown, and the bars
  /// show it (with density too, the running share of the bins' weight).
  bool cumulative = false;
  percentile_method method = percentile_method::linear;
  std::string title; ///< the chart's title
  std::string xlabel = "value";
  std::string ylabel = "count";
  /// Real weights: the sums that the writers show instead of the counts
  /// (the whole-number weights' exact counts plus the real weights' sums).
  std::vector<double> real_counts;
  double real_below = 0;
  double real_above = 0;
  double real_nan = 0;
  double real_missing = 0;
  double real_total = 0;
  double real_count = 0;
  std::size_t naive = 0; ///< instants read without an offset, taken as UTC
  std::string unit;      ///< the unit of durations
  /// The weights: "none", "integer" (whole numbers, exact counts) or
  /// "real" (float64 sums).
  std::string weights = "none";
  /// The values are instants (seconds since 1970-01-01 UTC), times of day
  /// (seconds since midnight) or durations in `unit`: the text, the SVG's
  /// ticks and the CSV's and JSON's time columns show them as such.
  time_kind time = time_kind::none;
  bool real = false;  ///< real weights: real_counts and the real_ sums hold
  bool log_x = false; ///< log-spaced bins: the SVG's value axis is logarithmic
  bool log_y = false; ///< the SVG's count axis is logarithmic
};

/// numpy's density: each bin's count over the bins' whole count times its
/// width (NaN for every bin when the bins hold nothing; 0 for a bin of
/// infinite width). One per bin.
std::vector<double> densities(const result& r);

/// The running count of the bins, from the first; the values below the
/// first bin are not included. One per bin.
std::vector<std::uint64_t> cumulative_counts(const result& r);

/// With real weights: the running sum of the bins' real sums, in bin order.
std::vector<double> real_cumulative(const result& r);

/// What the bars show, one per bin: the counts, the densities, the running
/// counts, or with both options the running share of the bins' count
/// (matplotlib's cumulative density, ending at 1).
std::vector<double> bar_values(const result& r);

/// The name of what the bars show: "count", "density", "cumulative count"
/// or "cumulative density".
std::string bar_quantity(const result& r);

/// The text chart: one row per bin, then the rows below and above the
/// edges, the NaN row and (when not 0) the missing row, then the summary.
/// Without edges (no values were read): "no values" and those rows. Bars are
/// Unicode blocks in eighths, or '#' when ascii; the longest bar is `width`
/// characters. With `columns` (not 0) the summary's items wrap to lines of that
/// many characters.
std::string text_chart(const result& r, std::size_t width, bool ascii,
                       std::size_t columns = 0);

/// The bar width that makes the chart's rows fit `columns` characters
/// (at least 1, at most 1000).
std::size_t bar_width_for(const result& r, std::size_t columns);

/// "lower,upper,count,kind" (then ",density" and ",cumulative" when asked
/// for, empty outside the bins): one row per bin (kind "bin", or "closed"
/// for a first bin closed at its lower edge, or under the left rule for the
/// last bin, closed at its upper edge), then "below" (lower -inf), "above"
/// (upper inf), "nan" and "missing" (no edges); the counts add up to the
/// total (the header alone without edges). Numbers in the shortest form
/// that reads back as the same double.
std::string csv_table(const result& r);

/// One JSON object: edges, counts (then density and cumulative when asked
/// for), below, above, nan, missing, total, min, max, mean, finite_min,
/// finite_max, first_closed, closed ("right" or "left"), count, std, one pQ
/// key per percentile (p50, p90, p99 by default), percentiles ("exact" or
/// "estimated") and percentile_method. Numbers JSON cannot hold
/// (infinities, NaN), absent values and percentiles outside the bins are
/// null.
std::string json_object(const result& r);

/// A standalone SVG bar chart: value and count axes with round ticks and
/// light gridlines, axis titles, the title, and a footer with the counts
/// outside the bins and the summary; one that says "no values" without
/// edges. `width` is the picture's width in pixels (rounded, from 240 to
/// 4000); the text keeps its size at any width, so a narrower picture has
/// fewer ticks and a lower plot.
std::string svg_chart(const result& r, double width = 800);

/// x in the shortest form that reads back as the same double.
std::string shortest(double x);

/// x with `digits` significant digits, in fixed notation where that stays
/// short (trailing zeros dropped; a whole number's integer part in full),
/// else in e-notation. "nan", "inf", "-inf" for those.
std::string format_number(double x, int digits);

/// The fewest significant digits (at least 4) that tell every pair of
/// neighbouring distinct values apart in format_number.
int distinct_digits(const std::vector<double>& values);

/// The summary as the text chart shows it: lines of "name value" items
/// (totals; min, max, mean, std; the percentiles and their method).
std::vector<std::vector<std::string>> summary_lines(const result& r);

/// The significant digits the text shows numbers with: the fewest (at least
/// 4) that tell the min from the max and every edge from the next.
int shown_digits(const result& r);

/// The estimated width of text in the chart's font (DejaVu Sans), in
/// thousandths of an em: a whole number, the sum of its characters' widths.
double text_units(const std::string& text);

/// text, cut with "..." between characters to at most `width` pixels at
/// `size`, as the SVG draws it (control characters and bytes that are no
/// UTF-8 shown as '?'). Time linear in the text's length.
std::string fit_text(const std::string& text, double size, double width);

/// The estimated width of text in the chart's font (DejaVu Sans) at `size`
/// pixels.
double text_width(const std::string& text, double size);

} // namespace hist
} // namespace xelo

#endif // XELO_HIST_OUTPUT_H
