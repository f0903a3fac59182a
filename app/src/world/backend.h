// The world screens' doors to the core: one abstract backend per world area, each with one
// implementation whose operations are one bridge call each (plus the tile, building and task-edit
// conversions), handed out by a provider that a test overrides. The implementations hold no state
// and add no handling: a bridge failure (FfiError) reaches the caller unchanged. Region arguments
// are absent for region "one". Event-loop thread only, as the bridge's futures are.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

#include "app/src/core/dates.h"
#include "app/src/state/future.h"
#include "app/src/state/provider.h"
#include "app/src/world/tile.h"
#include "bridge_client/dto.h"

namespace brimgorn {

using Simulated = QList<QString>;
using RegionArg = std::optional<QString>;

// The task edits of the world: a lantern for a day (cleared when the day is absent), and a
// milestone mark that leaves the lantern alone. Every other field absent.
bridge::TaskEditDto lanternEdit(const std::optional<QString> &day);
// A mark of false is sent as a present value, not left out: milestoneEdit(false) puts 01 00 in the
// milestone field and milestoneEdit(true) puts 01 01, while a lantern edit has a single 00 there
// for an absent field. Collapsing false into absent would lose the difference between removing the
// mark and not touching it.
bridge::TaskEditDto milestoneEdit(bool milestone);

// Simulated days are text such as "2024-05-08" and go along with the calls that take them; an
// empty list goes out as a zero count. The operations return futures that settle on a later
// answer, except aimTile, which returns its tile directly.
class WorldBackend {
 public:
  // Callers hold a backend through this abstract type, so an implementation must be destructible
  // through it.
  virtual ~WorldBackend() = default;
  // The core's argument order is not the one here: the simulated days go first and the region
  // last. For region "two" with one simulated day, the bytes are the list of days, then 01 and the
  // text "two".
  virtual state::Future<bridge::WorldDto> world(const RegionArg &region, const Simulated &simulated) = 0;
  virtual state::Future<bridge::RegionDto> region(const RegionArg &region) = 0;
  virtual state::Future<QList<bridge::RegionSummaryDto>> regions() = 0;
  // The tile goes out as two 16-bit numbers, low byte first, then the simulated days, then the
  // region. Tile {7, 300} becomes 07 00 2C 01, since 300 is 0x012C.
  virtual state::Future<bridge::RevealDto> reveal(Tile tile, const RegionArg &region, const Simulated &simulated) = 0;
  // The building is named by its text here, such as "ferry", whereas importPrototype takes
  // Building values and has them converted. The core gets the building, the simulated days and
  // then the region.
  virtual state::Future<bridge::WorldDto> build(const QString &building, const RegionArg &region,
                                                const Simulated &simulated) = 0;
  // Without an aim the core picks where the light goes.
  virtual state::Future<bridge::LitDto> revealMany(const Simulated &simulated, std::optional<Tile> aim) = 0;
  // The only operation here without a future: the caller has the tile when the call returns, so it
  // can pass it on at once, for instance as the aim of revealMany.
  virtual Tile aimTile(bridge::AimDto aim) = 0;
  virtual state::Future<std::uint32_t> lightGain(const QString &taskId, const Simulated &simulated) = 0;
  // A habit is ticked day by day, so its id alone does not say which tick is meant; a task's gain
  // above needs just the id.
  virtual state::Future<std::uint32_t> habitLightGain(const QString &habitId, const QString &day,
                                                      const Simulated &simulated) = 0;
  virtual state::Future<void> setEnabled(bool enabled) = 0;
  virtual state::Future<bool> lowWater() = 0;
  virtual state::Future<bridge::TodayDto> today(const Simulated &simulated) = 0;
  // Here tiles is a plain number and finds a list of texts, unlike importPrototype, whose tiles
  // are coordinates.
  virtual state::Future<QList<bridge::StoryLineDto>> eveningStory(const QString &since, std::uint32_t tiles,
                                                                  const QList<QString> &finds,
                                                                  const Simulated &simulated) = 0;
  virtual state::Future<QList<bridge::StoryLineDto>> weekStory(const QString &date, std::uint32_t tiles,
                                                               const QList<QString> &finds,
                                                               const Simulated &simulated) = 0;
  // The lists reach the core in another order than they are given: tiles, then found, then
  // buildings, then the landmark. Each building becomes its text on the way, so
  // Building::windChimes is sent as "wind_chimes", and an absent landmark is one 00 byte.
  virtual state::Future<bool> importPrototype(const QList<Building> &buildings, const QList<QString> &found,
                                              const std::optional<QString> &landmark, const QList<Tile> &tiles) = 0;
  // Lights the task's lantern on the day, today (the device clock's) when absent.
  virtual state::Future<bridge::TaskDto> lightLantern(const QString &taskId,
                                                      const std::optional<QString> &day = std::nullopt) = 0;
  // Sends an edit with no day and the clear flag set. The flag is what takes the lantern away: a
  // milestone edit also has no day, but with the flag at 00 it leaves the lantern alone.
  virtual state::Future<bridge::TaskDto> unlightLantern(const QString &taskId) = 0;
  virtual state::Future<bridge::TaskDto> setMilestone(const QString &taskId, bool milestone) = 0;
};

// The lantern and milestone methods all end in the same core call, update_task, and differ just in
// the edit they build. A change to the edit conversions therefore touches all three.
class CoreWorldBackend final : public WorldBackend {
 public:
  // `now` is the device clock that an undated lantern reads (the system clock when empty).
  explicit CoreWorldBackend(dates::Now now = {}) : _now(std::move(now)) {}
  state::Future<bridge::WorldDto> world(const RegionArg &region, const Simulated &simulated) override;
  state::Future<bridge::RegionDto> region(const RegionArg &region) override;
  state::Future<QList<bridge::RegionSummaryDto>> regions() override;
  state::Future<bridge::RevealDto> reveal(Tile tile, const RegionArg &region, const Simulated &simulated) override;
  state::Future<bridge::WorldDto> build(const QString &building, const RegionArg &region,
                                        const Simulated &simulated) override;
  state::Future<bridge::LitDto> revealMany(const Simulated &simulated, std::optional<Tile> aim) override;
  Tile aimTile(bridge::AimDto aim) override;
  state::Future<std::uint32_t> lightGain(const QString &taskId, const Simulated &simulated) override;
  state::Future<std::uint32_t> habitLightGain(const QString &habitId, const QString &day,
                                              const Simulated &simulated) override;
  state::Future<void> setEnabled(bool enabled) override;
  state::Future<bool> lowWater() override;
  state::Future<bridge::TodayDto> today(const Simulated &simulated) override;
  state::Future<QList<bridge::StoryLineDto>> eveningStory(const QString &since, std::uint32_t tiles,
                                                          const QList<QString> &finds,
                                                          const Simulated &simulated) override;
  state::Future<QList<bridge::StoryLineDto>> weekStory(const QString &date, std::uint32_t tiles,
                                                       const QList<QString> &finds,
                                                       const Simulated &simulated) override;
  state::Future<bool> importPrototype(const QList<Building> &buildings, const QList<QString> &found,
                                      const std::optional<QString> &landmark, const QList<Tile> &tiles) override;
  // A default argument is chosen by the static type of the object, not by the override that runs.
  // It is repeated here so that a call on a CoreWorldBackend may leave out the day too, and it
  // must stay equal to the one in WorldBackend.
  state::Future<bridge::TaskDto> lightLantern(const QString &taskId,
                                              const std::optional<QString> &day = std::nullopt) override;
  state::Future<bridge::TaskDto> unlightLantern(const QString &taskId) override;
  state::Future<bridge::TaskDto> setMilestone(const QString &taskId, bool milestone) override;

