#include "pipeline.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace xelo {
namespace hist {

namespace {

enum class slot_state { free, ready, parsing, parsed };

struct slot {
  slot_state state = slot_state::free;
  const char* begin = nullptr;
  const char* end = nullptr;
  std::size_t skipped_lines = 0; // lines before begin that belong to it
  std::uint64_t end_offset = 0;  // input bytes up to its end
  std::vector<char> buffer;      // reader mode: the bytes themselves
  bool too_long = false;         // a line past the limit follows this chunk
  chunk_result result;
};

// The consumer's side: chunks in order, records left open across a cut
// parsed again, line numbers made absolute.
class in_order {
public:
  in_order(const parse_options& o, const std::string& name,
           const consume_fn& consume, const parse_hooks& hooks, unsigned who,
           std::size_t max_record, bool contiguous)
      : o_(o), name_(name), consume_(consume), hooks_(hooks), who_(who),
        max_record_(max_record), contiguous_(contiguous) {}

  /// Mapped input: where the record left open starts, so that the pages
  /// from there on are kept; nullptr when none is open.
  const char* held() const { return held_; }

  void skip_lines(std::size_t n) { lines_ += n; }

  void take(const char* begin, const char* end, chunk_result& speculative) {
    chunk_result* r = &speculative;
    const char* base = begin;
    if (held_ != nullptr || !carry_.empty()) {
      // The chunk before left a record open: this chunk's speculative parse
      // started inside it and is wrong.
      if (hooks_.discarded) {
        hooks_.discarded(speculative);
      }
      const std::size_t open_size =
          held_ != nullptr
              ? static_cast<std::size_t>(end - held_)
              : carry_.size() + static_cast<std::size_t>(end - begin);
      if (open_record_end(begin, end, o_) == nullptr) {
        // Still open: kept whole (mapped input: left where it is), and
        // parsed once it ends, so that a record across many chunks costs
        // its length, not its square.
        if (open_size > max_record_) {
          too_long();
        }
        if (held_ == nullptr) {
          carry_.insert(carry_.end(), begin, end);
        }
        return;
      }
      // That record and this chunk, again.
      if (held_ == nullptr) {
        carry_.insert(carry_.end(), begin, end);
        base = carry_.data();
        end = carry_.data() + carry_.size();
      } else {
        base = held_;
      }
      parse_chunk(base, end, o_, repaired_);
      if (hooks_.parsed) {
        hooks_.parsed(who_, repaired_);
      }
      r = &repaired_;
    }
    if (r->failed) {
      throw input_error(
          name_ + ":" + std::to_string(lines_ + r->error.line + 1) + ": " +
          worded_error(r->error, o_, data_lines_ + r->error.data_line == 0));
    }
    for (std::size_t& l : r->skipped_lines) {
      l += lines_ + 1;
    }
    r->first_short += lines_ + 1;
    std::vector<char> tail;
    const char* held = nullptr;
    if (r->open_at != chunk_result::no_open) {
      if (static_cast<std::size_t>(end - (base + r->open_at)) > max_record_) {
        lines_ += r->lines;
        too_long();
      }
      if (contiguous_) {
        held = base + r->open_at;
      } else {
        tail.assign(base + r->open_at, end);
      }
    }
    lines_ += r->lines;
    data_lines_ += r->data_lines;
    consume_(*r);
    carry_.swap(tail);
    held_ = held;
  }

  // After the last chunk: a record still open has no closing quote. It is
  // an error even with skip_bad: where the record was meant to end cannot
  // be told, and skipping it would drop the rest of the input unseen.
  void finish() {
    if (held_ == nullptr && carry_.empty()) {
      return;
    }
    throw input_error(unclosed_record_message(name_, lines_ + 1));
  }

  [[noreturn]] void too_long() const {
    throw input_error(long_record_message(name_, lines_ + 1, max_record_));
  }

