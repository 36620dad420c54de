// Reading numpy arrays: real-valued input, the weights as counts or as
// they are, the edges and the bin count, each refused with the reason; and
// the edges checked for Python (check_edges).
#include "reader.h"

namespace xelo::misc::detail::python {

namespace {

// 2^32 - 1, which a double holds exactly, so the comparison with it involves no rounding.
constexpr double max_weight = 4294967295.0;

// The weights as counts: every one a whole number from 0 to 4294967295.
// Raises ValueError naming the first bad one. Needs the GIL (it may raise).
void check_weights(PyArrayObject* w, npy_intp n) {
  reader r(w, 0, n);
  // The calling thread's own buffer: resize allocates on the thread's first use, and later calls
  // reuse the storage. The reader above is made while the GIL is still held, as it requires.
  std::vector<double>& buf = weight_read_buffer();
  buf.resize(chunk);
  npy_intp base = 0;
  for (;;) {
    std::size_t got = 0;
    // Index of the first bad weight within this chunk, -1 while there is none. The scan only
    // records it, because raising needs the GIL, which comes back when the inner block ends; base
    // + bad is then the position in the flattened array.
    npy_intp bad = -1;
    {
      py::gil_scoped_release nogil;
      got = r.read(buf.data(), chunk);
      for (std::size_t i = 0; i < got; ++i) {
        const double v = buf[i];
        // Written as a negated conjunction so that NaN, which fails every comparison, counts as
        // bad. -0.0 passes, and an infinity fails one of the two range tests.
        if (!(v >= 0.0 && v <= max_weight && v == std::floor(v))) {
          bad = static_cast<npy_intp>(i);
          break;
        }
      }
    }
    if (bad >= 0) {
      const double v = buf[static_cast<std::size_t>(bad)];
      const std::string at =
          "weights[" + std::to_string(base + bad) + "] = " + num(v);
      const std::string real =
          " (xelomisc.histogram takes real-valued weights)";
      // NaN goes first: it would fail both range tests below and be reported as not a whole
      // number.
      if (std::isnan(v)) {
        throw py::value_error("weights[" + std::to_string(base + bad) +
                              "] is NaN; a weight is a count from 0 to "
                              "4294967295" +
                              real);
      }
      if (v < 0) {
        throw py::value_error(at +
                              " is negative; a weight is a count from "
                              "0 to 4294967295" +
                              real);
      }
      if (v > max_weight) {
        throw py::value_error(at +
                              " is above 4294967295, the largest "
                              "weight a 32-bit count takes" +
                              real);
      }
      throw py::value_error(at +
                            " is not a whole number; a weight is a "
                            "count from 0 to 4294967295" +
                            real);
    }
    if (got == 0) {
      return;
    }
    base += static_cast<npy_intp>(got);
  }
}

// The shape as Python prints a tuple: (5,) for one dimension, where the comma stays, (2, 3) for
// two and () for none.
std::string shape_text(PyArrayObject* a) {
  std::string s = "(";
  for (int i = 0; i < PyArray_NDIM(a); ++i) {
    s += std::to_string(PyArray_DIM(a, i));
    s += (PyArray_NDIM(a) == 1 || i + 1 < PyArray_NDIM(a)) ? "," : "";
    s += (i + 1 < PyArray_NDIM(a)) ? " " : "";
  }
  return s + ")";
}

} // namespace

// The shortest text that reads back as the same double, so 0.1 gives 0.1. No double's shortest
// form comes near 64 characters, so the error code needs no test.
std::string num(double x) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, r.ptr);
}

array_ref real_array(py::handle obj, const char* what) {
  PyObject* o = PyArray_FromAny(obj.ptr(), nullptr, 0, 0, 0, nullptr);
  if (o == nullptr) {
    throw py::error_already_set();
  }
  // Owned from here on, so the reference is also released when the dtype is refused below.
  array_ref r(o);
  const char kind = PyArray_DESCR(r.a)->kind;
  // The kind ignores item size and byte order, so float16 and big-endian integers pass here and
  // are converted later by reader.
  if (kind == 'b' || kind == 'i' || kind == 'u' || kind == 'f') {
    return r;
  }
  std::string why;
  switch (kind) {
  case 'c':
    why = "complex numbers have no place on a real axis";
    break;
  case 'O':
    why = "an object array (mixed or non-numeric items) is not a number array";
    break;
  case 'U':
  case 'S':
    why = "strings are not numbers";
    break;
  default:
    why = "only bool, integer and floating-point arrays can be counted";
  }
  PyObject* dt = reinterpret_cast<PyObject*>(PyArray_DESCR(r.a));
  throw py::type_error(std::string(what) + " has dtype " +
                       py::str(py::handle(dt)).cast<std::string>() + ": " +
                       why);
}

