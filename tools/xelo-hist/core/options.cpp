/*
 * Turns argv into a tool_options or throws usage_error with the words to show the user.
 * parse_command_line drives it: the rows of option_table are registered with CLI11, which stores
 * values as raw text, one slot per row, and repeats and unknown words are refused first.
 * run_checks then walks check_order, where an option's own check converts its text into the
 * options and the rules between options compare what was given or read. Both work on one shared
 * command_line, so a rule sees only what earlier steps have written and the order of the steps
 * matters. Problems found by the checks are gathered and thrown as one message, while errors in
 * the words themselves end the parse at once.
 */
#include "options.h"

#include "help_text.h"
#include "layout.h"

#include <xelo/misc/version.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>
#include <system_error>

#if defined(__unix__) || defined(__APPLE__)
#include <langinfo.h>
#define XELO_HIST_LANGINFO 1
#else
// Without nl_langinfo, locale_is_utf8() answers false, so parse_command_line turns ascii on.
#define XELO_HIST_LANGINFO 0
#endif

namespace xelo {
namespace hist {

namespace {

// An unsigned integer from the whole of text, at most max.
std::optional<std::uint64_t> parse_unsigned(std::string_view text,
                                            std::uint64_t max) {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // For an unsigned type from_chars reads no sign and skips no blanks, so "-1", "+5" and " 5"
  // fail. ptr != end refuses "12x", and a number beyond 64 bits sets ec instead of wrapping round.
  if (ec != std::errc() || ptr != end || text.empty() || value > max) {
    return std::nullopt;
  }
  return value;
}

// False for the empty text, so a caller that gets true has at least one digit.
bool all_digits(const std::string& v) {
  return !v.empty() && std::all_of(v.begin(), v.end(),
                                   [](char c) { return c >= '0' && c <= '9'; });
}

// A field by number (only digits) or by the header's name for it (`named`
// receives the name, and the number stays 0).
std::size_t column_number(const std::string& name, const std::string& v,
                          std::string& named) {
  // Whatever is not purely digits counts as a name: "-1" and "2a" are column names, while "0" goes
  // on to the number check and is refused there.
  if (!all_digits(v)) {
    if (v.empty()) {
      throw usage_error(name + " needs a field number or a column name");
    }
    named = v;
    return 0;
  }
  const auto n = parse_unsigned(v, 1000000);
  // 0 must not pass as a number, because a returned 0 means that the field was given by name.
  if (!n || *n == 0) {
    throw usage_error(name + " " + quote_bytes(v) +
                      ": the field number must be a whole number from 1 to "
                      "1000000");
  }
  return static_cast<std::size_t>(*n);
}

// The items of a comma-separated list, each trimmed of blanks and tabs;
// empty ones kept ("a,,b" has three, "" one).
std::vector<std::string> comma_items(const std::string& v) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // The test is <= so that a trailing comma yields its last empty item: for "a," start becomes 2,
  // the size, and one more round adds "". Without a further comma, min() turns npos into the size,
  // start ends one past it and the loop stops.
  while (start <= v.size()) {
    const std::size_t comma = std::min(v.find(',', start), v.size());
    const std::string item = v.substr(start, comma - start);
    const auto b = item.find_first_not_of(" \t");
    const auto e = item.find_last_not_of(" \t");
    out.push_back(b == std::string::npos ? std::string()
                                         : item.substr(b, e - b + 1));
    start = comma + 1;
  }
  return out;
}

// A comma-separated list of missing-value tokens, each trimmed of blanks.
std::vector<std::string> parse_tokens(const std::string& v) {
  std::vector<std::string> out;
  for (std::string& item : comma_items(v)) {
    // Empty items can go, since is_missing() counts the empty text as missing whatever the list
    // holds. So --na '' gives an empty list, with just that rule left.
    if (!item.empty()) {
      out.push_back(std::move(item));
    }
  }
  return out;
}

// to_chars without a precision writes the fewest characters that read back as the same double.
// That is at most 24, so the buffer cannot run out and r.ec needs no test.
std::string shortest_text(double x) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, r.ptr);
}

std::vector<double> parse_edges(const std::string& v) {
  std::vector<double> edges;
  for (const std::string& item : comma_items(v)) {
    double x = 0;
    const char* why = nullptr;
    if (!parse_value(item, x, why)) {
      throw usage_error("--edges " + quote_bytes(v) + ": " + quote_bytes(item) +
                        " " + why);
    }
    // NaN has to be refused before the sort below: it compares false with every number, which
    // breaks the strict ordering that std::sort requires.
    if (std::isnan(x)) {
      throw usage_error("--edges " + quote_bytes(v) + ": " + quote_bytes(item) +
                        " is NaN, which cannot be an edge");
    }
    edges.push_back(x);
  }
  if (edges.size() < 2) {
    throw usage_error("--edges " + quote_bytes(v) +
                      ": at least two edges are needed");
  }
  // Sorting a copy brings equal edges side by side, so one pass over neighbours finds them: 1,3,1
  // becomes 1,1,3. 0 and -0 compare equal and are refused too. The returned edges keep the order
  // in which they were typed.
  std::vector<double> sorted = edges;
  std::sort(sorted.begin(), sorted.end());
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    if (sorted[i] == sorted[i - 1]) {
      throw usage_error("--edges " + quote_bytes(v) + ": the edge " +
                        quote_bytes(shortest_text(sorted[i])) +
                        " is given twice, which would make a bin of width 0");
    }
  }
  // n edges bound n - 1 bins. The size is at least 2 here, so the subtraction cannot wrap.
  if (edges.size() - 1 > max_bins) {
    throw usage_error("--edges: at most " + std::to_string(max_bins) + " bins");
  }
  return edges;
}