  /// A line past the limit right after the chunks taken.
  [[noreturn]] void line_too_long() const {
    throw input_error(long_line_message(name_, lines_ + 1, max_record_));
  }

private:
  const parse_options& o_;
  const std::string& name_;
  const consume_fn& consume_;
  const parse_hooks& hooks_;
  unsigned who_;
  std::size_t max_record_;
  // Mapped input: chunks follow one another in memory, and an open record
  // is parsed where it lies (held_) instead of from a copy (carry_).
  bool contiguous_;
  const char* held_ = nullptr;
  std::size_t lines_ = 0;
  std::size_t data_lines_ = 0;
  std::vector<char> carry_;
  chunk_result repaired_;
};

// The state that the threads share, under one lock: the slots, how far the
// chunks have come, the stop and the first failure.
struct ring {
  std::mutex m;
  // One condition each for the consumer (a chunk is parsed), the workers (a
  // chunk to parse or, mapped, a slot to cut into) and the reader (a free
  // slot): each change wakes one thread that can act on it, not all.
  std::condition_variable consumer_cv;
  std::condition_variable worker_cv;
  std::condition_variable reader_cv;
  std::vector<slot> slots;
  std::size_t chunks = 0;   // chunks made (cut or read)
  std::size_t next = 0;     // next chunk for a worker
  std::size_t consumed = 0; // chunks the consumer has finished
  bool done = false;        // the last chunk is made
  bool stop = false;
  std::exception_ptr failure;

  slot& at(std::size_t s) { return slots[s % slots.size()]; }

  // For a change that every thread must see: a failure, the stop.
  void wake_all() {
    consumer_cv.notify_all();
    worker_cv.notify_all();
    reader_cv.notify_all();
  }

  void fail(std::exception_ptr e) {
    {
      const std::lock_guard<std::mutex> lock(m);
      if (failure == nullptr) {
        failure = std::move(e);
      }
    }
    wake_all();
  }
};

// lines_before: the lines of earlier calls of the prefix (all skipped).
[[noreturn]] void open_header(const std::string& name, const prefix_result& pr,
                              std::size_t lines_before = 0) {
  throw input_error(name + ":" +
                    std::to_string(lines_before + pr.skip_lines + 1) +
                    ": a quoted field of the header has no closing quote");
}

// Before the header is read: where the line starts is not known yet.
[[noreturn]] void first_line_too_long(const std::string& name,
                                      std::size_t max_record) {
  throw input_error(long_line_message(name, 0, max_record));
}

// Mapped input given back once the consumer is done with it: the consumer
// moves the mark on, and a worker between chunks releases the pages before
// it, at least release_bytes at a time. The range is claimed with one
// compare-and-swap, so that two workers never release the same pages and
// no lock is held while the kernel drops them.
class releaser {
public:
  releaser(const release_fn* release, std::size_t at_least)
      : release_(release), at_least_(at_least) {}

  bool on() const { return release_ != nullptr; }

  /// The consumer: the bytes before `offset` are not needed again.
  void keep_from(std::size_t offset) {
    releasable_.store(offset, std::memory_order_release);
  }

  /// A worker between chunks.
  void release_some() {
    if (release_ == nullptr) {
      return;
    }
    std::size_t from = released_.load(std::memory_order_relaxed);
    const std::size_t upto = releasable_.load(std::memory_order_acquire);
    if (upto - from >= at_least_ &&
        released_.compare_exchange_strong(from, upto,
                                          std::memory_order_relaxed)) {
      (*release_)(from, upto);
    }
  }

private:
  const release_fn* release_;
  std::size_t at_least_;
  // The bytes before releasable_ may be released (the consumer moves it
  // on), and those before released_ have been.
  std::atomic<std::size_t> releasable_{0};
  std::atomic<std::size_t> released_{0};
};

// Mapped input: where the chunks are cut, by the workers, under the lock.
class cutter {
public:
  explicit cutter(const pipeline_config& cfg) : cfg_(cfg) {}

  /// The input, as far as a long first line: the prefix and the chunks end
  /// there, and the error comes after them (long_tail).
  void limit(const char* data, std::size_t size) {
    data_ = data;
    const char* longer = long_first_lines(data, size);
    long_tail_ = longer != data + size;
    size_ = static_cast<std::size_t>(longer - data);
  }
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool long_tail() const { return long_tail_; }

  /// The first chunk starts at `from`; true when nothing is left from there.
  bool start_at(const char* from) {
    cut_ = from;
    return cut_ == data_ + size_;
  }