std::vector<double>& weight_read_buffer() {
  thread_local std::vector<double> buf;
  return buf;
}

array_ref shaped_weights(py::handle weights, PyArrayObject* x) {
  array_ref w = real_array(weights, "weights");
  const npy_intp n = PyArray_SIZE(x);
  // The count is compared before the shape to give the plainer message. Six weights of shape (6,)
  // for an x of shape (2, 3) pass this test and fail the next.
  if (w.size() != n) {
    throw py::value_error("weights has " + std::to_string(w.size()) +
                          " values for " + std::to_string(n) +
                          " values: it needs one weight per value");
  }
  if (!PyArray_SAMESHAPE(w.a, x)) {
    throw py::value_error("weights should have the same shape as x: x has "
                          "shape " +
                          shape_text(x) + ", weights " + shape_text(w.a));
  }
  return w;
}

array_ref weights_for(py::handle weights, PyArrayObject* x) {
  array_ref w = shaped_weights(weights, x);
  check_weights(w.a, PyArray_SIZE(x));
  return w;
}

vec read_edges(py::handle obj) {
  array_ref e = real_array(obj, "edges");
  if (PyArray_NDIM(e.a) != 1) {
    throw py::value_error(
        "edges must be one-dimensional (bins must be 1d), got " +
        std::to_string(PyArray_NDIM(e.a)) + " dimensions");
  }
  const npy_intp m = e.size();
  if (m < 2) {
    throw py::value_error("a bin count of 0: edges needs at least two "
                          "values, got " +
                          std::to_string(m));
  }
  vec out;
  out.resize(static_cast<std::size_t>(m));
  // Conversion to float64 comes before the checks, so they judge the rounded values: the integers
  // 2^53 and 2^53 + 1 become equal edges, which are allowed.
  reader r(e.a, 0, m);
  r.read(out.data(), out.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (std::isnan(out[i])) {
      throw py::value_error("edges[" + std::to_string(i) +
                            "] is NaN: a NaN edge would send every value "
                            "below the first edge");
    }
    // Neither side can be NaN here, as both have passed the test above. Equal neighbours and
    // infinite edges are accepted.
    if (i > 0 && out[i] < out[i - 1]) {
      throw py::value_error("edges[" + std::to_string(i) +
                            "] = " + num(out[i]) + " is below edges[" +
                            std::to_string(i - 1) + "] = " + num(out[i - 1]) +
                            ": edges must not decrease");
    }
  }
  return out;
}

std::size_t bin_count(py::handle n) {
  // Python's bool is an integer type and would pass as 0 or 1, so it is refused by name. A float
  // such as 10.0 has no index conversion and is refused too.
  if (PyBool_Check(n.ptr()) || !PyIndex_Check(n.ptr())) {
    throw py::type_error("the bin count must be an integer, got " +
                         py::repr(n).cast<std::string>());
  }
  const py::int_ i = py::reinterpret_steal<py::int_>(PyNumber_Index(n.ptr()));
  if (i.ptr() == nullptr) {
    throw py::error_already_set();
  }
  // Both bounds are compared as Python integers, so a value like 2**100 gets the message below
  // instead of overflowing in the cast at the end.
  if (i < py::int_(1)) {
    throw py::value_error("a bin count of " + py::repr(i).cast<std::string>() +
                          ": there must be at least one bin");
  }
  // Far beyond any memory; also keeps n + 1 edges countable.
  if (i > py::int_(std::numeric_limits<std::size_t>::max() / 16)) {
    throw py::value_error("a bin count of " + py::repr(i).cast<std::string>() +
                          " is more than memory can hold");
  }
  return i.cast<std::size_t>();
}

void register_reading(py::module_& m) {
  m.def(
      "check_edges",
      [](py::handle e) {
        // The same checks that library_edges, neg_inf_bin and count_real apply to their edges, so
        // a failure reads the same in each.
        const vec v = read_edges(e);
        return to_numpy(v.data(), v.size(), NPY_DOUBLE);
      },
      py::arg("edges"), "The edges as float64, checked.");
}

} // namespace xelo::misc::detail::python
