// The terminal's width, for the text chart and the progress line.
#ifndef XELO_HIST_TERMINAL_H
#define XELO_HIST_TERMINAL_H

#include <cstddef>

namespace xelo {
namespace hist {

/// True when file descriptor fd is a terminal (never on Windows builds).
bool is_terminal(int fd);

/// The width in columns of the terminal on fd: COLUMNS from the
/// environment when it holds a number from 1 to 10000, else the terminal's
/// own size; 0 when fd is not a terminal or its size cannot be told.
std::size_t terminal_columns(int fd);

} // namespace hist
} // namespace xelo

#endif // XELO_HIST_TERMINAL_H
