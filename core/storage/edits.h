// What the list, task and settings writes of the store take: where an item goes among its
// siblings, and partial edits of a list, a task or the settings. Plain values.
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "core/domain/civil_time.h"
#include "core/domain/ids.h"
#include "core/domain/record.h"
#include "core/domain/settings.h"

namespace gornbrim {

// Where an item goes among its siblings. The kinds are in the order the bridge numbers them.
struct Position {
  enum class Kind { Start, End, Before, After };

  Kind kind = Kind::End;
  RecordId anchor{};  // Before and After only

  static Position start() { return {Kind::Start, {}}; }
  static Position end() { return {Kind::End, {}}; }
  static Position before(const RecordId &anchor) { return {Kind::Before, anchor}; }
  static Position after(const RecordId &anchor) { return {Kind::After, anchor}; }

  bool operator==(const Position &) const = default;
};

// A list's edit: an absent field stays as it is; no field can be cleared.
struct ListEdit {
  std::optional<std::string> name{};
  std::optional<std::string> color{};
  std::optional<std::string> icon{};
};

// A task property that an edit leaves as it is (the default), clears, or sets.
template <typename T>
class Clearable {
 public:
  Clearable() = default;
  template <typename U>
  requires std::constructible_from<T, U &&> Clearable(U &&value) : _state(T(std::forward<U>(value))) {}

  static Clearable clear() {
    Clearable edit;
    edit._state = Cleared{};
    return edit;
  }

  bool leaves() const { return std::holds_alternative<std::monostate>(_state); }
  bool clears() const { return std::holds_alternative<Cleared>(_state); }
  // The new value when the edit sets one.
  const T *value() const { return std::get_if<T>(&_state); }

 private:
  struct Cleared {};
  std::variant<std::monostate, Cleared, T> _state;
};

// A task's edit, its fields in the order they are applied. An absent field stays as it is.
struct TaskEdit {
  std::optional<std::string> title{};
  std::optional<std::string> notes{};
  std::optional<bool> starred{};
  std::optional<std::uint8_t> priority{};
  Clearable<Due> due{};
  std::optional<Offsets> reminders{};  // an empty list is a value, not a clear
  Clearable<std::string> rrule{};
  Clearable<Date> lantern_on{};
  std::optional<bool> milestone{};
  Clearable<std::uint16_t> estimate_min{};
  Clearable<Date> deadline{};
  std::optional<bool> evening{};
};

// A settings edit: only the values the user changes are present.
struct SettingsEdit {
  std::optional<Theme> theme{};
  std::optional<std::chrono::weekday> week_start{};
  std::optional<std::uint16_t> default_reminder_minutes{};
};

}  // namespace gornbrim
