#include "grammar.h"

#include "reader.h"
#include "sniff.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>
#include <system_error>

namespace xelo {
namespace hist {

namespace {

constexpr double pos_inf = std::numeric_limits<double>::infinity();

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

const char* trim_end(const char* b, const char* e) {
  while (e > b && is_blank(e[-1])) {
    --e;
  }
  return e;
}

const char* line_end(const char* p, const char* e) {
  const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(e - p));
  return nl != nullptr ? static_cast<const char*>(nl) : e;
}

std::string field_count(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " field" : " fields");
}

// Appends to a chunk's values without a per-value size check of the vector:
// the vector's size is its capacity while parsing, n the values written.
class collector {
public:
  collector(chunk_result& r, bool weighted) : r_(r), weighted_(weighted) {
    r_.values.resize(r_.values.capacity());
  }
  ~collector() { finish(); }
  void finish() { r_.values.resize(n_); }
  collector(const collector&) = delete;
  collector& operator=(const collector&) = delete;

  void add(double x, unsigned int w) {
    r_.weight += w;
    if (std::isnan(x)) {
      r_.nan_weight += w;
      return;
    }
    if (w == 0) {
      return;
    }
    if (n_ == r_.values.size()) {
      r_.values.resize(std::max<std::size_t>(4096, 2 * n_));
    }
    r_.values[n_++] = x;
    if (weighted_) {
      r_.weights.push_back(w);
      if (!ordered_ && !r_.real.x.empty()) {
        // A whole weight after real ones: from here on the order is kept
        // apart, starting with the real-weighted numbers so far.
        ordered_ = true;
        r_.real.all_x = r_.real.x;
        r_.real.all_w = r_.real.w;
      }
      if (ordered_) {
        r_.real.all_x.push_back(x);
        r_.real.all_w.push_back(static_cast<double>(w));
      }
    }
    extremes(x);
  }

  // finite_count counts only the values of `values`.
  void extremes(double x, bool counted = true) {
    if (!(x >= r_.min)) {
      r_.min = x;
    }
    if (x > r_.max) {
      r_.max = x;
    }
    if (std::isfinite(x)) {
      r_.finite_count += counted ? 1 : 0;
      if (!(x >= r_.finite_min)) {
        r_.finite_min = x;
      }
      if (x > r_.finite_max) {
        r_.finite_max = x;
      }
    }
  }

  void missing(unsigned int w) {
    r_.weight += w;
    r_.missing_weight += w;
  }

  // A value with a weight that is not a whole number of 32 bits.
  void add_real(double x, double w) {
    if (w == 0) {
      return;
    }
    if (std::isnan(x)) {
      r_.real.nan.push_back(w);
      return;
    }
    if (!ordered_ && n_ != 0) {
      // The numbers before the first real weight, in order.
      ordered_ = true;
      for (std::size_t i = 0; i < n_; ++i) {
        r_.real.all_x.push_back(r_.values[i]);
        r_.real.all_w.push_back(static_cast<double>(r_.weights[i]));
      }
    }
    r_.real.x.push_back(x);
    r_.real.w.push_back(w);
    if (ordered_) {
      r_.real.all_x.push_back(x);
      r_.real.all_w.push_back(w);
    }
    extremes(x, false);
  }

  void missing_real(double w) {
    if (w != 0) {
      r_.real.missing.push_back(w);
    }
  }

