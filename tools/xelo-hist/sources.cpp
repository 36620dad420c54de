/*
 * Opens an input by path, or standard input for "-", and hands back a byte_source that works in
 * one of two ways. On POSIX systems a non-empty regular file that is not gzip is mapped and
 * offered as data and size, with release to drop parsed pages. Everything else goes through
 * stream_source, which looks at the first two bytes and sets read to a plain or an inflating
 * reader. The source's owner holds the descriptor, mapping or FILE, so it must live as long as the
 * data or the reader is used. Failures are raised as input_error.
 */
#include "sources.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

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

bool starts_with(const char* b, const char* e, const char* magic,
                 std::size_t n) {
  return static_cast<std::size_t>(e - b) >= n && std::memcmp(b, magic, n) == 0;
}

bool is_gzip(const char* b, const char* e) {
  return starts_with(b, e, "\x1f\x8b", 2);
}

// The first bytes of a reader, read ahead to look at its magic bytes, then
// given out again before the rest.
struct peeked {
  reader_fn inner;
  std::vector<char> head;
  std::size_t at = 0;
  // May return fewer bytes than asked: the head is given out alone, without topping up from inner.
  // A return of 0 for a nonzero n means the end.
  std::size_t read(char* p, std::size_t n) {
    if (at < head.size()) {
      const std::size_t k = std::min(n, head.size() - at);
      std::memcpy(p, head.data() + at, k);
      at += k;
      return k;
    }
    return inner(p, n);
  }
  // A pipe may deliver a single byte at a time, so this loops until n bytes or the end. A shorter
  // input leaves a shorter head, which the length test in starts_with then handles.
  void fill(std::size_t n) {
    head.resize(n);
    std::size_t have = 0;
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
    // 15 is the largest window and adding 16 makes zlib accept the gzip wrapper only.
    if (inflateInit2(&zs_, 15 + 16) != Z_OK) {
      throw input_error(name_ + ": cannot start zlib");
    }
  }
  ~gunzip() { inflateEnd(&zs_); }
  // zlib's internal state points back at the z_stream it was set up with, so a copied object would
  // not work.
  gunzip(const gunzip&) = delete;
  gunzip& operator=(const gunzip&) = delete;

  // Loops until at least one byte comes out, since a step may consume only header bytes and a
  // return of 0 has to mean the end. n must not be 0.
  std::size_t read(char* p, std::size_t n) {
    zs_.next_out = reinterpret_cast<Bytef*>(p);
    // zlib counts in uInt, so a larger request is cut to 1 GiB; the caller simply reads again.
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
        // The end of input is proper only right after a complete member; anywhere else the data
        // was truncated.
        if (!member_done_) {
          throw input_error(name_ + ": the gzip data is cut short");
        }
        break;
      }
      // Input is left after a finished member, so it has to begin a new gzip header; other bytes
      // make inflate fail and raise an error. The reset keeps next_in and avail_in, so no input is
      // lost.
      if (member_done_) {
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

private:
  reader_fn inner_;
  std::string name_;
  std::vector<Bytef> in_;
  // Zeroed before inflateInit2, which reads the allocator fields; null selects zlib's own.
  z_stream zs_{};
  bool eof_ = false;
  bool member_done_ = false;
};

// Looks at the first bytes of a reader: gzip is inflated, everything else
// is read as it comes.
void stream_source(byte_source& s, reader_fn inner, const std::string& name) {
  // Shared ownership keeps the head and the inflater alive inside s.read after this function has
  // returned.
  auto head = std::make_shared<peeked>();
  head->inner = std::move(inner);
  head->fill(2);
  if (is_gzip(head->head.data(), head->head.data() + head->head.size())) {
    auto z = std::make_shared<gunzip>(
        [head](char* p, std::size_t n) { return head->read(p, n); }, name);
    s.read = [z](char* p, std::size_t n) { return z->read(p, n); };
    s.gzip = true;
    return;
  }
  s.read = [head](char* p, std::size_t n) { return head->read(p, n); };
}

} // namespace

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
      // Descriptor 0 is standard input, which was not opened here and stays open.
      if (fd != 0) {
        ::close(fd);
      }
    }
    int fd;
  };
  // Takes charge of the descriptor before the checks below, so that each throw still closes it.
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
  // A mapping of length 0 fails, so an empty file is streamed. So are special files, such as those
  // under /proc, that report size 0 yet have contents.
  const bool regular = S_ISREG(st.st_mode) && st.st_size > 0;
  // pread leaves the file position alone, so a gzip file is still streamed with its magic bytes in
  // place.
  const bool gz =
      regular && ::pread(fd, magic, 2, 0) == 2 && is_gzip(magic, magic + 2);
  if (regular && !gz) {
    const auto size = static_cast<std::size_t>(st.st_size);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    // A failed mapping is no error: control falls through to streaming.
    if (map != MAP_FAILED) {
      struct unmapper {
        unmapper(void* m, std::size_t k) : p(m), n(k) {}
        unmapper(const unmapper&) = delete;
        unmapper& operator=(const unmapper&) = delete;
        ~unmapper() { ::munmap(p, n); }
        void* p;
        std::size_t n;
      };
      // The mapping outlives the descriptor's use: both are kept.
      s.owner = std::make_shared<
          std::pair<std::shared_ptr<unmapper>, std::shared_ptr<closer>>>(
          std::make_shared<unmapper>(map, size), close_fd);
      ::madvise(map, size, MADV_SEQUENTIAL);
      const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
      char* base = static_cast<char*>(map);
      // Pages wholly parsed leave the process's resident set, so memory
      // stays flat however large the file.
      s.release = [base, page](std::size_t from, std::size_t to) {
        // Both ends round down, so a page that is only partly parsed stays until a later call.
        // With 4096-byte pages, 5000 to 13000 drops bytes 4096 to 12287. A dropped page that is
        // touched again is read back from the file.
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
          // A signal may interrupt the read before any data arrives; that is retried and not
          // reported.
          if (errno != EINTR) {
            throw input_error(name + ": read error: " + std::strerror(errno));
          }
        }
      },
      name);
#else
  std::FILE* f = stdin;
  if (path != "-") {
    // With the error code overload a missing path does not throw here; fopen then fails and gives
    // the reason.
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
  stream_source(
      s,
      [f, name](char* p, std::size_t n) -> std::size_t {
        const std::size_t got = std::fread(p, 1, n, f);
        // Bytes read before an error are delivered first; the error is raised by the call that
        // gets none.
        if (got == 0 && std::ferror(f)) {
          throw input_error(name + ": read error: " + std::strerror(errno));
        }
        return got;
      },
      name);
#endif
  return s;
}

} // namespace hist
} // namespace xelo
