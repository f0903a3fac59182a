// The one IANA zone database of the core: zones by name, their UTC offsets, and the
// conversions between instants and wall-clock times. Every module that meets a zone (the
// store's device zone, dues, occurrences, reminders, the bridge) goes through here, so they
// all read the same system tzdata (the TZif files under /usr/share/zoneinfo, so users get
// zone changes with their system's updates) the same way.
// Thread-safe: a zone is built once, on first use, and is never changed or moved afterwards,
// so the references handed out stay valid for the life of the process.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/domain/civil_time.h"

namespace gornbrim {

// A point on the UTC time line at nanosecond resolution (about 1678 to 2262).
using Instant = std::chrono::sys_time<std::chrono::nanoseconds>;

// Milliseconds since the Unix epoch, the stored form of an instant (rounded toward the past).
std::int64_t to_unix_ms(Instant t);
// None for stored values outside Instant's range.
std::optional<Instant> from_unix_ms(std::int64_t ms);
// `t` moved by `d`; none when the result leaves Instant's range.
std::optional<Instant> shifted(Instant t, std::chrono::seconds d);

namespace zones {

// A span [begin, end) during which the zone keeps one UTC offset (local = UTC + offset).
struct Period {
  std::chrono::sys_seconds begin;
  std::chrono::sys_seconds end;
  std::chrono::seconds offset;
};

// How often a wall-clock time occurs in a zone: 0 (skipped when clocks go forward), 1, or
// 2 (repeated when clocks go back). offsets[0] gives the earlier instant.
struct LocalLookup {
  int count = 0;
  std::array<std::chrono::seconds, 2> offsets{};
};

class Zone {
 public:
  class Impl;
  explicit Zone(std::unique_ptr<Impl> impl);
  ~Zone();
  Zone(const Zone &) = delete;
  Zone &operator=(const Zone &) = delete;

  // The name as the database writes it ("Europe/Berlin").
  const std::string &name() const;

  Period period_at(std::chrono::sys_seconds t) const;
  std::chrono::seconds offset_at(std::chrono::sys_seconds t) const { return period_at(t).offset; }

  LocalLookup lookup(std::chrono::local_seconds local) const;

 private:
  std::unique_ptr<Impl> _impl;
};

// The zone of that exact name (letter case included), or nullptr when the database has none.
// Names are the database's own, links included ("US/Eastern"); a name that is not a plain
// relative path of the folder (".." or empty components, a leading '/') is none.
const Zone *find(std::string_view name);
inline bool is_known(std::string_view name) { return find(name) != nullptr; }

// Makes the database read `folder` in place of the system's. Only tests do this, so that their
// expectations rest on zone files they pin, not on the tzdata a machine happens to have. False,
// and nothing changes, once a zone has been looked up.
bool use_folder_for_testing(std::string folder);

// "Etc/UTC"; a zone without offset changes even on a machine without zone data.
const Zone &utc();

// A wall-clock time to UTC. A time that occurs twice takes the earlier instant. A skipped
// time is read with the offset in force just before the jump: the first existing wall-clock
// time found stepping back 15 minutes at a time, at most 16 steps. None when no step exists
// or the result is outside Instant's range.
std::optional<Instant> to_utc(const Zone &zone, const LocalDateTime &local);

// The wall-clock time of an instant in the zone.
LocalDateTime to_local(const Zone &zone, Instant t);

}  // namespace zones
}  // namespace gornbrim
