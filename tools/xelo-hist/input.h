// Reading and parsing: the bytes of a file or a pipe become values (and
// weights), chunk by chunk, in input order.
//
// A regular file is mapped (or read in large blocks where mapping is not
// available) and cut into chunks at line ends; worker threads parse the
// chunks in parallel and the caller's consumer receives the parsed chunks
// one at a time, in input order, on the calling thread. A pipe is read in
// large blocks by a reader thread and parsed the same way. No line is ever
// copied into a string of its own.
#ifndef XELO_HIST_INPUT_H
#define XELO_HIST_INPUT_H

#include <xelo/dense1D.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace xelo {
namespace hist {

/// Bad input or a file that cannot be read: the tool exits with status 2.
struct input_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// How lines are split into fields and which fields hold what.
struct parse_options {
  /// 1-based field of the value; 0: every field of a line is a value.
  std::size_t column = 0;
  /// 1-based field of the weight; 0: no weights.
  std::size_t weight_column = 0;
  /// --weights in its two-column form: exactly a value and a weight.
  bool two_columns = false;
  /// Field delimiter; '\0' splits at runs of blanks.
  char delimiter = '\0';
  /// Skip the first line that is neither blank nor a comment.
  bool header = false;
  /// The caller keeps every chunk's values: parse_chunk also leaves them in
  /// chunk_result::kept, in storage of exactly their size.
  bool keep = false;
};

/// The first error of a chunk: its line (0-based within the chunk) and the
/// message without the "name:line: " prefix.
struct parse_error {
  std::size_t line = 0;
  std::string message;
};

/// What the parsing of one chunk yields.
struct chunk_result {
  /// The values that are not NaN and have a weight above 0, in input order.
  dense1D<double, 8> values;
  /// With parse_options::keep, a copy of `values` that the consumer may
  /// take over; empty otherwise.
  dense1D<double, 8> kept;
  /// Their weights (empty without weights).
  std::vector<unsigned int> weights;
  /// Total weight of the NaN values.
  std::uint64_t nan_weight = 0;
  /// Total weight of every value, NaN included.
  std::uint64_t weight = 0;
  /// Lines in the chunk (a last line without '\n' counts).
  std::size_t lines = 0;
  /// Data lines (neither blank nor comment) in the chunk.
  std::size_t data_lines = 0;
  /// Extremes of `values` (infinities included) and of its finite values;
  /// +inf / -inf when there is none. On ties the first value stays, as in a
  /// sequential scan with strict comparisons.
  double min = 0;
  double max = 0;
  double finite_min = 0;
  double finite_max = 0;
  /// Number of finite values in `values`.
  std::size_t finite_count = 0;
  bool failed = false;
  parse_error error;
};

/// Clears `out` (keeping its storage) and parses [begin, end), a run of
/// whole lines. Stops at the first bad line and records it in out.error.
/// Allocates only when out's storage must grow.
void parse_chunk(const char* begin, const char* end, const parse_options& o,
                 chunk_result& out);

/// A double from the whole of text, as the input takes it: std::from_chars
/// plus a leading '+'. Returns false with the reason ("is not a number",
/// "is out of range") in `why`.
bool parse_value(std::string_view text, double& value, const char*& why);

/// text in single quotes, cut after 60 bytes, every byte outside printable
/// ASCII escaped: \0, \t, \r, \n, \\, \' or \xHH.
std::string quote_bytes(std::string_view text);

/// Running summary of the chunks seen so far, in input order.
struct input_summary {
  std::uint64_t weight = 0; ///< every value, NaN included
  std::uint64_t nan_weight = 0;
  std::uint64_t missing_weight = 0;
  std::size_t data_lines = 0;
  std::size_t values = 0; ///< non-NaN values with a weight above 0
  std::size_t finite_count = 0;
  double min;
  double max;
  double finite_min;
  double finite_max;
  input_summary();
  /// Folds one chunk in, after the chunks before it.
  void add(const chunk_result& c);
};

/// Progress of the reading, for the progress line.
struct progress_info {
  std::uint64_t bytes_done = 0;
  std::uint64_t bytes_total = 0; ///< 0 when unknown (a pipe)
};

/// Reads `path` ("-" is standard input), parses it on up to `threads`
/// workers and calls consume(chunk) for each chunk in input order on the
/// calling thread. name is the input's name in messages. Raises
/// input_error (prefixed "name:line: " for a bad line) on the first bad
/// line in input order or when the input cannot be read; no later chunk
/// reaches consume then. on_progress (optional) runs on the calling thread
/// after each chunk.
void read_input(const std::string& path, const std::string& name,
                const parse_options& o, unsigned threads,
                const std::function<void(chunk_result&)>& consume,
                const std::function<void(const progress_info&)>& on_progress);

/// Bytes per chunk and chunks in flight: both bound the memory that
/// reading takes, whatever the input's size.
constexpr std::size_t chunk_bytes = std::size_t{128} * 1024;

} // namespace hist
} // namespace xelo

#endif // XELO_HIST_INPUT_H
