// The fast lookup paths against the reference search, on layouts and values
// chosen to break them: values on, and one ulp either side of, every
// boundary; NaN, infinities, zeros of both signs, subnormals; repeated
// boundaries and equal neighbours from a tiny step; infinite edges.
#include <xelo/misc/histogram.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "lookup.h"
#include "support.h"

namespace {

namespace d = xelo::misc::detail;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double tiny = std::numeric_limits<double>::denorm_min();

using xelo_test::bits;

struct layout {
  std::string name;
  std::vector<double> b;
};

// Boundaries as reinit(n, values) lays them out: i * step + lo, two roundings.
std::vector<double> uniform(double lo, double hi, std::size_t n) {
  const double step = (hi - lo) / static_cast<double>(n);
  std::vector<double> b(n + 1);
  for (std::size_t i = 0; i <= n; ++i) {
    const volatile double offset = static_cast<double>(i) * step;
    b[i] = offset + lo;
  }
  return b;
}

std::vector<layout> layouts() {
  std::vector<layout> out = {
      {"two", {0, 1}},
      {"three", {0, 1, 2}},
      {"repeats", {0, 1, 1, 1, 2, 2, 3}},
      {"repeat at start", {1, 1, 1, 2, 3}},
      {"repeat at end", {0, 1, 2, 2, 2}},
      {"all equal", {4, 4, 4, 4}},
      {"infinite edges", {-inf, -1, 0, 1, inf}},
      {"infinite start", {-inf, 0, 1, 2}},
      {"infinite end", {0, 1, 2, inf}},
      {"zeros", {-0.0, 0.0, tiny, 2 * tiny}},
      {"subnormals", {-tiny, 0.0, tiny, DBL_MIN}},
      {"extremes", {-DBL_MAX, -1, 1, DBL_MAX}},
      {"uniform 0..1 / 100", uniform(0, 1, 100)},
      {"uniform 0..0.9 / 3", uniform(0, 0.9, 3)},
      {"uniform -5..7 / 1000", uniform(-5, 7, 1000)},
      {"uniform 1e6, step 1e-11 (equal neighbours)",
       uniform(1e6, 1e6 + 1e-9, 100)},
      {"uniform near DBL_MAX", uniform(DBL_MAX / 2, DBL_MAX, 7)},
      {"uniform -DBL_MAX/2..DBL_MAX/2", uniform(-DBL_MAX / 2, DBL_MAX / 2, 10)},
      {"uniform zero step", uniform(3, 3, 5)},
  };
  std::mt19937_64 rng(7);
  for (std::size_t n : {2U, 5U, 64U, 1000U}) {
    std::vector<double> b(n + 1);
    std::uniform_real_distribution<double> u(-1, 1);
    for (double& x : b) {
      x = std::round(u(rng) * 64) / 64; // coarse grid: many repeats
    }
    std::sort(b.begin(), b.end());
    out.push_back({"random grid " + std::to_string(n), b});
    std::vector<double> e(n + 1);
    for (double& x : e) {
      x = std::exp(8 * u(rng));
    }
    std::sort(e.begin(), e.end());
    out.push_back({"random log " + std::to_string(n), e});
  }
  return out;
}

// Values that sit on and around every boundary, and the awkward ones.
std::vector<double> probes(const std::vector<double>& b) {
  std::vector<double> v = {nan,   -nan,    inf,      -inf,    0.0, -0.0, tiny,
                           -tiny, DBL_MAX, -DBL_MAX, DBL_MIN, 1.0, -1.0};
  for (double x : b) {
    v.push_back(x);
    v.push_back(std::nextafter(x, inf));
    v.push_back(std::nextafter(x, -inf));
  }
  for (std::size_t i = 0; i + 1 < b.size(); ++i) {
    v.push_back(b[i] / 2 + b[i + 1] / 2);
  }
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> u(b.front() < -1e300 ? -1e300
                                                              : b.front(),
                                           b.back() > 1e300 ? 1e300 : b.back());
  for (int i = 0; i < 200; ++i) {
    v.push_back(u(rng));
  }
  return v;
}

// The reference: counts per slot 0 .. m from the plain lookup.
std::vector<unsigned> reference(const std::vector<double>& b,
                                const std::vector<double>& values) {
  const std::size_t m = b.size();
  std::vector<unsigned> hits(m - 1, 0U);
  unsigned smaller = 0;
  unsigned larger = 0;
  for (double x : values) {
    d::count_plain(b.data(), m, hits.data(), smaller, larger, x, 1U);
  }
  std::vector<unsigned> slots;
  slots.push_back(smaller);
  slots.insert(slots.end(), hits.begin(), hits.end());
  slots.push_back(larger);
  return slots;
}

// The reference slot of one value.
std::size_t reference_slot(const std::vector<double>& b, double x) {
  const std::size_t m = b.size();
  if (!(x > b[0])) {
    return 0;
  }
  if (x > b[m - 1]) {
    return m;
  }
  return d::plain_search(b.data(), m, x);
}

TEST(Lookup, SingleValueSearchesAgreeWithThePlainSearch) {
  for (const layout& l : layouts()) {
    const double* b = l.b.data();
    const std::size_t m = l.b.size();
    for (double x : probes(l.b)) {
      const std::size_t want = reference_slot(l.b, x);
      ASSERT_EQ(d::search_slot(b, m, x), want) << l.name << " x=" << x;
      ASSERT_EQ(d::search_slot_quaternary(b, m, x), want)
          << l.name << " x=" << x;
      if (x > b[0] && x <= b[m - 1]) {
        ASSERT_EQ(d::inner_slot(b, m, x), want) << l.name << " x=" << x;
      }
    }
  }
}

template <class Batch>
void expect_batch_matches(const char* what, Batch batch) {
  for (const layout& l : layouts()) {
    const std::vector<double> values = probes(l.b);
    const std::size_t m = l.b.size();
    // Every length, so that lockstep groups and their tails are covered.
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{7},
                          std::size_t{17}, values.size()}) {
      const std::vector<double> part(
          values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n));
      std::vector<unsigned> hits(m - 1, 0U);
      unsigned smaller = 0;
      unsigned larger = 0;
      d::batch_stats stats{DBL_MAX, -DBL_MAX, 0.0};
      batch(l.b.data(), m, hits.data(), smaller, larger, part.data(), n, stats);
      std::vector<unsigned> got;
      got.push_back(smaller);
      got.insert(got.end(), hits.begin(), hits.end());
      got.push_back(larger);
      ASSERT_EQ(got, reference(l.b, part))
          << what << ": " << l.name << " n=" << n;
    }
  }
}

