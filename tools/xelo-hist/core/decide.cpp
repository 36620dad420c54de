#include "decide.h"

#include "reading.h"
#include "sniff.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <utility>

namespace xelo {
namespace hist {

namespace {

// What one field reads as. `value` is a field that the kind given on the
// command line (--time, --unit) reads.
enum class cell { missing, number, instant, clock, text };

bool is_digit(char c) { return c >= '0' && c <= '9'; }

cell cell_of(std::string_view f, const parse_options& o) {
  if (f.empty()) {
    return cell::missing;
  }
  double x = 0;
  const char* why = nullptr;
  bool naive = false;
  if (o.time != time_kind::none) {
    if (read_value(f, o, x, why, naive)) {
      return cell::number;
    }
  } else if (read_number(f, o, x, why)) {
    return cell::number;
  }
  if (is_missing(f, o.missing)) {
    return cell::missing;
  }
  // Numbers that only the right --decimal or --thousands reads are numbers
  // for the header's sake (the reading's message names the option).
  char sep = '\0';
  if (o.time == time_kind::none &&
      ((o.decimal == '.' && o.delimiter != ',' &&
        looks_like_decimal_comma(f)) ||
       (o.thousands == '\0' && looks_like_thousands(f, sep)))) {
    return cell::number;
  }
  if (parse_instant(f, x, naive)) {
    return cell::instant;
  }
  if (parse_time_of_day(f, x)) {
    return cell::clock;
  }
  return cell::text;
}

bool is_value(cell c) {
  return c == cell::number || c == cell::instant || c == cell::clock;
}

// The fields of a record that the decision looks at: the header rule, the
// suggested column and the kinds compare the first ones only, so that a
// line of millions of fields costs its bytes and not a string per field.
// The value and weight columns are kept wherever they are, and with a
// column named on the command line every field of the first record is.
constexpr std::size_t kept_fields = 1024;
// Messages quote the first 60 bytes of a record.
constexpr std::size_t kept_text = 4096;

// One record of the sample.
struct sampled {
  std::vector<std::string> fields;   // the first kept_fields
  std::size_t count = 0;             // every field
  std::array<std::string, 2> picked; // header_record::picked
  std::array<std::size_t, 2> wanted = {0, 0};
  std::string text; // the first kept_text bytes, for messages
  bool commas = false;
  bool tabs = false;
  const char* end = nullptr;
  std::size_t lines = 0; // up to and including it, from the start
};

// Field i (0-based) of r; empty when r has no such field or it is not kept.
std::string_view field_at(const sampled& r, std::size_t i) {
  if (i < r.fields.size()) {
    return r.fields[i];
  }
  for (std::size_t k = 0; k < 2; ++k) {
    if (r.wanted[k] == i + 1) {
      return r.picked[k];
    }
  }
  return {};
}

// What a column's values (below the first record) are.
struct column_info {
  cell kind = cell::missing; // missing: no value; text: text, or mixed
  std::size_t longest = 0;
  std::size_t values = 0;
  bool index = true; // consecutive whole numbers so far
  double last = 0;
};

void add_cell(column_info& c, std::string_view f, const parse_options& o) {
  const cell k = cell_of(f, o);
  if (k == cell::missing) {
    return;
  }
  c.longest = std::max(c.longest, f.size());
  if (c.kind == cell::missing) {
    c.kind = k;
  } else if (c.kind != k) {
    c.kind = cell::text;
  }
  double x = 0;
  const char* why = nullptr;
  const bool whole = k == cell::number && read_number(f, o, x, why) &&
                     std::isfinite(x) && x == std::floor(x);
  c.index = c.index && whole && (c.values == 0 || x == c.last + 1);
  c.last = x;
  ++c.values;
}

std::vector<column_info> columns_of(const std::vector<sampled>& rows,
                                    std::size_t from, const parse_options& o) {
  std::vector<column_info> cols;
  for (std::size_t r = from; r < rows.size(); ++r) {
    const std::vector<std::string>& f = rows[r].fields;
    if (cols.size() < f.size()) {
      cols.resize(f.size());
    }
    for (std::size_t i = 0; i < f.size(); ++i) {
      add_cell(cols[i], f[i], o);
    }
  }
  return cols;
}

// [date] [time of day] as blanks cut them: one instant.
bool date_and_time(const std::vector<std::string>& f, std::size_t i) {
  if (i + 1 >= f.size()) {
    return false;
  }
  const std::string& d = f[i];
  const std::string& t = f[i + 1];
  if (d.size() != 10 || d[4] != '-' || d[7] != '-' || t.size() < 4 ||
      !is_digit(t[0]) || !is_digit(t[1]) || t[2] != ':') {
    return false;
  }
  double x = 0;
  bool naive = false;
  return parse_instant(d + " " + t, x, naive);
}

std::size_t field_named(const std::vector<std::string>& names,
                        const sampled& header, const std::string& want,
                        const std::string& name, char delimiter) {
  const std::string& text = header.text;
  const auto it = std::find(names.begin(), names.end(), want);
  if (it == names.end()) {
    std::string hint;
    if (delimiter != ',' && header.commas) {
      hint = " (the header holds commas: --csv reads it as CSV)";
    } else if (delimiter == '\0' && header.tabs) {
      hint = " (the header holds tabs: --delimiter '\\t' reads it)";
    }
    throw input_error(name + ": no column named " + quote_bytes(want) +
                      " in the header " + quote_bytes(text) + hint);
  }
  return static_cast<std::size_t>(it - names.begin()) + 1;
}

// True when the first record is a header, by the rule of decide.h; raises
// input_error when it cannot be told.
bool header_by_rule(const std::vector<sampled>& rows, const parse_options& o,
                    const std::string& name) {
  if (rows.size() < 2) {
    return false;
  }
  std::size_t shortest = rows[0].count;
  bool ragged = false;
  for (const sampled& r : rows) {
    shortest = std::min(shortest, r.count);
    // A delimiter keeps the columns in place (short records leave out
    // trailing fields); blanks in free text do not.
    ragged = ragged || (o.delimiter == '\0' && r.count != rows[0].count);
  }
  const std::vector<column_info> below = columns_of(rows, 1, o);
  bool strong = false;
  bool weak = false;
  bool dated = false;
  const std::size_t n = ragged ? shortest : rows[0].fields.size();
  for (std::size_t i = 0; i < n && i < below.size(); ++i) {
    const std::string& f = rows[0].fields[i];
    const column_info& c = below[i];
    const cell k = cell_of(f, o);
    if (k == cell::text && is_value(c.kind)) {
      strong = true;
    } else if ((k == cell::instant || k == cell::clock) && k == c.kind) {
      dated = true;
    } else if (!ragged && k == cell::text && c.kind == cell::text &&
               f.size() > c.longest) {
      if (f.size() >= 2 * c.longest) {
        strong = true;
      } else {
        weak = true;
      }
    }
  }
  if (strong) {
    return true;
  }
  if (weak && !dated) {
    throw input_error(name + ": cannot tell whether the first line " +
                      quote_bytes(rows[0].text) +
                      " is a header or data: use --header or --no-header");
  }
  return false;
}

std::string listed(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i == 12) {
      out += ", ...";
      break;
    }
    out += (i == 0 ? "" : ", ") + names[i];
  }
  return out;
}

std::string kind_words(time_kind k) {
  switch (k) {
  case time_kind::instant:
    return "instants";
  case time_kind::time_of_day:
    return "times of day";
  case time_kind::duration:
    return "durations";
  case time_kind::none:
    break;
  }
  return "numbers";
}

std::string form_words(const reading_decision& d) {
  return separator_words(d.o.delimiter) + ", " +
         (d.o.header ? "with a header" : "no header") + ", " +
         kind_words(d.o.time);
}

// The first record, read with any delimiter: only blank and comment lines
// so far need no decision yet. False when d is all there is to tell: more
// bytes are needed, or there is no record at all.
bool first_record_found(const char* begin, const char* end, bool at_end,
                        bool header_given, reading_decision& d) {
  header_record any;
  header_limit count_only;
  count_only.keep = 0;
  count_only.text = 0;
  if (find_header(begin, end, d.o, any, count_only)) {
    return true;
  }
  if (any.open && !at_end) {
    return false; // the first record is still open: more bytes
  }
  d.skip_lines = any.lines;
  if (!any.open) {
    d.nothing = true;
    d.skip_lines = any.lines;
    d.ready = at_end;
    if (at_end && header_given) {
      d.o.header = true;
    }
    return false;
  }
  return true;
}

// The sample: the first record and up to sample_records after it, their
// fields as `raw` cuts them.
std::vector<sampled> sample_of(const char* begin, const char* end,
                               const parse_options& raw,
                               const parse_options& given,
                               const column_names& names) {
  std::vector<sampled> rows;
  const char* p = begin;
  std::size_t lines = 0;
  header_limit limit;
  limit.keep = kept_fields;
  limit.wanted[0] = given.column;
  limit.wanted[1] = given.weight_column;
  limit.text = kept_text;
  header_limit every = limit; // the header's names, for a named column
  every.keep = static_cast<std::size_t>(-1);
  while (rows.size() < 1 + sample_records && p < end) {
    header_record h;
    const bool named =
        rows.empty() && (!names.value.empty() || !names.weight.empty());
    if (!find_header(p, end, raw, h, named ? every : limit)) {
      break; // the end, or a record still open (at the end: the reading
             // tells it has no closing quote)
    }
    lines += h.lines;
    rows.push_back({std::move(h.names), h.count, std::move(h.picked),
                    limit.wanted, std::move(h.text), h.commas, h.tabs, h.end,
                    lines});
    p = h.end;
  }
  return rows;
}

// Whether the first record is a header (given, or by the rule), and with
// one the bytes to skip, the columns it names and the value's name.
bool decide_header(const std::vector<sampled>& rows, bool header_given,
                   const parse_options& given, const column_names& names,
                   const parse_options& raw, const std::string& name,
                   const char* begin, reading_decision& d) {
  parse_options& o = d.o;
  const sampled& first = rows[0];
  bool header = header_given;
  if (!header && !given.no_header) {
    header = header_by_rule(rows, o, name);
    d.header_found = header;
  }
  o.header = header;
  if (!header) {
    return false;
  }
  d.skip_bytes = static_cast<std::size_t>(first.end - begin);
  d.skip_lines = first.lines;
  bool numeric = !first.fields.empty();
  for (const std::string& f : first.fields) {
    numeric = numeric && cell_of(f, raw) == cell::number;
  }
  if (numeric && header_given) {
    d.warnings.push_back(
        name + ": the header " + quote_bytes(first.text) +
        " reads as numbers; if it is data, the real header may have been "
        "taken for a comment (--comment '' turns comments off)");
  }
  if (!names.value.empty()) {
    o.column = field_named(first.fields, first, names.value, name, o.delimiter);
  }
  if (!names.weight.empty()) {
    o.weight_column =
        field_named(first.fields, first, names.weight, name, o.delimiter);
  }
  if (o.weight_column != 0 && o.weight_column == o.column) {
    throw input_error(name + ": the value and the weight are the same column");
  }
  if (o.column != 0 && o.column <= first.count) {
    d.value_name = std::string(field_at(first, o.column - 1));
  }
  if (o.delimiter == ',' && o.thousands == ',') {
    o.fields = first.count;
  }
  o.header_fields = first.count;
  return true;
}

// The columns below the header (or all of them): which read as values,
// and the suggested column.
void mark_columns(const std::vector<column_info>& cols, const sampled& first,
                  reading_decision& d) {
  d.numeric.assign(first.fields.size(), false);
  for (std::size_t i = 0; i < first.fields.size() && i < cols.size(); ++i) {
    d.numeric[i] = is_value(cols[i].kind);
  }
  for (std::size_t i = 0; i < cols.size() && d.suggested == 0; ++i) {
    if (cols[i].kind == cell::number &&
        !(cols[i].index && cols[i].values > 1)) {
      d.suggested = i + 1;
    }
  }
  for (std::size_t i = 0; i < cols.size() && d.suggested == 0; ++i) {
    if (is_value(cols[i].kind)) {
      d.suggested = i + 1;
    }
  }
}

// What the kind of the values was found from: the note's words for it
// (empty when given or plain numbers) and the value it was read from.
struct kind_found {
  std::string note;
  std::string value;
};

// The kind of the values: from the column's first value, unless given;
// and whether a date and a time of day in two fields are one instant.
kind_found decide_kind(const std::vector<sampled>& rows, std::size_t data_from,
                       const parse_options& given, const parse_options& raw,
                       const std::string& name, reading_decision& d) {
  parse_options& o = d.o;
  const std::size_t at = o.column == 0 ? 0 : o.column - 1;
  kind_found k;
  if (o.delimiter == '\0' && at == 0) {
    for (std::size_t r = data_from; r < rows.size(); ++r) {
      if (!rows[r].fields.empty() && !rows[r].fields[0].empty()) {
        d.joined = date_and_time(rows[r].fields, 0);
        break;
      }
    }
  }
  if (d.joined && given.time != time_kind::none &&
      given.time != time_kind::instant) {
    d.joined = false;
  }
  if (given.time == time_kind::none && given.unit_ns == 0) {
    for (std::size_t r = data_from; r < rows.size(); ++r) {
      const std::vector<std::string>& f = rows[r].fields;
      if (at >= rows[r].count ||
          cell_of(field_at(rows[r], at), raw) == cell::missing) {
        continue;
      }
      k.value =
          d.joined ? f[0] + " " + f[1] : std::string(field_at(rows[r], at));
      o.time = first_value_kind(k.value, name, k.note);
      break;
    }
  }
  if (o.time != time_kind::instant) {
    d.joined = false;
  }
  return k;
}

// Several columns and no value column: `several`, and unless the caller
// takes them (refuse_several false) the input is refused with their names.
void find_several(const std::vector<sampled>& rows, std::size_t data_from,
                  const std::vector<column_info>& cols, bool header,
                  const parse_options& raw, const std::string& name,
                  bool refuse_several, reading_decision& d) {
  const parse_options& o = d.o;
  const sampled& first = rows[0];
  if (d.sniffed && first.count >= 2) {
    d.several = true;
  }
  if (d.several && refuse_several) {
    throw input_error(
        name + ": " +
        several_columns_message(
            first.fields, first.count,
            rows.size() > data_from ? rows[data_from].fields
                                    : std::vector<std::string>(),
            !header && cell_of(first.fields[0], raw) == cell::number,
            o.delimiter, d.suggested));
  }
  if (o.delimiter != '\0') {
    return;
  }
  if (d.joined) {
    bool more = false;
    for (std::size_t r = data_from; r < rows.size(); ++r) {
      const std::vector<std::string>& f = rows[r].fields;
      more = more || rows[r].count > (date_and_time(f, 0) ? 2U : 1U);
    }
    d.several = more;
    if (more && refuse_several) {
      throw input_error(
          name + ": blank-separated lines that start with an instant (" +
          quote_bytes(rows[data_from].fields[0] + " " +
                      rows[data_from].fields[1]) +
          ") and hold more fields; choose one with --column N: --column "
          "1 reads the instant");
    }
  } else if (rows.size() - data_from >= 3) {
    const std::size_t width = rows[data_from].count;
    bool table = width >= 2;
    for (std::size_t r = data_from; r < rows.size(); ++r) {
      table = table && rows[r].count == width;
    }
    std::size_t values = 0;
    bool text = false;
    for (const column_info& c : cols) {
      values += is_value(c.kind) ? 1U : 0U;
      text = text || c.kind == cell::text;
    }
    d.several = table && (values >= 2 || text);
    if (d.several && refuse_several) {
      throw input_error(
          name + ": " +
          several_columns_message(
              first.fields, first.count, rows[data_from].fields,
              !header && cell_of(first.fields[0], raw) == cell::number, '\0',
              d.suggested));
    }
  }
}

// The note: whatever was found rather than given; empty when nothing was.
std::string note_of(const reading_decision& d, const sampled& first,
                    bool header, const parse_options& given,
                    const column_names& names, const kind_found& kind,
                    const std::string& name) {
  const parse_options& o = d.o;
  const bool named_n =
      header && names.value.empty() && given.column != 0 &&
      std::find(first.fields.begin(), first.fields.end(),
                std::to_string(given.column)) != first.fields.end();
  const bool found =
      d.sniffed || d.header_found || !kind.note.empty() || d.joined || named_n;
  if (!found) {
    return "";
  }
  std::string note = name + ": " + separator_words(o.delimiter) + ", " +
                     (header ? "header (" + listed(first.fields) + ")"
                             : std::string("no header")) +
                     ", ";
  if (o.column == 0) {
    note += "every field";
  } else {
    note += "column " + std::to_string(o.column);
    if (!d.value_name.empty()) {
      note += " " + quote_bytes(d.value_name);
    }
    if (d.joined) {
      note += " (fields " + std::to_string(o.column) + " and " +
              std::to_string(o.column + 1) +
              " joined: a date and a time of day)";
    }
  }
  if (o.column == 0 && d.joined) {
    note += " (a date and a time of day in two fields joined as one)";
  }
  note += ", " + kind_words(o.time);
  if (!kind.note.empty()) {
    note += " (" + quote_bytes(kind.value) +
            (o.time == time_kind::instant
                 ? " reads as a date: seconds since 1970-01-01 UTC)"
                 : " reads as a time of day: seconds since midnight)");
  }
  if (named_n) {
    note += "; a header field is named '" + std::to_string(given.column) +
            "': --column " + std::to_string(given.column) +
            " is the field number, --column-name " +
            std::to_string(given.column) + " picks that one";
  }
  return note;
}

} // namespace

