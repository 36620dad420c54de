// Helpers shared by the unit tests of the tool's reading: one chunk of text
// parsed as the workers parse it, and files of a test process's own.
#ifndef XELO_HIST_TEST_PARSE_HELPERS_H
#define XELO_HIST_TEST_PARSE_HELPERS_H

#include "input.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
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

// A path for the file `name` in a directory of this process's own, made
// under the test temporary directory on first use and removed at exit: test
// processes run side by side (ctest -j, two build trees at once) never
// write the same file.
inline std::string temp_path(const std::string& name) {
  struct own_dir {
    std::filesystem::path path;
    own_dir() {
      const std::filesystem::path base(::testing::TempDir());
      std::random_device random;
      for (;;) {
        char leaf[32];
        std::snprintf(leaf, sizeof leaf, "xelo_hist-%08x%08x", random(),
                      random());
        std::error_code ec;
        if (std::filesystem::create_directory(base / leaf, ec)) {
          path = base / leaf;
          return;
        }
        if (ec) {
          throw std::filesystem::filesystem_error("test directory", base / leaf,
                                                  ec);
        }
      }
    }
    ~own_dir() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  };
  static const own_dir dir;
  return (dir.path / name).string();
}

} // namespace test
} // namespace hist
} // namespace xelo

#endif // XELO_HIST_TEST_PARSE_HELPERS_H
