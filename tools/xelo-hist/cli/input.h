// Reading an input: the bytes of a file or a pipe (sources.h) become
// parsed chunks (grammar.h) on worker threads (pipeline.h), and the caller
// receives them in input order. This unit ties them together: the
// byte-order mark, binary input, the header and its column names, and the
// running summary of what was read.
#ifndef XELO_HIST_INPUT_H
#define XELO_HIST_INPUT_H

#include "decide.h"
#include "grammar.h"
#include "pipeline.h"
#include "summary.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace xelo {
namespace hist {

/// What a read leaves to be told besides the values.
struct read_report {
  /// Records left out by skip_bad, and the first few of their lines.
  std::size_t skipped = 0;
  std::vector<std::size_t> skipped_lines;
  /// Records that lack the value's or the weight's field (read as missing)
  /// and the line of the first (1-based).
  std::size_t short_records = 0;
  std::size_t first_short = 0;
  /// Warnings to show on standard error.
  std::vector<std::string> warnings;
  /// The header's name of the value column (--column with a header):
  /// empty when there is none.
  std::string value_name;
  /// Notes to show on standard error: the delimiter found from the content,
  /// the kind of the values when they read as times.
  std::vector<std::string> notes;
  /// What the values were read as: the kind given, or the one the column's
  /// first value picked.
  time_kind time = time_kind::none;
  /// The input had records, and `decision` tells how they were read.
  bool decided = false;
  reading_decision decision;
  /// Set by the caller: the decision of the run's first input that had
  /// records (and its name). This input must be read the same way, or the
  /// read raises input_error.
  const reading_decision* first = nullptr;
  std::string first_name;
};

/// Reads `path` ("-" is standard input), parses it on up to `threads`
/// workers and calls consume(chunk) for each chunk in input order on the
/// calling thread. name is the input's name in messages. Raises
/// input_error (prefixed "name:line: " for a bad line) on the first bad
/// line in input order, on binary input, on a named column that the header
/// lacks, or when the input cannot be read; no later chunk reaches consume
/// then. on_progress (optional) runs on the calling thread after each
/// chunk. report (optional) receives the skipped lines and the warnings.
/// The delimiter (with o.sniff), the header, the columns and the kind of
/// the values are decided by decide_reading (decide.h) from the first
/// records; report->notes receives its note.
/// hooks (optional) see each parse on the thread that made it, as
/// pipeline.h tells; `who` is then below threads + 1.
void read_input(const std::string& path, const std::string& name,
                const parse_options& o, unsigned threads,
                const consume_fn& consume, const progress_fn& on_progress,
                read_report* report = nullptr, const column_names& names = {},
                const pipeline_config& config = {},
                const parse_hooks& hooks = {});

/// The workers to start: the CPUs this process may run on (its affinity
/// mask where there is one, else std::thread::hardware_concurrency), at
/// least 1.
unsigned worker_threads();

} // namespace hist
} // namespace xelo

#endif // XELO_HIST_INPUT_H