  // The state before a record, so that a bad record can be taken back.
  void mark() {
    saved_ = {n_,
              r_.weights.size(),
              r_.real.x.size(),
              r_.real.nan.size(),
              r_.real.missing.size(),
              r_.real.all_x.size(),
              ordered_,
              r_.weight,
              r_.nan_weight,
              r_.missing_weight,
              r_.min,
              r_.max,
              r_.finite_min,
              r_.finite_max,
              r_.finite_count};
  }
  void rollback() {
    n_ = saved_.n;
    r_.weights.resize(saved_.weights);
    r_.real.x.resize(saved_.real);
    r_.real.w.resize(saved_.real);
    r_.real.nan.resize(saved_.real_nan);
    r_.real.missing.resize(saved_.real_missing);
    r_.real.all_x.resize(saved_.real_all);
    r_.real.all_w.resize(saved_.real_all);
    ordered_ = saved_.ordered;
    r_.weight = saved_.weight;
    r_.nan_weight = saved_.nan_weight;
    r_.missing_weight = saved_.missing_weight;
    r_.min = saved_.min;
    r_.max = saved_.max;
    r_.finite_min = saved_.finite_min;
    r_.finite_max = saved_.finite_max;
    r_.finite_count = saved_.finite_count;
  }

private:
  struct state {
    std::size_t n;
    std::size_t weights;
    std::size_t real;
    std::size_t real_nan;
    std::size_t real_missing;
    std::size_t real_all;
    bool ordered;
    std::uint64_t weight;
    std::uint64_t nan_weight;
    std::uint64_t missing_weight;
    double min;
    double max;
    double finite_min;
    double finite_max;
    std::size_t finite_count;
  };
  chunk_result& r_;
  bool weighted_;
  std::size_t n_ = 0;
  // Whole and real weights both seen: real.all_x keeps their order (with
  // real weights alone, real.x is that order).
  bool ordered_ = false;
  state saved_{};
};

// A field of a record: a view into the input, or (a quoted field with
// doubled quotes) into the record's scratch text.
struct field_ref {
  const char* b;
  std::size_t n;
  std::size_t scratch; // offset into record::text, or npos
  bool quoted = false;
};

// Past `keep` fields, a record only counts them, and keeps those of
// `wanted` (1-based; 0: none) in `picked`: find_header's limit.
struct record {
  std::vector<field_ref> fields;
  std::string text; // unescaped quoted fields
  std::size_t count = 0;
  std::size_t keep = std::string::npos;
  std::array<std::size_t, 2> wanted = {0, 0};
  std::array<field_ref, 2> picked = {};
  std::string_view view(const field_ref& f) const {
    return f.scratch == std::string::npos
               ? std::string_view(f.b, f.n)
               : std::string_view(text).substr(f.scratch, f.n);
  }
  std::string_view field(std::size_t i) const { return view(fields[i]); }
  void add(const field_ref& f) {
    if (count < keep) {
      fields.push_back(f);
    } else {
      for (std::size_t k = 0; k < 2; ++k) {
        if (count + 1 == wanted[k]) {
          picked[k] = f;
        }
      }
    }
    ++count;
  }
  void clear() {
    fields.clear();
    count = 0;
    text.clear();
  }
};

enum class record_kind { blank, data, open, bad };

// A missing value as o reads it: one of o's tokens, or with a decimal comma
// the Microsoft C runtime's NaN in that locale's spelling ("-1,#IND" for
// "-1.#IND").
bool missing_field(std::string_view f, const parse_options& o) {
  if (is_missing(f, o.missing)) {
    return true;
  }
  const std::size_t at = f.find(",#");
  if (o.decimal != ',' || at == std::string_view::npos || f.size() > 64) {
    return false;
  }
  char buf[64];
  std::memcpy(buf, f.data(), f.size());
  buf[at] = '.';
  return is_missing(std::string_view(buf, f.size()), o.missing);
}

// The end of a field from p that holds the comment character and yet is a
// field, not the start of a comment: a missing-value token ("#N/A",
// "-1.#IND") or an infinity ("1.#INF"), matched whole. The field ends at a
// blank, the delimiter or the line's end; in CSV only the delimiter, the
// line's end or a comment may follow it (after blanks). The shortest such
// field wins. nullptr when there is none.
const char* missing_token_end(const char* p, const char* e, char delimiter,
                              const parse_options& o) {
  // A token is at most this long, so that a long comment costs no more than
  // its scan: the longest token with a few padding zeros, or "-1.#INF0...".
  std::size_t longest = 24;
  for (const std::string& t : o.missing) {
    longest = std::max(longest, t.size() + 8);
  }
  for (const char* q = p + 1;
       q <= e && static_cast<std::size_t>(q - p) <= longest; ++q) {
    const bool last =
        q == e || *q == '\n' || (delimiter != '\0' && *q == delimiter);
    if (!last && !is_blank(*q)) {
      continue;
    }
    const std::string_view t(p, static_cast<std::size_t>(q - p));
    double x = 0;
    const char* why = nullptr;
    if (missing_field(t, o) || (read_number(t, o, x, why) && std::isinf(x))) {
      if (delimiter == '\0') {
        return q;
      }
      const char* r = q;
      while (r < e && *r != delimiter && is_blank(*r)) {
        ++r;
      }
      if (r == e || *r == '\n' || *r == delimiter ||
          (o.comments && *r == o.comment)) {
        return q;
      }
    }
    if (last) {
      break;
    }
  }
  return nullptr;
}

// A quoted field whose text starts at `start`, read from p on: added to r
// (its doubled quotes made single), p moved past its closing quote, and the
// line ends inside it added to lines. False when it is still open at e (p
// at e).
template <bool CountLines>
bool read_quoted(const char*& p, const char* start, const char* e, record& r,
                 std::size_t& lines) {
  bool doubled = false;
  const char* close = nullptr;
  for (;;) {
    const void* q = std::memchr(p, '"', static_cast<std::size_t>(e - p));
    if (q == nullptr) {
      if (CountLines) {
        lines += static_cast<std::size_t>(std::count(p, e, '\n'));
      }
      p = e;
      return false;
    }
    const char* qq = static_cast<const char*>(q);
    if (CountLines) {
      lines += static_cast<std::size_t>(std::count(p, qq, '\n'));
    }
    if (qq + 1 < e && qq[1] == '"') {
      doubled = true;
      p = qq + 2;
      continue;
    }
    close = qq;
    p = qq + 1;
    break;
  }
  if (doubled) {
    const std::size_t at = r.text.size();
    for (const char* s = start; s < close; ++s) {
      r.text += *s;
      if (*s == '"') {
        ++s; // the second of a doubled quote
      }
    }
    r.add({start, r.text.size() - at, at, true});
  } else {
    r.add({start, static_cast<std::size_t>(close - start), std::string::npos,
           true});
  }
  return true;
}

// After a quoted field's closing quote: blanks, then the delimiter, the
// line's end or a comment. True when text comes first: p is moved past it,
// as the rest of the field, and the record goes on.
bool text_after_quote(const char*& p, const char* e, char d, char cm) {
  while (p < e && *p != d && is_blank(*p)) {
    ++p;
  }
  if (p < e && *p != d && *p != '\n' && !(cm != '\0' && *p == cm)) {
    while (p < e && *p != d && *p != '\n' && !(cm != '\0' && *p == cm)) {
      ++p;
    }
    return true;
  }
  return false;
}

// A field without quotes from p, up to the delimiter, the line's end or a
// comment, added to r with its trailing blanks left out. True when it
// makes the record more than a blank line: it has text, or a delimiter
// follows it.
bool read_unquoted(const char*& p, const char* e, const parse_options& o,
                   record& r) {
  const char d = o.delimiter;
  const char cm = o.comments ? o.comment : '\0';
  const char* fb = p;
  while (p < e && *p != d && *p != '\n' && !(cm != '\0' && *p == cm)) {
    ++p;
  }
  if (p < e && cm != '\0' && *p == cm) {
    // A missing-value token that holds the comment character ("#N/A",
    // "1.#IND") is a field, not the start of a comment.
    const char* t = missing_token_end(fb, e, d, o);
    if (t != nullptr) {
      p = t;
      while (p < e && *p != d && *p != '\n' && is_blank(*p)) {
        ++p;
      }
    }
  }
  const char* fe = trim_end(fb, p);
  r.add({fb, static_cast<std::size_t>(fe - fb), std::string::npos});
  return fe > fb || (p < e && *p == d);
}

// One CSV record from p, a record's start (or, with in_quotes, a point
// inside a quoted field of a record). Moves p past it (past its '\n') and
// adds the line ends it holds to lines. `why` names a malformed record; a
// malformed record still ends where a well-formed one would, at the first
// line end outside quotes, so that skipping it skips all of it. Without
// CountLines, lines is left as it is (the scan that only finds the end).
template <bool CountLines = true>
record_kind read_csv_record(const char*& p, const char* e,
                            const parse_options& o, record& r,
                            std::size_t& lines, std::string& why,
                            bool in_quotes = false) {
  r.clear();
  const char d = o.delimiter;
  const char cm = o.comments ? o.comment : '\0';
  bool content = false;
  bool bad = false;
  for (;;) {
    while (!in_quotes && p < e && *p != d && is_blank(*p)) {
      ++p;
    }
    if (in_quotes || (p < e && *p == '"')) {
      content = true;
      const char* start = in_quotes ? p : ++p;
      in_quotes = false;
      if (!read_quoted<CountLines>(p, start, e, r, lines)) {
        return record_kind::open;
      }
      if (text_after_quote(p, e, d, cm)) {
        if (!bad) {
          why = "text after the closing quote of a field";
        }
        bad = true;
      }
    } else {
      const bool text = read_unquoted(p, e, o, r);
      content = content || text;
    }
    if (p < e && *p == d) {
      ++p;
      continue;
    }
    if (p < e && *p != '\n') {
      // A comment: the rest of the line.
      p = line_end(p, e);
    }
    if (p < e) {
      ++p;
      ++lines;
    }
    return bad       ? record_kind::bad
           : content ? record_kind::data
                     : record_kind::blank;
  }
}

// [b, e) is a date alone, 2024-01-05.
bool date_alone(const char* b, const char* e) {
  if (e - b != 10 || b[4] != '-' || b[7] != '-') {
    return false;
  }
  for (const int i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (b[i] < '0' || b[i] > '9') {
      return false;
    }
  }
  return true;
}

// The blank-separated fields of one line [b, e) of the plain form, each
// handed to `add` in turn; returns how many (0: a blank or comment
// line). When every field is a value (no
// --column; or --weights' value and weight) and the values are instants, a
// date and a time of day after one space ("2024-01-05 10:00:00") are one
// field, as pandas writes an instant. With --column 1 the first field is
// that instant and the second is still the time of day, so that every
// other field number keeps its meaning; with any other column number the
// fields stay as the blanks cut them.
template <class Add>
std::size_t each_plain_field(const char* b, const char* e,
                             const parse_options& o, const Add& add) {
  std::size_t count = 0;
  const auto take = [&](const field_ref& f) {
    add(f);
    ++count;
  };
  const char cm = o.comments ? o.comment : '\0';
  const char* p = b;
  const char* first = nullptr;
  for (;;) {
    while (p < e && is_blank(*p)) {
      ++p;
    }
    if (p == e) {
      break;
    }
    const char* fb = p;
    first = first == nullptr ? fb : first;
    while (p < e && !is_blank(*p) && !(cm != '\0' && *p == cm)) {
      ++p;
    }
    const bool keep_numbers = o.column == 1 && !o.two_columns;
    if (o.time == time_kind::instant &&
        (o.column == 0 || o.two_columns || (keep_numbers && fb == first)) &&
        e - p > 3 && *p == ' ' && p[1] >= '0' && p[1] <= '9' && p[2] >= '0' &&
        p[2] <= '9' && p[3] == ':' && date_alone(fb, p)) {
      const char* time_at = p + 1;
      ++p;
      while (p < e && !is_blank(*p) && !(cm != '\0' && *p == cm)) {
        ++p;
      }
      if (keep_numbers) {
        take({fb, static_cast<std::size_t>(p - fb), std::string::npos});
        fb = time_at;
      }
    }
    if (p < e && cm != '\0' && *p == cm) {
      const char* t = missing_token_end(fb, e, '\0', o);
      if (t == nullptr && p == fb) {
        break; // a comment
      }
      if (t != nullptr) {
        p = t;
      }
    }
    take({fb, static_cast<std::size_t>(p - fb), std::string::npos});
    if (p < e && cm != '\0' && *p == cm) {
      break; // a comment right after a field
    }
  }
  return count;
}

// The fields of one line into r. False for a blank or comment line.
bool split_plain(const char* b, const char* e, const parse_options& o,
                 record& r) {
  r.clear();
  each_plain_field(b, e, o, [&](const field_ref& f) { r.add(f); });
  return r.count != 0;
}

// The value of one field: a number, a missing value, or bad (the message
// in out.error).
enum class field_kind { number, missing, bad };

// The field with o's decimal mark and thousands separator in the form
// parse_value reads, in buf; false when they stand where they cannot.
bool plain_number(std::string_view f, const parse_options& o, char* buf,
                  std::size_t size, std::string_view& out) {
  if (f.size() >= size) {
    return false;
  }
  std::size_t n = 0;
  bool point = false;
  bool exponent = false;
  for (std::size_t i = 0; i < f.size(); ++i) {
    const char c = f[i];
    if (c == o.thousands && o.thousands != '\0') {
      if (point || exponent || i == 0 || i + 1 == f.size() ||
          !(f[i - 1] >= '0' && f[i - 1] <= '9') ||
          !(f[i + 1] >= '0' && f[i + 1] <= '9')) {
        return false;
      }
      continue;
    }
    if (c == o.decimal) {
      if (point || exponent) {
        return false;
      }
      point = true;
      buf[n++] = '.';
      continue;
    }
    if (c == '.' || c == ',') {
      return false; // the other mark, neither decimal nor thousands here
    }
    if (c == 'e' || c == 'E') {
      exponent = true;
    }
    buf[n++] = c;
  }
  out = std::string_view(buf, n);
  return true;
}

// f reads as an instant or a time of day.
bool dated(std::string_view f) {
  double x = 0;
  bool naive = false;
  return parse_instant(f, x, naive) || parse_time_of_day(f, x);
}

field_kind classify(std::string_view f, const parse_options& o, double& x,
                    chunk_result& out) {
  const char* why = nullptr;
  if (f.empty()) {
    return field_kind::missing;
  }
  bool naive = false;
  if (read_value(f, o, x, why, naive)) {
    out.naive += naive ? 1 : 0;
    return field_kind::number;
  }
  if (missing_field(f, o)) {
    return field_kind::missing;
  }
  out.error.message = bad_value_message(f, why);
  char sep = o.thousands == '\0' ? '\0' : o.thousands;
  const bool numbers = o.time == time_kind::none;
  const bool grouped =
      numbers && o.thousands == '\0' && looks_like_thousands(f, sep);
  const bool decimal_comma =
      numbers && o.decimal == '.' && looks_like_decimal_comma(f);
  if (grouped && decimal_comma) {
    out.error.message += std::string(" (--thousands ") + sep +
                         " reads it as thousands, --decimal , as a decimal "
                         "comma)";
  } else if (grouped) {
    out.error.message += std::string(" (--thousands ") + sep + " reads " +
                         quote_bytes(f) + " as a number)";
  } else if (decimal_comma) {
    out.error.message += " (--decimal , reads a decimal comma)";
  } else if (numbers && dated(f)) {
    // The kind is told from the column's first value, which may have been
    // a missing one.
    out.error.message += " (a date or time: --time reads the values as such)";
  }
  out.error.word = looks_like_word(f);
  return field_kind::bad;
}

// A value of kind k (x when a number) with the weight wt. An empty weight,
// or a missing-value token, makes the record a missing value of weight 1
// and leaves the weights whole.
bool take_weight(std::string_view wt, field_kind k, double x,
                 const parse_options& o, collector& c, chunk_result& out) {
  unsigned int w = 1;
  if (!parse_weight(wt, w)) {
    if (missing_field(wt, o)) {
      c.missing(1U);
      return true;
    }
    double rw = 0;
    const char* why = nullptr;
    if (!read_number(wt, o, rw, why)) {
      out.error.message = "weight " + quote_bytes(wt) + " " + why;
      out.error.word = false;
      return false;
    }
    if (k == field_kind::number) {
      c.add_real(x, rw);
    } else {
      c.missing_real(rw);
    }
    return true;
  }
  if (k == field_kind::number) {
    c.add(x, w);
  } else {
    c.missing(w);
  }
  return true;
}

// The fields of a record that the reading keeps: with a value column,
// those up to it and the weight's, so that a line of millions of fields
// costs its bytes and not a reference per field.
std::size_t kept_for(const parse_options& o) {
  return o.column == 0 ? std::string::npos
                       : std::max(o.column, o.weight_column);
}

// A field as a value of weight 1, or a missing value: false when it is
// bad (the message in out.error).
bool take_value(std::string_view field, const parse_options& o, collector& c,
                chunk_result& out) {
  double x = 0;
  switch (classify(field, o, x, out)) {
  case field_kind::number:
    c.add(x, 1U);
    return true;
  case field_kind::missing:
    c.missing(1U);
    return true;
  case field_kind::bad:
    break;
  }
  return false;
}

// Every field of a record that the reader split (CSV) a value, without a
// value column.
bool take_record_values(const record& r, const parse_options& o, collector& c,
                        chunk_result& out) {
  for (std::size_t i = 0; i < r.count; ++i) {
    if (!take_value(r.field(i), o, c, out)) {
      return false;
    }
  }
  return true;
}

// A short record of a file whose header has the field (trailing fields
// left out, as distro-info writes them): missing, with its weight.
bool take_short_record(const record& r, std::size_t line,
                       const parse_options& o, collector& c,
                       chunk_result& out) {
  if (o.weight_column != 0 && o.weight_column <= r.count) {
    if (!take_weight(r.field(o.weight_column - 1), field_kind::missing, 0, o, c,
                     out)) {
      return false;
    }
  } else {
    c.missing(1U);
  }
  if (out.short_records++ == 0) {
    out.first_short = line;
  }
  return true;
}

// The record's fields as the value column needs them: enough of them, as
// many as the header where that is asked for, and a value with a decimal
// comma quoted where ',' also splits the fields. Returns false with
// out.error set.
bool fields_fit(const record& r, std::string_view text, std::size_t needed,
                const parse_options& o, chunk_result& out) {
  const std::size_t fields = r.count;
  if (fields < needed) {
    out.error.message = "expected at least " + field_count(needed) +
                        ", found " + std::to_string(fields) + " in " +
                        quote_bytes(text);
    out.error.short_record = true;
    return false;
  }
  if (o.fields != 0 && fields != o.fields) {
    out.error.message = "expected " + field_count(o.fields) +
                        " as in the "
                        "header, found " +
                        std::to_string(fields) + " in " + quote_bytes(text) +
                        " (a number with an unquoted ',' splits in two)";
    return false;
  }
  if (o.decimal == ',' && o.delimiter == ',' &&
      !r.fields[o.column - 1].quoted && r.fields[o.column - 1].n != 0) {
    // "1,5" unquoted is two fields: reading the first as the number would
    // be silently wrong.
    out.error.message = "the value " + quote_bytes(r.field(o.column - 1)) +
                        " is not quoted: with --decimal , and ',' as the "
                        "delimiter, a value must be in quotes (\"1,5\")";
    return false;
  }
  return true;
}

// The meaning of a record's fields. Returns false with out.error.message set.
bool take_record(const record& r, std::string_view text, std::size_t line,
                 const parse_options& o, collector& c, chunk_result& out) {
  if (o.column == 0) {
    return take_record_values(r, o, c, out);
  }
  const std::size_t fields = r.count;
  if (o.two_columns && fields != 2) {
    out.error.message = "expected a value and a weight, found " +
                        field_count(fields) + " in " + quote_bytes(text);
    return false;
  }
  const std::size_t needed = std::max(o.column, o.weight_column);
  if (fields < needed && o.header_fields >= needed) {
    return take_short_record(r, line, o, c, out);
  }
  if (!fields_fit(r, text, needed, o, out)) {
    return false;
  }
  double x = 0;
  const field_kind k = classify(r.field(o.column - 1), o, x, out);
  if (k == field_kind::bad) {
    return false;
  }
  if (o.weight_column != 0) {
    return take_weight(r.field(o.weight_column - 1), k, x, o, c, out);
  }
  if (k == field_kind::number) {
    c.add(x, 1U);
  } else {
    c.missing(1U);
  }
  return true;
}

// A bad record at `line`: the chunk stops, or with skip_bad the record is
// taken back and listed. Returns true when parsing goes on.
bool bad_record(std::size_t line, const parse_options& o, collector& c,
                chunk_result& out) {
  if (o.skip_bad) {
    c.rollback();
    if (out.skipped_lines.size() < chunk_result::max_listed) {
      out.skipped_lines.push_back(line);
    }
    ++out.skipped;
    --out.data_lines; // a record left out is not data
    out.error = parse_error{};
    return true;
  }
  out.failed = true;
  out.error.line = line;
  out.error.data_line = out.data_lines - 1;
  return false;
}

// Whether read_csv_fast may be used: a value column, and a delimiter and
// comment character that cannot be confused with a quote, a line end, a
// blank or each other.
bool plain_numbers(const parse_options& o) {
  return o.time == time_kind::none && o.decimal == '.' && o.thousands == '\0';
}

bool csv_fast_path(const parse_options& o) {
  const char d = o.delimiter;
  const char cm = o.comment;
  return o.csv_fast_path && plain_numbers(o) && o.column != 0 && d != '"' &&
         d != '\n' &&
         !(o.comments && (cm == d || cm == '"' || cm == '\n' || is_blank(cm)));
}

// The value (or missing value) of a field [b, e), without a message: false
// when the field needs one.
bool quiet_value(const char* b, const char* e, double& x, bool& missing,
                 const parse_options& o) {
  const std::string_view f(b, static_cast<std::size_t>(e - b));
  const char* why = nullptr;
  missing = f.empty();
  if (missing) {
    return true;
  }
  if (parse_value(f, x, why)) {
    return true;
  }
  missing = is_missing(f, o.missing);
  return missing;
}

// The bytes that read_csv_fast stops at, by class: one table lookup per
// byte instead of a chain of comparisons.
class csv_bytes {
public:
  explicit csv_bytes(const parse_options& o) {
    for (int i = 0; i < 256; ++i) {
      const char ch = static_cast<char>(i);
      table_[i] = static_cast<unsigned char>(
          (is_blank(ch) && ch != o.delimiter ? blank : 0) |
          (ch == o.delimiter || ch == '\n' || (o.comments && ch == o.comment)
               ? ends_field
               : 0) |
          (ch == '"' || ch == '\n' ? ends_quoted : 0));
    }
  }
  bool is(char ch, unsigned char what) const {
    return (table_[static_cast<unsigned char>(ch)] & what) != 0;
  }
  static constexpr unsigned char blank = 1;       // a blank, not the delimiter
  static constexpr unsigned char ends_field = 2;  // delimiter, '\n', comment
  static constexpr unsigned char ends_quoted = 4; // '"', '\n'

private:
  unsigned char table_[256] = {};
};

// One field of the short path at p (past the blanks before it), p moved
// to the delimiter or the line end after it: its text [b, e) and, for the
// value's field (`value`), where a short decimal read into x ends (q;
// nullptr when none is). b is nullptr when the record needs the general
// reader.
struct fast_field {
  const char* b = nullptr;
  const char* e = nullptr;
  const char* q = nullptr;
};

fast_field scan_fast_field(const char*& p, const char* e, char d, bool comments,
                           char cm, bool value, const csv_bytes& bytes,
                           double& x) {
  fast_field f;
  if (p < e && *p == '"') {
    const char* fb = ++p;
    if (value) {
      f.q = read_short_decimal(p, e, x);
      if (f.q != nullptr) {
        p = f.q;
      }
    }
    while (p < e && !bytes.is(*p, csv_bytes::ends_quoted)) {
      ++p;
    }
    if (p == e || *p == '\n') {
      return {}; // open at the end, or a line break inside the quotes
    }
    const char* fe = p++;
    if (p < e && *p != d && *p != '\n') {
      if (*p == '"') {
        return {}; // a doubled quote
      }
      while (p < e && bytes.is(*p, csv_bytes::blank)) {
        ++p;
      }
      if (p < e && *p != d && *p != '\n') {
        return {}; // a comment or text after the closing quote
      }
    }
    f.b = fb;
    f.e = fe;
    return f;
  }
  const char* fb = p;
  while (p < e && !bytes.is(*p, csv_bytes::ends_field)) {
    ++p;
  }
  if (p < e && comments && *p == cm) {
    return {};
  }
  f.b = fb;
  f.e = trim_end(fb, p);
  if (value) {
    f.q = read_whole_number(fb, f.e, e, x) ? f.e : nullptr;
  }
  return f;
}

// One CSV record from p on the short path: the fields are scanned once and
// only the value's and the weight's are kept; the value is read straight
// from the bytes where it is a short decimal. Takes only a data record that
// fits on one line, with no doubled quote, no comment character outside
// quotes and no bad field, and adds its value to c. For any other record it
// returns false with p and c untouched, and the general reader takes it.
bool read_csv_fast(const char*& pos, const char* e, const parse_options& o,
                   const csv_bytes& bytes, collector& c, chunk_result& out) {
  const char d = o.delimiter;
  const bool comments = o.comments;
  const char cm = o.comment;
  // Copies: the stores into c and out below could otherwise alias them.
  const std::size_t column = o.column;
  const std::size_t weight_column = o.weight_column;
  const char* p = pos;
  while (p < e && bytes.is(*p, csv_bytes::blank)) {
    ++p;
  }
  if (p == e || *p == '\n' || (comments && *p == cm)) {
    return false; // blank, comment, or a token that holds the comment char
  }
  fast_field v;
  fast_field w;
  double x = 0;
  std::size_t field = 0;
  for (;;) {
    ++field; // p is past the blanks before the field
    const fast_field f =
        scan_fast_field(p, e, d, comments, cm, field == column, bytes, x);
    if (f.b == nullptr) {
      return false;
    }
    if (field == column) {
      v = f;
    }
    if (field == weight_column) {
      w = f;
    }
    if (p < e && *p == d) {
      ++p;
      while (p < e && bytes.is(*p, csv_bytes::blank)) {
        ++p;
      }
      continue;
    }
    break;
  }
  if (field < std::max(column, weight_column) ||
      (o.two_columns && field != 2)) {
    return false;
  }
  bool missing = false;
  if (v.q != v.e && !quiet_value(v.b, v.e, x, missing, o)) {
    return false;
  }
  unsigned int wt = 1;
  if (weight_column != 0 &&
      !parse_weight(std::string_view(w.b, static_cast<std::size_t>(w.e - w.b)),
                    wt)) {
    return false;
  }
  if (p < e) {
    ++p; // the '\n'
    ++out.lines;
  }
  pos = p;
  ++out.data_lines;
  if (missing) {
    c.missing(wt);
  } else {
    c.add(x, wt);
  }
  return true;
}

void parse_csv(const char* begin, const char* end, const parse_options& o,
               collector& c, chunk_result& out) {
  record r;
  r.keep = kept_for(o);
  std::string why;
  const bool fast = csv_fast_path(o);
  const csv_bytes bytes(o);
  const char* p = begin;
  while (p < end) {
    if (fast && read_csv_fast(p, end, o, bytes, c, out)) {
      continue;
    }
    const char* start = p;
    const std::size_t line = out.lines;
    c.mark();
    const record_kind k = read_csv_record(p, end, o, r, out.lines, why);
    if (k == record_kind::blank) {
      continue;
    }
    if (k == record_kind::open) {
      out.open_at = static_cast<std::size_t>(start - begin);
      out.lines = line;
      return;
    }
    ++out.data_lines;
    const char* te = p;
    while (te > start && (te[-1] == '\n' || is_blank(te[-1]))) {
      --te;
    }
    const std::string_view text(start, static_cast<std::size_t>(te - start));
    if (k == record_kind::bad) {
      out.error.message = quote_bytes(text) + ": " + why;
      out.error.word = false;
    }
    if (k == record_kind::bad || !take_record(r, text, line, o, c, out)) {
      out.error.comma = text.find(',') != std::string_view::npos;
      if (!bad_record(line, o, c, out)) {
        return;
      }
    }
  }
  if (begin < end && end[-1] != '\n') {
    ++out.lines;
  }
}

// Every field of a record a value, each taken as the blanks cut it, so
// that a line of millions of fields holds no reference per field: false
// after a bad one (the fields after it are only counted). `data`: the line
// holds a field.
bool take_every_field(const char* b, const char* e, const parse_options& o,
                      collector& c, chunk_result& out, bool& data) {
  bool good = true;
  data = each_plain_field(b, e, o, [&](const field_ref& f) {
           good = good && take_value(std::string_view(f.b, f.n), o, c, out);
         }) != 0;
  return good;
}

void parse_plain_fields(const char* begin, const char* end,
                        const parse_options& o, collector& c,
                        chunk_result& out) {
  record r;
  r.keep = kept_for(o);
  const char* p = begin;
  while (p < end) {
    const char* le = line_end(p, end);
    const std::size_t line = out.lines;
    c.mark();
    bool data = false;
    bool good = true;
    if (o.column == 0) {
      good = take_every_field(p, le, o, c, out, data);
    } else {
      data = split_plain(p, le, o, r);
    }
    const std::string_view text(p,
                                static_cast<std::size_t>(trim_end(p, le) - p));
    ++out.lines;
    p = le < end ? le + 1 : end;
    if (!data) {
      continue;
    }
    ++out.data_lines;
    if (!good || (o.column != 0 && !take_record(r, text, line, o, c, out))) {
      out.error.comma = text.find(',') != std::string_view::npos;
      if (!bad_record(line, o, c, out)) {
        return;
      }
    }
  }
}

// A field that missing_token_end took: an infinity or a missing value.
void add_token(const char* b, const char* e, collector& c) {
  double x = 0;
  const char* why = nullptr;
  if (parse_value(std::string_view(b, static_cast<std::size_t>(e - b)), x,
                  why)) {
    c.add(x, 1U);
  } else {
    c.missing(1U);
  }
}

enum class field_step { value, comment, bad };

// One field of the values-only form at p, which is neither a blank nor a
// line end: its value (or missing value) added to c and p moved past it;
// or the comment that starts there, p moved to its line's end; or a bad
// field (the message in out.error), p at its end.
field_step values_only_field(const char*& p, const char* end,
                             const parse_options& o, char cm, collector& c,
                             chunk_result& out) {
  double x = 0;
  if (*p == cm) {
    const char* t = missing_token_end(p, end, '\0', o);
    if (t == nullptr) {
      p = line_end(p, end);
      return field_step::comment;
    }
    add_token(p, t, c);
    p = t;
    return field_step::value;
  }
  const char* fast = read_short_field(p, end, x);
  if (fast != nullptr) {
    c.add(x, 1U);
    p = fast;
    return field_step::value;
  }
  const auto [q, ec] = std::from_chars(p, end, x);
  if (ec == std::errc() && q != p && (q == end || is_blank(*q) || *q == '\n')) {
    c.add(x, 1U);
    p = q;
    return field_step::value;
  }
  if (ec == std::errc() && q != p && *q == cm) {
    // "1.#IND" is a missing value; "5#five" is 5 and a comment.
    const char* t = missing_token_end(p, end, '\0', o);
    if (t != nullptr) {
      add_token(p, t, c);
    } else {
      c.add(x, 1U);
    }
    p = t != nullptr ? t : q;
    return field_step::value;
  }
  const char* t = p;
  while (p < end && !is_blank(*p) && *p != '\n' && *p != cm) {
    ++p;
  }
  if (p < end && *p == cm) {
    const char* m = missing_token_end(t, end, '\0', o);
    if (m != nullptr) {
      add_token(t, m, c);
      p = m;
      return field_step::value;
    }
  }
  const std::string_view field(t, static_cast<std::size_t>(p - t));
  return take_value(field, o, c, out) ? field_step::value : field_step::bad;
}

// The plain form, every blank-separated field a value, parsed straight from
// the bytes: the number reader's short form at each field, std::from_chars
// where it declines, and the general rules only for a field that neither
// takes whole.
void parse_values_only(const char* begin, const char* end,
                       const parse_options& o, collector& c,
                       chunk_result& out) {
  const char cm = o.comments ? o.comment : '\n';
  const bool skip_bad = o.skip_bad;
  const char* p = begin;
  bool data = false; // the current line has a value
  if (skip_bad) {
    c.mark();
  }
  while (p < end) {
    const char ch = *p;
    if (ch == '\n') {
      out.data_lines += data ? 1 : 0;
      data = false;
      ++out.lines;
      ++p;
      if (skip_bad) {
        c.mark();
      }
      continue;
    }
    if (is_blank(ch)) {
      ++p;
      continue;
    }
    const char* t = p;
    switch (values_only_field(p, end, o, cm, c, out)) {
    case field_step::value:
      data = true;
      continue;
    case field_step::comment:
      continue;
    case field_step::bad:
      break;
    }
    // A bad field makes its line a bad record.
    out.data_lines += 1;
    const char* ls = t;
    while (ls > begin && ls[-1] != '\n') {
      --ls;
    }
    out.error.comma =
        std::memchr(ls, ',', static_cast<std::size_t>(line_end(p, end) - ls)) !=
        nullptr;
    if (!bad_record(out.lines, o, c, out)) {
      return;
    }
    data = false;
    p = line_end(p, end);
  }
  out.data_lines += data ? 1 : 0;
  if (begin < end && end[-1] != '\n') {
    ++out.lines;
  }
}

} // namespace

