#include <xelo/misc/version.h>

namespace xelo {
namespace misc {

namespace detail {
// Stored once; version() hands out this very array.
constexpr char version_text[] = "5.4.1.0";
} // namespace detail

const char* version() noexcept { return detail::version_text; }

} // namespace misc
} // namespace xelo
