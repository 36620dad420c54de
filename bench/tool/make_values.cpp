// make_values: writes N values, one a line, for the tool benchmark.
//
//   make_values N [FORM] > values.txt
//
// FORM is "short" (the default: six decimals), "four" (three decimals:
// four significant digits for most values), "full" (17 significant
// digits, as %.17g, Python's repr and numpy's savetxt write full-precision
// numbers), "whole-weights" (each value with a whole weight 0 to 9) or
// "real-weights" (each value with a weight such as 0.75 or 3.5).
//
// The values are a fixed-seed mixture of two normal distributions (70 %
// around 0 with sigma 1, 30 % around 4 with sigma 0.7, like the demo's
// sample), written with six decimals: about 9 bytes a line. The generator
// and the transform are spelled out here rather than taken from <random>'s
// distributions, whose algorithms differ between standard libraries, so that
// every build writes the same file.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// A uniform double in (0, 1): 53 random bits, never 0, so that log() is
// finite.
double uniform(std::mt19937_64& rng) {
  return (static_cast<double>(rng() >> 11) + 0.5) * 0x1p-53;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: make_values N [short|four|full|whole-weights|"
                         "real-weights]\n");
    return 2;
  }
  const std::string form = argc == 3 ? argv[2] : "short";
  if (form != "short" && form != "four" && form != "full" &&
      form != "whole-weights" && form != "real-weights") {
    std::fprintf(stderr, "make_values: unknown form '%s'\n", form.c_str());
    return 2;
  }
  char* end = nullptr;
  const unsigned long long n = std::strtoull(argv[1], &end, 10);
  if (*argv[1] == '\0' || *end != '\0') {
    std::fprintf(stderr, "make_values: '%s' is not a count\n", argv[1]);
    return 2;
  }
  std::mt19937_64 rng(20261222);
  const double two_pi = 6.283185307179586;
  std::vector<char> buffer(1 << 20);
  std::size_t used = 0;
  for (unsigned long long i = 0; i < n; ++i) {
    // Box-Muller: one normal deviate from two uniforms.
    const double z = std::sqrt(-2.0 * std::log(uniform(rng))) *
                     std::cos(two_pi * uniform(rng));
    const double x = uniform(rng) < 0.7 ? z : 4.0 + 0.7 * z;
    if (buffer.size() - used < 64) {
      std::fwrite(buffer.data(), 1, used, stdout);
      used = 0;
    }
    char* const first = buffer.data() + used;
    char* const last = buffer.data() + buffer.size();
    const auto r =
        form == "full"
            ? std::to_chars(first, last, x, std::chars_format::general, 17)
            : std::to_chars(first, last, x, std::chars_format::fixed,
                            form == "four" ? 3 : 6);
    char* q = r.ptr;
    if (form == "whole-weights" || form == "real-weights") {
      // The same weights in both forms, up to the fraction: 0 to 9, or
      // that plus a quarter, a half or three quarters.
      const std::uint64_t w = rng() % 40;
      *q++ = ' ';
      *q++ = static_cast<char>('0' + w / 4);
      if (form == "real-weights") {
        static const char* const quarters[] = {".0", ".25", ".5", ".75"};
        for (const char* c = quarters[w % 4]; *c != '\0'; ++c) {
          *q++ = *c;
        }
      }
    }
    *q = '\n';
    used += static_cast<std::size_t>(q + 1 - first);
  }
  std::fwrite(buffer.data(), 1, used, stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::perror("make_values: write");
    return 1;
  }
  return 0;
}
