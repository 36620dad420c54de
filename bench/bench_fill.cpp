// Fill throughput: this library, Boost.Histogram, GSL and the floor (the
// order-exact running sum alone), on 2^20 uniform values in [0, 1), fed as
// one batch, as batches of 1000 and of 1024 and one by one, on equal-width
// and random layouts of 100 and 1000 bins and on two skewed layouts of 1000
// bins.
// Items per second count values.
#include <xelo/misc/histogram.h>
#include <xelo/misc/process_range.h>

#include <benchmark/benchmark.h>
#include <boost/histogram.hpp>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_histogram.h>

#include <algorithm>
#include <cmath>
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

// The layouts. Equal-width bins over [0, 1]; random sorted edges from 0 to
// 1; geometric edges over six decades, 1e-6 to 1 (crowded at the low end);
// and a narrow band, nine edges in ten inside [0.5, 0.51], the rest spread
// over [0, 1].
enum layout_kind : int { uniform = 1, random = 0, geometric = 2, band = 3 };

std::vector<double> edges(std::size_t bins, int kind) {
  std::vector<double> e(bins + 1);
  const double n = static_cast<double>(bins);
  std::mt19937_64 rng(bins);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  switch (kind) {
  case uniform:
    for (std::size_t i = 0; i <= bins; ++i) {
      e[i] = static_cast<double>(i) / n;
    }
    return e;
  case geometric:
    for (std::size_t i = 0; i <= bins; ++i) {
      e[i] = std::pow(10.0, -6.0 + 6.0 * static_cast<double>(i) / n);
    }
    return e;
  case band:
    for (std::size_t i = 0; i <= bins; ++i) {
      e[i] = i % 10 == 0 ? u(rng) : 0.5 + 0.01 * u(rng);
    }
    break;
  default:
    for (double& x : e) {
      x = u(rng);
    }
    break;
  }
  std::sort(e.begin(), e.end());
  e.front() = 0.0;
  e.back() = 1.0;
  return e;
}

// This library's layout: uniform bins come from reinit(n, values) over
// {0, 1}, which is how equal-width bins are made; the others from edges.
xelo::misc::histogram xelo_layout(std::size_t bins, int kind) {
  if (kind == uniform) {
    return xelo::misc::histogram(bins, xelo::dense1D<double, 8>{0.0, 1.0});
  }
  const std::vector<double> e = edges(bins, kind);
  xelo::dense1D<double, 8> b;
  b.resize(e.size());
  std::copy(e.begin(), e.end(), b.begin());
  return xelo::misc::histogram(b);
}

// Short batches: the sample cut into chunks of 1000 or 1024 values, each
// fed by its own call.
const std::vector<xelo::dense1D<double, 8>>& chunk_vectors(std::size_t size) {
  static std::vector<std::vector<xelo::dense1D<double, 8>>> cache(2);
  auto& out = cache[size == 1024 ? 1 : 0];
  if (out.empty()) {
    for (std::size_t i = 0; i < sample_size; i += size) {
      const std::size_t len = std::min(size, sample_size - i);
      xelo::dense1D<double, 8> c;
      c.resize(len);
      std::copy(sample().begin() + static_cast<std::ptrdiff_t>(i),
                sample().begin() + static_cast<std::ptrdiff_t>(i + len),
                c.begin());
      out.push_back(std::move(c));
    }
  }
  return out;
}

constexpr std::size_t chunk_size = 1000;

const std::vector<std::vector<double>>& chunks() {
  static const std::vector<std::vector<double>> data = [] {
    std::vector<std::vector<double>> out;
    for (const auto& c : chunk_vectors(chunk_size)) {
      out.emplace_back(c.begin(), c.end());
    }
    return out;
  }();
  return data;
}

void finish(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(sample_size));
}

std::size_t bins_of(const benchmark::State& state) {
  return static_cast<std::size_t>(state.range(0));
}
int kind_of(const benchmark::State& state) {
  return static_cast<int>(state.range(1));
}

void xelo_batch(benchmark::State& state) {
  xelo::misc::histogram h = xelo_layout(bins_of(state), kind_of(state));
  const auto& v = sample_vector();
  for (auto _ : state) {
    h.process(v);
    benchmark::DoNotOptimize(h.total_hits());
  }
  finish(state);
}

