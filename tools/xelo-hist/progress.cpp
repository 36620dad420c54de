/*
 * Shows a reading progress line on standard error, and only when that is a terminal. Each update
 * rewrites the same line after a carriage return, and finish blanks it out; the destructor calls
 * finish too, so the line is cleared even when an exception ends the reading.
 */
#include "progress.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#if defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#define XELO_HIST_TTY(fd) (::isatty(fd) != 0)
#else
#define XELO_HIST_TTY(fd) false
#endif

namespace xelo {
namespace hist {

progress_line::progress_line(std::string name)
    : name_(std::move(name)), enabled_(XELO_HIST_TTY(2)),
      start_(std::chrono::steady_clock::now()), last_(start_) {}

progress_line::~progress_line() { finish(); }

void progress_line::update(const progress_info& p) {
  if (!enabled_) {
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  // Nothing appears in the first two seconds, so short runs stay quiet; after that the line is
  // redrawn at most ten times a second.
  if (now - start_ < std::chrono::seconds(2) ||
      (shown_ != 0 && now - last_ < std::chrono::milliseconds(100))) {
    return;
  }
  last_ = now;
  char buf[160];
  const double mb = static_cast<double>(p.bytes_done) / 1e6;
  int n = 0;
  if (p.bytes_total != 0) {
    n = std::snprintf(
        buf, sizeof buf, "\rxelo-hist: reading: %.0f MB, %d%%", mb,
        static_cast<int>(100.0 * static_cast<double>(p.bytes_done) /
                         static_cast<double>(p.bytes_total)));
  } else {
    n = std::snprintf(buf, sizeof buf, "\rxelo-hist: reading: %.0f MB", mb);
  }
  if (n > 0) {
    std::fputs(buf, stderr);
    std::fflush(stderr);
    // Keeps the longest length printed, so that finish overwrites all of it with blanks. Resetting
    // it to 0 there makes a second finish do nothing.
    shown_ = std::max(shown_, static_cast<std::size_t>(n));
  }
}

void progress_line::finish() {
  if (shown_ != 0) {
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(shown_), "");
    std::fflush(stderr);
    shown_ = 0;
  }
}

} // namespace hist
} // namespace xelo
