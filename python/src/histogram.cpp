// Histogram: one xelo::misc::histogram for Python, its semantics kept
// ((a, b] bins, NaN counted below, 32-bit counts that wrap, the library's
// own statistics), filled with the GIL released under the object's lock.
#include "reader.h"

namespace xelo::misc::detail::python {

namespace {

// The per-thread chunk buffers: no allocation per call once warm.
vec& value_buffer() {
  // The buffer keeps the size and values of its thread's previous use, so a caller must resize it
  // and must not read past what it has just written.
  thread_local vec buf;
  return buf;
}

// Feeds the flattened x, weight 1 each, in chunks: a contiguous float64
// array straight from its memory through process_range, any other through
// the reader's conversion.
void feed(xelo::misc::histogram& h, reader& r) {
  // take_direct sets n and gives a pointer only when the values can be used where they lie; on
  // null the loop below reads them through r instead.
  std::size_t n = 0;
  if (const double* p = r.take_direct(n)) {
    xelo::misc::process_range(h, p, p + n);
    return;
  }
  vec& buf = value_buffer();
  while (r.left() > 0) {
    // At most one chunk per pass: 150000 values go in as batches of 65536, 65536 and 18928.
    const std::size_t want =
        std::min(chunk, static_cast<std::size_t>(r.left()));
    buf.resize(want);
    const std::size_t got = r.read(buf.data(), want);
    if (got == 0) {
      break;
    }
    // process counts the whole buffer, so it is cut to what was read; otherwise leftovers from an
    // earlier pass would be counted too.
    buf.resize(got);
    h.process(buf);
  }
}

// Feeds x with weights w (already checked), one value at a time.
void feed_weighted(xelo::misc::histogram& h, reader& rx, reader& rw) {
  vec& buf = value_buffer();
  std::vector<double>& wbuf = weight_read_buffer();
  // Both buffers stay a full chunk long here, because values are passed on singly and the loop
  // stops at got.
  buf.resize(chunk);
  wbuf.resize(chunk);
  for (;;) {
    const std::size_t got = rx.read(buf.data(), chunk);
    if (got == 0) {
      break;
    }
    // Reads exactly as many weights as values, which keeps the two readers in step so that wbuf[i]
    // belongs to buf[i].
    rw.read(wbuf.data(), got);
    for (std::size_t i = 0; i < got; ++i) {
      // The cast is defined only for weights that fit 32 unsigned bits, hence the check before the
      // call; a double holds each such whole number exactly.
      h.process(buf[i], static_cast<unsigned int>(wbuf[i]));
    }
  }
}

// --- Histogram -------------------------------------------------------------

struct py_histogram {
  xelo::misc::histogram h;
  // Guards h. It is mutable so that the readings, which take a const object, can lock it too.
  mutable std::mutex m;

