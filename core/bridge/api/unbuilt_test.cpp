/*
 * Checks the hand-kept list of unbuilt functions against the bridge's function table: each listed
 * name must exist there and appear once, and the two health functions `ping` and `init_app` must
 * not be on it.
 */
#include "core/bridge/api/unbuilt.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "bridge_core/functions.h"

namespace gornbrim::api {
namespace {

TEST(UnbuiltFunctions, NameEachFunctionOnceAndNeverTheHealthFunctions) {
  std::set<std::string_view> names;
  for (const auto &info : bridge::function_table) names.insert(info.name);
  std::set<std::string_view> listed;
  for (std::string_view name : unbuilt_functions) {
    EXPECT_TRUE(names.contains(name)) << name << " is not a bridge function";
    EXPECT_TRUE(listed.insert(name).second) << name << " is listed twice";
  }
  EXPECT_FALSE(is_unbuilt("ping"));
  EXPECT_FALSE(is_unbuilt("init_app"));
}

}  // namespace
}  // namespace gornbrim::api
