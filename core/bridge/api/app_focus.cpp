// Module focus: recording timed focus sessions, listing them, the minutes spent on a task and
// the craft levels that finished sessions earn, and the effort history the world's light
// replays. Sessions are only ever created here.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bridge_core/api.h"
#include "core/bridge/api/focus.h"
#include "core/bridge/api/lists.h"
#include "core/bridge/api/memories.h"
#include "core/bridge/api/store_handle.h"
#include "core/bridge/api/task_records.h"
#include "core/domain/focus.h"
#include "core/storage/export_import.h"
#include "core/storage/habit_store.h"
#include "core/storage/world_store.h"
#include "core/world/crafts.h"
#include "core/world/wild.h"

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

// What a check-in that was not back-filled adds.
constexpr std::uint32_t check_in_units = 2;

// Habit marks, dated by their stamps in the device zone: a mark made 1 to 7 days after its day
// was back-filled and earns nothing.
void add_check_ins(const Store &store, std::span<const store::HabitDays> marks, std::vector<effort::Effort> &out) {
  const zones::Zone &zone = store.device_timezone();
  for (const store::HabitDays &habit : marks) {
    const Uint128 id = ledger::id_number(habit.habit_id);
    for (const gornbrim::habit::DayStamp &mark : habit.days) {
      const std::optional<Instant> at = from_unix_ms(static_cast<std::int64_t>(mark.stamp.ms));
      if (at && gornbrim::habit::was_backfilled(mark.day, zones::to_local(zone, *at).date)) continue;
      out.push_back({.id = id, .date = mark.day, .units = check_in_units, .source = effort::Source::CheckIn});
    }
  }
}

// The boards' laid patches, replayed on the layouts of the world's seed (read once, and only
// when some board has placements).
std::expected<void, FfiError> add_wild_boards(const Store &store, std::vector<effort::Effort> &out) {
  std::optional<std::uint64_t> seed;
  for (const gornbrim::wild::WildDef &def : gornbrim::wild::WILDS) {
    auto placements = store::world_wild_placements(store, def.board);
    if (!placements) return std::unexpected(ffi_error(placements.error()));
    if (placements->empty()) continue;
    if (!seed) {
      auto world = store::world_view(store);
      if (!world) return std::unexpected(ffi_error(world.error()));
      seed = world->seed;
    }
    const gornbrim::wild::Board board = gornbrim::wild::replay(gornbrim::wild::layout(*seed, def.board), *placements);
    std::vector<effort::Effort> laid = gornbrim::wild::efforts(def.board, board);
    out.insert(out.end(), laid.begin(), laid.end());
  }
  return {};
}

// The kept expeditions; the tasks and habits are read only when a week was chosen.
std::expected<void, FfiError> add_expeditions(const Store &store, std::vector<effort::Effort> &out) {
  auto choices = store::world_expedition_choices(store);
  if (!choices) return std::unexpected(ffi_error(choices.error()));
  if (choices->empty()) return {};
  auto exported = store::export_all(store);
  if (!exported) return std::unexpected(ffi_error(exported.error()));
  auto habits = store::habits(store);
  if (!habits) return std::unexpected(ffi_error(habits.error()));
  std::vector<effort::Effort> kept = memories::efforts(*choices, exported->tasks, *habits);
  out.insert(out.end(), kept.begin(), kept.end());
  return {};
}

// One effort per session, in their order.
std::vector<effort::Effort> session_efforts(std::span<const FocusSession> sessions) {
  std::vector<effort::Effort> out;
  out.reserve(sessions.size());
  for (const FocusSession &session : sessions) {
    out.push_back({.id = ledger::id_number(session.id),
                   .date = session.on,
                   .units = session.effort(),
                   .source = effort::Source::Focus});
  }
  return out;
}

}  // namespace

std::expected<std::vector<effort::Effort>, FfiError> efforts(const Store &store) {
  auto read = store::focus_sessions_and_habit_days(store);
  if (!read) return std::unexpected(ffi_error(read.error()));
  return efforts(store, *read);
}

std::expected<std::vector<effort::Effort>, FfiError> efforts(const Store &store,
                                                             const store::SessionsAndHabitDays &read) {
  std::vector<effort::Effort> out = session_efforts(read.sessions);
  add_check_ins(store, read.habits, out);
  if (auto added = add_wild_boards(store, out); !added) return std::unexpected(added.error());
  if (auto added = add_expeditions(store, out); !added) return std::unexpected(added.error());
  return out;
}

std::expected<bridge::FocusSessionDto, FfiError> save_focus_session(std::string date, std::uint32_t minutes,
                                                                    bool finished, std::optional<std::string> task_id) {
  auto on = parse_date_text(date);
  if (!on) return std::unexpected(on.error());
  auto task = parse_optional_id(task_id);
  if (!task) return std::unexpected(task.error());
  auto session =
      *task ? FocusSession::for_task(*on, minutes, finished, **task) : FocusSession::create(*on, minutes, finished);
  if (!session)
    return std::unexpected(FfiError::of(ErrorCode::internal, std::string(crypto::message(session.error()))));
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
