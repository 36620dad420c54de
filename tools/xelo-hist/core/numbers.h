// The text of one field: numbers, weights, missing-value tokens, and the
// words of the messages about a field that is none of them.
//
// Promises: a value reads as std::from_chars reads a double (decimal or
// hexadecimal after "0x", inf, nan), plus a leading '+' and the Microsoft
// C runtime's infinities "1.#INF" and "-1.#INF" (zeros may follow:
// "1.#INF00"); a weight is a whole number from 0 to 4294967295; a
// missing-value token is matched whole and case-sensitively, a token that
// ends in "#IND" or "#QNAN" with any zeros after it too ("-1.#IND00"). Nothing
// here allocates except the message builders.
#ifndef XELO_HIST_NUMBERS_H
#define XELO_HIST_NUMBERS_H

#include <string>
#include <string_view>
#include <vector>

namespace xelo {
namespace hist {

/// A double from the whole of text, as the input takes it: std::from_chars
/// (general or, after "0x" / "-0x", hexadecimal) plus a leading '+'. Returns
/// false with the reason ("is not a number", "is out of range") in `why`.
bool parse_value(std::string_view text, double& value, const char*& why);

/// The short decimal at p ("-12.375", at most 19 digits and 22 after the
/// point, no exponent), read exactly as std::from_chars reads it: its
/// digits m are below 2^53 and the power of ten 10^k is exact, so one
/// division rounds m / 10^k correctly. Returns one past it, or nullptr
/// when the text at p is not of that form (the caller falls back to
/// std::from_chars).
const char* read_short_decimal(const char* p, const char* e, double& x);

/// A weight from the whole of text: a whole number from 0 to 4294967295.
bool parse_weight(std::string_view text, unsigned int& w);

/// The tokens that stand for a missing value by default: pandas' default NA
/// strings other than the spellings that read as NaN, and "-".
const std::vector<std::string>& default_missing_tokens();

/// True when text is one of `tokens` (the empty text is always missing).
bool is_missing(std::string_view text, const std::vector<std::string>& tokens);

/// The message for a field that is not a number: quote_bytes(text), the
/// reason, and a hint where the text is a number with a unit ("12ms",
/// "5%"), which names --unit for a unit of time.
std::string bad_value_message(std::string_view text, const char* why);

/// True when text reads as a word that a header line would hold: a letter
/// or '_' first, then letters, digits, '_', '-', '.' or blanks.
bool looks_like_word(std::string_view text);

/// text in single quotes, cut after 60 bytes, every byte outside printable
/// ASCII escaped: \0, \t, \r, \n, \\, \' or \xHH.
std::string quote_bytes(std::string_view text);

} // namespace hist
} // namespace xelo

#endif // XELO_HIST_NUMBERS_H
