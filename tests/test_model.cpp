// Long random operation sequences, checked after every step against the
// naive model of the documented rules.
#include <xelo/misc/histogram.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "model.h"

namespace {

using xelo::misc::histogram;
using dvec = xelo::dense1D<double, 8>;

dvec vec(const std::vector<double>& v) {
  dvec out;
  out.resize(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    out[i] = v[i];
  }
  return out;
}

class generator {
public:
  explicit generator(unsigned seed) : rng_(seed) {}

  std::size_t below(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
  }

  // Mostly ordinary values on a coarse grid (so that boundaries repeat and
  // values hit them), with the awkward ones mixed in.
  double value(const std::vector<double>& near) {
    const double inf = std::numeric_limits<double>::infinity();
    switch (below(12)) {
    case 0: {
      static const double odd[] = {inf,
                                   -inf,
                                   std::numeric_limits<double>::quiet_NaN(),
                                   0.0,
                                   -0.0,
                                   DBL_MAX,
                                   -DBL_MAX,
                                   DBL_MIN,
                                   std::numeric_limits<double>::denorm_min(),
                                   -std::numeric_limits<double>::denorm_min()};
      return odd[below(sizeof odd / sizeof odd[0])];
    }
    case 1:
    case 2:
      if (!near.empty()) {
        const double b = near[below(near.size())];
        switch (below(3)) {
        case 0:
          return b;
        case 1:
          return std::nextafter(b, inf);
        default:
          return std::nextafter(b, -inf);
        }
      }
      return 0.5;
    case 3:
      return std::uniform_real_distribution<double>(-1e6, 1e6)(rng_);
    default:
      return static_cast<double>(static_cast<int>(below(21)) - 10) * 0.25;
    }
  }

  unsigned int weight() {
    switch (below(8)) {
    case 0:
      return 0U;
    case 1:
      return 4294967295U;
    case 2:
      return static_cast<unsigned int>(rng_());
    default:
      return 1U + static_cast<unsigned int>(below(3));
    }
  }

  std::vector<double> values(const std::vector<double>& near, std::size_t max) {
    std::vector<double> v(below(max + 1));
    for (double& x : v) {
      x = value(near);
    }
    return v;
  }

private:
  std::mt19937 rng_;
};

// Two histograms, each with its model; every step applies one random
// operation and compares both.
TEST(RandomOperations, AgreeWithTheModel) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    generator gen(seed);
    histogram h[2];
    xelo_model::model m[2];
    for (int step = 0; step < 400; ++step) {
      const std::size_t i = gen.below(2);
      const std::size_t other = 1 - i;
      const std::vector<double>& near = m[i].b;
      int op = static_cast<int>(gen.below(12));
      switch (op) {
      case 0: {
        const auto b = gen.values(near, 9);
        h[i].reinit(vec(b));
        m[i].set_boundaries(b);
        break;
      }
      case 1: {
        const std::size_t n = 1 + gen.below(12);
        const auto v = gen.values(near, 20);
        h[i].reinit(n, vec(v));
        m[i].set_uniform(n, v);
        break;
      }
      case 2:
      case 3:
      case 4: {
        const double x = gen.value(near);
        const unsigned int w = gen.weight();
        h[i].process(x, w);
        m[i].feed(x, w);
        break;
      }
      case 5: {
        const double x = gen.value(near);
        h[i].process(x);
        m[i].feed(x, 1U);
        break;
      }
      case 6: {
        const auto v = gen.values(near, 30);
        h[i].process(vec(v));
        m[i].feed_batch(v);
        break;
      }
      case 7:
        h[i].clear();
        m[i].clear();
        break;
      case 8:
        h[i].clear_hits();
        m[i].clear_hits();
        break;
      case 9:
        h[i] = h[other];
        m[i] = m[other];
        break;
      case 10: {
        histogram copy(h[other]);
        h[i] = copy;
        m[i] = m[other];
        break;
      }
      default: {
        // A histogram's own boundaries fed back as a batch.
        const std::vector<double> own(h[i].bin_boundaries().begin(),
                                      h[i].bin_boundaries().end());
        h[i].process(h[i].bin_boundaries());
        m[i].feed_batch(own);
        break;
      }
      }
      for (std::size_t k = 0; k < 2; ++k) {
        const std::string diff = xelo_model::compare(h[k], m[k]);
        ASSERT_EQ(diff, "") << "seed " << seed << " step " << step << " op "
                            << op << " histogram " << k;
      }
    }
  }
}

} // namespace
