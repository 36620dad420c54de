// Differential fuzzer: decodes its input into a sequence of operations on
// two histograms, applies each to the histogram and to the naive model
// (model.h), and compares every observable after every operation. Any
// difference, crash, leak or sanitizer report is a finding.
#include <xelo/misc/histogram.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "model.h"
#include "paths.h"

namespace {

using xelo::misc::histogram;
using dvec = xelo::dense1D<double, 8>;

// Cursor over the fuzzer's bytes, which it does not own. Running out is not an error: reads past
// the end give zeros, so an operation begun near the end still completes.
class reader {
public:
  reader(const std::uint8_t* data, std::size_t size)
      : data_(data), size_(size) {}

  bool done() const { return pos_ >= size_; }

  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

  // First byte is the most significant; a short tail leaves zeros in the low bytes.
  std::uint64_t word() {
    std::uint64_t w = 0;
    for (int i = 0; i < 8; ++i) {
      w = (w << 8) | byte();
    }
    return w;
  }

  // Boundaries that values may be drawn on or beside (those of the
  // histogram the next operation works on).
  void near(const std::vector<double>* b) { near_ = b; }

  // The first byte picks the kind of value and, for most kinds, the value too. Only raw bit
  // patterns and boundary values consume further bytes.
  double value() {
    static const double special[] = {std::numeric_limits<double>::quiet_NaN(),
                                     -std::numeric_limits<double>::quiet_NaN(),
                                     std::numeric_limits<double>::infinity(),
                                     -std::numeric_limits<double>::infinity(),
                                     0.0,
                                     -0.0,
                                     DBL_MAX,
                                     -DBL_MAX,
                                     DBL_MIN,
                                     std::numeric_limits<double>::denorm_min(),
                                     -std::numeric_limits<double>::denorm_min(),
                                     0.1,
                                     0.9,
                                     1e300,
                                     -1e-300};
    const std::uint8_t b = byte();
    // For example, byte 0 gives -8.0, 32 gives 0.0 and 63 gives 7.75.
    if (b < 0x40) { // a coarse grid, so that values meet boundaries
      return static_cast<double>(static_cast<int>(b) - 32) * 0.25;
    }
    if (b < 0x60) {
      return special[b % (sizeof special / sizeof special[0])];
    }
    if (b < 0x70) { // any bit pattern, signalling NaNs included
      const std::uint64_t w = word();
      double d = 0;
      std::memcpy(&d, &w, sizeof d);
      return d;
    }
    // With no layout there is no boundary to aim at, so these bytes fall through to the last
    // formula: 0xF0 then gives 5.0.
    if (b >= 0xF0 && near_ != nullptr && !near_->empty()) {
      // On a boundary, or one ulp above or below it.
      const double at = (*near_)[byte() % near_->size()];
      const double inf = std::numeric_limits<double>::infinity();
      // 0xF0 is 240, a multiple of 3, and returns the boundary itself; 0xF1 steps up and 0xF2
      // steps down.
      switch (b % 3) {
      case 0:
        return at;
      case 1:
        return std::nextafter(at, inf);
      default:
        return std::nextafter(at, -inf);
      }
    }
    return static_cast<double>(b) / 16.0 - 10.0;
  }

  // Adding 4294967295 to a 32-bit counter wraps, the same as subtracting one, so totals that
  // overflow are compared with the model's modular sums.
  unsigned int weight() {
    switch (byte() % 5) {
    case 0:
      return 0U;
    case 1:
      return 1U;
    case 2:
      return 4294967295U;
    case 3:
      return static_cast<unsigned int>(word());
    default:
      return 2U;
    }
  }

  std::vector<double> values(std::size_t most) {
    // The modulus is most + 1, so both the empty vector and one of exactly `most` values occur.
    std::vector<double> v(byte() % (most + 1));
    for (double& x : v) {
      x = value();
    }
    return v;
  }