  // Under the lock: the next chunk from cut_ on, ending after a line end (or
  // at the end of the input). A line that runs past the record limit from
  // there is looked for no further: the slot says so, and the chunks stop.
  void cut_next(slot& sl, ring& g) {
    const char* e = data_ + size_;
    const char* b = cut_;
    const char* stop = e;
    bool too_long = false;
    if (static_cast<std::size_t>(e - b) > cfg_.chunk_bytes) {
      const char* from = b + cfg_.chunk_bytes - 1;
      // The line that holds `from` starts at b (a chunk starts a line) or
      // after the last line end before it.
      const char* start = from;
      while (start > b && start[-1] != '\n') {
        --start;
      }
      // Its end is looked for as far as the limit allows, no further.
      const std::size_t limit = cfg_.max_record_bytes;
      const bool longer = static_cast<std::size_t>(e - start) > limit;
      const char* last = longer ? start + limit + 1 : e;
      const void* nl =
          last > from
              ? std::memchr(from, '\n', static_cast<std::size_t>(last - from))
              : nullptr;
      if (nl != nullptr) {
        stop = static_cast<const char*>(nl) + 1;
      } else if (longer) {
        too_long = true; // the lines before it, then the error
        stop = start;
      }
    }
    sl.begin = b;
    sl.end = stop;
    sl.too_long = too_long || (stop == e && long_tail_);
    sl.skipped_lines = 0;
    sl.end_offset = static_cast<std::uint64_t>(stop - data_);
    cut_ = too_long ? e : stop;
    ++g.chunks;
    if (cut_ == e) {
      g.done = true;
    }
  }

private:
  // Where the first line past the limit starts among the first lines, where
  // the header is looked for (a line of a million fields costs the header's
  // search far more than its bytes); e when there is none.
  const char* long_first_lines(const char* data, std::size_t size) const {
    const char* p = data;
    const char* e = data + size;
    for (std::size_t line = 0; line < first_lines_checked && p < e; ++line) {
      const std::size_t left = static_cast<std::size_t>(e - p);
      const std::size_t span = std::min(left, cfg_.max_record_bytes + 1);
      const void* nl = std::memchr(p, '\n', span);
      if (nl == nullptr) {
        return left > cfg_.max_record_bytes ? p : e;
      }
      p = static_cast<const char*>(nl) + 1;
    }
    return e;
  }

  // Lines before the header (blank, comments) past these are held to the
  // limit as the chunks are cut.
  static constexpr std::size_t first_lines_checked = 64;

  const pipeline_config& cfg_;
  const char* data_ = nullptr;
  std::size_t size_ = 0;
  const char* cut_ = nullptr;
  bool long_tail_ = false; // a line past the limit ends the input
};

// Input from a reader: the reader thread fills the free slots, each up to
// its last line end, and hands them to the workers in order. The prefix
// sees the first bytes before any chunk goes out.
class filler {
public:
  filler(ring& g, const pipeline_config& cfg, const std::string& name,
         const reader_fn& read, const prefix_fn& prefix, const ready_fn* ready)
      : g_(g), cfg_(cfg), name_(name), read_(read), prefix_(prefix),
        ready_(ready) {}

  void loop() {
    try {
      for (std::size_t s = 0;;) {
        slot* sl = nullptr;
        {
          std::unique_lock<std::mutex> lock(g_.m);
          g_.reader_cv.wait(lock, [&] {
            return g_.stop || g_.failure != nullptr ||
                   s < g_.consumed + g_.slots.size();
          });
          if (g_.stop || g_.failure != nullptr) {
            return;
          }
          sl = &g_.at(s);
        }
        // Free slots belong to the reader alone.
        fill f;
        if (!read_chunk(sl->buffer, f)) {
          return; // the input has failed or stopped: no more reading
        }
        if (!hand_out(*sl, f)) {
          continue; // all of it before the header: the slot is filled again
        }
        if (f.eof) {
          return;
        }
        ++s;
      }
    } catch (...) {
      g_.fail(std::current_exception());
    }
  }

private:
  static constexpr std::size_t no_long_line = ~std::size_t{0};

  // What one slot's buffer holds once read.
  struct fill {
    std::size_t have = 0;               // bytes in the buffer
    std::size_t line_end = 0;           // one past the last '\n' in [0, have)
    std::size_t long_at = no_long_line; // where a line too long starts
    bool eof = false;
    prefix_result pr;
  };

  // Waits until a read would not block, or the run stops (false).
  bool wait_for_bytes() {
    if (ready_ == nullptr || !*ready_) {
      return true;
    }
    while (!(*ready_)(100)) {
      const std::lock_guard<std::mutex> lock(g_.m);
      if (g_.stop || g_.failure != nullptr) {
        return false;
      }
    }
    return true;
  }

