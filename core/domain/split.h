// The split view of a record of kind Split: so far only what the store's undo of a delete reads
// (whether the split is deleted), with the day every split must carry; and the renumbering of
// the task ids in a stored split's debts. Plain values and pure functions.
#pragma once

#include <expected>
#include <unordered_map>

#include "core/domain/civil_time.h"
#include "core/domain/errors.h"
#include "core/domain/ids.h"
#include "core/domain/record.h"

namespace gornbrim {

struct Split {
  RecordId id{};
  Date occurred_on{};
  bool deleted = false;

  // WrongKind for another kind; WrongType for an "occurred_on" that is absent, Null or not a
  // Date, and for a "deleted" that is not a Bool (absent or Null reads as not deleted).
  static std::expected<Split, DecodeError> from_record(const Record &record);

  bool operator==(const Split &) const = default;
};

namespace split {

// Rewrites the "task_id" of every debt in the record's "body" through `map`, as the lowercase
// hyphenated id, and to null where the old value is no id the map holds: after renumbering, a
// debt names a renumbered task or none. The body is read as generic JSON, so keys the split
// view does not know survive, and is written back compact with every object's keys in
// ascending byte order; the field keeps its stamp. A body that is absent, not a text, not
// JSON, or without a "debts" array stays as it was. Never fails.
void remap_debt_tasks(Record &record, const std::unordered_map<RecordId, RecordId> &map);

}  // namespace split
}  // namespace gornbrim