// Splits at the first colon only: "1:2:3" leaves "2:3" as the upper end, which parse_value
// refuses.
value_range parse_range(const std::string& v) {
  const std::size_t colon = v.find(':');
  const auto bad = [&](const std::string& why) {
    return usage_error("--range " + quote_bytes(v) + ": " + why);
  };
  if (colon == std::string::npos) {
    throw bad("the range must read LO:HI");
  }
  value_range r;
  // Pairs each end with its part of the text, so that one loop checks both, the lower end first.
  double* const ends[] = {&r.lo, &r.hi};
  const std::string_view parts[] = {std::string_view(v).substr(0, colon),
                                    std::string_view(v).substr(colon + 1)};
  for (int i = 0; i < 2; ++i) {
    const char* why = nullptr;
    if (!parse_value(parts[i], *ends[i], why)) {
      throw bad(quote_bytes(parts[i]) + " " + why);
    }
    if (!std::isfinite(*ends[i])) {
      throw bad(quote_bytes(parts[i]) + " is not a finite number");
    }
  }
  // Both ends are finite by now, so this refuses equal and reversed ends. range_layout() relies on
  // lo < hi.
  if (!(r.lo < r.hi)) {
    throw bad("LO must be below HI");
  }
  return r;
}

double parse_bin_width(const std::string& v) {
  double w = 0;
  const char* why = nullptr;
  // parse_value takes inf and nan, which isfinite() refuses. It also reads a number too small for
  // a double as 0, so 1e-400 fails at w > 0 just as a typed 0 does.
  if (!parse_value(v, w, why) || !std::isfinite(w) || !(w > 0)) {
    throw usage_error("--bin-width " + quote_bytes(v) +
                      ": the width must be a finite number above 0");
  }
  return w;
}

// --percentiles: a comma-separated list of percents from 0 to 100, each a
// plain decimal (50, 99.9) so that its written form names it; none twice.
std::vector<percent_spec> parse_percentiles(const std::string& v) {
  const auto bad = [&](const std::string& why) {
    return usage_error("--percentiles " + quote_bytes(v) + ": " + why);
  };
  std::vector<percent_spec> out;
  for (const std::string& item : comma_items(v)) {
    // Without a point find() gives npos, whole is the entire item and frac becomes "0" merely to
    // pass the digit test. "50." and ".5" each leave one part empty and are refused, as is an
    // empty item.
    const std::size_t dot = item.find('.');
    const std::string whole = item.substr(0, dot);
    const std::string frac =
        dot == std::string::npos ? std::string("0") : item.substr(dot + 1);
    if (!all_digits(whole) || !all_digits(frac) || frac.size() > 6) {
      throw bad(quote_bytes(item) +
                " is not a percent such as 50 or 99.9 (at most six decimals)");
    }
    double q = 0;
    const char* why = nullptr;
    // The digit test above has ruled out signs, exponents, inf and nan, so q cannot be negative
    // and only the upper bound is left to check.
    if (!parse_value(item, q, why) || !(q <= 100)) {
      throw bad(quote_bytes(item) + " is not from 0 to 100");
    }
    for (const percent_spec& p : out) {
      // Values are compared, not texts: "50" and "50.0" count as the same percentile.
      if (p.q == q) {
        throw bad(quote_bytes(item) + " is asked for twice");
      }
    }
    out.push_back({q, item});
  }
  return out;
}

// The Levenshtein distance: the fewest insertions, deletions and replacements that turn a into b.
// Only one row of the table is kept: after round i, row[j] is the distance from the first i
// characters of a to the first j of b. For "ab" and "b" the row goes from 0 1 to 1 1 to 2 1, so
// the answer is 1. Time grows with the product of the two lengths.
std::size_t edit_distance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) {
    row[j] = j;
  }
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // Saved before the slot is overwritten: this value of the previous row is the diagonal
      // neighbour of the next column.
      const std::size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1,
                         diagonal + (a[i - 1] == b[j - 1] ? 0U : 1U)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

// --- the command line -------------------------------------------------------

// The command line as CLI11 read it, and the options made of it.
struct command_line {
  // All three references are to locals of parse_command_line. o is the result still being built: a
  // rule that runs before the check it depends on would see the default instead of the user's
  // value.
  const CLI::App& app;
  const std::vector<std::string>& values; // by row of option_table
  tool_options& o;
  // The problems found, one a line, in the order the checks run.
  std::vector<std::string> problems;

  // True for an empty value as well, which the value itself could not show. CLI11 throws for a
  // name that was never registered, so name must be spelt as in option_table, dashes included.
  bool given(const char* name) const { return app.count(name) != 0; }
  // The value as written.
  const std::string& text(const char* name) const;
  void conflict(const char* a, const char* b) {
    problems.push_back(std::string(a) + " and " + b +
                       " cannot be used together");
  }
};

// An option's check: reads its value ("" for a flag) into the options, or
// raises usage_error with the problem. It runs when the option is given.
using value_check = void (*)(command_line&, const std::string&);

