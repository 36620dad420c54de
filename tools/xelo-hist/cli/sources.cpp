#include "sources.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#if defined(__unix__) || defined(__APPLE__)
#define XELO_HIST_POSIX 1
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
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

bool starts_with(const char* b, const char* e, const char* magic,
                 std::size_t n) {
  return static_cast<std::size_t>(e - b) >= n && std::memcmp(b, magic, n) == 0;
}

bool is_gzip(const char* b, const char* e) {
  return starts_with(b, e, "\x1f\x8b", 2);
}

#if XELO_HIST_POSIX
// A file mapped for reading can shrink under the reader (log rotation by
// copytruncate): touching a page past its new end raises SIGBUS. The
// handler puts zero pages in place of the rest of the mapping and notes it,
// and the reading asks (byte_source::verify) before it uses what it parsed.
struct watched_mapping {
  std::atomic<char*> base{nullptr};
  std::atomic<std::size_t> size{0};
  std::atomic<bool> faulted{false};
};
constexpr std::size_t max_watched = 16;
watched_mapping watched[max_watched];
struct sigaction previous_bus {};
std::size_t bus_page = 4096;

void on_bus(int sig, siginfo_t* info, void* context) {
  char* const at = static_cast<char*>(info->si_addr);
  for (watched_mapping& w : watched) {
    char* const b = w.base.load();
    const std::size_t n = w.size.load();
    if (b != nullptr && at >= b && at < b + n) {
      char* const page =
          b + static_cast<std::size_t>(at - b) / bus_page * bus_page;
      if (::mmap(page, static_cast<std::size_t>(b + n - page), PROT_READ,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1,
                 0) != MAP_FAILED) {
        w.faulted.store(true);
        return;
      }
    }
  }
  // Not a watched mapping: whatever was there before.
  if ((previous_bus.sa_flags & SA_SIGINFO) != 0 &&
      previous_bus.sa_sigaction != nullptr) {
    previous_bus.sa_sigaction(sig, info, context);
    return;
  }
  if (previous_bus.sa_handler != SIG_DFL &&
      previous_bus.sa_handler != SIG_IGN) {
    previous_bus.sa_handler(sig);
    return;
  }
  ::signal(SIGBUS, SIG_DFL); // the fault comes again, with its default end
}

// A slot for [base, base + size), the handler installed; nullptr when every
// slot is taken (the mapping is then read unwatched).
watched_mapping* watch(char* base, std::size_t size) {
  static std::once_flag once;
  std::call_once(once, [] {
    bus_page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    struct sigaction sa {};
    sa.sa_sigaction = on_bus;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGBUS, &sa, &previous_bus);
  });
  static std::mutex m;
  const std::lock_guard<std::mutex> lock(m);
  for (watched_mapping& w : watched) {
    if (w.base.load() == nullptr) {
      w.faulted.store(false);
      w.size.store(size);
      w.base.store(base);
      return &w;
    }
  }
  return nullptr;
}
#endif

// The first bytes of a reader, read ahead to look at its magic bytes, then
// given out again before the rest.
struct peeked {
  reader_fn inner;
  std::vector<char> head;
  std::size_t at = 0;
  std::size_t read(char* p, std::size_t n) {
    if (at < head.size()) {
      const std::size_t k = std::min(n, head.size() - at);
      std::memcpy(p, head.data() + at, k);
      at += k;
      return k;
    }
    return inner(p, n);
  }
  // Reads until the head holds n bytes or the input ends.
  void fill(std::size_t n) {
    std::size_t have = head.size();
    head.resize(n);
    while (have < n) {
      const std::size_t got = inner(head.data() + have, n - have);
      if (got == 0) {
        break;
      }
      have += got;
    }
    head.resize(have);
  }
};

// gzip data inflated as it is read: members in a row make one stream.
class gunzip {
public:
  gunzip(reader_fn inner, std::string name)
      : inner_(std::move(inner)), name_(std::move(name)), in_(1 << 16) {
    if (inflateInit2(&zs_, 15 + 16) != Z_OK) {
      throw input_error(name_ + ": cannot start zlib");
    }
  }
  ~gunzip() { inflateEnd(&zs_); }
  gunzip(const gunzip&) = delete;
  gunzip& operator=(const gunzip&) = delete;