// process_range over the sample in a std::vector: the chunked copy and
// calls against one batch of a dense1D that holds it already.
void xelo_range(benchmark::State& state) {
  xelo::misc::histogram h = xelo_layout(bins_of(state), kind_of(state));
  const auto& v = sample();
  for (auto _ : state) {
    xelo::misc::process_range(h, v.data(), v.data() + v.size());
    benchmark::DoNotOptimize(h.total_hits());
  }
  finish(state);
}

void xelo_chunks_of(benchmark::State& state, std::size_t size) {
  xelo::misc::histogram h = xelo_layout(bins_of(state), kind_of(state));
  const auto& c = chunk_vectors(size);
  for (auto _ : state) {
    for (const auto& v : c) {
      h.process(v);
    }
    benchmark::DoNotOptimize(h.total_hits());
  }
  finish(state);
}

void xelo_chunks(benchmark::State& state) { xelo_chunks_of(state, 1000); }
void xelo_chunks_1024(benchmark::State& state) { xelo_chunks_of(state, 1024); }

void xelo_loop(benchmark::State& state) {
  xelo::misc::histogram h = xelo_layout(bins_of(state), kind_of(state));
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
  xelo::misc::histogram h = xelo_layout(bins_of(state), kind_of(state));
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

enum class boost_mode { vector, chunks, each };

template <class Axis>
void boost_fill(benchmark::State& state, Axis axis, boost_mode mode) {
  auto h = bh::make_histogram(std::move(axis));
  const auto& v = sample();
  for (auto _ : state) {
    if (mode == boost_mode::vector) {
      h.fill(v);
    } else if (mode == boost_mode::chunks) {
      for (const auto& c : chunks()) {
        h.fill(c);
      }
    } else {
      for (double x : v) {
        h(x);
      }
    }
    benchmark::DoNotOptimize(h.at(0));
  }
  finish(state);
}

void boost_fill(benchmark::State& state, boost_mode mode) {
  const std::size_t n = bins_of(state);
  if (kind_of(state) == uniform) {
    boost_fill(state, bh::axis::regular<>(static_cast<unsigned>(n), 0.0, 1.0),
               mode);
  } else {
    boost_fill(state, bh::axis::variable<>(edges(n, kind_of(state))), mode);
  }
}

void boost_vector(benchmark::State& state) {
  boost_fill(state, boost_mode::vector);
}
void boost_chunks(benchmark::State& state) {
  boost_fill(state, boost_mode::chunks);
}
void boost_each(benchmark::State& state) {
  boost_fill(state, boost_mode::each);
}

void gsl_increment(benchmark::State& state) {
  const std::size_t n = bins_of(state);
  gsl_histogram* h = gsl_histogram_alloc(n);
  if (kind_of(state) == uniform) {
    gsl_histogram_set_ranges_uniform(h, 0.0, 1.0);
  } else {
    std::vector<double> e = edges(n, kind_of(state));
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
  b->ArgNames({"bins", "layout"});
  for (int kind : {uniform, random}) {
    for (int bins : {100, 1000}) {
      b->Args({bins, kind});
    }
  }
  b->Args({1000, geometric})->Args({1000, band});
  b->Unit(benchmark::kMillisecond);
}

void uniform_layouts(benchmark::internal::Benchmark* b) {
  b->ArgNames({"bins", "layout"})->Args({100, uniform})->Args({1000, uniform});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(floor_sum)->Unit(benchmark::kMillisecond);
BENCHMARK(xelo_batch)->Apply(layouts);
BENCHMARK(xelo_range)->Apply(layouts);
BENCHMARK(xelo_chunks)->Apply(layouts);
BENCHMARK(xelo_chunks_1024)->Apply(layouts);
BENCHMARK(xelo_loop)->Apply(layouts);
BENCHMARK(xelo_loop_weighted)->Apply(layouts);
BENCHMARK(xelo_reinit)->Apply(uniform_layouts);
BENCHMARK(boost_vector)->Apply(layouts);
BENCHMARK(boost_chunks)->Apply(layouts);
BENCHMARK(boost_each)->Apply(layouts);
BENCHMARK(gsl_increment)->Apply(layouts);

} // namespace

BENCHMARK_MAIN();
