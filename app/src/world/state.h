// The live picture of the world for the region the user is in. WorldNotifier loads it, refreshes
// it single-flight whenever the data underneath may have changed (the lists, tasks, settings and
// world counters, the current day, the pretend day), and carries out the world's actions through
// worldBackendProvider; WorldState is the immutable snapshot every world screen watches, and a
// few providers derive single values from it. The notifier owns three device-local preferences:
// the world's local extras ("brimgorn.vevara.local"), the region last travelled to
// ("brimgorn.vevara.region") and a world kept by an earlier version, imported once
// ("brimgorn.vevara.prototype"). Event-loop thread only.
#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include "app/src/state/future.h"
#include "app/src/state/provider.h"
#include "app/src/world/backend.h"
#include "app/src/world/region.h"
#include "bridge_client/dto.h"

namespace brimgorn {

struct WorldState {
  std::set<QString> revealed;  // tile keys of the open tiles, free ones included
  std::set<Building> built;
  std::set<QString> found;
  Region region;
  QList<QString> simulated;  // empty unless the developer tools are on
  std::optional<QString> gateName;
  std::optional<bridge::LightDto> light;  // none until the first load
  bool enabled = true;
  std::optional<QString> lanternTask;
  std::int64_t seenLight = 0;
  std::int64_t seenTasks = 0;
  bool loaded = false;  // false only for the placeholder before the first load

  static QString key(Tile tile) { return tileKey(tile); }
  bool isRevealed(Tile tile) const { return revealed.contains(key(tile)); }
  bool operator==(const WorldState &) const = default;
};

// The world's extras kept only on this device.
struct WorldLocal {
  QList<QString> simulated;  // "YYYY-MM-DD"
  std::int64_t seenLight = 0;
  std::int64_t seenTasks = 0;

  QJsonObject toJson() const;
  // A missing key takes its default; a value of the wrong type gives nothing.
  static std::optional<WorldLocal> fromJson(const QJsonObject &json);
  bool operator==(const WorldLocal &) const = default;
};

// The loaded state of a WorldDto in a region: free tiles open, unknown building ids ignored.
WorldState worldStateFrom(const bridge::WorldDto &dto, const Region &region, const WorldLocal &local,
                          const QList<QString> &simulated);

class WorldNotifier : public state::Notifier<WorldState>, public std::enable_shared_from_this<WorldNotifier> {
 public:
  // The placeholder; the load starts without being waited for.
  WorldState build(state::Ref ref) override;

  // Remembers what the earnings recap last showed.
  void markSeen(std::int64_t light, std::int64_t tasks);
  state::Future<std::uint32_t> lightGain(const QString &taskId);
  state::Future<std::uint32_t> habitLightGain(const QString &habitId, const QString &day);
  // Replaces the state from the core's answer.
  state::Future<bridge::RevealDto> reveal(Tile tile);
  state::Future<bridge::LitDto> revealMany(std::optional<Tile> aim = std::nullopt);
  state::Future<void> construct(Building building);
  // Moves to a region that is open and available; any other id changes nothing.
  state::Future<void> travel(const QString &regionId);
  // Unlights the lantern held by another task first. Should lighting fail after that, the
  // other task's lantern is lit again before the failure passes on.
  virtual state::Future<void> lightLantern(const QString &taskId);
  virtual state::Future<void> unlightLantern(const QString &taskId);
  virtual state::Future<void> setMilestone(const QString &taskId, bool milestone);
  state::Future<void> setEnabled(bool enabled);
  // Developer operations: each changes nothing while the developer tools are off.
  state::Future<void> devTravel(const QString &regionId);
  state::Future<void> devJumped();
  state::Future<void> simulateTask();
  state::Future<void> simulateTasks();
  state::Future<void> simulateDays();

  // One refresh: a new pass when none runs, else the running one, which then runs once more.
  state::Future<void> refresh();

 private:
  std::shared_ptr<WorldBackend> backend() const;
  QList<QString> simulated() const;
  RegionArg regionArg() const;
  state::Future<void> load();
  state::Future<void> importPrototype();
  state::Future<bool> canTravel(QString regionId);
  state::Future<void> refreshRuns();
  state::Future<void> refreshOnce();
  state::Future<void> simulate(QList<QString> days);
  void saveLocal() const;
  WorldState from(const bridge::WorldDto &dto) const;

  WorldLocal _local;
  QString _regionId = QStringLiteral("one");
  std::optional<Region> _region;
  std::optional<state::Future<void>> _inFlight;
  bool _again = false;
  // Moves whenever the state is replaced other than by a refresh, or the region changes: a
  // pass that started before must not land over it.
  std::uint64_t _replaced = 0;
  bool _built = false;
};

// What the evening story keeps of each refreshed state (its morning figures); failures pass to
// the refresh. The evening screens give the real one; until then it keeps nothing.
using KeepMorning = std::function<state::Future<void>(const WorldState &)>;
extern const state::Provider<KeepMorning> keepMorningProvider;

// Whether this build shows the world: its page, its entry and its marks on tasks. Off until the
// world page exists; while off, vevaraOnProvider and lightProvider answer as if the world were.
extern const state::Provider<bool> worldShownProvider;

struct Earned {
  std::int64_t light = 0;
  std::int64_t tasks = 0;  // finished tasks without the simulated days, never below 0
  bool operator==(const Earned &) const = default;
};

extern const state::NotifierProvider<WorldNotifier> worldProvider;
// `enabled` of the state (false while the world is not shown).
extern const state::Provider<bool> vevaraOnProvider;
// The light balance; none while the light is not loaded (or the world is not shown).
extern const state::Provider<std::optional<int>> lightProvider;
extern const state::Provider<std::optional<Earned>> earnedProvider;
extern const state::AsyncProvider<bool> lowWaterProvider;
// The task that holds today's lantern; none when there is none or it cannot be read.
extern const state::AsyncProvider<std::optional<bridge::TaskDto>> lanternTodayProvider;

}  // namespace brimgorn
