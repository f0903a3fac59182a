// Full Unicode lowercase mapping in the root locale (ICU), the one every comparison key that
// ignores case is built from. Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace gornbrim::text {

// Appended to `out`. Ill-formed UTF-8 is copied as it is.
void append_lower(std::string_view text, std::string &out);
std::string lower(std::string_view text);

}  // namespace gornbrim::text
