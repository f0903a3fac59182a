#include "core/domain/split.h"

namespace gornbrim {

std::expected<Split, DecodeError> Split::from_record(const Record &record) {
  if (record.kind != RecordKind::Split) return std::unexpected(DecodeError::wrong_kind(RecordKind::Split, record.kind));
  Split split{.id = record.id};
  auto day = record.get_date("occurred_on");
  if (!day) return std::unexpected(day.error());
  if (!*day) return std::unexpected(DecodeError::wrong_type("occurred_on"));
  split.occurred_on = **day;
  auto deleted = record.get_bool("deleted");
  if (!deleted) return std::unexpected(deleted.error());
  split.deleted = deleted->value_or(false);
  return split;
}

}  // namespace gornbrim
