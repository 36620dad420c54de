// The numpy arrays as the extension reads them (reading.cpp): real-valued
// input checked, read a chunk at a time in any dtype, byte order and
// strides; the weights and the edges checked.
#ifndef XELOMISC_PYTHON_SRC_READER_H
#define XELOMISC_PYTHON_SRC_READER_H

#include "extension.h"

namespace xelo::misc::detail::python {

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
array_ref real_array(py::handle obj, const char* what);

inline bool native_contiguous_double(PyArrayObject* a, int type = NPY_DOUBLE) {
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

// The per-thread buffer of a chunk of weights: no allocation per call once
// warm.
std::vector<double>& weight_read_buffer();

// The weights of x, as numpy pairs them: one per value, in x's shape.
array_ref shaped_weights(py::handle weights, PyArrayObject* x);

// Reads the weights matching x (same shape), checked as counts.
array_ref weights_for(py::handle weights, PyArrayObject* x);

// Edges as given: one dimension, at least two, no NaN, never decreasing.
vec read_edges(py::handle obj);

// The bin count n: an integer from 1 to what memory could hold.
std::size_t bin_count(py::handle n);

} // namespace xelo::misc::detail::python

#endif
