/*
 * Turns the backend's answers into WorldState snapshots and keeps the device's own extras in
 * QSettings. build returns a placeholder and queues load, which reads the extras, runs the
 * one-time import, settles the region and only then asks for the world, since a pass without a
 * region does nothing. Later reads go through refresh, while reveal, construct and travel raise
 * _replaced so that a pass already under way drops its answer. Each coroutine holds a shared
 * pointer to the notifier across its waits. The providers at the end derive single values from the
 * state.
 */
#include "app/src/world/state.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSettings>

#include <exception>
#include <stdexcept>
#include <tuple>

#include "app/src/core/dates.h"
#include "app/src/core/providers.h"
#include "app/src/state/coroutine.h"
#include "app/src/world/dev_tools.h"

namespace brimgorn {

namespace {

const QString localKey = QStringLiteral("brimgorn.vevara.local");
const QString regionKey = QStringLiteral("brimgorn.vevara.region");
const QString prototypeKey = QStringLiteral("brimgorn.vevara.prototype");

// Thrown inside the import's guard for a value of the wrong type.
struct PrototypeShape : std::runtime_error {
  PrototypeShape() : std::runtime_error("the kept world has a value of the wrong type") {}
};

// A missing or null value reads as an empty list. Anything else must be an array of strings, and
// one item of another type throws away the whole list.
QList<QString> texts(const QJsonValue &value) {
  if (value.isUndefined() || value.isNull()) return {};
  if (!value.isArray()) throw PrototypeShape();
  QList<QString> out;
  for (const QJsonValue &item : value.toArray()) {
    if (!item.isString()) throw PrototypeShape();
    out.push_back(item.toString());
  }
  return out;
}

// A missing or null value counts as 0. A number that is not whole does not throw either: toInteger
// falls back to 0, so 2.5 reads as 0.
std::int64_t integer(const QJsonValue &value) {
  if (value.isUndefined() || value.isNull()) return 0;
  if (!value.isDouble()) throw PrototypeShape();
  return value.toInteger();
}

// What a kept world holds, read before anything is sent.
struct Prototype {
  QList<Tile> tiles;
  QList<QString> found;
  QList<Building> built;
  std::optional<QString> landmark;
  // Sorted by key, so the import lights ISO days from the oldest on.
  std::map<QString, QString> lanterns;  // day to task id
  WorldLocal local;
};

// Strict about lists and numbers, where a wrong type throws and ends the import, but lenient about
// single entries: a tile key that does not parse, an unknown building id or a landmark or lantern
// that is no string is left out. So "revealed":["3,4","nocomma"] keeps the tile 3,4 alone.
Prototype readPrototype(const QJsonObject &json) {
  Prototype kept;
  for (const QString &key : texts(json.value("revealed"))) {
    if (std::optional<Tile> tile = parseTileKey(key)) kept.tiles.push_back(*tile);
  }
  kept.found = texts(json.value("found"));
  for (const QString &id : texts(json.value("built"))) {
    if (std::optional<Building> building = buildingOf(id)) kept.built.push_back(*building);
  }
  const QJsonValue landmark = json.value("landmark");
  if (landmark.isString()) kept.landmark = landmark.toString();
  const QJsonValue lanterns = json.value("lanterns");
  if (lanterns.isObject()) {
    const QJsonObject byDay = lanterns.toObject();
    for (auto it = byDay.begin(); it != byDay.end(); ++it) {
      if (it.value().isString()) kept.lanterns.emplace(it.key(), it.value().toString());
    }
  }
  kept.local.simulated = texts(json.value("simulated"));
  kept.local.seenLight = integer(json.value("seenLight"));
  kept.local.seenTasks = integer(json.value("seenTasks"));
  return kept;
}

}  // namespace

// ---- values ------------------------------------------------------------------------------------

QJsonObject WorldLocal::toJson() const {
  QJsonArray days;
  for (const QString &day : simulated) days.push_back(day);
  // The casts pick QJsonValue's qint64 constructor; std::int64_t can be a different type of the
  // same width, which would make the call ambiguous.
  return QJsonObject{{"simulated", days}, {"seenLight", qint64(seenLight)}, {"seenTasks", qint64(seenTasks)}};
}

// One wrong value drops all three: {"seenLight":"seven","seenTasks":2} gives nothing rather than
// keeping the 2.
std::optional<WorldLocal> WorldLocal::fromJson(const QJsonObject &json) {
  try {
    WorldLocal local;
    local.simulated = texts(json.value("simulated"));
    local.seenLight = integer(json.value("seenLight"));
    local.seenTasks = integer(json.value("seenTasks"));
    return local;
  } catch (const PrototypeShape &) {
    return std::nullopt;
  }
}

// The simulated days come as their own argument because the caller may have emptied them, while
// local.simulated holds whatever is stored. Free tiles and the world's tiles go into one set, so a
// tile in both counts once.
WorldState worldStateFrom(const bridge::WorldDto &dto, const Region &region, const WorldLocal &local,
                          const QList<QString> &simulated) {
  WorldState state;
  for (Tile tile : region.freeTiles) state.revealed.insert(tileKey(tile));
  for (const bridge::TileDto &tile : dto.tiles) state.revealed.insert(tileKey(tileOf(tile)));
  for (const QString &id : dto.built) {
    if (std::optional<Building> building = buildingOf(id)) state.built.insert(*building);
  }
  state.found = std::set<QString>(dto.found.begin(), dto.found.end());
  state.region = region;
  state.simulated = simulated;
  const QString gate = region.gateLandmark();
  // The first name given to the gate landmark wins; without one, gateName stays empty.
  for (const bridge::LandmarkNameDto &name : dto.names) {
    if (name.landmark == gate) {
      state.gateName = name.name;
      break;
    }
  }
  state.light = dto.light;
  state.enabled = dto.enabled;
  state.lanternTask = dto.lanternTask;
  state.seenLight = local.seenLight;
  state.seenTasks = local.seenTasks;
  // Set here alone, so a placeholder that markSeen has copied still counts as not loaded.
  state.loaded = true;
  return state;
}

// ---- the notifier ------------------------------------------------------------------------------

WorldState WorldNotifier::build(state::Ref ref) {
  // The listeners and the first load are set up on the first call only; a repeat would double
  // both.
  if (!_built) {
    _built = true;
    // The future is dropped, so nothing here reacts to a failed pass; the next trigger begins a
    // new one.
    auto again = [this](const auto &) { refresh(); };
    // Selecting these four counters keeps changes to the others, such as splits or contacts, from
    // causing a pass.
    ref.listen(providers::dataVersionProvider.select([](const providers::DataVersion &v) {
      return std::tuple(v.lists(), v.tasks(), v.settings(), v.world());
    }),
               again);
    ref.listen(pretendDayProvider, again);
    ref.listen(currentDayProvider, again);
    // On the next turn: a state set before this build has returned would be lost.
    std::weak_ptr<WorldNotifier> weak = weak_from_this();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak] {
          // The notifier may be gone or unmounted by the time the queued call runs, hence the weak
          // pointer and this check.
          if (auto self = weak.lock(); self && self->mounted()) self->load();
        },
        Qt::QueuedConnection);
  }
  return WorldState{};
}

