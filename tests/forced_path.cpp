// Linked into the test binaries that run the suite with one batch path of
// process(values) forced (XELO_FORCE_PATH, see src/batch.h). Where the
// processor lacks that path, the binary exits with skipped_status before
// any test runs, which ctest reports as a skip (SKIP_RETURN_CODE in
// tests/CMakeLists.txt): a suite that ran nothing must not show as passed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "batch.h"

namespace {

namespace d = xelo::misc::detail;

constexpr int skipped_status = 77;

class forced_path : public testing::Environment {
public:
  void SetUp() override {
    const auto p = static_cast<d::batch_path>(XELO_FORCE_PATH);
    if (!d::path_supported(p)) {
      std::printf("skipped: this processor has no %s path\n", d::path_name(p));
      std::fflush(stdout);
      std::_Exit(skipped_status);
    }
  }
};

[[maybe_unused]] testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new forced_path);

} // namespace