// One option of the table: its names as CLI11 takes them, the value it
// takes as the help texts write it (nullptr: a flag), the help text that
// lists it, and its check.
struct option_row {
  // The long name has to come last, after the comma, because long_name() takes what follows it.
  // Checks, rules and messages all refer to an option by that long name.
  const char* names;
  const char* value;
  help_group group;
  // nullptr for the options that parse_command_line reads itself, such as --version.
  value_check check;
};

// "--bins" of "-b,--bins".
const char* long_name(const char* names) {
  // Returns a pointer into the same string, not a copy, so it stays valid as long as the table's
  // literal.
  const char* comma = std::strrchr(names, ',');
  return comma == nullptr ? names : comma + 1;
}

void read_bins(command_line& c, const std::string& v) {
  const auto n = parse_unsigned(v, max_bins);
  if (!n || *n == 0) {
    throw usage_error("--bins " + quote_bytes(v) +
                      ": the bin count must be a whole number from 1 to " +
                      std::to_string(max_bins));
  }
  c.o.bins = static_cast<std::size_t>(*n);
}

void read_edges(command_line& c, const std::string& v) {
  c.o.edges = parse_edges(v);
}

void read_range(command_line& c, const std::string& v) {
  c.o.range = parse_range(v);
}

void read_bin_width(command_line& c, const std::string& v) {
  c.o.bin_width = parse_bin_width(v);
}

void read_closed(command_line& c, const std::string& v) {
  if (v == "left") {
    // "right" writes nothing, as it is the default and the option can be given only once.
    c.o.closed = closed_end::left;
  } else if (v != "right") {
    throw usage_error("--closed " + quote_bytes(v) +
                      ": the closed end must be left ([a, b), as numpy's "
                      "bins) or right ((a, b], the default)");
  }
}

void read_percentiles(command_line& c, const std::string& v) {
  c.o.percentiles = parse_percentiles(v);
}

void read_width(command_line& c, const std::string& v) {
  const auto w = parse_unsigned(v, 1000);
  if (!w || *w == 0) {
    throw usage_error("--width " + quote_bytes(v) +
                      ": the width must be a whole number from 1 to 1000");
  }
  c.o.width = static_cast<std::size_t>(*w);
  // Records that a width was asked for, which the number alone cannot tell when it equals the
  // default.
  c.o.width_given = true;
}

void read_column(command_line& c, const std::string& v) {
  // A name goes to names.value and leaves column at 0; header_of_names() later turns the header on
  // for it.
  c.o.parse.column = column_number("--column", v, c.o.names.value);
}

void read_column_name(command_line& c, const std::string& v) {
  if (v.empty()) {
    throw usage_error("--column-name needs a column name");
  }
  // The two options differ for names made of digits: --column 2 is the second field, --column-name
  // 2 the column headed "2".
  if (c.given("--column")) {
    throw usage_error("--column and --column-name cannot be used together");
  }
  c.o.names.value = v; // any name, digits included
}

bool value_column_given(const command_line& c) {
  return c.given("--column") || c.given("--column-name");
}

void read_weight_column(command_line& c, const std::string& v) {
  c.o.parse.weight_column =
      column_number("--weight-column", v, c.o.names.weight);
  if (!value_column_given(c)) {
    c.o.parse.column = 1;
  }
}

// The two-column form: a value and a weight, nothing else; with --column
// the weight is still field 2. --weight-column names the weight's field
// instead.
void read_weights(command_line& c, const std::string& /*flag*/) {
  if (c.given("--weight-column")) {
    return;
  }
  const bool value_given = value_column_given(c);
  // --weights alone reads fields 1 and 2 and sets two_columns. With --column 3 the value stays in
  // field 3, the weight is field 2 and two_columns is false. With --column 2 both fall on field 2,
  // which weight_apart() refuses.
  c.o.parse.two_columns = !value_given;
  if (!value_given) {
    c.o.parse.column = 1;
  }
  c.o.parse.weight_column = 2;
}

void read_csv(command_line& c, const std::string& /*flag*/) {
  c.o.parse.delimiter = ',';
}

void read_comment(command_line& c, const std::string& v) {
  // The size is in bytes, so a character that takes several bytes in UTF-8 is refused as well.
  if (v.size() > 1 || v == "\n" || v == "\"") {
    throw usage_error("--comment " + quote_bytes(v) +
                      ": the comment character must be one character "
                      "(not a newline or '\"'), or '' for none");
  }
  c.o.parse.comments = !v.empty();
  // With comments off the '#' has no effect here: comment_apart() looks at comments before it
  // compares the character.
  c.o.parse.comment = v.empty() ? '#' : v[0];
}

void read_na(command_line& c, const std::string& v) {
  // The list replaces the tokens set before; it does not add to them.
  c.o.parse.missing = parse_tokens(v);
}

void read_delimiter(command_line& c, const std::string& v) {
  const std::string d = v == "\\t" ? "\t" : v; // a tab is awkward to type
  // '\0' cannot be a delimiter because separators_apart() reads it as none being set. A tab may be
  // typed as itself or as a backslash and a t.
  if (d.size() != 1 || d[0] == '\n' || d[0] == '\0' || d[0] == '"') {
    throw usage_error("--delimiter " + quote_bytes(d) +
                      ": the delimiter must be one character, not a "
                      "newline or '\"'");
  }
  c.o.parse.delimiter = d[0];
}

