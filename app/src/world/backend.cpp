/*
 * Connects the app's world interfaces to the bridge: a method turns its arguments into bridge
 * types where needed, makes one bridge call and hands back the result, mostly as the bridge's own
 * future. Changes to a task's lantern or milestone go through small edit objects built by
 * lanternEdit and milestoneEdit. The world backend uses a clock to fill in a missing day; the
 * other backends are built without one and take their dates from the caller. The providers at the
 * end create the backends and give them out by interface type.
 */
#include "app/src/world/backend.h"

#include "app/src/bridge/operations.h"
#include "bridge_client/api.h"

namespace brimgorn {

namespace {

// Keeps the order of the list and any duplicates; an empty list gives an empty list. tileDtos
// works the same way for tiles.
QList<QString> buildingIds(const QList<Building> &buildings) {
  QList<QString> ids;
  ids.reserve(buildings.size());
  for (Building building : buildings) ids.push_back(buildingId(building));
  return ids;
}

QList<bridge::TileDto> tileDtos(const QList<Tile> &tiles) {
  QList<bridge::TileDto> dtos;
  dtos.reserve(tiles.size());
  for (Tile tile : tiles) dtos.push_back(tileDto(tile));
  return dtos;
}

}  // namespace

// An empty day means taking the lantern away, which an unset lantern field alone would not
// express, so clearLantern carries it. With a day, lantern holds it and clearLantern is false;
// without one, lantern is empty and clearLantern is true. The remaining fields keep the defaults
// of a new edit.
bridge::TaskEditDto lanternEdit(const std::optional<QString> &day) {
  bridge::TaskEditDto edit;
  edit.lantern = day;
  edit.clearLantern = !day.has_value();
  return edit;
}

bridge::TaskEditDto milestoneEdit(bool milestone) {
  bridge::TaskEditDto edit;
  // Leaves the lantern as it is: the lantern field is not filled in, and this flag must be false
  // or the edit would also ask to clear it.
  edit.clearLantern = false;
  edit.milestone = milestone;
  return edit;
}

// ---- world -------------------------------------------------------------------------------------

state::Future<bridge::WorldDto> CoreWorldBackend::world(const RegionArg &region, const Simulated &simulated) {
  // The bridge takes the simulated argument before the region, the reverse of the order here.
  // reveal and build swap the two in the same way.
  return bridge::world::getWorld(simulated, region);
}

state::Future<bridge::RegionDto> CoreWorldBackend::region(const RegionArg &region) {
  return bridge::world::getRegion(region);
}

state::Future<QList<bridge::RegionSummaryDto>> CoreWorldBackend::regions() { return bridge::world::getRegions(); }

state::Future<bridge::RevealDto> CoreWorldBackend::reveal(Tile tile, const RegionArg &region,
                                                          const Simulated &simulated) {
  // The bridge wants two separate coordinates here, so the tile is converted first and then split.
  const bridge::TileDto at = tileDto(tile);
  return bridge::world::worldReveal(at.x, at.y, simulated, region);
}

state::Future<bridge::WorldDto> CoreWorldBackend::build(const QString &building, const RegionArg &region,
                                                        const Simulated &simulated) {
  return bridge::world::worldBuild(building, simulated, region);
}

state::Future<bridge::LitDto> CoreWorldBackend::revealMany(const Simulated &simulated, std::optional<Tile> aim) {
  // Stays empty when there is no aim, and the bridge is then called without a tile.
  std::optional<bridge::TileDto> at;
  if (aim) at = tileDto(*aim);
  return bridge::evening::worldRevealMany(at, simulated);
}

// A direct call that returns the tile itself, not a future, so the caller has the answer at once
// and waits for as long as the bridge call takes.
Tile CoreWorldBackend::aimTile(bridge::AimDto aim) { return tileOf(bridge::evening::worldAimTile(aim)); }

state::Future<std::uint32_t> CoreWorldBackend::lightGain(const QString &taskId, const Simulated &simulated) {
  return bridge::world::worldLightGain(taskId, simulated);
}

state::Future<std::uint32_t> CoreWorldBackend::habitLightGain(const QString &habitId, const QString &day,
                                                              const Simulated &simulated) {
  // The habit id and the day are both strings, so the compiler would not notice them swapped.
  return bridge::world::worldHabitLightGain(habitId, day, simulated);
}

state::Future<void> CoreWorldBackend::setEnabled(bool enabled) { return bridge::world::worldSetEnabled(enabled); }

state::Future<bool> CoreWorldBackend::lowWater() { return bridge::world::worldLowWater(); }

state::Future<bridge::TodayDto> CoreWorldBackend::today(const Simulated &simulated) {
  return bridge::today::worldToday(simulated);
}

state::Future<QList<bridge::StoryLineDto>> CoreWorldBackend::eveningStory(const QString &since, std::uint32_t tiles,
                                                                          const QList<QString> &finds,
                                                                          const Simulated &simulated) {
  return bridge::evening::worldEveningStory(since, tiles, finds, simulated);
}

state::Future<QList<bridge::StoryLineDto>> CoreWorldBackend::weekStory(const QString &date, std::uint32_t tiles,
                                                                       const QList<QString> &finds,
                                                                       const Simulated &simulated) {
  // Takes the same argument types as eveningStory, but the first string is passed as date here and
  // as since there; calling the wrong one of the two would still compile.
  return bridge::evening::worldWeekStory(date, tiles, finds, simulated);
}

state::Future<bool> CoreWorldBackend::importPrototype(const QList<Building> &buildings, const QList<QString> &found,
                                                      const std::optional<QString> &landmark,
                                                      const QList<Tile> &tiles) {
  // The order differs from this method's own: tiles come first and buildings third. The found list
  // and the building ids are both lists of strings, so exchanging them would compile and import
  // each as the other.
  return bridge::world::worldImportPrototype(tileDtos(tiles), found, buildingIds(buildings), landmark);
}

state::Future<bridge::TaskDto> CoreWorldBackend::lightLantern(const QString &taskId,
                                                              const std::optional<QString> &day) {
  // A missing day becomes today by the backend's clock, as an ISO date. It must be filled in
  // before lanternEdit, which would read an empty day as a request to clear the lantern. A day
  // that is given is passed on unchanged.
  return bridge::app::updateTask(taskId, lanternEdit(day.value_or(dates::isoDate(dates::today(_now)))));
}

state::Future<bridge::TaskDto> CoreWorldBackend::unlightLantern(const QString &taskId) {
  // The empty day is what makes lanternEdit build a clearing edit.
  return bridge::app::updateTask(taskId, lanternEdit(std::nullopt));
}

state::Future<bridge::TaskDto> CoreWorldBackend::setMilestone(const QString &taskId, bool milestone) {
  return bridge::app::updateTask(taskId, milestoneEdit(milestone));
}

// ---- the other areas ---------------------------------------------------------------------------

state::Future<bridge::GateDto> CoreGateBackend::gate(const RegionArg &region) {
  return bridge::gate::worldGate(region);
}

state::Future<QList<bridge::GateCandidateDto>> CoreGateBackend::candidates(const RegionArg &region) {
  return bridge::gate::worldGateCandidates(region);
}

state::Future<bridge::GateDto> CoreGateBackend::openGate(const QString &taskId, const RegionArg &region) {
  return bridge::gate::worldOpenGate(taskId, region);
}

state::Future<bridge::FocusSessionDto> CoreFocusBackend::saveSession(const QString &date, std::uint32_t minutes,
                                                                     bool finished,
                                                                     const std::optional<QString> &taskId) {
  // An empty task id is passed on as empty, so a session can be saved without naming a task.
  return bridge::focus::saveFocusSession(date, minutes, finished, taskId);
}

state::Future<std::uint32_t> CoreFocusBackend::minutes(const QString &taskId) {
  return bridge::focus::focusMinutesForTask(taskId);
}

state::Future<QList<bridge::FocusSessionDto>> CoreFocusBackend::sessions() { return bridge::focus::focusSessions(); }

state::Future<bridge::CraftsDto> CoreFocusBackend::crafts() { return bridge::focus::focusCrafts(); }

state::Future<FocusGain> CoreFocusBackend::finishGain(const QString &taskId, std::uint32_t minutes,
                                                      const QString &day) {
  // The day goes before the minutes in the bridge call, the other way round from this method. The
  // continuation copies the three numbers into the app's own FocusGain, so callers don't handle
  // the bridge type; it captures nothing and so doesn't depend on this backend still existing when
  // the future completes.
  return bridge::world::worldFocusFinishGain(taskId, day, minutes).then([](const bridge::FocusGainDto &gain) {
    return FocusGain{.bonus = gain.bonus, .session = gain.session, .task = gain.task};
  });
}

state::Future<QList<bridge::HabitDto>> CoreHabitBackend::listHabits(const QString &today) {
  // The caller supplies today, here and in setPastDay and habitDays, so one caller should use the
  // same day for calls that belong together.
  return bridge::habit::listHabits(today);
}

state::Future<QString> CoreHabitBackend::addHabit(const QString &name, std::uint8_t weeklyGoal) {
  return bridge::habit::addHabit(name, weeklyGoal);
}

state::Future<void> CoreHabitBackend::editHabit(const QString &habitId, const QString &name, std::uint8_t weeklyGoal) {
  return bridge::habit::editHabit(habitId, name, weeklyGoal);
}

state::Future<void> CoreHabitBackend::deleteHabit(const QString &habitId) {
  return bridge::habit::deleteHabit(habitId);
}

state::Future<void> CoreHabitBackend::setDay(const QString &habitId, const QString &day, bool done) {
  return bridge::habit::setHabitDay(habitId, day, done);
}

state::Future<void> CoreHabitBackend::setPastDay(const QString &habitId, const QString &day, const QString &today,
                                                 bool done) {
  // The day to change comes before today, and both are strings, so their order has to be kept by
  // hand.
  return bridge::habit::setHabitPastDay(habitId, day, today, done);
}

state::Future<QList<QString>> CoreHabitBackend::habitDays(const QString &habitId, const QString &today) {
  return bridge::habit::habitDays(habitId, today);
}

state::Future<QList<bridge::WildDto>> CoreWildsBackend::wilds(const QString &date) {
  return bridge::wild::worldWilds(date);
}

state::Future<QList<bridge::WildDto>> CoreWildsBackend::place(const QString &wild, std::uint16_t x, std::uint16_t y,
                                                              std::uint8_t turn, const QString &date) {
  // The coordinates are unsigned 16-bit values and the turn is 8-bit. A caller holding an int
  // converts it at the call, where -1 would arrive as 65535, so ranges need checking before this
  // point.
  return bridge::wild::worldWildPlace(wild, x, y, turn, date);
}

state::Future<bridge::WorldStoryDto> CoreStoryBackend::load(const Simulated &simulated) {
  return bridge::places::worldStory(simulated);
}

state::Future<bridge::DecoDto> CoreDecoBackend::deco(const RegionArg &region) {
  return bridge::deco::worldDeco(region);
}

state::Future<bridge::DecoDto> CoreDecoBackend::place(const QString &slot,
                                                      const std::optional<bridge::DecoItemDto> &item,
                                                      const RegionArg &region) {
  // An empty item is passed on as empty, unlike the style in setLantern, which is replaced before
  // the call.
  return bridge::deco::worldPlaceDeco(slot, item, region);
}

state::Future<bridge::DecoDto> CoreDecoBackend::setLantern(const std::optional<QString> &style,
                                                           const RegionArg &region) {
  // Only a missing style becomes "camp"; a style that is present, even an empty string, goes
  // through as given.
  return bridge::deco::worldSetLanternStyle(style.value_or(QStringLiteral("camp")), region);
}

state::Future<bridge::DayLifeDto> CoreDayLifeBackend::dayLife(const RegionArg &region) {
  return bridge::daylife::worldDayLife(region);
}

state::Future<bridge::KeepsakesDto> CoreKeepsakeBackend::keepsakes(const RegionArg &region) {
  return bridge::keepsake::worldKeepsakes(region);
}

state::Future<std::optional<QString>> CoreKeepsakeBackend::pick(int x, int y, const RegionArg &region) {
  // The two ints are joined into a tile first, because this bridge call takes a whole tile where
  // worldReveal takes x and y.
  return bridge::keepsake::worldPickKeepsake(tileDto({x, y}), region);
}

// ---- providers ---------------------------------------------------------------------------------

const state::Provider<std::shared_ptr<WorldBackend>> worldBackendProvider(
    [](state::Ref ref) -> std::shared_ptr<WorldBackend> {
      // The clock given here decides which day lightLantern falls back to, so replacing the one in
      // clockProvider changes that day too.
      return std::make_shared<CoreWorldBackend>(ref.watch(dates::clockProvider));
    });
// The lambda names its return type because make_shared yields a pointer to the concrete class,
// while the provider holds one to the interface. The providers below follow the same pattern;
// these backends need nothing from the Ref.
const state::Provider<std::shared_ptr<FocusBackend>> focusBackendProvider(
    [](state::Ref) -> std::shared_ptr<FocusBackend> { return std::make_shared<CoreFocusBackend>(); });
const state::Provider<std::shared_ptr<HabitBackend>> habitBackendProvider(
    [](state::Ref) -> std::shared_ptr<HabitBackend> { return std::make_shared<CoreHabitBackend>(); });
const state::Provider<std::shared_ptr<WildsBackend>> wildsBackendProvider(
    [](state::Ref) -> std::shared_ptr<WildsBackend> { return std::make_shared<CoreWildsBackend>(); });
const state::Provider<std::shared_ptr<StoryBackend>> storyBackendProvider(
    [](state::Ref) -> std::shared_ptr<StoryBackend> { return std::make_shared<CoreStoryBackend>(); });
const state::Provider<std::shared_ptr<DecoBackend>> decoBackendProvider([](state::Ref) -> std::shared_ptr<DecoBackend> {
  return std::make_shared<CoreDecoBackend>();
});
const state::Provider<std::shared_ptr<DayLifeBackend>> dayLifeBackendProvider(
    [](state::Ref) -> std::shared_ptr<DayLifeBackend> { return std::make_shared<CoreDayLifeBackend>(); });
const state::Provider<std::shared_ptr<KeepsakeBackend>> keepsakeBackendProvider(
    [](state::Ref) -> std::shared_ptr<KeepsakeBackend> { return std::make_shared<CoreKeepsakeBackend>(); });

}  // namespace brimgorn