std::shared_ptr<WorldBackend> WorldNotifier::backend() const { return ref().read(worldBackendProvider); }

// The one gate for simulated days: backend calls and new states take the list from here, not from
// _local. With the developer tools off it is empty, yet the stored days stay in _local.
QList<QString> WorldNotifier::simulated() const {
  if (!ref().read(devToolsProvider)) return {};
  return _local.simulated;
}

// The backend is asked for region one by giving no id.
RegionArg WorldNotifier::regionArg() const {
  if (_regionId == QStringLiteral("one")) return std::nullopt;
  return _regionId;
}

// Writes the unfiltered simulated days too, so saving the seen figures with the developer tools
// off does not erase them.
void WorldNotifier::saveLocal() const {
  QSettings().setValue(localKey, QString::fromUtf8(QJsonDocument(_local.toJson()).toJson(QJsonDocument::Compact)));
}

WorldState WorldNotifier::from(const bridge::WorldDto &dto) const {
  // An action can be answered before load has a region; the state's own region then stands in.
  return worldStateFrom(dto, _region ? *_region : state().region, _local, simulated());
}

state::Future<void> WorldNotifier::load() {
  auto self = shared_from_this();
  QSettings settings;
  const QVariant stored = settings.value(localKey);
  // With nothing stored _local keeps its defaults; a stored text that cannot be read sets it back
  // to them.
  if (stored.isValid()) {
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(stored.toString().toUtf8(), &error);
    std::optional<WorldLocal> local;
    if (error.error == QJsonParseError::NoError && json.isObject()) local = WorldLocal::fromJson(json.object());
    _local = local.value_or(WorldLocal{});
  }
  // Comes after the extras are read, because a finished import replaces them, and before the
  // region and world are asked for, so the first pass already reads the imported world.
  co_await importPrototype();
  const QString storedRegion = settings.value(regionKey).toString();
  // Region one needs no check. Another id that is closed or unknown leaves _regionId at "one" but
  // stays stored, so the next start tries it again.
  if (!storedRegion.isEmpty() && storedRegion != QStringLiteral("one")) {
    state::Future<bool> open = canTravel(storedRegion);
    if (co_await open) _regionId = storedRegion;
  }
  try {
    state::Future<bridge::RegionDto> region = backend()->region(regionArg());
    _region = Region::of(co_await region);
  } catch (...) {
    // The state stays the placeholder until a travel loads a region.
    co_return;
  }
  co_await refresh();
}