void read_decimal(command_line& c, const std::string& v) {
  if (v != "," && v != ".") {
    throw usage_error("--decimal " + quote_bytes(v) +
                      ": the decimal mark must be ',' or '.'");
  }
  c.o.parse.decimal = v[0];
}

void read_thousands(command_line& c, const std::string& v) {
  if (v.size() == 1 && (v[0] == ' ' || v[0] == '\t')) {
    throw usage_error("--thousands " + quote_bytes(v) +
                      ": a blank is no thousands separator, it separates "
                      "fields; use ',', '.', \"'\" or '_'");
  }
  if (v.size() != 1 ||
      std::string_view(",.'_").find(v[0]) == std::string_view::npos) {
    throw usage_error("--thousands " + quote_bytes(v) +
                      ": the thousands separator must be ',', '.', \"'\" "
                      "or '_'");
  }
  // Compares with the decimal mark already read, so --decimal must be checked before --thousands.
  // "--decimal , --thousands ." passes, while "--thousands ." alone meets the default '.' and
  // fails.
  if (v[0] == c.o.parse.decimal) {
    throw usage_error("--thousands " + quote_bytes(v) +
                      ": the same character as the decimal mark" +
                      (c.given("--decimal")
                           ? std::string()
                           : std::string(" ('.' unless --decimal , is "
                                         "given)")));
  }
  c.o.parse.thousands = v[0];
}

// --time with --unit reads neither: time_or_unit tells it.
void read_time(command_line& c, const std::string& /*flag*/) {
  if (!c.given("--unit")) {
    c.o.parse.time = time_kind::instant;
  }
}

void read_unit(command_line& c, const std::string& v) {
  // time_or_unit() has already told this conflict. Leaving the time kind unset keeps
  // kind_without_separators() from adding a second problem about the same mistake.
  if (c.given("--time")) {
    return;
  }
  if (v == "m") {
    throw usage_error("--unit 'm' is ambiguous: write min for minutes or "
                      "ms for milliseconds");
  }
  c.o.parse.unit_ns = unit_nanoseconds(v);
  // A result of 0 nanoseconds marks an unknown unit.
  if (c.o.parse.unit_ns == 0) {
    throw usage_error("--unit " + quote_bytes(v) +
                      ": the unit must be ns, us, ms, s, min or h");
  }
  c.o.parse.time = time_kind::duration;
  // The two byte strings are the micro sign (U+00B5) and the Greek letter mu (U+03BC), each
  // followed by s. They look alike, and both are stored under the one ASCII spelling.
  c.o.unit = v == "\xC2\xB5s" || v == "\xCE\xBCs" ? "us" : v;
}

void read_no_header(command_line& c, const std::string& /*flag*/) {
  c.o.parse.no_header = true;
  if (c.given("--header")) {
    throw usage_error("--header and --no-header cannot be used together");
  }
  // parse.header can be set by --header or by header_of_names(). The test above has dealt with the
  // first, so here it can only come from a column name. This holds because check_order runs both
  // before --no-header.
  if (c.o.parse.header) {
    throw usage_error("--no-header: a column by name needs the header that "
                      "names it");
  }
}

void read_format(command_line& c, const std::string& v) {
  if (v == "text") {
    c.o.format = output_format::text;
  } else if (v == "csv") {
    c.o.format = output_format::csv;
  } else if (v == "json") {
    c.o.format = output_format::json;
  } else {
    throw usage_error("--format " + quote_bytes(v) +
                      ": the format must be text, csv or json");
  }
}

void read_svg(command_line& c, const std::string& v) { c.o.svg = v; }

// --title, --xlabel, --ylabel: the text, and that it was given (empty too).
template <std::string tool_options::*text, bool tool_options::*given>
void read_text(command_line& c, const std::string& v) {
  c.o.*text = v;
  c.o.*given = true;
}

// The member pointer is a template argument, so every flag gets a plain function that fits
// value_check, and a new flag needs only a table row that names its field.
template <bool tool_options::*flag>
void set_flag(command_line& c, const std::string& /*flag*/) {
  c.o.*flag = true;
}

template <bool parse_options::*flag>
void set_parse_flag(command_line& c, const std::string& /*flag*/) {
  c.o.parse.*flag = true;
}

constexpr help_group most = help_group::most_used;
constexpr help_group every = help_group::every;