  // The bytes left over from the slot before, then reads until a chunk's
  // worth of whole lines is in hand (or what the source has for now, or the
  // end); while the prefix is pending it decides, on whole lines, whether
  // the header needs more. False when the run stops.
  bool read_chunk(std::vector<char>& buf, fill& f) {
    const std::size_t want = std::max(cfg_.chunk_bytes, 2 * carry_.size());
    if (buf.size() < want) {
      buf.resize(want);
    }
    std::copy(carry_.begin(), carry_.end(), buf.begin());
    f.have = carry_.size();
    std::size_t asked = 0; // line_end when the header wanted more
    for (;;) {
      if (f.have == buf.size()) {
        // A line longer than the buffer: room for it up to the limit.
        buf.resize(
            std::max(buf.size() + 1,
                     std::min(2 * buf.size(),
                              cfg_.max_record_bytes + cfg_.chunk_bytes + 1)));
      }
      if (!wait_for_bytes()) {
        return false;
      }
      const std::size_t got = read_(buf.data() + f.have, buf.size() - f.have);
      if (got == 0) {
        f.eof = true;
      }
      const std::size_t line_before = f.line_end;
      for (std::size_t i = f.have + got; i > f.have; --i) {
        if (buf[i - 1] == '\n') {
          f.line_end = i;
          break;
        }
      }
      const char* longer =
          first_long_line(buf.data() + line_before, buf.data() + f.have,
                          buf.data() + f.have + got, cfg_.max_record_bytes);
      f.have += got;
      if (longer != nullptr) {
        if (prefix_pending_) {
          first_line_too_long(name_, cfg_.max_record_bytes);
        }
        // The lines before it go on, then the error.
        f.long_at = static_cast<std::size_t>(longer - buf.data());
        return true;
      }
      if (!f.eof) {
        // More now, or no whole line yet: read on. Otherwise what is
        // in hand goes on at once, so that a slow writer's lines (and
        // their errors) are seen as they come.
        const bool more_now = f.have < buf.size() &&
                              (ready_ == nullptr || !*ready_ || (*ready_)(0));
        if (f.line_end == asked || more_now) {
          continue;
        }
      }
      if (prefix_pending_) {
        f.pr = prefix_(buf.data(), buf.data() + (f.eof ? f.have : f.line_end),
                       first_, f.eof);
        if (f.pr.more) {
          if (f.eof) {
            open_header(name_, f.pr, prefix_lines_);
          }
          asked = f.line_end; // the whole header first, however long
          continue;
        }
      }
      return true;
    }
  }

  // The slot's chunk, up to its last line end (the rest is carried to the
  // next), goes to the workers. False when the slot holds only lines before
  // the header and is to be filled again.
  bool hand_out(slot& sl, fill& f) {
    const std::vector<char>& buf = sl.buffer;
    const bool too_long = f.long_at != no_long_line;
    f.eof = f.eof || too_long;
    const char* b = buf.data();
    const char* e = too_long ? buf.data() + f.long_at
                    : f.eof  ? buf.data() + f.have
                             : buf.data() + f.line_end;
    carry_.assign(e, static_cast<const char*>(buf.data() + f.have));
    std::size_t skipped = 0;
    first_ = false;
    offset_ += static_cast<std::uint64_t>(e - buf.data());
    if (prefix_pending_) {
      prefix_lines_ += f.pr.skip_lines;
      if (!f.pr.done && !f.eof) {
        // All of it is before the header: no chunk goes out (and this
        // slot is filled again) until the prefix is done, since the
        // prefix may still change the options that workers parse with.
        return false;
      }
      skipped = prefix_lines_;
      prefix_pending_ = false;
      b = f.pr.done ? b + f.pr.skip_bytes : e;
    }
    {
      const std::lock_guard<std::mutex> lock(g_.m);
      sl.begin = b;
      sl.end = e;
      sl.skipped_lines = skipped;
      sl.end_offset = offset_;
      sl.too_long = too_long;
      sl.state = slot_state::ready;
      ++g_.chunks;
      if (f.eof) {
        g_.done = true;
      }
    }
    g_.worker_cv.notify_one();
    return true;
  }

