#include "input.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#if defined(__unix__) || defined(__APPLE__)
#define XELO_HIST_POSIX 1
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#define XELO_HIST_POSIX 0
#include <filesystem>
#endif

namespace xelo {
namespace hist {

namespace {

constexpr double pos_inf = std::numeric_limits<double>::infinity();

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

const char* skip_blanks(const char* p, const char* e) {
  while (p < e && is_blank(*p)) {
    ++p;
  }
  return p;
}

const char* trim_end(const char* b, const char* e) {
  while (e > b && is_blank(e[-1])) {
    --e;
  }
  return e;
}

// [b, e) without its comment and the blanks around what is left; empty for a
// blank or comment line.
void strip_line(const char*& b, const char*& e) {
  const void* hash = std::memchr(b, '#', static_cast<std::size_t>(e - b));
  if (hash != nullptr) {
    e = static_cast<const char*>(hash);
  }
  b = skip_blanks(b, e);
  e = trim_end(b, e);
}

bool parse_weight(std::string_view text, unsigned int& w) {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty() ||
      value > std::numeric_limits<unsigned int>::max()) {
    return false;
  }
  w = static_cast<unsigned int>(value);
  return true;
}

// Appends to a chunk's values without a per-value size check of the vector:
// the vector's size is its capacity while parsing, n the values written.
class collector {
public:
  collector(chunk_result& r, bool weighted) : r_(r), weighted_(weighted) {
    r_.values.resize(r_.values.capacity());
  }
  ~collector() { finish(); }
  void finish() { r_.values.resize(n_); }
  collector(const collector&) = delete;
  collector& operator=(const collector&) = delete;