// Every option, in the order CLI11 registers them: of two options given
// twice, the first here is named, and near misses are matched in this
// order. The help texts are written by hand; a test holds them to this
// table.
const option_row option_table[] = {
    {"-h,--help", nullptr, most, nullptr},
    {"--help-all", nullptr, every, nullptr},
    {"--version", nullptr, most, nullptr},
    {"-b,--bins", "N", most, read_bins},
    {"-e,--edges", "a,b,...", most, read_edges},
    {"--weights", nullptr, most, read_weights},
    {"--weight-column", "M", every, read_weight_column},
    {"-c,--column", "N", most, read_column},
    {"--delimiter", "C", every, read_delimiter},
    {"--header", nullptr, most, set_parse_flag<&parse_options::header>},
    {"--no-header", nullptr, most, read_no_header},
    {"--column-name", "NAME", every, read_column_name},
    {"--quiet", nullptr, every, set_flag<&tool_options::quiet>},
    {"--csv", nullptr, most, read_csv},
    {"--comment", "C", every, read_comment},
    {"--na", "LIST", every, read_na},
    {"--skip-bad", nullptr, most, set_parse_flag<&parse_options::skip_bad>},
    {"--ascii", nullptr, every, set_flag<&tool_options::ascii>},
    {"--width", "W", every, read_width},
    {"-f,--format", "F", most, read_format},
    {"--svg", "FILE", most, read_svg},
    {"-r,--range", "LO:HI", most, read_range},
    {"--bin-width", "W", most, read_bin_width},
    {"--log", nullptr, most, set_flag<&tool_options::log>},
    {"--closed", "SIDE", most, read_closed},
    {"--stats", nullptr, every, set_flag<&tool_options::stats>},
    {"--density", nullptr, most, set_flag<&tool_options::density>},
    {"--cumulative", nullptr, most, set_flag<&tool_options::cumulative>},
    {"--percentiles", "L", most, read_percentiles},
    {"--title", "T", every,
     read_text<&tool_options::title, &tool_options::title_given>},
    {"--xlabel", "T", every,
     read_text<&tool_options::xlabel, &tool_options::xlabel_given>},
    {"--ylabel", "T", every,
     read_text<&tool_options::ylabel, &tool_options::ylabel_given>},
    {"--log-y", nullptr, every, set_flag<&tool_options::log_y>},
    {"--decimal", "C", most, read_decimal},
    {"--thousands", "C", every, read_thousands},
    {"--time", nullptr, most, read_time},
    {"--unit", "UNIT", most, read_unit},
};

// The row of an option by its long name, found by a linear search. The same index serves
// option_table, the values and the ran marks of run_checks. A miss is a slip in the names used by
// this code, not by the user, hence logic_error.
std::size_t row_of(const char* name) {
  for (std::size_t i = 0; i < std::size(option_table); ++i) {
    if (std::strcmp(long_name(option_table[i].names), name) == 0) {
      return i;
    }
  }
  throw std::logic_error(std::string("no option ") + name + " in the table");
}

const std::string& command_line::text(const char* name) const {
  return values[row_of(name)];
}

// The rules between options. Each adds its problems; they are judged on
// the options given, whatever their values, unless they say otherwise.

void layout_conflicts(command_line& c) {
  // Each pair that clashes adds its own line, in this order: --bins, --edges and --log together
  // give two, "--bins and --edges" and "--log and --edges".
  static const char* const pairs[][2] = {
      {"--bins", "--edges"},     {"--range", "--edges"},
      {"--bin-width", "--bins"}, {"--bin-width", "--edges"},
      {"--log", "--edges"},      {"--log", "--range"},
      {"--log", "--bin-width"}};
  for (const auto& pair : pairs) {
    if (c.given(pair[0]) && c.given(pair[1])) {
      c.conflict(pair[0], pair[1]);
    }
  }
}

void range_needs_count(command_line& c) {
  // --edges is let through here because --range with --edges is already a problem of
  // layout_conflicts().
  if (c.given("--range") && !c.given("--bins") && !c.given("--bin-width") &&
      !c.given("--edges")) {
    c.problems.emplace_back("--range needs --bins N or --bin-width W");
  }
}

// On the values read.
void range_holds_bins(command_line& c) {
  const tool_options& o = c.o;
  // range, bin_width and bins are set only when their text was read, so a value already refused is
  // not reported again. The layout is built just to see whether it comes back empty: 0:1 with a
  // width of 0.00001 would need 100000 bins, above max_bins.
  if (o.range && o.bin_width &&
      !range_width_layout(*o.bin_width, o.range->lo, o.range->hi)) {
    c.problems.push_back("--range " + quote_bytes(c.text("--range")) +
                         " --bin-width " + quote_bytes(c.text("--bin-width")) +
                         ": more than " + std::to_string(max_bins) + " bins");
  }
  // Fails when neighbouring edges round to the same double, as with two bins between 1 and the
  // next double above it.
  if (o.range && o.bins && !range_layout(*o.bins, o.range->lo, o.range->hi)) {
    c.problems.push_back("--range " + quote_bytes(c.text("--range")) +
                         ": too narrow for " + std::to_string(*o.bins) +
                         " bins");
  }
}

// On the fields read.
void weight_apart(command_line& c) {
  const parse_options& p = c.o.parse;
  // This case must come first: read_weight_column() has set column to 1 by now, so the next one
  // would match too and blame a --column that was not given.
  if (!value_column_given(c) && p.weight_column == 1 &&
      c.given("--weight-column")) {
    // The value is field 1 when --column is not given.
    c.problems.emplace_back("--weight-column 1: without --column the value is "
                            "field 1 too; choose the value's field with "
                            "--column");
  } else if ((p.weight_column != 0 && p.weight_column == p.column) ||
             (!c.o.names.value.empty() &&
              c.o.names.value == c.o.names.weight)) {
    // Reached for equal field numbers or equal names. A weight_column of 0 is left out because it
    // means no number: two different names leave 0 in both fields and are no clash.
    c.problems.emplace_back("--column and --weight-column name the same field");
  }
}

void csv_or_delimiter(command_line& c) {
  if (c.given("--csv") && c.given("--delimiter")) {
    c.conflict("--csv", "--delimiter");
  }
}

// Without --csv or --delimiter the delimiter is found from the content.
void sniff_unless_given(command_line& c) {
  c.o.parse.sniff = !c.given("--csv") && !c.given("--delimiter");
}