  // A bin count: mostly small; sometimes one for which n + 1 boundaries
  // cannot exist, which must raise std::length_error.
  std::size_t bins() {
    const std::uint8_t b = byte();
    if (b >= 0xF8) {
      // One entry for each byte from 0xF8 to 0xFF. Several make size arithmetic wrap: SIZE_MAX + 1
      // is 0, and SIZE_MAX / 8 + 1 elements of 8 bytes come to 0 bytes.
      static const std::size_t huge[] = {
          SIZE_MAX,     SIZE_MAX - 1,         SIZE_MAX / 2,     SIZE_MAX / 8,
          SIZE_MAX / 4, std::size_t{1} << 62, SIZE_MAX / 8 + 1, SIZE_MAX - 7};
      return huge[b - 0xF8];
    }
    return b % 40;
  }

private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  // Points at the live vector rather than a copy, so it must outlive its use here; null until
  // near() is called.
  const std::vector<double>* near_ = nullptr;
};

dvec vec(const std::vector<double>& v) {
  dvec out;
  out.resize(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    out[i] = v[i];
  }
  return out;
}

// Returns a separate copy, which stays valid after the histogram it came from is changed.
std::vector<double> items(const dvec& v) { return {v.begin(), v.end()}; }

[[noreturn]] void finding(const std::string& what, std::size_t step, int op) {
  std::fprintf(stderr, "xelo fuzz: step %zu op %d: %s\n", step, op,
               what.c_str());
  std::abort();
}

void check(const histogram& h, const xelo_model::model& m, std::size_t step,
           int op) {
  const std::string diff = xelo_model::compare(h, m);
  if (!diff.empty()) {
    finding(diff, step, op);
  }
}

// The batch about to be fed, through every path this machine has, from the
// histogram's layout and statistics: each must give every field bit for bit
// as the baseline path does.
void check_paths(const histogram& h, const xelo_model::model& m,
                 const std::vector<double>& v, std::size_t step, int op) {
  // Without bins the model ignores a batch altogether, so there is no path result to compare.
  if (h.bins() == 0) {
    return;
  }
  const std::vector<double> b = items(h.bin_boundaries());
  // Must be taken before the batch is processed, since these are the running statistics each path
  // continues from. The sum comes from the model because the histogram is read here only for its
  // extremes.
  const xelo_test::d::batch_stats start{h.min_value(), h.max_value(), m.sum};
  const xelo_test::path_result want = xelo_test::run_path(
      xelo_test::d::batch_path::baseline, b, v, start, 0xFFFFFFF8U);
  for (xelo_test::d::batch_path p : xelo_test::machine_paths()) {
    const std::string diff = xelo_test::differs(
        xelo_test::run_path(p, b, v, start, 0xFFFFFFF8U), want);
    if (!diff.empty()) {
      finding(std::string("path ") + xelo_test::d::path_name(p) +
                  " against the baseline: " + diff,
              step, op);
    }
  }
}

// reinit(n, values) on both; a bin count whose boundaries cannot exist must
// raise std::length_error and leave no layout.
void uniform(histogram& h, xelo_model::model& m, std::size_t n,
             const dvec& values, const std::vector<double>& copy,
             std::size_t step, int op) {
  // Tests n itself, not n + 1, which would wrap to 0 for SIZE_MAX.
  const bool impossible = n >= dvec::max_size();
  try {
    h.reinit(n, values);
  } catch (const std::length_error&) {
    // An empty sample builds no boundaries, so even a huge count must not raise then.
    if (!impossible || copy.empty()) {
      finding("unexpected length_error", step, op);
    }
    m.clear();
    return;
  }
  if (impossible && !copy.empty()) {
    finding("huge bin count did not raise", step, op);
  }
  // A huge n gets here only with an empty sample, for which the model returns before sizing
  // anything to n + 1.
  m.set_uniform(n, copy);
}

} // namespace

