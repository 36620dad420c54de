// The binary check of an input's first bytes, apart from the byte sources so
// that a build without files, zlib or mmap (the browser's) gives the same
// refusals with the same words.
#ifndef XELO_HIST_BINARY_H
#define XELO_HIST_BINARY_H

namespace xelo {
namespace hist {

/// The reason why bytes that start an input are not text (a NUL byte in
/// the first 64 KiB, a UTF-16 byte-order mark, a compressed format), or
/// nullptr for text.
const char* binary_reason(const char* begin, const char* end);

} // namespace hist
} // namespace xelo

#endif // XELO_HIST_BINARY_H
