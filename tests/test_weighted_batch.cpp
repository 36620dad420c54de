// The weighted batch (src/weighted_batch.h) against a loop of
// histogram::process(x, w), every field bit for bit, on every path the
// machine has: layouts of each form the paths treat apart, values on and
// within a few doubles of every edge and the awkward ones, weights of 0, 1,
// 2^32 - 1 and at random, counts that wrap.
#include <xelo/misc/histogram.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "paths.h"
#include "support.h"
#include "weighted_batch.h"

namespace {

namespace d = xelo::misc::detail;
using xelo::misc::histogram;
using xelo_test::bits;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double qnan = std::numeric_limits<double>::quiet_NaN();

std::vector<double> uniform(double lo, double hi, std::size_t n) {
  const double step = (hi - lo) / static_cast<double>(n);
  std::vector<double> b(n + 1);
  for (std::size_t i = 0; i <= n; ++i) {
    const volatile double offset = static_cast<double>(i) * step;
    b[i] = offset + lo;
  }
  return b;
}

std::vector<double> quotients(std::size_t n) {
  std::vector<double> b(n + 1);
  for (std::size_t i = 0; i <= n; ++i) {
    b[i] = static_cast<double>(i) / static_cast<double>(n);
  }
  return b;
}

std::vector<double> moved(std::vector<double> b, std::size_t from,
                          std::size_t to, double towards) {
  for (std::size_t i = from; i < to; ++i) {
    b[i] = std::nextafter(b[i], towards);
  }
  return b;
}

// Which NaN a sum keeps, when two meet, is the processor's rule for the
// order its addition takes the operands in; the x86 builds write that order
// out (add_product), other builds leave it to the compiler, and there only
// NaN against NaN is checked.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(XELO_PORTABLE)
constexpr bool nan_bits_defined = true;
#else
constexpr bool nan_bits_defined = false;
#endif

bool same(double a, double b) {
  return bits(a) == bits(b) ||
         (!nan_bits_defined && std::isnan(a) && std::isnan(b));
}

struct layout {
  std::string name;
  std::vector<double> b;
};

std::vector<layout> layouts() {
  std::vector<layout> out = {
      {"lo + i step, 100", uniform(0, 1, 100)},
      {"lo + i step, 1000", uniform(-5, 7, 1000)},
      {"whole numbers", uniform(0, 64, 64)},
      {"i / 1000", quotients(1000)},
      {"i / 7", quotients(7)},
      {"closed left", moved(uniform(-3, 5, 200), 0, 200, -inf)},
      {"one edge a double up", moved(uniform(0, 1, 64), 40, 41, inf)},
      {"one bin", {0.25, 0.75}},
      {"repeats", {0, 1, 1, 1, 2, 2, 3}},
      {"infinite edges", {-inf, -1, 0, 1, inf}},
      {"zeros", {-0.0, 0.0, 1.0}},
      {"NaN boundaries", {qnan, qnan, 0, 1, 2}},
      {"no layout", {}},
  };
  std::vector<double> tool = uniform(std::nextafter(0.1, -inf), 7.3, 37);
  tool.back() = 7.3;
  out.push_back({"tool's layout", tool});
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> u(-1, 1);
  std::vector<double> r(301);
  for (double& x : r) {
    x = u(rng);
  }
  std::sort(r.begin(), r.end());
  out.push_back({"random 300", r});
  return out;
}

std::vector<double> values_for(const std::vector<double>& b,
                               std::mt19937_64& rng) {
  std::vector<double> v = {qnan, -qnan,   inf,      -inf, 0.0,
                           -0.0, DBL_MAX, -DBL_MAX, 1.0,  -1.0};
  for (double x : b) {
    if (std::isnan(x)) {
      continue;
    }
    double up = x;
    double down = x;
    v.push_back(x);
    for (int k = 1; k <= 4; ++k) {
      up = std::nextafter(up, inf);
      down = std::nextafter(down, -inf);
      v.push_back(up);
      v.push_back(down);
    }
  }
  std::uniform_real_distribution<double> u(-2, 2);
  for (int i = 0; i < 300; ++i) {
    v.push_back(std::round(u(rng) * 8) / 8);
    v.push_back(u(rng));
  }
  std::shuffle(v.begin(), v.end(), rng);
  return v;
}

std::vector<unsigned int> weights_for(std::size_t n, int kind,
                                      std::mt19937_64& rng) {
  std::vector<unsigned int> w(n);
  for (unsigned int& x : w) {
    switch (kind) {
    case 0:
      x = 1;
      break;
    case 1: // small, with zeros
      x = static_cast<unsigned int>(rng() % 4);
      break;
    case 2: // the largest, so that every count wraps
      x = 0xFFFFFFFFU;
      break;
    default:
      x = static_cast<unsigned int>(rng());
      break;
    }
  }
  return w;
}

// "" when the counts agree with a loop of process(x, w) on h, else what
// differs; the sum through the mean, as the histogram shows it.
std::string differs(const histogram& h, const d::weighted_counts& c) {
  std::string out;
  const auto& a = h.all_hits();
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != c.hits()[i]) {
      out += "bin " + std::to_string(i) + ": " + std::to_string(c.hits()[i]) +
             " against " + std::to_string(a[i]) + "; ";
      break;
    }
  }
  if (h.smaller() != c.smaller()) {
    out += "smaller; ";
  }
  if (h.larger() != c.larger()) {
    out += "larger; ";
  }
  if (bits(h.min_value()) != bits(c.min_value())) {
    out += "min; ";
  }
  if (bits(h.max_value()) != bits(c.max_value())) {
    out += "max; ";
  }
  if (!same(h.mean_value(), c.mean_value())) {
    out += "mean; ";
  }
  return out;
}

} // namespace