  void add(double x, unsigned int w) {
    r_.weight += w;
    if (std::isnan(x)) {
      r_.nan_weight += w;
      return;
    }
    if (w == 0) {
      return;
    }
    if (n_ == r_.values.size()) {
      r_.values.resize(std::max<std::size_t>(4096, 2 * n_));
    }
    r_.values[n_++] = x;
    if (weighted_) {
      r_.weights.push_back(w);
    }
    if (!(x >= r_.min)) {
      r_.min = x;
    }
    if (x > r_.max) {
      r_.max = x;
    }
    if (std::isfinite(x)) {
      ++r_.finite_count;
      if (!(x >= r_.finite_min)) {
        r_.finite_min = x;
      }
      if (x > r_.finite_max) {
        r_.finite_max = x;
      }
    }
  }

private:
  chunk_result& r_;
  bool weighted_;
  std::size_t n_ = 0;
};

std::string field_count(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " field" : " fields");
}

// One line [b, e) ('\n' excluded). Returns false with out.error set.
bool parse_line(const char* b, const char* e, const parse_options& o,
                collector& c, chunk_result& out) {
  const char* raw_b = b;
  const char* raw_e = e;
  strip_line(b, e);
  if (b == e) {
    return true;
  }
  ++out.data_lines;
  const char* why = nullptr;
  double x = 0;
  if (o.delimiter == '\0' && o.column == 0 && o.weight_column == 0) {
    // Every blank-separated field is a value.
    const char* p = b;
    while (p < e) {
      const char* t = p;
      while (p < e && !is_blank(*p)) {
        ++p;
      }
      if (!parse_value(std::string_view(t, static_cast<std::size_t>(p - t)), x,
                       why)) {
        out.error.message =
            quote_bytes(std::string_view(t, static_cast<std::size_t>(p - t))) +
            " " + why;
        return false;
      }
      c.add(x, 1U);
      p = skip_blanks(p, e);
    }
    return true;
  }

  // Fields by delimiter (each trimmed of blanks) or by runs of blanks.
  std::string_view value_text;
  std::string_view weight_text;
  std::size_t fields = 0;
  const char* p = b;
  for (;;) {
    const char* fb = p;
    const char* fe = nullptr;
    bool last = false;
    if (o.delimiter == '\0') {
      while (p < e && !is_blank(*p)) {
        ++p;
      }
      fe = p;
      p = skip_blanks(p, e);
      last = p == e;
    } else {
      const void* d =
          std::memchr(p, o.delimiter, static_cast<std::size_t>(e - p));
      fe = d != nullptr ? static_cast<const char*>(d) : e;
      last = d == nullptr;
      p = last ? e : fe + 1;
      fb = skip_blanks(fb, fe);
      fe = trim_end(fb, fe);
    }
    ++fields;
    const std::string_view f(fb, static_cast<std::size_t>(fe - fb));
    if (o.column == 0) {
      if (!parse_value(f, x, why)) {
        out.error.message = quote_bytes(f) + " " + why;
        return false;
      }
      c.add(x, 1U);
    } else if (fields == o.column) {
      value_text = f;
    }
    if (fields == o.weight_column) {
      weight_text = f;
    }
    if (last) {
      break;
    }
  }
  if (o.column == 0) {
    return true;
  }
  const std::string_view line(
      raw_b, static_cast<std::size_t>(trim_end(raw_b, raw_e) - raw_b));
  if (o.two_columns && fields != 2) {
    out.error.message = "expected a value and a weight, found " +
                        field_count(fields) + " in " + quote_bytes(line);
    return false;
  }
  const std::size_t needed = std::max(o.column, o.weight_column);
  if (fields < needed) {
    out.error.message = "expected at least " + field_count(needed) +
                        ", found " + std::to_string(fields) + " in " +
                        quote_bytes(line);
    return false;
  }
  if (!parse_value(value_text, x, why)) {
    out.error.message = quote_bytes(value_text) + " " + why;
    return false;
  }
  unsigned int w = 1;
  if (o.weight_column != 0 && !parse_weight(weight_text, w)) {
    out.error.message = "weight " + quote_bytes(weight_text) +
                        " is not a whole number from 0 to 4294967295";
    return false;
  }
  c.add(x, w);
  return true;
}

// The end of the first data line in [b, e) and the lines up to and
// including it; nullptr (lines = all lines) when there is none.
const char* find_first_data_line(const char* b, const char* e,
                                 std::size_t& lines) {
  lines = 0;
  while (b < e) {
    const void* nl = std::memchr(b, '\n', static_cast<std::size_t>(e - b));
    const char* le = nl != nullptr ? static_cast<const char*>(nl) : e;
    const char* sb = b;
    const char* se = le;
    strip_line(sb, se);
    ++lines;
    const char* next = nl != nullptr ? le + 1 : e;
    if (sb != se) {
      return next;
    }
    b = next;
  }
  return nullptr;
}

// --- byte sources ------------------------------------------------------------

// Reads large blocks from a file descriptor or a FILE*.
class block_reader {
public:
  virtual ~block_reader() = default;
  // Up to n bytes into p; 0 at the end. Raises input_error on failure.
  virtual std::size_t read(char* p, std::size_t n) = 0;
};

#if XELO_HIST_POSIX
class fd_reader : public block_reader {
public:
  fd_reader(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  std::size_t read(char* p, std::size_t n) override {
    for (;;) {
      const ssize_t got = ::read(fd_, p, n);
      if (got >= 0) {
        return static_cast<std::size_t>(got);
      }
      if (errno != EINTR) {
        throw input_error(name_ + ": read error: " + std::strerror(errno));
      }
    }
  }

private:
  int fd_;
  std::string name_;
};
#else
class file_reader : public block_reader {
public:
  file_reader(std::FILE* f, std::string name) : f_(f), name_(std::move(name)) {}
  std::size_t read(char* p, std::size_t n) override {
    const std::size_t got = std::fread(p, 1, n, f_);
    if (got == 0 && std::ferror(f_)) {
      throw input_error(name_ + ": read error: " + std::strerror(errno));
    }
    return got;
  }

private:
  std::FILE* f_;
  std::string name_;
};
#endif

// --- the pipeline ------------------------------------------------------------

enum class slot_state { free, ready, parsing, parsed };

struct slot {
  slot_state state = slot_state::free;
  const char* begin = nullptr;
  const char* end = nullptr;
  std::size_t skipped_lines = 0; // lines before begin that belong to it
  std::uint64_t end_offset = 0;  // input bytes up to its end
  std::vector<char> buffer;      // reader mode: the bytes themselves
  chunk_result result;
};

class pipeline {
public:
  pipeline(const parse_options& o, std::string name)
      : o_(o), name_(std::move(name)) {}

