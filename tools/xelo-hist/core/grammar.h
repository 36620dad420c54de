// The grammar of the input: records and their fields, in the plain
// blank-separated form or as RFC 4180 CSV, and what each field means (a
// value, a weight, a missing value).
//
// Promises: parse_chunk reads a run of whole records and yields the values
// in input order, exactly as one sequential pass over the same bytes would.
// A CSV chunk that ends inside a quoted field is not an error: the record
// that is left open is reported (chunk_result::open_at) and left out, so
// that the caller can parse it again together with the bytes that follow.
// Bad records stop the chunk (or, with skip_bad, are left out and listed).
#ifndef XELO_HIST_GRAMMAR_H
#define XELO_HIST_GRAMMAR_H

#include "numbers.h"
#include "reading.h"
#include "times.h"

#include <xelo/dense1D.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace xelo {
namespace hist {

/// A field's value as o reads it: a number (with o's decimal mark and
/// thousands separator) or, with o.time, a date, time or duration. False
/// with the reason in `why`; naive is set for an instant without an offset.
bool read_value(std::string_view text, const parse_options& o, double& x,
                const char*& why, bool& naive);

/// A number as o reads it (its decimal mark and thousands separator),
/// whatever o.time says: a weight.
bool read_number(std::string_view text, const parse_options& o, double& x,
                 const char*& why);

/// The first error of a chunk: its line (0-based within the chunk) and the
/// message without the "name:line: " prefix.
struct parse_error {
  std::size_t line = 0;
  std::string message;
  /// Data records of the chunk before the bad one.
  std::size_t data_line = 0;
  /// The bad text reads as a word, as a header would.
  bool word = false;
  /// The record has fewer fields than the column asked for.
  bool short_record = false;
  /// The record holds a comma but was not read as CSV.
  bool comma = false;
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
  /// Weights not written as whole numbers from 0 to 4294967295 (any real
  /// number: negative, NaN, infinite), which `values` leaves out: the
  /// values that have one and those weights, in input order, and the ones
  /// of NaN and of missing values. A weight of zero is left out (it adds
  /// nothing to a sum).
  struct real_part {
    std::vector<double> x;
    std::vector<double> w;
    std::vector<double> nan;
    std::vector<double> missing;
    /// Every number (not NaN) of the chunk with its weight as a double, in
    /// input order, when the chunk holds numbers with whole and with real
    /// weights: the mean and spread are summed in that order. Empty
    /// otherwise (with real weights alone, x and w are that order).
    std::vector<double> all_x;
    std::vector<double> all_w;
    bool any() const { return !x.empty() || !nan.empty() || !missing.empty(); }
  } real;
  /// Total weight of the NaN values.
  std::uint64_t nan_weight = 0;
  /// Total weight of the missing values.
  std::uint64_t missing_weight = 0;
  /// Total weight of every value, NaN and missing values included.
  std::uint64_t weight = 0;
  /// Lines in the chunk (a last line without '\n' counts), up to the open
  /// record if there is one.
  std::size_t lines = 0;
  /// Data records (neither blank nor comment) in the chunk.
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
  /// Instants read without an offset (taken as UTC).
  std::size_t naive = 0;
  /// CSV: the offset from the chunk's start of a record whose quoted field
  /// runs past the chunk's end; no_open when every record is complete.
  std::size_t open_at = no_open;
  static constexpr std::size_t no_open = static_cast<std::size_t>(-1);
  /// Records that lack the value's or the weight's field and count as
  /// missing, and the line (0-based within the chunk) of the first one.
  std::size_t short_records = 0;
  std::size_t first_short = 0;
  /// With skip_bad: the records left out and the lines (0-based within the
  /// chunk) of the first max_listed of them.
  std::size_t skipped = 0;
  std::vector<std::size_t> skipped_lines;
  static constexpr std::size_t max_listed = 5;
  bool failed = false;
  parse_error error;
};

/// Clears `out` (keeping its storage) and parses [begin, end), a run of
/// whole records starting at a record's start. Stops at the first bad
/// record and records it in out.error (with skip_bad: leaves it out). Never
/// throws on bad input; allocates only when out's storage must grow.
void parse_chunk(const char* begin, const char* end, const parse_options& o,
                 chunk_result& out);

/// The header record: the first record of [begin, end) that is neither
/// blank nor a comment.
struct header_record {
  /// Its fields, trimmed, quotes removed: the first header_limit::keep.
  std::vector<std::string> names;
  /// Every field, kept or not.
  std::size_t count = 0;
  /// The fields header_limit::wanted names, when they are past the kept
  /// ones (empty otherwise).
  std::array<std::string, 2> picked;
  /// One past its end (past its '\n').
  const char* end = nullptr;
  /// Lines up to and including it (or every line when there is none).
  std::size_t lines = 0;
  /// Every kept field reads as a number: probably data, not a header.
  bool numeric = false;
  /// Its text, for messages: at most header_limit::text bytes of it.
  std::string text;
  /// Its text (all of it) holds a ',', a tab.
  bool commas = false;
  bool tabs = false;
  /// A quoted field of the header runs past the bytes given: find_header
  /// returns false, and lines counts the lines before the header.
  bool open = false;
};

/// Where a CSV record ends that is open inside a quoted field at begin
/// (the bytes before begin left it so): one past its '\n', or nullptr when
/// it is still open at end. Time linear in what it reads, so that a record
/// open across many chunks costs its length once.
const char* open_record_end(const char* begin, const char* end,
                            const parse_options& o);

/// A chunk's error as the tool words it: its message and the hint that
/// fits (--header, --skip-bad, --csv). first: the bad record is the
/// input's first data record.
std::string worded_error(const parse_error& e, const parse_options& o,
                         bool first);

/// The note for `n` records of input `name` that lack the value's or the
/// weight's field, the first on line `first` (1-based).
std::string short_records_note(const std::string& name, std::size_t n,
                               std::size_t first);

/// The error for a record of input `name` that starts on line `line` and
/// is still open inside quotes at the end of the input. It stays an error
/// with skip_bad: where the record was meant to end cannot be told.
std::string unclosed_record_message(const std::string& name, std::size_t line);

/// The error for a record that starts on line `line` and runs past
/// `max_bytes` bytes.
std::string long_record_message(const std::string& name, std::size_t line,
                                std::size_t max_bytes);

/// The start of the first line in [from, to) longer than `limit` bytes (its
/// '\n' left out), the line at from starting at `start` (at or before
/// from), for bytes that come in pieces: nullptr when there is none. It
/// stops looking once what is left is no longer than the limit, so that a
/// piece of short lines costs one memchr.
const char* first_long_line(const char* start, const char* from, const char* to,
                            std::size_t limit);

/// "NAME:LINE: a line longer than N MiB: not text of one record per line?"
/// (without ":LINE" when line is 0, not known).
std::string long_line_message(const std::string& name, std::size_t line,
                              std::size_t max_bytes);

/// Finds the header record in [begin, end). False when [begin, end) holds
/// only blank and comment lines (h.lines counts them), or when the header
/// is left open by a quoted field (h.open). The header is read by the
/// rules of every record: a quoted line break does not end it.
/// How much of a record find_header keeps: the first `keep` fields, and
/// the fields `wanted` (1-based; 0: none) wherever they are, and the first
/// `text` bytes of its text. The rest of the fields are only counted, so that a
/// record of millions of fields costs little more than its bytes.
struct header_limit {
  std::size_t keep = static_cast<std::size_t>(-1);
  std::array<std::size_t, 2> wanted = {0, 0};
  std::size_t text = static_cast<std::size_t>(-1);
};

bool find_header(const char* begin, const char* end, const parse_options& o,
                 header_record& h, const header_limit& limit = {});

} // namespace hist
} // namespace xelo

#endif // XELO_HIST_GRAMMAR_H
