// The steps between reading and writing: the sample that the reading
// gathers, the layout fitted to it (or given), and the result that the
// writers (output.h) print. They read no file, start no thread of their own
// and touch no terminal, so that xelo-hist and the page (web/) run the same
// steps on the same sample.
#ifndef XELO_HIST_RESULT_H
#define XELO_HIST_RESULT_H

#include "layout.h"
#include "options.h"
#include "output.h"
#include "stats.h"
#include "summary.h"
#include "tally.h"
#include "times.h"

#include <xelo/dense1D.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace xelo {
namespace hist {

/// The values read, and what the layout step needs of them.
struct sample {
  input_summary summary;
  /// Values kept for a layout fitted to the data (empty with --edges), in
  /// input order, one vector per chunk; `weights` matches them when weighted.
  std::vector<xelo::dense1D<double, 8>> values;
  std::vector<std::vector<unsigned int>> weights;
  /// Mean and spread of every number read.
  moments spread;
  /// The counts on the layout, once made.
  bin_counts counted;
  /// When its edges are not empty: the counts on finer edges (the layout's
  /// counting edges with the bins of the percentiles split), whose bins
  /// the kept values were picked from for the exact percentiles.
  bin_counts finer;
  /// The value column's name in the header, when it has one.
  std::string value_name;
  /// What the values are (numbers, instants, times of day, durations).
  time_kind time = time_kind::none;
  /// A weight that is not a whole number of 32 bits was read: the sums
  /// are real. Their values are kept here (a fitted layout) or summed into
  /// `real` as they come (explicit edges); the NaN and missing weights
  /// always go to `real`.
  bool real = false;
  bool real_moments = false; ///< the moments hold a real weight
  std::vector<std::vector<double>> real_x;
  std::vector<std::vector<double>> real_w;
  std::size_t real_finite = 0;
  /// Shared by a copy of the sample that shows it on another layout.
  std::shared_ptr<real_counts> real_sums;
  std::shared_ptr<real_counts> real_values; ///< fitted: the kept ones
};

/// The largest total weight the library's 32-bit counts hold.
constexpr std::uint64_t max_total = 4294967295U;

/// A copy of v as the library's storage. O(n).
xelo::dense1D<double, 8> to_dense(const std::vector<double>& v);

/// An input's name in messages: "<stdin>" for "-".
std::string input_name(const std::string& path);

/// A sample ready to read into: with `keep` the real-weighted values are
/// kept for the layout step, otherwise summed on `real_edges` (the
/// layout's counting edges) as they come.
void start_sample(sample& s, bool keep, const std::vector<double>& real_edges);

/// Folds one parsed chunk into s, after the chunks before it: the summary,
/// the moments in input order, the real weights, and (with `keep`) the
/// values themselves, which it takes from c.kept. The values of a sample
/// that is not kept are the caller's to count.
void add_chunk(chunk_result& c, bool keep, bool weighted, sample& s);

/// No number at all: an empty input, comments or a header only, or only
/// missing values.
bool no_values(const sample& s);

/// What the automatic rule reads of the values themselves, when a pass
/// over the inputs gathered it instead of the kept sample.
struct rule_inputs {
  double q1 = 0; ///< the quartiles, as estimate_quartiles gives them
  double q3 = 0;
  bool whole = false; ///< every finite value is a whole number
};

/// The layout: explicit (--edges, --range), or fitted to the kept sample
/// (--bins, --bin-width, --log, or the automatic rule), under the rule of
/// --closed. The quartiles of the automatic rule are estimated on up to
/// `threads` threads, or taken from `given` (the automatic rule and --bins
/// only: the sample's values are not looked at then). Raises input_error
/// when a --bin-width needs too many bins for the data's range.
layout fitted_layout(const tool_options& o, const sample& s, unsigned threads,
                     const rule_inputs* given = nullptr);

/// Counts the kept sample on `edges` (on up to `threads` threads) into
/// s.counted, and its real-weighted values on `real_edges` into
/// s.real_values.
void fill_sample(const std::vector<double>& edges,
                 const std::vector<double>& real_edges, sample& s,
                 unsigned threads);

/// What the writers print for the counts c of s on layout l; `kept`: the
/// sample's values are there for the exact percentiles.
result make_result(const tool_options& o, const bin_counts& c, const sample& s,
                   const layout& l, bool kept);

/// The result of an input without a number: no bins, only the NaN and
/// missing counts.
result empty_result(const tool_options& o, const sample& s);

} // namespace hist
} // namespace xelo

#endif // XELO_HIST_RESULT_H
