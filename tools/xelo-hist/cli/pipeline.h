// The parallel chunk pipeline: bytes become parsed chunks on worker
// threads, and the chunks reach the consumer one at a time, in input order,
// on the calling thread.
//
// Promises: the consumer sees exactly what one sequential parse of the
// whole input would give. A chunk is cut at a line end; in CSV a line end
// may lie inside a quoted field, so each chunk is parsed speculatively as
// if it started a record, and where the chunk before it left a record open
// the consumer parses that record's bytes and the chunk again, in order.
// The first bad record in input order raises input_error
// ("name:line: message"); no later chunk reaches the consumer then. Memory
// is bounded by the slots in flight, whatever the input's size. Work on a
// chunk that needs no order (counting its values) may run on the worker
// that parsed it, through parse_hooks.
#ifndef XELO_HIST_PIPELINE_H
#define XELO_HIST_PIPELINE_H

#include "grammar.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace xelo {
namespace hist {

/// Bytes per chunk for `workers` workers: 8 MiB of input in flight over
/// the slots (two a worker), from 128 KiB to 1 MiB a chunk. Large chunks
/// make few hand-offs; the bound keeps the memory that reading takes
/// flat, whatever the count of CPUs.
std::size_t chunk_bytes_for(unsigned workers);

/// Progress of the reading, for the progress line.
struct progress_info {
  std::uint64_t bytes_done = 0;
  std::uint64_t bytes_total = 0; ///< 0 when unknown (a pipe)
};

/// What to leave out at the input's start (a byte-order mark, the header).
struct prefix_result {
  std::size_t skip_bytes = 0; ///< from the start of the bytes given
  std::size_t skip_lines = 0; ///< the lines those bytes hold
  bool done = true; ///< false: the bytes given are all skipped, call again
  /// The bytes given end inside the header (a quoted field left open):
  /// call again with these bytes and more. At the end of the input it is
  /// an error ("no closing quote" at line skip_lines + 1).
  bool more = false;
};

/// Called with the first bytes (first = true), and again with each next
/// chunk while it returns done = false (with `more`: the same bytes and
/// more). last: the bytes given end the input. It may change the parse
/// options (column names become numbers): no chunk is parsed before it is
/// done.
using prefix_fn = std::function<prefix_result(const char*, const char*,
                                              bool first, bool last)>;
/// Up to n bytes into p; 0 at the end. Raises input_error on failure.
using reader_fn = std::function<std::size_t(char*, std::size_t)>;
/// True when a read would return at once, waiting up to wait_ms for it:
/// the reader hands on what it has (up to its last line end) when the
/// source has no more for now, and never blocks in a read that would keep
/// it from stopping once the input has failed.
using ready_fn = std::function<bool(int wait_ms)>;
/// Raises input_error when the bytes of mapped input are no longer the
/// file's (it shrank while being read); called before each chunk is used.
using verify_fn = std::function<void()>;
using consume_fn = std::function<void(chunk_result&)>;
using progress_fn = std::function<void(const progress_info&)>;
/// Bytes [from, to) of mapped input are parsed and consumed.
using release_fn = std::function<void(std::size_t, std::size_t)>;

/// Work on each parse of a chunk that needs no order. `parsed` runs on the
/// thread that made the parse, before the chunk reaches consume, with `who`
/// telling those threads apart so that each may keep storage of its own:
/// 0 to threads - 1 for the workers, `threads` for the consumer's own
/// parses (a chunk parsed again behind a record left open, the last open
/// record). A worker's speculative parse that the consumer replaces goes
/// to `discarded` on the calling thread: every parse handed to `parsed` and
/// not to `discarded` is part of the input, once. Either may be empty.
struct parse_hooks {
  std::function<void(unsigned who, const chunk_result&)> parsed;
  std::function<void(const chunk_result&)> discarded;
};

/// Parses input on up to `threads` workers and hands the chunks to
/// `consume` in input order. name is the input's name in messages. The
/// lines that skip_bad leaves out reach consume as 1-based line numbers.
class pipeline {
public:
  pipeline(parse_options& o, std::string name, unsigned threads,
           const pipeline_config& config = {}, parse_hooks hooks = {});

  /// Input wholly in memory (a mapped file): the workers cut it themselves.
  void run_mapped(const char* data, std::size_t size, const prefix_fn& prefix,
                  const consume_fn& consume, const progress_fn& progress,
                  const release_fn& release, const verify_fn& verify = {});

  /// Input from a reader: a reader thread fills the slots. Without `ready`
  /// each chunk is filled to its size (or the end of the input).
  void run_reader(const reader_fn& read, const prefix_fn& prefix,
                  const consume_fn& consume, const progress_fn& progress,
                  const ready_fn& ready = {});

private:
  parse_options& o_;
  std::string name_;
  unsigned threads_;
  pipeline_config config_;
  parse_hooks hooks_;
};

} // namespace hist
} // namespace xelo

#endif // XELO_HIST_PIPELINE_H
