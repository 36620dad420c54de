// Real weights: the exact per-slot sums of float weights (real_weights.h)
// as RealPartial, which merges, finishes and pickles, and count_real.
#include "reader.h"

namespace xelo::misc::detail::python {

namespace {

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

// The statistics (min, max, the sum of w * x) come in the package's
// layout, rules::real_stats: eight lane sums a chunk, folded in order.
struct real_part : kern::real_stats {
  kern::real_sums sums;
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
    kern::stat_lanes lanes;
    for (std::size_t at = 0; at < got; at += real_piece) {
      const std::size_t len = std::min(real_piece, got - at);
      real_slots(find, x + at, len, slot.data());
      p.sums.add_pairs(slot.data(), w + at, len);
      kern::real_stats_add(x + at, w + at, len, lanes);
    }
    p.fold(lanes);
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

} // namespace

void register_real_weights(py::module_& m) {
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
}

} // namespace xelo::misc::detail::python
