#include "input.h"

#include "binary.h"
#include "sniff.h"
#include "sources.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace xelo {
namespace hist {

namespace {

// A reader whose first 64 KiB are checked for binary data as they come,
// line ends or not: a pipe of zeros is refused at 64 KiB, not held whole
// while waiting for a line end.
reader_fn first_bytes_checked(reader_fn inner, const std::string& name) {
  constexpr std::size_t checked = std::size_t{1} << 16;
  struct state {
    std::size_t seen = 0;
    char magic[8] = {};
    std::size_t magic_n = 0;
  };
  auto st = std::make_shared<state>();
  return [inner = std::move(inner), st, name](char* p,
                                              std::size_t n) -> std::size_t {
    const std::size_t got = inner(p, n);
    if (st->seen < checked) {
      const std::size_t k = std::min(got, checked - st->seen);
      const std::size_t m = std::min(k, sizeof st->magic - st->magic_n);
      std::memcpy(st->magic + st->magic_n, p, m);
      st->magic_n += m;
      st->seen += k;
      const char* why = binary_reason(st->magic, st->magic + st->magic_n);
      if (why == nullptr && std::memchr(p, '\0', k) != nullptr) {
        why = "a NUL byte in the first 64 KiB";
      }
      if (why != nullptr) {
        throw input_error(name + ": binary file: " + why);
      }
    }
    return got;
  };
}

} // namespace

void read_input(const std::string& path, const std::string& name,
                const parse_options& options, unsigned threads,
                const consume_fn& consume, const progress_fn& on_progress,
                read_report* report, const column_names& names,
                const pipeline_config& config, const parse_hooks& hooks) {
  parse_options o = options;
  read_report local;
  read_report& rep = report != nullptr ? *report : local;
  rep.time = o.time;
  const bool header_given =
      o.header || !names.value.empty() || !names.weight.empty();
  // Every reading decision comes from decide_reading, on the same first
  // records whatever the source: until it has them, the prefix asks for
  // more bytes (prefix_result::more) and no chunk is parsed.
  const prefix_fn prefix = [&](const char* b, const char* e, bool first,
                               bool last) -> prefix_result {
    prefix_result pr;
    if (first) {
      const char* why = binary_reason(b, e);
      if (why != nullptr) {
        throw input_error(name + ": binary file: " + why);
      }
      if (e - b >= 3 && std::memcmp(b, "\xEF\xBB\xBF", 3) == 0) {
        pr.skip_bytes = 3;
      }
    }
    const reading_decision d =
        decide_reading(b + pr.skip_bytes, e, last, options, names, name);
    if (d.nothing && !d.ready) {
      pr.done = false; // blank and comment lines only: look again
      pr.skip_lines = d.skip_lines;
      return pr;
    }
    if (!d.ready || (d.names.empty() && !d.nothing && header_given)) {
      // More records first; at the end, a header left open by a quote.
      pr.done = false;
      pr.more = true;
      pr.skip_lines = d.skip_lines;
      return pr;
    }
    o = d.o;
    if (d.nothing) {
      return pr;
    }
    if (rep.first != nullptr) {
      check_same_reading(*rep.first, rep.first_name, d, name);
    }
    pr.skip_bytes += d.skip_bytes;
    pr.skip_lines = d.skip_lines;
    if (!d.note.empty()) {
      rep.notes.push_back(d.note);
    }
    rep.warnings.insert(rep.warnings.end(), d.warnings.begin(),
                        d.warnings.end());
    rep.value_name = d.value_name;
    rep.time = o.time;
    rep.decided = true;
    rep.decision = d;
    return pr;
  };
  const consume_fn take = [&](chunk_result& c) {
    if (c.short_records != 0 && rep.short_records == 0) {
      rep.first_short = c.first_short;
    }
    rep.short_records += c.short_records;
    rep.skipped += c.skipped;
    for (const std::size_t l : c.skipped_lines) {
      if (rep.skipped_lines.size() < chunk_result::max_listed) {
        rep.skipped_lines.push_back(l);
      }
    }
    consume(c);
  };
  byte_source src = open_source(path, name);
  pipeline p(o, name, std::max(1U, threads), config, hooks);
  if (src.mapped) {
    p.run_mapped(src.data, src.size, prefix, take, on_progress, src.release,
                 src.verify);
  } else {
    p.run_reader(first_bytes_checked(src.read, name), prefix, take, on_progress,
                 src.ready);
  }
  if (rep.short_records != 0) {
    rep.notes.push_back(
        short_records_note(name, rep.short_records, rep.first_short));
  }
}

unsigned worker_threads() {
  unsigned n = 0;
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    n = static_cast<unsigned>(CPU_COUNT(&set));
  }
#endif
  if (n == 0) {
    n = std::thread::hardware_concurrency();
  }
  return std::max(1U, n);
}

} // namespace hist
} // namespace xelo
