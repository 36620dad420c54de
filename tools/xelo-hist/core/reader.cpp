/*
 * Finds where text fields end and turns whole fields into doubles. A caller picks a scan path that
 * the processor supports and gives it to a field_scanner, whose inline field_end answers from a
 * cached 64-bit mask and falls into field_end_past when that mask has nothing left. That step
 * loads further 64-byte blocks through block_mask and finishes the tail byte by byte. Number
 * reading is separate and keeps no state: the short form is tried first, then the general parser.
 */
#include "reader.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <system_error>

#if !defined(XELO_HIST_NO_FAST_FLOAT)
#include <fast_float/fast_float.h>
#else
#include <charconv>
#endif

#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__) &&        \
    !defined(_WIN32) && !defined(XELO_PORTABLE)
#define XELO_HIST_X86_SCAN 1
// g++ 12 warns about the intrinsics' own placeholder operands, and about
// conversions inside the macros it expands some of them to without
// optimisation, at its own header's lines (as src/batch_x86.h notes).
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#endif
#include <immintrin.h>
#endif

namespace xelo {
namespace hist {

namespace {

// Must accept the same bytes as the block masks, because one scan may use both: masks for full
// blocks, this for the tail.
bool ends_field(char c, char stop) {
  return c == ' ' || (c >= '\t' && c <= '\r') || c == stop;
}

#if defined(XELO_HIST_X86_SCAN)

// These let single functions use instructions that the rest of the build may not assume. Running
// one on a processor without them faults, so scan_path_supported has to be asked first.
#define XELO_HIST_TARGET_AVX2 __attribute__((target("avx2")))
#define XELO_HIST_TARGET_AVX512 __attribute__((target("avx512f,avx512bw")))

// The bytes of a vector that end a field: ' ', '\t' to '\r' (one unsigned
// comparison of c - 9 with 4) or the stop byte.
std::uint64_t block_mask_sse2(const char* p, char stop) {
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i four = _mm_set1_epi8(4);
  const __m128i s = _mm_set1_epi8(stop);
  std::uint64_t mask = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const __m128i v =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    // The subtraction wraps, so bytes below tab become large: 8 gives 255 and fails, 13 gives 4
    // and passes, 32 gives 23 and fails. The minimum stands in for an unsigned byte comparison,
    // which SSE2 lacks.
    const __m128i t = _mm_sub_epi8(v, tab);
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(t, four), t);
    const __m128i hit = _mm_or_si128(
        control, _mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(v, s)));
    mask |= static_cast<std::uint64_t>(
                static_cast<unsigned int>(_mm_movemask_epi8(hit)))
            << (16 * i);
  }
  return mask;
}

XELO_HIST_TARGET_AVX2 std::uint64_t block_mask_avx2(const char* p, char stop) {
  const __m256i space = _mm256_set1_epi8(' ');
  const __m256i tab = _mm256_set1_epi8('\t');
  const __m256i four = _mm256_set1_epi8(4);
  const __m256i s = _mm256_set1_epi8(stop);
  std::uint64_t mask = 0;
  for (std::size_t i = 0; i < 2; ++i) {
    const __m256i v =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i));
    const __m256i t = _mm256_sub_epi8(v, tab);
    const __m256i control = _mm256_cmpeq_epi8(_mm256_min_epu8(t, four), t);
    const __m256i hit =
        _mm256_or_si256(control, _mm256_or_si256(_mm256_cmpeq_epi8(v, space),
                                                 _mm256_cmpeq_epi8(v, s)));
    // Through unsigned int first: when byte 31 matches, the int is negative, and widening it
    // directly would set bits 32 to 63 as well.
    mask |= static_cast<std::uint64_t>(
                static_cast<unsigned int>(_mm256_movemask_epi8(hit)))
            << (32 * i);
  }
  return mask;
}