 private:
  // Read when a lantern is lit without a day. With a clock that stands at 09:00 on 6 May 2024, the
  // edit carries "2024-05-06" as its day and leaves the clear flag at 00.
  dates::Now _now;
};

class GateBackend {
 public:
  virtual ~GateBackend() = default;
  virtual state::Future<bridge::GateDto> gate(const RegionArg &region) = 0;
  virtual state::Future<QList<bridge::GateCandidateDto>> candidates(const RegionArg &region) = 0;
  // Answers in the same type as gate, so a caller can handle the opened gate and a freshly loaded
  // one alike.
  virtual state::Future<bridge::GateDto> openGate(const QString &taskId, const RegionArg &region) = 0;
};

class CoreGateBackend final : public GateBackend {
 public:
  state::Future<bridge::GateDto> gate(const RegionArg &region) override;
  state::Future<QList<bridge::GateCandidateDto>> candidates(const RegionArg &region) override;
  state::Future<bridge::GateDto> openGate(const QString &taskId, const RegionArg &region) override;
};

// The light of a finished focus session: for the session, for the task, and the effort bonus.
struct FocusGain {
  // The core's answer has another order, session, task, bonus, so the fields must be filled by
  // name and not by position. The order here also matters to designated initialisers, which have
  // to name bonus before session and session before task.
  std::uint32_t bonus = 0;
  std::uint32_t session = 0;
  std::uint32_t task = 0;
  // Equal when all three amounts are equal; a field added later is included by itself.
  bool operator==(const FocusGain &) const = default;
};

class FocusBackend {
 public:
  virtual ~FocusBackend() = default;
  // The task is optional, so a session can be saved that belongs to none. The finished flag is
  // passed explicitly, which lets a session that was broken off be saved too.
  virtual state::Future<bridge::FocusSessionDto> saveSession(const QString &date, std::uint32_t minutes, bool finished,
                                                             const std::optional<QString> &taskId) = 0;
  virtual state::Future<std::uint32_t> minutes(const QString &taskId) = 0;
  virtual state::Future<QList<bridge::FocusSessionDto>> sessions() = 0;
  virtual state::Future<bridge::CraftsDto> crafts() = 0;
  // Never counts simulated days.
  virtual state::Future<FocusGain> finishGain(const QString &taskId, std::uint32_t minutes, const QString &day) = 0;
};

// An operation must not rely on this object once it has returned its future: a temporary
// CoreFocusBackend may start a call and be destroyed before the answer comes. Having no fields
// makes that work, and a field added here would need the same care.
class CoreFocusBackend final : public FocusBackend {
 public:
  state::Future<bridge::FocusSessionDto> saveSession(const QString &date, std::uint32_t minutes, bool finished,
                                                     const std::optional<QString> &taskId) override;
  state::Future<std::uint32_t> minutes(const QString &taskId) override;
  state::Future<QList<bridge::FocusSessionDto>> sessions() override;
  state::Future<bridge::CraftsDto> crafts() override;
  // Day and minutes change places on the way to the core: for "t", 25 and "2024-05-06" it gets the
  // task, the day, then 25 as 19 00 00 00. A zero count for the simulated days follows.
  state::Future<FocusGain> finishGain(const QString &taskId, std::uint32_t minutes, const QString &day) override;
};

class HabitBackend {
 public:
  virtual ~HabitBackend() = default;
  virtual state::Future<QList<bridge::HabitDto>> listHabits(const QString &today) = 0;
  virtual state::Future<QString> addHabit(const QString &name, std::uint8_t weeklyGoal) = 0;
  // Name and goal are both required, so a caller that changes one must pass the current value of
  // the other as well. The goal is 8 bits wide: a larger number is cut down in the conversion, 256
  // to 0, before the backend sees it.
  virtual state::Future<void> editHabit(const QString &habitId, const QString &name, std::uint8_t weeklyGoal) = 0;
  virtual state::Future<void> deleteHabit(const QString &habitId) = 0;
  virtual state::Future<void> setDay(const QString &habitId, const QString &day, bool done) = 0;
  // The day to change comes before today. Both are plain texts, so swapped arguments compile
  // without complaint.
  virtual state::Future<void> setPastDay(const QString &habitId, const QString &day, const QString &today,
                                         bool done) = 0;
  virtual state::Future<QList<QString>> habitDays(const QString &habitId, const QString &today) = 0;
};

class CoreHabitBackend final : public HabitBackend {
 public:
  state::Future<QList<bridge::HabitDto>> listHabits(const QString &today) override;
  state::Future<QString> addHabit(const QString &name, std::uint8_t weeklyGoal) override;
  state::Future<void> editHabit(const QString &habitId, const QString &name, std::uint8_t weeklyGoal) override;
  state::Future<void> deleteHabit(const QString &habitId) override;
  state::Future<void> setDay(const QString &habitId, const QString &day, bool done) override;
  state::Future<void> setPastDay(const QString &habitId, const QString &day, const QString &today, bool done) override;
  state::Future<QList<QString>> habitDays(const QString &habitId, const QString &today) override;
};

class WildsBackend {
 public:
  virtual ~WildsBackend() = default;
  virtual state::Future<QList<bridge::WildDto>> wilds(const QString &date) = 0;
  // The coordinates are unsigned 16-bit numbers, so a caller that computes with int must check the
  // range first: -1 would arrive as 65535. The answer is a list of the same type that wilds gives.
  virtual state::Future<QList<bridge::WildDto>> place(const QString &wild, std::uint16_t x, std::uint16_t y,
                                                      std::uint8_t turn, const QString &date) = 0;
};

class CoreWildsBackend final : public WildsBackend {
 public:
  state::Future<QList<bridge::WildDto>> wilds(const QString &date) override;
  state::Future<QList<bridge::WildDto>> place(const QString &wild, std::uint16_t x, std::uint16_t y, std::uint8_t turn,
                                              const QString &date) override;
};

class StoryBackend {
 public:
  virtual ~StoryBackend() = default;
  // Takes simulated days but no region, so a caller cannot narrow the story to one region here.
  virtual state::Future<bridge::WorldStoryDto> load(const Simulated &simulated) = 0;
};

class CoreStoryBackend final : public StoryBackend {
 public:
  state::Future<bridge::WorldStoryDto> load(const Simulated &simulated) override;
};

// Each operation answers with a DecoDto, so a caller can treat the result of a change like a fresh
// load.
class DecoBackend {
 public:
  virtual ~DecoBackend() = default;
  virtual state::Future<bridge::DecoDto> deco(const RegionArg &region) = 0;
  virtual state::Future<bridge::DecoDto> place(const QString &slot, const std::optional<bridge::DecoItemDto> &item,
                                               const RegionArg &region) = 0;
  // No style is the plain camp lantern.
  virtual state::Future<bridge::DecoDto> setLantern(const std::optional<QString> &style, const RegionArg &region) = 0;
};

class CoreDecoBackend final : public DecoBackend {
 public:
  state::Future<bridge::DecoDto> deco(const RegionArg &region) override;
  state::Future<bridge::DecoDto> place(const QString &slot, const std::optional<bridge::DecoItemDto> &item,
                                       const RegionArg &region) override;
  // The core takes the style as text and stores "camp" as no style.
  state::Future<bridge::DecoDto> setLantern(const std::optional<QString> &style, const RegionArg &region) override;
};

class DayLifeBackend {
 public:
  virtual ~DayLifeBackend() = default;
  virtual state::Future<bridge::DayLifeDto> dayLife(const RegionArg &region) = 0;
};

class CoreDayLifeBackend final : public DayLifeBackend {
 public:
  state::Future<bridge::DayLifeDto> dayLife(const RegionArg &region) override;
};

class KeepsakeBackend {
 public:
  virtual ~KeepsakeBackend() = default;
  virtual state::Future<bridge::KeepsakesDto> keepsakes(const RegionArg &region) = 0;
  // The keepsake picked up on the tile, if one waited there.
  virtual state::Future<std::optional<QString>> pick(int x, int y, const RegionArg &region) = 0;
};

class CoreKeepsakeBackend final : public KeepsakeBackend {
 public:
  state::Future<bridge::KeepsakesDto> keepsakes(const RegionArg &region) override;
  // Although x and y are int, the core gets two bytes for each: 2 and 9 go out as 02 00 09 00,
  // followed by the region. Coordinates must therefore fit in 16 bits.
  state::Future<std::optional<QString>> pick(int x, int y, const RegionArg &region) override;
};

// Each gives the core's implementation; the gate's provider comes with its sheet.
extern const state::Provider<std::shared_ptr<WorldBackend>> worldBackendProvider;
// The extern matters: a const at namespace scope is otherwise private to each source file, and
// these providers must be the same objects for the code that reads them and the test that
// overrides them.
extern const state::Provider<std::shared_ptr<FocusBackend>> focusBackendProvider;
extern const state::Provider<std::shared_ptr<HabitBackend>> habitBackendProvider;
extern const state::Provider<std::shared_ptr<WildsBackend>> wildsBackendProvider;
extern const state::Provider<std::shared_ptr<StoryBackend>> storyBackendProvider;
extern const state::Provider<std::shared_ptr<DecoBackend>> decoBackendProvider;
extern const state::Provider<std::shared_ptr<DayLifeBackend>> dayLifeBackendProvider;
extern const state::Provider<std::shared_ptr<KeepsakeBackend>> keepsakeBackendProvider;

}  // namespace brimgorn
