/*
 * Turns one input into parsed chunks for the caller, after its opening records have settled how
 * the rest is read. read_input copies the options, and its prefix callback fills in the delimiter,
 * columns and time kind in that copy from the header or first records. The pipeline then hands
 * each chunk to take, which adds its counts to the report before passing it to the caller's
 * consumer. Mapped files and streams share these callbacks; a stream also goes through a reader
 * that refuses binary data as it arrives.
 */
#include "input.h"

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

// The 1-based field named `want` in the header.
std::size_t field_named(const header_record& h, const std::string& want,
                        const std::string& name, char delimiter) {
  // With duplicate names the first match wins. The result is 1-based because 0 already means
  // "every field" or "no weights" in the options.
  const auto it = std::find(h.names.begin(), h.names.end(), want);
  if (it == h.names.end()) {
    std::string hint;
    if (delimiter != ',' && h.text.find(',') != std::string::npos) {
      hint = " (the header holds commas: --csv reads it as CSV)";
    } else if (delimiter == '\0' && h.text.find('\t') != std::string::npos) {
      hint = " (the header holds tabs: --delimiter '\\t' reads it)";
    }
    throw input_error(name + ": no column named " + quote_bytes(want) +
                      " in the header " + quote_bytes(h.text) + hint);
  }
  return static_cast<std::size_t>(it - h.names.begin()) + 1;
}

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
  // Shared, so that copies of the returned callable go on with the same counts instead of starting
  // again at zero.
  auto st = std::make_shared<state>();
  return [inner = std::move(inner), st, name](char* p,
                                              std::size_t n) -> std::size_t {
    const std::size_t got = inner(p, n);
    if (st->seen < checked) {
      // Bytes past the limit are left out: with 65000 seen and 4096 read, only 536 are checked.
      const std::size_t k = std::min(got, checked - st->seen);
      // The signature may be split over short reads, so its 8 bytes are gathered across calls: a
      // read of 3 bytes and then one of 10 add 3 and 5.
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
  // What the prefix step works out changes this copy only; the caller's options stay as given.
  parse_options o = options;
  read_report local;
  read_report& rep = report != nullptr ? *report : local;
  // Asking for a column by name implies a header, even without the header option.
  const bool header = o.header || !names.value.empty() || !names.weight.empty();
  o.header = header;
  // Fixed before a delimiter is filled in, so check_columns can later tell a sniffed delimiter
  // from a requested one.
  const bool sniffing = o.sniff && o.delimiter == '\0';
  bool sniffed = false;
  // A sniffed delimiter and no value column: counting every field would
  // count a decimal comma's two halves as two numbers.
  const auto check_columns = [&](const header_record& first,
                                 const header_record& data, bool header_given) {
    if (!sniffing || o.delimiter == '\0' || o.column != 0 ||
        first.names.size() < 2) {
      return;
    }
    throw input_error(name + ": " +
                      several_columns_message(first.names, data.names,
                                              !header_given && first.numeric,
                                              o.delimiter));
  };
  // A time kind or unit that is already set wins. With column 0 the first field of the record
  // stands for the values.
  const auto pick_kind = [&](const header_record& data) {
    if (o.time != time_kind::none || o.unit_ns != 0) {
      return;
    }
    const std::size_t i = o.column == 0 ? 0 : o.column - 1;
    if (i >= data.names.size()) {
      return;
    }
    std::string note;
    o.time = first_value_kind(data.names[i], name, note);
    if (!note.empty()) {
      rep.notes.push_back(note);
    }
    rep.time = o.time;
  };
  rep.time = o.time;
  // Leaving with done false asks for another look, so state that must outlast one call, such as
  // sniffed, lives outside the lambda.
  const prefix_fn prefix = [&](const char* b, const char* e,
                               bool first) -> prefix_result {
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
    // Sniffing needs a record to look at, so it waits until one is found, then happens once. It
    // comes before the header is split, since the names depend on the delimiter.
    if (sniffing && !sniffed) {
      header_record any;
      if (find_header(b + pr.skip_bytes, e, o, any)) {
        sniffed = true;
        o.delimiter = sniff_delimiter(b + pr.skip_bytes, e, o);
        if (o.delimiter != '\0') {
          rep.notes.push_back(name + ": read as " +
                              delimiter_words(o.delimiter) +
                              " (--delimiter or --csv tells otherwise)");
        }
      }
    }
    if (!header) {
      // Without a header the first record is itself data: it is examined here, but skip_bytes
      // stays at the byte order mark, if any, so the record is still parsed.
      if (sniffing || o.time == time_kind::none) {
        header_record top;
        if (!find_header(b + pr.skip_bytes, e, o, top)) {
          if (top.open) {
            return pr; // a first record open past these bytes: data as it is
          }
          pr.done = false; // blank and comment lines only: look again
          pr.skip_lines = top.lines;
          return pr;
        }
        header_record next;
        if (!find_header(top.end, e, o, next)) {
          // A lone record serves as its own example of data in the message.
          next = top;
        }
        check_columns(top, next, false);
        pick_kind(top);
      }
      return pr;
    }
    header_record h;
    if (!find_header(b + pr.skip_bytes, e, o, h)) {
      pr.done = false;
      pr.more = h.open;
      pr.skip_lines = h.lines;
      return pr;
    }
    // Measured from b, so it replaces the 3 of a byte order mark rather than adding to it: a
    // header ending 10 bytes after b gives 10, not 13.
    pr.skip_bytes = static_cast<std::size_t>(h.end - b);
    pr.skip_lines = h.lines;
    if (h.numeric) {
      rep.warnings.push_back(
          name + ": the header " + quote_bytes(h.text) +
          " reads as numbers; if it is data, the real header may have been "
          "taken for a comment (--comment '' turns comments off)");
    }
    if (!names.value.empty()) {
      o.column = field_named(h, names.value, name, o.delimiter);
    }
    if (!names.weight.empty()) {
      o.weight_column = field_named(h, names.weight, name, o.delimiter);
    }
    // The test for 0 matters: without it, no weights and no chosen column would compare equal and
    // be refused.
    if (o.weight_column != 0 && o.weight_column == o.column) {
      throw input_error(name +
                        ": the value and the weight are the same column");
    }
    if (o.column != 0 && o.column <= h.names.size()) {
      rep.value_name = h.names[o.column - 1];
    }
    // A comma can here separate fields or group digits, so the parser is given the header's field
    // count.
    if (o.delimiter == ',' && o.thousands == ',') {
      o.fields = h.names.size();
    }
    o.header_fields = h.names.size();
    header_record data;
    // The kind comes from the first data record, as the header holds names. If no such record is
    // found in these bytes, both checks are passed over.
    if (find_header(h.end, e, o, data)) {
      check_columns(h, data, true);
      pick_kind(data);
    }
    return pr;
  };
  const consume_fn take = [&](chunk_result& c) {
    // Tested before the count is added below, so only the first chunk with short records sets
    // first_short.
    if (c.short_records != 0 && rep.short_records == 0) {
      rep.first_short = c.first_short;
    }
    rep.short_records += c.short_records;
    rep.skipped += c.skipped;
    for (const std::size_t l : c.skipped_lines) {
      // The list is capped while rep.skipped counts on, so a reader of the report can tell that
      // lines were left out.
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
  // Reached only when the whole input was read without an exception, so the note gives the final
  // count.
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
  // The affinity mask counts the CPUs this process may run on, which can be fewer than the machine
  // has. If the call fails, n stays 0 and the hardware count is used.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    n = static_cast<unsigned>(CPU_COUNT(&set));
  }
#endif
  if (n == 0) {
    n = std::thread::hardware_concurrency();
  }
  // hardware_concurrency may return 0 when it cannot tell, hence the floor of 1; 64 CPUs give 8
  // workers.
  return std::min(8U, std::max(1U, n));
}

} // namespace hist
} // namespace xelo