// On the characters read.
void separators_apart(command_line& c) {
  const parse_options& p = c.o.parse;
  // Unset characters are '\0', so without the first test an unset delimiter would equal an unset
  // thousands separator. A comma is spared here and judged by the next case: "--csv --decimal ,"
  // fails, but passes with --column 2, and "--csv --thousands ," passes too.
  if (p.delimiter != '\0' &&
      (p.delimiter == p.decimal || p.delimiter == p.thousands) &&
      p.delimiter != ',') {
    c.problems.emplace_back("the delimiter is the decimal mark or the "
                            "thousands separator; choose another with "
                            "--delimiter");
  } else if (p.decimal == ',' && p.delimiter == ',' && p.column == 0 &&
             c.o.names.value.empty()) {
    c.problems.emplace_back("--decimal , with ',' as the delimiter needs "
                            "--column: every field would split at its "
                            "decimal comma");
  }
}

void time_or_unit(command_line& c) {
  if (c.given("--time") && c.given("--unit")) {
    c.problems.emplace_back("--time and --unit cannot be used together: "
                            "--time reads dates and times, --unit durations");
  }
}

// On the kind and the characters read.
void kind_without_separators(command_line& c) {
  const parse_options& p = c.o.parse;
  if ((p.decimal != '.' || p.thousands != '\0') && p.time != time_kind::none) {
    c.problems.push_back(
        std::string(p.time == time_kind::instant ? "--time" : "--unit") +
        " cannot be used with --decimal or --thousands");
  }
}

void comment_apart(command_line& c) {
  const parse_options& p = c.o.parse;
  // With comments off the stored character means nothing and may equal the delimiter.
  if (p.comments && p.delimiter == p.comment) {
    c.problems.emplace_back("the delimiter and the comment character are the "
                            "same; choose another with --comment");
  }
}

// A column by name implies the header that names it.
void header_of_names(command_line& c) {
  // Runs after the column checks, which fill in the names, and before --no-header, which reads the
  // flag set here.
  if (!c.o.names.value.empty() || !c.o.names.weight.empty()) {
    c.o.parse.header = true;
  }
}

void svg_named(command_line& c) {
  // svg is empty both when the option is absent and when its value is '', so the option's presence
  // has to be asked for separately.
  if (c.given("--svg") && c.o.svg.empty()) {
    c.problems.emplace_back("--svg needs a file name");
  }
}

void svg_alone(command_line& c) {
  if (c.o.svg == "-" && c.given("--format")) {
    c.problems.emplace_back("--svg - writes the SVG to standard output: it "
                            "cannot be used with --format");
  }
}

// The chart's own options do nothing without the chart: refused rather
// than ignored.
void chart_needs_svg(command_line& c) {
  if (c.given("--svg")) {
    return;
  }
  for (const char* opt : {"--title", "--xlabel", "--ylabel", "--log-y"}) {
    // Goes by presence, so --title '' without --svg is refused as well.
    if (c.given(opt)) {
      c.problems.push_back(std::string(opt) +
                           " sets the SVG chart: it needs --svg FILE");
    }
  }
}

// A step of the checks: an option's own check, by its long name, or a rule
// between options.
struct check_step {
  // The constructors are implicit so that check_order can list option names and functions side by
  // side. Each sets one of the two pointers, and run_checks() tells the kinds apart by rule.
  check_step(const char* name) : option(name) {}
  check_step(void (*between)(command_line&)) : rule(between) {}
  const char* option = nullptr;
  void (*rule)(command_line&) = nullptr;
};

// The checks in the order their problems are told, each rule after the
// checks whose values it reads. An option not named here tells no problem
// and no rule reads what it sets: its check runs after these, in the
// table's order.
const check_step check_order[] = {
    "--bins",
    "--edges",
    "--range",
    "--bin-width",
    layout_conflicts,
    range_needs_count,
    range_holds_bins,
    "--closed",
    "--percentiles",
    "--width",
    "--column",
    "--column-name",
    "--weight-column",
    "--weights",
    weight_apart,
    csv_or_delimiter,
    "--csv",
    "--comment",
    "--delimiter",
    sniff_unless_given,
    "--decimal",
    "--thousands",
    separators_apart,
    time_or_unit,
    "--time",
    "--unit",
    kind_without_separators,
    comment_apart,
    "--header",
    header_of_names,
    "--no-header",
    "--format",
    "--svg",
    svg_named,
    svg_alone,
    chart_needs_svg,
};

void run_check(command_line& c, std::size_t row) {
  const option_row& r = option_table[row];
  if (r.check == nullptr || !c.given(long_name(r.names))) {
    return;
  }
  // A refused value becomes one line in problems and the remaining checks still run. Only
  // usage_error is caught; other exceptions leave the parse. What a check wrote before it threw
  // does no harm, as any problem makes parse_command_line throw in the end.
  try {
    r.check(c, c.values[row]);
  } catch (const usage_error& e) {
    c.problems.emplace_back(e.what());
  }
}

void run_checks(command_line& c) {
  // Marks the rows that check_order names, given or not, so that no check runs twice. A new table
  // row therefore gets its check run without further work; it needs a place in check_order only
  // when its check can fail or a rule reads its result.
  std::vector<bool> ran(std::size(option_table), false);
  for (const check_step& step : check_order) {
    if (step.rule != nullptr) {
      step.rule(c);
      continue;
    }
    const std::size_t row = row_of(step.option);
    ran[row] = true;
    run_check(c, row);
  }
  for (std::size_t row = 0; row < ran.size(); ++row) {
    if (!ran[row]) {
      run_check(c, row);
    }
  }
}

