// The private declarations shared by the units of xelomisc._core (see
// module.cpp): what every unit compiles with (numpy's API, the vector paths
// and their AVX2 target), the chunk, the threads' slices, the scans the
// count takes from the numpy rules, and each unit's registration.
#ifndef XELOMISC_PYTHON_SRC_EXTENSION_H
#define XELOMISC_PYTHON_SRC_EXTENSION_H

#define PY_SSIZE_T_CLEAN
#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
// numpy's table of functions, one for the whole extension: module.cpp
// fills it (import_array), the other units use it.
#define PY_ARRAY_UNIQUE_SYMBOL xelomisc_core_ARRAY_API
#if !defined(XELO_PY_IMPORT_ARRAY)
#define NO_IMPORT_ARRAY
#endif
#include <pybind11/pybind11.h>

#include <numpy/arrayobject.h>

#include <xelo/misc/histogram.h>
#include <xelo/misc/process_range.h>
#include <xelo/misc/version.h>

#include "real_weights.h"
#include "weighted_batch.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#if defined(__SSE2__) && !defined(XELO_PORTABLE)
#include <emmintrin.h>
#define XELO_SSE2 1
#endif
// The AVX2 forms of the extension's own scans, picked at run time where the
// processor has AVX2: compiled for that target alone, beside the baseline.
#if defined(XELO_SSE2) && defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define XELO_AVX2 1
// weighted_batch.h's kernels, already compiled above, used their own form
// (AVX2 with BMI); the scans here take AVX2 alone.
#undef XELO_TARGET_AVX2
#define XELO_TARGET_AVX2 __attribute__((target("avx2")))
#endif

namespace xelo::misc::detail::python {

namespace py = pybind11;

using vec = xelo::dense1D<double, 8>;

// Values per call of process(values) (512 KiB): large enough that the call
// and the lookup table it builds cost next to nothing per value, small
// enough to stay in the core's cache. 64Ki measured faster than 16Ki and
// 4Ki on 1000 explicit edges.
constexpr std::size_t chunk = 65536;

// The shortest text that reads back as x.
std::string num(double x);

template <class T> py::object to_numpy(const T* data, std::size_t n, int type) {
  npy_intp dims[1] = {static_cast<npy_intp>(n)};
  PyObject* a = PyArray_SimpleNew(1, dims, type);
  if (a == nullptr) {
    throw py::error_already_set();
  }
  if (n != 0) {
    std::memcpy(PyArray_DATA(reinterpret_cast<PyArrayObject*>(a)), data,
                n * sizeof(T));
  }
  return py::reinterpret_steal<py::object>(a);
}

// Whether the AVX2 forms run: where the processor has AVX2, unless the tests
// turned them off (_core._avx2) to check the baseline forms.
inline std::atomic<bool>& avx2_on() {
#if defined(XELO_AVX2)
  static std::atomic<bool> on{__builtin_cpu_supports("avx2") != 0};
#else
  static std::atomic<bool> on{false};
#endif
  return on;
}

// Slices of x for `threads` threads: at least a chunk each.
inline npy_intp slices(npy_intp n, int threads) {
  const npy_intp min_slice = static_cast<npy_intp>(chunk);
  return std::max<npy_intp>(1, std::min<npy_intp>(threads, n / min_slice));
}

// Runs job(k) for k in [0, parts) on parts threads (the caller's among
// them), the GIL released by the caller.
template <class Job> void run_parts(npy_intp parts, const Job& job) {
  if (parts == 1) {
    job(0);
    return;
  }
  std::vector<std::thread> pool;
  for (npy_intp k = 1; k < parts; ++k) {
    pool.emplace_back([&job, k] { job(k); });
  }
  job(0);
  for (std::thread& th : pool) {
    th.join();
  }
}

// The numpy rules the count uses (numpy_rules.cpp).

// The edges of n equal bins from lo to hi, as the Python package lays them
// (_uniform_edges, operation for operation): edge i is i * step + lo, the
// span at half scale where it passes the largest double, i / n * span + lo
// where the step rounds to zero, the last edge hi, never past hi nor
// descending. Then moved as the library counts them: every edge but the
// last one double down for closed='left', the first alone for a first bin
// that is closed.
vec uniform_layout(std::size_t n, double lo, double hi, bool left,
                   bool first_closed);

// Whether any of x[0 .. n-1] is NaN: the one extra pass of the unweighted
// count over a chunk, in the cache, before the chunk goes to the library.
// An unordered compare of two vectors tests both at once.
bool any_nan(const double* x, std::size_t n);

// Copies x[0 .. n-1] to out and says whether any of them is NaN. On AVX2 in
// one pass, the compares in the shadow of the loads (faster than a copy and
// a scan of the copy); else a copy, then any_nan on it in the cache.
bool copy_any_nan(const double* x, std::size_t n, double* out);

// Each unit's classes and functions, defined on the module.
void register_histogram(py::module_& m);
void register_counting(py::module_& m);
void register_real_weights(py::module_& m);
void register_numpy_rules(py::module_& m);
void register_reading(py::module_& m);

} // namespace xelo::misc::detail::python

#endif
