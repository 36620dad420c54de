// The number reader: where the fields of the plain form end, and the double
// a field holds, read bit for bit as std::from_chars reads it.
//
// Fields end at a blank (' ', '\t', '\r', '\v', '\f'), a '\n' or a stop
// byte (the comment character). field_scanner finds those bytes 64 at a
// time with AVX-512 (F, BW), AVX2 or SSE2 on x86-64 builds with GCC or
// clang, and one at a time everywhere (the portable path: XELO_PORTABLE,
// Windows, where GCC does not align the stack for 32-byte vectors, and
// every other processor). The path is the caller's choice at every call,
// through target attributes and __builtin_cpu_supports as the library's
// batch paths are picked; nothing is kept between calls but in the
// scanner the caller owns. The grammar does not call it: a separate search
// for the end measured slower than finding it in the number's own words
// (docs/performance.md).
//
// read_short_field reads the common field, a decimal of at most 15 bytes
// after its sign ("-12.375"), from its first one or two 8-byte words: its
// digits, its point and its end found with SWAR arithmetic, and rounded
// with one division. read_short_number does the same for a field whose end
// is known (the proof of the rounding is there), and read_whole_number
// adds fast_float for every other form of a field whose end is known (or
// std::from_chars itself where XELO_HIST_NO_FAST_FLOAT is defined: the
// page, whose module's size is held to a budget). None takes a leading '+'
// or hexadecimal (fast_float 3.9 reads neither), nor inf and nan, nor a
// result that overflows, underflows to zero or is subnormal, where
// std::from_chars reports an error or the callers' own rules apply: for
// those they decline, and the caller reads the field as before.
#ifndef XELO_HIST_READER_H
#define XELO_HIST_READER_H

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The digit helpers below sit on the path of every value: inlined into it,
// their constants stay in registers across a field.
#if defined(__GNUC__) || defined(__clang__)
#define XELO_HIST_INLINE inline __attribute__((always_inline))
#else
#define XELO_HIST_INLINE inline
#endif

namespace xelo {
namespace hist {

/// The ways field_scanner finds the ends of fields.
enum class scan_path : unsigned char {
  portable = 0,
  sse2 = 1,
  avx2 = 2,
  avx512 = 3
};

/// The path's name, as the tests and benchmarks print it.
const char* scan_path_name(scan_path p) noexcept;

/// True when this build has path p and the processor supports it.
bool scan_path_supported(scan_path p) noexcept;

/// The fastest path the processor has.
scan_path best_scan_path() noexcept;

/// The ends of the fields of [begin, end), found one 64-byte block at a
/// time and kept as a mask of the block's ending bytes, so that a block
/// holding many short fields is looked at once.
class field_scanner {
public:
  /// path must be supported (scan_path_supported).
  field_scanner(scan_path path, const char* end, char stop) noexcept
      : path_(path), end_(end), stop_(stop) {}

  /// The first byte at or after p that ends a field (a blank, '\n' or the
  /// stop byte), or end. p never goes back before an earlier call's p.
  const char* field_end(const char* p) noexcept {
    if (block_ != nullptr && p >= block_ && p < block_ + 64) {
      const std::uint64_t m = mask_ >> (p - block_);
      if (m != 0) {
        return p + lowest_bit(m);
      }
    }
    return field_end_past(p);
  }

private:
  // The index of m's lowest set bit (m != 0).
  static unsigned int lowest_bit(std::uint64_t m) noexcept {
#if defined(__GNUC__) || defined(__clang__)
    return static_cast<unsigned int>(__builtin_ctzll(m));
#else
    unsigned int i = 0;
    while ((m & 1) == 0) {
      m >>= 1;
      ++i;
    }
    return i;
#endif
  }
  // field_end past the block that mask_ describes.
  const char* field_end_past(const char* p) noexcept;