bool read_number(std::string_view text, const parse_options& o, double& x,
                 const char*& why) {
  if (o.decimal == '.' && o.thousands == '\0') {
    return parse_value(text, x, why);
  }
  char buf[128];
  std::string_view t;
  if (!plain_number(text, o, buf, sizeof buf, t)) {
    // "1.#INF" is an infinity whatever the decimal mark: the runtime's
    // spelling in a decimal-comma locale is "1,#INF", read above.
    why = "is not a number";
    return text.find('#') != std::string_view::npos &&
           parse_value(text, x, why) && std::isinf(x);
  }
  return parse_value(t, x, why);
}

bool read_value(std::string_view text, const parse_options& o, double& x,
                const char*& why, bool& naive) {
  naive = false;
  switch (o.time) {
  case time_kind::instant:
    why = "is not an ISO 8601 date or time (2024-01-05, 2024-01-05T10:00:00, "
          "with Z or +01:00)";
    return parse_instant(text, x, naive);
  case time_kind::time_of_day:
    why = "is not a time of day (14:36 or 14:36:25)";
    return parse_time_of_day(text, x);
  case time_kind::duration:
    why = "is not a duration (a number with ns, us, ms, s, min or h)";
    return parse_duration(text, o.unit_ns, x);
  case time_kind::none:
    break;
  }
  return read_number(text, o, x, why);
}

