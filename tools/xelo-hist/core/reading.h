// What every reader of an input shares, the command line's threads and the
// page's one pass alike: how the records are to be read (parse_options), the
// sizes of the reading with its longest record (pipeline_config), and the
// error that bad input raises (input_error). The grammar (grammar.h) and the
// delimiter's sniffing (sniff.h) read by these options.
#ifndef XELO_HIST_READING_H
#define XELO_HIST_READING_H

#include "numbers.h"
#include "times.h"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace xelo {
namespace hist {

/// How records are split into fields and which fields hold what.
struct parse_options {
  /// 1-based field of the value; 0: every field of a record is a value.
  std::size_t column = 0;
  /// 1-based field of the weight; 0: no weights.
  std::size_t weight_column = 0;
  /// --weights in its two-column form: exactly a value and a weight.
  bool two_columns = false;
  /// Field delimiter: '\0' splits at runs of blanks (no quoting); any other
  /// character makes the input RFC 4180 CSV with that delimiter.
  char delimiter = '\0';
  /// Skip the first record that is neither blank nor a comment.
  bool header = false;
  /// --no-header: the first record is data, whatever it looks like.
  bool no_header = false;
  /// The caller keeps every chunk's values: parse_chunk also leaves them in
  /// chunk_result::kept, in storage of exactly their size.
  bool keep = false;
  /// The comment character, and whether there is one at all.
  char comment = '#';
  bool comments = true;
  /// Leave bad records out (and list them) instead of stopping.
  bool skip_bad = false;
  /// The tokens of a missing value; an empty field is always missing.
  std::vector<std::string> missing = default_missing_tokens();
  /// CSV with a value column: read the records of the common form (one
  /// line, no doubled quote, no comment) on a short path that keeps only the
  /// wanted fields. False sends every record through the general reader;
  /// both give the same result, and tests compare them.
  bool csv_fast_path = true;
  /// The decimal mark ('.' or ',') and the thousands separator between the
  /// digits of a number's whole part ('\0': none), as pandas' `decimal`
  /// and `thousands` read them.
  char decimal = '.';
  char thousands = '\0';
  /// What the values are: numbers, or instants, times of day or durations
  /// (times.h) in the unit of unit_ns nanoseconds.
  time_kind time = time_kind::none;
  double unit_ns = 0;
  /// Fields every record must have (0: any number): set from the header
  /// when ',' is both the delimiter and the thousands separator, so that a
  /// number split at an unquoted separator is an error, not a wrong value.
  std::size_t fields = 0;
  /// Fields of the header (0: no header read yet, or none): a record that
  /// lacks the value's or the weight's field, where the header has it, is a
  /// missing value (chunk_result::short_records); without a header that
  /// holds the field, such a record is an error.
  std::size_t header_fields = 0;
  /// Neither --delimiter nor --csv: the reader finds the delimiter from the
  /// first line (sniff.h), and the values' kind from the column's first one.
  bool sniff = false;
};

/// Bad input or a file that cannot be read: the tool exits with status 2.
struct input_error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

/// The sizes of a reading: the chunks, the slots and the releases of the
/// command line's pipeline (cli/pipeline.h), and the longest record, which
/// the page's one pass keeps too. Tests shrink them to make every hand-off
/// happen.
struct pipeline_config {
  /// Bytes per chunk; 0: chunk_bytes_for(the workers), in pipeline.h.
  std::size_t chunk_bytes = 0;
  /// Slots in the ring: this many per worker.
  std::size_t slots_per_worker = 2;
  /// Mapped input is released at least this many bytes at a time: each
  /// release stops every CPU that the process runs on for a moment. The
  /// workers release it between chunks, so that the consumer, which hands
  /// the chunks on in order, never waits on it.
  std::size_t release_bytes = std::size_t{4} * 1024 * 1024;
  /// The longest record (a line, or a CSV record with its quoted line
  /// breaks) that is read: a longer one is an error, so that memory stays
  /// bounded whatever the input.
  std::size_t max_record_bytes = std::size_t{256} * 1024 * 1024;
};

} // namespace hist
} // namespace xelo

#endif // XELO_HIST_READING_H