  std::size_t read(char* p, std::size_t n) {
    zs_.next_out = reinterpret_cast<Bytef*>(p);
    zs_.avail_out = static_cast<uInt>(std::min<std::size_t>(n, 1U << 30));
    const uInt asked = zs_.avail_out;
    while (zs_.avail_out == asked) {
      if (zs_.avail_in == 0 && !eof_) {
        const std::size_t got =
            inner_(reinterpret_cast<char*>(in_.data()), in_.size());
        if (got == 0) {
          eof_ = true;
        }
        zs_.next_in = in_.data();
        zs_.avail_in = static_cast<uInt>(got);
      }
      if (zs_.avail_in == 0 && eof_) {
        if (!member_done_) {
          throw input_error(name_ + ": the gzip data is cut short");
        }
        break;
      }
      if (member_done_ && *zs_.next_in == 0) {
        // Zero bytes after a member (tape blocks, preallocated files) end
        // the data, as gzip -d takes them; anything else after them is bad.
        while (zs_.avail_in != 0 && *zs_.next_in == 0) {
          ++zs_.next_in;
          --zs_.avail_in;
        }
        if (zs_.avail_in != 0) {
          throw input_error(name_ + ": bad gzip data: trailing garbage after "
                                    "zero padding");
        }
        padding_ = true;
        continue;
      }
      if (member_done_) {
        if (padding_) {
          throw input_error(name_ + ": bad gzip data: trailing garbage after "
                                    "zero padding");
        }
        // Another member follows.
        inflateReset(&zs_);
        member_done_ = false;
      }
      const int ret = inflate(&zs_, Z_NO_FLUSH);
      if (ret == Z_STREAM_END) {
        member_done_ = true;
      } else if (ret != Z_OK && ret != Z_BUF_ERROR) {
        throw input_error(
            name_ + ": bad gzip data" +
            (zs_.msg != nullptr ? std::string(": ") + zs_.msg : std::string()));
      }
    }
    return asked - zs_.avail_out;
  }

  /// Compressed bytes in hand, not yet inflated.
  bool pending() const { return zs_.avail_in != 0; }

private:
  reader_fn inner_;
  std::string name_;
  std::vector<Bytef> in_;
  z_stream zs_{};
  bool eof_ = false;
  bool member_done_ = false;
  bool padding_ = false; // zero padding seen after the last member
};

// Looks at the first bytes of a reader: gzip is inflated, everything else
// is read as it comes.
void stream_source(byte_source& s, reader_fn inner, const std::string& name,
                   const ready_fn& inner_ready) {
  auto head = std::make_shared<peeked>();
  head->inner = std::move(inner);
  // A first byte that cannot start gzip data decides at once: a writer
  // that stops after it must still hear about it (a lone NUL byte).
  head->fill(1);
  if (!head->head.empty() && head->head[0] == '\x1f') {
    head->fill(2);
  }
  const auto head_ready = [head, inner_ready](int wait_ms) {
    return head->at < head->head.size() || !inner_ready || inner_ready(wait_ms);
  };
  if (is_gzip(head->head.data(), head->head.data() + head->head.size())) {
    auto z = std::make_shared<gunzip>(
        [head](char* p, std::size_t n) { return head->read(p, n); }, name);
    s.read = [z](char* p, std::size_t n) { return z->read(p, n); };
    s.ready = [z, head_ready](int wait_ms) {
      return z->pending() || head_ready(wait_ms);
    };
    s.gzip = true;
    return;
  }
  s.read = [head](char* p, std::size_t n) { return head->read(p, n); };
  s.ready = head_ready;
}

} // namespace

bool same_file(const std::string& a, const std::string& b) {
#if XELO_HIST_POSIX
  const auto identity = [](const std::string& path, struct stat& st) {
    return path == "-" ? ::fstat(0, &st) == 0 : ::stat(path.c_str(), &st) == 0;
  };
  struct stat sa {};
  struct stat sb {};
  return identity(a, sa) && identity(b, sb) && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
#else
  if (a == "-" || b == "-") {
    return false; // standard input has no path to compare here
  }
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
#endif
}

void refuse_outputs_among_inputs(const tool_options& o) {
  for (const std::string& out : output_files(o)) {
    for (const std::string& in : o.files) {
      if (same_file(in, out)) {
        throw usage_error(
            out + ": is also an input" +
            (in == "-" ? std::string(" (standard input)") : std::string()) +
            "; writing it would destroy the data");
      }
    }
  }
}

