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
#define PY_SSIZE_T_CLEAN
#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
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
// The AVX2 forms of the two scans below, picked at run time where the
// processor has AVX2: compiled for that target alone, beside the baseline.
#if defined(XELO_SSE2) && defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define XELO_AVX2 1
// weighted_batch.h's kernels, already compiled above, used their own form
// (AVX2 with BMI); the scans here take AVX2 alone.
#undef XELO_TARGET_AVX2
#define XELO_TARGET_AVX2 __attribute__((target("avx2")))
#endif

namespace py = pybind11;

namespace {

using vec = xelo::dense1D<double, 8>;

// Values per call of process(values) (512 KiB): large enough that the call
// and the lookup table it builds cost next to nothing per value, small
// enough to stay in the core's cache. 64Ki measured faster than 16Ki and
// 4Ki on 1000 explicit edges.
constexpr std::size_t chunk = 65536;
constexpr double max_weight = 4294967295.0;

// The shortest text that reads back as x.
std::string num(double x) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, x);
  return std::string(buf, r.ptr);
}

// An owned reference to a numpy array.
struct array_ref {
  PyArrayObject* a = nullptr;
  array_ref() = default;
  explicit array_ref(PyObject* o) : a(reinterpret_cast<PyArrayObject*>(o)) {}
  array_ref(const array_ref&) = delete;
  array_ref& operator=(const array_ref&) = delete;
  array_ref(array_ref&& o) noexcept : a(o.a) { o.a = nullptr; }
  array_ref& operator=(array_ref&& o) noexcept {
    std::swap(a, o.a);
    return *this;
  }
  ~array_ref() { Py_XDECREF(reinterpret_cast<PyObject*>(a)); }
  npy_intp size() const { return PyArray_SIZE(a); }
};

