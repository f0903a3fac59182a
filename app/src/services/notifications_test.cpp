// Reminder notifications: the pure planning, and the passes on a fake scheduler against the real
// core on a temp store.
#include "app/src/services/notifications.h"

#include <QSettings>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <limits>

#include "app/src/core/language.h"
#include "app/src/core/providers.h"
#include "app/src/services/testing/reminders_fixture.h"

namespace brimgorn {
namespace {

using testing::await;
using testing::kHourMs;
using testing::kMay7;
using testing::ReminderPasses;
using namespace std::chrono_literals;

// Fixed locales, so the expected texts hold whatever language the machine runs in.
const l10n::AppLocalizations &english() { return l10n::lookupAppLocalizations(QLocale("en")); }
const l10n::AppLocalizations &vietnamese() { return l10n::lookupAppLocalizations(QLocale("vi")); }

// ---- pure parts ---------------------------------------------------------------------------------

TEST(ReminderPayloadText, RoundTripsInKeyOrderAndRefusesMalformedTexts) {
  const ReminderPayload full{"t-1", 1715050800000, "2024-05-07", "Buy milk", true};
  EXPECT_EQ(full.encode(), R"({"t":"t-1","a":1715050800000,"o":"2024-05-07","n":"Buy milk","h":true})");
  EXPECT_EQ(ReminderPayload::decode(full.encode()), full);
  // Absent optionals and a false h leave no key behind, so the shortest text is just t and a.
  const ReminderPayload bare{"t-2", 5, std::nullopt, std::nullopt, false};
  EXPECT_EQ(bare.encode(), R"({"t":"t-2","a":5})");
  EXPECT_EQ(ReminderPayload::decode(bare.encode()), bare);

  struct Case {
    std::optional<QString> text;
    std::optional<ReminderPayload> decoded;
  };
  // A wrong type in t, a, o or n refuses the whole text, and so does a fraction such as 5.5 for a.
  // The flag h is lenient: anything but a real true reads as false. Unknown keys such as z are
  // skipped.
  for (const Case &c : std::initializer_list<Case>{
           {std::nullopt, std::nullopt},
           {"", std::nullopt},
           {"group", std::nullopt},
           {"vevara.morning", std::nullopt},
           {R"(["t","a"])", std::nullopt},
           {R"({"a":5})", std::nullopt},
           {R"({"t":1,"a":5})", std::nullopt},
           {R"({"t":"x","a":"5"})", std::nullopt},
           {R"({"t":"x","a":5.5})", std::nullopt},
           {R"({"t":"x","a":5,"o":7})", std::nullopt},
           {R"({"t":"x","a":5,"n":null})", std::nullopt},
           {R"({"t":"x","a":5,"h":1})", ReminderPayload{"x", 5, std::nullopt, std::nullopt, false}},
           {R"({"t":"x","a":5,"h":"true"})", ReminderPayload{"x", 5, std::nullopt, std::nullopt, false}},
           {R"({"t":"x","a":5,"h":false,"z":1})", ReminderPayload{"x", 5, std::nullopt, std::nullopt, false}},
       }) {
    SCOPED_TRACE(c.text.value_or("(none)").toStdString());
    EXPECT_EQ(ReminderPayload::decode(c.text), c.decoded);
  }
}

// Both maps go from an id to a text describing the entry, and the texts are simply compared. In
// the mixed row, 1 is wanted no more and is cancelled, 2 is equal and left alone, 3 differs ("c"
// against "C") and 4 is new, so both are scheduled.
TEST(PlanSchedule, SchedulesNewAndChangedAndCancelsWhatIsNoLongerWanted) {
  struct Case {
    const char *name;
    std::map<std::int64_t, QString> existing, desired;
    // Its first list holds the ids to cancel, the second the ids to schedule. A changed entry
    // stands only in the second: scheduling under the same id replaces it.
    notifications::SchedulePlan plan;
  };
  for (const Case &c : std::initializer_list<Case>{
           {"nothing either side", {}, {}, {}},
           {"all new", {}, {{1, "a||p"}, {2, "b|x|q"}}, {{}, {1, 2}}},
           {"unchanged, body-less too", {{1, "a||p"}, {2, "b|x|q"}}, {{1, "a||p"}, {2, "b|x|q"}}, {}},
           {"changed text", {{1, "a||p"}}, {{1, "a|Time|p"}}, {{}, {1}}},
           {"gone", {{1, "a||p"}, {3, "c||r"}}, {{1, "a||p"}}, {{3}, {}}},
           {"mixed", {{1, "a"}, {2, "b"}, {3, "c"}}, {{2, "b"}, {3, "C"}, {4, "d"}}, {{1}, {3, 4}}},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(notifications::planSchedule(c.existing, c.desired), c.plan);
  }
}

// Each of the two ids lands in exactly one half of the plan: planned, or cancelled. The cancel is
// listed whether or not that reminder was ever scheduled, as the plan knows nothing of the
// scheduler's state.
TEST(DailyPlan, PlansOnlyWhatTheWorldAndItsSwitchAllowAndCancelsTheRest) {
  const DailyReminder morning{notifications::kMorningId, 450, "Your Lantern is waiting", "vevara.morning"};
  const DailyReminder evening{notifications::kEveningId, 1260, "The campfire is lit", "vevara.evening"};
  struct Case {
    DailyChoice choice;
    bool world;
    notifications::DailyPlan plan;
  };
  // The first row has both switches on but no world, and the world wins: both are cancelled and
  // nothing is planned.
  for (const Case &c : std::initializer_list<Case>{
           {{true, 450, true, 1260}, false, {{-61001, -61002}, {}}},
           {{false, 450, false, 1260}, true, {{-61001, -61002}, {}}},
           {{true, 450, false, 1260}, true, {{-61002}, {morning}}},
           {{false, 450, true, 1260}, true, {{-61001}, {evening}}},
           {{true, 450, true, 1260}, true, {{}, {morning, evening}}},
       }) {
    EXPECT_EQ(notifications::dailyPlan(c.choice, english(), c.world), c.plan);
  }
  // Both switches and the world are on, so planned holds two entries, the morning one first; the
  // indexes below rely on that.
  const notifications::DailyPlan vi = notifications::dailyPlan({true, 480, true, 1200}, vietnamese(), true);
  EXPECT_EQ(vi.planned[0].title, "Ngọn đèn đang chờ");
  EXPECT_EQ(vi.planned[1].title, "Lửa trại đã nhóm");
}

TEST(DailyChoiceRead, TakesTheStoredSettingsWithTheirDefaults) {
  testing::TempSettings settings;
  // With no key stored, both reminders are off and their times are 480 and 1200.
  EXPECT_EQ(DailyChoice::read(), (DailyChoice{false, 480, false, 1200}));
  QSettings().setValue("brimgorn.vevara.remind_morning", true);
  QSettings().setValue("brimgorn.vevara.remind_evening_at", 1290);
  // Only two of the four keys were written, so the morning time and the evening switch still come
  // from the defaults.
  EXPECT_EQ(DailyChoice::read(), (DailyChoice{true, 480, false, 1290}));
}

// Hiding titles changes three things at once: a neutral title, no body, and no n in the payload,
// since the name would otherwise still travel with the notification. The fields t, a, o and h
// stay, so a response can still be matched to its task or habit day.
TEST(ReminderContentAndCategories, FollowTheLanguageAndTheHiddenTitles) {
  const bridge::ReminderDto task{7, "t-1", "Buy milk", 1000, false, std::nullopt};
  const bridge::ReminderDto habit{8, "h-1", "Stretch", 2000, true, "2024-05-07"};
  struct Case {
    const bridge::ReminderDto *reminder;
    const l10n::AppLocalizations *texts;
    bool hidden;
    notifications::ReminderContent content;
  };
  for (const Case &c : std::initializer_list<Case>{
           {&task, &english(), false, {"Buy milk", "Time for this task", R"({"t":"t-1","a":1000,"n":"Buy milk"})"}},
           {&task,
            &vietnamese(),
            false,
            {"Buy milk", "Tới giờ cho việc này rồi", R"({"t":"t-1","a":1000,"n":"Buy milk"})"}},
           {&task, &english(), true, {"A task is due", std::nullopt, R"({"t":"t-1","a":1000})"}},
           {&task, &vietnamese(), true, {"Có một việc tới giờ", std::nullopt, R"({"t":"t-1","a":1000})"}},
           {&habit,
            &english(),
            false,
            {"Stretch", "Not done yet today", R"({"t":"h-1","a":2000,"o":"2024-05-07","n":"Stretch","h":true})"}},
           {&habit,
            &vietnamese(),
            false,
            {"Stretch", "Hôm nay chưa làm", R"({"t":"h-1","a":2000,"o":"2024-05-07","n":"Stretch","h":true})"}},
           {&habit,
            &english(),
            true,
            {"A habit is waiting for today", std::nullopt, R"({"t":"h-1","a":2000,"o":"2024-05-07","h":true})"}},
           {&habit,
            &vietnamese(),
            true,
            {"Có một thói quen hôm nay chưa làm", std::nullopt, R"({"t":"h-1","a":2000,"o":"2024-05-07","h":true})"}},
       }) {
    EXPECT_EQ(notifications::reminderContent(*c.reminder, *c.texts, c.hidden), c.content);
  }

  // Flattens each action to "id=label", so one comparison covers the ids, the labels and their
  // order.
  auto labels = [](const NotificationCategory &category) {
    QStringList out;
    for (const NotificationAction &a : category.actions) out << a.id + "=" + a.label;
    return out;
  };
  EXPECT_EQ(notifications::reminderCategory(english()).id, "reminder");
  EXPECT_EQ(labels(notifications::reminderCategory(english())),
            QStringList({"done=Done", "snooze.hour=1 hour", "snooze.tonight=Tonight", "snooze.tomorrow=Tomorrow"}));
  // The ids are the same in both languages and only the labels differ, so a response means the
  // same after a change of language.
  EXPECT_EQ(labels(notifications::reminderCategory(vietnamese())),
            QStringList({"done=Xong", "snooze.hour=1 giờ", "snooze.tonight=Tối nay", "snooze.tomorrow=Ngày mai"}));
  EXPECT_EQ(notifications::habitReminderCategory(english()).id, "habit_reminder");
  // A habit offers done alone, without the snoozes a task has.
  EXPECT_EQ(labels(notifications::habitReminderCategory(vietnamese())), QStringList({"done=Xong"}));
}

// A bad entry costs only itself, while a text that is not a JSON object gives an empty map. In the
// fourth row, the string "700", 7.5 and null are dropped, and 0 is kept because it is a valid
// minute, midnight.
TEST(HabitReminderMap, ReadsOnlyTextKeysWithIntegersAndSavesChanges) {
  testing::TempSettings settings;
  struct Case {
    std::optional<QString> stored;
    std::map<QString, int> map;
  };
  // The values 66136 and -65536 are picked for what wrapping at 65536 would make of them: 600 and
  // 0, both ordinary minutes, so a wrong reminder would go unnoticed.
  for (const Case &c : std::initializer_list<Case>{
           {std::nullopt, {}},
           {"not json", {}},
           {"[1,2]", {}},
           {R"({"a":600,"b":"700","c":7.5,"d":null,"e":0})", {{"a", 600}, {"e", 0}}},
           // Only minutes of a day: others would wrap on their way to the core.
           {R"({"a":1439,"b":1440,"c":-1,"d":66136,"e":-65536})", {{"a", 1439}}},
       }) {
    if (c.stored) {
      QSettings().setValue(HabitReminders::kKey, *c.stored);
    } else {
      // Removing the key tests a missing setting rather than an empty one.
      QSettings().remove(HabitReminders::kKey);
    }
    EXPECT_EQ(notifications::readHabitReminders(), c.map);
  }

  QSettings().setValue(HabitReminders::kKey, R"({"a":600})");
  // Created after the setting is written, so the provider's first read finds a at 600.
  state::Container container;
  EXPECT_EQ(container.read(notifications::habitRemindersProvider), (std::map<QString, int>{{"a", 600}}));
  container.notifier(notifications::habitRemindersProvider)->set("b", 420);
  // Setting no value erases the entry. The two checks below differ: the first reads the provider's
  // state, the second reads the settings again, so a change that reached only one of them would
  // show.
  container.notifier(notifications::habitRemindersProvider)->set("a", std::nullopt);
  EXPECT_EQ(container.read(notifications::habitRemindersProvider), (std::map<QString, int>{{"b", 420}}));
  EXPECT_EQ(notifications::readHabitReminders(), (std::map<QString, int>{{"b", 420}}));
}

// ---- passes against the real core ----------------------------------------------------------------

TEST_F(ReminderPasses, TheFirstPassRebuildsEverythingAndLaterPassesTouchOnlyWhatChanged) {
  const bridge::TaskDto milk = task("Buy milk", 10);
  const bridge::TaskDto call = task("Call Lan", 12);
  morningOn();
  await(reminders.setVevara(true));
  ASSERT_TRUE(scheduler().daily.contains(notifications::kMorningId));
  // A stray one from an earlier run.
  scheduler().scheduled[4242] = {{4242, "old", std::nullopt, "{}", std::nullopt}, kMay7 + 20 * kHourMs};
  // Drops the calls made by the set-up above, so the list compared below belongs to the pass
  // alone.
  scheduler().calls.clear();

  pass();
  const std::int64_t milkId = idOf(milk), callId = idOf(call);
  // The stray 4242 gets no cancel of its own, as cancelAll has already removed it. The evening
  // reminder is switched off and is cancelled by id all the same, because the daily plan lists it
  // without looking at what is scheduled.
  EXPECT_EQ(scheduler().calls,
            QStringList({"cancelAll", QStringLiteral("schedule %1").arg(milkId),
                         QStringLiteral("schedule %1").arg(callId), "cancel -61002", "daily -61001"}))
      << "the daily one again, forced";
  EXPECT_EQ(scheduler().scheduled.at(milkId).second, kMay7 + 10 * kHourMs);
  EXPECT_EQ(scheduler().scheduled.at(milkId).first.category, "reminder");
  // The signature that lets the next pass leave unchanged entries alone.
  EXPECT_EQ(QSettings().value("gornbrim.notif_setup").toString(), "exactAllowWhileIdle|Asia/Ho_Chi_Minh");

  scheduler().calls.clear();
  pass();
  EXPECT_EQ(scheduler().calls, QStringList()) << "nothing changed";

  // The edit goes straight to the core and schedules nothing by itself; the next pass finds it by
  // comparing.
  await(bridge::app::updateTask(call.id, [] {
    bridge::TaskEditDto edit;
    edit.title = "Call Minh";
    return edit;
  }()));
  pass();
  // One schedule and no cancel: the id is the same, so the new text replaces the old entry. The
  // daily reminder is not touched either.
  EXPECT_EQ(scheduler().calls, QStringList({QStringLiteral("schedule %1").arg(callId)}));
  EXPECT_EQ(scheduler().scheduled.at(callId).first.title, "Call Minh");

  // Another device zone: a full rebuild again.
  platformZone = QString("Europe/Berlin");
  scheduler().calls.clear();
  pass();
  ASSERT_FALSE(scheduler().calls.isEmpty());
  EXPECT_EQ(scheduler().calls.front(), "cancelAll");
  EXPECT_TRUE(scheduler().daily.contains(notifications::kMorningId));
  // The daily entry carries its zone, so without the rebuild it would go on firing by the old one.
  EXPECT_EQ(scheduler().daily.at(notifications::kMorningId).zone, "Europe/Berlin");
  EXPECT_EQ(QSettings().value("gornbrim.notif_setup").toString(), "exactAllowWhileIdle|Europe/Berlin");
}

// One response runs the whole chain: the action is queued, applied to the core and taken off the
// queue, and the pass then plans from a core that already knows the task is done. Asking the core
// first would keep the reminder on screen as still valid.
TEST_F(ReminderPasses, DoneOnAReminderIsAppliedInTheSamePassBeforeTheCoreIsAsked) {
  const bridge::TaskDto milk = task("Buy milk", 10);
  pass();
  const std::int64_t id = idOf(milk);
  ASSERT_TRUE(scheduler().scheduled.contains(id));
  // Five seconds past the 10:00 fire instant, so the reminder counts as fired and not as one still
  // ahead.
  clock.setNowMs(kMay7 + 10 * kHourMs + 5000);
  scheduler().deliver(id);
  // Taken as a copy: the entry on screen is withdrawn while the response is handled, and a
  // reference into it would dangle.
  const QString payload = scheduler().onScreen.at(id).payload;

  await(reminders.handleResponse({"done", payload}));
  EXPECT_TRUE(await(bridge::app::getTask(milk.id)).done);
  EXPECT_FALSE(scheduler().scheduled.contains(id));
  EXPECT_FALSE(scheduler().onScreen.contains(id)) << "withdrawn as stale";
  EXPECT_FALSE(QSettings().contains(ActionQueue::kKey));

  // A click on the notification itself queues nothing.
  await(reminders.handleResponse({kDefaultNotificationAction, payload}));
  EXPECT_FALSE(QSettings().contains(ActionQueue::kKey));
}

TEST_F(ReminderPasses, WithoutRemindersNoPromptIsRaisedAndEveryPendingOneIsCancelled) {
  scheduler().permissionStep = true;
  const bridge::TaskDto milk = task("Buy milk", 10);
  pass();
  EXPECT_TRUE(reminders.permissionPrompt.value()) << "a platform that asks first";
  // Looked up while the task still exists; the cancel after its deletion is checked against this
  // id.
  const std::int64_t id = idOf(milk);
  await(reminders.postponePermission());
  EXPECT_FALSE(reminders.permissionPrompt.value());

  await(bridge::app::deleteTask(milk.id));
  clock.setNowMs(clock.nowMs() + 73 * kHourMs);  // the pause is over, yet nothing to remind of
  scheduler().calls.clear();
  pass();
  EXPECT_FALSE(reminders.permissionPrompt.value());
  // The single call is the cancel, so a pass with nothing to remind of does not touch the daily
  // reminders.
  EXPECT_EQ(scheduler().calls, QStringList({QStringLiteral("cancel %1").arg(id)}));
  EXPECT_TRUE(scheduler().scheduled.empty());

  // This desktop has no permission step: reminders never raise the prompt.
  scheduler().permissionStep = false;
  // Clears the pause left by postponePermission, so that only the missing permission step can
  // explain why the prompt stays down.
  QSettings().remove("gornbrim.notifications_later");
  // Set back to 08:00 on 7 May: the clock stood 73 hours on, where a reminder for 20:00 that day
  // would lie in the past and not be scheduled.
  clock.setNowMs(kMay7 + 8 * kHourMs);
  task("Call Lan", 20);
  pass();
  EXPECT_EQ(scheduler().scheduled.size(), 1u);
  EXPECT_FALSE(reminders.permissionPrompt.value());
}

TEST_F(ReminderPasses, HiddenTitlesRescheduleEveryReminderWithNeutralTextsAndNoNames) {
  const bridge::TaskDto milk = task("Buy milk", 10);
  const QString habit = await(bridge::habit::addHabit("Stretch", 7));
  // Minute 660 is 11:00 (660 / 60), the instant checked below for today's occurrence.
  QSettings().setValue(HabitReminders::kKey, QStringLiteral(R"({"%1":660})").arg(habit));
  pass();
  // Not a fixed number, since one habit brings an entry for each day ahead.
  const std::size_t count = scheduler().scheduled.size();
  ASSERT_GE(count, 2u) << "the task, and the habit on each day ahead";
  reminders.setHideTitles(true);
  EXPECT_TRUE(reminders.hideTitles());
  scheduler().calls.clear();
  pass();
  // Hiding titles alters the text of every entry but neither the ids nor the signature, so there
  // is one schedule per entry and no cancelAll.
  EXPECT_EQ(static_cast<std::size_t>(scheduler().calls.size()), count) << "every one again";
  for (const auto &[id, entry] : scheduler().scheduled) {
    const NotificationContent &c = entry.first;
    const std::optional<ReminderPayload> payload = ReminderPayload::decode(c.payload);
    ASSERT_TRUE(payload);
    EXPECT_FALSE(payload->n);
    EXPECT_FALSE(c.body);
    if (payload->h) {
      EXPECT_EQ(c.title, "A habit is waiting for today");
      EXPECT_EQ(c.category, "habit_reminder");
      EXPECT_EQ(payload->t, habit);
      // The other habit entries carry later days and fire later, so the 11:00 of 7 May holds for
      // this one only.
      if (payload->o == "2024-05-07") {
        EXPECT_EQ(entry.second, kMay7 + 11 * kHourMs);
      }
    } else {
      EXPECT_EQ(c.title, "A task is due");
      EXPECT_EQ(payload->t, milk.id);
    }
  }
}

// Three reminders go stale in three ways: a task completed, a habit done for the day, and a habit
// whose reminder was taken out of the settings. An open task and a habit not yet done stay on
// screen.
TEST_F(ReminderPasses, StaleDeliveredRemindersAreWithdrawnAndOthersNeverAre) {
  const bridge::TaskDto done = task("Buy milk", 9);
  const bridge::TaskDto kept = task("Call Lan", 9);
  const QString stretched = await(bridge::habit::addHabit("Stretch", 7));
  const QString dropped = await(bridge::habit::addHabit("Read", 7));
  const QString waiting = await(bridge::habit::addHabit("Walk", 7));
  QSettings().setValue(HabitReminders::kKey,
                       QStringLiteral(R"({"%1":540,"%2":540,"%3":540})").arg(stretched, dropped, waiting));
  pass();
  // Today's five, at 09:00.
  std::map<QString, std::int64_t> ids;
  // The habits also have entries on later days; keeping only those at 09:00 today leaves one id
  // per target, two tasks and three habits.
  for (const auto &[id, entry] : scheduler().scheduled) {
    if (entry.second == kMay7 + 9 * kHourMs) ids[ReminderPayload::decode(entry.first.payload)->t] = id;
  }
  ASSERT_EQ(ids.size(), 5u);
  // A minute past 09:00, so the five have fired before they are put on screen.
  clock.setNowMs(kMay7 + 9 * kHourMs + 60000);
  for (const auto &[target, id] : ids) scheduler().deliver(id);
  // What no pass may touch: the daily ones, group notices and whatever carries no payload.
  scheduler().onScreen[notifications::kMorningId] = {notifications::kMorningId, "Lantern", {}, "vevara.morning", {}};
  scheduler().onScreen[77] = {77, "Group", {}, "group", {}};
  scheduler().onScreen[78] = {78, "Other", {}, "", {}};

  await(bridge::app::completeReminded(done.id, std::nullopt, std::nullopt));
  await(bridge::habit::setHabitDay(stretched, "2024-05-07", true));
  // The dropped habit is left out of the map, which is all that ends its reminder; the habit
  // itself still exists.
  QSettings().setValue(HabitReminders::kKey, QStringLiteral(R"({"%1":540,"%2":540})").arg(stretched, waiting));
  pass();
  std::set<std::int64_t> left;
  for (const auto &[id, content] : scheduler().onScreen) left.insert(id);
  // Ids 77 and 78 stay although no task or habit stands behind them: their payloads, "group" and
  // an empty text, do not decode as reminders, and nor does that of the daily one.
  EXPECT_EQ(left, (std::set<std::int64_t>{notifications::kMorningId, 77, 78, ids[kept.id], ids[waiting]}));

  // Without a listing the withdrawal waits; the rest of the pass goes on.
  scheduler().failDeliveredListing = true;
  // This makes the waiting reminder stale too, so its staying on screen below comes from the
  // failed listing alone.
  await(bridge::habit::setHabitDay(waiting, "2024-05-07", true));
  pass();
  EXPECT_TRUE(scheduler().onScreen.contains(ids[waiting]));
  EXPECT_TRUE(QSettings().contains("gornbrim.notif_setup"));
}

TEST_F(ReminderPasses, ANewDeviceZoneTheCoreDidNotTakeIsHandedOverAgainByTheNextPass) {
  // An all-day task's reminder follows the store's device zone.
  bridge::TaskDto floating = await(bridge::app::createTask(list.id, "Buy milk"));
  bridge::TaskEditDto edit;
  // A date without a time of day, which is why the fire instant depends on the zone: 24 + 9 = 33
  // hours after the start of 7 May.
  edit.due = bridge::DueDto{"2024-05-08", std::nullopt, std::nullopt};
  edit.reminders = QList<std::int32_t>{0};
  floating = await(bridge::app::updateTask(floating.id, edit));
  pass();
  // 09:00 on its day.
  EXPECT_EQ(scheduler().scheduled.at(idOf(floating)).second, kMay7 + 33 * kHourMs);

  // The device moves to Berlin (UTC+2) while the store is closed: the core cannot take the zone.
  platformZone = QString("Europe/Berlin");
  await(bootstrap::closeStore(storeState));
  // The failure must not count the new zone as handed over, or the next pass would skip it and the
  // reminder would keep its old instant.
  EXPECT_ANY_THROW(pass());
  // Opened with the zone of the fixture and not Berlin, so only the pass that follows can bring
  // the new zone to the core.
  await(bridge::app::openStore(QString::fromStdString((dir / "gornbrim.db").string()), key,
                               QString::fromLatin1(testing::kRemindersZone)));
  pass();
  ASSERT_EQ(scheduler().scheduled.size(), 1u);
  // 09:00 comes five hours later at UTC+2 than at UTC+7, and 33 + 5 = 38.
  EXPECT_EQ(scheduler().scheduled.begin()->second.second, kMay7 + 38 * kHourMs) << "09:00 in Berlin";
  EXPECT_EQ(QSettings().value("gornbrim.notif_setup").toString(), "exactAllowWhileIdle|Europe/Berlin");
}

TEST_F(ReminderPasses, QuittingTheApplicationLetsGoOfTheSchedulerAndALaterPassMakesANewOne) {
  task("Buy milk", 10);
  pass();
  // Shared with the callback, which runs while the scheduler is being destroyed; the flag is read
  // after that.
  auto gone = std::make_shared<bool>(false);
  scheduler().onDestroyed = [gone] { *gone = true; };
  // Posted rather than called directly: quit has no effect before the event loop runs, and the
  // timer fires only once exec has started it.
  QTimer::singleShot(0, qApp, &QCoreApplication::quit);
  QCoreApplication::exec();
  EXPECT_TRUE(*gone);

  pass();
  // The count belongs to the new scheduler and began at zero, so 1 means it was set up once, by
  // this pass.
  EXPECT_EQ(scheduler().initializations, 1) << "the categories registered with the new one";
  EXPECT_EQ(scheduler().scheduled.size(), 1u);
}

TEST_F(ReminderPasses, ARefusedEntryStopsThePassBeforeTheSignatureIsStored) {
  task("Buy milk", 10);
  task("Call Lan", 12);
  // Only the scheduler's own time moves to 11:00. The pass still plans by the earlier clock, so it
  // offers the 10:00 entry, which the scheduler refuses as past.
  scheduler().nowMs = kMay7 + 11 * kHourMs;  // the first fire instant passes while the pass runs
  await(reminders.reschedule());
  // The 12:00 reminder is missing too, although it was still ahead: the pass ends at the first
  // refusal.
  EXPECT_TRUE(scheduler().scheduled.empty());
  // With no signature stored, the next pass rebuilds everything instead of taking the half-done
  // state as complete.
  EXPECT_FALSE(QSettings().contains("gornbrim.notif_setup"));
  pass();
  EXPECT_EQ(scheduler().scheduled.size(), 2u);
}

// The pause covers less than 72 hours, so at exactly 72 the prompt is back. Having been asked
// outweighs it for good, however long ago "not now" was.
TEST_F(ReminderPasses, ThePromptWaitsSeventyTwoHoursAfterNotNowAndNeverReturnsOnceAsked) {
  morningOn();
  scheduler().permissionStep = true;
  const std::int64_t now = clock.nowMs();
  struct Case {
    const char *name;
    std::optional<std::int64_t> later;
    bool asked;
    bool prompt;
  };
  await(reminders.setVevara(true));
  // The last two rows are the ends of the 64-bit range, where now minus the smallest instant, or
  // the largest plus 72 hours, would overflow. The smallest must still count as long ago and the
  // largest as not yet over.
  for (const Case &c : std::initializer_list<Case>{
           {"never answered", std::nullopt, false, true},
           {"not now, a millisecond short of 72 h ago", now - 72 * kHourMs + 1, false, false},
           {"not now, 72 h ago", now - 72 * kHourMs, false, true},
           {"asked", std::nullopt, true, false},
           {"asked, long ago not now", now - 100 * kHourMs, true, false},
           {"not now at the smallest instant", std::numeric_limits<std::int64_t>::min(), false, true},
           {"not now at the largest instant", std::numeric_limits<std::int64_t>::max(), false, false},
       }) {
    SCOPED_TRACE(c.name);
    // Both keys are cleared first, so no row inherits an answer from the row before.
    QSettings().remove("gornbrim.notifications_later");
    QSettings().remove("gornbrim.notifications_asked");
    if (c.later) QSettings().setValue("gornbrim.notifications_later", static_cast<qint64>(*c.later));
    if (c.asked) QSettings().setValue("gornbrim.notifications_asked", true);
    // Lowered by hand, so a prompt seen below was raised by this row's call.
    reminders.permissionPrompt.set(false);
    await(reminders.scheduleDaily(true));
    EXPECT_EQ(reminders.permissionPrompt.value(), c.prompt);
  }

  await(reminders.requestPermission());
  EXPECT_FALSE(reminders.permissionPrompt.value());
  EXPECT_TRUE(QSettings().value("gornbrim.notifications_asked").toBool());
  // One request in all: raising the prompt in the rows above never reached the platform.
  EXPECT_EQ(scheduler().permissionRequests, 1);
  await(reminders.postponePermission());
  // The pause starts at the moment of "not now"; the clock has not moved in this test, so that is
  // still now.
  EXPECT_EQ(QSettings().value("gornbrim.notifications_later").toLongLong(), now);
}

TEST_F(ReminderPasses, GroupNoticesCountTapsQueueNothingAndTheLaunchIsAnsweredOnce) {
  scheduler().launch = NotificationResponse{kDefaultNotificationAction, "group"};
  EXPECT_TRUE(await(reminders.launchedFromGroup()));
  // The launch answers once and is then used up, so the group page would not open a second time;
  // the scheduler was read only for the first call.
  EXPECT_FALSE(await(reminders.launchedFromGroup()));
  EXPECT_EQ(scheduler().launchReads, 1);

  await(reminders.showNow(31, "Lan", "wants to join"));
  EXPECT_EQ(scheduler().onScreen.at(31).payload, "group");
  // Without a category the notice has no action buttons, only the click itself.
  EXPECT_FALSE(scheduler().onScreen.at(31).category);
  // Comes in through the scheduler's callback, the way a tap does, rather than by calling
  // handleResponse.
  scheduler().onResponse({kDefaultNotificationAction, "group"});
  // Exactly 1: the launch answered above is not counted as a tap.
  EXPECT_EQ(reminders.groupTaps.value(), 1);
  EXPECT_FALSE(QSettings().contains(ActionQueue::kKey));
}

TEST_F(ReminderPasses, TheAllowedProviderAsksAgainWhenThePromptChanges) {
  scheduler().allowedAnswer = false;
  state::Container container({servicesOverride()});
  // Held until the test ends, so the provider keeps a listener while its answer changes.
  state::Subscription watching = container.listen(notifications::notificationsAllowedProvider, [](const auto &) {});
  auto current = [&] { return container.read(notifications::notificationsAllowedProvider); };
  ASSERT_TRUE(QTest::qWaitFor([&] { return current().hasValue() && !current().isLoading(); }, 30000));
  EXPECT_EQ(current().value(), std::optional<bool>(false));
  // No answer is a state of its own, distinct from false, and the provider must pass it on as
  // such.
  scheduler().allowedAnswer = std::nullopt;
  reminders.permissionPrompt.set(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !current().isLoading() && !current().value().has_value(); }, 30000));

  // A notification server that went away meanwhile is seen on the next resume.
  scheduler().allowedAnswer = false;
  AppLifecycle::shared().take("AppLifecycleState.hidden");
  // Gives a query wrongly started by hiding the chance to run before the old answer is checked.
  QCoreApplication::processEvents();
  EXPECT_EQ(current().value(), std::nullopt) << "asked again only on resume";
  AppLifecycle::shared().take("AppLifecycleState.resumed");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !current().isLoading() && current().value() == false; }, 30000));
}

// Registering is skipped while the language is the same, and a new language repeats it, because
// the button labels are part of the categories.
TEST_F(ReminderPasses, CategoriesAreRegisteredAgainInTheNewLanguage) {
  await(reminders.init());
  await(reminders.init());
  EXPECT_EQ(scheduler().initializations, 1);
  reminders.locale().setValue("vi");
  await(reminders.init());
  EXPECT_EQ(scheduler().initializations, 2);
  EXPECT_EQ(scheduler().categories.at(0).actions.at(0).label, "Xong");
}

}  // namespace
}  // namespace brimgorn