// Each step takes one selector byte: the low four bits choose the operation, the next bit the
// histogram it works on. Both histograms and models start fresh on every call, so an input replays
// the same way by itself.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  reader in(data, size);
  histogram h[2];
  xelo_model::model m[2];
  // The end of input is tested only between operations; the cap bounds the work for long inputs.
  for (std::size_t step = 0; !in.done() && step < 256; ++step) {
    const std::uint8_t sel = in.byte();
    const int op = sel % 16;
    // For example, selector 0x15 runs operation 5 on histogram 1, with histogram 0 as the other.
    const std::size_t i = (sel >> 4) & 1U;
    const std::size_t j = 1 - i;
    in.near(&m[i].b);
    switch (op) {
    case 0: {
      const auto b = in.values(12);
      h[i].reinit(vec(b));
      m[i].set_boundaries(b);
      break;
    }
    case 1: {
      const std::size_t n = in.bins();
      const auto v = in.values(24);
      uniform(h[i], m[i], n, vec(v), v, step, op);
      break;
    }
    case 2:
    case 3: {
      // Drawn in separate statements because the evaluation order of call arguments is
      // unspecified, and the decoding must not depend on it.
      const double x = in.value();
      const unsigned int w = in.weight();
      // With no layout, a single value still updates the model's extremes and sum but no counter;
      // a batch changes nothing.
      h[i].process(x, w);
      m[i].feed(x, w);
      break;
    }
    case 4: {
      const double x = in.value();
      h[i].process(x);
      m[i].feed(x, 1U);
      break;
    }
    case 5: {
      const auto v = in.values(80);
      // Has to precede process(), which would move the statistics the paths start from.
      check_paths(h[i], m[i], v, step, op);
      h[i].process(vec(v));
      m[i].feed_batch(v);
      break;
    }
    case 6:
      h[i].clear();
      m[i].clear();
      break;
    case 7:
      h[i].clear_hits();
      m[i].clear_hits();
      break;
    case 8: {
      // The copy is destroyed at the end of this case, so the closing checks also show whether
      // h[i] still depends on its storage.
      const histogram copy(h[j]);
      check(copy, m[j], step, op);
      h[i] = copy;
      m[i] = m[j];
      break;
    }
    case 9:
      h[i] = h[j];
      m[i] = m[j];
      break;
    case 10: {
      histogram& self = h[i];
      // Self-assignment must change nothing, hence no model call.
      h[i] = self;
      break;
    }
    case 11: // its own boundaries: emptied before they are read
      h[i].reinit(h[i].bin_boundaries());
      m[i].set_boundaries({});
      break;
    case 12: {
      const std::size_t n = in.bins();
      try {
        // The argument is the histogram's own boundary array, emptied before it is read. The
        // sample is therefore empty and no count, however huge, may raise.
        h[i].reinit(n, h[i].bin_boundaries());
      } catch (const std::length_error&) {
        finding("length_error for an empty sample", step, op);
      }
      m[i].set_uniform(n, {});
      break;
    }
    case 13: {
      // Values lying exactly on boundaries: with 0, 1, 2 the model counts 0 as smaller, 1 in bin 0
      // and 2 in bin 1.
      const auto own = items(h[i].bin_boundaries());
      check_paths(h[i], m[i], own, step, op);
      h[i].process(h[i].bin_boundaries());
      m[i].feed_batch(own);
      break;
    }
    case 14: {
      const auto other = items(h[j].bin_boundaries());
      h[i].reinit(h[j].bin_boundaries());
      m[i].set_boundaries(other);
      break;
    }
    default: {
      // Construction from boundaries or from a sample, then assignment.
      const auto v = in.values(16);
      if (in.byte() & 1U) {
        const histogram made(vec(v));
        // The model is updated first so that the new object can be checked by itself, before
        // assignment could hide a difference.
        m[i].set_boundaries(v);
        check(made, m[i], step, op);
        h[i] = made;
      } else {
        const std::size_t n = in.bins();
        try {
          const histogram made(n, vec(v));
          m[i].set_uniform(n, v);
          check(made, m[i], step, op);
          h[i] = made;
        } catch (const std::length_error&) {
          // When the constructor raises, neither h[i] nor m[i] has been touched and both keep
          // their earlier state, unlike a failed reinit, which leaves no layout.
          if (n < dvec::max_size() || v.empty()) {
            finding("unexpected length_error in construction", step, op);
          }
        }
      }
      break;
    }
    }
    // Both pairs are checked, though a step changes at most one, to catch an operation that
    // disturbs the other histogram.
    check(h[0], m[0], step, op);
    check(h[1], m[1], step, op);
  }
  return 0;
}
