/*
 * Tells whether a descriptor is a terminal and how many columns it has, with 0 when it is no
 * terminal or no width can be found.
 */
#include "terminal.h"

#include <cstdlib>
#include <cstring>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/ioctl.h>
#include <unistd.h>
#define XELO_HIST_POSIX_TERMINAL 1
#else
#define XELO_HIST_POSIX_TERMINAL 0
#endif

namespace xelo {
namespace hist {

bool is_terminal(int fd) {
#if XELO_HIST_POSIX_TERMINAL
  return ::isatty(fd) != 0;
#else
  (void)fd;
  return false;
#endif
}

std::size_t terminal_columns(int fd) {
  if (!is_terminal(fd)) {
    return 0;
  }
  if (const char* c = std::getenv("COLUMNS")) {
    char* end = nullptr;
    const long n = std::strtol(c, &end, 10);
    // COLUMNS counts only when the whole value is a number from 1 to 10000; "80x" or "0" falls
    // through to the next step.
    if (end != c && *end == '\0' && n > 0 && n <= 10000) {
      return static_cast<std::size_t>(n);
    }
  }
#if XELO_HIST_POSIX_TERMINAL
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) {
    return ws.ws_col;
  }
#endif
  return 0;
}

} // namespace hist
} // namespace xelo
