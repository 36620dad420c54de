// The WebAssembly side of the page and of the JavaScript module: the tool's
// own core (grammar, options, layouts, summary, writers) behind a small
// interface for JavaScript, on one thread.
//
// - session: one reading of one input with xelo-hist's options, given as
//   its command line (one argument a line). Bytes come in pieces of any
//   size, in order; the result is what `xelo-hist --format json` gives for
//   the same bytes and options, and its CSV and SVG are the tool's.
//   A layout fitted to the data keeps the sample, as the tool does, up to
//   `limit` values (0: no limit); past it the reading stops with a message
//   that asks for a range. Other layouts are then drawn from the sample
//   without reading the input again. With a layout known in advance
//   (--range, --edges) the values are counted as they come and nothing is
//   kept: memory stays flat whatever the input's size, and another layout
//   needs the input again.
// - count(): the module's histogram() of values in memory, with the Python
//   package's layouts: bins=n over the finite range with the first bin
//   closed (its edge taken one double down), or over a given range, or
//   explicit edges; (a, b] bins, or numpy's [a, b) with closed left by the
//   next-double identity (every edge but the last taken one double down).
//
// The reading follows the tool's: the same binary check, byte-order mark,
// header, column names, records left open across pieces (parsed again with
// the bytes after them), line numbers and messages. The steps from the
// sample to the result are the tool's own (result.h): the same chunks fold
// into the same sample, real weights and all, on the same layouts.
#include "binary.h"
#include "decide.h"
#include "layout.h"
#include "options.h"
#include "output.h"
#include "reading.h"
#include "result.h"
#include "rules.h"
#include "stats.h"
#include "summary.h"
#include "tally.h"

#include "numpy_rules.h"
#include "weighted_batch.h"

#include <xelo/misc/histogram.h>
#include <xelo/misc/version.h>

#include <emscripten/bind.h>
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace xelo::hist;

constexpr double inf = std::numeric_limits<double>::infinity();
// The binary check looks at this many first bytes, as the tool's does.
constexpr std::size_t sniff_bytes = std::size_t{1} << 16;
// Bytes gathered before they are parsed.
constexpr std::size_t parse_bytes = std::size_t{1} << 20;
// A longer record is an error, as in the tool (pipeline_config).
// The longest record, the tool's own limit (tests set a smaller one).
std::size_t max_record = pipeline_config{}.max_record_bytes;
constexpr std::size_t no_newline = ~std::size_t{0};

