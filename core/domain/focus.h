// The focus-session view of a record of kind FocusSession: one finished or abandoned stretch
// of focused work, saved once when its timer ends. Plain value.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>

#include "core/crypto/random.h"
#include "core/domain/civil_time.h"
#include "core/domain/errors.h"
#include "core/domain/ids.h"
#include "core/domain/record.h"

namespace gornbrim {

struct FocusSession {
  RecordId id{};
  Date on = Date{std::chrono::year{1970}, std::chrono::January, std::chrono::day{1}};
  std::uint32_t minutes = 0;  // valid 1 to 180
  bool finished = false;
  bool deleted = false;
  std::optional<RecordId> task{};

  // A new session with a fresh random id, not linked to a task.
  static std::expected<FocusSession, crypto::RandomError> create(Date on, std::uint32_t minutes, bool finished);
  static std::expected<FocusSession, crypto::RandomError> for_task(Date on, std::uint32_t minutes, bool finished,
                                                                   const RecordId &task);

  // Does not validate. Minutes outside 0 to 4,294,967,295 read as 0.
  static std::expected<FocusSession, DecodeError> from_record(const Record &record);

  // "on", "minutes", "finished", "deleted", and "task" when there is one, all with `stamp`.
  Record to_record(Hlc stamp) const;

  std::expected<void, ValidationError> validate() const;

  // Points for the world: one per whole ten minutes of a finished session, at most 4.
  std::uint8_t effort() const;

  bool operator==(const FocusSession &) const = default;
};

}  // namespace gornbrim