  // Mapped (or wholly available) input: the workers cut it themselves.
  void
  run_mapped(const char* data, std::size_t size, unsigned threads,
             const std::function<void(chunk_result&)>& consume,
             const std::function<void(const progress_info&)>& progress,
             const std::function<void(std::size_t, std::size_t)>& release) {
    data_ = data;
    size_ = size;
    cut_ = data;
    mapped_ = true;
    prepare_prefix();
    run(threads, consume, progress, release);
  }

  // Input from a reader: a reader thread fills the slots.
  void run_reader(block_reader& r, unsigned threads,
                  const std::function<void(chunk_result&)>& consume,
                  const std::function<void(const progress_info&)>& progress) {
    reader_ = &r;
    run(threads, consume, progress, nullptr);
  }

private:
  static constexpr std::size_t slots_per_worker = 2;

  // BOM and header of mapped input, before the workers start.
  void prepare_prefix() {
    const char* b = data_;
    const char* e = data_ + size_;
    if (e - b >= 3 && std::memcmp(b, "\xEF\xBB\xBF", 3) == 0) {
      b += 3;
    }
    if (o_.header) {
      std::size_t lines = 0;
      const char* after = find_first_data_line(b, e, lines);
      prefix_lines_ = lines;
      b = after != nullptr ? after : e;
    }
    cut_ = b;
  }

  void run(unsigned threads, const std::function<void(chunk_result&)>& consume,
           const std::function<void(const progress_info&)>& progress,
           const std::function<void(std::size_t, std::size_t)>& release) {
    threads = std::max(1U, threads);
    slots_.resize(slots_per_worker * threads + 2);
    std::vector<std::thread> pool;
    // Stops and joins every thread however run() is left.
    struct joiner {
      pipeline& p;
      std::vector<std::thread>& pool;
      ~joiner() {
        {
          const std::lock_guard<std::mutex> lock(p.m_);
          p.stop_ = true;
        }
        p.cv_.notify_all();
        for (std::thread& t : pool) {
          t.join();
        }
      }
    } guard{*this, pool};
    if (!mapped_) {
      pool.emplace_back([this] { reader_loop(); });
    }
    for (unsigned i = 0; i < threads; ++i) {
      pool.emplace_back([this] { worker_loop(); });
    }

    std::size_t lines = prefix_lines_;
    progress_info info;
    info.bytes_total = mapped_ ? size_ : 0;
    std::size_t released = 0;
    for (std::size_t s = 0;; ++s) {
      slot* sl = nullptr;
      {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] {
          return failure_ != nullptr ||
                 slots_[s % slots_.size()].state == slot_state::parsed ||
                 (done_ && s == chunks_);
        });
        if (failure_ != nullptr) {
          std::rethrow_exception(failure_);
        }
        if (slots_[s % slots_.size()].state != slot_state::parsed) {
          break; // every chunk is consumed
        }
        sl = &slots_[s % slots_.size()];
      }
      // The slot is the consumer's until it is marked free.
      lines += sl->skipped_lines;
      if (sl->result.failed) {
        throw input_error(name_ + ":" +
                          std::to_string(lines + sl->result.error.line + 1) +
                          ": " + sl->result.error.message);
      }
      lines += sl->result.lines;
      consume(sl->result);
      info.bytes_done = sl->end_offset;
      if (release) {
        // Pages wholly before the next chunk are not needed again.
        const std::size_t upto = static_cast<std::size_t>(sl->end - data_);
        if (upto > released) {
          release(released, upto);
          released = upto;
        }
      }
      if (progress) {
        progress(info);
      }
      {
        const std::lock_guard<std::mutex> lock(m_);
        sl->state = slot_state::free;
        ++consumed_;
      }
      cv_.notify_all();
    }
  }

  void fail(std::exception_ptr e) {
    {
      const std::lock_guard<std::mutex> lock(m_);
      if (failure_ == nullptr) {
        failure_ = std::move(e);
      }
    }
    cv_.notify_all();
  }

