// A notification scheduler in memory for tests: it keeps what was scheduled (pending until the
// test delivers it), records every call, refuses what the real one refuses, and lets a test
// fail the listing of delivered notifications or hand in a response.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <utility>

#include "app/src/services/notification_scheduler.h"

namespace brimgorn::testing {

// Keeps notifications in three maps keyed by id: one-off and daily ones wait in their own maps,
// shown ones sit in a third. A test moves a one-off from waiting to shown by hand, because nothing
// here runs on a timer or advances the clock value. The pending listing reads the two waiting maps
// and the delivered listing reads the shown one. Each overridden call that returns a future builds
// it as ready or failed on the spot.
class FakeNotificationScheduler : public NotificationScheduler {
 public:
  struct Daily {
    NotificationContent content;
    std::int64_t firstAtMs = 0;
    int minute = 0;
    QByteArray zone;
  };

  // Set by the tests.
  std::int64_t nowMs = 0;  // a one-off instant must lie after it
  bool permissionStep = false;
  bool failDeliveredListing = false;
  std::optional<NotificationResponse> launch;
  std::optional<bool> allowedAnswer;
  std::function<void()> onDestroyed;

  // Seen by the tests.
  std::vector<NotificationCategory> categories;
  ResponseHandler onResponse;
  std::map<std::int64_t, std::pair<NotificationContent, std::int64_t>> scheduled;  // id -> content, instant
  std::map<std::int64_t, Daily> daily;
  std::map<std::int64_t, NotificationContent> onScreen;
  QStringList calls;  // "schedule 12", "cancel 12", "cancelAll", "daily -61001", "show 5"
  int initializations = 0;
  int launchReads = 0;
  int permissionRequests = 0;

  ~FakeNotificationScheduler() override {
    // Runs before the members are destroyed, so the hook can still read the maps and calls.
    // Calling an empty std::function would throw, hence the test.
    if (onDestroyed) onDestroyed();
  }

  // Moves a pending one on screen, as if its time had come.
  void deliver(std::int64_t id) {
    // Only one-offs are looked up; an unknown or daily id changes nothing.
    auto found = scheduled.find(id);
    if (found == scheduled.end()) return;
    // Copied before the erase, which invalidates the iterator.
    onScreen[id] = found->second.first;
    scheduled.erase(found);
  }

  state::Future<void> initialize(std::vector<NotificationCategory> given, ResponseHandler handler) override {
    ++initializations;
    categories = std::move(given);
    // Only stored: a test calls it to play a user's response. A second initialize replaces it.
    onResponse = std::move(handler);
    return state::Future<void>::ready();
  }
  bool needsPermission() const override { return permissionStep; }
  state::Future<bool> requestPermission() override {
    ++permissionRequests;
    return state::Future<bool>::ready(true);
  }
  state::Future<std::optional<bool>> allowed() override {
    return state::Future<std::optional<bool>>::ready(allowedAnswer);
  }
  state::Future<void> schedule(NotificationContent content, std::int64_t atMs) override {
    // Both checks precede the recording, so a refused request leaves calls and the map untouched.
    if (!fits(content.id)) return refused("id out of range");
    // The bound is strict: with nowMs at 1000, 1000 is refused and 1001 accepted.
    if (atMs <= nowMs) return refused("instant not in the future");
    calls << QStringLiteral("schedule %1").arg(content.id);
    const std::int64_t id = content.id;
    // Scheduling an id again replaces its entry, while calls keeps both lines.
    scheduled[id] = {std::move(content), atMs};
    return state::Future<void>::ready();
  }
  state::Future<void> scheduleDaily(NotificationContent content, std::int64_t firstAtMs, int minuteOfDay,
                                    QTimeZone zone) override {
    if (!fits(content.id)) return refused("id out of range");
    calls << QStringLiteral("daily %1").arg(content.id);
    const std::int64_t id = content.id;
    // The zone is kept as its id bytes, so a test can compare it directly.
    daily[id] = {std::move(content), firstAtMs, minuteOfDay, zone.id()};
    return state::Future<void>::ready();
  }
  state::Future<void> show(NotificationContent content) override {
    calls << QStringLiteral("show %1").arg(content.id);
    const std::int64_t id = content.id;
    onScreen[id] = std::move(content);
    return state::Future<void>::ready();
  }
  state::Future<std::vector<PendingNotification>> pending() override {
    std::vector<PendingNotification> out;
    // One-offs come first, then daily ones, each group in ascending id order, not by instant.
    for (const auto &[id, entry] : scheduled) {
      out.push_back({id, entry.first.title, entry.first.body, entry.first.payload});
    }
    for (const auto &[id, entry] : daily)
      out.push_back({id, entry.content.title, entry.content.body, entry.content.payload});
    return state::Future<std::vector<PendingNotification>>::ready(std::move(out));
  }
  state::Future<std::vector<DeliveredNotification>> delivered() override {
    // The flag stays set until the test clears it, and onScreen is kept meanwhile.
    if (failDeliveredListing) {
      return state::Future<std::vector<DeliveredNotification>>::failed(
          std::make_exception_ptr(std::runtime_error("no listing")));
    }
    std::vector<DeliveredNotification> out;
    for (const auto &[id, content] : onScreen) out.push_back({id, content.payload});
    return state::Future<std::vector<DeliveredNotification>>::ready(std::move(out));
  }
  state::Future<void> cancel(std::int64_t id) override {
    calls << QStringLiteral("cancel %1").arg(id);
    // Erasing an absent id does nothing, so cancel succeeds for unknown ids too.
    scheduled.erase(id);
    daily.erase(id);
    onScreen.erase(id);
    return state::Future<void>::ready();
  }
  state::Future<void> cancelAllPending() override {
    calls << QStringLiteral("cancelAll");
    // onScreen is left alone: what was already shown stays listed as delivered.
    scheduled.clear();
    daily.clear();
    return state::Future<void>::ready();
  }
  state::Future<std::optional<NotificationResponse>> launchResponse() override {
    ++launchReads;
    // Reading does not clear launch, so repeated reads give the same answer.
    return state::Future<std::optional<NotificationResponse>>::ready(launch);
  }

 private:
  // Takes 64 bits so that 2147483648 is seen as too large instead of being narrowed first.
  static bool fits(std::int64_t id) { return id >= INT32_MIN && id <= INT32_MAX; }
  // Callers meet a refusal through the future, not as an exception thrown from the call.
  static state::Future<void> refused(const char *why) {
    return state::Future<void>::failed(std::make_exception_ptr(NotificationRefused(why)));
  }
};

}  // namespace brimgorn::testing
