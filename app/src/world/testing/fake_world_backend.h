// A WorldBackend whose every call waits until the test settles it: each call is logged as one
// line ("world two [2024-05-08]") and queued per operation, so a test decides when and how each
// answer lands. The calls nobody settles fail with BrokenPromise when the fake goes.
#pragma once

#include <QStringList>

#include <deque>
#include <exception>
#include <stdexcept>
#include <utility>

#include "app/src/state/future.h"
#include "app/src/world/backend.h"

namespace brimgorn::world_testing {

// A first-in, first-out queue of open promises for one kind of answer. next() adds a promise and
// hands out its future; settle() and fail() use up the oldest one. Answers within a queue
// therefore land in call order, while separate queues can be answered in any order.
template <class T>
class Pending {
 public:
  state::Future<T> next() {
    _promises.emplace_back();
    return _promises.back().future();
  }
  // Counts the calls not yet answered, so a test can check that a call is open before settling it.
  std::size_t waiting() const { return _promises.size(); }
  // Takes any number of values, so a Pending<void> is settled with no argument and the others with
  // their result.
  template <class... V>
  void settle(V &&...value) {
    // The promise leaves the queue before it is resolved, so if resolving leads to another call,
    // that call joins a queue that no longer holds this one.
    state::Promise<T> first = take();
    first.resolve(std::forward<V>(value)...);
  }
  void fail(const char *why = "the store failed") {
    state::Promise<T> first = take();
    first.fail(std::runtime_error(why));
  }

 private:
  // Throws when nothing waits, so settling a call that was never made fails at that point instead
  // of reading an empty deque. The front is copied first because pop_front destroys it.
  state::Promise<T> take() {
    if (_promises.empty()) throw std::logic_error("no call waits");
    state::Promise<T> first = _promises.front();
    _promises.pop_front();
    return first;
  }
  std::deque<state::Promise<T>> _promises;
};

// A call without a region is logged as "-", which keeps the number of words in the line the same.
inline QString argText(const RegionArg &region) { return region.value_or(QStringLiteral("-")); }
// Two days a and b become "[a,b]" and no days become "[]".
inline QString argText(const Simulated &days) {
  return QLatin1Char('[') + days.join(QLatin1Char(',')) + QLatin1Char(']');
}

// Most calls write their log line at once and then return the future of a queued promise, so the
// log shows calls made, not calls answered. aimTile logs nothing and returns a default tile; today
// and the two story calls come back already failed.
class FakeWorldBackend final : public WorldBackend {
 public:
  QStringList log;
  // Both carry a WorldDto but wait separately, so a build can be settled while a world load is
  // still open.
  Pending<bridge::WorldDto> worlds, builds;
  Pending<bridge::RegionDto> regionLoads;
  Pending<QList<bridge::RegionSummaryDto>> summaries;
  Pending<bridge::RevealDto> reveals;
  Pending<bridge::LitDto> lits;
  // Shared by lightGain and habitLightGain: settling answers the older call of either kind, and
  // the log tells which it was.
  Pending<std::uint32_t> gains;
  Pending<void> enables;
  Pending<bool> lows, imports;
  // One queue for three operations, answered in the order they were called.
  Pending<bridge::TaskDto> tasks;  // lantern and milestone edits

  state::Future<bridge::WorldDto> world(const RegionArg &region, const Simulated &simulated) override {
    log << "world " + argText(region) + " " + argText(simulated);
    return worlds.next();
  }
  state::Future<bridge::RegionDto> region(const RegionArg &region) override {
    log << "region " + argText(region);
    return regionLoads.next();
  }
  state::Future<QList<bridge::RegionSummaryDto>> regions() override {
    log << "regions";
    return summaries.next();
  }
  state::Future<bridge::RevealDto> reveal(Tile tile, const RegionArg &region, const Simulated &simulated) override {
    // Tile 2,1 with no region and no simulated days gives "reveal 2,1 - []".
    log << QStringLiteral("reveal %1 %2 ").arg(tileKey(tile), argText(region)) + argText(simulated);
    return reveals.next();
  }
  state::Future<bridge::WorldDto> build(const QString &building, const RegionArg &region,
                                        const Simulated &simulated) override {
    log << "build " + building + " " + argText(region) + " " + argText(simulated);
    return builds.next();
  }
  state::Future<bridge::LitDto> revealMany(const Simulated &simulated, std::optional<Tile> aim) override {
    log << "revealMany " + argText(simulated) + " " + (aim ? tileKey(*aim) : QStringLiteral("-"));
    return lits.next();
  }
  Tile aimTile(bridge::AimDto) override { return {}; }
  state::Future<std::uint32_t> lightGain(const QString &taskId, const Simulated &simulated) override {
    log << "lightGain " + taskId + " " + argText(simulated);
    return gains.next();
  }
  state::Future<std::uint32_t> habitLightGain(const QString &habitId, const QString &day,
                                              const Simulated &simulated) override {
    log << "habitLightGain " + habitId + " " + day + " " + argText(simulated);
    return gains.next();
  }
  state::Future<void> setEnabled(bool enabled) override {
    // The bool is formatted as a number, so the line ends in 1 or 0. The same goes for
    // setMilestone.
    log << QStringLiteral("setEnabled %1").arg(enabled);
    return enables.next();
  }
  state::Future<bool> lowWater() override {
    log << "lowWater";
    return lows.next();
  }
  state::Future<bridge::TodayDto> today(const Simulated &) override {
    return state::Future<bridge::TodayDto>::failed(std::make_exception_ptr(std::logic_error("not asked here")));
  }
  state::Future<QList<bridge::StoryLineDto>> eveningStory(const QString &, std::uint32_t, const QList<QString> &,
                                                          const Simulated &) override {
    return state::Future<QList<bridge::StoryLineDto>>::failed(
        std::make_exception_ptr(std::logic_error("not asked here")));
  }
  state::Future<QList<bridge::StoryLineDto>> weekStory(const QString &, std::uint32_t, const QList<QString> &,
                                                       const Simulated &) override {
    return state::Future<QList<bridge::StoryLineDto>>::failed(
        std::make_exception_ptr(std::logic_error("not asked here")));
  }
  state::Future<bool> importPrototype(const QList<Building> &buildings, const QList<QString> &found,
                                      const std::optional<QString> &landmark, const QList<Tile> &tiles) override {
    QStringList built, keys;
    for (Building b : buildings) built << buildingId(b);
    for (Tile t : tiles) keys << tileKey(t);
    // The line puts tiles first, unlike the parameters. Tile keys contain a comma and are
    // therefore joined by spaces: tiles 2,0 and 2,1 with the find clover and nothing else give
    // "import [2,0 2,1] [clover] [] -".
    log << "import [" + keys.join(' ') + "] [" + found.join(',') + "] [" + built.join(',') + "] " +
               landmark.value_or("-");
    return imports.next();
  }
  state::Future<bridge::TaskDto> lightLantern(const QString &taskId, const std::optional<QString> &day) override {
    // A missing day is logged as the word "today"; no date is worked out here.
    log << "light " + taskId + " " + day.value_or("today");
    return tasks.next();
  }
  state::Future<bridge::TaskDto> unlightLantern(const QString &taskId) override {
    log << "unlight " + taskId;
    return tasks.next();
  }
  state::Future<bridge::TaskDto> setMilestone(const QString &taskId, bool milestone) override {
    log << QStringLiteral("milestone %1 %2").arg(taskId).arg(milestone);
    return tasks.next();
  }
  // The log since the last take, emptied.
  QStringList take() { return std::exchange(log, {}); }
};

}  // namespace brimgorn::world_testing
