// The byte sources: a regular file is mapped (its pages released once
// parsed); a pipe, a terminal or a file that cannot be mapped is read in
// large blocks; gzip data, known by its magic bytes, is inflated through
// zlib as it is read, in one stream (several members in a row included).
//
// Promises: the bytes come in file order, once; nothing but the slots of
// the pipeline holds them, so memory stays flat whatever the input's size
// (a mapped file's pages leave the resident set as they are released).
#ifndef XELO_HIST_SOURCES_H
#define XELO_HIST_SOURCES_H

#include "options.h"
#include "pipeline.h"

#include <cstddef>
#include <memory>
#include <string>

namespace xelo {
namespace hist {

/// An open input: either all its bytes in memory (`data`, `size`) or a
/// reader. Closes what it opened when destroyed.
struct byte_source {
  const char* data = nullptr;
  std::size_t size = 0;
  bool mapped = false;
  /// Not mapped: the bytes, block by block.
  reader_fn read;
  /// Mapped: drops the pages of [from, to) from memory.
  release_fn release;
  /// Mapped: raises input_error ("file shrank while being read") once the
  /// file is shorter than the mapping. Pages that the file loses read as
  /// zeros instead of stopping the process, so this is asked before any
  /// parsed byte is used.
  verify_fn verify;
  /// Not mapped: whether a read would return at once (a pipe with bytes
  /// waiting).
  ready_fn ready;
  /// The input was gzip data.
  bool gzip = false;
  std::shared_ptr<void> owner;
};

/// Opens `path` ("-" is standard input). name is the input's name in
/// messages. Raises input_error when it cannot be opened or is a directory.
byte_source open_source(const std::string& path, const std::string& name);

/// True when `a` and `b` name the same existing file (device and inode;
/// "-" is standard input). False when either does not exist.
bool same_file(const std::string& a, const std::string& b);

/// Raises usage_error when an output file is one of the inputs (the same
/// device and inode; "-" is standard input), before anything is read.
void refuse_outputs_among_inputs(const tool_options& o);

} // namespace hist
} // namespace xelo

#endif // XELO_HIST_SOURCES_H