  scan_path path_;
  const char* end_;
  char stop_;
  const char* block_ = nullptr; // the block that mask_ describes
  std::uint64_t mask_ = 0;      // bit i: block_[i] ends a field
};

/// The double that std::from_chars(b, e, x) reads (chars_format::general)
/// when it takes every byte of [b, e) without an error: true with x set.
/// False where it would not, and for the forms left to std::from_chars
/// (see above). Bytes of [e, limit) may be loaded but never decide the
/// result; nothing at or past limit is touched.
bool read_whole_number(const char* b, const char* e, const char* limit,
                       double& x) noexcept;

namespace detail {

// The SWAR helpers of the short forms, here so that the grammar's loop
// inlines read_short_field.

constexpr std::uint64_t ones = 0x0101010101010101ULL;
constexpr std::uint64_t highs = 0x8080808080808080ULL;

// The 8 bytes at p as one word, the first byte lowest; bytes at or past
// limit read as 0 (not a digit).
XELO_HIST_INLINE std::uint64_t load8(const char* p, const char* limit) {
  std::uint64_t w = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  if (limit - p >= 8) {
    std::memcpy(&w, p, 8);
    return w;
  }
#endif
  const std::ptrdiff_t n = limit - p < 8 ? limit - p : 8;
  for (std::ptrdiff_t i = n - 1; i >= 0; --i) {
    w = (w << 8) | static_cast<unsigned char>(p[i]);
  }
  return w;
}

// The high bit of each byte of w that is not '0' to '9'. The bytes' low
// seven bits are added to separately, so no carry crosses a byte: a byte
// b < 0x80 is a digit when b + 0x46 stays below 0x80 (b <= 0x39) and
// b + 0x50 reaches it (b >= 0x30).
XELO_HIST_INLINE std::uint64_t non_digits(std::uint64_t w) {
  const std::uint64_t low = w & ~highs;
  return (w | (low + ones * 0x46) | ~(low + ones * 0x50)) & highs;
}

// The high bit of each byte of w that is zero, exactly (no borrow crosses
// a byte): a byte's low seven bits plus 0x7F reach 0x80 unless they are 0.
XELO_HIST_INLINE std::uint64_t zero_bytes(std::uint64_t w) {
  return ~(((w & ~highs) + ~highs) | w) & highs;
}

// The index of the first flagged byte (flags only in high bits, one at
// least): the lowest flag isolated, moved to bit 8k, and multiplied by
// bytes that count down from 7, so that byte 7 of the product is k.
XELO_HIST_INLINE unsigned int first_flag(std::uint64_t flags) {
#if (defined(__GNUC__) || defined(__clang__)) && !defined(XELO_PORTABLE)
  return static_cast<unsigned int>(__builtin_ctzll(flags)) / 8;
#else
  const std::uint64_t lowest = flags & (~flags + 1);
  return static_cast<unsigned int>(((lowest >> 7) * 0x0001020304050607ULL) >>
                                   56);
#endif
}

// The high bits of the first k bytes, and the whole first k bytes.
constexpr std::uint64_t first_highs[] = {0,
                                         0x80ULL,
                                         0x8080ULL,
                                         0x808080ULL,
                                         0x80808080ULL,
                                         0x8080808080ULL,
                                         0x808080808080ULL,
                                         0x80808080808080ULL,
                                         0x8080808080808080ULL};
constexpr std::uint64_t first_bytes[] = {0,
                                         0xFFULL,
                                         0xFFFFULL,
                                         0xFFFFFFULL,
                                         0xFFFFFFFFULL,
                                         0xFFFFFFFFFFULL,
                                         0xFFFFFFFFFFFFULL,
                                         0xFFFFFFFFFFFFFFULL,
                                         ~0ULL};

// The number that the first k digits of w (1 <= k <= 8) spell: moved to the
// top of the word behind 8 - k zeros, then paired up into 2-, 4- and
// 8-digit numbers by multiplications that cannot overflow a lane.
XELO_HIST_INLINE std::uint64_t digits_value(std::uint64_t w, unsigned int k) {
  std::uint64_t d = (w & (ones * 0x0F)) << (8 * (8 - k));
  d = d * 10 + (d >> 8);
  d = (((d & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
       (((d >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >>
      32;
  return d & 0xFFFFFFFFULL;
}

constexpr std::uint64_t powers10[] = {1ULL,       10ULL,       100ULL,
                                      1000ULL,    10000ULL,    100000ULL,
                                      1000000ULL, 10000000ULL, 100000000ULL};

constexpr double exact_powers[] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The value of n bytes of digits with at most one '.' (its flag in points0
// or points1), held in w0 and w1 (n <= 16, at most 15 digits): false when
// no digit is left once the point is taken out. Why the one division below
// is the correctly rounded value: see read_short_number.
XELO_HIST_INLINE bool short_decimal_value(std::uint64_t w0, std::uint64_t w1,
                                          unsigned int n, std::uint64_t points0,
                                          std::uint64_t points1,
                                          double& v) noexcept {
  unsigned int digits = n;
  unsigned int fraction = 0;
  if (points0 != 0) {
    // The point taken out: the bytes after it move down by one.
    const unsigned int at = first_flag(points0);
    const std::uint64_t keep = first_bytes[at];
    w0 = (w0 & keep) | ((w0 >> 8) & ~keep) | (w1 << 56);
    w1 >>= 8;
    digits -= 1;
    fraction = n - 1 - at;
  } else if (points1 != 0) {
    const unsigned int at = first_flag(points1);
    const std::uint64_t keep = first_bytes[at];
    w1 = (w1 & keep) | ((w1 >> 8) & ~keep);
    digits -= 1;
    fraction = n - 9 - at;
  }
  if (digits == 0) {
    return false;
  }
  const std::uint64_t m = digits <= 8
                              ? digits_value(w0, digits)
                              : digits_value(w0, 8) * powers10[digits - 8] +
                                    digits_value(w1, digits - 8);
  v = static_cast<double>(m) / exact_powers[fraction];
  return true;
}

} // namespace detail

/// The short decimal [b, e): at most 15 bytes after an optional '-',
/// digits with at most one '.' and one digit at least. True with x as
/// std::from_chars reads it; false for any other field (read_whole_number
/// takes those). Loads two words at b at most, nothing at or past limit.
///
/// Why x is the correctly rounded double: the digits (at most 15, leading
/// zeros counted), read 8 at a time, give their exact integer m < 10^15,
/// and the number is exactly m / 10^f, f the digits after the point
/// (f <= 14). m < 2^53 and 10^f (5^f < 2^53) are doubles exactly, so the
/// one division m / 10^f rounds the exact value to the nearest double
/// (ties to even) once, as IEEE 754 defines its operations: that is by
/// definition the correctly rounded result that std::from_chars returns.
/// m = 0 gives +0, or -0 after '-', as from_chars does; negating is exact
/// and rounding to nearest is symmetric. This needs double arithmetic
/// without excess precision (FLT_EVAL_METHOD 0: x86-64 with SSE2, aarch64,
/// WebAssembly; elsewhere the function declines every field) and the
/// default rounding mode, which the tool never changes.
inline bool read_short_number(const char* b, const char* e, const char* limit,
                              double& x) noexcept {
#if FLT_EVAL_METHOD != 0
  (void)b;
  (void)e;
  (void)limit;
  (void)x;
  return false; // the division below may round twice
#else
  using namespace detail;
  const bool minus = b < e && *b == '-';
  const char* q = b + (minus ? 1 : 0);
  const auto n = static_cast<unsigned int>(e - q);
  if (n - 1 >= 15) {
    return false; // empty, or too long for two words less the point
  }
  std::uint64_t w0 = load8(q, limit);
  std::uint64_t w1 = n > 8 ? load8(q + 8, limit) : 0;
  const std::uint64_t valid0 = first_highs[n > 8 ? 8 : n];
  const std::uint64_t valid1 = first_highs[n > 8 ? n - 8 : 0];
  const std::uint64_t points0 = zero_bytes(w0 ^ (ones * '.')) & valid0;
  const std::uint64_t points1 = zero_bytes(w1 ^ (ones * '.')) & valid1;
  const std::uint64_t points = points0 | points1;
  if (((non_digits(w0) & valid0) ^ points0) != 0 ||
      ((non_digits(w1) & valid1) ^ points1) != 0 ||
      (points0 != 0 && points1 != 0) || (points & (points - 1)) != 0) {
    return false; // a byte that is neither a digit nor the one point
  }
  double v;
  if (!short_decimal_value(w0, w1, n, points0, points1, v)) {
    return false; // "." or "-.": not a number
  }
  x = minus ? -v : v;
  return true;
#endif
}

/// A field of the plain form at p that is a short decimal: at most 15 bytes
/// after an optional '-', digits with at most one '.', ended by a blank, a
/// '\n' or limit. Returns its end, with x as std::from_chars reads it, or
/// nullptr for any other field (the caller finds its end with a
/// field_scanner). The end is found in the same words as the digits, so
/// that the next field's start waits on no more than their loads.
inline const char* read_short_field(const char* p, const char* limit,
                                    double& x) noexcept {
#if FLT_EVAL_METHOD != 0
  (void)p;
  (void)limit;
  (void)x;
  return nullptr; // the division below may round twice
#else
  using namespace detail;
  const bool minus = p < limit && *p == '-';
  const char* q = p + (minus ? 1 : 0);
  std::uint64_t w0 = load8(q, limit);
  std::uint64_t points0 = zero_bytes(w0 ^ (ones * '.'));
  const std::uint64_t other0 = non_digits(w0) & ~points0;
  std::uint64_t w1 = 0;
  std::uint64_t points1 = 0;
  unsigned int n = 0;
  if (other0 != 0) {
    n = first_flag(other0);
    points0 &= first_highs[n];
  } else if (limit - q == 8) {
    n = 8; // 8 digits or points, then the end (load8's zeros end before)
  } else {
    w1 = load8(q + 8, limit);
    points1 = zero_bytes(w1 ^ (ones * '.'));
    const std::uint64_t other1 = non_digits(w1) & ~points1;
    if (other1 == 0) {
      return nullptr; // 16 digits or points: a longer field
    }
    const unsigned int n1 = first_flag(other1);
    points1 &= first_highs[n1];
    n = 8 + n1;
  }
  const char* e = q + n;
  if (e < limit && !(*e == ' ' || (*e >= '\t' && *e <= '\r'))) {
    return nullptr; // an exponent, a letter, a comment, a quote...
  }
  const std::uint64_t points = points0 | points1;
  if ((points & (points - 1)) != 0 || (points0 != 0 && points1 != 0)) {
    return nullptr; // two points
  }
  double v;
  if (!short_decimal_value(w0, w1, n, points0, points1, v)) {
    return nullptr; // "", "-", "." or "-.": not a number
  }
  x = minus ? -v : v;
  return e;
#endif
}

} // namespace hist
} // namespace xelo

#endif // XELO_HIST_READER_H
