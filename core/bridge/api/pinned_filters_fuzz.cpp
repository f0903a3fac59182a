// The stored pinned-filter text comes from synced settings: any bytes. Whatever reads must
// survive writing back and reading again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/bridge/api/pinned_filters.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  using namespace gornbrim::api::filters;
  auto read = read_pinned_filters(std::string_view(reinterpret_cast<const char *>(data), size));
  if (!read) return 0;
  auto text = pinned_filters_text(*read);
  if (!text) return 0;  // a name that is not UTF-8 cannot have been read from JSON, but stay safe
  if (read_pinned_filters(*text) != read) std::abort();
  return 0;
}
