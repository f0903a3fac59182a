/*
 * Reads the sort key of a record; the record overload only fetches the field, and the other turns
 * both a failed read and an unparsable text into the same error.
 */
#include "core/domain/view_fields.h"

namespace gornbrim {

std::expected<SortKey, DecodeError> read_sort_key(const Record &record) {
  return read_sort_key(record.get_text("sort_key"));
}

std::expected<SortKey, DecodeError> read_sort_key(const FieldResult<std::string> &text) {
  if (!text) return std::unexpected(DecodeError::wrong_type("sort_key"));
  if (!*text) return SortKey::default_key();
  auto key = SortKey::parse(**text);
  if (!key) return std::unexpected(DecodeError::wrong_type("sort_key"));
  return *key;
}

}  // namespace gornbrim
