// How to read an input, decided once from its first records: the
// delimiter, whether the first record is a header, which column holds the
// values, what they are (numbers, instants, times of day, durations) and
// whether a date and a time of day in two blank-separated fields are one
// instant. The tool (input.cpp, for a file, a pipe, a .gz and every input
// of a run) and the page (web/core.cpp) both call decide_reading.
//
// Promises: the decision depends on the first record and the first
// `sample_records` data records after it (blank and comment lines not
// counted), or on all of them when the input is shorter, and on nothing
// else: however the bytes come in pieces, it is the same. Until it has
// them it asks for more (ready false), and it never looks further.
//
// The header rule, with no --header or --no-header: each field of the
// first record is compared with the values below it in its column.
// - A header: a field that is text over a column of numbers, dates or
//   times, or text at least twice as long as every value below it.
// - Data: every field reads as the kind of its column and no text field is
//   longer than every value below it.
// - Otherwise (a text field longer than every value below it, but less than
//   twice) the input is refused with the hint "use --header or
//   --no-header", unless a field of the first record is a date or a time
//   over a column of them: a header's name is never a date.
// Where blank-separated records have different numbers of fields (a log,
// free text), the columns do not line up: only the fields that every
// sampled record has are compared, and by kind only, never by length. (A
// delimiter keeps the columns in place: a short record only leaves out
// trailing fields.) With a single
// record there is nothing to compare with: it is data.
//
// The suggested column (the page's first choice, the example in the
// message for several columns): the first column of numbers that is
// neither an index (consecutive whole numbers) nor dates or times; when
// there is none, the first column of numbers, dates or times.
//
// Several columns and no --column: a delimiter found from the content
// with two fields or more, and a blank-separated table (three data
// records or more, every one with the same two fields or more) of two
// columns of numbers or more, or one with text, and blank-separated lines
// that start with a date and a time of day and hold more fields,
// are refused with the names and the suggested column, as counting every
// field of a table would pool its columns. Blank-separated records of
// different lengths stay every field a value, as before.
//
// Wide records: the header rule, the kinds and the suggested column look
// at the first 1024 fields of each record, and at the value and weight
// columns given by number wherever they are; the count of fields (for the
// messages, the table rule and the short-record rule) is every field. With
// a column named on the command line, every field of the first record is
// kept, to find the name. `names` and `numeric` hold at most the first
// 1024. So a line of millions of fields costs its bytes, not a string per
// field.
//
// The note (one line, `note`) tells what was decided whenever something
// was found from the content rather than given or plain: a delimiter other
// than blanks, a header, a kind other than numbers, two fields joined, or
// a field number that a header field also names.
#ifndef XELO_HIST_DECIDE_H
#define XELO_HIST_DECIDE_H

#include "grammar.h"

#include <cstddef>
#include <string>
#include <vector>

namespace xelo {
namespace hist {

/// Data records after the first record that the decision waits for.
constexpr std::size_t sample_records = 16;

/// Columns named on the command line (--column NAME, --column-name,
/// --weight-column NAME): empty for none. Resolved per input from its
/// header.
struct column_names {
  std::string value;
  std::string weight;
};

/// What decide_reading found.
struct reading_decision {
  /// Decided. False: more bytes are needed (or, with `nothing`, every line
  /// so far is blank or a comment).
  bool ready = false;
  /// No record at all in the bytes given: `skip_lines` blank and comment
  /// lines.
  bool nothing = false;
  /// The options that the data is parsed with: the delimiter, header,
  /// column, weight column and kind decided.
  parse_options o;
  /// The delimiter was found from the content (not given).
  bool sniffed = false;
  /// The first record is a header, and it was found so (not given).
  bool header_found = false;
  /// The first record's fields (the header's names when it is one).
  std::vector<std::string> names;
  /// The first record's text, for messages.
  std::string first_text;
  /// With a header: the bytes and lines up to its end, to leave out.
  std::size_t skip_bytes = 0;
  std::size_t skip_lines = 0;
  /// The header's name of the value column; empty when there is none.
  std::string value_name;
  /// The suggested column (1-based; 0: none).
  std::size_t suggested = 0;
  /// Per field of the first record: its column reads as numbers, dates or
  /// times of day.
  std::vector<bool> numeric;
  /// A date and a time of day in two blank-separated fields read as one
  /// instant.
  bool joined = false;
  /// Several columns and no value column: the reading refuses the input
  /// (the page offers the columns instead).
  bool several = false;
  /// The note line (without "note: "), empty when nothing was found.
  std::string note;
  /// Warnings (without "warning: ").
  std::vector<std::string> warnings;
};

/// Decides how to read the input `name` from its first bytes [begin, end)
/// (the byte-order mark left out), given the command line's options
/// `given` and named columns. at_end: the bytes are all the input has.
/// Raises input_error (reading.h) for an input that the options cannot
/// read: a named column that the header lacks, several columns and no
/// --column (unless refuse_several is false: `several` tells), a first
/// record that may or may not be a header. A first record still open at
/// the end of the input: ready, no names, and skip_lines counts the lines
/// before it.
reading_decision decide_reading(const char* begin, const char* end, bool at_end,
                                const parse_options& given,
                                const column_names& names,
                                const std::string& name,
                                bool refuse_several = true);

/// Raises input_error when `later` (the input `name`) is read otherwise
/// than `first` (the run's first input that had records, `first_name`):
/// another delimiter, header or kind of values.
void check_same_reading(const reading_decision& first,
                        const std::string& first_name,
                        const reading_decision& later, const std::string& name);

} // namespace hist
} // namespace xelo

#endif // XELO_HIST_DECIDE_H
