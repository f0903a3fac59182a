// Test helpers for outside programs the tests drive.
#pragma once

#include <string_view>

namespace gornbrim::testing {

// Whether an executable of that name is in one of PATH's folders.
bool on_path(std::string_view program);

}  // namespace gornbrim::testing
