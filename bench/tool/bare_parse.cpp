// bare_parse: the floor the tool is measured against. One core, the file
// mapped into memory, std::from_chars over every number, and a running sum:
// the least work any program must do to read the numbers of a text file.
//
//   bare_parse FILE
//
// Prints the count and the sum (so that the loop cannot be left out).
#include <charconv>
#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bare_parse FILE\n");
    return 2;
  }
  const int fd = open(argv[1], O_RDONLY);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0) {
    std::perror(argv[1]);
    return 2;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  const char* p = "";
  if (size > 0) {
    void* const map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) {
      std::perror("mmap");
      return 2;
    }
    madvise(map, size, MADV_SEQUENTIAL);
    p = static_cast<const char*>(map);
  }
  const char* const end = p + size;
  unsigned long long count = 0;
  double sum = 0.0;
  while (p < end) {
    if (*p == ' ' || *p == '\n' || *p == '\t' || *p == '\r') {
      ++p;
      continue;
    }
    double x = 0.0;
    const auto r = std::from_chars(p, end, x);
    if (r.ec != std::errc()) {
      std::fprintf(stderr, "bare_parse: not a number at byte %td\n",
                   p - (end - size));
      return 2;
    }
    sum += x;
    ++count;
    p = r.ptr;
  }
  std::printf("%llu values, sum %.17g\n", count, sum);
  return 0;
}
