// The world record's reads, writes and imports. Every write is one write of the store; every read
// inside it goes to the write's connection.
#include "core/storage/world_store.h"

#include <algorithm>

#include "core/storage/internal/rows.h"
#include "core/storage/store.h"

namespace gornbrim::store {
namespace {

using Code = StoreError::Code;

// The stored world record, or none while no world is stored.
std::expected<std::optional<Record>, StoreError> stored_world(Connection &conn) {
  // An absent row arrives from `load` as the Missing error and is turned into an empty optional
  // here, so callers can tell "no world yet" from a real failure; every other error is passed on
  // unchanged.
  auto record = load(conn, world::record_id, RecordKind::World);
  if (record) return std::optional<Record>(std::move(*record));
  if (record.error().code == Code::Missing) return std::optional<Record>();
  return std::unexpected(record.error());
}

// What `answer(record)` makes of the stored world, or `missing` while none is stored.
template <typename T, typename Answer>
std::expected<T, StoreError> read_world(const Store &store, T missing, Answer answer) {
  // The answer is worked out inside the read callback, while the record is at hand. `missing` is
  // captured by reference and moved out, which spends it, so the lambda is written for a single
  // run per call.
  return store.read([&](Connection &conn) -> std::expected<T, StoreError> {
    auto record = stored_world(conn);
    if (!record) return std::unexpected(record.error());
    if (!*record) return std::move(missing);
    // The first `*` opens the expected, the second the optional. `answer` may fail as well, as it
    // does when a view cannot be decoded.
    return answer(**record);
  });
}

// The world a write creates: a fresh seed, which a version-4 id's first eight bytes never make 0.
std::expected<Record, StoreError> new_world(const Writer &writer) {
  auto id = RecordId::new_random();
  if (!id) return std::unexpected(StoreError::storage(StorageError{StorageError::Code::Random}));
  std::uint64_t seed = 0;
  // Runs from byte 7 down to byte 0, so byte 0 ends up lowest whatever the machine's byte order:
  // bytes 01 02 followed by six zeros would give 0x0201. Byte 6 of a version-4 id has 4 as its
  // high half, which sets bit 54 and keeps the seed from being 0, the value `world_ensure` takes
  // for "no world".
  for (std::size_t i = 8; i-- > 0;) seed = (seed << 8) | id->bytes()[i];
  return World{.id = world::record_id, .seed = seed}.to_record(writer.stamp());
}

// Reads through the writer's connection, so the decision to create belongs to the same write that
// stores the result. A stored world comes back as it is and keeps its seed; a new one exists only
// in memory until the caller puts it.
std::expected<Record, StoreError> load_or_create(Writer &writer) {
  auto stored = stored_world(writer.connection());
  if (!stored) return std::unexpected(stored.error());
  if (*stored) return std::move(**stored);
  return new_world(writer);
}

// One world write: loads or creates the record, runs the guard, then `edit(record, stamp)`
// (std::expected<void, ValidationError>), stores the record and answers its view. `refused`
// tells a guard's refusal from the store's own failures.
template <typename Edit>
std::expected<World, StoreError> write_world(Store &store, const WorldGuard &guard, bool &refused, Edit edit) {
  // Loading, guard, edit and put share one store write, so the guard judges the very state that
  // the edit changes. The put comes after every check: a world freshly made for a refused or
  // failed write is never stored.
  return store.write([&](Writer &w) -> std::expected<World, StoreError> {
    auto record = load_or_create(w);
    if (!record) return std::unexpected(record.error());
    // An empty guard skips the decoding as well as the check. A guard sees the world as it was
    // before the edit, which is the fresh one with its new seed when none was stored.
    if (guard) {
      auto before = read_view<World>(*record);
      if (!before) return std::unexpected(before.error());
      if (!guard(*record, *before)) {
        refused = true;
        return fail(Code::Invalid);  // rolls back; the writer answers WorldRefused instead
      }
    }
    // The edit works on the record in memory and gets one stamp for all it changes. If it fails
    // halfway, say on the third of five tiles, the two already revealed are dropped with the
    // record, because the put below is not reached.
    if (auto edited = edit(*record, w.stamp()); !edited) return std::unexpected(StoreError::invalid(edited.error()));
    if (auto put = w.put(*record); !put) return std::unexpected(put.error());
    return read_view<World>(*record);
  });
}

// Turns the two ways `write_world` can fail into separate errors: WorldRefused for a guard's no,
// the StoreError itself for the rest.
template <typename Edit>
WorldWrite<World> guarded_write(Store &store, const WorldGuard &guard, Edit edit) {
  bool refused = false;
  auto written = write_world(store, guard, refused, std::move(edit));
  // Tested before `written`, which on a refusal also holds an error: the plain Invalid used to end
  // the write, which would otherwise pass for a failed validation.
  if (refused) return std::unexpected(WorldRefused{});
  if (!written) return std::unexpected(std::move(written.error()));
  return std::move(*written);
}

// Stops at the first invalid entry, sessions before habits. Wild placements and expedition choices
// are not covered here; they can still be turned down one by one in `add_missing`.
std::expected<void, StoreError> check_game(std::span<const FocusSession> sessions, std::span<const Habit> habits) {
  for (const FocusSession &session : sessions) {
    if (auto valid = session.validate(); !valid) return std::unexpected(StoreError::invalid(valid.error()));
  }
  for (const Habit &habit : habits) {
    if (auto valid = habit.validate(); !valid) return std::unexpected(StoreError::invalid(valid.error()));
  }
  return {};
}

// Adds the placements and choices the record lacks; the record's own always stay.
std::expected<void, ValidationError> add_missing(Record &record, const WildBoards &wild,
                                                 const world::ExpeditionChoices &choices, Hlc stamp) {
  for (const auto &[board, placements] : wild) {
    // Taken once per board, before anything is added to it. With indexes 3 and 5 stored and 5 and
    // 7 imported, only 7 is placed, and the stored value at 5 stands even if the imported one
    // differs.
    const world::WildPlacements stored = world::wild_placements(record, board);
    for (const auto &[index, packed] : placements) {
      if (stored.contains(index)) continue;
      // A failure leaves the record partly filled, so the caller must not store it after an error.
      if (auto placed = world::wild_place(record, board, index, packed, stamp); !placed) return placed;
    }
  }
  // The same rule by week: a week that already has a choice keeps it, and only the others are
  // filled in.
  const world::ExpeditionChoices chosen = world::expedition_choices(record);
  for (const auto &[week, choice] : choices) {
    if (chosen.contains(week)) continue;
    if (auto made = world::expedition_choose(record, week, choice, stamp); !made) return made;
  }
  return {};
}

}  // namespace

// While no world is stored this succeeds with a World that has only its id set. `world_ensure`
// recognises that case by its seed of 0, so the placeholder must not be given one.
std::expected<World, StoreError> world_view(const Store &store) {
  return read_world(store, World{.id = world::record_id},
                    [](const Record &record) { return read_view<World>(record); });
}

// Decorations and lantern are read from the same record, so the pair cannot mix the states before
// and after another write.
std::expected<WorldDeco, StoreError> world_deco(const Store &store, std::string_view region) {
  return read_world(store, WorldDeco{}, [&](const Record &record) -> std::expected<WorldDeco, StoreError> {
    return WorldDeco{world::deco(record, region), world::lantern(record, region)};
  });
}

// While no world is stored this succeeds with an empty date; an error means the read itself
// failed.
std::expected<std::optional<Date>, StoreError> world_gate_opened(const Store &store, std::string_view region) {
  return read_world(store, std::optional<Date>(),
                    [&](const Record &record) -> std::expected<std::optional<Date>, StoreError> {
                      return world::gate_opened(record, region);
                    });
}

std::expected<WorldGates, StoreError> world_with_gates(const Store &store, std::span<const std::string_view> regions) {
  // `opened` runs parallel to `regions`, in the same order. The answer for a missing world is
  // therefore sized in advance with empty dates: three regions give three entries whether or not a
  // world is stored.
  return read_world(store, WorldGates{World{.id = world::record_id}, std::vector<std::optional<Date>>(regions.size())},
                    [&](const Record &record) -> std::expected<WorldGates, StoreError> {
                      auto view = read_view<World>(record);
                      if (!view) return std::unexpected(view.error());
                      WorldGates out{std::move(*view), {}};
                      for (std::string_view region : regions) out.opened.push_back(world::gate_opened(record, region));
                      return out;
                    });
}

std::expected<world::WildPlacements, StoreError> world_wild_placements(const Store &store, std::string_view board) {
  return read_world(store, world::WildPlacements{},
                    [&](const Record &record) -> std::expected<world::WildPlacements, StoreError> {
                      return world::wild_placements(record, board);
                    });
}

std::expected<world::ExpeditionChoices, StoreError> world_expedition_choices(const Store &store) {
  return read_world(store, world::ExpeditionChoices{},
                    [](const Record &record) -> std::expected<world::ExpeditionChoices, StoreError> {
                      return world::expedition_choices(record);
                    });
}

std::expected<World, StoreError> world_ensure(Store &store) {
  auto current = world_view(store);
  // Returns a read error or an existing world straight away, so only the first call on a store
  // without a world needs a write.
  if (!current || current->seed != 0) return current;
  // Another write may create the world meanwhile: this write then stores that one unchanged.
  bool refused = false;
  // With no guard `refused` cannot be set, and the edit changes nothing: what counts is that
  // `write_world` loads or creates the record and puts it.
  return write_world(store, {}, refused, [](Record &, Hlc) -> std::expected<void, ValidationError> { return {}; });
}

// All the tiles are revealed or none. An empty span is still a write, and creates the world if
// none is stored.
WorldWrite<World> world_reveal(Store &store, std::string_view region, std::span<const Tile> tiles,
                               const WorldGuard &guard) {
  return guarded_write(store, guard, [&](Record &record, Hlc stamp) -> std::expected<void, ValidationError> {
    for (Tile tile : tiles) {
      if (auto done = world::reveal(record, region, tile.x, tile.y, stamp); !done) return done;
    }
    return {};
  });
}

// The tile and the find go in with one stamp and one write, so a rejected find also undoes the
// reveal. Without a `find_id` only the tile is revealed.
WorldWrite<World> world_reveal_finding(Store &store, std::string_view region, std::uint16_t x, std::uint16_t y,
                                       std::optional<std::string_view> find_id, const WorldGuard &guard) {
  return guarded_write(store, guard, [&](Record &record, Hlc stamp) -> std::expected<void, ValidationError> {
    if (auto done = world::reveal(record, region, x, y, stamp); !done) return done;
    if (find_id) return world::find(record, region, *find_id, stamp);
    return {};
  });
}

// Applies the entries in order within one write: if the fifth is rejected, the first four are not
// stored either. The guard runs once, before the first entry, and so does not see the effect of
// earlier entries on later ones.
WorldWrite<World> world_reveal_findings(Store &store, std::string_view region, std::span<const RevealEntry> entries,
                                        const WorldGuard &guard) {
  return guarded_write(store, guard, [&](Record &record, Hlc stamp) -> std::expected<void, ValidationError> {
    for (const RevealEntry &entry : entries) {
      if (auto done = world::reveal(record, region, entry.tile.x, entry.tile.y, stamp); !done) return done;
      if (!entry.find_id) continue;
      if (auto done = world::find(record, region, *entry.find_id, stamp); !done) return done;
    }
    return {};
  });
}

WorldWrite<World> world_build(Store &store, std::string_view region, std::string_view building_id, Date day,
                              const WorldGuard &guard) {
  return guarded_write(
      store, guard, [&](Record &record, Hlc stamp) { return world::build(record, region, building_id, day, stamp); });
}

// Building and tiles stand or fall together: a single rejected tile leaves the building unbuilt
// too.
WorldWrite<World> world_build_revealing(Store &store, std::string_view region, std::string_view building_id, Date day,
                                        std::span<const Tile> tiles, const WorldGuard &guard) {
  return guarded_write(store, guard, [&](Record &record, Hlc stamp) -> std::expected<void, ValidationError> {
    if (auto done = world::build(record, region, building_id, day, stamp); !done) return done;
    for (Tile tile : tiles) {
      if (auto done = world::reveal(record, region, tile.x, tile.y, stamp); !done) return done;
    }
    return {};
  });
}

WorldWrite<World> world_find(Store &store, std::string_view region, std::string_view find_id, const WorldGuard &guard) {
  return guarded_write(store, guard,
                       [&](Record &record, Hlc stamp) { return world::find(record, region, find_id, stamp); });
}

// The answer is whether this call counted as a keep, not whether it succeeded: false is an
// ordinary result.
WorldWrite<bool> world_keep(Store &store, std::string_view region, std::string_view item_id, Date day,
                            const WorldGuard &guard) {
  // Most calls repeat a keep already made today: a read settles those without a write.
  auto current = world_view(store);
  if (!current) return std::unexpected(std::move(current.error()));
  const auto &kept_on = current->region(region).kept_on;
  // Only the very same day is settled here, and the guard is not asked. If the item was last kept
  // on the 3rd, a call for the 3rd returns false at once, while one for the 4th, or for the 2nd,
  // goes on to the write, where `world::keep` decides.
  if (auto last = kept_on.find(item_id); last != kept_on.end() && last->second == day) return false;
  // Carries the result of `world::keep` out of the lambda, since `guarded_write` answers with a
  // World. That result is decisive rather than the read above, because another write may have kept
  // the item in between.
  bool counted = false;
  auto written = guarded_write(store, guard, [&](Record &record, Hlc stamp) -> std::expected<void, ValidationError> {
    auto kept = world::keep(record, region, item_id, day, stamp);
    if (!kept) return std::unexpected(kept.error());
    counted = *kept;
    return {};
  });
  // Must come before `counted` is used: the flag may already be true when storing the record
  // fails.
  if (!written) return std::unexpected(std::move(written.error()));
  return counted;
}

WorldWrite<World> world_name(Store &store, std::string_view region, std::string_view landmark_id, std::string_view name,
                             const WorldGuard &guard) {
  return guarded_write(
      store, guard, [&](Record &record, Hlc stamp) { return world::name(record, region, landmark_id, name, stamp); });
}

WorldWrite<World> world_open_gate(Store &store, std::string_view region, std::string_view gate_name, Date day,
                                  const WorldGuard &guard) {
  return guarded_write(
      store, guard, [&](Record &record, Hlc stamp) { return world::open_gate(record, region, gate_name, day, stamp); });
}

WorldWrite<World> world_set_enabled(Store &store, bool on, const WorldGuard &guard) {
  // `world::set_enabled` reports no result, so the lambda supplies the success that `write_world`
  // expects from an edit.
  return guarded_write(store, guard, [&](Record &record, Hlc stamp) -> std::expected<void, ValidationError> {
    world::set_enabled(record, on, stamp);
    return {};
  });
}

WorldWrite<World> world_set_lantern(Store &store, std::string_view region, std::optional<std::string_view> style,
                                    const WorldGuard &guard) {
  return guarded_write(store, guard,
                       [&](Record &record, Hlc stamp) { return world::set_lantern(record, region, style, stamp); });
}

WorldWrite<World> world_place_deco(Store &store, std::string_view region, std::string_view slot_id,
                                   const std::optional<DecoItem> &item, const WorldGuard &guard) {
  return guarded_write(store, guard,
                       [&](Record &record, Hlc stamp) { return world::place(record, region, slot_id, item, stamp); });
}

// Passes the placement straight on, without the check for an existing one that `add_missing` makes
// for imports.
WorldWrite<World> world_wild_place(Store &store, std::string_view board, std::uint16_t index, std::int64_t packed,
                                   const WorldGuard &guard) {
  return guarded_write(
      store, guard, [&](Record &record, Hlc stamp) { return world::wild_place(record, board, index, packed, stamp); });
}

WorldWrite<World> world_expedition_choose(Store &store, std::string_view week, std::string_view choice,
                                          const WorldGuard &guard) {
  return guarded_write(
      store, guard, [&](Record &record, Hlc stamp) { return world::expedition_choose(record, week, choice, stamp); });
}

WorldWrite<World> world_import(Store &store, std::span<const Tile> tiles, std::span<const std::string> finds,
                               std::span<const std::pair<std::string, Date>> buildings,
                               std::span<const std::pair<std::string, std::string>> names, const WorldGuard &guard) {
  // Everything imported here goes to the region with this key; the caller has no say in it.
  constexpr std::string_view one = "one";
  // Tiles, finds, buildings and names form one write with one stamp and one guard check, so a bad
  // name at the very end leaves none of the tiles behind.
  return guarded_write(store, guard, [&](Record &record, Hlc stamp) -> std::expected<void, ValidationError> {
    for (Tile tile : tiles) {
      if (auto done = world::reveal(record, one, tile.x, tile.y, stamp); !done) return done;
    }
    for (const std::string &find : finds) {
      if (auto done = world::find(record, one, find, stamp); !done) return done;
    }
    for (const auto &[building, day] : buildings) {
      if (auto done = world::build(record, one, building, day, stamp); !done) return done;
    }
    for (const auto &[landmark, text] : names) {
      if (auto done = world::name(record, one, landmark, text, stamp); !done) return done;
    }
    return {};
  });
}

// Works inside a write the caller has already opened. Rows may have been put by the time an error
// comes back, so the caller must return that error from its own write for them to be rolled back.
std::expected<void, StoreError> import_game(Writer &writer, std::span<const FocusSession> sessions,
                                            std::span<const Habit> habits, const WildBoards &wild,
                                            const world::ExpeditionChoices &choices) {
  if (auto valid = check_game(sessions, habits); !valid) return valid;
  // Without wild boards or choices the world record is not touched, so importing only sessions and
  // habits never creates a world. A board listed with no placements still counts as something to
  // import, and does.
  if (!wild.empty() || !choices.empty()) {
    auto record = load_or_create(writer);
    if (!record) return std::unexpected(record.error());
    // Both kinds of addition are made in memory before the single put, so a rejected one stops the
    // import before the world record is stored.
    if (auto added = add_missing(*record, wild, choices, writer.stamp()); !added) {
      return std::unexpected(StoreError::invalid(added.error()));
    }
    if (auto put = writer.put(*record); !put) return put;
  }
  // Copied by value because the span is read-only and the flag has to change: an imported session
  // comes in as live even if it was marked deleted.
  for (FocusSession session : sessions) {
    session.deleted = false;
    if (auto put = put_merged(writer, session.to_record(writer.stamp())); !put) return put;
  }
  // Habits are revived the same way, but their record is built by `to_restored_record` instead of
  // `to_record`.
  for (Habit habit : habits) {
    habit.deleted = false;
    if (auto put = put_merged(writer, habit.to_restored_record(writer.stamp())); !put) return put;
  }
  return {};
}

std::expected<void, StoreError> import_game(Store &store, std::span<const FocusSession> sessions,
                                            std::span<const Habit> habits, const WildBoards &wild,
                                            const world::ExpeditionChoices &choices) {
  // Checked before the write too, so that a refused backup spends no stamp.
  if (auto valid = check_game(sessions, habits); !valid) return valid;
  // With nothing to import this succeeds without opening a write.
  if (sessions.empty() && habits.empty() && wild.empty() && choices.empty()) return {};
  // The other overload checks sessions and habits again, since it can also be called directly with
  // a writer.
  return store.write([&](Writer &w) { return import_game(w, sessions, habits, wild, choices); });
}

}  // namespace gornbrim::store
