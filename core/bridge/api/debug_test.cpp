// Module debug's developer tools as they ship: off, with or without a store.
#include <optional>
#include <string>

#include "core/bridge/api/world_keep_fixture.h"

namespace gornbrim::testing::debug_api {
namespace {

class DeveloperTools : public WorldKeep {};

TEST_F(DeveloperTools, RefuseWithoutTouchingTheStoreAndPretendNoDay) {
  const FfiError off = invalid("developer tools are off");
  const auto answers_off = [&] {
    EXPECT_EQ(core().call<fn::debug_jump_to_mist_forest>().error(), off);
    EXPECT_EQ(core().call<fn::debug_open_next_gate>().error(), off);
    EXPECT_EQ(core().call<fn::debug_pretend_presets>().error(), off);
    // Nothing is parsed: neither an absent day nor a text that is no date gets further.
    EXPECT_EQ(core().call<fn::debug_set_pretend_day>({.day = std::nullopt, .carry_today = false}).error(), off);
    EXPECT_EQ(core().call<fn::debug_set_pretend_day>({.day = "not a day", .carry_today = true}).error(), off);
    EXPECT_EQ(core().call<fn::debug_pretend_day>().value(), std::nullopt);
  };
  answers_off();  // no store open
  start_on("2026-03-10");
  answers_off();
  ASSERT_TRUE(core().call<fn::debug_set_pretend_day>({.day = "2026-02-17", .carry_today = true}).error() == off);
  EXPECT_EQ(core().call<fn::debug_pretend_day>().value(), std::nullopt);
  EXPECT_EQ(stored_world().seed, 0u);
}

}  // namespace
}  // namespace gornbrim::testing::debug_api
