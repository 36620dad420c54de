// numpy's rules for Python: the edges of n equal bins (linspace) and the
// closed='left' edges moved a double down, and the finite range in lanes,
// from the one unit of them that the web module and the tool use too
// (src/numpy_rules.h); here their arrays, slices and threads.
#include "reader.h"

namespace xelo::misc::detail::python {

namespace rules = xelo::misc::detail;

namespace {

// The smallest and largest finite value of the flattened [start, stop) of
// a into lo, hi, read straight from the array where it is native contiguous
// float64. No GIL needed.
void finite_range_part(reader& r, bool direct, double& lo, double& hi) {
  std::vector<double> buf;
  if (!direct) {
    buf.resize(chunk);
  }
  for (;;) {
    std::size_t got = 0;
    const double* p = r.next(buf.data(), direct ? 1U << 24 : chunk, got);
    if (got == 0) {
      break;
    }
    rules::finite_extremes(p, got, lo, hi);
  }
}

// The smallest and largest finite value, or None when there is none. One
// pass over `threads` slices on as many threads; the slices' extremes are
// folded in input order with the rule of finite_extremes, so that the
// result (a zero's sign included) is that of one pass.
py::object finite_range(py::handle x, int threads) {
  if (threads < 1) {
    throw py::value_error("threads must be at least 1, got " +
                          std::to_string(threads));
  }
  array_ref a = real_array(x, "x");
  const npy_intp n = a.size();
  const bool direct = native_contiguous_double(a.a);
  const npy_intp parts = slices(n, threads);
  std::vector<reader> rx;
  for (npy_intp k = 0; k < parts; ++k) {
    rx.emplace_back(a.a, n * k / parts, n * (k + 1) / parts);
  }
  constexpr double inf = std::numeric_limits<double>::infinity();
  std::vector<double> los(static_cast<std::size_t>(parts), inf);
  std::vector<double> his(static_cast<std::size_t>(parts), -inf);
  {
    py::gil_scoped_release nogil;
    run_parts(parts, [&](npy_intp k) {
      const auto i = static_cast<std::size_t>(k);
      finite_range_part(rx[i], direct, los[i], his[i]);
    });
  }
  double lo = inf;
  double hi = -inf;
  for (std::size_t k = 0; k < los.size(); ++k) {
    lo = los[k] < lo ? los[k] : lo;
    hi = his[k] > hi ? his[k] : hi;
  }
  if (!(lo <= hi)) {
    return py::none();
  }
  return py::make_tuple(lo, hi);
}

// The n + 1 edges of n equal bins from lo to hi, made in the array.
py::object uniform_edges_array(py::handle n_obj, double lo, double hi) {
  const std::size_t n = bin_count(n_obj);
  npy_intp dims[1] = {static_cast<npy_intp>(n + 1)};
  PyObject* a = PyArray_SimpleNew(1, dims, NPY_DOUBLE);
  if (a == nullptr) {
    throw py::error_already_set();
  }
  auto* e =
      static_cast<double*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(a)));
  rules::uniform_edges(n, lo, hi, e);
  return py::reinterpret_steal<py::object>(a);
}

// A copy of the edges (float64, checked) moved as the library counts them.
py::tuple library_edges_array(py::handle edges, bool closed_left,
                              bool first_closed) {
  vec e = read_edges(edges);
  const bool low_closed =
      rules::library_edges(e.data(), e.size(), closed_left, first_closed);
  return py::make_tuple(to_numpy(e.data(), e.size(), NPY_DOUBLE), low_closed);
}

} // namespace

vec uniform_layout(std::size_t n, double lo, double hi, bool left,
                   bool first_closed) {
  vec e;
  e.resize(n + 1);
  rules::uniform_edges(n, lo, hi, e.data());
  rules::library_edges(e.data(), e.size(), left, first_closed);
  return e;
}

void register_numpy_rules(py::module_& m) {
  m.def(
      "_avx2",
      [](bool on) {
#if defined(XELO_AVX2)
        on = on && __builtin_cpu_supports("avx2") != 0;
#else
        on = false;
#endif
        return avx2_on().exchange(on);
      },
      py::arg("on"),
      "For the tests: run the AVX2 forms of the NaN and finite-range scans "
      "(where the processor has them) or the baseline; returns the old "
      "setting.");
  m.def("uniform_edges", &uniform_edges_array, py::arg("n"), py::arg("lo"),
        py::arg("hi"),
        "The n + 1 edges of n equal bins from lo to hi, as float64.");
  m.def("library_edges", &library_edges_array, py::arg("edges"),
        py::arg("closed_left"), py::arg("first_closed"),
        "(edges the library counts with, whether -inf counts in the first "
        "bin) for the edges under closed='left' or a first bin closed.");
  m.def(
      "neg_inf_bin",
      [](py::handle edges) {
        const vec e = read_edges(edges);
        return rules::neg_inf_bin(e.data(), e.size());
      },
      py::arg("edges"),
      "Under closed='left' with a first edge of -inf: the bin numpy counts "
      "-inf in (the last whose lower edge is -inf).");
  m.def("finite_range", &finite_range, py::arg("x"), py::arg("threads") = 1,
        "(smallest, largest) finite value of x, or None; on up to `threads` "
        "threads.");
}

} // namespace xelo::misc::detail::python
