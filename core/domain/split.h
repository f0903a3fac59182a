// The split view of a record of kind Split: so far only what the store's undo of a delete reads
// (whether the split is deleted), with the day every split must carry. Plain value.
#pragma once

#include <expected>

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

}  // namespace gornbrim
