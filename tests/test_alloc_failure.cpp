// Allocation failure, injected: this binary replaces the global allocation
// functions so that the k-th allocation after arming raises std::bad_alloc.
// Every allocating member is driven through every k until it succeeds; after
// each failure the exception must have reached the caller, and the
// histogram must be consistent and usable. Leaks show under the asan preset.
#include <xelo/misc/histogram.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "support.h"

namespace {

// The k-th allocation from now fails; -1 disarms.
long fail_after = -1;
long allocations = 0;

void* allocate(std::size_t size) {
  if (fail_after >= 0) {
    if (allocations == fail_after) {
      throw std::bad_alloc();
    }
    ++allocations;
  }
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) {
    throw std::bad_alloc();
  }
  return p;
}

struct armed {
  explicit armed(long k) {
    allocations = 0;
    fail_after = k;
  }
  ~armed() { fail_after = -1; }
  armed(const armed&) = delete;
  armed& operator=(const armed&) = delete;
};

} // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using xelo::misc::histogram;
using dvec = xelo::dense1D<double, 8>;

dvec vec(std::size_t n, double from, double step) {
  return xelo_test::ramp(n, from, step);
}

// The layout is whole or absent, and feeding values counts each exactly
// once (or not at all without a layout).
void expect_consistent_and_usable(histogram& h, const std::string& where) {
  const std::size_t bins = h.bins();
  const std::size_t edges = h.bin_boundaries().size();
  ASSERT_TRUE(edges == bins + 1 || (edges == 0 && bins == 0))
      << where << ": " << edges << " boundaries for " << bins << " bins";
  ASSERT_EQ(h.all_hits().size(), bins) << where;
  const unsigned before = h.total_hits();
  const dvec probe = vec(50, -20.0, 1.0);
  h.process(probe);
  for (std::size_t i = 0; i < probe.size(); ++i) {
    h.process(probe[i], 2U);
  }
  const unsigned added = bins == 0 ? 0U : 150U;
  EXPECT_EQ(h.total_hits(), before + added) << where;
}

// The documented state after a failure in reinit or operator=: no layout,
// statistics reset.
void expect_no_layout(const histogram& h, const std::string& where) {
  EXPECT_EQ(h.bins(), 0U) << where;
  EXPECT_TRUE(h.bin_boundaries().empty()) << where;
  EXPECT_EQ(h.smaller() + h.larger(), 0U) << where;
  EXPECT_EQ(h.min_value(), DBL_MAX) << where;
  EXPECT_EQ(h.max_value(), -DBL_MAX) << where;
  EXPECT_EQ(h.mean_value(), 0.0) << where;
}

// Runs op with the k-th allocation failing, for k = 0, 1, ... until op
// succeeds; check(k) runs after each failure. Returns the failures seen.
long drive(const std::function<void()>& op,
           const std::function<void(long)>& check) {
  for (long k = 0; k < 64; ++k) {
    bool failed = false;
    {
      armed a(k);
      try {
        op();
      } catch (const std::bad_alloc&) {
        failed = true;
      }
    }
    if (!failed) {
      return k;
    }
    check(k);
  }
  ADD_FAILURE() << "never succeeded";
  return 64;
}

histogram filled(std::size_t bins) {
  histogram h(bins, vec(bins + 1, 0.0, 1.0));
  h.process(0.5);
  return h;
}

TEST(AllocationFailure, ConstructorsRaiseAndLeakNothing) {
  const dvec edges = vec(40, 0.0, 0.5);
  const dvec sample = vec(100, -3.0, 0.25);
  const histogram source = filled(30);
  EXPECT_EQ(drive([&] { const histogram h(edges); }, [](long) {}), 2);
  EXPECT_EQ(drive([&] { const histogram h(25, sample); }, [](long) {}), 2);
  // The copy is the point here.
  // NOLINTNEXTLINE(performance-unnecessary-copy-initialization)
  EXPECT_EQ(drive([&] { const histogram h(source); }, [](long) {}), 2);
}

TEST(AllocationFailure, ReinitFromBoundaries) {
  const dvec edges = vec(40, 0.0, 0.5);
  histogram h = filled(3);
  const long failures =
      drive([&] { h.reinit(edges); },
            [&](long k) {
              const std::string where =
                  "reinit(boundaries), k = " + std::to_string(k);
              expect_no_layout(h, where);
              expect_consistent_and_usable(h, where);
              h = filled(3); // back to a small layout for the next k
            });
  EXPECT_EQ(failures, 2);
  EXPECT_EQ(h.bins(), 39U);
  expect_consistent_and_usable(h, "after success");
}

TEST(AllocationFailure, ReinitFromASample) {
  const dvec sample = vec(100, -3.0, 0.25);
  histogram h = filled(3);
  const long failures =
      drive([&] { h.reinit(60, sample); },
            [&](long k) {
              const std::string where =
                  "reinit(n, values), k = " + std::to_string(k);
              expect_no_layout(h, where);
              expect_consistent_and_usable(h, where);
              h = filled(3);
            });
  EXPECT_EQ(failures, 2);
  EXPECT_EQ(h.bins(), 60U);
  EXPECT_EQ(h.total_hits(), 100U);
}

// Assignment between layouts of different sizes, both ways round, and from
// a histogram without a layout.
TEST(AllocationFailure, AssignmentBetweenLayouts) {
  struct row {
    std::size_t from; // bins of the source
    std::size_t to;   // bins of the histogram assigned to; 0: no layout
    long allocations;
  };
  for (const row& r : {row{50, 3, 2}, row{3, 50, 0}, row{50, 0, 2}}) {
    const histogram source = filled(r.from);
    histogram h = r.to == 0 ? histogram() : filled(r.to);
    const histogram small = h;
    const long failures = drive([&] { h = source; },
                                [&](long k) {
                                  const std::string where =
                                      "operator= " + std::to_string(r.from) +
                                      " -> " + std::to_string(r.to) +
                                      ", k = " + std::to_string(k);
                                  expect_no_layout(h, where);
                                  expect_consistent_and_usable(h, where);
                                  h = small;
                                });
    // Assigning into storage that is large enough allocates nothing.
    EXPECT_EQ(failures, r.allocations) << r.from << " -> " << r.to;
    EXPECT_EQ(h.bins(), source.bins());
    EXPECT_EQ(h.total_hits(), source.total_hits());
  }
}

TEST(AllocationFailure, CountingAndResetsAllocateNothing) {
  histogram h = filled(100);
  const histogram other = filled(100);
  const dvec values = vec(1000, -1.0, 0.125);
  const unsigned before = h.total_hits();
  unsigned after = 0;
  {
    armed a(0); // any allocation now fails
    h.process(values);
    h.process(3.5);
    h.process(3.5, 7U);
    after = h.total_hits();
    h = other; // same sizes: the storage is reused
    h.clear_hits();
    h.clear();
  }
  EXPECT_EQ(after, before + 1000U + 1U + 7U);
}

} // namespace