byte_source open_source(const std::string& path, const std::string& name) {
  byte_source s;
#if XELO_HIST_POSIX
  int fd = 0;
  if (path != "-") {
    fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) {
      throw input_error(name + ": cannot open: " + std::strerror(errno));
    }
  }
  struct closer {
    explicit closer(int f) : fd(f) {}
    closer(const closer&) = delete;
    closer& operator=(const closer&) = delete;
    ~closer() {
      if (fd != 0) {
        ::close(fd);
      }
    }
    int fd;
  };
  auto close_fd = std::make_shared<closer>(fd);
  s.owner = close_fd;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    throw input_error(name + ": cannot read: " + std::strerror(errno));
  }
  if (S_ISDIR(st.st_mode)) {
    throw input_error(name + ": is a directory");
  }
  char magic[2] = {0, 0};
  const bool regular = S_ISREG(st.st_mode) && st.st_size > 0;
  const bool gz =
      regular && ::pread(fd, magic, 2, 0) == 2 && is_gzip(magic, magic + 2);
  if (regular && !gz) {
    const auto size = static_cast<std::size_t>(st.st_size);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map != MAP_FAILED) {
      watched_mapping* const w = watch(static_cast<char*>(map), size);
      struct unmapper {
        unmapper(void* m, std::size_t k, watched_mapping* wm)
            : p(m), n(k), w(wm) {}
        unmapper(const unmapper&) = delete;
        unmapper& operator=(const unmapper&) = delete;
        ~unmapper() {
          if (w != nullptr) {
            w->base.store(nullptr);
          }
          ::munmap(p, n);
        }
        void* p;
        std::size_t n;
        watched_mapping* w;
      };
      // The mapping outlives the descriptor's use: both are kept.
      s.owner = std::make_shared<
          std::pair<std::shared_ptr<unmapper>, std::shared_ptr<closer>>>(
          std::make_shared<unmapper>(map, size, w), close_fd);
      const int mapped_fd = fd;
      s.verify = [w, mapped_fd, size, name] {
        struct stat now {};
        if ((w != nullptr && w->faulted.load()) ||
            (::fstat(mapped_fd, &now) == 0 &&
             static_cast<std::size_t>(now.st_size) < size)) {
          throw input_error(name + ": file shrank while being read");
        }
      };
      ::madvise(map, size, MADV_SEQUENTIAL);
      const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
      char* base = static_cast<char*>(map);
      // Pages wholly parsed leave the process's resident set, so memory
      // stays flat however large the file.
      s.release = [base, page](std::size_t from, std::size_t to) {
        const std::size_t b = from / page * page;
        const std::size_t e = to / page * page;
        if (e > b) {
          ::madvise(base + b, e - b, MADV_DONTNEED);
        }
      };
      s.data = base;
      s.size = size;
      s.mapped = true;
      return s;
    }
  }
  const ready_fn fd_ready = [fd](int wait_ms) {
    pollfd p{fd, POLLIN, 0};
    // An error or a hang-up is "ready" too: the read then tells it.
    return ::poll(&p, 1, wait_ms) != 0;
  };
#if defined(F_SETPIPE_SZ)
  if (S_ISFIFO(st.st_mode)) {
    // A larger pipe buffer: fewer, larger reads and fewer switches between
    // the writer and the reader. Only speed depends on it.
    (void)::fcntl(fd, F_SETPIPE_SZ, 1 << 20);
  }
#endif
  stream_source(
      s,
      [fd, name](char* p, std::size_t n) -> std::size_t {
        for (;;) {
          const ssize_t got = ::read(fd, p, n);
          if (got >= 0) {
            return static_cast<std::size_t>(got);
          }
          if (errno != EINTR) {
            throw input_error(name + ": read error: " + std::strerror(errno));
          }
        }
      },
      name, fd_ready);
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
    explicit closer(std::FILE* file) : f(file) {}
    closer(const closer&) = delete;
    closer& operator=(const closer&) = delete;
    ~closer() {
      if (f != stdin) {
        std::fclose(f);
      }
    }
    std::FILE* f;
  };
  s.owner = std::make_shared<closer>(f);
  stream_source(s,
                [f, name](char* p, std::size_t n) -> std::size_t {
                  const std::size_t got = std::fread(p, 1, n, f);
                  if (got == 0 && std::ferror(f)) {
                    throw input_error(name +
                                      ": read error: " + std::strerror(errno));
                  }
                  return got;
                },
                name, {});
#endif
  return s;
}

} // namespace hist
} // namespace xelo
