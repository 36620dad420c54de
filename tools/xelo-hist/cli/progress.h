// The progress line on standard error while the input is read.
#ifndef XELO_HIST_PROGRESS_H
#define XELO_HIST_PROGRESS_H

#include "input.h"

#include <chrono>
#include <cstddef>
#include <string>

namespace xelo {
namespace hist {

/// The line's text for bytes done of total (0: unknown), `values` read in
/// `seconds`, cut to columns - 1 characters (0: not cut).
std::string progress_text(const progress_info& p, std::size_t values,
                          double seconds, std::size_t columns);

/// The progress line: only on a terminal, only once the work has taken two
/// seconds, at most ten updates a second; erased by finish(). It shows the
/// bytes read (and the share of a file's size), the values read and the
/// values per second, cut to the terminal's width so that it never wraps.
class progress_line {
public:
  explicit progress_line(std::string name);
  progress_line(const progress_line&) = delete;
  progress_line& operator=(const progress_line&) = delete;
  ~progress_line();

  /// Shows p and the `values` read so far, when the line is enabled and
  /// due.
  void update(const progress_info& p, std::size_t values);
  /// Erases the line, if one is shown.
  void finish();

private:
  std::string name_;
  bool enabled_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_;
  std::size_t shown_ = 0;
};

} // namespace hist
} // namespace xelo

#endif // XELO_HIST_PROGRESS_H