  void worker_loop() {
    try {
      for (;;) {
        slot* sl = nullptr;
        {
          std::unique_lock<std::mutex> lock(m_);
          if (mapped_) {
            cv_.wait(lock, [&] {
              return stop_ || failure_ != nullptr || done_ ||
                     next_ < consumed_ + slots_.size();
            });
            if (stop_ || failure_ != nullptr || done_) {
              return;
            }
            sl = &slots_[next_ % slots_.size()];
            cut_next(*sl);
            ++next_;
          } else {
            cv_.wait(lock, [&] {
              return stop_ || failure_ != nullptr || next_ < chunks_ || done_;
            });
            if (stop_ || failure_ != nullptr || next_ >= chunks_) {
              return;
            }
            sl = &slots_[next_ % slots_.size()];
            ++next_;
          }
          sl->state = slot_state::parsing;
        }
        parse_chunk(sl->begin, sl->end, o_, sl->result);
        {
          const std::lock_guard<std::mutex> lock(m_);
          sl->state = slot_state::parsed;
        }
        cv_.notify_all();
      }
    } catch (...) {
      fail(std::current_exception());
    }
  }

  // Mapped mode, under the lock: the next chunk from cut_ on, ending after
  // a line end (or at the end of the input).
  void cut_next(slot& sl) {
    const char* e = data_ + size_;
    const char* b = cut_;
    const char* stop = e;
    if (static_cast<std::size_t>(e - b) > chunk_bytes) {
      const char* from = b + chunk_bytes - 1;
      const void* nl =
          std::memchr(from, '\n', static_cast<std::size_t>(e - from));
      stop = nl != nullptr ? static_cast<const char*>(nl) + 1 : e;
    }
    sl.begin = b;
    sl.end = stop;
    sl.skipped_lines = 0;
    sl.end_offset = static_cast<std::uint64_t>(stop - data_);
    cut_ = stop;
    ++chunks_;
    if (stop == e) {
      done_ = true;
    }
  }

  void reader_loop() {
    try {
      std::vector<char> carry;
      bool first = true;
      bool header_pending = o_.header;
      std::uint64_t offset = 0;
      for (std::size_t s = 0;; ++s) {
        slot* sl = nullptr;
        {
          std::unique_lock<std::mutex> lock(m_);
          cv_.wait(lock, [&] {
            return stop_ || failure_ != nullptr ||
                   s < consumed_ + slots_.size();
          });
          if (stop_ || failure_ != nullptr) {
            return;
          }
          sl = &slots_[s % slots_.size()];
        }
        // Free slots belong to the reader alone.
        std::vector<char>& buf = sl->buffer;
        const std::size_t want = std::max(chunk_bytes, 2 * carry.size());
        if (buf.size() < want) {
          buf.resize(want);
        }
        std::copy(carry.begin(), carry.end(), buf.begin());
        std::size_t have = carry.size();
        bool eof = false;
        const char* line_end = nullptr; // one past the last '\n'
        for (;;) {
          while (have < buf.size()) {
            const std::size_t got =
                reader_->read(buf.data() + have, buf.size() - have);
            if (got == 0) {
              eof = true;
              break;
            }
            have += got;
          }
          for (std::size_t i = have; i > 0; --i) {
            if (buf[i - 1] == '\n') {
              line_end = buf.data() + i;
              break;
            }
          }
          if (eof || line_end != nullptr) {
            break;
          }
          buf.resize(2 * buf.size()); // a line longer than the buffer
        }
        const char* b = buf.data();
        const char* e = eof ? buf.data() + have : line_end;
        carry.assign(e, static_cast<const char*>(buf.data() + have));
        std::size_t skipped = 0;
        if (first && e - b >= 3 && std::memcmp(b, "\xEF\xBB\xBF", 3) == 0) {
          b += 3;
        }
        first = false;
        if (header_pending) {
          std::size_t lines = 0;
          const char* after = find_first_data_line(b, e, lines);
          skipped = lines;
          if (after != nullptr) {
            header_pending = false;
            b = after;
          } else {
            b = e;
          }
        }
        offset += static_cast<std::uint64_t>(e - buf.data());
        {
          const std::lock_guard<std::mutex> lock(m_);
          sl->begin = b;
          sl->end = e;
          sl->skipped_lines = skipped;
          sl->end_offset = offset;
          sl->state = slot_state::ready;
          ++chunks_;
          if (eof) {
            done_ = true;
          }
        }
        cv_.notify_all();
        if (eof) {
          return;
        }
      }
    } catch (...) {
      fail(std::current_exception());
    }
  }

