/*
 * Keeps the scheduled notifications in step with the reminders the core reports.
 * Reminders::reschedule is the main path: it applies queued answers, asks the core what is coming,
 * withdraws stale notifications, then schedules and cancels only what differs from the pending
 * list, and ends with the two daily reminders. Two signatures decide how much is redone: one in
 * the settings for the whole setup, one in memory for the daily reminders. A ReminderPayload
 * travels inside each reminder and is decoded again from the delivered ones. init must have
 * finished before anything is scheduled.
 */
#include "app/src/services/notifications.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTimeZone>

#include <utility>

#include "app/l10n/texts/services.h"
#include "app/src/bridge/errors.h"
#include "app/src/bridge/operations.h"
#include "app/src/core/device_timezone.h"
#include "app/src/core/language.h"
#include "app/src/core/providers.h"
#include "app/src/services/app_services.h"
#include "app/src/services/desktop_notifications.h"
#include "app/src/services/json_integer.h"
#include "app/src/services/ordered_json.h"
#include "app/src/state/coroutine.h"

namespace brimgorn {
namespace {

using l10n::ServicesTexts;

// Holds the mode and zone of the last complete pass; a different value makes reschedule clear
// everything and start over.
constexpr char kSetupKey[] = "gornbrim.notif_setup";
constexpr char kHideTitlesKey[] = "gornbrim.notifications_hide_titles";
// Set once the user has been asked, whatever the answer; from then on ensurePermission raises no
// prompt.
constexpr char kAskedKey[] = "gornbrim.notifications_asked";
constexpr char kLaterKey[] = "gornbrim.notifications_later";
constexpr char kMorningOnKey[] = "brimgorn.vevara.remind_morning";
constexpr char kMorningAtKey[] = "brimgorn.vevara.remind_morning_at";
constexpr char kEveningOnKey[] = "brimgorn.vevara.remind_evening";
constexpr char kEveningAtKey[] = "brimgorn.vevara.remind_evening_at";
// The schedule mode the setup and daily signatures name.
constexpr char kScheduleMode[] = "exactAllowWhileIdle";
// How long a postponed prompt stays away: 259,200,000 ms, three days.
constexpr std::int64_t kPromptPause = 72LL * 3600 * 1000;

// A flag that is missing or that LocalFlag cannot read counts as off.
bool storedFlag(const QSettings &settings, const char *key) {
  return LocalFlag::read(settings.value(QLatin1String(key))).value_or(false);
}

NotificationAction doneButton(const l10n::AppLocalizations &l) {
  return {QStringLiteral("done"), ServicesTexts::of(l).doneButton};
}

// Pending and desired notifications compare as one text each.
QString notificationText(const QString &title, const std::optional<QString> &body, const QString &payload) {
  // A missing body and an empty one give the same text, so a listing that returns one for the
  // other causes no rescheduling.
  return title + u'|' + body.value_or(QString()) + u'|' + payload;
}

}  // namespace

// ---- payloads and pure planning ----------------------------------------------------------------

QString ReminderPayload::encode() const {
  // The encoded text is part of what reschedule compares with the pending list, so equal payloads
  // must give equal text. Hence the explicit key order, and absent fields are left out instead of
  // written as null.
  QJsonObject json{{"t", t}, {"a", static_cast<qint64>(a)}};
  if (o) json.insert("o", *o);
  if (n) json.insert("n", *n);
  if (h) json.insert("h", true);
  return orderedJsonText(json, {"t", "a", "o", "n", "h"});
}

// Gives nothing unless the text is a JSON object with a string `t` and an integer `a`. Payloads
// that are plain words, such as "group" or "vevara.morning", fail at the parse, which is how
// removeStale passes over them.
std::optional<ReminderPayload> ReminderPayload::decode(const std::optional<QString> &text) {
  if (!text) return std::nullopt;
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  const QJsonObject o = doc.object();
  const std::optional<qint64> at = jsonInteger(o.value("a"));
  if (!o.value("t").isString() || !at) return std::nullopt;
  ReminderPayload payload{o.value("t").toString(), *at, std::nullopt, std::nullopt, false};
  for (auto [key, field] : {std::pair{"o", &payload.o}, std::pair{"n", &payload.n}}) {
    const QJsonValue v = o.value(QLatin1String(key));
    // Only an absent key is skipped; an explicit null is not undefined and refuses the whole
    // payload, as a number would.
    if (v.isUndefined()) continue;
    if (!v.isString()) return std::nullopt;
    *field = v.toString();
  }
  // Anything but a true boolean reads as false, without refusing the payload.
  payload.h = o.value("h").isBool() && o.value("h").toBool();
  return payload;
}

// Reads the settings afresh on each call instead of going through the providers. A missing switch
// is off and a missing time takes its default.
DailyChoice DailyChoice::read() {
  QSettings settings;
  const auto minutes = [&](const char *key, int fallback) {
    return LocalMinutes::read(settings.value(QLatin1String(key))).value_or(fallback);
  };
  return {storedFlag(settings, kMorningOnKey), minutes(kMorningAtKey, kMorningDefault),
          storedFlag(settings, kEveningOnKey), minutes(kEveningAtKey, kEveningDefault)};
}

namespace notifications {

// The action ids are the same in every language and only the labels change, because the id is what
// comes back in a response. The category id must match the one reschedule and scheduleStandIn put
// on their notifications.
NotificationCategory reminderCategory(const l10n::AppLocalizations &l) {
  const ServicesTexts &t = ServicesTexts::of(l);
  return {QStringLiteral("reminder"),
          {doneButton(l),
           {QStringLiteral("snooze.hour"), t.snoozeHour},
           {QStringLiteral("snooze.tonight"), t.snoozeTonight},
           {QStringLiteral("snooze.tomorrow"), t.snoozeTomorrow}}};
}

NotificationCategory habitReminderCategory(const l10n::AppLocalizations &l) {
  return {QStringLiteral("habit_reminder"), {doneButton(l)}};
}

ReminderContent reminderContent(const bridge::ReminderDto &reminder, const l10n::AppLocalizations &l, bool hideTitles) {
  const ServicesTexts &t = ServicesTexts::of(l);
  ReminderPayload payload{reminder.targetId, reminder.fireAt, reminder.occurrence, std::nullopt, reminder.habit};
  if (hideTitles) return {reminder.habit ? t.habitWaiting : t.taskDue, std::nullopt, payload.encode()};
  payload.n = reminder.title;
  return {reminder.title, reminder.habit ? t.notDoneToday : t.timeForTask, payload.encode()};
}

// Compares by id. With 1:a, 2:b, 4:d existing and 1:a, 2:c, 3:e desired, it schedules 2 and 3 and
// cancels 4; the changed 2 is scheduled again without a cancel.
SchedulePlan planSchedule(const std::map<std::int64_t, QString> &existing,
                          const std::map<std::int64_t, QString> &desired) {
  SchedulePlan plan;
  for (const auto &[id, text] : desired) {
    auto found = existing.find(id);
    // The text includes the payload and with it the time in `a`, so a reminder that only moved
    // counts as changed too.
    if (found == existing.end() || found->second != text) plan.schedule.insert(id);
  }
  for (const auto &[id, text] : existing) {
    if (!desired.contains(id)) plan.cancel.insert(id);
  }
  return plan;
}

// Each of the two ids lands either in `planned` or in `cancel`, so switching one off also
// withdraws what was scheduled earlier. With the world off both are cancelled, whatever the
// choice.
DailyPlan dailyPlan(const DailyChoice &choice, const l10n::AppLocalizations &l, bool worldOn) {
  const ServicesTexts &t = ServicesTexts::of(l);
  DailyPlan plan;
  if (worldOn && choice.morningOn) {
    plan.planned.push_back({kMorningId, choice.morningAt, t.lanternWaiting, QStringLiteral("vevara.morning")});
  } else {
    plan.cancel.push_back(kMorningId);
  }
  if (worldOn && choice.eveningOn) {
    plan.planned.push_back({kEveningId, choice.eveningAt, t.campfireLit, QStringLiteral("vevara.evening")});
  } else {
    plan.cancel.push_back(kEveningId);
  }
  return plan;
}

// A missing or unreadable value gives an empty map; a single bad entry is dropped and the others
// stay. reschedule calls this directly, so a pass works from the stored settings, not from the
// notifier's state.
std::map<QString, int> readHabitReminders() {
  std::map<QString, int> map;
  const QVariant stored = QSettings().value(QLatin1String(HabitReminders::kKey));
  if (!stored.isValid()) return map;
  const QJsonDocument doc = QJsonDocument::fromJson(stored.toString().toUtf8());
  if (!doc.isObject()) return map;
  const QJsonObject o = doc.object();
  for (auto it = o.begin(); it != o.end(); ++it) {
    // Only minutes of a day: the core takes them as 16-bit values and refuses whole passes for
    // one beyond the day.
    const std::optional<qint64> minute = jsonInteger(it.value());
    if (minute && *minute >= 0 && *minute < 24 * 60) map[it.key()] = static_cast<int>(*minute);
  }
  return map;
}

const state::NotifierProvider<HabitReminders> habitRemindersProvider([] { return std::make_shared<HabitReminders>(); });
// These four use the same keys and defaults as DailyChoice::read, and the two must stay alike:
// scheduling reads the settings through that, not through the providers.
const state::NotifierProvider<LocalFlag> morningReminderOnProvider([] {
  return std::make_shared<LocalFlag>(QLatin1String(kMorningOnKey), false);
});
const state::NotifierProvider<LocalMinutes> morningReminderAtProvider([] {
  return std::make_shared<LocalMinutes>(QLatin1String(kMorningAtKey), DailyChoice::kMorningDefault);
});
const state::NotifierProvider<LocalFlag> eveningReminderOnProvider([] {
  return std::make_shared<LocalFlag>(QLatin1String(kEveningOnKey), false);
});
const state::NotifierProvider<LocalMinutes> eveningReminderAtProvider([] {
  return std::make_shared<LocalMinutes>(QLatin1String(kEveningAtKey), DailyChoice::kEveningDefault);
});

// Asks again whenever the permission prompt changes and whenever the application resumes, since
// the permission may have been changed outside it meanwhile.
const state::AsyncProvider<std::optional<bool>> notificationsAllowedProvider([](state::Ref ref) {
  Reminders &reminders = *ref.watch(appServicesProvider)->reminders;
  auto prompt = std::make_shared<state::Listening>(
      reminders.permissionPrompt.listen([ref](const bool &) { ref.invalidateSelf(); }));
  auto resumed = std::make_shared<QMetaObject::Connection>(
      QObject::connect(&AppLifecycle::shared(), &AppLifecycle::resumed, [ref] { ref.invalidateSelf(); }));
  // The lifecycle object is process-wide, so a connection left in place would go on calling a
  // `ref` whose state is gone.
  ref.onDispose([prompt, resumed] {
    prompt->reset();
    QObject::disconnect(*resumed);
  });
  return reminders.allowed();
});

const state::Provider<std::optional<bool>> reminderWorldProvider([](state::Ref) { return std::optional<bool>(); });

}  // namespace notifications

// ---- state holders -----------------------------------------------------------------------------

std::map<QString, int> HabitReminders::build(state::Ref) {
  // The settings are read once per object; later builds return `_map`, which set keeps current.
  if (!_loaded) load();
  return _map;
}

void HabitReminders::load() {
  // Marked before the read, so a read that throws is not tried again at each build.
  _loaded = true;
  try {
    _map = notifications::readHabitReminders();
  } catch (...) {
  }
}

// No value removes the habit's reminder. The minute is expected in 0 … 1439: it is stored
// unchecked, and readHabitReminders drops one outside that range.
void HabitReminders::set(const QString &habitId, std::optional<int> minute) {
  std::map<QString, int> next = _map;
  if (minute) {
    next[habitId] = *minute;
  } else {
    next.erase(habitId);
  }
  _map = next;
  setState(next);
  // The whole map is written each time as one object from habit id to minute, for example
  // {"x":480} for eight in the morning.
  QJsonObject o;
  for (const auto &[id, m] : next) o.insert(id, m);
  QSettings().setValue(QLatin1String(kKey), QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
}

// ---- Reminders ---------------------------------------------------------------------------------

Reminders::Reminders(SchedulerFactory makeScheduler, Clock &clock, std::shared_ptr<bootstrap::DeviceZone> zone,
                     ActionQueue::Apply apply)
    : _makeScheduler(std::move(makeScheduler)),
      _clock(&clock),
      _zone(zone ? std::move(zone) : std::make_shared<bootstrap::DeviceZone>()),
      _actions(std::move(apply)) {}

// The connection's context is the application, not this object, so it would outlive it and call
// into a destroyed `this`.
Reminders::~Reminders() { QObject::disconnect(_quitWatch); }

// Made on first use, and again after releaseScheduler. That call ends the returned reference, so
// callers ask anew for each operation instead of keeping it across a wait.
NotificationScheduler &Reminders::scheduler() {
  if (!_scheduler) {
    _scheduler = _makeScheduler(*_clock);
    // The process-wide one lives until static destruction, after the application and the bus
    // connections it holds: its scheduler goes while the application is still there.
    QCoreApplication *app = QCoreApplication::instance();
    // One connection serves later schedulers too, since its callback releases whichever one exists
    // at that moment.
    if (app != nullptr && !_quitWatch) {
      _quitWatch = QObject::connect(app, &QCoreApplication::aboutToQuit, app, [this] { releaseScheduler(); });
    }
  }
  return *_scheduler;
}

void Reminders::releaseScheduler() {
  _scheduler.reset();
  // A scheduler made later knows neither the categories nor the daily reminders.
  _initialisedFor.reset();
  _dailySignature.reset();
}

// Returns at once while the language is unchanged; after a change it registers the categories
// again with the new labels. reschedule, scheduleDaily, scheduleStandIn, showNow and
// launchedFromGroup await it before they use the scheduler.
state::Future<void> Reminders::init() {
  const QString locale = _locale->value();
  if (_initialisedFor == locale) co_return;
  const l10n::AppLocalizations &l = l10n::lookupAppLocalizations(QLocale(locale));
  std::vector<NotificationCategory> categories = {notifications::reminderCategory(l),
                                                  notifications::habitReminderCategory(l)};
  auto onResponse = [this](const NotificationResponse &response) {
    // No caller awaits an answer's handling, so its failure ends here.
    handleResponse(response).recover([](std::exception_ptr) {});
  };
  state::Future<void> initialised = scheduler().initialize(std::move(categories), onResponse);
  co_await initialised;
  state::Future<QString> zoneRead = _zone->read();
  _zoneName = co_await zoneRead;
  // Set last, so that a failed registration or zone read is repeated by the next call.
  _initialisedFor = locale;
}

state::Future<void> Reminders::reschedule() {
  state::Future<void> ready = init();
  co_await ready;
  state::Future<QString> zoneRead = _zone->read();
  // Read again because init returns early once it has run; a zone changed while the application is
  // open is noticed here.
  const QString zone = co_await zoneRead;
  if (zone != _zoneName) {
    state::Future<void> given = bridge::app::setTimezone(zone);
    co_await given;
    // Current only once the core has it, so that a failed hand-over is tried again next pass.
    _zoneName = zone;
  }
  const std::int64_t now = _clock->nowMs();
  QList<bridge::ReminderDto> reminders;
  try {
    // Queued answers go to the core first, so that the list it returns next already reflects them.
    state::Future<int> applied = _actions.process();
    co_await applied;
    const std::map<QString, int> habits = notifications::readHabitReminders();
    QList<bridge::HabitReminderTimeDto> times;
    // The narrowing loses nothing, as readHabitReminders keeps only 0 … 1439.
    for (const auto &[habit, minute] : habits) times.append({habit, static_cast<std::uint16_t>(minute)});
    state::Future<QList<bridge::ReminderDto>> upcoming = bridge::app::upcomingRemindersWithHabits(now, times);
    reminders = co_await upcoming;
    state::Future<void> withdrawn = removeStale(habits);
    co_await withdrawn;
  } catch (const bridge::FfiError &) {
    // The schedule stays as it was; the next trigger tries again.
    co_return;
  }
  // Raised only when there is something to show. It does not wait for the user; the pass carries
  // on.
  if (!reminders.isEmpty()) ensurePermission();

  const l10n::AppLocalizations &l = _locale->strings();
  const bool hidden = hideTitles();
  const QString signature = QLatin1String(kScheduleMode) + u'|' + _zoneName;
  const bool sameSetup = QSettings().value(QLatin1String(kSetupKey)).toString() == signature;
  std::map<std::int64_t, QString> existing;
  if (sameSetup) {
    state::Future<std::vector<PendingNotification>> listed = scheduler().pending();
    for (const PendingNotification &p : co_await listed) {
      // The daily reminders are not in `desired`, so planSchedule would cancel them if they were
      // listed here.
      if (p.id == notifications::kMorningId || p.id == notifications::kEveningId) continue;
      existing[p.id] = notificationText(p.title, p.body, p.payload.value_or(QString()));
    }
  } else {
    // After this `existing` stays empty, so the plan schedules every desired reminder anew.
    state::Future<void> cleared = scheduler().cancelAllPending();
    co_await cleared;
  }
  std::map<std::int64_t, notifications::ReminderContent> contents;
  std::map<std::int64_t, QString> desired;
  for (const bridge::ReminderDto &r : reminders) {
    notifications::ReminderContent c = notifications::reminderContent(r, l, hidden);
    desired[r.notificationId] = notificationText(c.title, c.body, c.payload);
    contents[r.notificationId] = std::move(c);
  }
  const notifications::SchedulePlan plan = notifications::planSchedule(existing, desired);
  // Walks the list instead of the planned ids, because `fireAt` is found only there and the core's
  // order is kept. After a refusal the reminders earlier in the list are already scheduled.
  for (const bridge::ReminderDto &r : reminders) {
    if (!plan.schedule.contains(r.notificationId)) continue;
    const notifications::ReminderContent &c = contents[r.notificationId];
    NotificationContent content{r.notificationId, c.title, c.body, c.payload,
                                r.habit ? QStringLiteral("habit_reminder") : QStringLiteral("reminder")};
    try {
      state::Future<void> scheduled = scheduler().schedule(std::move(content), r.fireAt);
      co_await scheduled;
    } catch (const NotificationRefused &) {
      // The rest waits for the next pass.
      co_return;
    }
  }
  for (std::int64_t id : plan.cancel) {
    state::Future<void> cancelled = scheduler().cancel(id);
    co_await cancelled;
  }
  // Reached only when no schedule or cancel call has failed. A pass cut short after a change of
  // zone leaves the old signature, so the next one clears and starts again.
  QSettings().setValue(QLatin1String(kSetupKey), signature);
  // Clearing all pending took the daily reminders along while `_dailySignature` may still match,
  // so a new setup has to force them.
  state::Future<void> daily = scheduleDaily(!sameSetup);
  co_await daily;
}

// Withdraws shown notifications that no longer apply. A failed listing just ends it, while an
// error from the core's calls passes on to reschedule. The map is taken by value so that it lives
// in the coroutine across its waits.
state::Future<void> Reminders::removeStale(std::map<QString, int> habits) {
  std::vector<DeliveredNotification> delivered;
  try {
    state::Future<std::vector<DeliveredNotification>> listed = scheduler().delivered();
    delivered = co_await listed;
  } catch (...) {
    // Nothing to withdraw from without a listing.
    co_return;
  }
  std::vector<std::pair<std::int64_t, ReminderPayload>> habitShown, taskShown;
  for (const DeliveredNotification &d : delivered) {
    if (!d.id) continue;
    const std::optional<ReminderPayload> payload = ReminderPayload::decode(d.payload);
    if (!payload) continue;
    if (payload->h) {
      // The core is asked about a habit together with its day, so one without `o` stays on screen.
      if (payload->o) habitShown.emplace_back(*d.id, *payload);
    } else {
      taskShown.emplace_back(*d.id, *payload);
    }
  }
  if (!habitShown.empty()) {
    QList<QString> ids, days;
    for (const auto &[id, p] : habitShown) {
      ids.append(p.t);
      days.append(*p.o);
    }
    state::Future<QList<bool>> asked = bridge::app::staleHabitNotifications(ids, days);
    const QList<bool> stale = co_await asked;
    for (std::size_t i = 0; i < habitShown.size(); ++i) {
      // Should the answer be shorter than the question, the rest count as not stale. A habit whose
      // reminder was switched off is withdrawn in either case.
      const bool gone = i < static_cast<std::size_t>(stale.size()) && stale[static_cast<qsizetype>(i)];
      if (!gone && habits.contains(habitShown[i].second.t)) continue;
      state::Future<void> withdrawn = scheduler().cancel(habitShown[i].first);
      co_await withdrawn;
    }
  }
  if (taskShown.empty()) co_return;
  QList<bridge::ShownNotificationDto> shown;
  for (const auto &[id, p] : taskShown) shown.append({p.t, p.a, p.o});
  state::Future<QList<bool>> asked = bridge::app::staleNotifications(shown);
  const QList<bool> stale = co_await asked;
  // A missing answer leaves the task's notification on screen.
  for (std::size_t i = 0; i < taskShown.size() && i < static_cast<std::size_t>(stale.size()); ++i) {
    if (!stale[static_cast<qsizetype>(i)]) continue;
    state::Future<void> withdrawn = scheduler().cancel(taskShown[i].first);
    co_await withdrawn;
  }
}

// Does nothing until setVevara has said whether the world is on. Without `force` it also stops
// when the plan matches the one last carried out.
state::Future<void> Reminders::scheduleDaily(bool force) {
  if (!_worldOn) co_return;
  state::Future<void> ready = init();
  co_await ready;
  const notifications::DailyPlan plan = notifications::dailyPlan(DailyChoice::read(), _locale->strings(), *_worldOn);
  QTimeZone zone(_zoneName.toUtf8());
  if (!zone.isValid()) zone = QTimeZone::utc();
  QString signature;
  for (const DailyReminder &d : plan.planned) {
    // The title is included so that a change of language schedules again; a reminder switched off
    // drops out, which changes the signature as well.
    signature += QString::number(d.id) + u',' + QString::number(d.minute) + u',' + d.title + u';';
  }
  signature += QString::fromUtf8(zone.id()) + u'|' + QLatin1String(kScheduleMode);
  // While no signature is held, as after releaseScheduler, nothing matches and even an empty plan
  // sends its cancels.
  if (!force && _dailySignature == signature) co_return;
  if (!plan.planned.empty()) ensurePermission();
  for (std::int64_t id : plan.cancel) {
    state::Future<void> cancelled = scheduler().cancel(id);
    co_await cancelled;
  }
  for (const DailyReminder &d : plan.planned) {
    const std::int64_t first = notifications::nextDaily(_clock->nowMs(), zone, d.minute);
    state::Future<void> scheduled =
        scheduler().scheduleDaily({d.id, d.title, std::nullopt, d.payload, std::nullopt}, first, d.minute, zone);
    co_await scheduled;
  }
  // Kept only after all calls have succeeded, so a failure is tried again next time.
  _dailySignature = signature;
}

state::Future<void> Reminders::setVevara(bool on) {
  _worldOn = on;
  return scheduleDaily(false);
}

// Schedules a one-off reminder at `action.until` in place of the snoozed one. Without a title in
// the old payload it shows the general text and no body. If that instant is no longer ahead, the
// scheduler's refusal reaches the caller.
state::Future<void> Reminders::scheduleStandIn(SnoozeAction action, std::optional<ReminderPayload> snoozed) {
  state::Future<void> ready = init();
  co_await ready;
  const std::optional<QString> title = snoozed ? snoozed->n : std::nullopt;
  const ReminderPayload payload{action.task, action.until, std::nullopt, title, false};
  // The mask keeps 31 bits, so the id is never negative and fits the signed 32-bit range
  // schedulers accept: a time of 0x180000005 with a hash of 3 gives 0x180000006, masked to 6.
  const std::int64_t id =
      (static_cast<std::uint64_t>(action.until) ^ static_cast<std::uint64_t>(qHash(action.task))) & 0x7FFFFFFF;
  const ServicesTexts &t = ServicesTexts::of(_locale->strings());
  NotificationContent content{id, title.value_or(t.taskDue),
                              title ? std::optional<QString>(t.timeForTask) : std::nullopt, payload.encode(),
                              QStringLiteral("reminder")};
  state::Future<void> scheduled = scheduler().schedule(std::move(content), action.until);
  co_await scheduled;
}

// The "group" payload is what handleResponse and launchedFromGroup recognise a tap on it by.
state::Future<void> Reminders::showNow(std::int64_t id, QString title, QString body) {
  state::Future<void> ready = init();
  co_await ready;
  state::Future<void> shown =
      scheduler().show({id, std::move(title), std::move(body), QStringLiteral("group"), std::nullopt});
  co_await shown;
}

state::Future<bool> Reminders::launchedFromGroup() {
  if (_launchChecked) co_return false;
  // Set before the first wait, so only one call can get a true answer; a second gets false even
  // while the first is still waiting.
  _launchChecked = true;
  try {
    state::Future<void> ready = init();
    co_await ready;
    state::Future<std::optional<NotificationResponse>> launch = scheduler().launchResponse();
    const std::optional<NotificationResponse> response = co_await launch;
    co_return response && response->payload == QStringLiteral("group");
  } catch (...) {
    co_return false;
  }
}

bool Reminders::hideTitles() const { return storedFlag(QSettings(), kHideTitlesKey); }

// Only stores the choice; pending reminders change their text at the next reschedule.
void Reminders::setHideTitles(bool hide) { QSettings().setValue(QLatin1String(kHideTitlesKey), hide); }

void Reminders::ensurePermission() {
  // A desktop without a permission step has nothing to prompt for.
  if (!scheduler().needsPermission()) return;
  QSettings settings;
  if (storedFlag(settings, kAskedKey)) return;
  const QVariant later = settings.value(QLatin1String(kLaterKey));
  bool ok = false;
  // A missing or unreadable time counts as never postponed, so the prompt may appear.
  const qint64 at = later.toLongLong(&ok);
  // `at` may be anything the preferences hold; `now` is far from the integer's ends.
  if (!later.isValid() || !ok || at <= _clock->nowMs() - kPromptPause) permissionPrompt.set(true);
}

state::Future<void> Reminders::requestPermission() {
  // The prompt is closed and the asking recorded before the platform is asked, so neither a
  // refusal nor an error brings it back. The pass that follows runs whatever the answer was.
  permissionPrompt.set(false);
  QSettings().setValue(QLatin1String(kAskedKey), true);
  state::Future<bool> asked = scheduler().requestPermission();
  co_await asked;
  state::Future<void> pass = reschedule();
  co_await pass;
}

state::Future<void> Reminders::postponePermission() {
  permissionPrompt.set(false);
  QSettings().setValue(QLatin1String(kLaterKey), static_cast<qint64>(_clock->nowMs()));
  return state::Future<void>::ready();
}

state::Future<std::optional<bool>> Reminders::allowed() { return scheduler().allowed(); }

// Takes the response by value, because the scheduler's callback returns while this coroutine may
// still be waiting.
state::Future<void> Reminders::handleResponse(NotificationResponse response) {
  if (response.payload == QStringLiteral("group")) {
    // A count instead of a flag, so that a second tap is a change as well.
    groupTaps.set(groupTaps.value() + 1);
    co_return;
  }
  state::Future<std::optional<PendingAction>> queued = notifications::queueAnswer(*_zone, response, _clock->nowMs());
  // When nothing was queued there is nothing to apply; otherwise the pass below starts by
  // processing the action queue.
  if (!co_await queued) co_return;
  state::Future<void> pass = reschedule();
  co_await pass;
}

}  // namespace brimgorn
