// The command line: CLI11 reads it, this unit checks the values and
// words the usage errors.
#ifndef XELO_HIST_OPTIONS_H
#define XELO_HIST_OPTIONS_H

#include "input.h"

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

struct tool_options {
  std::optional<std::size_t> bins;
  std::optional<std::vector<double>> edges;
  parse_options parse;
  bool ascii = false;
  std::size_t width = 50;
  output_format format = output_format::text;
  std::string svg; ///< empty: no SVG
  /// The inputs in order, "-" for standard input.
  std::vector<std::string> files{"-"};
  /// Columns given by name (empty: by number or none).
  column_names names;
  bool help = false;
  bool version = false;
};

/// Reads argv. Raises usage_error with the message to show.
tool_options parse_command_line(int argc, const char* const* argv);

/// The --help text (help.txt).
const std::string& help_text();

/// The --version line.
std::string version_text();

/// True when the locale's character set (LC_CTYPE from the environment) is
/// UTF-8; false where it cannot be told.
bool locale_is_utf8();

} // namespace hist
} // namespace xelo

#endif // XELO_HIST_OPTIONS_H