// Every option takes one value and may be given once; a flag may be given
// once too.
void register_options(CLI::App& app, std::vector<std::string>& values) {
  for (std::size_t row = 0; row < std::size(option_table); ++row) {
    const option_row& r = option_table[row];
    if (r.value == nullptr) {
      app.add_flag(r.names);
      continue;
    }
    // CLI11 keeps a reference to values[row] and writes to it during the parse, so the vector must
    // already have its full size and must outlive that call.
    CLI::Option* opt = app.add_option(r.names, values[row]);
    // Lets a repeated option through the parse, so that refuse_repeats() can report it in its own
    // words.
    opt->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    // Each occurrence takes exactly one word: in "-b 10 data.txt" the file is not swallowed as a
    // second value.
    opt->allow_extra_args(false);
  }
}

// argv as words, "--title=" spelt "--title" "": left to CLI11, an empty
// value after '=' would take the next argument instead (a file, another
// option). Only the options whose empty value is a value may be so given.
std::vector<std::string> spelt_out(const CLI::App& app, int argc,
                                   const char* const* argv) {
  // Word 0 is the program's name, so the loop starts at 1. It ends at "--", after which words are
  // files and stay as typed.
  std::vector<std::string> words(argv, argv + argc);
  for (std::size_t i = 1; i < words.size() && words[i] != "--"; ++i) {
    const std::string& w = words[i];
    if (w.size() < 4 || w.compare(0, 2, "--") != 0 || w.back() != '=') {
      continue;
    }
    // A copy, since words[i] is overwritten below and insert() may move the strings that w refers
    // to. For "--title=a=" this gives "--title=a", which no option is called, so the word stays
    // whole.
    const std::string opt = w.substr(0, w.size() - 1);
    const CLI::Option* known = app.get_option_no_throw(opt);
    if (known == nullptr || known->get_type_size() == 0) {
      continue; // an unknown option or a flag: told below
    }
    if (!takes_empty_value(opt)) {
      throw usage_error(opt + "= needs a value (see --help)" +
                        (opt == "--comment"
                             ? std::string("; --comment '' turns comments off")
                             : std::string()));
    }
    words[i] = opt;
    // "--title=" "f.txt" becomes "--title" "" "f.txt". The extra step of i passes over the
    // inserted empty word.
    words.insert(words.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                 std::string());
    ++i;
  }
  return words;
}

void parse_words(CLI::App& app, const std::vector<std::string>& words) {
  // These point into the strings of words, which stay unchanged while CLI11 reads them.
  std::vector<const char*> args;
  args.reserve(words.size());
  for (const std::string& w : words) {
    args.push_back(w.c_str());
  }
  // ArgumentMismatch is itself a ParseError, so its handler must stand before the general one.
  try {
    app.parse(static_cast<int>(args.size()), args.data());
  } catch (const CLI::ArgumentMismatch& e) {
    // CLI11 says "--bins: 1 required TEXT missing".
    const std::string what = e.what();
    const std::size_t colon = what.find(':');
    // Only a message that starts with an option's name is reworded: "--bins: 1 required TEXT
    // missing" becomes "--bins needs a value". Others keep CLI11's wording.
    if (colon == std::string::npos || what.compare(0, 1, "-") != 0) {
      throw usage_error(what + " (see --help)");
    }
    throw usage_error(what.substr(0, colon) + " needs a value (see --help)");
  } catch (const CLI::ParseError& e) {
    std::string what = e.what();
    throw usage_error(what + " (see --help)");
  }
}

void refuse_repeats(const CLI::App& app) {
  for (const CLI::Option* opt : app.get_options()) {
    // "file" is the positional, which may hold many values. Since this runs before run_checks(),
    // the checks can count on one value per option.
    if (opt->get_name() != "file" && opt->count() > 1) {
      throw usage_error(opt->get_name() + " is given more than once");
    }
  }
}

// The words CLI11 left after the files it took: more files, after "--"
// whatever they look like; before it, a word that looks like an option is
// an unknown one.
void add_remaining_files(const CLI::App& app, std::vector<std::string>& files) {
  bool only_files = false;
  for (const std::string& extra : app.remaining()) {
    if (!only_files && extra == "--") {
      only_files = true;
      continue;
    }
    // A lone "-" is too short to be an option and is kept as a file. For "--colum" the message
    // suggests --column.
    if (!only_files && extra.size() > 1 && extra.front() == '-') {
      const std::string near = nearest_option(extra);
      throw usage_error("unknown option " + quote_bytes(extra) +
                        (near.empty() ? std::string(" (see --help)")
                                      : "; did you mean " + near + "?"));
    }
    files.push_back(extra);
  }
}

} // namespace

std::vector<percent_spec> default_percentiles() {
  return {{50, "50"}, {90, "90"}, {99, "99"}};
}