TEST(Lookup, BatchPathsAgreeWithThePlainSearch) {
  expect_batch_matches("guessed", d::batch_guessed);
  expect_batch_matches("searched<1>", d::batch_searched<1>);
  expect_batch_matches("searched<3>", d::batch_searched<3>);
  expect_batch_matches("searched<8>", d::batch_searched<8>);
  expect_batch_matches("searched<16>", d::batch_searched<16>);
}

// The batch statistics take the processor's min instruction and repair a
// zero minimum afterwards; hold them against the exact rules, bit for bit.
TEST(Lookup, BatchStatisticsAreExact) {
  const std::vector<std::vector<double>> samples = {
      {0.0, -0.0},
      {-0.0, 0.0},
      {1, 0.0, -0.0, 2},
      {1, -0.0, 0.0},
      {nan, 0.0, -0.0},
      {-0.0, nan, 0.0, -0.0},
      {0.0, nan},
      {nan},
      {3, nan, 5, 0.0, 4},
      {-0.0, 1, nan, 2, -0.0, 0.0},
      {inf, -inf, 0.0},
      {2, 1, 3},
      {},
  };
  const std::vector<double> starts = {DBL_MAX, 0.0, -0.0, nan, 5.0, -1.0};
  for (double start : starts) {
    for (const auto& v : samples) {
      double min = start;
      double max = -DBL_MAX;
      double sum = 0.0;
      for (double x : v) {
        if (!(x >= min)) {
          min = x;
        }
        if (x > max) {
          max = x;
        }
        sum = x + sum;
      }
      d::batch_stats s{start, -DBL_MAX, 0.0};
      for (double x : v) {
        d::add_stats(s, x);
      }
      d::finish_min(s, start, v.data(), v.size());
      EXPECT_EQ(bits(s.min), bits(min))
          << "start " << start << " size " << v.size();
      EXPECT_EQ(bits(s.max), bits(max));
      EXPECT_TRUE(bits(s.sum) == bits(sum) ||
                  (std::isnan(s.sum) && std::isnan(sum)));
    }
  }
}

// The public members on top of the paths: every layout, every probe, fed
// one at a time and as a batch, against the reference counts.
TEST(Lookup, HistogramMembersAgreeWithThePlainSearch) {
  for (const layout& l : layouts()) {
    xelo::dense1D<double, 8> b;
    b.resize(l.b.size());
    std::copy(l.b.begin(), l.b.end(), b.begin());
    const std::vector<double> values = probes(l.b);
    xelo::dense1D<double, 8> v;
    v.resize(values.size());
    std::copy(values.begin(), values.end(), v.begin());
    xelo::misc::histogram one(b);
    xelo::misc::histogram batch(b);
    for (double x : values) {
      one.process(x);
    }
    batch.process(v);
    const std::vector<unsigned> want = reference(l.b, values);
    for (const xelo::misc::histogram* h : {&one, &batch}) {
      std::vector<unsigned> got;
      got.push_back(h->smaller());
      got.insert(got.end(), h->all_hits().begin(), h->all_hits().end());
      got.push_back(h->larger());
      ASSERT_EQ(got, want) << l.name;
    }
    EXPECT_EQ(bits(one.min_value()), bits(batch.min_value())) << l.name;
    EXPECT_EQ(bits(one.max_value()), bits(batch.max_value())) << l.name;
  }
}

} // namespace