const char* open_record_end(const char* begin, const char* end,
                            const parse_options& o) {
  record r;
  std::string why;
  std::size_t lines = 0;
  const char* p = begin;
  return read_csv_record<false>(p, end, o, r, lines, why, true) ==
                 record_kind::open
             ? nullptr
             : p;
}

void parse_chunk(const char* begin, const char* end, const parse_options& o,
                 chunk_result& out) {
  out.weights.clear();
  out.real.x.clear();
  out.real.w.clear();
  out.real.nan.clear();
  out.real.missing.clear();
  out.real.all_x.clear();
  out.real.all_w.clear();
  out.nan_weight = 0;
  out.missing_weight = 0;
  out.weight = 0;
  out.lines = 0;
  out.data_lines = 0;
  out.min = pos_inf;
  out.max = -pos_inf;
  out.finite_min = pos_inf;
  out.finite_max = -pos_inf;
  out.finite_count = 0;
  out.naive = 0;
  out.open_at = chunk_result::no_open;
  out.short_records = 0;
  out.first_short = 0;
  out.skipped = 0;
  out.skipped_lines.clear();
  out.failed = false;
  out.error = parse_error{};
  collector c(out, o.weight_column != 0);
  if (o.delimiter != '\0') {
    parse_csv(begin, end, o, c, out);
  } else if (o.column == 0 && o.weight_column == 0 && plain_numbers(o)) {
    parse_values_only(begin, end, o, c, out);
  } else {
    parse_plain_fields(begin, end, o, c, out);
  }
  if (o.keep && !out.failed) {
    c.finish();
    // Copied here, on the worker, so that the consumer only moves it.
    out.kept = out.values;
  }
}