// The key's presence is the only record that an import is due. Undecodable text removes it at
// once, a failing backend leaves it, and a finished import removes it at the end.
state::Future<void> WorldNotifier::importPrototype() {
  auto self = shared_from_this();
  QSettings settings;
  if (!settings.contains(prototypeKey)) co_return;
  std::optional<Prototype> kept;
  try {
    const QJsonDocument json = QJsonDocument::fromJson(settings.value(prototypeKey).toString().toUtf8());
    if (json.isObject()) kept = readPrototype(json.object());
  } catch (...) {
  }
  if (!kept) {
    settings.remove(prototypeKey);
    co_return;
  }
  try {
    state::Future<bool> imported = backend()->importPrototype(kept->built, kept->found, kept->landmark, kept->tiles);
    // The answer is not looked at: false finishes the import just as true does, and only a throw
    // stops it.
    co_await imported;
  } catch (...) {
    // A store that failed this once must not lose the kept world: the next start tries again.
    co_return;
  }
  // Each lantern has its own guard, so one that cannot be lit is skipped and the rest still go.
  for (const auto &[day, taskId] : kept->lanterns) {
    try {
      state::Future<bridge::TaskDto> lit = backend()->lightLantern(taskId, day);
      co_await lit;
    } catch (...) {
    }
  }
  _local = kept->local;
  saveLocal();
  // Comes last, so an app closed while the lanterns are being lit finds the key again and repeats
  // the import.
  QSettings().remove(prototypeKey);
}

// Asks the backend afresh on each call. A failed query answers false instead of throwing, so
// callers treat it like a closed region.
state::Future<bool> WorldNotifier::canTravel(QString regionId) {
  auto self = shared_from_this();
  try {
    state::Future<QList<bridge::RegionSummaryDto>> regions = backend()->regions();
    for (const bridge::RegionSummaryDto &summary : co_await regions) {
      if (summary.id == regionId && summary.available && summary.open) co_return true;
    }
  } catch (...) {
  }
  co_return false;
}

