// The split view of a record of kind Split: one shared bill with its title, day, body (its JSON
// text in the field "body") and deletion mark; and the renumbering of the task ids in a stored
// split's debts. Plain values and pure functions, any thread.
#pragma once

#include <expected>
#include <string>
#include <unordered_map>

#include "core/crypto/random.h"
#include "core/domain/civil_time.h"
#include "core/domain/errors.h"
#include "core/domain/ids.h"
#include "core/domain/record.h"
#include "core/domain/split_body.h"

namespace gornbrim {

struct Split {
  RecordId id{};
  std::string title{};  // may be empty
  Date occurred_on{};
  SplitBody body{};
  bool deleted = false;

  // A new split with a fresh random version-4 id, not deleted. Does not validate.
  static std::expected<Split, crypto::RandomError> create(std::string title, Date occurred_on, SplitBody body);

  // Does not validate: a stored split that breaks a rule still reads. WrongKind for another
  // kind; WrongType for a "body" that is absent, not a Text, not one body document or not of
  // version 1, for a "title" that is neither absent, Null nor a Text, for an "occurred_on"
  // that is absent, Null or not a Date, and for a "deleted" that is not a Bool.
  static std::expected<Split, DecodeError> from_record(const Record &record);

  // "title", "occurred_on", "body" and "deleted", always all four, each stamped with `stamp`.
  Record to_record(Hlc stamp) const;

  // A title that is not empty is one line of at most 200 characters; then the body's rules.
  std::expected<void, ValidationError> validate() const;

  bool operator==(const Split &) const = default;
};

namespace split {

// Rewrites the "task_id" of every debt in the record's "body" through `map`, as the lowercase
// hyphenated id, and to null where the old value is no id the map holds: after renumbering, a
// debt names a renumbered task or none. The body is read as a JSON value held whole, so keys
// the split view does not know survive, numbers stay as written and a repeated key stays
// repeated; it is written back compact with every object's keys in ascending byte order, and
// the field keeps its stamp. A body that is absent, not a text, not JSON, or without a
// "debts" array stays byte for byte as it was. Never fails.
void remap_debt_tasks(Record &record, const std::unordered_map<RecordId, RecordId> &map);

}  // namespace split
}  // namespace gornbrim
