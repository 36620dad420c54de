// Each batch path of process(values) on its own (src/batch.h), called
// directly on the same boundaries the histogram keeps, with the workloads of
// the goals: uniform values, whole numbers on whole-number edges and
// between them, a narrow normal over 100 bins; on equal-width layouts as
// reinit(n, {lo, hi}) makes them, as the tool makes them (first edge a
// double below the minimum) and with every edge but the last a double
// lower (the Python package's closed='left'), and on the variable layouts.
// Compiled with the library's own flags (bench/CMakeLists.txt).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "batch.h"
#include "weighted_batch.h"

namespace {

namespace d = xelo::misc::detail;

constexpr std::size_t count = std::size_t{1} << 20;

// Layouts: 1 equal-width over [lo, hi] (reinit), 4 the tool's, 5 closed
// left, 6 edges i / n + lo (as C++ code or a text file writes them); 0
// random, 2 geometric, 3 band (as in bench_fill.cpp, over [0, 1]).
enum layout_kind : int {
  random = 0,
  uniform = 1,
  geometric = 2,
  band = 3,
  tool = 4,
  closed_left = 5,
  quotients = 6
};
// Data: 0 uniform over the range, 1 whole numbers on whole-number edges
// (0 .. n on n bins over [0, n]), 2 whole numbers between the edges (0 ..
// n-1 on n bins over [-0.5, n - 0.5]), 3 a narrow normal (most values in a
// few bins).
enum data_kind : int { spread = 0, on_edges = 1, between = 2, narrow = 3 };

void range_of(std::size_t bins, int data, double& lo, double& hi) {
  const double n = static_cast<double>(bins);
  lo = 0.0;
  hi = 1.0;
  if (data == on_edges) {
    hi = n;
  } else if (data == between) {
    lo = -0.5;
    hi = n - 0.5;
  }
}

std::vector<double> equal_edges(std::size_t bins, double lo, double hi,
                                int kind) {
  std::vector<double> b(bins + 1);
  const double base = kind == tool ? std::nextafter(lo, -HUGE_VAL) : lo;
  const double step = (hi - base) / static_cast<double>(bins);
  for (std::size_t i = 0; i <= bins; ++i) {
    const double offset = static_cast<double>(i) * step;
    b[i] = offset + base;
  }
  if (kind == tool) {
    b[bins] = hi;
  }
  if (kind == closed_left) {
    for (std::size_t i = 0; i < bins; ++i) {
      b[i] = std::nextafter(b[i], -HUGE_VAL);
    }
  }
  if (kind == quotients) {
    for (std::size_t i = 0; i <= bins; ++i) {
      b[i] =
          static_cast<double>(i) / static_cast<double>(bins) * (hi - lo) + lo;
    }
  }
  return b;
}

std::vector<double> variable_edges(std::size_t bins, int kind) {
  std::vector<double> e(bins + 1);
  const double n = static_cast<double>(bins);
  std::mt19937_64 rng(bins);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  if (kind == geometric) {
    for (std::size_t i = 0; i <= bins; ++i) {
      e[i] = std::pow(10.0, -6.0 + 6.0 * static_cast<double>(i) / n);
    }
    return e;
  }
  for (std::size_t i = 0; i <= bins; ++i) {
    e[i] = kind == band && i % 10 != 0 ? 0.5 + 0.01 * u(rng) : u(rng);
  }
  std::sort(e.begin(), e.end());
  e.front() = 0.0;
  e.back() = 1.0;
  return e;
}

std::vector<double> values(std::size_t bins, int data) {
  std::mt19937_64 rng(20261222);
  std::vector<double> v(count);
  const double n = static_cast<double>(bins);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::normal_distribution<double> normal(0.5, 0.02);
  for (double& x : v) {
    switch (data) {
    case on_edges:
      x = std::floor(u(rng) * (n + 1));
      break;
    case between:
      x = std::floor(u(rng) * n);
      break;
    case narrow:
      x = normal(rng);
      break;
    default:
      x = u(rng);
      break;
    }
  }
  return v;
}

void run(benchmark::State& state, std::size_t chunk) {
  const auto bins = static_cast<std::size_t>(state.range(0));
  const auto kind = static_cast<int>(state.range(1));
  const auto data = static_cast<int>(state.range(2));
  const auto path = static_cast<d::batch_path>(state.range(3));
  if (!d::path_supported(path)) {
    state.SkipWithError("this processor lacks the path");
    return;
  }
  double lo = 0;
  double hi = 0;
  range_of(bins, data, lo, hi);
  const std::vector<double> b = kind == uniform || kind == tool ||
                                        kind == closed_left || kind == quotients
                                    ? equal_edges(bins, lo, hi, kind)
                                    : variable_edges(bins, kind);
  const std::vector<double> v = values(bins, data);
  std::vector<unsigned int> hits(bins, 0U);
  unsigned int smaller = 0;
  unsigned int larger = 0;
  d::batch_stats stats{DBL_MAX, -DBL_MAX, 0.0};
  for (auto _ : state) {
    for (std::size_t at = 0; at < count; at += chunk) {
      const std::size_t len = std::min(chunk, count - at);
      d::run_batch(path, b.data(), b.size(), hits.data(), smaller, larger,
                   v.data() + at, len, stats);
    }
    benchmark::DoNotOptimize(stats.sum);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(count));
}

// The weighted batch (weighted_batch.h) on the same cases, whole weights 0
// .. 7: its figures over path_batch's are the cost of the weights.
void path_weighted(benchmark::State& state) {
  const auto bins = static_cast<std::size_t>(state.range(0));
  const auto kind = static_cast<int>(state.range(1));
  const auto data = static_cast<int>(state.range(2));
  const auto path = static_cast<d::batch_path>(state.range(3));
  if (!d::path_supported(path)) {
    state.SkipWithError("this processor lacks the path");
    return;
  }
  double lo = 0;
  double hi = 0;
  range_of(bins, data, lo, hi);
  const std::vector<double> b = kind == uniform || kind == tool ||
                                        kind == closed_left || kind == quotients
                                    ? equal_edges(bins, lo, hi, kind)
                                    : variable_edges(bins, kind);
  const std::vector<double> v = values(bins, data);
  std::vector<unsigned int> w(v.size());
  std::mt19937_64 rng(27);
  for (unsigned int& x : w) {
    x = static_cast<unsigned int>(rng() % 8);
  }
  std::vector<unsigned int> hits(bins, 0U);
  unsigned int smaller = 0;
  unsigned int larger = 0;
  d::batch_stats stats{DBL_MAX, -DBL_MAX, 0.0};
  for (auto _ : state) {
    d::run_batch_weighted(path, b.data(), b.size(), hits.data(), smaller,
                          larger, v.data(), w.data(), count, stats);
    benchmark::DoNotOptimize(stats.sum);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(count));
}

void path_batch(benchmark::State& state) { run(state, count); }
void path_chunks_1024(benchmark::State& state) { run(state, 1024); }

void each_path(benchmark::internal::Benchmark* b,
               const std::vector<std::vector<std::int64_t>>& cases) {
  b->ArgNames({"bins", "layout", "data", "path"});
  for (const auto& c : cases) {
    for (std::int64_t p = 0; p < 3; ++p) {
      b->Args({c[0], c[1], c[2], p});
    }
  }
  b->Unit(benchmark::kMillisecond);
}

void batch_cases(benchmark::internal::Benchmark* b) {
  each_path(b, {{100, uniform, spread},
                {1000, uniform, spread},
                {100, quotients, spread},
                {1000, quotients, spread},
                {100, closed_left, spread},
                {1000, tool, spread},
                {1000, closed_left, spread},
                {1000, uniform, on_edges},
                {1000, uniform, between},
                {1000, tool, on_edges},
                {100, uniform, narrow},
                {100, random, spread},
                {1000, random, spread},
                {1000, geometric, spread},
                {1000, band, spread}});
}

void weighted_cases(benchmark::internal::Benchmark* b) {
  each_path(b, {{100, uniform, spread},
                {1000, uniform, spread},
                {1000, quotients, spread},
                {1000, closed_left, spread},
                {1000, random, spread}});
}

void chunk_cases(benchmark::internal::Benchmark* b) {
  each_path(b, {{100, uniform, spread}, {1000, uniform, spread}});
}

BENCHMARK(path_batch)->Apply(batch_cases);
BENCHMARK(path_chunks_1024)->Apply(chunk_cases);
BENCHMARK(path_weighted)->Apply(weighted_cases);

} // namespace