  const parse_options& o_;
  std::string name_;
  bool mapped_ = false;
  const char* data_ = nullptr;
  std::size_t size_ = 0;
  const char* cut_ = nullptr;
  std::size_t prefix_lines_ = 0;
  block_reader* reader_ = nullptr;

  std::mutex m_;
  std::condition_variable cv_;
  std::vector<slot> slots_;
  std::size_t chunks_ = 0;   // chunks made (cut or read)
  std::size_t next_ = 0;     // next chunk for a worker
  std::size_t consumed_ = 0; // chunks the consumer has finished
  bool done_ = false;        // the last chunk is made
  bool stop_ = false;
  std::exception_ptr failure_;
};

// The plain form, every blank-separated field a value, parsed straight from
// the bytes: std::from_chars at each field, and the general rules only for
// a field that it does not take whole. Returns false with out.error set.
bool parse_values_only(const char* begin, const char* end, collector& c,
                       chunk_result& out) {
  const char* p = begin;
  bool data = false; // the current line has a value
  while (p < end) {
    const char ch = *p;
    if (ch == '\n') {
      out.data_lines += data ? 1 : 0;
      data = false;
      ++out.lines;
      ++p;
      continue;
    }
    if (is_blank(ch)) {
      ++p;
      continue;
    }
    if (ch == '#') {
      const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
      p = nl != nullptr ? static_cast<const char*>(nl) : end;
      continue;
    }
    double x = 0;
    const auto [q, ec] = std::from_chars(p, end, x);
    if (ec == std::errc() && q != p &&
        (q == end || is_blank(*q) || *q == '\n' || *q == '#')) {
      c.add(x, 1U);
      data = true;
      p = q;
      continue;
    }
    const char* t = p;
    while (p < end && !is_blank(*p) && *p != '\n' && *p != '#') {
      ++p;
    }
    const std::string_view field(t, static_cast<std::size_t>(p - t));
    const char* why = nullptr;
    if (!parse_value(field, x, why)) {
      out.data_lines += 1;
      out.failed = true;
      out.error.line = out.lines;
      out.error.message = quote_bytes(field) + " " + why;
      return false;
    }
    c.add(x, 1U);
    data = true;
  }
  out.data_lines += data ? 1 : 0;
  if (begin < end && end[-1] != '\n') {
    ++out.lines;
  }
  return true;
}

void keep_values(const parse_options& o, collector& c, chunk_result& out) {
  if (o.keep) {
    c.finish();
    // Copied here, on the worker, so that the consumer only moves it.
    out.kept = out.values;
  }
}

} // namespace

bool parse_value(std::string_view text, double& value, const char*& why) {
  why = "is not a number";
  std::string_view t = text;
  if (!t.empty() && t.front() == '+') {
    t.remove_prefix(1);
    if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
      return false;
    }
  }
  if (t.empty()) {
    return false;
  }
  const char* end = t.data() + t.size();
  const auto [ptr, ec] = std::from_chars(t.data(), end, value);
  if (ptr != end) {
    return false;
  }
  if (ec == std::errc::result_out_of_range) {
    // Too large is an error; too small becomes 0 or a subnormal, as strtod
    // rounds it.
    const std::string copy(t);
    const double x = std::strtod(copy.c_str(), nullptr);
    if (std::isinf(x)) {
      why = "is out of range";
      return false;
    }
    value = x;
    return true;
  }
  return ec == std::errc();
}

std::string quote_bytes(std::string_view text) {
  std::string out = "'";
  const std::string_view t = text.substr(0, 60);
  for (const char ch : t) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
    case '\0':
      out += "\\0";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\'':
      out += "\\'";
      break;
    default:
      if (c < 0x20 || c >= 0x7F) {
        static const char hex[] = "0123456789abcdef";
        out += "\\x";
        out += hex[c >> 4];
        out += hex[c & 15];
      } else {
        out += ch;
      }
    }
  }
  if (text.size() > t.size()) {
    out += "...";
  }
  return out + "'";
}

