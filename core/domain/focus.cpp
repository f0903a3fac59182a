/*
 * Converts focus sessions to and from records, creates new ones, and checks and scores them.
 * from_record() is lenient about absent or out-of-range values but not about wrong types, and it
 * does not call validate(), so a caller that needs 1 to 180 minutes must ask for that itself.
 * effort() does not validate either.
 */
#include "core/domain/focus.h"

#include <algorithm>
#include <limits>

namespace gornbrim {

std::expected<FocusSession, crypto::RandomError> FocusSession::create(Date on, std::uint32_t minutes, bool finished) {
  auto id = RecordId::new_random();
  if (!id) return std::unexpected(id.error());
  return FocusSession{.id = *id, .on = on, .minutes = minutes, .finished = finished};
}

std::expected<FocusSession, crypto::RandomError> FocusSession::for_task(Date on, std::uint32_t minutes, bool finished,
                                                                        const RecordId &task) {
  auto session = create(on, minutes, finished);
  // A failed create() passes through unchanged; the task is set only on a session that exists.
  if (session) session->task = task;
  return session;
}

std::expected<FocusSession, DecodeError> FocusSession::from_record(const Record &record) {
  if (record.kind != RecordKind::FocusSession) {
    return std::unexpected(DecodeError::wrong_kind(RecordKind::FocusSession, record.kind));
  }
  // Each getter fails on a wrong type and gives an empty optional for an absent field. The first
  // failure, in this order, is the one reported.
  auto on = record.get_date("on");
  if (!on) return std::unexpected(on.error());
  auto minutes = record.get_int("minutes");
  if (!minutes) return std::unexpected(minutes.error());
  auto finished = record.get_bool("finished");
  if (!finished) return std::unexpected(finished.error());
  auto deleted = record.get_bool("deleted");
  if (!deleted) return std::unexpected(deleted.error());
  auto task = record.get_id("task");
  if (!task) return std::unexpected(task.error());
  FocusSession session{
      .id = record.id, .finished = finished->value_or(false), .deleted = deleted->value_or(false), .task = *task};
  if (*on) session.on = **on;
  // The range is tested on the 64-bit value before the cast, which would turn -1 into
  // 4,294,967,295. When refused, minutes stays 0, which validate() rejects.
  if (*minutes && **minutes >= 0 && **minutes <= std::numeric_limits<std::uint32_t>::max()) {
    session.minutes = static_cast<std::uint32_t>(**minutes);
  }
  return session;
}

Record FocusSession::to_record(Hlc stamp) const {
  Record r{.id = id, .kind = RecordKind::FocusSession, .fields = {}};
  r.set("on", on, stamp);
  r.set("minutes", std::int64_t{minutes}, stamp);
  r.set("finished", finished, stamp);
  r.set("deleted", deleted, stamp);
  // Without a task no field is written, and from_record() reads that absence back as no task.
  if (task) r.set("task", *task, stamp);
  return r;
}

std::expected<void, ValidationError> FocusSession::validate() const {
  if (minutes < 1 || minutes > 180)
    return std::unexpected(ValidationError{ValidationError::Code::OutOfRange, "minutes"});
  return {};
}

std::uint8_t FocusSession::effort() const {
  if (deleted || !finished) return 0;
  // The cap comes before the narrowing cast: 2,560 minutes give 256, which would wrap to 0 in
  // eight bits. 45 minutes give 4, and 39 give 3.
  return static_cast<std::uint8_t>(std::min<std::uint32_t>(minutes / 10, 4));
}

}  // namespace gornbrim
