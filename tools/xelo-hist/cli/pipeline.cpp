#include "pipeline.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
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

class engine {
public:
  engine(parse_options& o, const std::string& name, const pipeline_config& cfg,
         const parse_hooks& hooks, unsigned consumer)
      : o_(o), name_(name), cfg_(cfg), hooks_(hooks), consumer_(consumer) {}

  void run(unsigned threads, const char* data, std::size_t size,
           const reader_fn* read, const prefix_fn& prefix,
           const consume_fn& consume, const progress_fn& progress,
           const release_fn& release, const ready_fn* ready,
           const verify_fn* verify) {
    mapped_ = read == nullptr;
    read_ = read;
    ready_ = ready;
    prefix_ = &prefix;
    data_ = data;
    size_ = size;
    const auto check = [verify] {
      if (verify != nullptr && *verify) {
        (*verify)();
      }
    };
    release_ = release ? &release : nullptr;
    in_order order(o_, name_, consume, hooks_, consumer_, cfg_.max_record_bytes,
                   mapped_);
    if (mapped_) {
      // The input as far as a long first line: the prefix and the chunks
      // end there, and the error comes after them.
      const char* longer = long_first_lines(data, size);
      long_tail_ = longer != data + size;
      size = static_cast<std::size_t>(longer - data);
      size_ = size;
      const prefix_result pr = prefix(data, data + size, true, true);
      check();
      if (pr.more) {
        open_header(pr);
      }
      const std::size_t skip = pr.done ? pr.skip_bytes : size;
      cut_ = data + skip;
      order.skip_lines(pr.skip_lines);
      if (cut_ == data + size) {
        if (long_tail_) {
          order.line_too_long();
        }
        order.finish();
        return;
      }
    }
    const unsigned workers = std::max(1U, threads);
    slots_.resize(std::max<std::size_t>(
        2, workers * std::max<std::size_t>(1, cfg_.slots_per_worker)));
    std::vector<std::thread> pool;
    struct joiner {
      engine& e;
      std::vector<std::thread>& pool;
      ~joiner() {
        {
          const std::lock_guard<std::mutex> lock(e.m_);
          e.stop_ = true;
        }
        e.wake_all();
        for (std::thread& t : pool) {
          t.join();
        }
      }
    } join{*this, pool};
    if (!mapped_) {
      pool.emplace_back([this] { reader_loop(); });
    }
    for (unsigned i = 0; i < workers; ++i) {
      pool.emplace_back([this, i] { worker_loop(i); });
    }

    progress_info info;
    info.bytes_total = mapped_ ? size_ : 0;
    for (std::size_t s = 0;; ++s) {
      slot* sl = nullptr;
      {
        std::unique_lock<std::mutex> lock(m_);
        consumer_cv_.wait(lock, [&] {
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
      check();
      order.skip_lines(sl->skipped_lines);
      order.take(sl->begin, sl->end, sl->result);
      if (sl->too_long) {
        order.line_too_long(); // after the chunks before it, and their errors
      }
      info.bytes_done = sl->end_offset;
      if (release_ != nullptr) {
        // Pages wholly before the next chunk (or the record left open) are
        // not needed again: a worker releases them (release_some).
        const char* keep = order.held() != nullptr ? order.held() : sl->end;
        releasable_.store(static_cast<std::size_t>(keep - data_),
                          std::memory_order_release);
      }
      if (progress) {
        progress(info);
      }
      {
        const std::lock_guard<std::mutex> lock(m_);
        sl->state = slot_state::free;
        ++consumed_;
      }
      (mapped_ ? worker_cv_ : reader_cv_).notify_one();
    }
    check();
    order.finish();
  }

private:
  // lines_before: the lines of earlier calls of the prefix (all skipped).
  [[noreturn]] void open_header(const prefix_result& pr,
                                std::size_t lines_before = 0) const {
    throw input_error(name_ + ":" +
                      std::to_string(lines_before + pr.skip_lines + 1) +
                      ": a quoted field of the header has no closing quote");
  }

  // Reader mode: waits until a read would not block, or the run stops
  // (false).
  bool wait_for_bytes() {
    if (ready_ == nullptr || !*ready_) {
      return true;
    }
    while (!(*ready_)(100)) {
      const std::lock_guard<std::mutex> lock(m_);
      if (stop_ || failure_ != nullptr) {
        return false;
      }
    }
    return true;
  }

  // Mapped mode: where the first line past the limit starts among the first
  // lines, where the header is looked for (a line of a million fields costs
  // the header's search far more than its bytes); e when there is none.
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

  // Before the header is read: where the line starts is not known yet.
  [[noreturn]] void line_too_long() const {
    throw input_error(long_line_message(name_, 0, cfg_.max_record_bytes));
  }

  // For a change that every thread must see: a failure, the stop.
  void wake_all() {
    consumer_cv_.notify_all();
    worker_cv_.notify_all();
    reader_cv_.notify_all();
  }

  void fail(std::exception_ptr e) {
    {
      const std::lock_guard<std::mutex> lock(m_);
      if (failure_ == nullptr) {
        failure_ = std::move(e);
      }
    }
    wake_all();
  }

  // A worker between chunks: the pages that the consumer is done with go
  // back, at least release_bytes at a time. The range is claimed with one
  // compare-and-swap, so that two workers never release the same pages and
  // no lock is held while the kernel drops them.
  void release_some() {
    if (release_ == nullptr) {
      return;
    }
    std::size_t from = released_.load(std::memory_order_relaxed);
    const std::size_t upto = releasable_.load(std::memory_order_acquire);
    if (upto - from >= cfg_.release_bytes &&
        released_.compare_exchange_strong(from, upto,
                                          std::memory_order_relaxed)) {
      (*release_)(from, upto);
    }
  }

  void worker_loop(unsigned who) {
    try {
      for (;;) {
        slot* sl = nullptr;
        {
          std::unique_lock<std::mutex> lock(m_);
          if (mapped_) {
            worker_cv_.wait(lock, [&] {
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
            worker_cv_.wait(lock, [&] {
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
        if (hooks_.parsed) {
          hooks_.parsed(who, sl->result);
        }
        {
          const std::lock_guard<std::mutex> lock(m_);
          sl->state = slot_state::parsed;
        }
        consumer_cv_.notify_one();
        release_some();
      }
    } catch (...) {
      fail(std::current_exception());
    }
  }

  // Mapped mode, under the lock: the next chunk from cut_ on, ending after
  // a line end (or at the end of the input). A line that runs past the
  // record limit from there is looked for no further: the slot says so,
  // and the chunks stop.
  void cut_next(slot& sl) {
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
    ++chunks_;
    if (cut_ == e) {
      done_ = true;
    }
  }

  static constexpr std::size_t no_long_line = ~std::size_t{0};
  // Lines before the header (blank, comments) past these are held to the
  // limit as the chunks are cut.
  static constexpr std::size_t first_lines_checked = 64;

  void reader_loop() {
    try {
      std::vector<char> carry;
      bool first = true;
      bool prefix_pending = true;
      std::size_t prefix_lines = 0; // lines that the prefix has taken
      std::uint64_t offset = 0;
      for (std::size_t s = 0;;) {
        slot* sl = nullptr;
        {
          std::unique_lock<std::mutex> lock(m_);
          reader_cv_.wait(lock, [&] {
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
        const std::size_t want = std::max(cfg_.chunk_bytes, 2 * carry.size());
        if (buf.size() < want) {
          buf.resize(want);
        }
        std::copy(carry.begin(), carry.end(), buf.begin());
        std::size_t have = carry.size();
        bool eof = false;
        std::size_t line_end = 0; // one past the last '\n' in [0, have)
        std::size_t asked = 0;    // line_end when the header wanted more
        std::size_t long_at = no_long_line; // where a line too long starts
        prefix_result pr;
        for (;;) {
          if (have == buf.size()) {
            // A line longer than the buffer: room for it up to the limit.
            buf.resize(
                std::max(buf.size() + 1,
                         std::min(2 * buf.size(), cfg_.max_record_bytes +
                                                      cfg_.chunk_bytes + 1)));
          }
          if (!wait_for_bytes()) {
            return; // the input has failed or stopped: no more reading
          }
          const std::size_t got =
              (*read_)(buf.data() + have, buf.size() - have);
          if (got == 0) {
            eof = true;
          }
          const std::size_t line_before = line_end;
          for (std::size_t i = have + got; i > have; --i) {
            if (buf[i - 1] == '\n') {
              line_end = i;
              break;
            }
          }
          const char* longer =
              first_long_line(buf.data() + line_before, buf.data() + have,
                              buf.data() + have + got, cfg_.max_record_bytes);
          have += got;
          if (longer != nullptr) {
            if (prefix_pending) {
              line_too_long();
            }
            // The lines before it go on, then the error.
            long_at = static_cast<std::size_t>(longer - buf.data());
            break;
          }
          if (!eof) {
            // More now, or no whole line yet: read on. Otherwise what is
            // in hand goes on at once, so that a slow writer's lines (and
            // their errors) are seen as they come.
            const bool more_now =
                have < buf.size() &&
                (ready_ == nullptr || !*ready_ || (*ready_)(0));
            if (line_end == asked || more_now) {
              continue;
            }
          }
          if (prefix_pending) {
            pr = (*prefix_)(buf.data(), buf.data() + (eof ? have : line_end),
                            first, eof);
            if (pr.more) {
              if (eof) {
                open_header(pr, prefix_lines);
              }
              asked = line_end; // the whole header first, however long
              continue;
            }
          }
          break;
        }
        const bool too_long = long_at != no_long_line;
        eof = eof || too_long;
        const char* b = buf.data();
        const char* e = too_long ? buf.data() + long_at
                        : eof    ? buf.data() + have
                                 : buf.data() + line_end;
        carry.assign(e, static_cast<const char*>(buf.data() + have));
        std::size_t skipped = 0;
        first = false;
        offset += static_cast<std::uint64_t>(e - buf.data());
        if (prefix_pending) {
          prefix_lines += pr.skip_lines;
          if (!pr.done && !eof) {
            // All of it is before the header: no chunk goes out (and this
            // slot is filled again) until the prefix is done, since the
            // prefix may still change the options that workers parse with.
            continue;
          }
          skipped = prefix_lines;
          prefix_pending = false;
          b = pr.done ? b + pr.skip_bytes : e;
        }
        {
          const std::lock_guard<std::mutex> lock(m_);
          sl->begin = b;
          sl->end = e;
          sl->skipped_lines = skipped;
          sl->end_offset = offset;
          sl->too_long = too_long;
          sl->state = slot_state::ready;
          ++chunks_;
          if (eof) {
            done_ = true;
          }
        }
        worker_cv_.notify_one();
        if (eof) {
          return;
        }
        ++s;
      }
    } catch (...) {
      fail(std::current_exception());
    }
  }

  parse_options& o_;
  const std::string& name_;
  pipeline_config cfg_;
  const parse_hooks& hooks_;
  unsigned consumer_; // `who` of the consumer's own parses
  bool mapped_ = false;
  const char* data_ = nullptr;
  std::size_t size_ = 0;
  const char* cut_ = nullptr;
  bool long_tail_ = false; // mapped: a line past the limit ends the input
  const reader_fn* read_ = nullptr;
  const ready_fn* ready_ = nullptr;
  const prefix_fn* prefix_ = nullptr;
  const release_fn* release_ = nullptr;
  // Mapped input: the bytes before releasable_ may be released (the
  // consumer moves it on), and those before released_ have been.
  std::atomic<std::size_t> releasable_{0};
  std::atomic<std::size_t> released_{0};

  std::mutex m_;
  // One condition each for the consumer (a chunk is parsed), the workers (a
  // chunk to parse or, mapped, a slot to cut into) and the reader (a free
  // slot): each change wakes one thread that can act on it, not all.
  std::condition_variable consumer_cv_;
  std::condition_variable worker_cv_;
  std::condition_variable reader_cv_;
  std::vector<slot> slots_;
  std::size_t chunks_ = 0;   // chunks made (cut or read)
  std::size_t next_ = 0;     // next chunk for a worker
  std::size_t consumed_ = 0; // chunks the consumer has finished
  bool done_ = false;        // the last chunk is made
  bool stop_ = false;
  std::exception_ptr failure_;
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
