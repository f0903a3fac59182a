// Module focus: recording timed focus sessions, listing them, the minutes spent on a task and
// the craft levels that finished sessions earn. Sessions are only ever created here.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bridge_core/api.h"
#include "core/bridge/api/lists.h"
#include "core/bridge/api/store_handle.h"
#include "core/bridge/api/task_records.h"
#include "core/domain/focus.h"
#include "core/storage/habit_store.h"
#include "core/world/crafts.h"

namespace gornbrim::api::focus {
namespace {

using bridge::ErrorCode;
using bridge::FfiError;

bridge::FocusSessionDto to_dto(const FocusSession &session) {
  return {
      .id = session.id.fmt(),
      .date = format_date(session.on),
      .minutes = session.minutes,
      .finished = session.finished,
      .taskId = session.task ? std::optional(session.task->fmt()) : std::nullopt,
  };
}

std::expected<std::vector<FocusSession>, FfiError> sessions(const Store &store) {
  auto read = store::focus_sessions(store);
  if (!read) return std::unexpected(ffi_error(read.error()));
  return std::move(*read);
}

}  // namespace

std::expected<bridge::FocusSessionDto, FfiError> save_focus_session(std::string date, std::uint32_t minutes,
                                                                    bool finished, std::optional<std::string> task_id) {
  auto on = parse_date_text(date);
  if (!on) return std::unexpected(on.error());
  auto task = parse_optional_id(task_id);
  if (!task) return std::unexpected(task.error());
  auto session = *task ? FocusSession::for_task(*on, minutes, finished, **task)
                       : FocusSession::create(*on, minutes, finished);
  if (!session) return std::unexpected(FfiError::of(ErrorCode::internal, std::string(crypto::message(session.error()))));
  auto held = store();
  if (!held) return std::unexpected(held.error());
  // A session the rules refuse is the caller's mistake; a database that fails the write is not,
  // and must not read as one.
  const FfiError not_saved = FfiError::of(ErrorCode::invalid, "focus session not saved");
  if (!session->validate()) return std::unexpected(not_saved);
  if (auto saved = store::save_focus(**held, *session); !saved) {
    if (saved.error().code == StoreError::Code::Invalid) return std::unexpected(not_saved);
    return std::unexpected(ffi_error(saved.error()));
  }
  return to_dto(*session);
}

std::expected<std::vector<bridge::FocusSessionDto>, FfiError> focus_sessions() {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto all = sessions(**held);
  if (!all) return std::unexpected(all.error());
  std::vector<bridge::FocusSessionDto> out;
  out.reserve(all->size());
  for (const FocusSession &session : *all) out.push_back(to_dto(session));
  return out;
}

std::expected<std::uint32_t, FfiError> focus_minutes_for_task(std::string task_id) {
  auto task = parse_id(task_id);
  if (!task) return std::unexpected(task.error());
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto all = sessions(**held);
  if (!all) return std::unexpected(all.error());
  std::uint32_t total = 0;
  for (const FocusSession &session : *all) {
    if (session.task == *task) total += session.minutes;  // wraps, as a 32-bit sum does
  }
  return total;
}

std::expected<bridge::CraftsDto, FfiError> focus_crafts() {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto all = sessions(**held);
  if (!all) return std::unexpected(all.error());
  std::vector<std::uint32_t> minutes;
  for (const FocusSession &session : *all) {
    if (session.finished) minutes.push_back(session.minutes);
  }
  const craft::Crafts crafts = craft::crafts(minutes);
  return bridge::CraftsDto{
      .enduringLevel = crafts.count_stage, .stillnessLevel = crafts.minutes_stage, .finishedSessions = crafts.sessions};
}

}  // namespace gornbrim::api::focus
