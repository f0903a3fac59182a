// A store file of the test's own, open in the instrumented core library for the length of a test,
// and filled in this process while the bridge has it closed. The module tests of split and
// groups share one program and so one core library.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "tests/support/bridge_harness.h"
#include "tests/support/temp_store.h"

namespace gornbrim::testing {

inline CoreLibrary &instrumented_core() { return CoreLibrary::instrumented(); }

class BridgeStoreFile : public ::testing::Test {
 protected:
  void SetUp() override {
    close();
    ts.close();
    open();
  }
  void TearDown() override { EXPECT_TRUE(instrumented_core().call<bridge::fn::close_store>().ok()); }

  void open() {
    auto key = TempStore::file_key();
    auto opened = instrumented_core().call<bridge::fn::open_store>(
        {.path = ts.file().string(),
         .key = bridge::SecretBytes(std::vector<std::uint8_t>(key.begin(), key.end())),
         .zone = "UTC"});
    ASSERT_TRUE(opened.ok()) << opened.describe();
  }
  void close() { ASSERT_TRUE(instrumented_core().call<bridge::fn::close_store>().ok()); }
  // Runs `fill` on the store file in this process while the bridge has it closed.
  void in_process(const std::function<void(Store &)> &fill) {
    close();
    ASSERT_TRUE(ts.reopen());
    fill(ts.store());
    ts.close();
    open();
  }

  TempStore ts;
};

}  // namespace gornbrim::testing
