// The store's writes and reads of habits and focus sessions. Each write is one write of the
// store; every read inside it goes to the write's connection.
#include "core/storage/habit_store.h"

#include <algorithm>

#include "core/domain/lowercase.h"
#include "core/storage/internal/rows.h"
#include "core/storage/store.h"

namespace gornbrim::store {
namespace {

using Code = StoreError::Code;

constexpr std::string_view habit_rows = "SELECT data FROM records WHERE kind = 8";
constexpr std::string_view focus_rows = "SELECT data FROM records WHERE kind = 7";
// Both in one statement, each kind in the same row order as read apart (through its index).
constexpr std::string_view focus_and_habit_rows =
    "SELECT kind, data FROM records WHERE kind = 7 UNION ALL SELECT kind, data FROM records WHERE kind = 8";
constexpr std::int64_t focus_kind = 7;

// A habit row's done days with their stamps, added to `out` unless the habit is deleted.
std::expected<void, StoreError> add_habit_days(const sql::Statement &row, int column, std::vector<HabitDays> &out) {
  auto record = store::read_record(row, column);
  if (!record) return std::unexpected(record.error());
  auto habit = store::read_view<Habit>(*record);
  if (!habit) return std::unexpected(habit.error());
  if (!habit->deleted) out.push_back({record->id, habit::day_stamps(*record)});
  return {};
}

std::expected<FocusSession, StoreError> read_session(const sql::Statement &row, int column) {
  auto record = store::read_record(row, column);
  if (!record) return std::unexpected(record.error());
  return store::read_view<FocusSession>(*record);
}

// The live sessions, newest day first, then by id.
void keep_live_in_order(std::vector<FocusSession> &sessions) {
  std::erase_if(sessions, [](const FocusSession &s) { return s.deleted; });
  std::ranges::stable_sort(sessions, [](const FocusSession &a, const FocusSession &b) {
    if (a.on != b.on) return a.on > b.on;
    return a.id < b.id;
  });
}

// Loads the stored habit, lets `change` edit its record, and puts it.
template <typename Edit>
std::expected<void, StoreError> edit_stored_habit(Store &store, const RecordId &id, Edit change) {
  return store.write([&](Writer &w) -> std::expected<void, StoreError> {
    auto record = store::load(w.connection(), id, RecordKind::Habit);
    if (!record) return std::unexpected(record.error());
    if (auto changed = change(w, *record); !changed) return changed;
    return w.put(*record);
  });
}

// A day's field only as `habit::done_field` names it: any other name would overwrite the
// habit's own fields, or leave a mark that the day's own field cannot clear.
std::expected<void, StoreError> check_done_field(std::string_view name) {
  auto day = habit::field_day(name);
  if (day && habit::done_field(*day) == name) return {};
  return std::unexpected(StoreError::invalid(ValidationError{ValidationError::Code::InvalidFormat, "done"}));
}

}  // namespace

std::expected<void, StoreError> save_habit(Store &store, const Habit &habit) {
  if (auto valid = habit.validate(); !valid) return std::unexpected(StoreError::invalid(valid.error()));
  return store.write([&](Writer &w) { return store::put_merged(w, habit.to_record(w.stamp())); });
}

std::expected<void, StoreError> edit_habit(Store &store, const RecordId &id, std::string name,
                                           std::uint8_t weekly_goal) {
  return edit_stored_habit(store, id, [&](Writer &w, Record &record) -> std::expected<void, StoreError> {
    auto habit = store::read_view<Habit>(record);
    if (!habit) return std::unexpected(habit.error());
    habit->name = name;
    habit->weekly_goal = weekly_goal;
    if (auto valid = habit->validate(); !valid) return std::unexpected(StoreError::invalid(valid.error()));
    record.set("name", std::move(name), w.stamp());
    record.set("weekly_goal", std::int64_t{weekly_goal}, w.stamp());
    return {};
  });
}

std::expected<void, StoreError> delete_habit(Store &store, const RecordId &id) {
  return edit_stored_habit(store, id, [](Writer &w, Record &record) -> std::expected<void, StoreError> {
    record.set("deleted", true, w.stamp());
    return {};
  });
}

std::expected<void, StoreError> set_habit_day(Store &store, const RecordId &id, std::string_view done_field,
                                              bool done) {
  if (auto valid = check_done_field(done_field); !valid) return valid;
  return edit_stored_habit(store, id, [&](Writer &w, Record &record) -> std::expected<void, StoreError> {
    record.set(done_field, done, w.stamp());
    return {};
  });
}

std::expected<bool, StoreError> mark_habit_day_at(Store &store, const RecordId &id, std::string_view done_field,
                                                  std::uint64_t at_ms) {
  if (auto valid = check_done_field(done_field); !valid) return std::unexpected(valid.error());
  return store.write([&](Writer &w) -> std::expected<bool, StoreError> {
    auto record = store::load(w.connection(), id, RecordKind::Habit);
    if (!record) return std::unexpected(record.error());
    // A mark made earlier (from a notification) carries that time, so a later change of the
    // same day on another device still wins over it.
    Hlc mark{.ms = std::min(w.stamp().ms, at_ms), .counter = 0, .node = w.stamp().node};
    auto stored = record->fields.find(done_field);
    if (stored != record->fields.end() && stored->second.hlc >= mark) {
      return stored->second.value == FieldValue{true};
    }
    record->set(done_field, true, mark);
    auto put = w.put(*record);
    if (!put) return std::unexpected(put.error());
    return true;
  });
}

std::expected<std::vector<Habit>, StoreError> habits(const Store &store) {
  auto rows = store.read([](Connection &conn) { return store::query_views<Habit>(conn, habit_rows, {}); });
  if (!rows) return rows;
  struct Keyed {
    std::string key;
    Habit habit;
  };
  std::vector<Keyed> live;
  for (Habit &habit : *rows) {
    if (habit.deleted) continue;
    std::string key = text::lower(habit.name);
    live.push_back({std::move(key), std::move(habit)});
  }
  // std::string compares bytes as unsigned, so a prefix sorts first.
  std::ranges::stable_sort(live, [](const Keyed &a, const Keyed &b) { return a.key < b.key; });
  std::vector<Habit> out;
  out.reserve(live.size());
  for (Keyed &k : live) out.push_back(std::move(k.habit));
  return out;
}

std::expected<std::vector<HabitDays>, StoreError> habit_day_stamps(const Store &store) {
  return store.read([](Connection &conn) -> std::expected<std::vector<HabitDays>, StoreError> {
    std::vector<HabitDays> out;
    auto done =
        store::each_row(conn, habit_rows, {}, [&](const sql::Statement &row) { return add_habit_days(row, 0, out); });
    if (!done) return std::unexpected(done.error());
    return out;
  });
}

std::expected<void, StoreError> save_focus(Store &store, const FocusSession &session) {
  if (auto valid = session.validate(); !valid) return std::unexpected(StoreError::invalid(valid.error()));
  return store.write([&](Writer &w) { return w.put(session.to_record(w.stamp())); });
}

std::expected<std::vector<FocusSession>, StoreError> focus_sessions(const Store &store) {
  auto rows = store.read([](Connection &conn) { return store::query_views<FocusSession>(conn, focus_rows, {}); });
  if (!rows) return rows;
  keep_live_in_order(*rows);
  return rows;
}

std::expected<SessionsAndHabitDays, StoreError> focus_sessions_and_habit_days(const Store &store) {
  return store.read([](Connection &conn) -> std::expected<SessionsAndHabitDays, StoreError> {
    SessionsAndHabitDays out;
    // The first bad row of each kind, so that a session's fault wins as the sessions' own read
    // would have met it first.
    std::optional<StoreError> session_fault;
    std::optional<StoreError> habit_fault;
    const auto on_row = [&](const sql::Statement &row) -> std::expected<void, StoreError> {
      auto kind = row.integer(0);
      if (!kind) return fail(kind.error());
      if (*kind == focus_kind) {
        if (session_fault) return {};
        auto session = read_session(row, 1);
        if (!session) session_fault = session.error();
        if (session) out.sessions.push_back(std::move(*session));
        return {};
      }
      if (habit_fault) return {};
      if (auto added = add_habit_days(row, 1, out.habits); !added) habit_fault = added.error();
      return {};
    };
    auto done = store::each_row(conn, focus_and_habit_rows, {}, on_row);
    if (!done) return std::unexpected(done.error());
    if (session_fault) return std::unexpected(*session_fault);
    if (habit_fault) return std::unexpected(*habit_fault);
    keep_live_in_order(out.sessions);
    return out;
  });
}

}  // namespace gornbrim::store