  ring& g_;
  const pipeline_config& cfg_;
  const std::string& name_;
  const reader_fn& read_;
  const prefix_fn& prefix_;
  const ready_fn* ready_;
  std::vector<char> carry_; // the bytes after the last slot's last line end
  bool first_ = true;
  bool prefix_pending_ = true;
  std::size_t prefix_lines_ = 0; // lines that the prefix has taken
  std::uint64_t offset_ = 0;
};

// One run: the prefix step (mapped input), the threads, the workers' loop
// and the consumer's, which hands the chunks on in order.
class engine {
public:
  engine(parse_options& o, const std::string& name, const pipeline_config& cfg,
         const parse_hooks& hooks, unsigned consumer)
      : o_(o), name_(name), cfg_(cfg), hooks_(hooks), consumer_(consumer),
        cutter_(cfg_) {}

  void run(unsigned threads, const char* data, std::size_t size,
           const reader_fn* read, const prefix_fn& prefix,
           const consume_fn& consume, const progress_fn& progress,
           const release_fn& release, const ready_fn* ready,
           const verify_fn* verify) {
    mapped_ = read == nullptr;
    const auto check = [verify] {
      if (verify != nullptr && *verify) {
        (*verify)();
      }
    };
    releaser give_back(release ? &release : nullptr, cfg_.release_bytes);
    in_order order(o_, name_, consume, hooks_, consumer_, cfg_.max_record_bytes,
                   mapped_);
    if (mapped_ && !mapped_prefix(data, size, prefix, check, order)) {
      return;
    }
    const unsigned workers = std::max(1U, threads);
    g_.slots.resize(std::max<std::size_t>(
        2, workers * std::max<std::size_t>(1, cfg_.slots_per_worker)));
    // Before the joiner: the threads that use it are joined first.
    std::unique_ptr<filler> reader;
    std::vector<std::thread> pool;
    struct joiner {
      ring& g;
      std::vector<std::thread>& pool;
      ~joiner() {
        {
          const std::lock_guard<std::mutex> lock(g.m);
          g.stop = true;
        }
        g.wake_all();
        for (std::thread& t : pool) {
          t.join();
        }
      }
    } join{g_, pool};
    if (!mapped_) {
      reader = std::make_unique<filler>(g_, cfg_, name_, *read, prefix, ready);
      pool.emplace_back([r = reader.get()] { r->loop(); });
    }
    for (unsigned i = 0; i < workers; ++i) {
      pool.emplace_back([this, i, &give_back] { worker_loop(i, give_back); });
    }
    consume_all(order, progress, give_back, check);
  }

private:
  // Mapped input, before any thread starts: the prefix takes what to leave
  // out at the start. False when nothing is left after it.
  template <class Check>
  bool mapped_prefix(const char* data, std::size_t size,
                     const prefix_fn& prefix, const Check& check,
                     in_order& order) {
    cutter_.limit(data, size);
    size = cutter_.size();
    const prefix_result pr = prefix(data, data + size, true, true);
    check();
    if (pr.more) {
      open_header(name_, pr);
    }
    const std::size_t skip = pr.done ? pr.skip_bytes : size;
    order.skip_lines(pr.skip_lines);
    if (cutter_.start_at(data + skip)) {
      if (cutter_.long_tail()) {
        order.line_too_long();
      }
      order.finish();
      return false;
    }
    return true;
  }

  // The calling thread: each chunk in input order, as soon as it is parsed,
  // then its slot back to the workers (mapped) or the reader.
  template <class Check>
  void consume_all(in_order& order, const progress_fn& progress,
                   releaser& give_back, const Check& check) {
    progress_info info;
    info.bytes_total = mapped_ ? cutter_.size() : 0;
    for (std::size_t s = 0;; ++s) {
      slot* sl = nullptr;
      {
        std::unique_lock<std::mutex> lock(g_.m);
        g_.consumer_cv.wait(lock, [&] {
          return g_.failure != nullptr ||
                 g_.at(s).state == slot_state::parsed ||
                 (g_.done && s == g_.chunks);
        });
        if (g_.failure != nullptr) {
          std::rethrow_exception(g_.failure);
        }
        if (g_.at(s).state != slot_state::parsed) {
          break; // every chunk is consumed
        }
        sl = &g_.at(s);
      }
      // The slot is the consumer's until it is marked free.
      check();
      order.skip_lines(sl->skipped_lines);
      order.take(sl->begin, sl->end, sl->result);
      if (sl->too_long) {
        order.line_too_long(); // after the chunks before it, and their errors
      }
      info.bytes_done = sl->end_offset;
      if (give_back.on()) {
        // Pages wholly before the next chunk (or the record left open) are
        // not needed again: a worker releases them (release_some).
        const char* keep = order.held() != nullptr ? order.held() : sl->end;
        give_back.keep_from(static_cast<std::size_t>(keep - cutter_.data()));
      }
      if (progress) {
        progress(info);
      }
      {
        const std::lock_guard<std::mutex> lock(g_.m);
        sl->state = slot_state::free;
        ++g_.consumed;
      }
      (mapped_ ? g_.worker_cv : g_.reader_cv).notify_one();
    }
    check();
    order.finish();
  }