  py_histogram() = default;
  // A std::mutex cannot be copied, so copies are made by hand in define_changes, where the new
  // object gets a mutex of its own.
  py_histogram(const py_histogram&) = delete;
  py_histogram& operator=(const py_histogram&) = delete;
};

// The object's lock, taken without holding the GIL while waiting: a fill
// holds the lock with the GIL released, and must not wait on a thread that
// holds the GIL while it waits for the lock.
std::unique_lock<std::mutex> lock(const py_histogram& p) {
  // A free lock is taken at once with the GIL kept; only a contended one pays for releasing the
  // GIL and taking it back.
  std::unique_lock<std::mutex> l(p.m, std::try_to_lock);
  if (!l.owns_lock()) {
    // Ends with the block, so the caller has both the lock and the GIL on return. Waiting for the
    // GIL with the lock held cannot deadlock, since other threads wait for this lock only with the
    // GIL released.
    py::gil_scoped_release nogil;
    l.lock();
  }
  return l;
}

// Converts the input and checks the weights while the GIL is held, then releases the GIL and locks
// p. Bad input therefore raises before the histogram is touched.
void fill(py_histogram& p, py::handle x, py::handle weights) {
  array_ref a = real_array(x, "x");
  const npy_intp n = a.size();
  if (weights.is_none()) {
    reader r(a.a, 0, n);
    py::gil_scoped_release nogil;
    // Declared after nogil, so it is destroyed first: the lock is given up before the thread waits
    // for the GIL again.
    const std::lock_guard<std::mutex> l(p.m);
    // Tested under the lock, because a clear() from another thread could remove the layout just
    // before. Without the test, process_range would return at once and the values would be dropped
    // silently.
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
    // Throwing without the GIL works because this is a plain C++ exception; pybind11 turns it into
    // a Python error after unwinding has taken the GIL back.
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
      // Starts from the first value rather than from infinities, so lo and hi are always values of
      // the sample. An empty reader would leave both as the caller set them.
      lo = hi = buf[0];
      i = 1;
      first = false;
    }
    for (; i < got; ++i) {
      const double v = buf[i];
      // The negated comparisons are also true when either side is NaN. A NaN thus replaces both
      // ends, and the value after it replaces them again. For 5, NaN, 2, 3 the range restarts at 2
      // and ends as [2, 3], the 5 forgotten; writing v < lo instead would lose this.
      if (!(v >= lo)) {
        lo = v;
      }
      if (!(hi >= v)) {
        hi = v;
      }
    }
  }
  // Finite ends can still give an infinite step: from -1e308 to 1e308 the difference overflows,
  // and edge 0, computed as 0 * step + lo, would be NaN. Equal ends give step 0 and pass.
  const double step = (hi - lo) / static_cast<double>(n);
  if (!std::isfinite(lo) || !std::isfinite(hi) || !std::isfinite(step)) {
    throw py::value_error(
        "the sample's range [" + num(lo) + ", " + num(hi) +
        "] is not finite (an infinity, a NaN as the last value, or a span "
        "beyond the largest double): it would make the first edge NaN");
  }
}

// Reads the sample twice, once for its range and once to count it, so memory stays at a chunk or
// so however long the sample is.
std::unique_ptr<py_histogram> make_uniform(py::handle n_obj,
                                           py::handle sample) {
  const std::size_t n = bin_count(n_obj);
  array_ref s = real_array(sample, "sample");
  const npy_intp count = s.size();
  // uniform_range needs at least one value; with none, lo and hi would stay 0 and pass as a valid
  // range.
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
  // reinit has counted lo and hi as if they were a sample; without this reset both would be
  // counted twice once the real sample is fed.
  p->h.clear_hits();
  // A new reader, since the first one has been read to its end.
  reader r(s.a, 0, count);
  // No lock is needed: p has not been returned yet, so no other thread can reach it.
  py::gil_scoped_release nogil;
  feed(p->h, r);
  return p;
}

using histogram_class = py::class_<py_histogram>;

// The counts, the layout and the statistics, each read under the lock.
void define_readings(histogram_class& c) {
  c.def_property_readonly(
      "counts",
      [](const py_histogram& p) {
        const auto l = lock(p);
        // A reference into the histogram, so the copy into the numpy array must finish while l is
        // held; a fill could otherwise change the counts midway.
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
  // Each property locks separately, so total may differ from below, above and counts read one
  // after another while another thread fills.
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
}

// Clearing, copying, and the refusal to pickle.
void define_changes(histogram_class& c) {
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
    // Only the source is locked, as q is still unknown to other threads. A copy made during a fill
    // waits for that fill to end and so holds all of it.
    const auto l = lock(p);
    q->h = p.h;
    return q;
  };
  c.def("copy", copy, "An independent copy: edges, counts and statistics.");
  c.def("__copy__", copy);
  // Takes the memo argument that Python passes and ignores it, since the object holds no Python
  // references to follow. The lambda captures copy by value because it outlives this function.
  c.def("__deepcopy__",
        [copy](const py_histogram& p, py::handle) { return copy(p); });
  // copy.copy and copy.deepcopy look for __copy__ and __deepcopy__ first, so this refusal leaves
  // them working.
  c.def("__reduce__", [](const py_histogram&) -> py::object {
    throw py::type_error(
        "a Histogram does not pickle (the library cannot set counts); "
        "xelomisc.histogram(..., full=True) gives a result that does");
  });
  c.def("__repr__", [](const py_histogram& p) {
    const auto l = lock(p);
    // Without a layout there are no bounds to print, so this must come before the calls to
    // lower_bin_bound.
    if (p.h.bins() == 0) {
      return std::string("Histogram(no layout)");
    }
    // The bound at index bins is the last edge: with edges 0, 1, 2 there are 2 bins and the text
    // shows 0 .. 2.
    return "Histogram(bins=" + std::to_string(p.h.bins()) + ", edges " +
           num(p.h.lower_bin_bound(0)) + " .. " +
           num(p.h.lower_bin_bound(p.h.bins())) +
           ", total=" + std::to_string(p.h.total_hits()) + ")";
  });
}

} // namespace

void register_histogram(py::module_& m) {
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
        // The edges are read and checked before the object exists, so refused edges leave nothing
        // half built.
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
        // Python gets back the object it called fill on, not a copy, so calls can be chained.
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
  define_readings(c);
  define_changes(c);
  // Makes the class show as xelomisc.Histogram instead of under the extension module that defines
  // it.
  c.attr("__module__") = "xelomisc";
}

} // namespace xelo::misc::detail::python