// `what` as a numpy array of real numbers (bool, integers, floats of any
// size and byte order); anything else raises TypeError. Arrays are taken as
// they are; other objects are converted by numpy.
array_ref real_array(py::handle obj, const char* what) {
  PyObject* o = PyArray_FromAny(obj.ptr(), nullptr, 0, 0, 0, nullptr);
  if (o == nullptr) {
    throw py::error_already_set();
  }
  array_ref r(o);
  const char kind = PyArray_DESCR(r.a)->kind;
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

bool native_contiguous_double(PyArrayObject* a, int type = NPY_DOUBLE) {
  return PyArray_TYPE(a) == type && PyArray_ISNOTSWAPPED(a) &&
         PyArray_ISALIGNED(a) && PyArray_IS_C_CONTIGUOUS(a);
}

// Reads the flattened (C order) elements [start, stop) of an array as
// doubles (or, with type NPY_INT64, as int64 bit patterns in the double
// buffer), a chunk at a time. Made and destroyed with the GIL held; read()
// needs no GIL.
class reader {
public:
  reader(PyArrayObject* a, npy_intp start, npy_intp stop, int type = NPY_DOUBLE)
      : left_(stop - start) {
    if (left_ == 0) {
      return;
    }
    if (native_contiguous_double(a, type)) {
      direct_ = static_cast<const double*>(PyArray_DATA(a)) + start;
      return;
    }
    PyArray_Descr* dt = PyArray_DescrFromType(type);
    npy_uint32 op_flags = NPY_ITER_READONLY | NPY_ITER_NBO | NPY_ITER_ALIGNED;
    iter_ =
        NpyIter_AdvancedNew(1, &a,
                            NPY_ITER_EXTERNAL_LOOP | NPY_ITER_BUFFERED |
                                NPY_ITER_RANGED | NPY_ITER_ZEROSIZE_OK,
                            NPY_CORDER, NPY_SAME_KIND_CASTING, &op_flags, &dt,
                            -1, nullptr, nullptr, static_cast<npy_intp>(chunk));
    Py_DECREF(dt);
    if (iter_ == nullptr) {
      throw py::error_already_set();
    }
    if (NpyIter_ResetToIterIndexRange(iter_, start, stop, nullptr) !=
        NPY_SUCCEED) {
      NpyIter_Deallocate(iter_);
      iter_ = nullptr;
      throw py::error_already_set();
    }
    next_ = NpyIter_GetIterNext(iter_, nullptr);
    data_ = NpyIter_GetDataPtrArray(iter_);
    stride_ = NpyIter_GetInnerStrideArray(iter_);
    inner_ = NpyIter_GetInnerLoopSizePtr(iter_);
    p_ = data_[0];
    in_loop_ = *inner_;
  }
  reader(const reader&) = delete;
  reader& operator=(const reader&) = delete;
  reader(reader&& o) noexcept
      : left_(o.left_), direct_(o.direct_), iter_(o.iter_), next_(o.next_),
        data_(o.data_), stride_(o.stride_), inner_(o.inner_), p_(o.p_),
        in_loop_(o.in_loop_) {
    o.iter_ = nullptr;
  }
  reader& operator=(reader&&) = delete;
  ~reader() {
    if (iter_ != nullptr) {
      NpyIter_Deallocate(iter_);
    }
  }

  npy_intp left() const { return left_; }

  // The rest of a native, aligned, C-contiguous float64 array in place, all
  // of it taken; null (nothing taken) for any other array.
  const double* take_direct(std::size_t& n) {
    if (direct_ == nullptr || left_ <= 0) {
      return nullptr;
    }
    n = static_cast<std::size_t>(left_);
    const double* p = direct_;
    direct_ += left_;
    left_ = 0;
    return p;
  }

  // Up to max values, as a pointer: straight into the array where it is
  // native contiguous float64 (no copy), else into buf. Sets got (0 at the
  // end).
  const double* next(double* buf, std::size_t max, std::size_t& got) {
    if (direct_ != nullptr) {
      got = std::min(max, static_cast<std::size_t>(left_ < 0 ? 0 : left_));
      const double* p = direct_;
      direct_ += got;
      left_ -= static_cast<npy_intp>(got);
      return p;
    }
    got = read(buf, max);
    return buf;
  }

  // Copies up to max values into dst; returns how many (0 at the end).
  std::size_t read(double* dst, std::size_t max) {
    const std::size_t want =
        std::min(max, static_cast<std::size_t>(left_ < 0 ? 0 : left_));
    std::size_t got = 0;
    if (direct_ != nullptr) {
      std::memcpy(dst, direct_, want * sizeof(double));
      direct_ += want;
      got = want;
    } else {
      while (got < want) {
        if (in_loop_ == 0) {
          if (next_(iter_) == 0) {
            break;
          }
          p_ = data_[0];
          in_loop_ = *inner_;
          continue;
        }
        const std::size_t n =
            std::min(want - got, static_cast<std::size_t>(in_loop_));
        const npy_intp s = stride_[0];
        if (s == static_cast<npy_intp>(sizeof(double))) {
          std::memcpy(dst + got, p_, n * sizeof(double));
        } else {
          for (std::size_t i = 0; i < n; ++i) {
            std::memcpy(dst + got + i, p_ + static_cast<npy_intp>(i) * s,
                        sizeof(double));
          }
        }
        p_ += static_cast<npy_intp>(n) * s;
        in_loop_ -= static_cast<npy_intp>(n);
        got += n;
      }
    }
    left_ -= static_cast<npy_intp>(got);
    return got;
  }

private:
  npy_intp left_;
  const double* direct_ = nullptr;
  NpyIter* iter_ = nullptr;
  NpyIter_IterNextFunc* next_ = nullptr;
  char** data_ = nullptr;
  npy_intp* stride_ = nullptr;
  npy_intp* inner_ = nullptr;
  char* p_ = nullptr;
  npy_intp in_loop_ = 0;
};

// The per-thread chunk buffers: no allocation per call once warm.
vec& value_buffer() {
  thread_local vec buf;
  return buf;
}
std::vector<double>& weight_read_buffer() {
  thread_local std::vector<double> buf;
  return buf;
}

// The weights as counts: every one a whole number from 0 to 4294967295.
// Raises ValueError naming the first bad one. Needs the GIL (it may raise).
void check_weights(PyArrayObject* w, npy_intp n) {
  reader r(w, 0, n);
  std::vector<double>& buf = weight_read_buffer();
  buf.resize(chunk);
  npy_intp base = 0;
  for (;;) {
    std::size_t got = 0;
    npy_intp bad = -1;
    {
      py::gil_scoped_release nogil;
      got = r.read(buf.data(), chunk);
      for (std::size_t i = 0; i < got; ++i) {
        const double v = buf[i];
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

std::string shape_text(PyArrayObject* a) {
  std::string s = "(";
  for (int i = 0; i < PyArray_NDIM(a); ++i) {
    s += std::to_string(PyArray_DIM(a, i));
    s += (PyArray_NDIM(a) == 1 || i + 1 < PyArray_NDIM(a)) ? "," : "";
    s += (i + 1 < PyArray_NDIM(a)) ? " " : "";
  }
  return s + ")";
}

// The weights of x, as numpy pairs them: one per value, in x's shape.
array_ref shaped_weights(py::handle weights, PyArrayObject* x) {
  array_ref w = real_array(weights, "weights");
  const npy_intp n = PyArray_SIZE(x);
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

// Reads the weights matching x (same shape), checked as counts.
array_ref weights_for(py::handle weights, PyArrayObject* x) {
  array_ref w = shaped_weights(weights, x);
  check_weights(w.a, PyArray_SIZE(x));
  return w;
}

// Edges as given: one dimension, at least two, no NaN, never decreasing.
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
  reader r(e.a, 0, m);
  r.read(out.data(), out.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (std::isnan(out[i])) {
      throw py::value_error("edges[" + std::to_string(i) +
                            "] is NaN: a NaN edge would send every value "
                            "below the first edge");
    }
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
  if (PyBool_Check(n.ptr()) || !PyIndex_Check(n.ptr())) {
    throw py::type_error("the bin count must be an integer, got " +
                         py::repr(n).cast<std::string>());
  }
  const py::int_ i = py::reinterpret_steal<py::int_>(PyNumber_Index(n.ptr()));
  if (i.ptr() == nullptr) {
    throw py::error_already_set();
  }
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

// Feeds the flattened x, weight 1 each, in chunks: a contiguous float64
// array straight from its memory through process_range, any other through
// the reader's conversion.
void feed(xelo::misc::histogram& h, reader& r) {
  std::size_t n = 0;
  if (const double* p = r.take_direct(n)) {
    xelo::misc::process_range(h, p, p + n);
    return;
  }
  vec& buf = value_buffer();
  while (r.left() > 0) {
    const std::size_t want =
        std::min(chunk, static_cast<std::size_t>(r.left()));
    buf.resize(want);
    const std::size_t got = r.read(buf.data(), want);
    if (got == 0) {
      break;
    }
    buf.resize(got);
    h.process(buf);
  }
}

// Feeds x with weights w (already checked), one value at a time.
void feed_weighted(xelo::misc::histogram& h, reader& rx, reader& rw) {
  vec& buf = value_buffer();
  std::vector<double>& wbuf = weight_read_buffer();
  buf.resize(chunk);
  wbuf.resize(chunk);
  for (;;) {
    const std::size_t got = rx.read(buf.data(), chunk);
    if (got == 0) {
      break;
    }
    rw.read(wbuf.data(), got);
    for (std::size_t i = 0; i < got; ++i) {
      h.process(buf[i], static_cast<unsigned int>(wbuf[i]));
    }
  }
}

// --- Histogram -------------------------------------------------------------

struct py_histogram {
  xelo::misc::histogram h;
  mutable std::mutex m;

  py_histogram() = default;
  py_histogram(const py_histogram&) = delete;
  py_histogram& operator=(const py_histogram&) = delete;
};

// The object's lock, taken without holding the GIL while waiting: a fill
// holds the lock with the GIL released, and must not wait on a thread that
// holds the GIL while it waits for the lock.
std::unique_lock<std::mutex> lock(const py_histogram& p) {
  std::unique_lock<std::mutex> l(p.m, std::try_to_lock);
  if (!l.owns_lock()) {
    py::gil_scoped_release nogil;
    l.lock();
  }
  return l;
}

void fill(py_histogram& p, py::handle x, py::handle weights) {
  array_ref a = real_array(x, "x");
  const npy_intp n = a.size();
  if (weights.is_none()) {
    reader r(a.a, 0, n);
    py::gil_scoped_release nogil;
    const std::lock_guard<std::mutex> l(p.m);
    if (p.h.bins() == 0) {
      throw py::value_error("fill: the histogram has no layout (clear() "
                            "removed it); give it edges first");
    }
    feed(p.h, r);
    return;
  }
  array_ref w = weights_for(weights, a.a);
  reader rx(a.a, 0, n);
  reader rw(w.a, 0, n);
  py::gil_scoped_release nogil;
  const std::lock_guard<std::mutex> l(p.m);
  if (p.h.bins() == 0) {
    throw py::value_error("fill: the histogram has no layout (clear() "
                          "removed it); give it edges first");
  }
  feed_weighted(p.h, rx, rw);
}

// The range the library lays n bins over (the smallest and largest element
// after the last NaN), read in chunks, and the refusal of a range that would
// make boundary 0 NaN.
void uniform_range(reader& r, std::size_t n, double& lo, double& hi) {
  std::vector<double> buf(chunk);
  bool first = true;
  for (;;) {
    const std::size_t got = r.read(buf.data(), chunk);
    if (got == 0) {
      break;
    }
    std::size_t i = 0;
    if (first) {
      lo = hi = buf[0];
      i = 1;
      first = false;
    }
    for (; i < got; ++i) {
      const double v = buf[i];
      if (!(v >= lo)) {
        lo = v;
      }
      if (!(hi >= v)) {
        hi = v;
      }
    }
  }
  const double step = (hi - lo) / static_cast<double>(n);
  if (!std::isfinite(lo) || !std::isfinite(hi) || !std::isfinite(step)) {
    throw py::value_error(
        "the sample's range [" + num(lo) + ", " + num(hi) +
        "] is not finite (an infinity, a NaN as the last value, or a span "
        "beyond the largest double): it would make the first edge NaN");
  }
}

std::unique_ptr<py_histogram> make_uniform(py::handle n_obj,
                                           py::handle sample) {
  const std::size_t n = bin_count(n_obj);
  array_ref s = real_array(sample, "sample");
  const npy_intp count = s.size();
  if (count == 0) {
    throw py::value_error("uniform: the sample is empty, so it has no range");
  }
  double lo = 0;
  double hi = 0;
  {
    reader r(s.a, 0, count);
    py::gil_scoped_release nogil;
    uniform_range(r, n, lo, hi);
  }
  // reinit(n, {lo, hi}) lays out the same edges as reinit(n, sample); the
  // sample is then counted chunk by chunk, as reinit(n, sample) counts it.
  auto p = std::make_unique<py_histogram>();
  const vec range{lo, hi};
  p->h.reinit(n, range);
  p->h.clear_hits();
  reader r(s.a, 0, count);
  py::gil_scoped_release nogil;
  feed(p->h, r);
  return p;
}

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

// A numpy int64 array over v's own storage, which it takes over (a capsule
// as the array's base frees it with the array): no copy of counts that
// may be 800 MB.
py::object adopt_numpy(std::vector<std::int64_t>&& v) {
  if (v.empty()) {
    return to_numpy(v.data(), 0, NPY_INT64);
  }
  auto* held = new std::vector<std::int64_t>(std::move(v));
  py::capsule owner(
      held, [](void* p) { delete static_cast<std::vector<std::int64_t>*>(p); });
  npy_intp dims[1] = {static_cast<npy_intp>(held->size())};
  PyObject* a = PyArray_SimpleNewFromData(1, dims, NPY_INT64, held->data());
  if (a == nullptr) {
    throw py::error_already_set();
  }
  if (PyArray_SetBaseObject(reinterpret_cast<PyArrayObject*>(a),
                            owner.release().ptr()) != 0) {
    Py_DECREF(a);
    throw py::error_already_set();
  }
  return py::reinterpret_steal<py::object>(a);
}

// --- count: the engine of xelomisc.histogram --------------------------------

constexpr std::uint64_t max_count = 9223372036854775807ULL; // 2^63 - 1

// a += b unless the sum would leave int64; false then.
bool add_checked(std::int64_t& a, std::int64_t b) {
  if ((b > 0 && a > std::numeric_limits<std::int64_t>::max() - b) ||
      (b < 0 && a < std::numeric_limits<std::int64_t>::min() - b)) {
    return false;
  }
  a += b;
  return true;
}

[[noreturn]] void count_overflow() {
  PyErr_SetString(PyExc_OverflowError,
                  "a count would pass 2**63 - 1, the largest int64");
  throw py::error_already_set();
}

// Exact totals over one or more library histograms.
struct totals {
  std::vector<std::int64_t> counts;
  std::uint64_t below = 0;
  std::uint64_t above = 0;
  std::uint64_t nan = 0;
  std::uint64_t numbers = 0; // weight of the values that are not NaN
  double min = std::numeric_limits<double>::infinity();
  double max = -std::numeric_limits<double>::infinity();
  double sum = 0;
  double mean = 0;
  int parts = 0;         // library histograms that counted something
  bool overflow = false; // a count would have passed 2^63 - 1
};

// Counts into one library histogram at a time, moving its counts into the
// totals before any of them could pass 4294967295.
class counter {
public:
  // The totals' counts are allocated at the first flush, so that the
  // caller may free its edges once the counters are made.
  counter(const vec& edges, totals& t) : h_(edges), t_(t) {}

  // Values per call of process(values), as process_range feeds them.
  std::size_t chunk() const noexcept {
    return xelo::misc::process_range_chunk(h_);
  }

  void add(const vec& values) {
    if (pending_ + values.size() > 0xFFFFFFFFULL) {
      flush();
    }
    h_.process(values);
    pending_ += values.size();
  }

  void flush() {
    if (pending_ == 0) {
      return;
    }
    const auto& hits = h_.all_hits();
    if (t_.counts.empty()) {
      t_.counts.assign(hits.size(), 0);
    }
    for (std::size_t i = 0; i < hits.size(); ++i) {
      t_.overflow |= !add_checked(t_.counts[i], hits[i]);
    }
    t_.below += h_.smaller();
    t_.above += h_.larger();
    t_.numbers += pending_;
    t_.min = std::min(t_.min, h_.min_value());
    t_.max = std::max(t_.max, h_.max_value());
    const double mean = h_.mean_value();
    t_.sum += mean * static_cast<double>(pending_);
    t_.mean = mean;
    ++t_.parts;
    h_.clear_hits();
    pending_ = 0;
  }

private:
  xelo::misc::histogram h_;
  totals& t_;
  std::uint64_t pending_ = 0;
};

// The weighted counterpart of counter, for whole weights: a piece of
// values at a time through the weighted batch (weighted_batch.h), bit for
// bit what counter::add(x, w) gives value by value, into 32-bit counters
// moved into the totals before any of them could pass 4294967295.
class weighted_counter {
public:
  weighted_counter(const vec& edges, totals& t) : h_(edges), c_(h_), t_(t) {
    t_.counts.assign(h_.bins(), 0);
  }

  // x[0 .. n) with weights w[0 .. n), each 1 .. 4294967295.
  void add(const double* x, const unsigned int* w, std::size_t n) {
    std::size_t from = 0;
    std::uint64_t piece = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (pending_ + piece + w[i] > 0xFFFFFFFFULL) {
        c_.add(x + from, w + from, i - from);
        pending_ += piece;
        flush();
        from = i;
        piece = 0;
      }
      piece += w[i];
    }
    c_.add(x + from, w + from, n - from);
    pending_ += piece;
  }

  void flush() {
    if (pending_ == 0) {
      return;
    }
    const std::vector<unsigned int>& hits = c_.hits();
    for (std::size_t i = 0; i < hits.size(); ++i) {
      t_.overflow |= !add_checked(t_.counts[i], hits[i]);
    }
    t_.below += c_.smaller();
    t_.above += c_.larger();
    t_.numbers += pending_;
    t_.min = std::min(t_.min, c_.min_value());
    t_.max = std::max(t_.max, c_.max_value());
    const double mean = c_.mean_value();
    t_.sum += mean * static_cast<double>(pending_);
    t_.mean = mean;
    ++t_.parts;
    c_.clear_hits();
    pending_ = 0;
  }

private:
  xelo::misc::histogram h_; // the layout, for c_
  xelo::misc::detail::weighted_counts c_;
  totals& t_;
  std::uint64_t pending_ = 0;
};

// Whether the AVX2 forms run: where the processor has AVX2, unless the tests
// turned them off (_core._avx2) to check the baseline forms.
std::atomic<bool>& avx2_on() {
#if defined(XELO_AVX2)
  static std::atomic<bool> on{__builtin_cpu_supports("avx2") != 0};
#else
  static std::atomic<bool> on{false};
#endif
  return on;
}

// Whether any of x[0 .. n-1] is NaN: the one extra pass of the unweighted
// count over a chunk, in the cache, before the chunk goes to the library.
// An unordered compare of two vectors tests both at once.
#if defined(XELO_AVX2)
XELO_TARGET_AVX2 bool any_nan_avx2(const double* x, std::size_t n) {
  std::size_t i = 0;
  __m256d nan0 = _mm256_setzero_pd();
  __m256d nan1 = _mm256_setzero_pd();
  for (; i + 16 <= n; i += 16) {
    const __m256d a = _mm256_loadu_pd(x + i);
    const __m256d b = _mm256_loadu_pd(x + i + 4);
    const __m256d c = _mm256_loadu_pd(x + i + 8);
    const __m256d d = _mm256_loadu_pd(x + i + 12);
    nan0 = _mm256_or_pd(nan0, _mm256_cmp_pd(a, b, _CMP_UNORD_Q));
    nan1 = _mm256_or_pd(nan1, _mm256_cmp_pd(c, d, _CMP_UNORD_Q));
  }
  bool any = _mm256_movemask_pd(_mm256_or_pd(nan0, nan1)) != 0;
  for (; i < n; ++i) {
    any |= x[i] != x[i];
  }
  return any;
}
#endif

bool any_nan(const double* x, std::size_t n) {
#if defined(XELO_AVX2)
  if (avx2_on().load(std::memory_order_relaxed)) {
    return any_nan_avx2(x, n);
  }
#endif
  std::size_t i = 0;
#if defined(XELO_SSE2)
  __m128d nan0 = _mm_setzero_pd();
  __m128d nan1 = _mm_setzero_pd();
  for (; i + 8 <= n; i += 8) {
    const __m128d a = _mm_loadu_pd(x + i);
    const __m128d b = _mm_loadu_pd(x + i + 2);
    const __m128d c = _mm_loadu_pd(x + i + 4);
    const __m128d d = _mm_loadu_pd(x + i + 6);
    nan0 = _mm_or_pd(nan0, _mm_cmpunord_pd(a, b));
    nan1 = _mm_or_pd(nan1, _mm_cmpunord_pd(c, d));
  }
  bool any = _mm_movemask_pd(_mm_or_pd(nan0, nan1)) != 0;
#else
  bool any = false;
#endif
  for (; i < n; ++i) {
    any |= x[i] != x[i];
  }
  return any;
}

#if defined(XELO_AVX2)
XELO_TARGET_AVX2 bool copy_any_nan_avx2(const double* x, std::size_t n,
                                        double* out) {
  std::size_t i = 0;
  __m256d nan0 = _mm256_setzero_pd();
  __m256d nan1 = _mm256_setzero_pd();
  for (; i + 16 <= n; i += 16) {
    const __m256d a = _mm256_loadu_pd(x + i);
    const __m256d b = _mm256_loadu_pd(x + i + 4);
    const __m256d c = _mm256_loadu_pd(x + i + 8);
    const __m256d d = _mm256_loadu_pd(x + i + 12);
    nan0 = _mm256_or_pd(nan0, _mm256_cmp_pd(a, b, _CMP_UNORD_Q));
    nan1 = _mm256_or_pd(nan1, _mm256_cmp_pd(c, d, _CMP_UNORD_Q));
    _mm256_storeu_pd(out + i, a);
    _mm256_storeu_pd(out + i + 4, b);
    _mm256_storeu_pd(out + i + 8, c);
    _mm256_storeu_pd(out + i + 12, d);
  }
  bool any = _mm256_movemask_pd(_mm256_or_pd(nan0, nan1)) != 0;
  for (; i < n; ++i) {
    out[i] = x[i];
    any |= x[i] != x[i];
  }
  return any;
}
#endif

// Copies x[0 .. n-1] to out and says whether any of them is NaN. On AVX2 in
// one pass, the compares in the shadow of the loads (faster than a copy and
// a scan of the copy); else a copy, then any_nan on it in the cache.
bool copy_any_nan(const double* x, std::size_t n, double* out) {
#if defined(XELO_AVX2)
  if (avx2_on().load(std::memory_order_relaxed)) {
    return copy_any_nan_avx2(x, n, out);
  }
#endif
  std::memcpy(out, x, n * sizeof(double));
  return any_nan(out, n);
}

// Moves the values of buf that are not NaN to its front, in order, and
// returns how many there are.
std::size_t drop_nan(double* buf, std::size_t n) {
  std::size_t k = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double v = buf[i];
    buf[k] = v;
    k += static_cast<std::size_t>(v == v);
  }
  return k;
}

// Counts [start, stop) of x (weights w, or none) into t. NaN goes to its own
// count, a weight of 0 leaves its value out. No GIL needed.
//
// Unweighted, the library sees exactly the values that are not NaN, in
// order, a chunk at a time: a NaN would count below and make the minimum and
// the sum NaN. A chunk is copied once into the library's buffer (straight
// from the array where it is native contiguous float64) and checked for NaN
// on the way or while it is in the cache; only a chunk that holds NaN is
// compacted.
//
// The caller makes the counter (unweighted) or the weighted counter
// (weighted) for the part, each with the library's own copy of the edges.
void count_range(counter* unweighted, weighted_counter* weighted, reader& rx,
                 reader* rw, totals& t) {
  if (rw == nullptr) {
    counter& c = *unweighted;
    const std::size_t step = c.chunk();
    vec buf;
    buf.resize(step);
    std::size_t n = 0;
    const double* direct = rx.take_direct(n);
    for (std::size_t at = 0;; at += step) {
      std::size_t got = 0;
      bool nan = false;
      if (direct != nullptr) {
        got = std::min(step, n - std::min(n, at));
        nan = copy_any_nan(direct + at, got, buf.data());
      } else {
        got = rx.read(buf.data(), step);
        nan = any_nan(buf.data(), got);
      }
      if (got == 0) {
        break;
      }
      const std::size_t k = nan ? drop_nan(buf.data(), got) : got;
      t.nan += got - k;
      buf.resize(k);
      c.add(buf);
      buf.resize(step);
    }
    c.flush();
    return;
  }
  // Weighted: the values that count (not NaN, weight not 0) of each chunk,
  // compacted with their weights, through the weighted batch.
  weighted_counter& wc = *weighted;
  std::vector<double> raw(chunk);
  std::vector<double> wraw(chunk);
  std::vector<unsigned int> kept_w(chunk);
  for (;;) {
    const std::size_t got = rx.read(raw.data(), chunk);
    if (got == 0) {
      break;
    }
    rw->read(wraw.data(), got);
    std::size_t k = 0;
    for (std::size_t i = 0; i < got; ++i) {
      const auto w = static_cast<std::uint32_t>(wraw[i]);
      if (std::isnan(raw[i])) {
        t.nan += w;
      } else if (w != 0) {
        raw[k] = raw[i];
        kept_w[k] = w;
        ++k;
      }
    }
    wc.add(raw.data(), kept_w.data(), k);
  }
  wc.flush();
}

void merge(totals& into, totals& from) {
  if (into.counts.empty()) {
    into.counts.swap(from.counts);
  } else {
    for (std::size_t i = 0; i < from.counts.size(); ++i) {
      into.overflow |= !add_checked(into.counts[i], from.counts[i]);
    }
  }
  into.below += from.below;
  into.above += from.above;
  into.nan += from.nan;
  into.numbers += from.numbers;
  into.min = std::min(into.min, from.min);
  into.max = std::max(into.max, from.max);
  into.sum += from.sum;
  into.mean = from.mean;
  into.parts += from.parts;
  into.overflow |= from.overflow;
}

// Slices of x for `threads` threads: at least a chunk each.
npy_intp slices(npy_intp n, int threads) {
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

// The edges of n equal bins from lo to hi, as the Python package lays them
// (_uniform_edges, operation for operation): edge i is i * step + lo, the
// span at half scale where it passes the largest double, i / n * span + lo
// where the step rounds to zero, the last edge hi, never past hi nor
// descending. Then moved as the library counts them: every edge but the
// last one double down for closed='left', the first alone for a first bin
// that is closed.
vec uniform_layout(std::size_t n, double lo, double hi, bool left,
                   bool first_closed) {
  vec e;
  e.resize(n + 1);
  const double dn = static_cast<double>(n);
  const double step = (hi - lo) / dn;
  const double span = hi - lo;
  const double half = hi / dn / 2.0 - lo / dn / 2.0;
  for (std::size_t i = 0; i <= n; ++i) {
    const double di = static_cast<double>(i);
    if (step == 0.0 && hi > lo) {
      e[i] = di / dn * span + lo;
    } else if (std::isfinite(step)) {
      e[i] = di * step + lo;
    } else {
      e[i] = (di * half + lo / 2.0) * 2.0;
    }
  }
  e[0] = lo;
  e[n] = hi;
  for (std::size_t i = 0; i <= n; ++i) {
    e[i] = std::min(e[i], hi);
    if (i > 0) {
      e[i] = std::max(e[i], e[i - 1]);
    }
  }
  constexpr double down = -std::numeric_limits<double>::infinity();
  if (left) {
    for (std::size_t i = 0; i < n; ++i) {
      e[i] = std::nextafter(e[i], down);
    }
  } else if (first_closed) {
    e[0] = std::nextafter(e[0], down);
  }
  return e;
}

// The edges to count with: an array of edges as given, or a tuple (n, lo,
// hi, left, first_closed) of n equal bins (uniform_layout), which no
// Python array then has to hold beside the library's own copy.
vec layout_of(py::handle edges_obj) {
  if (PyTuple_Check(edges_obj.ptr())) {
    const auto t = py::reinterpret_borrow<py::tuple>(edges_obj);
    if (t.size() != 5) {
      throw py::value_error("a layout is (n, lo, hi, left, first_closed)");
    }
    return uniform_layout(bin_count(t[0]), t[1].cast<double>(),
                          t[2].cast<double>(), t[3].cast<bool>(),
                          t[4].cast<bool>());
  }
  return read_edges(edges_obj);
}

py::tuple count(py::handle x, py::handle edges_obj, py::handle weights,
                int threads) {
  if (threads < 1) {
    throw py::value_error("threads must be at least 1, got " +
                          std::to_string(threads));
  }
  vec edges = layout_of(edges_obj);
  const std::size_t bins = edges.size() - 1;
  array_ref a = real_array(x, "x");
  const npy_intp n = a.size();
  array_ref w;
  const bool weighted = !weights.is_none();
  if (weighted) {
    w = weights_for(weights, a.a);
  }
  const npy_intp parts = slices(n, threads);
  std::vector<reader> rx;
  std::vector<reader> rw;
  std::vector<totals> part(static_cast<std::size_t>(parts));
  for (npy_intp k = 0; k < parts; ++k) {
    const npy_intp lo = n * k / parts;
    const npy_intp hi = n * (k + 1) / parts;
    rx.emplace_back(a.a, lo, hi);
    if (weighted) {
      rw.emplace_back(w.a, lo, hi);
    }
  }
  totals t;
  {
    py::gil_scoped_release nogil;
    // The counters hold the library's copies of the edges: the edges
    // themselves go before the counting starts, and the library's
    // histograms before the counts are handed out (a layout of 10^8 bins
    // is 800 MB an array).
    std::vector<std::unique_ptr<counter>> counters;
    std::vector<std::unique_ptr<weighted_counter>> weighted_counters;
    for (std::size_t k = 0; k < part.size(); ++k) {
      if (weighted) {
        weighted_counters.push_back(
            std::make_unique<weighted_counter>(edges, part[k]));
      } else {
        counters.push_back(std::make_unique<counter>(edges, part[k]));
      }
    }
    edges = vec();
    run_parts(parts, [&](npy_intp k) {
      const auto i = static_cast<std::size_t>(k);
      count_range(weighted ? nullptr : counters[i].get(),
                  weighted ? weighted_counters[i].get() : nullptr, rx[i],
                  weighted ? &rw[i] : nullptr, part[i]);
    });
    counters.clear();
    weighted_counters.clear();
    t = std::move(part[0]);
    for (std::size_t k = 1; k < part.size(); ++k) {
      merge(t, part[k]);
      std::vector<std::int64_t>().swap(part[k].counts);
    }
  }
  if (t.overflow || t.below > max_count || t.above > max_count ||
      t.nan > max_count || t.numbers > max_count - t.nan) {
    count_overflow();
  }
  if (t.counts.empty()) {
    t.counts.assign(bins, 0);
  }
  // One library histogram saw every number: its mean is the library's.
  // Otherwise the mean of the parts' sums.
  const double mean =
      t.parts == 1
          ? t.mean
          : (t.numbers == 0 ? 0.0 : t.sum / static_cast<double>(t.numbers));
  py::object counts = adopt_numpy(std::move(t.counts));
  py::object mn = py::none();
  py::object mx = py::none();
  py::object me = py::none();
  if (t.numbers != 0) {
    mn = py::float_(t.min);
    mx = py::float_(t.max);
    me = py::float_(mean);
  }
  return py::make_tuple(counts, py::int_(t.below), py::int_(t.above),
                        py::int_(t.nan), py::int_(t.numbers), mn, mx,
                        py::float_(t.numbers == 0 ? 0.0 : t.sum), me);
}

// --- integer weights beyond the library's counts ----------------------------
//
// int64 weights of any sign: each value's weight goes to its slot (below,
// a bin, above, NaN) as an exact int64 sum, refused with OverflowError where
// one would leave int64. min and max are over the numbers of non-zero
// weight; sum is sum of w * x in input order per slice, the slices added.

struct int_totals {
  std::vector<std::int64_t> slots; // below, bins, above, NaN
  double min = std::numeric_limits<double>::infinity();
  double max = -std::numeric_limits<double>::infinity();
  double sum = 0;
  bool any = false;
  bool overflow = false;
};

void count_int_range(const vec& edges, bool low_closed, reader& rx, reader& rw,
                     int_totals& t) {
  const std::size_t m = edges.size();
  const xelo::misc::detail::edge_slots find(edges.data(), m, m + 1, low_closed);
  t.slots.assign(m + 2, 0);
  std::vector<double> x(chunk);
  std::vector<double> wraw(chunk);
  for (;;) {
    const std::size_t got = rx.read(x.data(), chunk);
    if (got == 0) {
      break;
    }
    rw.read(wraw.data(), got);
    for (std::size_t i = 0; i < got; ++i) {
      std::int64_t w = 0;
      std::memcpy(&w, &wraw[i], sizeof w);
      const double v = x[i];
      t.overflow |= !add_checked(t.slots[find(v)], w);
      if (w != 0 && v == v) {
        t.any = true;
        t.min = std::min(t.min, v);
        t.max = std::max(t.max, v);
        t.sum = static_cast<double>(w) * v + t.sum;
      }
    }
  }
}

// (slots as int64, any, min, max, sum) over the integer weights.
py::tuple count_int(py::handle x, py::handle edges_obj, py::handle weights,
                    int threads, bool low_closed) {
  const vec edges = read_edges(edges_obj);
  array_ref a = real_array(x, "x");
  const npy_intp n = a.size();
  array_ref w = shaped_weights(weights, a.a);
  const npy_intp parts = slices(n, std::max(threads, 1));
  std::vector<reader> rx;
  std::vector<reader> rw;
  std::vector<int_totals> part(static_cast<std::size_t>(parts));
  for (npy_intp k = 0; k < parts; ++k) {
    const npy_intp lo = n * k / parts;
    const npy_intp hi = n * (k + 1) / parts;
    rx.emplace_back(a.a, lo, hi);
    rw.emplace_back(w.a, lo, hi, NPY_INT64);
  }
  int_totals t;
  {
    py::gil_scoped_release nogil;
    run_parts(parts, [&](npy_intp k) {
      const auto i = static_cast<std::size_t>(k);
      count_int_range(edges, low_closed, rx[i], rw[i], part[i]);
    });
    t = part[0];
    for (std::size_t k = 1; k < part.size(); ++k) {
      for (std::size_t s = 0; s < t.slots.size(); ++s) {
        t.overflow |= !add_checked(t.slots[s], part[k].slots[s]);
      }
      t.min = std::min(t.min, part[k].min);
      t.max = std::max(t.max, part[k].max);
      t.sum += part[k].sum;
      t.any |= part[k].any;
      t.overflow |= part[k].overflow;
    }
  }
  if (t.overflow) {
    count_overflow();
  }
  return py::make_tuple(to_numpy(t.slots.data(), t.slots.size(), NPY_INT64),
                        t.any, t.min, t.max, t.sum);
}

// --- real weights
// -------------------------------------------------------------
//
// Float weights go through the real-weight sums (real_weights.h): each
// slot's sum has one order fixed by input position, so the counts are the
// same bits for every number of threads and every chunking. Slots: 0 below,
// 1 .. m-1 the bins, m above, m + 1 NaN. min and max are over the numbers
// of non-zero weight (a NaN weight is not zero); sum is the sum of w * x over
// them in input order per part, the parts added: exact to rounding only.

namespace kern = xelo::misc::detail;

struct real_part {
  kern::real_sums sums;
  double min = std::numeric_limits<double>::infinity();
  double max = -std::numeric_limits<double>::infinity();
  double sum = 0;
  bool any = false;
  real_part(std::size_t slots, std::uint64_t begin) : sums(slots, begin) {}
  explicit real_part(kern::real_sums s) : sums(std::move(s)) {}

  void merge(real_part&& right) {
    sums.merge(std::move(right.sums));
    min = std::min(min, right.min);
    max = std::max(max, right.max);
    sum += right.sum;
    any |= right.any;
  }
};

// The statistics of a chunk in eight lanes: lane l takes the values at
// positions l, l + 8, ... of the chunk, the last n % 8 values go to lane 0,
// and the lanes are folded into the part at the end of the chunk
// (real_stats_fold). Independent lanes without branches vectorise, where
// one running sum would wait on each addition.
struct stat_lanes {
  static constexpr std::size_t lanes = 8;
  double lo[lanes];
  double hi[lanes];
  double sum[lanes];
  double used[lanes];
  stat_lanes() {
    for (std::size_t l = 0; l < lanes; ++l) {
      lo[l] = std::numeric_limits<double>::infinity();
      hi[l] = -std::numeric_limits<double>::infinity();
      sum[l] = 0.0;
      used[l] = 0.0;
    }
  }
};

#if defined(XELO_AVX2)
// The lanes in two AVX2 vectors (lanes 0-3 and 4-7), each lane with the
// operations of the SSE2 form, so with its bits; eight vectors in
// registers where the SSE2 form spills. Returns how many values it took
// (a multiple of eight).
XELO_TARGET_AVX2 std::size_t real_stats_avx2(const double* x, const double* w,
                                             std::size_t n, stat_lanes& s) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const __m256d pinf = _mm256_set1_pd(inf);
  const __m256d ninf = _mm256_set1_pd(-inf);
  const __m256d zero = _mm256_setzero_pd();
  __m256d lv[2];
  __m256d hv[2];
  __m256d sv[2];
  __m256d uv[2];
  for (std::size_t k = 0; k < 2; ++k) {
    lv[k] = _mm256_loadu_pd(s.lo + 4 * k);
    hv[k] = _mm256_loadu_pd(s.hi + 4 * k);
    sv[k] = _mm256_loadu_pd(s.sum + 4 * k);
    uv[k] = _mm256_cmp_pd(_mm256_loadu_pd(s.used + 4 * k), zero, _CMP_NEQ_OQ);
  }
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    for (std::size_t k = 0; k < 2; ++k) {
      const __m256d v = _mm256_loadu_pd(x + i + 4 * k);
      const __m256d wt = _mm256_loadu_pd(w + i + 4 * k);
      const __m256d use = _mm256_and_pd(_mm256_cmp_pd(wt, zero, _CMP_NEQ_UQ),
                                        _mm256_cmp_pd(v, v, _CMP_ORD_Q));
      lv[k] = _mm256_min_pd(_mm256_blendv_pd(pinf, v, use), lv[k]);
      hv[k] = _mm256_max_pd(_mm256_blendv_pd(ninf, v, use), hv[k]);
      sv[k] = _mm256_add_pd(sv[k], _mm256_and_pd(use, _mm256_mul_pd(wt, v)));
      uv[k] = _mm256_or_pd(uv[k], use);
    }
  }
  for (std::size_t k = 0; k < 2; ++k) {
    _mm256_storeu_pd(s.lo + 4 * k, lv[k]);
    _mm256_storeu_pd(s.hi + 4 * k, hv[k]);
    _mm256_storeu_pd(s.sum + 4 * k, sv[k]);
    const int u = _mm256_movemask_pd(uv[k]);
    for (std::size_t l = 0; l < 4; ++l) {
      s.used[4 * k + l] = (u & (1 << l)) != 0 ? 1.0 : 0.0;
    }
  }
  return i;
}
#endif

// Adds x[0 .. n-1] (weights w) to the lanes, n a multiple of eight but in
// a chunk's last piece.
void real_stats_add(const double* x, const double* w, std::size_t n,
                    stat_lanes& s) {
  constexpr std::size_t lanes = stat_lanes::lanes;
  constexpr double inf = std::numeric_limits<double>::infinity();
  double* lo = s.lo;
  double* hi = s.hi;
  double* sum = s.sum;
  double* used = s.used;
  std::size_t i = 0;
  bool vector_done = false;
#if defined(XELO_AVX2)
  if (avx2_on().load(std::memory_order_relaxed)) {
    i = real_stats_avx2(x, w, n, s);
    vector_done = true;
  }
#endif
#if defined(XELO_SSE2)
  if (!vector_done) {
    const __m128d pinf = _mm_set1_pd(inf);
    const __m128d ninf = _mm_set1_pd(-inf);
    const __m128d zero = _mm_setzero_pd();
    __m128d lv[4];
    __m128d hv[4];
    __m128d sv[4];
    __m128d uv[4];
    for (std::size_t k = 0; k < 4; ++k) {
      lv[k] = _mm_loadu_pd(lo + 2 * k);
      hv[k] = _mm_loadu_pd(hi + 2 * k);
      sv[k] = _mm_loadu_pd(sum + 2 * k);
      uv[k] = _mm_cmpneq_pd(_mm_loadu_pd(used + 2 * k), zero);
    }
    for (; i + lanes <= n; i += lanes) {
      for (std::size_t k = 0; k < 4; ++k) {
        const __m128d v = _mm_loadu_pd(x + i + 2 * k);
        const __m128d wt = _mm_loadu_pd(w + i + 2 * k);
        const __m128d use =
            _mm_and_pd(_mm_cmpneq_pd(wt, zero), _mm_cmpord_pd(v, v));
        const __m128d a =
            _mm_or_pd(_mm_and_pd(use, v), _mm_andnot_pd(use, pinf));
        const __m128d c =
            _mm_or_pd(_mm_and_pd(use, v), _mm_andnot_pd(use, ninf));
        lv[k] = _mm_min_pd(a, lv[k]);
        hv[k] = _mm_max_pd(c, hv[k]);
        sv[k] = _mm_add_pd(sv[k], _mm_and_pd(use, _mm_mul_pd(wt, v)));
        uv[k] = _mm_or_pd(uv[k], use);
      }
    }
    for (std::size_t k = 0; k < 4; ++k) {
      _mm_storeu_pd(lo + 2 * k, lv[k]);
      _mm_storeu_pd(hi + 2 * k, hv[k]);
      _mm_storeu_pd(sum + 2 * k, sv[k]);
      const int u = _mm_movemask_pd(uv[k]);
      used[2 * k] = (u & 1) != 0 ? 1.0 : 0.0;
      used[2 * k + 1] = (u & 2) != 0 ? 1.0 : 0.0;
    }
  }
#endif
  static_cast<void>(vector_done);
  for (; i + lanes <= n; i += lanes) {
    for (std::size_t l = 0; l < lanes; ++l) {
      const double v = x[i + l];
      const double wt = w[i + l];
      const bool use = (wt != 0.0) & (v == v);
      const double a = use ? v : inf;
      const double c = use ? v : -inf;
      const double t = use ? wt * v : 0.0;
      lo[l] = a < lo[l] ? a : lo[l];
      hi[l] = c > hi[l] ? c : hi[l];
      sum[l] = sum[l] + t;
      used[l] = use ? 1.0 : used[l];
    }
  }
  for (; i < n; ++i) {
    const double v = x[i];
    const double wt = w[i];
    if (wt != 0.0 && v == v) {
      lo[0] = v < lo[0] ? v : lo[0];
      hi[0] = v > hi[0] ? v : hi[0];
      sum[0] = wt * v + sum[0];
      used[0] = 1.0;
    }
  }
}

// Folds a chunk's lanes into the part: min and max, and the lanes' sums
// added in lane order, then to the part's sum.
void real_stats_fold(const stat_lanes& st, real_part& p) {
  double s = 0.0;
  for (std::size_t l = 0; l < stat_lanes::lanes; ++l) {
    p.min = st.lo[l] < p.min ? st.lo[l] : p.min;
    p.max = st.hi[l] > p.max ? st.hi[l] : p.max;
    s = s + st.sum[l];
    p.any |= st.used[l] != 0.0;
  }
  p.sum = p.sum + s;
}

#if defined(XELO_AVX2)
// edge_slots::slots in four lanes: the same guess (maxpd(0, t) keeps a NaN
// t and a -0.0 as the scalar clamp does, minpd(t, limit) sends NaN to the
// limit), both edges of each guess gathered and compared, and the values
// that miss settled by slow(): the same slots, value by value.
XELO_TARGET_AVX2 void slots_avx2(const kern::edge_slots& find, const double* x,
                                 std::size_t n, std::uint32_t* out) {
  const double* b = find.edges();
  const __m256d first = _mm256_set1_pd(find.guess_first());
  const __m256d scale = _mm256_set1_pd(find.guess_scale());
  const __m256d limit = _mm256_set1_pd(find.guess_limit());
  const __m256d zero = _mm256_setzero_pd();
  const __m128i one = _mm_set1_epi32(1);
  const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m256d v = _mm256_loadu_pd(x + i);
    __m256d t = _mm256_mul_pd(_mm256_sub_pd(v, first), scale);
    t = _mm256_min_pd(_mm256_max_pd(zero, t), limit);
    const __m128i k0 = _mm256_cvttpd_epi32(t);
    // The masked gathers: the plain ones start from an undefined vector.
    const __m256d lo = _mm256_mask_i32gather_pd(zero, b, k0, all, 8);
    const __m256d hi = _mm256_mask_i32gather_pd(zero, b + 1, k0, all, 8);
    const __m256d ok = _mm256_and_pd(_mm256_cmp_pd(lo, v, _CMP_LT_OQ),
                                     _mm256_cmp_pd(v, hi, _CMP_LE_OQ));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_add_epi32(k0, one));
    const int hit = _mm256_movemask_pd(ok);
    if (__builtin_expect(hit != 0xF, 0)) {
      for (std::size_t l = 0; l < 4; ++l) {
        if ((hit & (1 << l)) == 0) {
          out[i + l] = static_cast<std::uint32_t>(find.slow(x[i + l]));
        }
      }
    }
  }
  if (i < n) {
    find.slots(x + i, n - i, out + i);
  }
}
#endif

// The slots of x[0 .. n-1], in the AVX2 form where it runs.
void real_slots(const kern::edge_slots& find, const double* x, std::size_t n,
                std::uint32_t* out) {
#if defined(XELO_AVX2)
  if (find.guessing() && find.guess_limit() < 2147483647.0 &&
      avx2_on().load(std::memory_order_relaxed)) {
    slots_avx2(find, x, n, out);
    return;
  }
#endif
  find.slots(x, n, out);
}

// Values per piece of a chunk in the real-weight count: three passes read
// a piece (the slots, their sums, the statistics), and 16Ki values (x, w
// and the slots, 320 KiB) stay in a core's level-2 cache between them,
// where a whole chunk of 64Ki (1.25 MiB) would not. The statistics' lanes
// run on across the pieces (each a multiple of eight values) and are
// folded per chunk, as in one pass over it.
constexpr std::size_t real_piece = 16384;

void count_real_range(const vec& edges, bool low_closed, reader& rx,
                      reader& rwr, real_part& p) {
  const std::size_t m = edges.size();
  const kern::edge_slots find(edges.data(), m, m + 1, low_closed);
  std::vector<double> xbuf(chunk);
  std::vector<double> wbuf(chunk);
  std::vector<std::uint32_t> slot(real_piece);
  for (;;) {
    std::size_t got = 0;
    const double* x = rx.next(xbuf.data(), chunk, got);
    if (got == 0) {
      break;
    }
    std::size_t wgot = 0;
    const double* w = rwr.next(wbuf.data(), got, wgot);
    stat_lanes lanes;
    for (std::size_t at = 0; at < got; at += real_piece) {
      const std::size_t len = std::min(real_piece, got - at);
      real_slots(find, x + at, len, slot.data());
      p.sums.add_pairs(slot.data(), w + at, len);
      real_stats_add(x + at, w + at, len, lanes);
    }
    real_stats_fold(lanes, p);
  }
}

// The totals of a part: (slots as float64, any, min, max, sum).
py::tuple real_finish(const real_part& p) {
  std::vector<double> out(p.sums.slots());
  p.sums.finish(out.data());
  return py::make_tuple(to_numpy(out.data(), out.size(), NPY_DOUBLE), p.any,
                        p.min, p.max, p.sum);
}

// Counts x[0 .. n) with real weights as the positions [begin, begin + n)
// of a larger input, on up to `threads` threads.
std::unique_ptr<real_part> count_real_part(py::handle x, py::handle edges_obj,
                                           py::handle weights, int threads,
                                           bool low_closed,
                                           std::uint64_t begin) {
  const vec edges = read_edges(edges_obj);
  array_ref a = real_array(x, "x");
  const npy_intp n = a.size();
  array_ref w = shaped_weights(weights, a.a);
  const npy_intp parts = slices(n, std::max(threads, 1));
  std::vector<reader> rx;
  std::vector<reader> rwr;
  std::vector<std::unique_ptr<real_part>> part;
  const std::size_t slots = edges.size() + 2;
  for (npy_intp k = 0; k < parts; ++k) {
    const npy_intp lo = n * k / parts;
    const npy_intp hi = n * (k + 1) / parts;
    rx.emplace_back(a.a, lo, hi);
    rwr.emplace_back(w.a, lo, hi);
    part.push_back(std::make_unique<real_part>(
        slots, begin + static_cast<std::uint64_t>(lo)));
  }
  py::gil_scoped_release nogil;
  run_parts(parts, [&](npy_intp k) {
    const auto i = static_cast<std::size_t>(k);
    count_real_range(edges, low_closed, rx[i], rwr[i], *part[i]);
  });
  for (std::size_t k = 1; k < part.size(); ++k) {
    part[0]->merge(std::move(*part[k]));
  }
  return std::move(part[0]);
}

template <class T>
std::vector<T> vector_of(py::handle obj, int type, const char* what) {
  PyObject* o = PyArray_FromAny(obj.ptr(), PyArray_DescrFromType(type), 1, 2,
                                NPY_ARRAY_C_CONTIGUOUS | NPY_ARRAY_ALIGNED |
                                    NPY_ARRAY_FORCECAST,
                                nullptr);
  if (o == nullptr) {
    throw py::value_error(std::string("a real-weight partial result: bad ") +
                          what);
  }
  array_ref r(o);
  const auto* p = static_cast<const T*>(PyArray_DATA(r.a));
  return std::vector<T>(p, p + r.size());
}

py::tuple real_state(const real_part& p) {
  const kern::real_sums& s = p.sums;
  std::vector<std::uint64_t> levels;
  std::vector<std::uint64_t> index;
  for (const auto& nd : s.nodes()) {
    levels.push_back(nd.level);
    index.push_back(nd.index);
  }
  return py::make_tuple(
      py::int_(s.slots()), py::int_(s.begin()), py::int_(s.end()),
      to_numpy(s.head_slots().data(), s.head_slots().size(), NPY_UINT32),
      to_numpy(s.head_weights().data(), s.head_weights().size(), NPY_DOUBLE),
      to_numpy(levels.data(), levels.size(), NPY_UINT64),
      to_numpy(index.data(), index.size(), NPY_UINT64),
      to_numpy(s.node_sums().data(), s.node_sums().size(), NPY_DOUBLE),
      to_numpy(s.tail().data(), s.tail().size(), NPY_DOUBLE), p.min, p.max,
      p.sum, p.any);
}

// A partial result from its state. The state's arrays are read as they
// come (their size is the pickle's own); everything sized by the state's
// numbers is checked before it is allocated (real_sums::from_state).
std::unique_ptr<real_part> real_from_state(const py::tuple& t) {
  if (t.size() != 13) {
    throw py::value_error("a real-weight partial result: bad state");
  }
  const auto slots = t[0].cast<std::size_t>();
  const auto begin = t[1].cast<std::uint64_t>();
  const auto end = t[2].cast<std::uint64_t>();
  auto head_slot = vector_of<std::uint32_t>(t[3], NPY_UINT32, "head");
  auto head_weight = vector_of<double>(t[4], NPY_DOUBLE, "head");
  const auto levels = vector_of<std::uint64_t>(t[5], NPY_UINT64, "levels");
  const auto index = vector_of<std::uint64_t>(t[6], NPY_UINT64, "nodes");
  auto sums = vector_of<double>(t[7], NPY_DOUBLE, "sums");
  auto tail = vector_of<double>(t[8], NPY_DOUBLE, "tail");
  if (levels.size() != index.size()) {
    throw py::value_error("a real-weight partial result: bad nodes");
  }
  std::vector<kern::real_sums::node> nodes;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    nodes.push_back(
        {static_cast<unsigned>(std::min<std::uint64_t>(levels[i], 64)),
         index[i]});
  }
  try {
    auto p = std::make_unique<real_part>(kern::real_sums::from_state(
        slots, begin, end, std::move(head_slot), std::move(head_weight), nodes,
        std::move(sums), std::move(tail)));
    p->min = t[9].cast<double>();
    p->max = t[10].cast<double>();
    p->sum = t[11].cast<double>();
    p->any = t[12].cast<bool>();
    return p;
  } catch (const std::invalid_argument& e) {
    throw py::value_error(std::string("a real-weight partial result: ") +
                          e.what());
  }
}

// The lanes of finite_extremes: l[k] and h[k] take the values x[j] with
// j % 8 == k, over the first n / 8 * 8 values, of which it returns the
// count. minpd(a, m) is a < m ? a : m and maxpd(c, m) is c > m ? c : m, lane
// by lane, the scalar rules of finite_extremes. Taken straight on the
// values, they already pass over NaN (every comparison with it is false)
// and over +inf in the minimum and -inf in the maximum; only -inf in the
// minimum or +inf in the maximum tells of an infinity to mask. So each
// block of values goes through the plain min/max first, and a block whose
// lanes then show such an infinity is done again, while it is still in the
// cache, with the non-finite values masked out.
constexpr std::size_t extremes_block = 2048;

#if defined(XELO_AVX2)
XELO_TARGET_AVX2 std::size_t extremes_avx2(const double* x, std::size_t n,
                                           double* l, double* h) {
  const __m256d pinf = _mm256_set1_pd(std::numeric_limits<double>::infinity());
  const __m256d ninf = _mm256_set1_pd(-std::numeric_limits<double>::infinity());
  __m256d lv[2] = {_mm256_loadu_pd(l), _mm256_loadu_pd(l + 4)};
  __m256d hv[2] = {_mm256_loadu_pd(h), _mm256_loadu_pd(h + 4)};
  std::size_t i = 0;
  while (i + 8 <= n) {
    const std::size_t end = i + std::min(extremes_block, (n - i) / 8 * 8);
    const __m256d l0[2] = {lv[0], lv[1]};
    const __m256d h0[2] = {hv[0], hv[1]};
    for (std::size_t j = i; j < end; j += 8) {
      for (std::size_t k = 0; k < 2; ++k) {
        const __m256d v = _mm256_loadu_pd(x + j + 4 * k);
        lv[k] = _mm256_min_pd(v, lv[k]);
        hv[k] = _mm256_max_pd(v, hv[k]);
      }
    }
    __m256d seen = _mm256_setzero_pd();
    for (std::size_t k = 0; k < 2; ++k) {
      seen = _mm256_or_pd(seen, _mm256_cmp_pd(lv[k], ninf, _CMP_EQ_OQ));
      seen = _mm256_or_pd(seen, _mm256_cmp_pd(hv[k], pinf, _CMP_EQ_OQ));
    }
    if (_mm256_movemask_pd(seen) != 0) {
      for (std::size_t k = 0; k < 2; ++k) {
        lv[k] = l0[k];
        hv[k] = h0[k];
      }
      for (std::size_t j = i; j < end; j += 8) {
        for (std::size_t k = 0; k < 2; ++k) {
          const __m256d v = _mm256_loadu_pd(x + j + 4 * k);
          const __m256d d = _mm256_sub_pd(v, v);
          const __m256d finite = _mm256_cmp_pd(d, d, _CMP_ORD_Q);
          lv[k] = _mm256_min_pd(_mm256_blendv_pd(pinf, v, finite), lv[k]);
          hv[k] = _mm256_max_pd(_mm256_blendv_pd(ninf, v, finite), hv[k]);
        }
      }
    }
    i = end;
  }
  for (std::size_t k = 0; k < 2; ++k) {
    _mm256_storeu_pd(l + 4 * k, lv[k]);
    _mm256_storeu_pd(h + 4 * k, hv[k]);
  }
  return i;
}
#endif

std::size_t extremes_lanes(const double* x, std::size_t n, double* l,
                           double* h) {
#if defined(XELO_AVX2)
  if (avx2_on().load(std::memory_order_relaxed)) {
    return extremes_avx2(x, n, l, h);
  }
#endif
  constexpr double inf = std::numeric_limits<double>::infinity();
  std::size_t i = 0;
#if defined(XELO_SSE2)
  const __m128d pinf = _mm_set1_pd(inf);
  const __m128d ninf = _mm_set1_pd(-inf);
  __m128d lv[4];
  __m128d hv[4];
  for (std::size_t k = 0; k < 4; ++k) {
    lv[k] = _mm_loadu_pd(l + 2 * k);
    hv[k] = _mm_loadu_pd(h + 2 * k);
  }
  while (i + 8 <= n) {
    const std::size_t end = i + std::min(extremes_block, (n - i) / 8 * 8);
    const __m128d l0[4] = {lv[0], lv[1], lv[2], lv[3]};
    const __m128d h0[4] = {hv[0], hv[1], hv[2], hv[3]};
    for (std::size_t j = i; j < end; j += 8) {
      for (std::size_t k = 0; k < 4; ++k) {
        const __m128d v = _mm_loadu_pd(x + j + 2 * k);
        lv[k] = _mm_min_pd(v, lv[k]);
        hv[k] = _mm_max_pd(v, hv[k]);
      }
    }
    __m128d seen = _mm_setzero_pd();
    for (std::size_t k = 0; k < 4; ++k) {
      seen = _mm_or_pd(seen, _mm_or_pd(_mm_cmpeq_pd(lv[k], ninf),
                                       _mm_cmpeq_pd(hv[k], pinf)));
    }
    if (_mm_movemask_pd(seen) != 0) {
      for (std::size_t k = 0; k < 4; ++k) {
        lv[k] = l0[k];
        hv[k] = h0[k];
      }
      for (std::size_t j = i; j < end; j += 8) {
        for (std::size_t k = 0; k < 4; ++k) {
          const __m128d v = _mm_loadu_pd(x + j + 2 * k);
          const __m128d finite =
              _mm_cmpord_pd(_mm_sub_pd(v, v), _mm_sub_pd(v, v));
          const __m128d a =
              _mm_or_pd(_mm_and_pd(finite, v), _mm_andnot_pd(finite, pinf));
          const __m128d c =
              _mm_or_pd(_mm_and_pd(finite, v), _mm_andnot_pd(finite, ninf));
          lv[k] = _mm_min_pd(a, lv[k]);
          hv[k] = _mm_max_pd(c, hv[k]);
        }
      }
    }
    i = end;
  }
  for (std::size_t k = 0; k < 4; ++k) {
    _mm_storeu_pd(l + 2 * k, lv[k]);
    _mm_storeu_pd(h + 2 * k, hv[k]);
  }
#else
  for (; i + 8 <= n; i += 8) {
    for (std::size_t k = 0; k < 8; ++k) {
      const double v = x[i + k];
      const double d = v - v; // 0 when v is finite, NaN otherwise
      const bool finite = d == d;
      const double a = finite ? v : inf;
      const double c = finite ? v : -inf;
      l[k] = a < l[k] ? a : l[k];
      h[k] = c > h[k] ? c : h[k];
    }
  }
#endif
  return i;
}

// The smallest and largest finite value of x[0 .. n-1] into lo, hi (which
// start at +inf, -inf), in eight lanes without branches, which vectorise
// (numpy's reductions work the same way). Among equal extremes the first one
// in input order is kept, as a running min/max keeps it: only zeros differ
// from each other there (their sign), and a zero result is settled by a
// scan for the first zero.
void finite_extremes(const double* x, std::size_t n, double& lo, double& hi) {
  constexpr std::size_t lanes = 8;
  constexpr double inf = std::numeric_limits<double>::infinity();
  double l[lanes];
  double h[lanes];
  for (std::size_t k = 0; k < lanes; ++k) {
    l[k] = inf;
    h[k] = -inf;
  }
  std::size_t i = extremes_lanes(x, n, l, h);
  for (; i < n; ++i) {
    const double v = x[i];
    if (std::isfinite(v)) {
      l[0] = v < l[0] ? v : l[0];
      h[0] = v > h[0] ? v : h[0];
    }
  }
  const double lo0 = lo;
  const double hi0 = hi;
  for (std::size_t k = 0; k < lanes; ++k) {
    lo = l[k] < lo ? l[k] : lo;
    hi = h[k] > hi ? h[k] : hi;
  }
  // A zero extreme new in this part: the first zero of the part.
  const bool zero_lo = lo == 0.0 && !(lo0 == 0.0);
  const bool zero_hi = hi == 0.0 && !(hi0 == 0.0);
  if (zero_lo || zero_hi) {
    for (std::size_t j = 0; j < n; ++j) {
      if (x[j] == 0.0) {
        lo = zero_lo ? x[j] : lo;
        hi = zero_hi ? x[j] : hi;
        break;
      }
    }
  }
}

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
    finite_extremes(p, got, lo, hi);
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

int init_numpy() {
  import_array1(-1);
  return 0;
}

} // namespace

