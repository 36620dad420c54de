// Fill throughput: this library, Boost.Histogram, GSL and the floor (the
// order-exact running sum alone), on 2^20 uniform values in [0, 1) and on
// uniform and variable layouts of 100 and 1000 bins. Items per second count
// values.
#include <xelo/misc/histogram.h>

#include <benchmark/benchmark.h>
#include <boost/histogram.hpp>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_histogram.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

namespace bh = boost::histogram;

constexpr std::size_t sample_size = std::size_t{1} << 20;

const std::vector<double>& sample() {
  static const std::vector<double> data = [] {
    std::mt19937_64 rng(20261222);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<double> v(sample_size);
    for (double& x : v) {
      x = u(rng);
    }
    return v;
  }();
  return data;
}

const xelo::dense1D<double, 8>& sample_vector() {
  static const xelo::dense1D<double, 8> data = [] {
    xelo::dense1D<double, 8> v;
    v.resize(sample_size);
    std::copy(sample().begin(), sample().end(), v.begin());
    return v;
  }();
  return data;
}

// Edges of a layout: uniform i / n, or random sorted edges from 0 to 1.
std::vector<double> edges(std::size_t bins, bool uniform) {
  std::vector<double> e(bins + 1);
  if (uniform) {
    for (std::size_t i = 0; i <= bins; ++i) {
      e[i] = static_cast<double>(i) / static_cast<double>(bins);
    }
    return e;
  }
  std::mt19937_64 rng(bins);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (double& x : e) {
    x = u(rng);
  }
  std::sort(e.begin(), e.end());
  e.front() = 0.0;
  e.back() = 1.0;
  return e;
}

// This library's layout: uniform bins come from reinit(n, values) over
// {0, 1}, which is how equal-width bins are made; variable ones from edges.
xelo::misc::histogram xelo_layout(std::size_t bins, bool uniform) {
  if (uniform) {
    return xelo::misc::histogram(bins, xelo::dense1D<double, 8>{0.0, 1.0});
  }
  const std::vector<double> e = edges(bins, false);
  xelo::dense1D<double, 8> b;
  b.resize(e.size());
  std::copy(e.begin(), e.end(), b.begin());
  return xelo::misc::histogram(b);
}

void finish(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(sample_size));
}

std::size_t bins_of(const benchmark::State& state) {
  return static_cast<std::size_t>(state.range(0));
}
bool uniform_of(const benchmark::State& state) { return state.range(1) != 0; }

void xelo_batch(benchmark::State& state) {
  xelo::misc::histogram h = xelo_layout(bins_of(state), uniform_of(state));
  const auto& v = sample_vector();
  for (auto _ : state) {
    h.process(v);
    benchmark::DoNotOptimize(h.total_hits());
  }
  finish(state);
}

void xelo_loop(benchmark::State& state) {
  xelo::misc::histogram h = xelo_layout(bins_of(state), uniform_of(state));
  const auto& v = sample();
  for (auto _ : state) {
    for (double x : v) {
      h.process(x);
    }
    benchmark::DoNotOptimize(h.total_hits());
  }
  finish(state);
}

void xelo_loop_weighted(benchmark::State& state) {
  xelo::misc::histogram h = xelo_layout(bins_of(state), uniform_of(state));
  const auto& v = sample();
  for (auto _ : state) {
    for (double x : v) {
      h.process(x, 1U);
    }
    benchmark::DoNotOptimize(h.total_hits());
  }
  finish(state);
}

void xelo_reinit(benchmark::State& state) {
  xelo::misc::histogram h;
  const auto& v = sample_vector();
  for (auto _ : state) {
    h.reinit(bins_of(state), v);
    benchmark::DoNotOptimize(h.total_hits());
  }
  finish(state);
}

template <class Axis>
void boost_fill(benchmark::State& state, Axis axis, bool vector_fill) {
  auto h = bh::make_histogram(std::move(axis));
  const auto& v = sample();
  for (auto _ : state) {
    if (vector_fill) {
      h.fill(v);
    } else {
      for (double x : v) {
        h(x);
      }
    }
    benchmark::DoNotOptimize(h.at(0));
  }
  finish(state);
}

void boost_fill(benchmark::State& state, bool vector_fill) {
  const std::size_t n = bins_of(state);
  if (uniform_of(state)) {
    boost_fill(state, bh::axis::regular<>(static_cast<unsigned>(n), 0.0, 1.0),
               vector_fill);
  } else {
    boost_fill(state, bh::axis::variable<>(edges(n, false)), vector_fill);
  }
}

void boost_vector(benchmark::State& state) { boost_fill(state, true); }
void boost_each(benchmark::State& state) { boost_fill(state, false); }

void gsl_increment(benchmark::State& state) {
  const std::size_t n = bins_of(state);
  gsl_histogram* h = gsl_histogram_alloc(n);
  if (uniform_of(state)) {
    gsl_histogram_set_ranges_uniform(h, 0.0, 1.0);
  } else {
    std::vector<double> e = edges(n, false);
    gsl_histogram_set_ranges(h, e.data(), e.size());
  }
  gsl_set_error_handler_off();
  const auto& v = sample();
  for (auto _ : state) {
    for (double x : v) {
      gsl_histogram_increment(h, x);
    }
    benchmark::DoNotOptimize(gsl_histogram_get(h, 0));
  }
  gsl_histogram_free(h);
  finish(state);
}

// The floor: the running sum in index order, one dependent add per value,
// which the histogram's contract asks for and nothing can go below.
void floor_sum(benchmark::State& state) {
  const auto& v = sample();
  for (auto _ : state) {
    double sum = 0.0;
    for (double x : v) {
      sum = x + sum;
    }
    benchmark::DoNotOptimize(sum);
  }
  finish(state);
}

void layouts(benchmark::internal::Benchmark* b) {
  b->ArgNames({"bins", "uniform"});
  for (int uniform : {1, 0}) {
    for (int bins : {100, 1000}) {
      b->Args({bins, uniform});
    }
  }
  b->Unit(benchmark::kMillisecond);
}

void uniform_layouts(benchmark::internal::Benchmark* b) {
  b->ArgNames({"bins", "uniform"})->Args({100, 1})->Args({1000, 1});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(floor_sum)->Unit(benchmark::kMillisecond);
BENCHMARK(xelo_batch)->Apply(layouts);
BENCHMARK(xelo_loop)->Apply(layouts);
BENCHMARK(xelo_loop_weighted)->Apply(layouts);
BENCHMARK(xelo_reinit)->Apply(uniform_layouts);
BENCHMARK(boost_vector)->Apply(layouts);
BENCHMARK(boost_each)->Apply(layouts);
BENCHMARK(gsl_increment)->Apply(layouts);

} // namespace

BENCHMARK_MAIN();