reading_decision decide_reading(const char* begin, const char* end, bool at_end,
                                const parse_options& given,
                                const column_names& names,
                                const std::string& name, bool refuse_several) {
  reading_decision d;
  parse_options& o = d.o;
  o = given;
  const bool header_given =
      given.header || !names.value.empty() || !names.weight.empty();
  if (!first_record_found(begin, end, at_end, header_given, d)) {
    return d;
  }
  if (o.sniff && o.delimiter == '\0') {
    o.delimiter = sniff_delimiter(begin, end, o);
    d.sniffed = o.delimiter != '\0';
  }
  // The sample, its fields as the delimiter cuts them (a date and a time
  // stay two blank-separated fields here).
  parse_options raw = o;
  raw.time = time_kind::none;
  raw.column = 0;
  const std::vector<sampled> rows = sample_of(begin, end, raw, given, names);
  if (rows.size() < 1 + sample_records && !at_end) {
    return d; // more records to come
  }
  d.ready = true;
  if (rows.empty()) {
    // The first record is open to the end of the input: the reading tells
    // it (no closing quote).
    o.header = header_given;
    return d;
  }
  d.skip_lines = 0;
  const sampled& first = rows[0];
  d.names = first.fields;
  d.first_text = first.text;
  const bool header =
      decide_header(rows, header_given, given, names, raw, name, begin, d);
  const std::size_t data_from = header ? 1 : 0;
  const std::vector<column_info> cols = columns_of(rows, data_from, raw);
  mark_columns(cols, first, d);
  const kind_found kind = decide_kind(rows, data_from, given, raw, name, d);
  if (o.column == 0 && !o.two_columns) {
    find_several(rows, data_from, cols, header, raw, name, refuse_several, d);
  }
  d.note = note_of(d, first, header, given, names, kind, name);
  return d;
}

void check_same_reading(const reading_decision& first,
                        const std::string& first_name,
                        const reading_decision& later,
                        const std::string& name) {
  if (first.o.delimiter == later.o.delimiter &&
      first.o.header == later.o.header && first.o.time == later.o.time &&
      first.joined == later.joined) {
    return;
  }
  throw input_error(name + ": reads as " + form_words(later) + ", where " +
                    first_name + " reads as " + form_words(first) +
                    "; every input of a run is read alike (--delimiter, "
                    "--header or --no-header, --time tell how)");
}

} // namespace hist
} // namespace xelo