state::Future<void> WorldNotifier::refresh() {
  // Calls during a pass only raise one flag, however many there are: four calls in a row cost two
  // passes, the first caller's and one more that serves the other three.
  if (_inFlight) {
    _again = true;
    return *_inFlight;
  }
  state::Promise<void> done;
  // Stored before refreshRuns starts, because a run can finish on the spot, as it does without a
  // region. Stored afterwards, the finished future would stay here and be handed to later callers.
  _inFlight = done.future();
  auto self = shared_from_this();
  refreshRuns().onSettled([self, done](const state::Future<void> &runs) {
    // Cleared before done settles, so a caller that refreshes again from its continuation starts a
    // new run instead of joining the finished one.
    self->_inFlight.reset();
    if (runs.hasError()) {
      done.reject(runs.error());
    } else {
      done.resolve();
    }
  });
  return done.future();
}

state::Future<void> WorldNotifier::refreshRuns() {
  auto self = shared_from_this();
  do {
    // Lowered before the pass, not after it, so a trigger that arrives meanwhile is kept. It also
    // clears a flag left over from a run that failed.
    _again = false;
    co_await refreshOnce();
  } while (_again);
}

state::Future<void> WorldNotifier::refreshOnce() {
  auto self = shared_from_this();
  if (!_region) co_return;
  // Compared again after the wait. If a reveal raises _replaced from 0 to 1 meanwhile, this pass
  // drops its answer. The same check drops an answer for the region that travel has just left.
  const std::uint64_t replaced = _replaced;
  state::Future<bridge::WorldDto> load = backend()->world(regionArg(), simulated());
  const bridge::WorldDto dto = co_await load;
  if (replaced != _replaced) {
    // A reveal, build or travel landed while this pass ran: its answer is older than the state.
    _again = true;
    co_return;
  }
  WorldState next = from(dto);
  // Published before the keeper is waited for, so a slow or failing keeper holds up or fails the
  // callers of refresh but not the new state.
  setState(next);
  const KeepMorning keep = ref().read(keepMorningProvider);
  if (keep) {
    state::Future<void> kept = keep(next);
    co_await kept;
  }
}

// Both copies must change: the next pass builds its state from _local, so figures set only in the
// state would be lost then.
void WorldNotifier::markSeen(std::int64_t light, std::int64_t tasks) {
  _local.seenLight = light;
  _local.seenTasks = tasks;
  WorldState next = state();
  next.seenLight = light;
  next.seenTasks = tasks;
  setState(std::move(next));
  saveLocal();
}

state::Future<std::uint32_t> WorldNotifier::lightGain(const QString &taskId) {
  return backend()->lightGain(taskId, simulated());
}

state::Future<std::uint32_t> WorldNotifier::habitLightGain(const QString &habitId, const QString &day) {
  return backend()->habitLightGain(habitId, day, simulated());
}

state::Future<bridge::RevealDto> WorldNotifier::reveal(Tile tile) {
  auto self = shared_from_this();
  state::Future<bridge::RevealDto> answer = backend()->reveal(tile, regionArg(), simulated());
  bridge::RevealDto revealed = co_await answer;
  // Raised once the answer is in, with no wait before setState, so a pass begun at any time up to
  // here is dropped.
  ++_replaced;
  setState(from(revealed.world));
  co_return revealed;
}

state::Future<bridge::LitDto> WorldNotifier::revealMany(std::optional<Tile> aim) {
  auto self = shared_from_this();
  // The developer switch filters the simulated days here too, so that days copied from an
  // earlier version never count as finished tasks in a shipped build.
  state::Future<bridge::LitDto> answer = backend()->revealMany(simulated(), aim);
  bridge::LitDto lit = co_await answer;
  // The new tiles reach the state through this pass; the answer itself is only handed to the
  // caller.
  co_await refresh();
  co_return lit;
}