  // Under the lock: the next slot to parse, cut from the mapped input or
  // filled by the reader; nullptr when the worker is to stop.
  slot* next_slot(std::unique_lock<std::mutex>& lock) {
    slot* sl = nullptr;
    if (mapped_) {
      g_.worker_cv.wait(lock, [&] {
        return g_.stop || g_.failure != nullptr || g_.done ||
               g_.next < g_.consumed + g_.slots.size();
      });
      if (g_.stop || g_.failure != nullptr || g_.done) {
        return nullptr;
      }
      sl = &g_.at(g_.next);
      cutter_.cut_next(*sl, g_);
    } else {
      g_.worker_cv.wait(lock, [&] {
        return g_.stop || g_.failure != nullptr || g_.next < g_.chunks ||
               g_.done;
      });
      if (g_.stop || g_.failure != nullptr || g_.next >= g_.chunks) {
        return nullptr;
      }
      sl = &g_.at(g_.next);
    }
    ++g_.next;
    return sl;
  }

  void worker_loop(unsigned who, releaser& give_back) {
    try {
      for (;;) {
        slot* sl = nullptr;
        {
          std::unique_lock<std::mutex> lock(g_.m);
          sl = next_slot(lock);
          if (sl == nullptr) {
            return;
          }
          sl->state = slot_state::parsing;
        }
        parse_chunk(sl->begin, sl->end, o_, sl->result);
        if (hooks_.parsed) {
          hooks_.parsed(who, sl->result);
        }
        {
          const std::lock_guard<std::mutex> lock(g_.m);
          sl->state = slot_state::parsed;
        }
        g_.consumer_cv.notify_one();
        give_back.release_some();
      }
    } catch (...) {
      g_.fail(std::current_exception());
    }
  }

  parse_options& o_;
  const std::string& name_;
  pipeline_config cfg_;
  const parse_hooks& hooks_;
  unsigned consumer_; // `who` of the consumer's own parses
  bool mapped_ = false;
  cutter cutter_;
  ring g_;
};

// The configuration with its chunk size settled for `workers`.
pipeline_config settled(pipeline_config c, unsigned workers) {
  if (c.chunk_bytes == 0) {
    c.chunk_bytes = chunk_bytes_for(workers);
  }
  return c;
}

} // namespace

std::size_t chunk_bytes_for(unsigned workers) {
  constexpr std::size_t in_flight = std::size_t{8} << 20;
  constexpr std::size_t smallest = std::size_t{128} << 10;
  constexpr std::size_t largest = std::size_t{1} << 20;
  const std::size_t slots = 2 * std::size_t{std::max(1U, workers)};
  return std::min(largest, std::max(smallest, in_flight / slots));
}

pipeline::pipeline(parse_options& o, std::string name, unsigned threads,
                   const pipeline_config& config, parse_hooks hooks)
    : o_(o), name_(std::move(name)), threads_(threads), config_(config),
      hooks_(std::move(hooks)) {}

void pipeline::run_mapped(const char* data, std::size_t size,
                          const prefix_fn& prefix, const consume_fn& consume,
                          const progress_fn& progress,
                          const release_fn& release, const verify_fn& verify) {
  const pipeline_config cfg = settled(config_, threads_);
  engine e(o_, name_, cfg, hooks_, threads_);
  e.run(size <= cfg.chunk_bytes ? 1U : threads_, data, size, nullptr, prefix,
        consume, progress, release, nullptr, &verify);
}

void pipeline::run_reader(const reader_fn& read, const prefix_fn& prefix,
                          const consume_fn& consume,
                          const progress_fn& progress, const ready_fn& ready) {
  engine e(o_, name_, settled(config_, threads_), hooks_, threads_);
  e.run(threads_, nullptr, 0, &read, prefix, consume, progress, nullptr, &ready,
        nullptr);
}

} // namespace hist
} // namespace xelo
