// The fast lookup paths against the reference search, on layouts and values
// chosen to break them: values on, and one ulp either side of, every
// boundary; NaN, infinities, zeros of both signs, subnormals; repeated
// boundaries and equal neighbours from a tiny step; infinite edges.
#include <xelo/misc/histogram.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "lookup.h"
#include "paths.h"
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
      ASSERT_EQ(d::search_slot_fixed(b, m, d::less_as_double{x}), want)
          << l.name << " x=" << x;
      if (b[0] >= 0.0 && x > b[0]) {
        std::int64_t xb = 0;
        std::memcpy(&xb, &x, sizeof xb);
        ASSERT_EQ(d::search_slot_fixed(b, m, d::less_as_bits{xb}), want)
            << l.name << " x=" << x;
      }
      std::vector<unsigned> hits(m - 1);
      unsigned smaller = 0;
      unsigned larger = 0;
      const unsigned* got =
          d::counter_of(b, m, hits.data(), &smaller, &larger, x);
      const unsigned* expected = want == 0   ? &smaller
                                 : want == m ? &larger
                                             : &hits[want - 1];
      ASSERT_EQ(got, expected) << l.name << " x=" << x << " slot " << want;
    }
  }
}

// The single-value search takes a different entry per depth (the number of
// boundaries' highest bit, odd or even) and a different first pivot for
// every m: every m from 2 to 70 and each side of the powers of two up to 2^13,
// on boundaries from a coarse grid (repeats), some starting with zeros of
// both signs (the pattern compare's edge) and some with NaN, which sends
// every value to smaller().
TEST(Lookup, SingleValueSearchCoversEveryDepth) {
  std::vector<std::size_t> sizes;
  for (std::size_t m = 2; m <= 70; ++m) {
    sizes.push_back(m);
  }
  for (std::size_t p = 128; p <= 8192; p *= 2) {
    sizes.insert(sizes.end(), {p - 1, p, p + 1});
  }
  std::mt19937_64 rng(13);
  std::uniform_int_distribution<int> grid(0, 40);
  for (std::size_t m : sizes) {
    for (int kind = 0; kind < 3; ++kind) {
      std::vector<double> b(m);
      for (double& x : b) {
        x = grid(rng) / 8.0;
      }
      std::sort(b.begin(), b.end());
      if (kind == 1) { // leading zeros, -0.0 among them
        for (std::size_t i = 0; i < m && i < 3; ++i) {
          b[i] = i % 2 == 0 ? -0.0 : 0.0;
        }
      } else if (kind == 2) {
        b[0] = nan;
      }
      std::vector<double> values = {nan, -inf, inf, -1.0, -0.0, 0.0, tiny};
      for (double x : b) {
        values.insert(values.end(),
                      {x, std::nextafter(x, inf), std::nextafter(x, -inf)});
      }
      std::vector<unsigned> hits(m - 1);
      unsigned smaller = 0;
      unsigned larger = 0;
      for (double x : values) {
        const std::size_t want = kind == 2 ? 0 : reference_slot(b, x);
        const unsigned* expected = want == 0   ? &smaller
                                   : want == m ? &larger
                                               : &hits[want - 1];
        ASSERT_EQ(d::counter_of(b.data(), m, hits.data(), &smaller, &larger, x),
                  expected)
            << "m=" << m << " kind " << kind << " x=" << x;
        if (kind != 2) {
          ASSERT_EQ(d::search_slot_fixed(b.data(), m, d::less_as_double{x}),
                    want)
              << "m=" << m << " kind " << kind << " x=" << x;
        }
        if (kind != 2 && x > b[0]) {
          std::int64_t xb = 0;
          std::memcpy(&xb, &x, sizeof xb);
          ASSERT_EQ(d::search_slot_fixed(b.data(), m, d::less_as_bits{xb}),
                    want)
              << "m=" << m << " kind " << kind << " x=" << x;
        }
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
  // The guide table, or the lockstep search where no table can be built
  // (infinite edges, a range too narrow to scale).
  expect_batch_matches("guide", [](const double* b, std::size_t m,
                                   unsigned* hits, unsigned& smaller,
                                   unsigned& larger, const double* v,
                                   std::size_t n, d::batch_stats& stats) {
    if (!d::batch_with_guide(b, m, hits, smaller, larger, v, n, stats)) {
      d::batch_searched<4>(b, m, hits, smaller, larger, v, n, stats);
    }
  });
  expect_batch_matches("searched<1>", d::batch_searched<1>);
  expect_batch_matches("searched<3>", d::batch_searched<3>);
  expect_batch_matches("searched<8>", d::batch_searched<8>);
  expect_batch_matches("searched<16>", d::batch_searched<16>);
}

// The guide table of short batches: its build walks the boundaries in
// chunks of guide_chunk and stores runs of guide_reach entries, with a loop
// for wider gaps, and its size follows the batch's length. Every length
// around the thresholds of the batch (the table pays from 64 values and a
// quarter of the boundaries) and of the sizes (each doubling of the cells),
// on layouts of every kind the table sees differently: random edges, dense
// and sparse ones, a crowded band, geometric edges, a coarse grid of
// repeats with signed zeros, and numbers of boundaries on each side of the
// build's chunks.
TEST(Lookup, GuideTableAgreesAtEveryShortLength) {
  std::mt19937_64 rng(17);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<layout> kinds;
  for (std::size_t m :
       {d::guide_chunk, d::guide_chunk + 1, d::guide_chunk + 2,
        2 * d::guide_chunk + 1, std::size_t{1001}, std::size_t{4100}}) {
    std::vector<double> random(m);
    std::vector<double> band(m);
    std::vector<double> geometric(m);
    std::vector<double> grid(m);
    for (std::size_t i = 0; i < m; ++i) {
      random[i] = u(rng);
      band[i] = i % 10 == 0 ? u(rng) : 0.5 + 0.01 * u(rng);
      geometric[i] = std::pow(10.0, -6.0 + 6.0 * static_cast<double>(i) /
                                               static_cast<double>(m - 1));
      grid[i] = std::round(u(rng) * 16 - 8) / 4;
      if (grid[i] == 0 && i % 2 == 0) {
        grid[i] = -0.0;
      }
    }
    for (auto* e : {&random, &band, &grid}) {
      std::sort(e->begin(), e->end());
    }
    const std::string at = " m=" + std::to_string(m);
    kinds.push_back({"random" + at, random});
    kinds.push_back({"band" + at, band});
    kinds.push_back({"geometric" + at, geometric});
    kinds.push_back({"grid" + at, grid});
  }
  std::vector<std::size_t> lengths;
  for (std::size_t t :
       {std::size_t{64}, std::size_t{128}, std::size_t{256}, std::size_t{512},
        std::size_t{1000}, std::size_t{1024}, std::size_t{1025}}) {
    lengths.insert(lengths.end(), {t - 1, t, t + 1});
  }
  for (const layout& l : kinds) {
    const std::size_t m = l.b.size();
    std::vector<std::size_t> ns = lengths;
    ns.insert(ns.end(), {m / 4 - 1, m / 4, m / 4 + 1});
    const std::vector<double> pool = probes(l.b);
    for (std::size_t n : ns) {
      std::vector<double> part(n);
      for (std::size_t i = 0; i < n; ++i) {
        part[i] = pool[(i * 7919U) % pool.size()];
      }
      std::vector<unsigned> hits(m - 1, 0U);
      unsigned smaller = 0;
      unsigned larger = 0;
      d::batch_stats stats{DBL_MAX, -DBL_MAX, 0.0};
      ASSERT_TRUE(d::batch_with_guide(l.b.data(), m, hits.data(), smaller,
                                      larger, part.data(), n, stats))
          << l.name;
      std::vector<unsigned> got;
      got.push_back(smaller);
      got.insert(got.end(), hits.begin(), hits.end());
      got.push_back(larger);
      ASSERT_EQ(got, reference(l.b, part)) << l.name << " n=" << n;
    }
  }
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

// The strongest single check of the batch paths: the same values fed as one
// batch and one by one through the public members, on random layouts of
// every kind the batch tells apart (equally spaced, including infinite
// ranges whose boundary 0 is NaN; random, geometric and crowded edges, with
// repeats and signed zeros; NaN boundaries; more boundaries than 16-bit
// guide entries hold), with NaN, infinities, signed zeros, subnormals and
// values on boundaries among the values, and batches from one value to far
// more than any path needs before it pays. Every count and the bits of
// every statistic must agree.
namespace {

struct random_case {
  std::mt19937_64 rng;

  double uniform(double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
  }
  std::size_t below(std::size_t n) {
    return static_cast<std::size_t>(rng() % n);
  }

  std::vector<double> edges(std::size_t m) {
    std::vector<double> e(m);
    const double lo = below(3) == 0 ? 0.0 : uniform(-10, 10);
    const double width = std::exp(uniform(-20, 20));
    switch (below(5)) {
    case 0: // geometric, b[0] > 0
      for (std::size_t i = 0; i < m; ++i) {
        e[i] = std::exp(uniform(-14, 2));
      }
      break;
    case 1: // crowded: most edges in a band a thousandth of the range wide
      for (double& x : e) {
        x = below(10) == 0 ? lo + width * uniform(0, 1)
                           : lo + width * (0.5 + 0.001 * uniform(0, 1));
      }
      break;
    case 2: // a coarse grid: many repeats, zeros of both signs
      for (double& x : e) {
        x = static_cast<double>(static_cast<int>(below(17)) - 8) / 4;
        if (x == 0 && below(2) == 0) {
          x = -0.0;
        }
      }
      break;
    default:
      for (double& x : e) {
        x = lo + width * uniform(0, 1);
      }
      break;
    }
    if (below(6) == 0) {
      e[below(m)] = below(2) == 0 ? inf : -inf;
    }
    if (below(8) == 0) {
      e[below(m)] = nan;
    }
    return e;
  }

  // Values for the layout b, whose finite boundaries span [lo, hi].
  double value(const std::vector<double>& b, double lo, double hi) {
    static const double special[] = {nan,   -nan,    inf,     -inf, 0.0,
                                     -0.0,  tiny,    -tiny,   1.0,  -1.0,
                                     1e300, DBL_MAX, -DBL_MAX};
    const std::size_t r = below(16);
    if (r == 0) {
      return special[below(sizeof special / sizeof special[0])];
    }
    if (r <= 3 && !b.empty()) {
      const double at = b[below(b.size())];
      const std::size_t side = below(3);
      return side == 0 ? at : std::nextafter(at, side == 1 ? inf : -inf);
    }
    const double span = hi - lo;
    return uniform(lo - span / 8, hi + span / 8);
  }
};

void expect_same(const xelo::misc::histogram& a, const xelo::misc::histogram& b,
                 const std::string& what) {
  ASSERT_EQ(a.bins(), b.bins()) << what;
  for (std::size_t i = 0; i < a.bins(); ++i) {
    ASSERT_EQ(a.hits(i), b.hits(i)) << what << " bin " << i;
  }
  ASSERT_EQ(a.smaller(), b.smaller()) << what;
  ASSERT_EQ(a.larger(), b.larger()) << what;
  ASSERT_EQ(bits(a.min_value()), bits(b.min_value())) << what;
  ASSERT_EQ(bits(a.max_value()), bits(b.max_value())) << what;
  // The sum: same bits, or NaN in both (a NaN's payload depends on which
  // operand carried it).
  const double sa = a.mean_value();
  const double sb = b.mean_value();
  ASSERT_TRUE(bits(sa) == bits(sb) || (std::isnan(sa) && std::isnan(sb)))
      << what << ": mean " << sa << " and " << sb;
}

} // namespace

TEST(Lookup, BatchAgreesWithOneByOneOnRandomLayouts) {
  random_case rc{std::mt19937_64(20261222)};
  const std::size_t lengths[] = {1, 7, 63, 64, 300, 1000, 4000, 20000};
  for (int run = 0; run < 1000; ++run) {
    const std::size_t sizes[] = {2, 3, 5, 17, 100, 1001, 5000};
    // Now and then more boundaries than 16-bit guide entries hold, with a
    // batch long enough for their table.
    const bool big = run % 50 == 49;
    const std::size_t m =
        big ? 40000 : sizes[rc.below(sizeof sizes / sizeof sizes[0])];
    const std::size_t n =
        big ? 20000 : lengths[rc.below(sizeof lengths / sizeof lengths[0])];
    xelo::misc::histogram batch;
    xelo::misc::histogram one;
    std::vector<double> layout;
    std::string what;
    if (!big && rc.below(3) == 0) {
      // Equally spaced, over a sample that may hold infinities.
      std::vector<double> sample = {rc.uniform(-100, 100),
                                    rc.uniform(-100, 100)};
      if (rc.below(5) == 0) {
        sample.push_back(rc.below(2) == 0 ? inf : -inf);
      }
      if (rc.below(3) == 0) {
        sample[0] = 0.0;
      }
      batch.reinit(m - 1, xelo_test::vec(sample));
      one.reinit(m - 1, xelo_test::vec(sample));
      // The sample itself was fed as a batch: feed it to `one` again from
      // the same start, one by one.
      one.clear_hits();
      for (double x : sample) {
        one.process(x);
      }
      what = "uniform";
    } else {
      const std::vector<double> e = rc.edges(m);
      batch.reinit(xelo_test::vec(e));
      one.reinit(xelo_test::vec(e));
      what = "edges";
    }
    layout.assign(batch.bin_boundaries().begin(), batch.bin_boundaries().end());
    double lo = -1;
    double hi = 1;
    for (double x : layout) {
      if (std::isfinite(x)) {
        lo = std::min(lo, x);
        hi = std::max(hi, x);
      }
    }
    std::vector<double> values(n);
    for (double& x : values) {
      x = rc.value(layout, lo, hi);
    }
    // Two batches in a row: the second starts from the first's statistics.
    const std::size_t cut = rc.below(n + 1);
    batch.process(xelo_test::vec(
        {values.begin(), values.begin() + static_cast<std::ptrdiff_t>(cut)}));
    batch.process(xelo_test::vec(
        {values.begin() + static_cast<std::ptrdiff_t>(cut), values.end()}));
    for (double x : values) {
      one.process(x);
    }
    expect_same(batch, one,
                what + " run " + std::to_string(run) + " m " +
                    std::to_string(m) + " n " + std::to_string(n));
  }
}

namespace {

constexpr double qnan = std::numeric_limits<double>::quiet_NaN();

// Layouts that the vector paths treat apart: whole-number edges, the tool's
// layout (first edge a double below the minimum, last exactly the maximum),
// every edge but the last a double lower (the Python package's closed='left'),
// one inner edge a double off (the recomputed edges must not be taken), and
// NaN boundaries.
std::vector<layout> path_layouts() {
  std::vector<layout> out = layouts();
  out.push_back({"whole 0..1000 / 1000", uniform(0, 1000, 1000)});
  out.push_back({"whole -50..50 / 100", uniform(-50, 50, 100)});
  {
    const std::size_t n = 37;
    const double base = std::nextafter(0.1, -inf);
    const double step = (7.3 - base) / static_cast<double>(n);
    std::vector<double> b(n + 1);
    b[0] = base;
    for (std::size_t i = 1; i < n; ++i) {
      const volatile double offset = static_cast<double>(i) * step;
      b[i] = offset + base;
    }
    b[n] = 7.3;
    out.push_back({"tool's layout", b});
  }
  {
    std::vector<double> b = uniform(-3, 5, 200);
    for (std::size_t i = 0; i + 1 < b.size(); ++i) {
      b[i] = std::nextafter(b[i], -inf);
    }
    out.push_back({"closed left", b});
  }
  {
    std::vector<double> b = uniform(0, 1, 64);
    b[40] = std::nextafter(b[40], inf);
    out.push_back({"one inner edge a double up", b});
  }
  for (std::size_t n : {std::size_t{1}, std::size_t{2}, std::size_t{50}}) {
    std::vector<double> b = uniform(-2, 3, n);
    b[n] = std::nextafter(b[n], inf);
    out.push_back({"last edge a double up, n=" + std::to_string(n), b});
    b[n] = std::nextafter(std::nextafter(b[n], -inf), -inf);
    out.push_back({"last edge a double down, n=" + std::to_string(n), b});
    b = uniform(-2, 3, n);
    b[0] = std::nextafter(b[0], -inf);
    out.push_back({"first edge a double down, n=" + std::to_string(n), b});
  }
  return out;
}

const d::batch_stats path_starts[] = {
    {DBL_MAX, -DBL_MAX, 0.0}, {qnan, 0.0, -0.0},  {-0.0, -0.0, -0.0},
    {0.0, 0.0, 0.0},          {5.0, -5.0, 1e300}, {-inf, inf, -qnan},
};

} // namespace

// Every path the machine has, against the baseline path, every field bit for
// bit: every layout, every probe, every short length (the vectors' tails and
// the blocks' cuts) and several starting statistics.
TEST(Paths, EveryPathAgreesWithTheBaselineBitForBit) {
  const std::vector<d::batch_path> paths = xelo_test::machine_paths();
  std::mt19937_64 rng(22);
  std::vector<layout> all = path_layouts();
  all.push_back({"NaN boundaries", {qnan, qnan, 0, 1, 2}});
  for (const layout& l : all) {
    std::vector<double> values =
        std::isnan(l.b[0]) ? std::vector<double>{qnan, -0.0, 0.0, 1, inf, -qnan}
                           : probes(l.b);
    std::vector<double> shuffled = values;
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    values.insert(values.end(), shuffled.begin(), shuffled.end());
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 40; ++n) {
      lengths.push_back(n);
    }
    lengths.insert(lengths.end(), {63, 64, 65, values.size()});
    for (std::size_t n : lengths) {
      n = std::min(n, values.size());
      for (std::size_t from : {std::size_t{0}, values.size() / 3}) {
        const std::size_t len = std::min(n, values.size() - from);
        const std::vector<double> part(
            values.begin() + static_cast<std::ptrdiff_t>(from),
            values.begin() + static_cast<std::ptrdiff_t>(from + len));
        for (const d::batch_stats& start : path_starts) {
          const xelo_test::path_result want = xelo_test::run_path(
              d::batch_path::baseline, l.b, part, start, 0xFFFFFFF0U);
          for (d::batch_path p : paths) {
            const xelo_test::path_result got =
                xelo_test::run_path(p, l.b, part, start, 0xFFFFFFF0U);
            ASSERT_EQ(xelo_test::differs(got, want), "")
                << d::path_name(p) << ": " << l.name << " from " << from
                << " n=" << len << " start min " << start.min;
          }
        }
      }
    }
  }
}

// The extremes of the vector paths run per lane and are settled after the
// batch: zeros of both signs as the maximum or the minimum, and NaNs (after
// which the minimum restarts), at every position of a batch that spans
// several vectors and blocks.
TEST(Paths, ExtremesOfZerosAndNaNsAtEveryPosition) {
  const std::vector<double> b = uniform(-4, 4, 16);
  std::vector<std::vector<double>> samples;
  for (std::size_t n : {std::size_t{9}, std::size_t{40}, std::size_t{70}}) {
    for (std::size_t at = 0; at < n; at += 3) {
      for (double first : {0.0, -0.0}) {
        std::vector<double> v(n, -1.0);
        v[at] = first;
        v[(at * 7 + 5) % n] = -first;
        samples.push_back(v); // the maximum is a zero
        std::vector<double> w(n, 1.0);
        w[at] = first;
        w[(at * 7 + 5) % n] = -first;
        samples.push_back(w); // the minimum is a zero
        w[(at * 3 + 1) % n] = qnan;
        samples.push_back(w); // and restarts after a NaN
        w[n - 1] = -qnan;
        samples.push_back(w); // which may come last
      }
    }
  }
  for (const auto& v : samples) {
    for (const d::batch_stats& start : path_starts) {
      const xelo_test::path_result want =
          xelo_test::run_path(d::batch_path::baseline, b, v, start);
      for (d::batch_path p : xelo_test::machine_paths()) {
        ASSERT_EQ(xelo_test::differs(xelo_test::run_path(p, b, v, start), want),
                  "")
            << d::path_name(p) << " n=" << v.size();
      }
    }
  }
}

// Sums of blocks of whole numbers, the case where a vector path could be
// tempted to add a block as a tree: that equals the sum in index order only
// within bounds (terms up to 2^31, the running sum up to 2^52) and with the
// sign of zero as it settles, so every path must give the sum in index
// order. Each sample is fed from every offset, so that it falls across the
// blocks in every way.
TEST(Paths, ExactBlockSumsEqualTheSumInIndexOrder) {
  const double p31 = 2147483648.0;
  const double p52 = 4503599627370496.0;
  const double p53 = 2 * p52;
  struct sample {
    const char* what;
    double start;
    std::vector<double> v;
  };
  const auto block = [](double x) { return std::vector<double>(32, x); };
  const auto with = [](std::vector<double> v, std::size_t at, double x) {
    v[at] = x;
    return v;
  };
  std::vector<double> alternating(32);
  for (std::size_t i = 0; i < 32; ++i) {
    alternating[i] = i % 2 == 0 ? p31 : -p31 + 1;
  }
  std::vector<double> halfway(32);
  for (std::size_t i = 0; i < 32; ++i) {
    halfway[i] = i < 16 ? 3.0 : 0.25;
  }
  const std::vector<sample> samples = {
      {"terms of 2^31", 0.0, block(p31)},
      {"terms of -2^31", 0.0, block(-p31)},
      {"terms of +-2^31", 1.0, alternating},
      {"terms just past 2^31", 0.0, block(p31 + 1)},
      {"sum of 2^52", p52, block(1)},
      {"sum of -2^52", -p52, block(-1)},
      {"sum past 2^52, whose steps round", p53, block(1)},
      {"sum past -2^52, whose steps round", -p53, block(-1)},
      {"a term past 2^31, whose steps round", 0.0, with(block(1), 0, p53)},
      {"every term -0, the sum -0", -0.0, block(-0.0)},
      {"every term -0, the sum +0", 0.0, block(-0.0)},
      {"one +0 among -0", -0.0, with(block(-0.0), 17, 0.0)},
      {"cancelling to zero from -0", -0.0, with(block(0.0), 3, -0.0)},
      {"whole, then not halfway", p52, halfway},
      {"NaN in the block", 0.0, with(block(2), 5, qnan)},
      {"-NaN in the block", 0.0, with(block(2), 30, -qnan)},
      {"infinity in the block", 0.0, with(block(2), 9, inf)},
      {"both infinities", 0.0, with(with(block(2), 9, inf), 20, -inf)},
      {"a NaN sum before the block", qnan, block(1)},
      {"a fractional sum before whole blocks", 0.1, block(p31 - 1)},
      {"a sum with a half, just below 2^52", p52 - 0.5, block(1)},
      {"NaNs of both signs", 0.0, with(with(block(2), 3, qnan), 20, -qnan)},
      {"NaNs of both signs, -NaN first", 0.0,
       with(with(block(2), 3, -qnan), 20, qnan)},
      {"a NaN sum, then -NaN", qnan, with(block(2), 7, -qnan)},
  };
  const std::vector<double> b = uniform(-4, 4, 8);
  for (const sample& s : samples) {
    for (std::size_t lead = 0; lead < 9; ++lead) {
      std::vector<double> v(lead, 1.0);
      for (int copy = 0; copy < 3; ++copy) {
        v.insert(v.end(), s.v.begin(), s.v.end());
      }
      double sum = s.start;
      for (double x : v) {
        sum = x + sum;
      }
      const d::batch_stats start{DBL_MAX, -DBL_MAX, s.start};
      const xelo_test::path_result want =
          xelo_test::run_path(d::batch_path::baseline, b, v, start);
      ASSERT_TRUE(bits(want.stats.sum) == bits(sum) ||
                  (std::isnan(sum) && std::isnan(want.stats.sum)))
          << s.what;
      for (d::batch_path p : xelo_test::machine_paths()) {
        const xelo_test::path_result got = xelo_test::run_path(p, b, v, start);
        ASSERT_EQ(xelo_test::differs(got, want), "")
            << d::path_name(p) << ": " << s.what << " lead " << lead;
      }
    }
  }
}

// Random layouts of every kind and random batches cut at random points:
// each path against the baseline, the second call starting from the
// first's statistics.
TEST(Paths, RandomBatchesAgreeWithTheBaseline) {
  random_case rc{std::mt19937_64(20261224)};
  const std::vector<d::batch_path> paths = xelo_test::machine_paths();
  for (int run = 0; run < 600; ++run) {
    const std::size_t sizes[] = {2, 3, 5, 17, 101, 1001};
    const std::size_t m = sizes[rc.below(sizeof sizes / sizeof sizes[0])];
    std::vector<double> b;
    switch (rc.below(4)) {
    case 0:
      b = uniform(rc.uniform(-100, 0), rc.uniform(0, 100), m - 1);
      break;
    case 1:
      b = uniform(0, static_cast<double>(m - 1), m - 1);
      break;
    case 2: {
      b = uniform(rc.uniform(-100, 0), rc.uniform(0, 100), m - 1);
      for (std::size_t i = 0; i + 1 < m; ++i) {
        b[i] = std::nextafter(b[i], -inf);
      }
      break;
    }
    default: {
      // Sorted as the histogram keeps them: NaNs first, then ascending.
      b = rc.edges(m);
      const auto numbers = std::partition(
          b.begin(), b.end(), [](double x) { return std::isnan(x); });
      std::sort(numbers, b.end());
      break;
    }
    }
    double lo = -1;
    double hi = 1;
    for (double x : b) {
      if (std::isfinite(x)) {
        lo = std::min(lo, x);
        hi = std::max(hi, x);
      }
    }
    std::vector<double> values(rc.below(3000));
    for (double& x : values) {
      x = rc.below(4) == 0 ? std::round(rc.uniform(lo, hi))
                           : rc.value(b, lo, hi);
    }
    const std::size_t cut = rc.below(values.size() + 1);
    const std::vector<double> first(
        values.begin(), values.begin() + static_cast<std::ptrdiff_t>(cut));
    const std::vector<double> second(
        values.begin() + static_cast<std::ptrdiff_t>(cut), values.end());
    const d::batch_stats start{DBL_MAX, -DBL_MAX, 0.0};
    xelo_test::path_result want =
        xelo_test::run_path(d::batch_path::baseline, b, first, start);
    for (d::batch_path p : paths) {
      xelo_test::path_result got = xelo_test::run_path(p, b, first, start);
      d::run_batch(p, b.data(), b.size(), got.hits.data(), got.smaller,
                   got.larger, second.data(), second.size(), got.stats);
      xelo_test::path_result base = want;
      d::run_batch(d::batch_path::baseline, b.data(), b.size(),
                   base.hits.data(), base.smaller, base.larger, second.data(),
                   second.size(), base.stats);
      ASSERT_EQ(xelo_test::differs(got, base), "")
          << d::path_name(p) << " run " << run << " m " << m;
    }
  }
}

// The dispatch: best_path() is the fastest path that this build has and the
// processor allows, asked here of the processor directly and not through
// path_supported, which best_path() itself relies on. A path_supported that
// never finds a vector path (a misspelt macro, a misspelt feature name)
// would otherwise leave every call on the baseline path, and every other
// test green.
TEST(Paths, BestPathIsTheFastestTheProcessorAllows) {
  d::batch_path want = d::batch_path::baseline;
#if defined(__GNUC__) && defined(__x86_64__) && !defined(XELO_PORTABLE)
  const bool avx2 = __builtin_cpu_supports("avx2") &&
                    __builtin_cpu_supports("bmi") &&
                    __builtin_cpu_supports("bmi2");
  const bool avx512 = avx2 && __builtin_cpu_supports("avx512f") &&
                      __builtin_cpu_supports("avx512dq") &&
                      __builtin_cpu_supports("avx512bw") &&
                      __builtin_cpu_supports("avx512vl") &&
                      __builtin_cpu_supports("avx512cd");
  if (avx512) {
    want = d::batch_path::avx512;
  } else if (avx2) {
    want = d::batch_path::avx2;
  }
#endif
  EXPECT_STREQ(d::path_name(d::best_path()), d::path_name(want));
  const std::vector<d::batch_path> paths = xelo_test::machine_paths();
  ASSERT_FALSE(paths.empty());
  EXPECT_STREQ(d::path_name(paths.back()), d::path_name(want));
}

namespace {

// numpy's linspace(start, stop, n + 1): i * step + start, two roundings,
// and the last edge stop itself.
std::vector<double> linspace_like(double start, double stop, std::size_t n) {
  std::vector<double> b = uniform(start, stop, n);
  b[n] = stop;
  return b;
}

// Edges i / n + lo (the natural way to write them in C++, and what edges
// read from text give).
std::vector<double> quotients(double lo, std::size_t n) {
  std::vector<double> b(n + 1);
  for (std::size_t i = 0; i <= n; ++i) {
    b[i] = static_cast<double>(i) / static_cast<double>(n) + lo;
  }
  return b;
}

std::vector<double> shifted(std::vector<double> b, std::size_t from,
                            std::size_t to, int ulps) {
  for (std::size_t i = from; i < to; ++i) {
    for (int k = 0; k < (ulps < 0 ? -ulps : ulps); ++k) {
      b[i] = std::nextafter(b[i], ulps < 0 ? -inf : inf);
    }
  }
  return b;
}

// Edges a few doubles off their places at random, each in [1, m-1)
// moved by at most `most` doubles; the order kept.
std::vector<double> jittered(std::vector<double> b, std::uint64_t seed,
                             int most) {
  std::mt19937_64 rng(seed);
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (rng() % 5 != 0) {
      continue;
    }
    const int k =
        static_cast<int>(rng() % static_cast<unsigned>(2 * most + 1)) - most;
    b = shifted(b, i, i + 1, k);
  }
  return b;
}

enum class form { exact, margin, neither };

struct form_case {
  std::string name;
  std::vector<double> b;
  form want;
};

std::vector<form_case> form_cases() {
  std::vector<form_case> out = {
      {"lo + i step, 1000", uniform(-5, 7, 1000), form::exact},
      {"lo + i step, 100", uniform(0, 1, 100), form::exact},
      {"whole numbers, 1000", uniform(0, 1000, 1000), form::exact},
      {"i / 1000", quotients(0, 1000), form::margin},
      {"i / 100", quotients(0, 100), form::margin},
      {"i / 7", quotients(0, 7), form::margin},
      {"i / 3", quotients(0, 3), form::exact},
      {"i / 1000 + 1e6", quotients(1e6, 1000), form::exact},
      {"i / 1000 - 0.5", quotients(-0.5, 1000), form::margin},
      {"linspace(0, 1, 1001)", linspace_like(0, 1, 1000), form::exact},
      {"linspace(-3.7, 2.9, 101)", linspace_like(-3.7, 2.9, 100), form::margin},
      {"linspace(0.1, 0.7, 30)", linspace_like(0.1, 0.7, 29), form::exact},
      {"closed left, 1000", shifted(uniform(0, 1, 1000), 0, 1000, -1),
       form::margin},
      {"closed left, 100", shifted(uniform(-3, 5, 100), 0, 100, -1),
       form::margin},
      {"closed left of i / 1000", shifted(quotients(0, 1000), 0, 1000, -1),
       form::margin},
      {"closed left, whole numbers", shifted(uniform(0, 100, 100), 0, 100, -1),
       form::exact},
      {"every edge a double up", shifted(uniform(0, 1, 64), 0, 65, 1),
       form::margin},
      {"edges 1 off at random", jittered(uniform(0, 1, 1000), 1, 1),
       form::margin},
      {"edges 3 off at random", jittered(uniform(-2, 9, 500), 2, 3),
       form::margin},
      {"edges 8 off at random", jittered(quotients(0, 200), 3, 8),
       form::margin},
      {"one edge a double up", shifted(uniform(0, 1, 64), 40, 41, 1),
       form::margin},
      // Strays of 12 units (the edges in the binade of the largest one):
      // wider than the margin's 8 units on their own, so the kernel's
      // margin must take the measured stray in.
      {"one edge 12 doubles up", shifted(uniform(2, 3.9, 64), 40, 41, 12),
       form::margin},
      {"one edge 12 doubles down", shifted(uniform(2, 3.9, 64), 40, 41, -12),
       form::margin},
      {"one edge 100 doubles up", shifted(uniform(0, 1, 64), 40, 41, 100),
       form::neither},
      {"one edge a bin off",
       [] {
         std::vector<double> b = uniform(0, 1, 64);
         b[40] = b[40] / 2 + b[41] / 2;
         return b;
       }(),
       form::neither},
      {"last edge 100 doubles up", shifted(uniform(0, 1, 64), 64, 65, 100),
       form::neither},
  };
  return out;
}

// Values on every edge and within a few doubles of it, on both sides.
std::vector<double> near_edges(const std::vector<double>& b) {
  std::vector<double> v = probes(b);
  for (double x : b) {
    for (int k : {2, 3, 5, 9, 17, 40}) {
      v.push_back(shifted({x}, 0, 1, k)[0]);
      v.push_back(shifted({x}, 0, 1, -k)[0]);
    }
  }
  return v;
}

} // namespace

// The vector paths take every equal-width layout whose edges lie within a
// few doubles of the recomputed ones, and no other: the form each layout
// takes. A check that turned them all away would only be slower, so only
// this test sees it.
TEST(Paths, EqualWidthLayoutsWithinAMarginTakeTheVectorPaths) {
#if defined(XELO_X86_PATHS)
  for (const form_case& c : form_cases()) {
    const std::size_t m = c.b.size();
    ASSERT_TRUE(d::guesses_pay(c.b.data(), m)) << c.name;
    for (d::batch_path p : xelo_test::machine_paths()) {
      if (p == d::batch_path::baseline) {
        continue;
      }
      d::equal_steps e{};
      const bool found =
          p == d::batch_path::avx512
              ? d::find_equal_steps<d::avx512_edges>(c.b.data(), m, e)
              : d::find_equal_steps<d::avx2_edges>(c.b.data(), m, e);
      const form got = !found                   ? form::neither
                       : e.base_lo == e.base_hi ? form::exact
                                                : form::margin;
      EXPECT_EQ(static_cast<int>(got), static_cast<int>(c.want))
          << d::path_name(p) << ": " << c.name;
    }
  }
#else
  GTEST_SKIP() << "this build has the baseline path alone";
#endif
}

// Every path against the baseline on those layouts, every field bit for
// bit: values on, and within a few doubles of, every edge, in batches long
// enough for the vector paths and cut across their vectors and blocks; the
// counters starting near 2^32 so that wrapping shows.
TEST(Paths, LayoutsWithinAMarginAgreeWithTheBaselineBitForBit) {
  const std::vector<d::batch_path> paths = xelo_test::machine_paths();
  std::mt19937_64 rng(27);
  for (const form_case& c : form_cases()) {
    std::vector<double> values = near_edges(c.b);
    std::shuffle(values.begin(), values.end(), rng);
    for (std::size_t from : {std::size_t{0}, std::size_t{5}}) {
      for (std::size_t len :
           {std::size_t{37}, std::size_t{1000}, values.size() - from}) {
        len = std::min(len, values.size() - from);
        const std::vector<double> part(
            values.begin() + static_cast<std::ptrdiff_t>(from),
            values.begin() + static_cast<std::ptrdiff_t>(from + len));
        for (const d::batch_stats& start : path_starts) {
          const xelo_test::path_result want = xelo_test::run_path(
              d::batch_path::baseline, c.b, part, start, 0xFFFFFFF0U);
          for (d::batch_path p : paths) {
            ASSERT_EQ(xelo_test::differs(
                          xelo_test::run_path(p, c.b, part, start, 0xFFFFFFF0U),
                          want),
                      "")
                << d::path_name(p) << ": " << c.name << " from " << from
                << " n=" << len;
          }
        }
      }
    }
  }
}

// A value out of range fails the check in bin 0 or bin m-2, and the miss
// path must not look beyond the ends for a neighbouring bin: with -inf just
// before the boundaries and +inf just after them, a look beyond would find
// the value "inside" and count it outside the counters, whose neighbours
// here are sentinels.
TEST(Paths, OutOfRangeValuesStayWithinTheEdges) {
  const double sentinel_edges[] = {-inf, inf};
  const std::vector<std::vector<double>> layouts_of = {
      uniform(0, 1, 16), quotients(0, 16),
      shifted(uniform(0, 1, 16), 0, 16, -1), uniform(-8, 8, 16)};
  for (const std::vector<double>& edges : layouts_of) {
    const std::size_t m = edges.size();
    std::vector<double> b;
    b.push_back(sentinel_edges[0]);
    b.insert(b.end(), edges.begin(), edges.end());
    b.push_back(sentinel_edges[1]);
    std::vector<double> v;
    v.reserve(64);
    for (int i = 0; i < 64; ++i) {
      v.push_back(i % 2 == 0 ? edges.front() - 1 - i : edges.back() + 1 + i);
    }
    for (d::batch_path p : xelo_test::machine_paths()) {
      std::vector<unsigned int> hits(m + 1, 0U);
      hits.front() = 0xABCDU;
      hits.back() = 0xDCBAU;
      unsigned int smaller = 0;
      unsigned int larger = 0;
      d::batch_stats stats{DBL_MAX, -DBL_MAX, 0.0};
      d::run_batch(p, b.data() + 1, m, hits.data() + 1, smaller, larger,
                   v.data(), v.size(), stats);
      EXPECT_EQ(hits.front(), 0xABCDU) << d::path_name(p);
      EXPECT_EQ(hits.back(), 0xDCBAU) << d::path_name(p);
      EXPECT_EQ(smaller, 32U) << d::path_name(p);
      EXPECT_EQ(larger, 32U) << d::path_name(p);
    }
  }
}

// A batch leaves nothing behind for the next: each value past a block's
// last whole vector gets its own bin and extremes, whatever the batch
// before left in the kernels' buffers at that place. Each case fills every
// place with values of one bin first, then counts values of another, at
// every length that leaves a vector's tail in some block.
TEST(Paths, EachBatchSettlesItsOwnTail) {
  const std::vector<double> b = uniform(0, 8, 8);
  const struct {
    const char* name;
    double before;
    double now;
  } cases[] = {
      {"first bin, then last", 0.5, 7.5}, {"last bin, then first", 7.5, 0.5},
      {"a bin, then below", 3.5, -1.0},   {"a bin, then above", 3.5, 9.0},
      {"a bin, then NaN", 3.5, qnan},     {"on an edge, then another", 2, 6},
  };
  for (const auto& c : cases) {
    for (std::size_t n = 1; n <= 72; ++n) {
      const std::vector<double> fill(n, c.before);
      const std::vector<double> now(n, c.now);
      const d::batch_stats start{DBL_MAX, -DBL_MAX, 0.0};
      const xelo_test::path_result want =
          xelo_test::run_path(d::batch_path::baseline, b, now, start);
      for (d::batch_path p : xelo_test::machine_paths()) {
        (void)xelo_test::run_path(p, b, fill, start);
        const xelo_test::path_result got =
            xelo_test::run_path(p, b, now, start);
        ASSERT_EQ(xelo_test::differs(got, want), "")
            << d::path_name(p) << ": " << c.name << " n=" << n;
      }
    }
  }
}
