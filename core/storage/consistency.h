// The consistency check of the store's tables: a diagnostic read that repairs nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/storage/store_error.h"

namespace gornbrim {
class Store;
}  // namespace gornbrim

namespace gornbrim::store {

// Reads every record and reports each breach of the tables' invariants as a line: a list or
// task whose projection rows differ from those its record gives, a never-pushed record
// missing from the outbox, projection rows without a record. Changes nothing.
std::expected<std::vector<std::string>, StoreError> consistency_problems(const Store &store);

}  // namespace gornbrim::store