XELO_HIST_TARGET_AVX512 std::uint64_t block_mask_avx512(const char* p,
                                                        char stop) {
  const __m512i v = _mm512_loadu_si512(p);
  const __m512i t = _mm512_sub_epi8(v, _mm512_set1_epi8('\t'));
  return _mm512_cmple_epu8_mask(t, _mm512_set1_epi8(4)) |
         _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(' ')) |
         _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(stop));
}

std::uint64_t block_mask(scan_path path, const char* p, char stop) {
  switch (path) {
  case scan_path::avx512:
    return block_mask_avx512(p, stop);
  case scan_path::avx2:
    return block_mask_avx2(p, stop);
  default:
    return block_mask_sse2(p, stop);
  }
}

#endif // XELO_HIST_X86_SCAN

// --- SWAR digits
// ---------------------------------------------------------------

// fast_float on the whole field, where the short form does not apply.
bool read_long(const char* b, const char* e, double& x) {
  double v = 0;
#if defined(XELO_HIST_NO_FAST_FLOAT)
  const auto r = std::from_chars(b, e, v);
#else
  const auto r = fast_float::from_chars(b, e, v);
#endif
  // The pointer test declines trailing bytes: "1e5x" stops at the x. The magnitude test is negated
  // so that NaN, which fails every ordered comparison, is declined too.
  if (r.ec != std::errc() || r.ptr != e || !(std::fabs(v) >= DBL_MIN) ||
      std::isinf(v)) {
    return false; // not whole, inf, nan, zero, subnormal or out of range
  }
  x = v;
  return true;
}

} // namespace

const char* scan_path_name(scan_path p) noexcept {
  switch (p) {
  case scan_path::avx512:
    return "avx512";
  case scan_path::avx2:
    return "avx2";
  case scan_path::sse2:
    return "sse2";
  case scan_path::portable:
    break;
  }
  return "portable";
}

bool scan_path_supported(scan_path p) noexcept {
#if defined(XELO_HIST_X86_SCAN)
  switch (p) {
  case scan_path::avx512:
    // Both are tested because block_mask_avx512 is compiled for both.
    return __builtin_cpu_supports("avx512f") &&
           __builtin_cpu_supports("avx512bw");
  case scan_path::avx2:
    return __builtin_cpu_supports("avx2");
  case scan_path::sse2:
  case scan_path::portable:
    return true;
  }
  return false;
#else
  return p == scan_path::portable;
#endif
}

scan_path best_scan_path() noexcept {
  for (const scan_path p :
       {scan_path::avx512, scan_path::avx2, scan_path::sse2}) {
    if (scan_path_supported(p)) {
      return p;
    }
  }
  return scan_path::portable;
}

const char* field_scanner::field_end_past(const char* p) noexcept {
#if defined(XELO_HIST_X86_SCAN)
  if (path_ != scan_path::portable) {
    // The cached mask has no end at or after p, so a p at offset 41 jumps to offset 64. The jump
    // cannot pass end_, since only full blocks are cached.
    if (block_ != nullptr && p >= block_ && p < block_ + 64) {
      p = block_ + 64; // nothing ends a field in the rest of the block
    }
    while (end_ - p >= 64) {
      block_ = p;
      mask_ = block_mask(path_, p, stop_);
      if (mask_ != 0) {
        return p + lowest_bit(mask_);
      }
      p += 64;
    }
  }
#else
  (void)path_; // the portable path is the only one
#endif
  // On the vector paths fewer than 64 bytes remain here; on the portable path this loop does the
  // whole search.
  while (p < end_ && !ends_field(*p, stop_)) {
    ++p;
  }
  return p;
}

bool read_whole_number(const char* b, const char* e, const char* limit,
                       double& x) noexcept {
  // A declined short form leaves x unchanged. Zero can come only from the first call: read_long
  // turns down "0e0".
  return read_short_number(b, e, limit, x) || read_long(b, e, x);
}

} // namespace hist
} // namespace xelo

#if defined(XELO_HIST_X86_SCAN) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