// Every layout, weights of each kind, batches cut at every short length
// and across blocks, after a first batch whose counts are near 2^32: each
// path's counts and statistics as the loop of process(x, w) leaves them,
// and the sum as the rule forms it, bit for bit.
TEST(WeightedBatch, AgreesWithALoopOfProcessBitForBit) {
  std::mt19937_64 rng(2701);
  for (const layout& l : layouts()) {
    // With the non-finite values, whose NaN sums hide the products, and
    // without.
    std::vector<double> finite = values_for(l.b, rng);
    finite.erase(std::remove_if(finite.begin(), finite.end(),
                                [](double x) { return !std::isfinite(x); }),
                 finite.end());
    for (const std::vector<double>& v : {values_for(l.b, rng), finite})
      for (int kind = 0; kind < 4; ++kind) {
        const std::vector<unsigned int> w = weights_for(v.size(), kind, rng);
        for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{7},
                                std::size_t{33}, std::size_t{70}, v.size()}) {
          cut = std::min(cut, v.size());
          histogram h(xelo_test::vec(l.b));
          const std::vector<double> lead = {0.5, -0.0, 1.0};
          for (double x : lead) {
            h.process(x, 0xFFFFFFF0U);
          }
          double sum = 0.0;
          for (double x : lead) {
            sum = d::add_product(static_cast<double>(0xFFFFFFF0U) * x, sum);
          }
          for (std::size_t i = 0; i < v.size(); ++i) {
            h.process(v[i], w[i]);
            sum = d::add_product(static_cast<double>(w[i]) * v[i], sum);
          }
          for (d::batch_path p : xelo_test::machine_paths()) {
            d::weighted_counts c(h);
            const std::vector<unsigned int> lead_w(lead.size(), 0xFFFFFFF0U);
            c.add(p, lead.data(), lead_w.data(), lead.size());
            c.add(p, v.data(), w.data(), cut);
            c.add(p, v.data() + cut, w.data() + cut, v.size() - cut);
            ASSERT_EQ(differs(h, c), "")
                << d::path_name(p) << ": " << l.name << " weights " << kind
                << " cut " << cut;
            ASSERT_TRUE(same(c.sum(), sum))
                << d::path_name(p) << ": " << l.name << " weights " << kind
                << " cut " << cut;
          }
        }
      }
  }
}

// clear_hits() leaves what a cleared histogram holds, and counting goes on
// from there as it does on the histogram.
TEST(WeightedBatch, ClearHitsStartsAgainAsTheHistogramDoes) {
  histogram h(xelo_test::vec(uniform(0, 1, 10)));
  d::weighted_counts c(h);
  const std::vector<double> v = {0.05, 0.5, 2.0, -1.0, qnan, 0.95};
  const std::vector<unsigned int> w = {3, 0, 7, 1, 2, 9};
  c.add(v.data(), w.data(), v.size());
  c.clear_hits();
  h.clear_hits();
  ASSERT_EQ(differs(h, c), "");
  c.add(v.data() + 1, w.data() + 1, 3);
  for (std::size_t i = 1; i < 4; ++i) {
    h.process(v[i], w[i]);
  }
  EXPECT_EQ(differs(h, c), "");
}
