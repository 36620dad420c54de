// Helpers shared by the unit tests of the tool's reading: one chunk of text
// parsed as the workers parse it.
#ifndef XELO_HIST_TEST_PARSE_HELPERS_H
#define XELO_HIST_TEST_PARSE_HELPERS_H

#include "input.h"

#include <string>
#include <vector>

namespace xelo {
namespace hist {
namespace test {

inline std::vector<double> values_of(const chunk_result& r) {
  return std::vector<double>(r.values.begin(), r.values.end());
}

inline chunk_result parse(const std::string& text,
                          const parse_options& o = {}) {
  chunk_result r;
  parse_chunk(text.data(), text.data() + text.size(), o, r);
  return r;
}

} // namespace test
} // namespace hist
} // namespace xelo

#endif // XELO_HIST_TEST_PARSE_HELPERS_H
