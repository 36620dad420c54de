// Linked into the test binaries that run the suite with one batch path of
// process(values) forced (XELO_FORCE_PATH, see src/batch.h): every test is
// skipped, visibly, where the processor lacks that path.
#include <gtest/gtest.h>

#include "batch.h"

namespace {

namespace d = xelo::misc::detail;

class forced_path : public testing::Environment {
public:
  void SetUp() override {
    const auto p = static_cast<d::batch_path>(XELO_FORCE_PATH);
    if (!d::path_supported(p)) {
      GTEST_SKIP() << "this processor has no " << d::path_name(p) << " path";
    }
  }
};

[[maybe_unused]] testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new forced_path);

} // namespace
