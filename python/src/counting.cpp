// count: the engine of xelomisc.histogram, int64 counts that never wrap,
// NaN counted on its own, optionally on several threads; and count_int, the
// integer weights of any sign beyond the library's counts.
#include "reader.h"

namespace xelo::misc::detail::python {

namespace {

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

} // namespace

void register_counting(py::module_& m) {
  m.def("count", &count, py::arg("x"), py::arg("edges"),
        py::arg("weights") = py::none(), py::arg("threads") = 1,
        "Exact counts of x over edges: (counts, below, above, nan, numbers, "
        "min, max, sum, mean).");
  m.def("count_int", &count_int, py::arg("x"), py::arg("edges"),
        py::arg("weights"), py::arg("threads") = 1,
        py::arg("low_closed") = false,
        "Exact int64 sums of integer weights per slot (below, bins, above, "
        "NaN): (slots, any, min, max, sum).");
}

} // namespace xelo::misc::detail::python
