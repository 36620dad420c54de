// Bin lookup: which count a value belongs to.
#ifndef XELO_MISC_SRC_LOOKUP_H
#define XELO_MISC_SRC_LOOKUP_H

#include <cstddef>

namespace xelo {
namespace misc {
namespace detail {

// The reference binary search over all m boundaries: the index of the first
// boundary that is not less than x, found with the predicate x > b[i]. For
// every array that is partitioned by that predicate (any sorted array) it is
// the partition point, which is what every faster search must reproduce.
inline std::size_t plain_search(const double *b, std::size_t m,
                                double x) noexcept {
  std::size_t base = 0;
  std::size_t len = m;
  while (len > 0) {
    const std::size_t half = len / 2;
    if (x > b[base + half]) {
      base = base + half + 1;
      len = len - half - 1;
    } else {
      len = half;
    }
  }
  return base;
}

// Adds w to the count that x belongs to, for m >= 2 boundaries b and the
// m - 1 counters hits. The two edge tests come first, so the search result k
// lies in [1, m - 1] whatever b holds and only existing counters are touched.
inline void count_plain(const double *b, std::size_t m, unsigned int *hits,
                        unsigned int &smaller, unsigned int &larger, double x,
                        unsigned int w) noexcept {
  if (!(x > b[0])) { // x <= b[0], or x is NaN, or b[0] is NaN
    smaller += w;
  } else if (x > b[m - 1]) {
    larger += w;
  } else {
    hits[plain_search(b, m, x) - 1] += w;
  }
}

} // namespace detail
} // namespace misc
} // namespace xelo

#endif
