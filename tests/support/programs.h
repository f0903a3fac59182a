// Test helpers for outside programs the tests drive.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace gornbrim::testing {

// Whether an executable of that name is in one of PATH's folders.
bool on_path(std::string_view program);

}  // namespace gornbrim::testing

// Skips the running test when `why_missing` (an optional text: why an outside program the test
// needs is not there) is set; under CI, which must run every such test, fails it instead.
#define GB_SKIP_WITHOUT(why_missing)                                                          \
  do {                                                                                        \
    if (auto gb_missing_ = (why_missing)) {                                                   \
      if (std::getenv("CI") != nullptr) FAIL() << *gb_missing_ << " (CI must run this test)"; \
      GTEST_SKIP() << *gb_missing_;                                                           \
    }                                                                                         \
  } while (false)
