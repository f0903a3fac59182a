// The reminders' tests share this fixture: the real core (copied beside the program) on a temp
// store in Asia/Ho_Chi_Minh (the process's local zone too, so that the interface's snooze
// targets and the core's agree), temp preferences, a manual clock and Reminders on a fake
// scheduler, the one service of the fixture's services (appServicesProvider's override).
#pragma once

#include <QSettings>

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <optional>

#include "app/src/bridge/operations.h"
#include "app/src/core/bootstrap.h"
#include "app/src/core/device_timezone.h"
#include "app/src/core/testing/manual_clock.h"
#include "app/src/services/action_queue.h"
#include "app/src/services/app_services.h"
#include "app/src/services/notifications.h"
#include "app/src/services/testing/fake_notification_scheduler.h"
#include "tests/support/await.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temp_settings.h"

namespace brimgorn::testing {

inline constexpr char kRemindersZone[] = "Asia/Ho_Chi_Minh";
// Tuesday 7 May 2024 at midnight in Ho Chi Minh City (UTC+7), in ms.
inline constexpr std::int64_t kMay7 = 1715014800000;
inline constexpr std::int64_t kHourMs = 3600000;

class RemindersCore : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    qputenv("TZ", kRemindersZone);
    tzset();
    if (!bridge::CoreBridge::shared().isInitialised()) await(bridge::CoreBridge::shared().init());
  }

  RemindersCore() {
    key = await(bridge::app::generateDbKey());
    await(bridge::app::openStore(QString::fromStdString((dir / "gornbrim.db").string()), key,
                                 QString::fromLatin1(kRemindersZone)));
    list = await(bridge::app::createList("Errands"));
  }
  ~RemindersCore() override {
    try {
      await(bootstrap::closeStore(storeState));
    } catch (...) {
    }
  }

  // A task due at `hour`:00 on 7 May with a reminder at the due time (and a daily rule when asked).
  bridge::TaskDto task(const QString &title, int hour, std::optional<QString> rrule = std::nullopt) {
    const bridge::TaskDto made = await(bridge::app::createTask(list.id, title));
    bridge::TaskEditDto edit;
    edit.due = bridge::DueDto{"2024-05-07", QStringLiteral("%1:00").arg(hour, 2, 10, QChar('0')),
                              QString::fromLatin1(kRemindersZone)};
    edit.reminders = QList<std::int32_t>{0};
    edit.rrule = std::move(rrule);
    return await(bridge::app::updateTask(made.id, edit));
  }
  // The core's reminders from the clock's now on.
  QList<bridge::ReminderDto> upcoming(const QList<bridge::HabitReminderTimeDto> &habits = {}) {
    return await(bridge::app::upcomingRemindersWithHabits(clock.nowMs(), habits));
  }
  void pass() {
    scheduler().nowMs = clock.nowMs();
    await(reminders.reschedule());
  }
  FakeNotificationScheduler &scheduler() {
    reminders.scheduler();
    return *fake;
  }
  QStringList queue() { return QSettings().value(QLatin1String(ActionQueue::kKey)).toStringList(); }

  gornbrim::testing::TempDir dir;
  StoreState storeState;
  TempSettings settings;
  bridge::SecretBytes key;
  bridge::ListDto list;
  ManualClock clock{kMay7 + 8 * kHourMs};                                     // 7 May, 08:00 local
  std::optional<QString> platformZone = QString::fromLatin1(kRemindersZone);  // what the device says
  // What the reminders' queue applies each answer with; empty: the core's call.
  ActionQueue::Apply apply;
  FakeNotificationScheduler *fake = nullptr;
  std::shared_ptr<AppServices> services = [this] {
    auto made = std::make_shared<AppServices>();
    made->reminders = std::make_unique<Reminders>(
        [this](Clock &) {
          auto scheduler = std::make_unique<FakeNotificationScheduler>();
          fake = scheduler.get();
          return scheduler;
        },
        clock, std::make_shared<bootstrap::DeviceZone>([this] { return platformZone; }),
        [this](const PendingAction &action) { return apply ? apply(action) : ActionQueue::applyWithCore(action); });
    return made;
  }();
  Reminders &reminders = *services->reminders;
  state::Override servicesOverride() const { return appServicesProvider.overrideWithValue(services); }
};

// Passes on that fixture, with a task's notification id and the morning reminder switched on.
class ReminderPasses : public RemindersCore {
 protected:
  std::int64_t idOf(const bridge::TaskDto &t) {
    for (const bridge::ReminderDto &r : upcoming()) {
      if (r.targetId == t.id) return r.notificationId;
    }
    ADD_FAILURE() << "no reminder";
    return 0;
  }
  void morningOn() { QSettings().setValue("brimgorn.vevara.remind_morning", true); }
};

}  // namespace brimgorn::testing
