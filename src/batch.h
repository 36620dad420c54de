// The batch paths of process(values) and the choice among them.
//
// Every path gives the same counts and the same bits in every statistic
// (the sign and payload of a NaN sum included) as the baseline path, which
// is plain x86-64 (or any processor's) code. On x86-64 built with GCC or
// clang, the AVX2 (with BMI1/2) and AVX-512 (F, DQ, BW, VL, CD) forms are
// compiled into the same library with target attributes, and best_path()
// picks one at every call through __builtin_cpu_supports: a load of what
// the compiler's runtime found at start-up, so the library itself keeps no
// state, runs nothing when loaded and reads no environment. The portable
// build (XELO_PORTABLE) and other processors have the baseline path alone.
//
// The tests, the benchmark and the fuzz target call run_batch with each path
// that the machine has; the test builds of the whole suite with one path
// forced define XELO_FORCE_PATH when they compile histogram.cpp into the
// test (the shipped library never does).
#ifndef XELO_MISC_SRC_BATCH_H
#define XELO_MISC_SRC_BATCH_H

#include <cmath>
#include <cstddef>

#include "batch_x86.h"
#include "lookup.h"

namespace xelo {
namespace misc {
namespace detail {

enum class batch_path : unsigned char { baseline = 0, avx2 = 1, avx512 = 2 };

constexpr const char* path_name(batch_path p) noexcept {
  return p == batch_path::avx512 ? "avx512"
         : p == batch_path::avx2 ? "avx2"
                                 : "baseline";
}

// True when this build has path p and the processor (and the operating
// system, for the registers' state) supports it.
inline bool path_supported(batch_path p) noexcept {
#if defined(XELO_X86_PATHS)
  const bool avx2 = __builtin_cpu_supports("avx2") &&
                    __builtin_cpu_supports("bmi") &&
                    __builtin_cpu_supports("bmi2");
  switch (p) {
  case batch_path::avx512:
    return avx2 && __builtin_cpu_supports("avx512f") &&
           __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512cd");
  case batch_path::avx2:
    return avx2;
  case batch_path::baseline:
    return true;
  }
  return false;
#else
  return p == batch_path::baseline;
#endif
}

// The fastest path the processor has.
inline batch_path best_path() noexcept {
  if (path_supported(batch_path::avx512)) {
    return batch_path::avx512;
  }
  if (path_supported(batch_path::avx2)) {
    return batch_path::avx2;
  }
  return batch_path::baseline;
}

// The baseline variable-width batch: the guide table where it pays and can
// be built, else the lockstep search.
inline void batch_variable(const double* b, std::size_t m, unsigned int* hits,
                           unsigned int& smaller, unsigned int& larger,
                           const double* v, std::size_t n,
                           batch_stats& stats) noexcept {
  if (!guide_pays(m, n) ||
      !batch_with_guide(b, m, hits, smaller, larger, v, n, stats)) {
    batch_searched<search_lanes>(b, m, hits, smaller, larger, v, n, stats);
  }
}

// The equal-width batch of path p, which the processor must support, for
// ascending, NaN-free b: v[0 .. n-1] counted with weights w[0 .. n-1] when
// weighted, else with weight 1 (w unused). False, counting nothing, where
// the layout does not look equally spaced; the caller then takes a
// variable-width batch. Both the plain and the weighted batch dispatch
// here, so that they take the same path on the same layout.
template <bool weighted>
inline bool
batch_equal(batch_path p, const double* b, std::size_t m, unsigned int* hits,
            unsigned int& smaller, unsigned int& larger, const double* v,
            const unsigned int* w, std::size_t n, batch_stats& stats) noexcept {
  if (!guesses_pay(b, m)) {
    return false;
  }
#if defined(XELO_X86_PATHS)
  if (p == batch_path::avx512 &&
      batch_equal_avx512<weighted>(b, m, hits, smaller, larger, v, w, n,
                                   stats)) {
    return true;
  }
  if (p == batch_path::avx2 &&
      batch_equal_avx2<weighted>(b, m, hits, smaller, larger, v, w, n, stats)) {
    return true;
  }
#else
  (void)p;
#endif
  batch_guessed_by<weighted>(b, m, hits, smaller, larger, v, w, n, stats);
  return true;
}

// Counts v[0 .. n-1] with weight 1 into the boundaries b[0 .. m-1] (m >= 2,
// either kind of boundary vector, see lookup.h) through path p, which the
// processor must support. stats holds the minimum, maximum and sum before
// the batch and after it.
inline void run_batch(batch_path p, const double* b, std::size_t m,
                      unsigned int* hits, unsigned int& smaller,
                      unsigned int& larger, const double* v, std::size_t n,
                      batch_stats& stats) noexcept {
  if (std::isnan(b[0])) {
    // Every value counts in smaller(); only the statistics need the values.
    const double start = stats.min;
    for (std::size_t i = 0; i < n; ++i) {
      add_stats(stats, v[i]);
    }
    finish_min(stats, start, v, n);
    smaller += static_cast<unsigned int>(n);
    return;
  }
  if (!batch_equal<false>(p, b, m, hits, smaller, larger, v, nullptr, n,
                          stats)) {
    batch_variable(b, m, hits, smaller, larger, v, n, stats);
  }
}

} // namespace detail
} // namespace misc
} // namespace xelo

#endif