PYBIND11_MODULE(_core, m) {
  if (init_numpy() != 0) {
    throw py::error_already_set();
  }
  m.doc() = "The compiled core of xelomisc; use the xelomisc package.";
  m.attr("chunk") = chunk;
  m.def(
      "library_version", [] { return std::string(xelo::misc::version()); },
      "The C++ library's version text.");

  py::class_<py_histogram> c(m, "Histogram", R"doc(
A histogram of doubles, faithful to the C++ class xelo::misc::histogram.

Bin j holds the values x with edges[j] < x <= edges[j+1]: open below, closed
above, unlike numpy's [a, b). A value equal to the first edge, any value
below it, and every NaN count in `below`; values above the last edge count in
`above`. Counts are unsigned 32-bit and wrap modulo 2**32, as the library's
do; min, max and mean are the library's own (a NaN becomes the minimum and
makes the mean NaN). xelomisc.histogram gives exact int64 counts instead.

Histogram(edges) takes explicit edges, at least two, none NaN, never
decreasing (repeated edges make an empty bin). Histogram.uniform(n, sample)
lays n equal-width bins over the sample's range and counts the sample.

fill() releases the GIL while counting; each object holds a lock, so fills
from several threads add up. A Histogram does not pickle: the library offers
no way to set counts. Use xelomisc.histogram(..., full=True) for results that
travel.
)doc");
  c.def(
      py::init([](py::handle edges) {
        const vec e = read_edges(edges);
        auto p = std::make_unique<py_histogram>();
        p->h.reinit(e);
        return p;
      }),
      py::arg("edges"),
      "Explicit edges: at least two, none NaN, never decreasing. O(m log m).");
  c.def_static(
      "uniform", &make_uniform, py::arg("n"), py::arg("sample"),
      R"doc(n equal-width bins over the sample's range, the sample counted.

The range is that of the values after the sample's last NaN (the library's
rule); edge i is i * step + lo with step = (hi - lo) / n, two roundings. The
smallest value sits on the open first edge and counts in `below`. Refuses
(ValueError) an empty sample, n < 1, and a range that is not finite.
The sample is read chunk by chunk, never copied whole.)doc");
  c.def(
      "fill",
      [](py_histogram& p, py::handle x, py::handle weights) -> py_histogram& {
        fill(p, x, weights);
        return p;
      },
      py::arg("x"), py::arg("weights") = py::none(),
      py::return_value_policy::reference_internal,
      R"doc(Counts x (any shape, flattened in C order; any real dtype).

weights: one whole number from 0 to 4294967295 per value, or None for 1
each. Unweighted values go through process(values) a chunk at a time;
weighted ones through process(x, w). The weights are checked before anything
is counted. Raises TypeError for complex, object and string input,
ValueError for bad weights and on a histogram without a layout. Returns
the histogram.)doc");
  c.def_property_readonly(
      "counts",
      [](const py_histogram& p) {
        const auto l = lock(p);
        const auto& hits = p.h.all_hits();
        return to_numpy(hits.data(), hits.size(), NPY_UINT32);
      },
      "The count of every bin, a new numpy uint32 array.");
  c.def_property_readonly(
      "edges",
      [](const py_histogram& p) {
        const auto l = lock(p);
        const auto& b = p.h.bin_boundaries();
        return to_numpy(b.data(), b.size(), NPY_DOUBLE);
      },
      "The bins + 1 edges, a new numpy float64 array.");
  c.def_property_readonly(
      "bins",
      [](const py_histogram& p) {
        const auto l = lock(p);
        return p.h.bins();
      },
      "The number of bins; 0 without a layout.");
  c.def_property_readonly(
      "below",
      [](const py_histogram& p) {
        const auto l = lock(p);
        return p.h.smaller();
      },
      "Weight at or below the first edge, NaN included (32 bits, wraps).");
  c.def_property_readonly(
      "above",
      [](const py_histogram& p) {
        const auto l = lock(p);
        return p.h.larger();
      },
      "Weight above the last edge (32 bits, wraps).");
  c.def_property_readonly(
      "total",
      [](const py_histogram& p) {
        const auto l = lock(p);
        return p.h.total_hits();
      },
      "below + above + every count, modulo 2**32.");
  c.def_property_readonly(
      "min",
      [](const py_histogram& p) {
        const auto l = lock(p);
        return p.h.min_value();
      },
      "The minimum: 1.7976931348623157e308 when nothing was fed; may be NaN.");
  c.def_property_readonly(
      "max",
      [](const py_histogram& p) {
        const auto l = lock(p);
        return p.h.max_value();
      },
      "The maximum: -1.7976931348623157e308 when nothing was fed; never NaN.");
  c.def_property_readonly(
      "mean",
      [](const py_histogram& p) {
        const auto l = lock(p);
        return p.h.mean_value();
      },
      "sum of weight * x over total, or the sum itself when total is 0.");
  c.def(
      "clear",
      [](py_histogram& p) {
        const auto l = lock(p);
        p.h.clear();
      },
      "Statistics reset and no layout: fill() refuses until a new layout.");
  c.def(
      "clear_hits",
      [](py_histogram& p) {
        const auto l = lock(p);
        p.h.clear_hits();
      },
      "Statistics reset and every count 0; the layout stays.");
  const auto copy = [](const py_histogram& p) {
    auto q = std::make_unique<py_histogram>();
    const auto l = lock(p);
    q->h = p.h;
    return q;
  };
  c.def("copy", copy, "An independent copy: edges, counts and statistics.");
  c.def("__copy__", copy);
  c.def("__deepcopy__",
        [copy](const py_histogram& p, py::handle) { return copy(p); });
  c.def("__reduce__", [](const py_histogram&) -> py::object {
    throw py::type_error(
        "a Histogram does not pickle (the library cannot set counts); "
        "xelomisc.histogram(..., full=True) gives a result that does");
  });
  c.def("__repr__", [](const py_histogram& p) {
    const auto l = lock(p);
    if (p.h.bins() == 0) {
      return std::string("Histogram(no layout)");
    }
    return "Histogram(bins=" + std::to_string(p.h.bins()) + ", edges " +
           num(p.h.lower_bin_bound(0)) + " .. " +
           num(p.h.lower_bin_bound(p.h.bins())) +
           ", total=" + std::to_string(p.h.total_hits()) + ")";
  });
  c.attr("__module__") = "xelomisc";

  m.def("count", &count, py::arg("x"), py::arg("edges"),
        py::arg("weights") = py::none(), py::arg("threads") = 1,
        "Exact counts of x over edges: (counts, below, above, nan, numbers, "
        "min, max, sum, mean).");
  m.def("count_int", &count_int, py::arg("x"), py::arg("edges"),
        py::arg("weights"), py::arg("threads") = 1,
        py::arg("low_closed") = false,
        "Exact int64 sums of integer weights per slot (below, bins, above, "
        "NaN): (slots, any, min, max, sum).");
  py::class_<real_part> rp(m, "RealPartial", R"doc(
Real-weight sums over the positions [begin, end) of an input: merge a
right-adjacent partial, finish to the totals, pickle.)doc");
  rp.def_property_readonly("begin",
                           [](const real_part& p) { return p.sums.begin(); });
  rp.def_property_readonly("end",
                           [](const real_part& p) { return p.sums.end(); });
  rp.def(
      "merge",
      [](real_part& p, real_part& right) {
        if (&p == &right) {
          throw py::value_error("a partial result cannot merge itself");
        }
        try {
          p.merge(std::move(right));
        } catch (const std::invalid_argument& e) {
          throw py::value_error(e.what());
        }
      },
      py::arg("right"),
      "Appends right (which begins at end and is left empty).");
  rp.def("finish", &real_finish,
         "(slots as float64, any, min, max, sum) of the positions so far.");
  rp.def(py::pickle(&real_state, &real_from_state));
  m.def("count_real", &count_real_part, py::arg("x"), py::arg("edges"),
        py::arg("weights"), py::arg("threads") = 1,
        py::arg("low_closed") = false, py::arg("begin") = 0,
        "Real-weight sums of x as positions begin .. begin + x.size of an "
        "input: a RealPartial.");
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
  m.def("finite_range", &finite_range, py::arg("x"), py::arg("threads") = 1,
        "(smallest, largest) finite value of x, or None; on up to `threads` "
        "threads.");
  m.def(
      "check_edges",
      [](py::handle e) {
        const vec v = read_edges(e);
        return to_numpy(v.data(), v.size(), NPY_DOUBLE);
      },
      py::arg("edges"), "The edges as float64, checked.");
}