void parse_chunk(const char* begin, const char* end, const parse_options& o,
                 chunk_result& out) {
  out.weights.clear();
  out.nan_weight = 0;
  out.weight = 0;
  out.lines = 0;
  out.data_lines = 0;
  out.min = pos_inf;
  out.max = -pos_inf;
  out.finite_min = pos_inf;
  out.finite_max = -pos_inf;
  out.finite_count = 0;
  out.failed = false;
  out.error = parse_error{};
  collector c(out, o.weight_column != 0);
  if (o.delimiter == '\0' && o.column == 0 && o.weight_column == 0) {
    if (parse_values_only(begin, end, c, out)) {
      keep_values(o, c, out);
    }
    return;
  }
  const char* p = begin;
  while (p < end) {
    const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    const char* le = nl != nullptr ? static_cast<const char*>(nl) : end;
    if (!parse_line(p, le, o, c, out)) {
      out.failed = true;
      out.error.line = out.lines;
      return;
    }
    ++out.lines;
    p = nl != nullptr ? le + 1 : end;
  }
  keep_values(o, c, out);
}

input_summary::input_summary()
    : min(pos_inf), max(-pos_inf), finite_min(pos_inf), finite_max(-pos_inf) {}

void input_summary::add(const chunk_result& c) {
  weight += c.weight;
  nan_weight += c.nan_weight;
  data_lines += c.data_lines;
  values += c.values.size();
  finite_count += c.finite_count;
  if (!(c.min >= min)) {
    min = c.min;
  }
  if (c.max > max) {
    max = c.max;
  }
  if (!(c.finite_min >= finite_min)) {
    finite_min = c.finite_min;
  }
  if (c.finite_max > finite_max) {
    finite_max = c.finite_max;
  }
}

void read_input(const std::string& path, const std::string& name,
                const parse_options& o, unsigned threads,
                const std::function<void(chunk_result&)>& consume,
                const std::function<void(const progress_info&)>& on_progress) {
  pipeline p(o, name);
#if XELO_HIST_POSIX
  int fd = 0;
  if (path != "-") {
    fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) {
      throw input_error(name + ": cannot open: " + std::strerror(errno));
    }
  }
  struct closer {
    int fd;
    ~closer() {
      if (fd != 0) {
        ::close(fd);
      }
    }
  } close_fd{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    throw input_error(name + ": cannot read: " + std::strerror(errno));
  }
  if (S_ISDIR(st.st_mode)) {
    throw input_error(name + ": is a directory");
  }
  if (S_ISREG(st.st_mode) && st.st_size > 0) {
    const auto size = static_cast<std::size_t>(st.st_size);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map != MAP_FAILED) {
      struct unmapper {
        void* p;
        std::size_t n;
        ~unmapper() { ::munmap(p, n); }
      } unmap{map, size};
      ::madvise(map, size, MADV_SEQUENTIAL);
      const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
      char* base = static_cast<char*>(map);
      // Pages wholly parsed leave the process's resident set, so memory
      // stays flat however large the file.
      const auto release = [base, page](std::size_t from, std::size_t to) {
        const std::size_t b = from / page * page;
        const std::size_t e = to / page * page;
        if (e > b) {
          ::madvise(base + b, e - b, MADV_DONTNEED);
        }
      };
      p.run_mapped(base, size, size <= chunk_bytes ? 1U : threads, consume,
                   on_progress, release);
      return;
    }
  }
#if defined(F_SETPIPE_SZ)
  if (S_ISFIFO(st.st_mode)) {
    // A larger pipe buffer: fewer, larger reads and fewer switches between
    // the writer and the reader. Only speed depends on it.
    (void)::fcntl(fd, F_SETPIPE_SZ, 1 << 20);
  }
#endif
  fd_reader reader(fd, name);
  p.run_reader(reader, threads, consume, on_progress);
#else
  std::FILE* f = stdin;
  if (path != "-") {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
      throw input_error(name + ": is a directory");
    }
    f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
      throw input_error(name + ": cannot open: " + std::strerror(errno));
    }
  }
  struct closer {
    std::FILE* f;
    ~closer() {
      if (f != stdin) {
        std::fclose(f);
      }
    }
  } close_file{f};
  file_reader reader(f, name);
  p.run_reader(reader, threads, consume, on_progress);
#endif
}

} // namespace hist
} // namespace xelo