bool find_header(const char* begin, const char* end, const parse_options& o,
                 header_record& h, const header_limit& limit) {
  h = header_record{};
  record r;
  r.keep = limit.keep;
  r.wanted = limit.wanted;
  const char* p = begin;
  while (p < end) {
    const char* start = p;
    bool data = false;
    if (o.delimiter != '\0') {
      std::string why;
      const std::size_t before = h.lines;
      const record_kind k = read_csv_record(p, end, o, r, h.lines, why);
      if (k == record_kind::open) {
        h.lines = before;
        h.open = true;
        return false;
      }
      data = k != record_kind::blank;
    } else {
      const char* le = line_end(p, end);
      data = split_plain(p, le, o, r);
      ++h.lines;
      p = le < end ? le + 1 : end;
    }
    if (!data) {
      continue;
    }
    if (p == end && end[-1] != '\n' && o.delimiter != '\0') {
      ++h.lines; // a last line without '\n'
    }
    h.end = p;
    h.numeric = true;
    h.count = r.count;
    h.names.reserve(r.fields.size());
    const auto name_of = [&](const field_ref& f) {
      std::string_view t = r.view(f);
      while (!t.empty() && is_blank(t.back())) {
        t.remove_suffix(1);
      }
      double x = 0;
      const char* why = nullptr;
      h.numeric = h.numeric && parse_value(t, x, why);
      return t;
    };
    for (const field_ref& f : r.fields) {
      h.names.emplace_back(name_of(f));
    }
    for (std::size_t k = 0; k < 2; ++k) {
      if (limit.wanted[k] > r.fields.size() && limit.wanted[k] <= r.count) {
        h.picked[k] = name_of(r.picked[k]);
      }
    }
    const char* te = trim_end(start, line_end(start, p));
    const auto size = static_cast<std::size_t>(te - start);
    h.commas = std::memchr(start, ',', size) != nullptr;
    h.tabs = std::memchr(start, '\t', size) != nullptr;
    h.text.assign(start, std::min(size, limit.text));
    return true;
  }
  return false;
}

