// xelo::misc::process_range: counts a range of doubles that lives in the
// caller's own storage (a std::vector, an array, a mapped file) without
// building a dense1D of the whole range first.
//
// Header-only: it adds no symbol to the library and calls only
// histogram::process(values).
#ifndef XELO_MISC_PROCESS_RANGE_H
#define XELO_MISC_PROCESS_RANGE_H

#include <cstddef>
#include <cstring>

#include <xelo/dense1D.h>
#include <xelo/misc/histogram.h>

namespace xelo {
namespace misc {

/// Values per call of process(values) that process_range uses for h: eight
/// per boundary, so that the lookup table a call builds over the
/// boundaries costs little per value, and at least 2^15 (256 KiB, within
/// the caches of today's cores), at most 2^20 (8 MiB).
inline std::size_t process_range_chunk(const histogram& h) noexcept {
  constexpr std::size_t least = std::size_t{1} << 15;
  constexpr std::size_t most = std::size_t{1} << 20;
  const std::size_t per_edges = h.bins() < most / 8 ? 8 * (h.bins() + 1) : most;
  return per_edges < least ? least : per_edges;
}

/// Feeds first[0 .. last - first - 1] in index order with weight 1, as one
/// h.process(values) of those values would: the same counts and the same
/// bits in the minimum, the maximum and the sum (a batch counts as its
/// values fed one by one, so batches of a range in order count as the
/// range). The values are copied a chunk at a time (process_range_chunk)
/// into a buffer of this call's own, allocated once, before anything is
/// counted; each chunk goes through h.process(values).
///
/// Without a layout, or for an empty range (first == last, null pointers
/// included), it returns at once and changes nothing, as process(values)
/// does. NaN and infinities count as process(values) counts them. Raises
/// std::bad_alloc when the buffer cannot be had, with h unchanged.
/// O(last - first) copying plus the counting; first <= last is required.
inline void process_range(histogram& h, const double* first,
                          const double* last) {
  if (h.bins() == 0 || first == last) {
    return;
  }
  const std::size_t n = static_cast<std::size_t>(last - first);
  const std::size_t chunk = process_range_chunk(h);
  dense1D<double, 8> buffer;
  buffer.resize(n < chunk ? n : chunk);
  for (std::size_t at = 0; at < n; at += chunk) {
    const std::size_t len = n - at < chunk ? n - at : chunk;
    buffer.resize(len); // shrinks for the last chunk only: no allocation
    std::memcpy(buffer.data(), first + at, len * sizeof(double));
    h.process(buffer);
  }
}

} // namespace misc
} // namespace xelo

#endif