std::string nearest_option(const std::string& word) {
  const std::string w = word.substr(0, word.find('='));
  // Only long options are matched: for "-x" or a bare "--" there is no suggestion.
  if (w.size() < 3 || w.compare(0, 2, "--") != 0) {
    return "";
  }
  // A unique prefix first (--col), then the nearest by edits, at most two
  // and a third of the word's letters (one for a short word).
  std::string prefixed;
  // Counts the names that start with w, a name and its own extensions as one. "--col" finds
  // --column and --column-name and gives --column. "--weight" finds --weights and --weight-column,
  // neither of which starts the other, so the count is 2 and the edit distance decides: --weights,
  // one edit away.
  int prefixes = 0;
  // (--col: --column, whose name every other match starts with.)
  for (const option_row& row : option_table) {
    const std::string name = long_name(row.names);
    if (name.compare(0, w.size(), w) != 0) {
      continue;
    }
    if (prefixes == 0) {
      prefixed = name;
      prefixes = 1;
    } else if (name.compare(0, prefixed.size(), prefixed) == 0) {
      continue; // --column-name after --column
    } else if (prefixed.compare(0, name.size(), name) == 0) {
      // The shorter name wins whichever of the two stands first in the table.
      prefixed = name;
    } else {
      ++prefixes;
    }
  }
  if (prefixes == 1) {
    return prefixed;
  }
  std::string best;
  // Starting at 3 with a strict comparison limits the distance to 2, and on a tie the earlier row
  // stays. allowed tightens this for short words: "--colunm" has six letters, so its two edits to
  // --column are accepted, while up to five letters allow one edit.
  std::size_t best_d = 3;
  const std::size_t allowed = std::max<std::size_t>(1, (w.size() - 2) / 3);
  for (const option_row& row : option_table) {
    const char* n = long_name(row.names);
    const std::size_t d = edit_distance(w, n);
    if (d < best_d && d <= allowed) {
      best_d = d;
      best = n;
    }
  }
  return best;
}

// Governs the "--name=" form only. --comment is absent although read_comment() takes an empty
// value: spelt_out() points the user to --comment '' instead.
bool takes_empty_value(const std::string& option) {
  return option == "--title" || option == "--xlabel" || option == "--ylabel" ||
         option == "--na";
}

std::vector<std::string> output_files(const tool_options& o) {
  std::vector<std::string> out;
  // "-" sends the SVG to standard output, so it names no file.
  if (!o.svg.empty() && o.svg != "-") {
    out.push_back(o.svg);
  }
  return out;
}

bool explicit_layout(const tool_options& o) {
  // Edges and a range fix the outer edges without the data; --bins or --bin-width alone are fitted
  // to it.
  return o.edges.has_value() || o.range.has_value();
}

const std::string& help_text() {
  static const std::string text = xelo_hist_help_text;
  return text;
}

const std::string& help_all_text() {
  static const std::string text = xelo_hist_help_all_text;
  return text;
}

std::string version_text() {
  return std::string("xelo-hist ") + misc::version() + "\n";
}

bool locale_is_utf8() {
#if XELO_HIST_LANGINFO
  // A program starts in the "C" locale, so the environment's must be adopted before nl_langinfo
  // can report its encoding. This changes the whole process, and only LC_CTYPE: with LC_NUMERIC
  // untouched, strtod in parse_value() keeps '.' as the decimal point.
  if (std::setlocale(LC_CTYPE, "") == nullptr) {
    return false;
  }
  const char* cs = nl_langinfo(CODESET);
  if (cs == nullptr) {
    return false;
  }
  std::string s(cs);
  // Lower case by hand, because tolower() would depend on the locale just adopted. "UTF-8" and
  // "utf8" are both in use as names.
  std::transform(s.begin(), s.end(), s.begin(), [](char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return s == "utf-8" || s == "utf8";
#else
  return false;
#endif
}

std::vector<option_help> option_list() {
  std::vector<option_help> out;
  for (const option_row& row : option_table) {
    std::string names = row.names; // "-b,--bins": "-b, --bins"
    const std::size_t comma = names.find(',');
    if (comma != std::string::npos) {
      names.insert(comma + 1, " ");
    }
    out.push_back({names, row.value == nullptr ? "" : row.value, row.group});
  }
  return out;
}

tool_options parse_command_line(int argc, const char* const* argv) {
  CLI::App app{"xelo-hist"};
  // Removes CLI11's built-in help flag, so that -h and --help are the table's own and are merely
  // counted like other flags.
  app.set_help_flag();
  // Unknown words are kept instead of raising an error, for add_remaining_files() to sort into
  // files and unknown options.
  app.allow_extras(true);
  std::vector<std::string> values(std::size(option_table));
  register_options(app, values);
  std::vector<std::string> files;
  app.add_option("file", files);
  parse_words(app, spelt_out(app, argc, argv));
  refuse_repeats(app);
  add_remaining_files(app, files);
  tool_options o;
  // Without files on the command line the default of o.files stays.
  if (!files.empty()) {
    o.files = files;
  }
  o.help = app.count("--help") != 0;
  o.help_all = app.count("--help-all") != 0;
  o.version = app.count("--version") != 0;
  // Returns before any value is checked, so "--help --bins 0" still gives the help. Unknown or
  // repeated options have been refused by then.
  if (o.help || o.help_all || o.version) {
    return o;
  }
  // Every problem of the command line is told at once, one a line.
  command_line c{app, values, o, {}};
  run_checks(c);
  if (!c.problems.empty()) {
    std::string all;
    for (const std::string& p : c.problems) {
      all += (all.empty() ? "" : "\n") + p;
    }
    throw usage_error(all);
  }
  // The locale is consulted only when --ascii was not given.
  if (!o.ascii) {
    o.ascii = !locale_is_utf8();
  }
  return o;
}

} // namespace hist
} // namespace xelo