std::string worded_error(const parse_error& e, const parse_options& o,
                         bool first) {
  std::string message = e.message;
  if (e.word && !o.header && first) {
    message += " (if the first line is a header, use --header)";
  }
  if (e.short_record) {
    message += first ? " (if the first line is not data, --skip-bad "
                       "skips it and every such line)"
                     : " (--skip-bad skips such lines)";
  }
  // Not when the commas are decimal marks, or sit in ';' CSV: there they
  // are decimal commas too.
  if (e.comma && first && o.delimiter != ',' && o.delimiter != ';' &&
      o.decimal != ',') {
    message += " (the line holds commas: --csv reads it as CSV)";
  }
  return message;
}

std::string short_records_note(const std::string& name, std::size_t n,
                               std::size_t first) {
  return name + ":" + std::to_string(first) + ": " + std::to_string(n) +
         (n == 1 ? " record lacks" : " records lack") +
         " the value's or the weight's field (the header has it), the first "
         "here; " +
         (n == 1 ? "it counts" : "each counts") + " as missing";
}

std::string unclosed_record_message(const std::string& name, std::size_t line) {
  return name + ":" + std::to_string(line) +
         ": a quoted field has no closing quote (its record starts here and "
         "runs to the end of the input)";
}

std::string long_record_message(const std::string& name, std::size_t line,
                                std::size_t max_bytes) {
  return name + ":" + std::to_string(line) + ": a record longer than " +
         std::to_string(max_bytes >> 20) + " MiB (a quoted field left open?)";
}

// The start of the first line in [from, to) longer than `limit` bytes (its
// '\n' left out), the first line starting at `start` (at or before from);
// nullptr when there is none. It stops looking once what is left is no
// longer than the limit, so that a read of short lines costs one memchr.
const char* first_long_line(const char* start, const char* from, const char* to,
                            std::size_t limit) {
  const char* line = start;
  const char* p = from;
  for (;;) {
    const auto* nl = static_cast<const char*>(
        std::memchr(p, '\n', static_cast<std::size_t>(to - p)));
    if (nl == nullptr) {
      return static_cast<std::size_t>(to - line) > limit ? line : nullptr;
    }
    if (static_cast<std::size_t>(nl - line) > limit) {
      return line;
    }
    line = nl + 1;
    p = line;
    if (static_cast<std::size_t>(to - p) <= limit) {
      return nullptr;
    }
  }
}

std::string long_line_message(const std::string& name, std::size_t line,
                              std::size_t max_bytes) {
  return name + (line == 0 ? "" : ":" + std::to_string(line)) +
         ": a line longer than " + std::to_string(max_bytes >> 20) +
         " MiB: not text of one record per line?";
}

} // namespace hist
} // namespace xelo
