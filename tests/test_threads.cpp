// One shared histogram read from several threads at once through its const
// members, and distinct histograms filled in parallel. Run under the tsan
// preset, ThreadSanitizer reports any data race.
#include <xelo/misc/histogram.h>
#include <xelo/misc/version.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "support.h"

namespace {

using xelo::misc::histogram;
using dvec = xelo::dense1D<double, 8>;

// Runs eight threads over histograms and asserts only on the main thread, once every thread is
// joined. The expected values come from a single thread: the first test takes them before its pool
// starts, the second replays the same calls on one more histogram.
constexpr int threads = 8;

using xelo_test::ramp;

TEST(Threads, ConstMembersOfOneHistogramRunConcurrently) {
  histogram h(50, ramp(1001, 0.0, 0.1));
  const histogram& shared = h;
  const unsigned total = shared.total_hits();
  const double mean = shared.mean_value();
  std::atomic<int> wrong{0};
  std::vector<std::thread> pool;
  pool.reserve(threads);
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (int round = 0; round < 200; ++round) {
        unsigned sum = shared.smaller() + shared.larger();
        for (std::size_t i = 0; i < shared.bins(); ++i) {
          // all_hits() is read too, but 0U times its element adds nothing: sum stays smaller +
          // larger + the bins' hits.
          sum += shared.hits(i) + 0U * shared.all_hits()[i];
        }
        const bool ok =
            sum == total && shared.total_hits() == total &&
            shared.mean_value() == mean &&
            shared.lower_bin_bound(0) == shared.bin_boundaries()[0] &&
            shared.min_value() == 0.0 && shared.max_value() == 100.0 &&
            std::strcmp(xelo::misc::version(), "5.4.1.0") == 0;
        if (!ok) {
          ++wrong;
        }
      }
    });
  }
  for (std::thread& t : pool) {
    t.join();
  }
  EXPECT_EQ(wrong.load(), 0);
}

TEST(Threads, DistinctHistogramsFillInParallel) {
  const dvec edges = ramp(101, 0.0, 1.0);
  const dvec values = ramp(10000, -0.5, 0.0125);
  std::vector<histogram> own(threads, histogram(edges));
  std::vector<std::thread> pool;
  pool.reserve(threads);
  for (int t = 0; t < threads; ++t) {
    // t is copied since the loop changes it while threads run; what is captured by reference
    // outlives the joins.
    pool.emplace_back([&, t] {
      // own has its full size before the first thread starts, so this reference stays valid, and
      // each thread has its own element.
      histogram& h = own[static_cast<std::size_t>(t)];
      for (int round = 0; round < 20; ++round) {
        h.process(values);
        for (std::size_t i = 0; i < values.size(); i += 7) {
          h.process(values[i], 2U);
        }
      }
      histogram copy(h);
      h = copy;
    });
  }
  for (std::thread& t : pool) {
    t.join();
  }
  histogram alone(edges);
  // Same calls, same order as in the threads: the mean is compared exactly, and floating-point
  // sums can round differently in another order.
  for (int round = 0; round < 20; ++round) {
    alone.process(values);
    for (std::size_t i = 0; i < values.size(); i += 7) {
      alone.process(values[i], 2U);
    }
  }
  for (const histogram& h : own) {
    ASSERT_EQ(h.total_hits(), alone.total_hits());
    for (std::size_t i = 0; i < h.bins(); ++i) {
      ASSERT_EQ(h.hits(i), alone.hits(i));
    }
    EXPECT_EQ(h.mean_value(), alone.mean_value());
  }
}

} // namespace
