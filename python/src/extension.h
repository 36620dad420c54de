// The private declarations shared by the units of xelomisc._core (see
// module.cpp): what every unit compiles with (numpy's API, the vector paths
// and their AVX2 target), the chunk, the threads' slices, the layout the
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

#include "numpy_rules.h"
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

// Whether the AVX2 forms run, the extension's and the numpy rules' alike
// (numpy_rules.h): where the processor has AVX2, unless the tests turned
// them off (_core._avx2) to check the baseline forms.
using xelo::misc::detail::avx2_on;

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

// The edges to count n equal bins from lo to hi with (numpy_rules.cpp):
// the package's edges (rules' uniform_edges), moved as the library counts
// them (library_edges) for closed='left' or a first bin that is closed.
vec uniform_layout(std::size_t n, double lo, double hi, bool left,
                   bool first_closed);

// The NaN scans of the count (any_nan, copy_any_nan, drop_nan) are the
// numpy rules' own (numpy_rules.h).

// Each unit's classes and functions, defined on the module.
void register_histogram(py::module_& m);
void register_counting(py::module_& m);
void register_real_weights(py::module_& m);
void register_numpy_rules(py::module_& m);
void register_reading(py::module_& m);

} // namespace xelo::misc::detail::python

#endif
