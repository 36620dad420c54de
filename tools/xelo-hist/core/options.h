// The command line: CLI11 reads it, this unit checks the values and
// words the usage errors.
#ifndef XELO_HIST_OPTIONS_H
#define XELO_HIST_OPTIONS_H

#include "decide.h"
#include "layout.h"

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace xelo {
namespace hist {

/// A bad command line: the tool exits with status 2.
struct usage_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class output_format { text, csv, json };

/// One percentile asked for: q in percent (0 to 100) and its text as
/// written ("99.9"), which names it in the outputs (p99.9).
struct percent_spec {
  double q = 0;
  std::string text;
};

/// 50, 90 and 99.
std::vector<percent_spec> default_percentiles();

/// The long option nearest to `word` (an unknown "--name", without any
/// "=value") within a small edit distance, or "" when none is near.
std::string nearest_option(const std::string& word);

/// --range LO:HI.
struct value_range {
  double lo = 0;
  double hi = 0;
};

struct tool_options {
  std::optional<std::size_t> bins;
  std::optional<std::vector<double>> edges;
  std::optional<value_range> range;
  std::optional<double> bin_width;
  bool log = false;   ///< --log: log-spaced bins fitted to the positive data
  bool stats = false; ///< --stats: keep the sample for exact percentiles
  /// --closed: (a, b] bins (right), or numpy's [a, b) with the last [a, b].
  closed_end closed = closed_end::right;
  parse_options parse;
  bool ascii = false;
  std::size_t width = 50;
  bool width_given =
      false; ///< --width given: the terminal's width is not asked
  output_format format = output_format::text;
  std::string svg; ///< empty: no SVG; "-": the SVG alone on standard output
  /// The SVG's title; empty: "Histogram of" the column's name when one is
  /// known, else of the inputs' names.
  std::string title;
  std::string xlabel; ///< empty: the column's name, else "value"
  std::string ylabel; ///< empty: what the bars show ("count", "density", ...)
  /// --title, --xlabel, --ylabel given (empty too): the value, not the
  /// default.
  bool title_given = false;
  bool xlabel_given = false;
  bool ylabel_given = false;
  bool log_y = false; ///< --log-y: the SVG's count axis on a log scale
  /// --density: numpy's density beside the counts, and the bars show it.
  bool density = false;
  /// --cumulative: the running count of the bins beside the counts, and the
  /// bars show it (with --density, the running share, up to 1).
  bool cumulative = false;
  /// --unit: the unit that durations are given in (empty: none).
  std::string unit;
  /// The inputs in order, "-" for standard input.
  std::vector<std::string> files{"-"};
  /// Columns given by name (empty: by number or none).
  column_names names;
  /// --percentiles: the percentiles the summary shows, as written.
  std::vector<percent_spec> percentiles = default_percentiles();
  /// --quiet: no note lines on standard error (warnings and errors stay).
  bool quiet = false;
  bool help = false;
  bool help_all = false; ///< --help-all: every option (the manual page's text)
  bool version = false;
};

/// True when the bins are known before the input is read (--edges,
/// --range): the values need not be kept to count them.
bool explicit_layout(const tool_options& o);

/// Options whose empty value ("--title=") is a value: --title, --xlabel,
/// --ylabel, --na (no token but the empty field) and --comment (no
/// comments). Any other option given as "--name=" is a usage error.
bool takes_empty_value(const std::string& option);

/// The files that the options write (standard output left out). Every
/// option that writes a file lists it here, so that the check of
/// refuse_outputs_among_inputs (sources.h, in the command line) covers it.
std::vector<std::string> output_files(const tool_options& o);

/// Where the help texts list an option.
enum class help_group {
  most_used, ///< in --help (help.txt) and in --help-all
  every,     ///< in --help-all alone
};

/// An option of the command line, as the help texts list it.
struct option_help {
  std::string names; ///< as the help writes them: "-b, --bins"
  std::string value; ///< what it takes ("N"); empty for a flag
  help_group group = help_group::every;
};

/// Every option that parse_command_line knows, in the order it registers
/// them.
std::vector<option_help> option_list();

/// Reads argv. Raises usage_error with the message to show.
tool_options parse_command_line(int argc, const char* const* argv);

/// The --help text (help.txt): the options most used, with examples.
const std::string& help_text();

/// The --help-all text (help_all.txt): every option, the bins, the summary
/// and the outputs; the manual page is made from it.
const std::string& help_all_text();

/// The --version line.
std::string version_text();

/// True when the locale's character set (LC_CTYPE from the environment) is
/// UTF-8; false where it cannot be told.
bool locale_is_utf8();

} // namespace hist
} // namespace xelo

#endif // XELO_HIST_OPTIONS_H
