// Field readers the typed views share.
#pragma once

#include <expected>

#include "core/domain/errors.h"
#include "core/domain/record.h"
#include "core/domain/sort_key.h"

namespace gornbrim {

// "sort_key": absent or Null gives the default key; a Text must be a valid key. Anything else
// is WrongType for "sort_key".
std::expected<SortKey, DecodeError> read_sort_key(const Record &record);
// The same from the field read as text.
std::expected<SortKey, DecodeError> read_sort_key(const FieldResult<std::string> &text);

}  // namespace gornbrim
