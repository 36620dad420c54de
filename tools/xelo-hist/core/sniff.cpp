/*
 * Guesses from a little text how an input is laid out, and words the messages about it.
 * sniff_delimiter lets a single line decide: it counts the separators and blanks outside quotes,
 * then tries comma, tab and semicolon in that order before it falls back to blanks. It asks
 * looks_like_thousands whether the commas only group the digits of one number.
 * several_columns_message names the delimiter through delimiter_words and uses
 * looks_like_decimal_comma to add a hint on the options. No state is kept between calls.
 */
#include "sniff.h"

#include <algorithm>
#include <cstring>

namespace xelo {
namespace hist {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The newline is missing because lines are cut at it first; '\r' is here so that CRLF line ends
// are trimmed like blanks.
bool blank_char(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

char sniff_delimiter(const char* b, const char* e, const parse_options& o) {
  // '\0' means that comments are off, so each test of the mark checks cm first.
  const char cm = o.comments ? o.comment : '\0';
  // A decimal comma in CSV must be quoted: such input names its delimiter.
  // Its commas are then no reason not to pick ';'.
  const bool comma_free = o.decimal != ',';
  const char* p = b;
  while (p < e) {
    const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(e - p));
    // A last line without a newline ends at e.
    const char* le = nl != nullptr ? static_cast<const char*>(nl) : e;
    const char* q = p;
    while (q < le && blank_char(*q)) {
      ++q;
    }
    if (q == le || (cm != '\0' && *q == cm)) {
      p = le < e ? le + 1 : e;
      continue;
    }
    const char* end = le;
    bool in_quotes = false;
    // A comment mark inside quotes is data. A doubled quote flips the state twice and so leaves it
    // as it was.
    for (const char* s = q; s < le && cm != '\0'; ++s) {
      in_quotes = *s == '"' ? !in_quotes : in_quotes;
      if (!in_quotes && *s == cm) {
        end = s; // a comment after the fields
        break;
      }
    }
    while (end > q && blank_char(end[-1])) {
      --end;
    }
    std::size_t commas = 0;
    std::size_t tabs = 0;
    std::size_t semicolons = 0;
    std::size_t blanks = 0;
    std::size_t inner = 0;
    bool quoted = false;
    for (const char* s = q; s < end; ++s) {
      if (*s == '"') {
        quoted = !quoted;
      } else if (quoted) {
        continue;
      } else if (*s == ',') {
        ++commas;
      } else if (*s == '\t') {
        ++tabs;
      } else if (*s == ';') {
        // A blank on either side of a comma counts here, so "a, b" has one and is not taken for
        // CSV. A tab never gets this far, as it was counted above.
        ++semicolons;
      } else if (blank_char(*s) &&
                 ((s > q && s[-1] == ',') || (s + 1 < end && s[1] == ','))) {
        ++blanks; // beside a comma: blank-separated, or CSV with blanks
      } else if (blank_char(*s)) {
        ++inner; // inside a field ("Adj. Close")
      }
    }
    // Blanks inside names ("Adj. Close") are CSV's; blanks in most fields
    // (a log's "14:36:25,123 INFO started") are not.
    std::size_t spaced = 0;
    // Set once a blank is seen in the current field, so that a field with several blanks counts
    // once.
    bool in_field_blank = false;
    quoted = false;
    for (const char* s = q; s < end; ++s) {
      quoted = *s == '"' ? !quoted : quoted;
      if (!quoted && *s == ',') {
        spaced += in_field_blank ? 1 : 0;
        in_field_blank = false;
      } else if (!quoted && blank_char(*s)) {
        in_field_blank = true;
      }
    }
    // The last field has no comma after it to close it.
    spaced += in_field_blank ? 1 : 0;
    // With --thousands , a line that is one grouped number ("1,036.80")
    // is a number, not CSV; a header or quoted fields still make CSV.
    char sep = ',';
    // sep already holds ',', so the call tests that separator alone and does not go through the
    // others.
    const bool grouped =
        o.thousands == ',' &&
        looks_like_thousands(
            std::string_view(q, static_cast<std::size_t>(end - q)), sep);
    // A line has commas + 1 fields, and fewer than half may hold a blank. "Date,Adj. Close,Volume"
    // has one of three (2 < 3) and is CSV; "14:36:25,123 INFO started" has one of two (2 < 2
    // fails) and is not.
    if (commas != 0 && blanks == 0 && tabs == 0 && comma_free && !grouped &&
        2 * spaced < commas + 1) {
      return ',';
    }
    // Reached with commas in the line too, since a tab rules out the comma above.
    if (tabs != 0) {
      return '\t';
    }
    // Stricter than the comma test: a single blank outside quotes rules ';' out. Commas do so as
    // well, unless they are decimal, as in "1,5;2,5" with --decimal ,.
    if (semicolons != 0 && blanks == 0 && inner == 0 &&
        (commas == 0 || !comma_free)) {
      return ';';
    }
    // The first line with content settles the answer, even when it fits no delimiter; later lines
    // are not looked at.
    return '\0';
  }
  return '\0';
}

std::string separator_words(char d) {
  switch (d) {
  case ',':
    return "comma-separated";
  case '\t':
    return "tab-separated";
  case ';':
    return "semicolon-separated";
  case '\0':
    return "blank-separated";
  default:
    break;
  }
  return std::string("separated by '") + d + "'";
}

std::string delimiter_words(char d) {
  return d == ',' ? separator_words(d) + " (CSV)" : separator_words(d);
}

bool looks_like_decimal_comma(std::string_view f) {
  if (!f.empty() && (f.front() == '-' || f.front() == '+')) {
    f.remove_prefix(1);
  }
  const std::size_t comma = f.find(',');
  // Exactly one comma, with text on both sides. This also makes sure that whole is not empty
  // before its ends are read below.
  if (comma == std::string_view::npos || comma == 0 || comma + 1 == f.size() ||
      f.find(',', comma + 1) != std::string_view::npos) {
    return false;
  }
  const std::string_view whole = f.substr(0, comma);
  const std::string_view frac = f.substr(comma + 1);
  // Points may group the whole part, as in "1.036,80", but it must start and end with a digit.
  const bool whole_ok = std::all_of(whole.begin(), whole.end(), [](char c) {
    return is_digit(c) || c == '.';
  });
  const bool frac_ok = std::all_of(frac.begin(), frac.end(), is_digit);
  return whole_ok && frac_ok && is_digit(whole.front()) &&
         is_digit(whole.back());
}

bool looks_like_thousands(std::string_view f, char& sep) {
  // Each candidate is tried through a second call on a copy, so sep keeps its '\0' when none fits.
  if (sep == '\0') {
    for (const char s : {',', '.', '\'', '_'}) {
      char t = s;
      if (looks_like_thousands(f, t)) {
        sep = s;
        return true;
      }
    }
    return false;
  }
  if (!f.empty() && (f.front() == '-' || f.front() == '+')) {
    f.remove_prefix(1);
  }
  // The decimal mark is whichever of the two the separator is not: "1.036,80" with '.', "1,036.80"
  // with ','.
  const char point = sep == '.' ? ',' : '.';
  const std::size_t at = f.find(point);
  const std::string_view whole = f.substr(0, at);
  // Groups of three digits after each separator, as people write them.
  bool seen = false;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (whole[i] == sep) {
      // Three characters must follow, then the end or another separator. In "1,036" the separator
      // is at 1 and 1 + 4 is the length, which fits; "1,0365" has a digit at index 5 and fails.
      // That the three are digits is checked as the loop reaches them.
      if (i == 0 || i + 4 > whole.size() || !is_digit(whole[i - 1]) ||
          (i + 4 < whole.size() && whole[i + 4] != sep)) {
        return false;
      }
      seen = true;
    } else if (!is_digit(whole[i])) {
      return false;
    }
  }
  if (at != std::string_view::npos) {
    const std::string_view frac = f.substr(at + 1);
    if (frac.empty() || !std::all_of(frac.begin(), frac.end(), is_digit)) {
      return false;
    }
  }
  // Plain digits such as "1036" hold no separator and are not called grouped.
  return seen;
}

std::string several_columns_message(const std::vector<std::string>& first,
                                    std::size_t columns,
                                    const std::vector<std::string>& data,
                                    bool header_is_numbers, char delimiter,
                                    std::size_t suggested) {
  std::string out = delimiter_words(delimiter) + " input with " +
                    std::to_string(columns) + " columns";
  // suggested counts from 1, pick_at from 0. A suggestion beyond the names held in first falls
  // back to the second column, or to the only one.
  const std::size_t pick_at = suggested != 0 && suggested <= first.size()
                                  ? suggested - 1
                              : first.size() > 1 ? 1
                                                 : 0;
  if (header_is_numbers) {
    out += "; choose one with --column N (1 to " + std::to_string(columns) +
           "), for example --column " + std::to_string(pick_at + 1);
  } else {
    out += " (";
    std::size_t shown = 0;
    for (const std::string& n : first) {
      if (shown == 12) {
        out += ", ...";
        break;
      }
      out += (shown == 0 ? "'" : ", '") + n + "'";
      ++shown;
    }
    // Without a header of numbers, first must hold at least one name here.
    const std::string& pick = first[pick_at];
    // A name of digits after --column would look like a column number, so the example uses
    // --column-name. An empty name is replaced by its position, and one with a space is quoted for
    // the shell.
    const bool digits =
        !pick.empty() && std::all_of(pick.begin(), pick.end(), is_digit);
    out += "); choose one with --column NAME, for example " +
           (pick.empty()
                ? "--column " + std::to_string(pick_at + 1)
                : std::string(digits ? "--column-name " : "--column ") +
                      (pick.find(' ') != std::string::npos ? "'" + pick + "'"
                                                           : pick));
  }
  const bool decimal =
      std::any_of(data.begin(), data.end(), looks_like_decimal_comma);
  if (decimal && delimiter != ',') {
    // Only fields that were not split at commas can still show a decimal comma.
    out += "; the numbers have decimal commas: add --decimal ,";
  } else if (delimiter == ',' && data.size() >= 2 &&
             std::all_of(data.begin(), data.end(), [](const std::string& s) {
               return !s.empty() &&
                      std::all_of(s.begin() + (s[0] == '-' ? 1 : 0), s.end(),
                                  is_digit);
             })) {
    out += "; if ',' is a decimal comma here, --decimal , reads each line "
           "as one number";
  }
  return out;
}

} // namespace hist
} // namespace xelo
