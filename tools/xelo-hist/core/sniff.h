// What the first lines of an input say about how to read it, when the
// command line does not: the delimiter, and the hints for a file that the
// options do not fit.
//
// Promises: the first line that is neither blank nor a comment decides, the
// same for a file and a pipe (both give their first bytes). A line that
// holds commas and no blank beside a comma outside quotes is RFC 4180 CSV
// with ',' where fewer than half of its fields hold a blank (a blank inside
// a name, as in "Adj. Close", is part of the field; a log line such as
// "14:36:25,123 INFO started" and "a, b" stay blank-separated, and the
// latter's messages name --csv); a line
// that holds a tab is tab-separated; a line that holds semicolons and no
// blank or comma outside quotes is CSV with ';' (the form that European
// spreadsheets and pandas' to_csv(sep=';', decimal=',') write); anything
// else stays blank-separated. With --decimal , the ',' is never picked, and
// a line of semicolons picks ';' whatever its commas; with --thousands , a
// line that is one number grouped by commas ("1,036.80") picks no ','.
#ifndef XELO_HIST_SNIFF_H
#define XELO_HIST_SNIFF_H

#include "reading.h"

#include <string>
#include <string_view>
#include <vector>

namespace xelo {
namespace hist {

/// The delimiter that [begin, end) calls for ('\0': blanks), from its first
/// line that is neither blank nor a comment; '\0' too when there is none.
char sniff_delimiter(const char* begin, const char* end,
                     const parse_options& o);

/// The name of a delimiter in notes: "comma-separated", "tab-separated",
/// "blank-separated" for '\0', and so on.
std::string separator_words(char delimiter);

/// The name of a delimiter in messages: "comma-separated (CSV)",
/// "blank-separated" for '\0', and so on.
std::string delimiter_words(char delimiter);

/// The field reads as a number with a decimal comma: "0,2425", "-1,5",
/// "1.036,80".
bool looks_like_decimal_comma(std::string_view field);

/// The field reads as a number once `sep` between its digits is dropped
/// and every `sep` starts a group of three digits ("1,036.80" with ','); '\0'
/// tries ',', '.', '\'' and '_' in turn and gives the one that fits in sep.
bool looks_like_thousands(std::string_view field, char& sep);

/// The message for an input of several columns and no --column: the names
/// (or, for a line of numbers, their count) and the hint --column NAME with
/// the suggested column (1-based; 0: the second) as its example (a name of
/// digits as --column-name NAME); with fields of `data` that look like
/// decimal commas, also --decimal ,. `columns`: how many fields the
/// first record has (`first` may hold only the first of them).
std::string several_columns_message(const std::vector<std::string>& first,
                                    std::size_t columns,
                                    const std::vector<std::string>& data,
                                    bool header_is_numbers, char delimiter,
                                    std::size_t suggested = 0);

} // namespace hist
} // namespace xelo

#endif // XELO_HIST_SNIFF_H
