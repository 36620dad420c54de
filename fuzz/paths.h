// Runs one batch through a chosen path of process(values), on boundary and
// counter vectors of the test's own, for the tests and the fuzz target that
// hold every path against the baseline path.
#ifndef XELO_TESTS_PATHS_H
#define XELO_TESTS_PATHS_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "batch.h"

namespace xelo_test {

namespace d = xelo::misc::detail;

struct path_result {
  std::vector<unsigned int> hits;
  unsigned int smaller = 0;
  unsigned int larger = 0;
  d::batch_stats stats{};
};

// The paths this machine runs, the baseline first.
inline std::vector<d::batch_path> machine_paths() {
  std::vector<d::batch_path> out;
  for (d::batch_path p :
       {d::batch_path::baseline, d::batch_path::avx2, d::batch_path::avx512}) {
    if (d::path_supported(p)) {
      out.push_back(p);
    }
  }
  return out;
}

// b: a boundary vector as the histogram keeps one (NaNs first, then
// ascending), at least two. The counters start at `counts` (every bin) so
// that wrapping shows.
inline path_result run_path(d::batch_path p, const std::vector<double>& b,
                            const std::vector<double>& v, d::batch_stats start,
                            unsigned int counts = 0) {
  path_result r;
  r.hits.assign(b.size() - 1, counts);
  r.smaller = counts;
  r.larger = counts;
  r.stats = start;
  d::run_batch(p, b.data(), b.size(), r.hits.data(), r.smaller, r.larger,
               v.data(), v.size(), r.stats);
  return r;
}

inline std::uint64_t pattern(double x) {
  std::uint64_t u = 0;
  std::memcpy(&u, &x, sizeof u);
  return u;
}

// "" when every field agrees bit for bit (NaN payloads and signs too), else
// what differs.
inline std::string differs(const path_result& a, const path_result& b) {
  std::string out;
  if (a.hits != b.hits) {
    for (std::size_t i = 0; i < a.hits.size(); ++i) {
      if (a.hits[i] != b.hits[i]) {
        out += "bin " + std::to_string(i) + ": " + std::to_string(a.hits[i]) +
               " against " + std::to_string(b.hits[i]) + "; ";
        break;
      }
    }
  }
  if (a.smaller != b.smaller) {
    out += "smaller; ";
  }
  if (a.larger != b.larger) {
    out += "larger; ";
  }
  if (pattern(a.stats.min) != pattern(b.stats.min)) {
    out += "min; ";
  }
  if (pattern(a.stats.max) != pattern(b.stats.max)) {
    out += "max; ";
  }
  if (pattern(a.stats.sum) != pattern(b.stats.sum)) {
    out += "sum " + std::to_string(a.stats.sum) + " against " +
           std::to_string(b.stats.sum) + "; ";
  }
  return out;
}

} // namespace xelo_test

#endif
