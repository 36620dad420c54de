// Long random operation sequences against the naive model of the
// documented rules: pseudo-random inputs through the fuzzer's own decoder
// (fuzz/fuzz_histogram.cpp), which applies each operation to two
// histograms and to the model and stops the process at the first
// difference, with the step and the difference on standard error.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size);

namespace {

TEST(RandomOperations, AgreeWithTheModel) {
  std::mt19937_64 rng(20261222);
  for (int run = 0; run < 400; ++run) {
    // Byte values are skewed towards the small ones, which the decoder
    // reads as grid values, small counts and common operations, so that
    // values meet boundaries and layouts repeat edges.
    std::vector<std::uint8_t> input(64 + rng() % 2048);
    for (std::uint8_t& b : input) {
      const std::uint64_t r = rng();
      b = static_cast<std::uint8_t>((r & 3U) == 0 ? (r >> 8) : (r >> 8) % 64);
    }
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  SUCCEED();
}

} // namespace
