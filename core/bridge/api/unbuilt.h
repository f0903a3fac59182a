// The API functions that this build does not hold yet, one name a line under its module. The
// bridge still decodes their arguments, then answers each call with the internal error
// "<name> is not available in this build" (a panic reply with that text for a function that
// cannot fail, which has no error to give). Building a function means deleting its line here
// and defining it, with the signature bridge_core/api.h declares, in api/<module>.cpp.
#pragma once

#include <string>
#include <string_view>

#include "core/bridge/error.h"

namespace gornbrim::api {

inline constexpr std::string_view unbuilt_functions[] = {
    // app
    "export_backup",
    "import_backup",
};

constexpr bool is_unbuilt(std::string_view name) {
  for (std::string_view unbuilt : unbuilt_functions) {
    if (unbuilt == name) return true;
  }
  return false;
}

// "<name> is not available in this build".
std::string unavailable_text(std::string_view name);
bridge::FfiError unavailable(std::string_view name);

}  // namespace gornbrim::api