std::vector<std::string> split_lines(const std::string& s) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < s.size()) {
    const std::size_t nl = std::min(s.find('\n', start), s.size());
    out.push_back(s.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

tool_options options_of(const std::string& args) {
  std::vector<std::string> v = split_lines(args);
  std::vector<const char*> argv{"xelo-hist"};
  for (const std::string& a : v) {
    argv.push_back(a.c_str());
  }
  return parse_command_line(static_cast<int>(argv.size()), argv.data());
}

// Explicit (a, b] bins are counted on edges that tell the values on an
// edge apart, for the tool's note about them (main.cpp's count_edges).
bool split_counting(const tool_options& o) {
  return explicit_layout(o) && o.closed == closed_end::right;
}

std::vector<double> counting_edges_for(const tool_options& o, const layout& l) {
  return split_counting(o) ? split_edges(l.edges) : counting_edges(l);
}

// The counts on l's own bins, and the tool's note when at least 1 % of the
// numbers lie exactly on an edge ("" otherwise).
bin_counts bin_counts_for(const tool_options& o, const layout& l,
                          const bin_counts& c, const input_summary& sum,
                          std::string& note) {
  note.clear();
  if (!split_counting(o)) {
    return c;
  }
  std::uint64_t on_edge = 0;
  bin_counts merged = merge_split(l.edges, c, on_edge);
  const std::uint64_t numbers =
      sum.weight - sum.nan_weight - sum.missing_weight;
  if (on_edge != 0 && on_edge >= (numbers + 99) / 100) {
    note = "note: " + std::to_string(on_edge) +
           (on_edge == 1 ? " value lies" : " values lie") +
           " exactly on an edge; bins are (a, b]; --closed left counts " +
           (on_edge == 1 ? "it" : "them") + " in the bin above, as numpy does";
  }
  return merged;
}

/// Storage shared with JavaScript for count(): values, weights and edges
/// in, the result out.
struct exchange {
  // The library's own vector, so that count() hands the values to
  // process(values) where they lie, without a copy.
  xelo::dense1D<double, 8> values;
  std::vector<double> weights;
  std::vector<double> edges;
  std::vector<double> out;
};

exchange& shared() {
  static exchange x;
  return x;
}

// --- one reading ---------------------------------------------------------

class session {
public:
  session(const std::string& args, double limit) {
    try {
      o_ = options_of(args);
      name_ = o_.files.empty() ? "<input>" : o_.files.front();
      po_ = o_.parse;
      po_.header =
          po_.header || !o_.names.value.empty() || !o_.names.weight.empty();
      weighted_ = po_.weight_column != 0 || !o_.names.weight.empty();
      explicit_ = explicit_layout(o_);
      keep_ = !explicit_ || o_.stats;
      po_.keep = keep_;
      limit_ = limit > 0 ? static_cast<std::size_t>(limit) : 0;
      if (explicit_) {
        layout_ = fitted_layout(o_, s_, 1);
        h_.emplace(
            xelo::misc::histogram(to_dense(counting_edges_for(o_, layout_))));
      }
      // Real weights count on the bins' own counting edges, never split.
      start_sample(s_, keep_,
                   layout_.edges.empty() ? std::vector<double>()
                                         : counting_edges(layout_));
      s_.time = po_.time;
    } catch (const std::exception& e) {
      fail(e);
    }
  }

  /// Storage for the next n bytes, at the end of the bytes not yet parsed
  /// (no copy): write them there, then call push(n). 0 after an error.
  std::uintptr_t buffer(std::size_t n) {
    if (failed_) {
      return 0;
    }
    try {
      filled_ = pending_.size();
      grow_for(filled_ + n);
      pending_.resize(filled_ + n);
      return reinterpret_cast<std::uintptr_t>(pending_.data() + filled_);
    } catch (const std::exception& e) {
      fail(e);
      return 0;
    }
  }

  /// The input's size in bytes when it is known (a file that is not
  /// gzip): a long record then takes the storage it needs at once. It
  /// changes only memory, never what is read.
  void expect(double bytes) {
    expected_ = bytes > 0 ? static_cast<std::uint64_t>(bytes) : 0;
  }

  /// Takes the n bytes written into buffer(). False after an error.
  bool push(std::size_t n) {
    if (failed_) {
      return false;
    }
    try {
      pending_.resize(filled_ + n);
      filled_ = pending_.size();
      bytes_ += n;
      if (pending_.size() >= parse_bytes) {
        step(false);
      }
    } catch (const std::exception& e) {
      fail(e);
    }
    return !failed_;
  }

  /// The end of the input: the result as `xelo-hist --format json` prints
  /// it, or "" after an error (error() tells it).
  std::string finish() {
    if (failed_) {
      return {};
    }
    try {
      step(true);
      if (carry_open_) {
        finish_open_record();
      }
      finished_ = true;
      return compute(o_, true);
    } catch (const std::exception& e) {
      fail(e);
      return {};
    }
  }

  /// The result on the layout of another command line whose reading
  /// options are the same, from the kept sample: "" when the sample was not
  /// kept (read again) or after an error in args (error() tells it).
  std::string relayout(const std::string& args) {
    relayout_error_.clear();
    if (!finished_ || failed_) {
      return {};
    }
    try {
      const tool_options o = options_of(args);
      return compute(o, false);
    } catch (const std::exception& e) {
      relayout_error_ = e.what();
      return {};
    }
  }

  /// The kept values (after finish()) into the shared storage of count();
  /// returns how many.
  std::size_t kept_to_shared() const {
    const auto& chunks = s_.values;
    std::size_t n = 0;
    for (const auto& c : chunks) {
      n += c.size();
    }
    xelo::dense1D<double, 8>& v = shared().values;
    v.resize(n);
    double* at = v.data();
    for (const auto& c : chunks) {
      at = std::copy(c.begin(), c.end(), at);
    }
    return n;
  }
  /// Their weights likewise; 0 without weights.
  std::size_t kept_weights_to_shared() const {
    const auto& chunks = s_.weights;
    std::vector<double>& w = shared().weights;
    w.clear();
    for (const auto& c : chunks) {
      w.insert(w.end(), c.begin(), c.end());
    }
    return w.size();
  }
  double nan_weight() const {
    return static_cast<double>(s_.summary.nan_weight);
  }
  double missing_weight() const {
    return static_cast<double>(s_.summary.missing_weight);
  }

  std::string relayout_error() const { return relayout_error_; }
  std::string error() const { return error_; }
  bool failed() const { return failed_; }
  double bytes() const { return static_cast<double>(bytes_); }
  double values() const { return static_cast<double>(s_.summary.values); }
  bool sample_kept() const { return finished_ && keep_; }
  /// A weight that is not a whole number of 32 bits was read.
  bool real_weights() const { return s_.real; }
  std::string svg() const { return last_ ? svg_chart(*last_) : std::string(); }
  /// The chart drawn `width` pixels wide (the page's, for the width it is
  /// shown at; svg() is the tool's own, 800 wide).
  std::string svg_at(double width) const {
    return last_ ? svg_chart(*last_, width) : std::string();
  }
  /// The summary as the tool's text shows it: its lines, one a line, their
  /// items ("min 21.5", "std 34.48 ms") set apart by tabs.
  std::string summary() const {
    std::string out;
    if (!last_) {
      return out;
    }
    for (const std::vector<std::string>& line : summary_lines(*last_)) {
      for (std::size_t i = 0; i < line.size(); ++i) {
        out += (i == 0 ? "" : "\t") + line[i];
      }
      out += '\n';
    }
    return out;
  }
  std::string csv() const { return last_ ? csv_table(*last_) : std::string(); }
  std::string text() const {
    return last_ ? text_chart(*last_, 50, false) : std::string();
  }
  /// The warnings of the reading and the lines that skip-bad left out, one
  /// a line.
  std::string notes() const {
    std::string out = note_.empty() ? std::string() : note_ + "\n";
    for (const std::string& w : warnings_) {
      out += w + "\n";
    }
    if (short_records_ != 0) {
      out += short_records_note(name_, short_records_, first_short_) + "\n";
    }
    if (skipped_ != 0) {
      std::string lines;
      for (const std::size_t l : skipped_lines_) {
        lines += (lines.empty() ? "" : ", ") + std::to_string(l);
      }
      if (skipped_ > skipped_lines_.size()) {
        lines += ", ...";
      }
      out += name_ + ": skipped " + std::to_string(skipped_) + " bad " +
             (skipped_ == 1 ? "line" : "lines") + " (" +
             (skipped_ == 1 ? "line " : "lines ") + lines + ")\n";
    }
    return out;
  }

private:
  void fail(const std::exception& e) {
    failed_ = true;
    if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr) {
      error_ = "out of memory";
    } else {
      error_ = e.what();
    }
    pending_.clear();
    pending_.shrink_to_fit();
    dropped(0, true);
    std::vector<xelo::dense1D<double, 8>>().swap(s_.values);
    std::vector<std::vector<unsigned int>>().swap(s_.weights);
    std::vector<std::vector<double>>().swap(s_.real_x);
    std::vector<std::vector<double>>().swap(s_.real_w);
  }

  // Room for `size` bytes in pending_. A record that outgrows
  // 4 * parse_bytes (the first records before the decision, or a line that
  // is not parsed in slices) would otherwise grow by doubling, and each
  // larger storage is taken before the last is given back: WebAssembly
  // memory, which never shrinks, would end at about twice the record. With
  // the input's size known, it takes what the rest of the input can hold
  // in one step: at most the record limit and two slices, and at most
  // eight times the bytes held, so that a record which ends soon in a
  // large file leaves little room unused.
  void grow_for(std::size_t size) {
    if (size <= pending_.capacity() || size <= 4 * parse_bytes ||
        expected_ <= bytes_) {
      return;
    }
    const std::uint64_t rest = filled_ + (expected_ - bytes_);
    const std::size_t most = max_record + 2 * parse_bytes;
    if (rest >= size && size <= most) {
      const std::uint64_t room =
          std::min({rest, std::uint64_t{most}, std::uint64_t{8} * size});
      pending_.reserve(static_cast<std::size_t>(room));
    }
  }

  // The start of the input: the binary check, the byte-order mark and the
  // header. False while more bytes are needed.
  bool prefix(bool last) {
    if (!checked_) {
      if (pending_.size() < sniff_bytes && !last) {
        return false;
      }
      const char* b = pending_.data();
      const char* e = b + pending_.size();
      const char* why = binary_reason(b, e);
      if (why != nullptr) {
        throw input_error(name_ + ": binary file: " + why);
      }
      if (e - b >= 3 && std::memcmp(b, "\xEF\xBB\xBF", 3) == 0) {
        pending_.erase(pending_.begin(), pending_.begin() + 3);
        dropped(3);
      }
      checked_ = true;
    }
    if (decided_) {
      return true;
    }
    // How to read the input: the tool's own decision (decide.h), from the
    // same first records, so that a piece boundary changes nothing.
    const char* b = pending_.data();
    const char* e = b + pending_.size();
    const std::size_t at = newline_end();
    const char* nl = at == no_newline ? b : b + at;
    // A line past the limit ends what the decision sees; the lines before
    // it are read, and then it is an error. So do first records past the
    // limit (a quote left open): the decision is made on them, and the
    // record that is still open is then past the limit.
    const bool end =
        last || long_at_ != no_newline || pending_.size() > max_record;
    const char* to = long_at_ != no_newline ? b + long_at_ : last ? e : nl;
    const reading_decision d = decide_reading(b, to, end, po_, o_.names, name_);
    if (d.nothing && !d.ready) {
      // Blank and comment lines so far: counted, and no longer kept.
      lines_ += d.skip_lines;
      pending_.erase(pending_.begin(), pending_.begin() + (nl - b));
      dropped(static_cast<std::size_t>(nl - b));
      return false;
    }
    if (!d.ready) {
      return false;
    }
    const bool keep = po_.keep;
    po_ = d.o;
    po_.keep = keep;
    decided_ = true;
    if (d.nothing) {
      return true;
    }
    if (d.names.empty() && po_.header) {
      throw input_error(name_ + ":" +
                        std::to_string(lines_ + d.skip_lines + 1) +
                        ": a quoted field of the header has no closing quote");
    }
    if (!d.note.empty() && !o_.quiet) {
      warnings_.push_back("note: " + d.note);
    }
    warnings_.insert(warnings_.end(), d.warnings.begin(), d.warnings.end());
    s_.value_name = d.value_name;
    s_.time = po_.time;
    lines_ += d.skip_lines;
    pending_.erase(pending_.begin(),
                   pending_.begin() +
                       static_cast<std::ptrdiff_t>(d.skip_bytes));
    dropped(d.skip_bytes);
    return true;
  }

  // Parses the whole records gathered so far (all of them at the end).
  void step(bool last) {
    if (!prefix(last)) {
      return;
    }
    if (!long_line_in_slices(last)) {
      return;
    }
    const char* b = pending_.data();
    const char* e = b + pending_.size();
    const std::size_t at = newline_end();
    const char* cut = e;
    if (long_at_ != no_newline) {
      cut = b + long_at_;
    } else if (!last) {
      cut = at == no_newline ? b : b + at;
    }
    if (cut == b) {
      if (long_at_ != no_newline) {
        long_line();
      }
      return;
    }
    if (carry_open_ && !last) {
      // A record left open: parsed once it ends (open_record_end reads each
      // byte once), so that a record across many pieces costs its length,
      // not its square.
      if (open_record_end(b + scanned_, cut, po_) == nullptr) {
        scanned_ = static_cast<std::size_t>(cut - b);
        if (scanned_ > max_record) {
          too_long();
        }
        return;
      }
    }
    parse_chunk(b, cut, po_, chunk_);
    if (line_dropped_ != 0) {
      // The first line's end, after slices of it (long_line_in_slices).
      chunk_.error.comma =
          chunk_.error.comma || (chunk_.error.line == 0 && line_commas_);
      line_dropped_ = 0;
      line_commas_ = false;
    }
    if (chunk_.failed) {
      throw input_error(
          name_ + ":" + std::to_string(lines_ + chunk_.error.line + 1) + ": " +
          worded_error(chunk_.error, po_,
                       data_lines_ + chunk_.error.data_line == 0));
    }
    if (chunk_.short_records != 0 && short_records_ == 0) {
      first_short_ = chunk_.first_short + lines_ + 1;
    }
    short_records_ += chunk_.short_records;
    skipped_ += chunk_.skipped;
    for (const std::size_t l : chunk_.skipped_lines) {
      if (skipped_lines_.size() < chunk_result::max_listed) {
        skipped_lines_.push_back(l + lines_ + 1);
      }
    }
    lines_ += chunk_.lines;
    data_lines_ += chunk_.data_lines;
    consume(chunk_);
    // A record left open stays for the bytes that follow.
    std::size_t keep_from = static_cast<std::size_t>(cut - b);
    carry_open_ = chunk_.open_at != chunk_result::no_open;
    if (carry_open_) {
      keep_from = chunk_.open_at;
      scanned_ = static_cast<std::size_t>(cut - b) - keep_from;
      if (scanned_ > max_record) {
        too_long();
      }
    }
    pending_.erase(pending_.begin(),
                   pending_.begin() + static_cast<std::ptrdiff_t>(keep_from));
    dropped(keep_from);
    if (long_at_ != no_newline) {
      if (carry_open_) {
        too_long(); // the open record runs into the long line
      }
      if (long_at_ == 0) {
        long_line();
      }
    }
  }

  // The plain reading of every field (blank-separated, no column, no
  // weights, no skip-bad) parses a line longer than parse_bytes in slices,
  // each cut just before a field, so that neither the line nor a double
  // per field of it is held whatever its length. Not before a comment
  // character (the rest of the line may be a comment) nor before a time of
  // day after one space (with instants, "2024-01-05 10:00" is one field).
  // A slice adds its values and no line: the line is counted, and its text
  // looked at for the messages, when its last piece is parsed. A bad field
  // in a slice is told once the line ends (its commas give the hint; past
  // the record limit, the limit is told instead, as for any long line).
  // False while the bytes are all taken.
  bool long_line_in_slices(bool last) {
    if (deferred_) {
      return deferred_error(last);
    }
    if (po_.delimiter != '\0' || po_.column != 0 || po_.weight_column != 0 ||
        po_.two_columns || po_.skip_bad || long_at_ != no_newline) {
      return true;
    }
    const char cm = po_.comments ? po_.comment : '\0';
    std::size_t from = 0; // the bytes parsed, taken out once at the end
    bool more = true;
    for (;;) {
      const char* b = pending_.data() + from;
      if (pending_.size() - from < 2 * parse_bytes ||
          std::memchr(b, '\n', parse_bytes) != nullptr) {
        break;
      }
      const char* limit = b + parse_bytes - 1;
      if (cm != '\0') {
        const void* at = std::memchr(b, cm, parse_bytes - 1);
        limit = at != nullptr ? static_cast<const char*>(at) : limit;
      }
      const char* cut = slice_cut(b, limit);
      if (cut == nullptr) {
        break;
      }
      const auto n = static_cast<std::size_t>(cut - b);
      parse_chunk(b, cut, po_, chunk_);
      line_commas_ = line_commas_ || std::memchr(b, ',', n) != nullptr;
      line_dropped_ += n;
      from += n;
      if (chunk_.failed) {
        deferred_ = chunk_.error;
        deferred_->comma = deferred_->comma || line_commas_;
        deferred_first_ = data_lines_ + chunk_.error.data_line == 0;
        more = false;
        break;
      }
      chunk_.data_lines = 0; // the line is counted at its end
      consume(chunk_);
    }
    pending_.erase(pending_.begin(),
                   pending_.begin() + static_cast<std::ptrdiff_t>(from));
    dropped(from);
    return more || deferred_error(last);
  }

  // The last field start in (b, limit] that a slice may end before, or
  // nullptr when there is none.
  const char* slice_cut(const char* b, const char* limit) const {
    const bool instants = po_.time == time_kind::instant;
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    for (const char* q = limit; q > b; --q) {
      if (!is_blank_byte(q[-1]) || is_blank_byte(*q) || *q == '\n') {
        continue;
      }
      if (instants && q[-1] == ' ' && digit(q[0]) && digit(q[1]) &&
          q[2] == ':') {
        continue;
      }
      return q;
    }
    return nullptr;
  }

  static bool is_blank_byte(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
  }

  // A bad field in a slice of a long line: the bytes up to the line's end
  // are only looked at for commas, then the error is told.
  bool deferred_error(bool last) {
    const char* b = pending_.data();
    const std::size_t size = pending_.size();
    const void* nl = std::memchr(b, '\n', size);
    const std::size_t n =
        nl == nullptr
            ? size
            : static_cast<std::size_t>(static_cast<const char*>(nl) - b);
    deferred_->comma = deferred_->comma || std::memchr(b, ',', n) != nullptr;
    if (line_dropped_ + n > max_record) {
      long_line();
    }
    if (nl != nullptr || last) {
      throw input_error(name_ + ":" +
                        std::to_string(lines_ + deferred_->line + 1) + ": " +
                        worded_error(*deferred_, po_, deferred_first_));
    }
    line_dropped_ += n;
    pending_.clear();
    dropped(0, true);
    return false;
  }

  // One past the last '\n' in pending_, or no_newline. Each byte is looked
  // at once however many pieces a line takes (the bytes before the last
  // scan are known). A line longer than the record limit, ended in the new
  // bytes or still open, is where the bytes end for now (long_at_): the
  // lines before it are read and it is then an error, so that a long line
  // costs its length, bounded, never its square.
  std::size_t newline_end() {
    const char* b = pending_.data();
    const std::size_t before = nl_end_;
    for (std::size_t i = pending_.size(); i > nl_scanned_; --i) {
      if (b[i - 1] == '\n') {
        nl_end_ = i;
        break;
      }
    }
    if (long_at_ == no_newline) {
      const char* longer = first_long_line(b + before, b + nl_scanned_,
                                           b + pending_.size(), max_record);
      if (longer != nullptr) {
        if (carry_open_) {
          too_long();
        }
        long_at_ = static_cast<std::size_t>(longer - b);
      }
    }
    if (long_at_ == no_newline && line_dropped_ != 0) {
      // The first line began in slices already parsed.
      const std::size_t room = max_record - std::min(max_record, line_dropped_);
      const bool open = nl_end_ == 0;
      if (open ? pending_.size() > room
               : std::memchr(b, '\n', std::min(nl_end_, room + 1)) == nullptr) {
        long_at_ = 0;
      }
    }
    nl_scanned_ = pending_.size();
    if (long_at_ != no_newline) {
      return long_at_ == 0 ? no_newline : long_at_;
    }
    return nl_end_ == 0 ? no_newline : nl_end_;
  }

  // The line past the limit, now first in pending_.
  [[noreturn]] void long_line() const {
    throw input_error(long_line_message(name_, lines_ + 1, max_record));
  }

  // The first n bytes of pending_ are gone (all of them with `all`).
  void dropped(std::size_t n, bool all = false) {
    if (all) {
      nl_scanned_ = 0;
      nl_end_ = 0;
      long_at_ = no_newline;
      return;
    }
    nl_scanned_ = nl_scanned_ > n ? nl_scanned_ - n : 0;
    nl_end_ = nl_end_ > n ? nl_end_ - n : 0;
    if (long_at_ != no_newline) {
      long_at_ = long_at_ > n ? long_at_ - n : 0;
    }
  }

  // After the last piece: a record still open has no closing quote, an
  // error even with skip-bad (where it was meant to end cannot be told).
  [[noreturn]] void finish_open_record() const {
    throw input_error(unclosed_record_message(name_, lines_ + 1));
  }

  [[noreturn]] void too_long() const {
    throw input_error(long_record_message(name_, lines_ + 1, max_record));
  }

  void consume(chunk_result& c) {
    kept_ += c.values.size() + c.real.x.size();
    if (keep_ && limit_ != 0 && kept_ > limit_) {
      throw input_error(
          name_ + ": more than " + std::to_string(limit_) +
          " values: the page keeps at most that many for bins fitted to "
          "the data; give a Range, and the file is counted as it is read");
    }
    add_chunk(c, keep_, weighted_, s_);
    if (!keep_) {
      feed(*h_, c.values, weighted_ ? &c.weights : nullptr);
    }
  }

  // The result for options o (the reading's own when `reading`).
  std::string compute(const tool_options& o, bool reading) {
    const bool keep = !explicit_layout(o) || o.stats;
    sample& s = s_;
    if (!explicit_layout(o) && no_values(s)) {
      const bin_counts none;
      last_ = make_result(o, none, s, layout{}, false);
      return json_object(*last_);
    }
    if (reading && !keep) {
      bin_counts counted = counts_of(*h_);
      if (h_->wrapped()) {
        // The histogram's own mean divides by its 32-bit total: the
        // weighted counters' sum over the 64-bit one. (More than 2^32 - 1
        // values without weights are beyond what a browser reads.)
        h_->totals(counted);
        if (!h_->weighted_mean(counted, counted.mean)) {
          counted.mean = std::nan("");
        }
      }
      s.counted = bin_counts_for(o, layout_, counted, s.summary, note_);
      last_ = make_result(o, s.counted, s, layout_, false);
      return json_object(*last_);
    }
    // Another layout: from the kept sample, if there is one.
    if (!keep_) {
      return {};
    }
    const layout l = fitted_layout(o, s, 1);
    fill_sample(counting_edges_for(o, l), counting_edges(l), s, 1);
    const bin_counts c = bin_counts_for(o, l, s.counted, s.summary, note_);
    if (keep) {
      last_ = make_result(o, c, s, l, true);
    } else {
      // What the tool shows when it counts as it reads: the same sums,
      // without the sample behind the exact percentiles.
      sample counted;
      counted.summary = s.summary;
      counted.spread = s.spread;
      counted.value_name = s.value_name;
      counted.time = s.time;
      counted.real = s.real;
      counted.real_moments = s.real_moments;
      counted.real_finite = s.real_finite;
      counted.real_sums = s.real_sums;
      counted.real_values = s.real_values;
      last_ = make_result(o, c, counted, l, false);
    }
    return json_object(*last_);
  }

  tool_options o_;
  parse_options po_;
  std::string name_;
  bool weighted_ = false;
  bool explicit_ = false;
  bool keep_ = true;
  std::size_t limit_ = 0;
  std::size_t kept_ = 0; // values read, for limit_
  layout layout_;
  std::optional<layout_counts> h_;
  sample s_;
  std::size_t filled_ = 0; // bytes of pending_ before the last buffer()
  std::vector<char> pending_;
  std::uint64_t expected_ = 0; // the input's size, 0 when not known (expect())
  chunk_result chunk_;
  bool checked_ = false;
  bool decided_ = false;
  bool carry_open_ = false;
  std::size_t scanned_ = 0; // bytes of the open record known to stay open
  // pending_'s line ends: the bytes looked at, and one past the last '\n'
  // among them (0: none).
  std::size_t nl_scanned_ = 0;
  std::size_t nl_end_ = 0;
  // Where a line past the record limit starts in pending_, or no_newline.
  std::size_t long_at_ = no_newline;
  // The first line of pending_ after slices of it: their bytes, whether
  // they held a comma, and a bad field found in them (long_line_in_slices).
  std::size_t line_dropped_ = 0;
  bool line_commas_ = false;
  std::optional<parse_error> deferred_;
  bool deferred_first_ = false;
  bool finished_ = false;
  bool failed_ = false;
  std::string error_;
  std::string relayout_error_;
  std::size_t lines_ = 0;
  std::size_t data_lines_ = 0;
  std::uint64_t bytes_ = 0;
  std::size_t skipped_ = 0;
  std::size_t short_records_ = 0;
  std::size_t first_short_ = 0;
  std::vector<std::size_t> skipped_lines_;
  std::vector<std::string> warnings_;
  std::optional<result> last_;
  std::string note_;
};

// --- the columns of a file's first bytes -----------------------------------

// {"delimiter": ",", "header": true, "names": [...], "numeric": [...],
//  "suggested": 2, "several": true, "error": ""}
// for the first bytes of a file (whole: all of it): the tool's reading
// decision (decide.h) without a column, and what it found of each column.
// The page shows the columns and picks the suggested one; the reading
// decides again, the same way, from the same records.
std::string columns_of(const std::string& bytes, bool whole) {
  parse_options o;
  o.sniff = true;
  const char* b = bytes.data();
  const char* e = b + bytes.size();
  if (e - b >= 3 && std::memcmp(b, "\xEF\xBB\xBF", 3) == 0) {
    b += 3;
  }
  const char* cut = e;
  if (!whole) {
    for (const char* p = e; p != b; --p) {
      if (p[-1] == '\n') {
        cut = p;
        break;
      }
    }
  }
  reading_decision d;
  std::string error;
  try {
    d = decide_reading(b, cut, whole, o, {}, "", false);
    if (!d.ready) {
      // Fewer records than the reading waits for in the bytes looked at:
      // what they show.
      d = decide_reading(b, cut, true, o, {}, "", false);
    }
  } catch (const std::exception& x) {
    error = x.what();
    o.no_header = true;
    d = decide_reading(b, cut, true, o, {}, "", false);
  }
  const auto quoted = [](const std::string& text) {
    std::string q = "\"";
    for (const char ch : text) {
      if (ch == '"' || ch == '\\') {
        q += '\\';
        q += ch;
      } else if (static_cast<unsigned char>(ch) < 0x20) {
        q += ' ';
      } else {
        q += ch;
      }
    }
    return q + "\"";
  };
  std::string names = "[";
  std::string numeric = "[";
  const std::size_t n = std::min<std::size_t>(d.names.size(), 1000);
  for (std::size_t i = 0; i < n; ++i) {
    names += (i == 0 ? "" : ",") +
             quoted(d.o.header ? d.names[i] : std::to_string(i + 1));
    numeric += std::string(i == 0 ? "" : ",") +
               (i < d.numeric.size() && d.numeric[i] ? "true" : "false");
  }
  const char delimiter = d.o.delimiter;
  const std::string dl =
      delimiter == '\t'
          ? "\\t"
          : std::string(delimiter == '\0' ? "" : std::string(1, delimiter));
  return "{\"delimiter\":" + quoted(dl) +
         ",\"header\":" + (d.o.header ? "true" : "false") +
         ",\"names\":" + names + "],\"numeric\":" + numeric +
         "],\"suggested\":" + std::to_string(d.suggested) +
         ",\"several\":" + (d.several ? "true" : "false") +
         ",\"error\":" + quoted(error) + "}";
}

/// Why the first bytes of a file make it binary, as the reading will refuse
/// it ("" when they do not): the page then offers no columns.
std::string binary_reason_of(const std::string& bytes) {
  const char* why = binary_reason(bytes.data(), bytes.data() + bytes.size());
  return why ? why : "";
}

/// "" when args is a valid command line, else the tool's message.
std::string check_args(const std::string& args) {
  try {
    options_of(args);
    return {};
  } catch (const std::exception& e) {
    return e.what();
  }
}

// --- the module's histogram() of values in memory ------------------------

std::uintptr_t values_buffer(std::size_t n) {
  shared().values.resize(n);
  return reinterpret_cast<std::uintptr_t>(shared().values.data());
}
std::uintptr_t weights_buffer(std::size_t n) {
  shared().weights.resize(n);
  return reinterpret_cast<std::uintptr_t>(shared().weights.data());
}
std::uintptr_t edges_buffer(std::size_t n) {
  shared().edges.resize(n);
  return reinterpret_cast<std::uintptr_t>(shared().edges.data());
}

namespace rules = xelo::misc::detail;

/// count() with real weights, as the Python package counts float weights:
/// the sums by slot of the tool's core (slot_sums), min and max over the
/// numbers of non-zero weight, and the mean from the sum of w * x in the
/// package's layout (eight lane sums a chunk, rules::real_stats) over the
/// total, numpy's sum of the slots.
void real_count(std::size_t n, const std::vector<double>& edges,
                const std::vector<double>& counted, bool low_closed) {
  exchange& x = shared();
  const std::vector<double> slots =
      slot_sums(x.values.data(), x.weights.data(), n, counted, low_closed);
  rules::real_stats st;
  st.add_chunks(x.values.data(), x.weights.data(), n);
  const std::size_t m = edges.size();
  const double numbers = rules::numpy_sum(slots.data(), m + 1);
  x.out.assign(8 + (m - 1) + m, 0.0);
  x.out[0] = slots[0];
  x.out[1] = slots[m];
  x.out[2] = slots[m + 1];
  x.out[3] = st.any ? st.min : std::nan("");
  x.out[4] = st.any ? st.max : std::nan("");
  x.out[5] = st.any ? st.sum / numbers : std::nan("");
  x.out[6] = numbers + slots[m + 1];
  x.out[7] = static_cast<double>(m - 1);
  std::copy(slots.begin() + 1, slots.begin() + static_cast<std::ptrdiff_t>(m),
            x.out.begin() + 8);
  std::copy(edges.begin(), edges.end(),
            x.out.begin() + static_cast<std::ptrdiff_t>(8 + m - 1));
}

// The range that bins=n lays its bins over, as the Python package lays
// it: the given one (a single value v widened to v - 0.5 to v + 0.5), or
// the finite range of the values, "" or the reason it is refused.
std::string bins_range(std::size_t n, bool has_range, double& lo, double& hi) {
  if (has_range) {
    if (!(std::isfinite(lo) && std::isfinite(hi))) {
      return "range (" + shortest(lo) + ", " + shortest(hi) + ") is not finite";
    }
    if (lo > hi) {
      return "range (" + shortest(lo) + ", " + shortest(hi) +
             "): lo must not be above hi";
    }
  } else {
    double mn = inf;
    double mx = -inf;
    rules::finite_extremes(shared().values.data(), n, mn, mx);
    lo = mn <= mx ? mn : 0.0;
    hi = mn <= mx ? mx : 1.0;
  }
  if (lo == hi) {
    lo -= 0.5;
    hi += 0.5;
  }
  return {};
}

// The edges of count(): bins equal bins (over bins_range), or the ne edges
// of the shared storage, checked; "" or the reason they are refused.
std::string count_edges(std::size_t n, std::size_t bins, bool has_range,
                        double lo, double hi, std::size_t ne,
                        std::vector<double>& edges, bool& first_closed) {
  first_closed = false;
  if (bins > 0) {
    if (bins > 100000000) {
      return "bins: at most 100000000";
    }
    std::string why = bins_range(n, has_range, lo, hi);
    if (!why.empty()) {
      return why;
    }
    first_closed = !has_range;
    edges.resize(bins + 1);
    rules::uniform_edges(bins, lo, hi, edges.data());
    return {};
  }
  const std::vector<double>& given = shared().edges;
  edges.assign(given.begin(), given.begin() + static_cast<std::ptrdiff_t>(ne));
  if (edges.size() < 2) {
    return "bins: at least two edges are needed";
  }
  for (std::size_t i = 0; i < edges.size(); ++i) {
    if (std::isnan(edges[i])) {
      return "bins: an edge is NaN";
    }
    if (i > 0 && edges[i] < edges[i - 1]) {
      return "bins: the edges must not decrease";
    }
  }
  return {};
}

// The whole-weight counts of count(): weights whose total fits in 32 bits
// count in the library's integers (the same numbers as float sums below
// 2^53), through its weighted batch (every field as a loop of
// process(v, w) leaves it). False at the first other weight, or past that
// total: the real-weight sums take over.
//
// A block at a time: its weights checked and converted, then its values
// counted where they lie when none is NaN or of weight 0, else those
// others gathered. The check runs without a branch per weight (a block
// with a real weight is dropped whole, and the real-weight sums start
// over). A first pass leaves the values to the sum: a NaN of non-zero
// weight makes it NaN, and only then (or when infinities of both signs
// made it NaN) the blocks are counted again with their values checked too.
bool whole_count(std::size_t n, xelo::misc::detail::weighted_counts& weighted,
                 std::uint64_t& nan, std::uint64_t& total) {
  const exchange& x = shared();
  std::vector<double> wv(std::min<std::size_t>(n, 65536));
  std::vector<unsigned int> ww(wv.size());
  for (int pass = 0; pass < 2; ++pass) {
    const bool check_values = pass == 1;
    if (check_values) {
      if (!std::isnan(weighted.sum())) {
        break;
      }
      weighted.clear_hits();
      nan = 0;
      total = 0;
    }
    for (std::size_t start = 0; start < n; start += wv.size()) {
      const std::size_t len = std::min(wv.size(), n - start);
      const double* v = x.values.data() + start;
      const double* wd = x.weights.data() + start;
      bool whole = true;
      bool plain = true;
      std::uint64_t sum = 0;
      for (std::size_t k = 0; k < len; ++k) {
        const double d = wd[k];
        // d + 2^52 rounds d from 0 to 2^52 to a whole number, exactly
        // when d is one: the check. A whole d below 2^32 is then the low
        // 32 bits of the sum's significand: no guarded conversion.
        const double shifted = d + 0x1p52;
        const bool ok =
            (d >= 0) & (d <= 4294967295.0) & (shifted - 0x1p52 == d);
        std::uint64_t bits = 0;
        std::memcpy(&bits, &shifted, sizeof bits);
        const unsigned int u = static_cast<unsigned int>(bits);
        ww[k] = u;
        sum += u;
        whole = whole & ok;
        plain = plain & (u != 0);
      }
      if (check_values && plain) {
        for (std::size_t k = 0; k < len; ++k) {
          plain = plain & (v[k] == v[k]);
        }
      }
      total += sum;
      if (!whole || total > max_total) {
        return false;
      }
      if (plain) {
        weighted.add(v, ww.data(), len);
        continue;
      }
      std::size_t kept = 0;
      for (std::size_t k = 0; k < len; ++k) {
        if (std::isnan(v[k])) {
          nan += ww[k];
        } else if (ww[k] != 0) {
          wv[kept] = v[k];
          ww[kept] = ww[k];
          ++kept;
        }
      }
      weighted.add(wv.data(), ww.data(), kept);
    }
  }
  return true;
}

// The unweighted counts of count(): the values go to process(values) where
// they lie (a batch counts as its values one by one, so one batch of all
// of them gives the bits of any chunking). A NaN among them makes the
// library's sum, so its mean, NaN (as +inf beside -inf does): only then are
// they compacted in place (the storage is this call's own) and, where NaN
// was among them, counted again without it. Returns the count of NaN.
std::uint64_t plain_count(std::size_t n, xelo::misc::histogram& h) {
  xelo::dense1D<double, 8>& values = shared().values;
  values.resize(n);
  h.process(values);
  if (!std::isnan(h.mean_value())) {
    return 0;
  }
  const std::size_t k = rules::drop_nan(values.data(), n);
  if (k != n) {
    values.resize(k);
    h.clear_hits();
    h.process(values);
  }
  return n - k;
}

/// Counts the n values (and nw weights, 0 or n) in the shared storage.
/// bins > 0: that many equal bins over [lo, hi] when has_range, else over
/// the finite range; bins == 0: the ne edges in the shared storage.
/// closed_left: numpy's [a, b) bins, the last one [a, b]. Returns "" and
/// leaves out = [below, above, nan, min, max, mean, total, bins, counts...,
/// edges...], or the reason the call is refused.
std::string count(std::size_t n, std::size_t nw, std::size_t bins,
                  bool has_range, double lo, double hi, std::size_t ne,
                  bool closed_left) {
  exchange& x = shared();
  try {
    if (nw != 0 && nw != n) {
      return "weights: " + std::to_string(nw) + " weights for " +
             std::to_string(n) + " values";
    }
    std::vector<double> edges;
    bool first_closed = false;
    const std::string why =
        count_edges(n, bins, has_range, lo, hi, ne, edges, first_closed);
    if (!why.empty()) {
      return why;
    }
    std::vector<double> counted = edges;
    const bool low_closed = rules::library_edges(counted.data(), counted.size(),
                                                 closed_left, first_closed);
    // Under closed='left' with a first edge of -inf, numpy counts -inf in
    // the last bin whose lower edge is -inf.
    const std::size_t low_bin =
        low_closed ? rules::neg_inf_bin(edges.data(), edges.size()) : 0;
    xelo::misc::histogram h(to_dense(counted));
    // NaN has a count of its own: the library would count it below.
    std::uint64_t nan = 0;
    std::uint64_t total = 0;
    std::optional<xelo::misc::detail::weighted_counts> weighted;
    if (nw != 0) {
      weighted.emplace(h);
      if (!whole_count(n, *weighted, nan, total)) {
        real_count(n, edges, counted, low_closed);
        // The real-weight sums count -inf in bin 0.
        if (low_bin != 0) {
          x.out[8 + low_bin] += x.out[8];
          x.out[8] = 0;
        }
        return {};
      }
    } else {
      if (n > max_total) {
        return "the total weight exceeds 4294967295, more than the 32-bit "
               "counts can hold";
      }
      nan = plain_count(n, h);
      total = n;
    }
    const std::size_t m = edges.size() - 1;
    x.out.assign(8 + m + edges.size(), 0.0);
    x.out[0] =
        static_cast<double>(weighted ? weighted->smaller() : h.smaller());
    x.out[1] = static_cast<double>(weighted ? weighted->larger() : h.larger());
    x.out[2] = static_cast<double>(nan);
    const bool any = total > nan;
    const double mn = weighted ? weighted->min_value() : h.min_value();
    const double mx = weighted ? weighted->max_value() : h.max_value();
    const double mean = weighted ? weighted->mean_value() : h.mean_value();
    x.out[3] = any ? mn : std::nan("");
    x.out[4] = any ? mx : std::nan("");
    x.out[5] = any ? mean : std::nan("");
    x.out[6] = static_cast<double>(total);
    x.out[7] = static_cast<double>(m);
    for (std::size_t i = 0; i < m; ++i) {
      x.out[8 + i] =
          static_cast<double>(weighted ? weighted->hits()[i] : h.hits(i));
    }
    if (low_closed) {
      // No edge below -inf can split -inf off: the values counted below are
      // -inf itself (NaN is apart).
      x.out[8 + low_bin] += x.out[0];
      x.out[0] = 0;
    }
    std::copy(edges.begin(), edges.end(),
              x.out.begin() + static_cast<std::ptrdiff_t>(8 + m));
    return {};
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& e) {
    return e.what();
  }
}

/// numpy's rule `name` (histogram_bin_edges' bins='auto' and the others)
/// on the n values in the shared storage, as the Python package applies
/// it: on the finite values (within [lo, hi] when has_range), over their
/// span (0 to 1 without one; a single value v over v - 0.5 to v + 0.5) or
/// the range. Returns "" and leaves out = [bins, first, last], or the
/// reason the call is refused.
std::string rule_bins(std::size_t n, const std::string& name, bool has_range,
                      double lo, double hi) {
  exchange& x = shared();
  try {
    if (!is_numpy_rule(name)) {
      return "bins: '" + name +
             "' is no rule name (auto, fd, doane, scott, stone, rice, "
             "sturges, sqrt)";
    }
    double first = 0;
    double last = 1;
    if (has_range) {
      if (!std::isfinite(lo) || !std::isfinite(hi)) {
        return "range (" + shortest(lo) + ", " + shortest(hi) +
               ") is not finite";
      }
      if (lo > hi) {
        return "range (" + shortest(lo) + ", " + shortest(hi) +
               "): lo must not be above hi";
      }
      first = lo;
      last = hi;
    }
    std::vector<double> v;
    v.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      const double a = x.values[i];
      if (std::isfinite(a) && (!has_range || (a >= first && a <= last))) {
        v.push_back(a);
      }
    }
    if (!has_range && !v.empty()) {
      const auto [mn, mx] = std::minmax_element(v.begin(), v.end());
      first = *mn;
      last = *mx;
    }
    if (first == last) {
      first -= 0.5;
      last += 0.5;
    }
    if (has_range) {
      // The values within the widened range, as numpy keeps them.
      v.erase(
          std::remove_if(v.begin(), v.end(),
                         [&](double a) { return !(a >= first && a <= last); }),
          v.end());
    }
    // numpy has no bound; this one keeps the edges within memory.
    constexpr double most = 1e7;
    const double bins = *numpy_rule_bins(name, v, first, last);
    if (!(bins <= most)) {
      return "bins: the rule '" + name + "' asks for " + shortest(bins) +
             " bins, more than 10000000";
    }
    x.out = {bins, first, last};
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

std::uintptr_t count_result() {
  return reinterpret_cast<std::uintptr_t>(shared().out.data());
}
std::size_t count_result_size() { return shared().out.size(); }

// --- the benchmark's batch ---------------------------------------------

/// Counts the n values of the shared storage `reps` times on `bins` equal
/// bins from lo to hi with misc::histogram::process, as bench/web's native
/// program does; returns the best time per value in nanoseconds.
double process_batch(std::size_t n, std::size_t bins, double lo, double hi,
                     std::size_t reps) {
  xelo::dense1D<double, 8> v;
  v.resize(n);
  std::copy(shared().values.begin(),
            shared().values.begin() + static_cast<std::ptrdiff_t>(n),
            v.begin());
  xelo::dense1D<double, 8> edges;
  edges.resize(bins + 1);
  const double step = (hi - lo) / static_cast<double>(bins);
  for (std::size_t i = 0; i <= bins; ++i) {
    edges[i] = static_cast<double>(i) * step + lo;
  }
  edges[bins] = hi;
  xelo::misc::histogram h(edges);
  double best = inf;
  for (std::size_t r = 0; r < reps; ++r) {
    const double t0 = emscripten_get_now();
    h.process(v);
    best = std::min(best, emscripten_get_now() - t0);
  }
  return best * 1e6 / static_cast<double>(n);
}

std::string version() { return xelo::misc::version(); }

} // namespace

// For tests: the record limit of the sessions made after it (0: the
// tool's own).
void set_max_record(std::size_t bytes) {
  max_record = bytes != 0 ? bytes : pipeline_config{}.max_record_bytes;
}

EMSCRIPTEN_BINDINGS(xelo_core) {
  using namespace emscripten;
  class_<session>("Session")
      .constructor<std::string, double>()
      .function("buffer", &session::buffer)
      .function("push", &session::push)
      .function("expect", &session::expect)
      .function("finish", &session::finish)
      .function("relayout", &session::relayout)
      .function("relayoutError", &session::relayout_error)
      .function("error", &session::error)
      .function("failed", &session::failed)
      .function("bytes", &session::bytes)
      .function("values", &session::values)
      .function("sampleKept", &session::sample_kept)
      .function("realWeights", &session::real_weights)
      .function("svg", &session::svg)
      .function("svgAt", &session::svg_at)
      .function("summary", &session::summary)
      .function("csv", &session::csv)
      .function("text", &session::text)
      .function("notes", &session::notes)
      .function("keptToShared", &session::kept_to_shared)
      .function("keptWeightsToShared", &session::kept_weights_to_shared)
      .function("nanWeight", &session::nan_weight)
      .function("missingWeight", &session::missing_weight);
  function("columns", &columns_of);
  function("checkArgs", &check_args);
  function("binaryReason", &binary_reason_of);
  function("valuesBuffer", &values_buffer);
  function("weightsBuffer", &weights_buffer);
  function("edgesBuffer", &edges_buffer);
  function("count", &count);
  function("countResult", &count_result);
  function("countResultSize", &count_result_size);
  function("ruleBins", &rule_bins);
  function("processBatch", &process_batch);
  function("setMaxRecord", &set_max_record);
  function("version", &version);
}