state::Future<void> WorldNotifier::construct(Building building) {
  auto self = shared_from_this();
  state::Future<bridge::WorldDto> answer = backend()->build(buildingId(building), regionArg(), simulated());
  const bridge::WorldDto world = co_await answer;
  // As in reveal, the answer carries the whole world, so it replaces the state without another
  // read.
  ++_replaced;
  setState(from(world));
}

state::Future<void> WorldNotifier::travel(const QString &regionId) {
  auto self = shared_from_this();
  if (regionId == _regionId) co_return;
  state::Future<bool> open = canTravel(regionId);
  if (!co_await open) co_return;
  RegionArg arg;
  if (regionId != QStringLiteral("one")) arg = regionId;
  state::Future<bridge::RegionDto> loaded = backend()->region(arg);
  Region region = Region::of(co_await loaded);
  // Nothing changes until the new region has loaded, so a failed load leaves the old region, state
  // and setting in place. From here to the refresh there is no wait, which keeps the id and the
  // region in step.
  _regionId = regionId;
  _region = std::move(region);
  ++_replaced;
  QSettings().setValue(regionKey, regionId);
  // A pass still running for the old region is joined here; having seen _replaced move, it asks
  // again with the new id.
  co_await refresh();
}

state::Future<void> WorldNotifier::lightLantern(const QString &taskId) {
  auto self = shared_from_this();
  const std::optional<QString> holder = state().lanternTask;
  // A task that already holds the lantern is not unlit first, only lit again.
  const bool other = holder && *holder != taskId;
  if (other) {
    state::Future<bridge::TaskDto> unlit = backend()->unlightLantern(*holder);
    co_await unlit;
  }
  // C++ allows no co_await inside a catch handler, so the failure is carried out of it and dealt
  // with below.
  std::exception_ptr failed;
  try {
    state::Future<bridge::TaskDto> lit = backend()->lightLantern(taskId);
    co_await lit;
  } catch (...) {
    failed = std::current_exception();
  }
  if (failed) {
    if (other) {
      // The old task had today's lantern a moment ago: give it back rather than leave none.
      try {
        state::Future<bridge::TaskDto> back = backend()->lightLantern(*holder);
        co_await back;
      } catch (...) {
      }
    }
    // The caller gets the first failure, even when giving the lantern back failed as well.
    std::rethrow_exception(failed);
  }
  co_await refresh();
}

state::Future<void> WorldNotifier::unlightLantern(const QString &taskId) {
  auto self = shared_from_this();
  state::Future<bridge::TaskDto> unlit = backend()->unlightLantern(taskId);
  co_await unlit;
  co_await refresh();
}

state::Future<void> WorldNotifier::setMilestone(const QString &taskId, bool milestone) {
  auto self = shared_from_this();
  state::Future<bridge::TaskDto> marked = backend()->setMilestone(taskId, milestone);
  co_await marked;
  co_await refresh();
}

state::Future<void> WorldNotifier::setEnabled(bool enabled) {
  auto self = shared_from_this();
  state::Future<void> set = backend()->setEnabled(enabled);
  co_await set;
  co_await refresh();
}

state::Future<void> WorldNotifier::devTravel(const QString &regionId) {
  auto self = shared_from_this();
  if (!ref().read(devToolsProvider)) co_return;
  co_await refresh();
  co_await travel(regionId);
}

state::Future<void> WorldNotifier::devJumped() { return devTravel(QStringLiteral("two")); }

// Repeated days are kept on purpose, since every entry stands for one finished task:
// earnedProvider subtracts the length of this list.
state::Future<void> WorldNotifier::simulate(QList<QString> days) {
  auto self = shared_from_this();
  if (!ref().read(devToolsProvider)) co_return;
  _local.simulated.append(days);
  saveLocal();
  co_await refresh();
}

