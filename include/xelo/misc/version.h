// The version of the xelo misc library (libxelomisc_x64_54).
#ifndef XELO_MISC_VERSION_H
#define XELO_MISC_VERSION_H

#include <xelo/misc/export.h>

namespace xelo {
namespace misc {

/// The library's version as the constant text "5.4.1.0".
///
/// The pointer is never null, is the same on every call and points to
/// storage owned by the library for as long as it is loaded; the caller
/// neither changes nor frees it. Thread-safe, O(1), never raises.
XELO_MISC_API const char* version() noexcept;

} // namespace misc
} // namespace xelo

#endif // XELO_MISC_VERSION_H
