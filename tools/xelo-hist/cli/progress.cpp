/*
 * Draws one status line on standard error and redraws it in place. An update that passes the
 * terminal and time checks builds its text from the counters and overwrites the old text from the
 * first column. The width last drawn, shown_, ties the calls together: it tells update how much to
 * blank, and finish whether there is anything to erase. The destructor calls finish, so the line
 * also goes when an exception unwinds.
 */
#include "progress.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "terminal.h"

namespace xelo {
namespace hist {

namespace {

// n with a k, M or G suffix, three significant digits.
std::string scaled(double n) {
  const char* suffix = "";
  if (n >= 1e9) {
    n /= 1e9;
    suffix = " G";
  } else if (n >= 1e6) {
    n /= 1e6;
    suffix = " M";
  } else if (n >= 1e3) {
    n /= 1e3;
    suffix = " k";
  }
  char buf[32];
  // From 100 up, %.3g could round into an exponent (999.6 gives 1e+03), so %.0f is used there:
  // 1234567 becomes "1.23 M", 250000 "250 k".
  std::snprintf(buf, sizeof buf,
                n >= 100 || *suffix == '\0' ? "%.0f%s" : "%.3g%s", n, suffix);
  return buf;
}

} // namespace

std::string progress_text(const progress_info& p, std::size_t values,
                          double seconds, std::size_t columns) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f MB",
                static_cast<double>(p.bytes_done) / 1e6);
  std::string s = std::string("xelo-hist: reading: ") + buf;
  if (p.bytes_total != 0) {
    std::snprintf(buf, sizeof buf, ", %d%%",
                  static_cast<int>(100.0 * static_cast<double>(p.bytes_done) /
                                   static_cast<double>(p.bytes_total)));
    s += buf;
  }
  s += ", " + scaled(static_cast<double>(values)) + " values";
  if (seconds > 0) {
    s += ", " + scaled(static_cast<double>(values) / seconds) + " values/s";
  }
  // Leaves the last column empty: a full row could wrap, and the carriage return would then miss
  // the line's start.
  if (columns > 1 && s.size() > columns - 1) {
    s.resize(columns - 1);
  }
  return s;
}

progress_line::progress_line(std::string name)
    : name_(std::move(name)), enabled_(is_terminal(2)),
      start_(std::chrono::steady_clock::now()), last_(start_) {}

progress_line::~progress_line() { finish(); }

void progress_line::update(const progress_info& p, std::size_t values) {
  if (!enabled_) {
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  // While nothing is shown the 100 ms gap does not apply, so the first line appears at the first
  // call after two seconds.
  if (now - start_ < std::chrono::seconds(2) ||
      (shown_ != 0 && now - last_ < std::chrono::milliseconds(100))) {
    return;
  }
  last_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const std::string text =
      progress_text(p, values, seconds, terminal_columns(2));
  // Pads over the longer line before it, then returns to the start.
  std::string line = "\r" + text;
  if (text.size() < shown_) {
    line.append(shown_ - text.size(), ' ');
  }
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
  shown_ = text.size();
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