state::Future<void> WorldNotifier::simulateTask() {
  return simulate({dates::isoDate(ref().read(morningClockProvider)().date())});
}

state::Future<void> WorldNotifier::simulateTasks() {
  const QString today = dates::isoDate(ref().read(morningClockProvider)().date());
  // Parentheses pick the count-and-value constructor: fifty entries, all of today.
  return simulate(QList<QString>(50, today));
}

state::Future<void> WorldNotifier::simulateDays() {
  const QDate today = ref().read(morningClockProvider)().date();
  QList<QString> days;
  // Both ends count, which makes 21 days: from 2024-05-06 the last is 2024-05-26.
  for (int i = 0; i <= 20; ++i) days.push_back(dates::isoDate(today.addDays(i)));
  return simulate(days);
}

// ---- providers ---------------------------------------------------------------------------------

const state::Provider<KeepMorning> keepMorningProvider([](state::Ref) -> KeepMorning {
  return [](const WorldState &) { return state::Future<void>::ready(); };
});

const state::Provider<bool> worldShownProvider([](state::Ref) { return false; });

const state::NotifierProvider<WorldNotifier> worldProvider([] { return std::make_shared<WorldNotifier>(); });

const state::Provider<bool> vevaraOnProvider([](state::Ref ref) {
  // Returns before worldProvider is touched, so a hidden world is not watched from here.
  if (!ref.watch(worldShownProvider)) return false;
  return ref.watch(worldProvider.select([](const WorldState &s) { return s.enabled; }));
});

const state::Provider<std::optional<int>> lightProvider([](state::Ref ref) -> std::optional<int> {
  if (!ref.watch(worldShownProvider)) return std::nullopt;
  const std::optional<bridge::LightDto> light =
      ref.watch(worldProvider.select([](const WorldState &s) { return s.light; }));
  if (!light) return std::nullopt;
  return static_cast<int>(light->balance);
});

const state::Provider<std::optional<Earned>> earnedProvider([](state::Ref ref) -> std::optional<Earned> {
  const WorldState world = ref.watch(worldProvider);
  if (!world.light) return std::nullopt;
  // The signed 64-bit cast lets the difference fall below zero: 2 tasks done with 5 simulated
  // gives -3, which the next line raises to 0.
  const std::int64_t tasks = static_cast<std::int64_t>(world.light->tasksDone) - world.simulated.size();
  return Earned{.light = world.light->earned, .tasks = std::max<std::int64_t>(tasks, 0)};
});

const state::AsyncProvider<bool> lowWaterProvider([](state::Ref ref) {
  // The day's value is not used; watching it makes a new day ask the backend again.
  ref.watch(currentDayProvider);
  return ref.watch(worldBackendProvider)->lowWater();
});

const state::AsyncProvider<std::optional<bridge::TaskDto>> lanternTodayProvider(
    [](state::Ref ref) -> state::Future<std::optional<bridge::TaskDto>> {
      const std::optional<QString> task =
          ref.watch(worldProvider.select([](const WorldState &s) { return s.lanternTask; }));
      // Watched for its effect alone: an edit to the task, such as a new title, reads it again
      // though its id is unchanged.
      ref.watch(providers::dataVersionProvider.select([](const providers::DataVersion &v) { return v.tasks(); }));
      const std::shared_ptr<providers::GornbrimApi> api = ref.watch(providers::apiProvider);
      if (!task) return state::Future<std::optional<bridge::TaskDto>>::ready(std::nullopt);
      // getTask may throw at once or fail later. The try covers the first and recover the second,
      // and both end as no task.
      try {
        return api->getTask(*task)
            .then([](const bridge::TaskDto &dto) { return std::optional<bridge::TaskDto>(dto); })
            .recover([](std::exception_ptr) { return std::optional<bridge::TaskDto>(); });
      } catch (...) {
        return state::Future<std::optional<bridge::TaskDto>>::ready(std::nullopt);
      }
    });

}  // namespace brimgorn
