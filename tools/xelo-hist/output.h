// Writing the result: the text chart, CSV, JSON and SVG. Each writer
// returns the whole document as a string; the caller writes it and checks
// the write.
#ifndef XELO_HIST_OUTPUT_H
#define XELO_HIST_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace xelo {
namespace hist {

/// What the writers show.
struct result {
  std::vector<double> edges;         ///< bins + 1 ascending edges
  bool first_closed = false;         ///< see layout::first_closed
  std::vector<std::uint64_t> counts; ///< one per bin
  std::uint64_t below = 0;   ///< at or below the first edge (-inf included)
  std::uint64_t above = 0;   ///< above the last edge (+inf included)
  std::uint64_t nan = 0;     ///< NaN values
  std::uint64_t missing = 0; ///< missing values (empty fields, NA tokens)
  std::uint64_t total = 0;   ///< every value, NaN included
  bool has_numbers = false;  ///< min, max and mean describe something
  double min = 0;
  double max = 0;
  double mean = 0;
  std::string title; ///< the input's name
};

/// The text chart: one row per bin, then the rows below and above the
/// edges, the NaN row and (when not 0) the missing row, then the totals.
/// Without edges (no values were read): "no values" and those rows. Bars are
/// Unicode blocks in eighths, or '#' when ascii; the longest bar is `width`
/// characters.
std::string text_chart(const result& r, std::size_t width, bool ascii);

/// "lower,upper,count" and one row per bin (the header alone without
/// edges); edges in the shortest form that
/// reads back as the same double.
std::string csv_table(const result& r);

/// One JSON object: edges, counts, below, above, nan, missing, total, min,
/// max, mean. Numbers JSON cannot hold (infinities, NaN) and absent min, max
/// and mean are null.
std::string json_object(const result& r);

/// A standalone SVG bar chart; one that says "no values" without edges.
std::string svg_chart(const result& r);

/// x in the shortest form that reads back as the same double.
std::string shortest(double x);

/// %.6g, as the chart's totals line shows numbers.
std::string short_number(double x);

/// The fewest significant digits (at least 4) that tell every pair of
/// neighbouring distinct edges apart.
int edge_digits(const std::vector<double>& edges);

} // namespace hist
} // namespace xelo

#endif // XELO_HIST_OUTPUT_H
