// The binary check of an input's first bytes.
#include "binary.h"

#include <algorithm>
#include <cstring>

namespace xelo {
namespace hist {

namespace {

// The length test comes first, so an input shorter than the signature is a mismatch, not a read
// past e.
bool has_magic(const char* b, const char* e, const char* magic, std::size_t n) {
  return static_cast<std::size_t>(e - b) >= n && std::memcmp(b, magic, n) == 0;
}

} // namespace

const char* binary_reason(const char* begin, const char* end) {
  if (begin == end) {
    return nullptr;
  }
  // Of 100000 bytes only the first 65536 are looked at; a NUL at offset 65536 goes unseen.
  const char* e = begin + std::min<std::size_t>(
                              static_cast<std::size_t>(end - begin), 1U << 16);
  struct magic {
    const char* bytes;
    // Kept apart because strlen would give 5 for the xz signature, whose sixth byte is NUL.
    std::size_t n;
    const char* what;
  };
  // The xz literal is split because a hex escape would take the 7 after it as another digit.
  static const magic magics[] = {
      {"\xff\xfe", 2, "UTF-16 text (a byte-order mark); convert it to UTF-8"},
      {"\xfe\xff", 2, "UTF-16 text (a byte-order mark); convert it to UTF-8"},
      {"\x1f\x8b", 2, "gzip data inside gzip data"},
      {"BZh", 3, "bzip2 data; decompress it first"},
      {"\xfd"
       "7zXZ\x00",
       6, "xz data; decompress it first"},
      {"\x28\xb5\x2f\xfd", 4, "zstd data; decompress it first"},
      {"\x04\x22\x4d\x18", 4, "lz4 data; decompress it first"},
      {"PK\x03\x04", 4, "a zip archive; extract it first"},
      {"7z\xbc\xaf\x27\x1c", 6, "a 7z archive; extract it first"},
  };
  // Signatures go before the NUL scan, as such data often holds NULs and would get the vaguer
  // reason.
  for (const magic& m : magics) {
    if (has_magic(begin, e, m.bytes, m.n)) {
      return m.what;
    }
  }
  if (std::memchr(begin, '\0', static_cast<std::size_t>(e - begin)) !=
      nullptr) {
    return "a NUL byte in the first 64 KiB";
  }
  return nullptr;
}

} // namespace hist
} // namespace xelo
