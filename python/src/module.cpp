// xelomisc._core: the histogram for Python and numpy.
//
// Histogram wraps one xelo::misc::histogram and keeps its semantics: (a, b]
// bins, NaN counted below, 32-bit counts that wrap, the library's own
// statistics. count() is the engine of xelomisc.histogram: int64 counts that
// never wrap, NaN counted on its own, optionally on several threads.
//
// Input arrays are never copied whole. Values reach the library through a
// per-thread buffer of at most `chunk` doubles, converted from the caller's
// dtype, byte order and strides chunk by chunk (numpy's buffered iterator
// does the casting where the array is not already native contiguous
// float64). The GIL is released while counting; each Histogram holds a lock,
// so fills from several Python threads add up.
//
// The units, one concept each, register their own names: histogram.cpp
// (Histogram), counting.cpp (count, count_int), real_weights.cpp
// (RealPartial, count_real), numpy_rules.cpp (finite_range, the edges and
// the NaN scan) and reading.cpp (the arrays, check_edges); extension.h and
// reader.h hold what they share.
#define XELO_PY_IMPORT_ARRAY
#include "extension.h"

namespace {

int init_numpy() {
  import_array1(-1);
  return 0;
}

} // namespace

namespace py = pybind11;

PYBIND11_MODULE(_core, m) {
  namespace ext = xelo::misc::detail::python;
  if (init_numpy() != 0) {
    throw py::error_already_set();
  }
  m.doc() = "The compiled core of xelomisc; use the xelomisc package.";
  m.attr("chunk") = ext::chunk;
  m.def(
      "library_version", [] { return std::string(xelo::misc::version()); },
      "The C++ library's version text.");

  ext::register_histogram(m);
  ext::register_counting(m);
  ext::register_real_weights(m);
  ext::register_numpy_rules(m);
  ext::register_reading(m);
}
