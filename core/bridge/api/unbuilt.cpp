/*
 * Turns a function name into the text, and the internal error carrying it, that answers calls to
 * unbuilt functions.
 */
#include "core/bridge/api/unbuilt.h"

#include <fmt/format.h>

namespace gornbrim::api {

std::string unavailable_text(std::string_view name) { return fmt::format("{} is not available in this build", name); }

bridge::FfiError unavailable(std::string_view name) {
  return bridge::FfiError::of(bridge::ErrorCode::internal, unavailable_text(name));
}

}  // namespace gornbrim::api
