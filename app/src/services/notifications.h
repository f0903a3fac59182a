// Reminder notifications: the core's upcoming task and habit reminders turned into desktop
// notifications and kept in step with the data. A pass (Reminders::reschedule) applies the
// queued answers (action_queue.h), asks the core for the next 60 reminders, withdraws delivered
// ones that no longer apply, schedules only what changed, then keeps the two daily world
// reminders. ReminderScheduler, an element of the root view
// (app/src/ui/shell/reminder_scheduler.h), runs a pass one second after anything that affects
// reminders changes, and on resume.
//
// Reminders is process-wide; it makes its scheduler on first use (the desktop's notification
// server unless a test installed another), lets it go when the application is about to quit,
// and registers the button categories again after a change of language. Passes are not serialised against each other.
// Event-loop thread only.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "app/l10n/app_localizations.h"
#include "app/src/core/app_lifecycle.h"
#include "app/src/core/clock.h"
#include "app/src/core/language.h"
#include "app/src/core/local_flag.h"
#include "app/src/core/stored_preference.h"
#include "app/src/services/action_queue.h"
#include "app/src/services/notification_scheduler.h"
#include "app/src/state/container.h"
#include "app/src/state/future.h"
#include "app/src/state/observable.h"
#include "app/src/state/provider.h"
#include "bridge_client/dto.h"

namespace brimgorn {

// The payload text of every reminder notification: a JSON object with "t", "a", then "o", "n"
// and "h" when present (h only when true).
struct ReminderPayload {
  QString t;                 // task id, or habit id
  std::int64_t a = 0;        // fire instant, ms since the epoch
  std::optional<QString> o;  // occurrence date, or the habit reminder's day
  std::optional<QString> n;  // the title shown; none when titles are hidden
  bool h = false;            // a habit's reminder
  bool operator==(const ReminderPayload &) const = default;

  QString encode() const;
  // Nothing for no text, text that is no JSON object, or mistyped keys.
  static std::optional<ReminderPayload> decode(const std::optional<QString> &text);
};

// The four daily-reminder settings.
struct DailyChoice {
  static constexpr int kMorningDefault = 480;   // 08:00
  static constexpr int kEveningDefault = 1200;  // 20:00
  bool morningOn = false;
  int morningAt = kMorningDefault;
  bool eveningOn = false;
  int eveningAt = kEveningDefault;
  bool operator==(const DailyChoice &) const = default;

  // From the preferences, with the defaults.
  static DailyChoice read();
};

// One planned daily reminder.
struct DailyReminder {
  std::int64_t id = 0;
  int minute = 0;
  QString title;
  QString payload;
  bool operator==(const DailyReminder &) const = default;
};

// A habit id -> minute of day of its daily reminder, kept in "brimgorn.habits.reminders".
class HabitReminders : public state::Notifier<std::map<QString, int>> {
 public:
  static constexpr const char *kKey = "brimgorn.habits.reminders";
  std::map<QString, int> build(state::Ref ref) override;
  // Puts the habit's minute, or with none removes the habit; then saves.
  void set(const QString &habitId, std::optional<int> minute);

 private:
  void load();
  bool _loaded = false;
  std::map<QString, int> _map;
};

class Reminders {
 public:
  using SchedulerFactory = std::function<std::unique_ptr<NotificationScheduler>(Clock &)>;
  // `zone` null: a DeviceZone of the platform's; the root shares its own.
  explicit Reminders(SchedulerFactory makeScheduler, Clock &clock = Clock::system(),
                     std::shared_ptr<bootstrap::DeviceZone> zone = nullptr, ActionQueue::Apply apply = {});
  ~Reminders();
  Reminders(const Reminders &) = delete;
  Reminders &operator=(const Reminders &) = delete;

  Clock &clock() const { return *_clock; }
  bootstrap::DeviceZone &zone() const { return *_zone; }
  // The language of the notifications' texts: "en" of its own until the root shares the
  // shell's (AppServices::locale).
  CurrentLocale &locale() const { return *_locale; }
  void shareLocale(std::shared_ptr<CurrentLocale> locale) { _locale = std::move(locale); }
  // The queue of answers that passes apply (its own; see ActionQueue).
  ActionQueue &actions() { return _actions; }

  state::Future<void> init();
  state::Future<void> reschedule();
  state::Future<void> scheduleDaily(bool force = false);
  state::Future<void> setVevara(bool on);
  state::Future<void> scheduleStandIn(SnoozeAction action, std::optional<ReminderPayload> snoozed);
  state::Future<void> showNow(std::int64_t id, QString title, QString body);
  // Only the first call of a run can answer true.
  state::Future<bool> launchedFromGroup();
  bool hideTitles() const;
  void setHideTitles(bool hide);
  state::Future<void> requestPermission();
  state::Future<void> postponePermission();
  // False while no notification server can show anything; nothing when that is not known.
  state::Future<std::optional<bool>> allowed();
  // An answer on a shown notification (the scheduler hands each one here): a tap on the group
  // request counts in groupTaps; a reminder's button is queued and applied by a pass.
  state::Future<void> handleResponse(NotificationResponse response);

  state::Observable<bool> permissionPrompt{false};
  state::Observable<int> groupTaps{0};

  // The scheduler (made on first use, again after the application's aboutToQuit let it go).
  NotificationScheduler &scheduler();

 private:
  void ensurePermission();
  void releaseScheduler();
  state::Future<void> removeStale(std::map<QString, int> habits);

  SchedulerFactory _makeScheduler;
  Clock *_clock;
  std::shared_ptr<bootstrap::DeviceZone> _zone;
  std::shared_ptr<CurrentLocale> _locale = std::make_shared<CurrentLocale>();
  ActionQueue _actions;
  std::unique_ptr<NotificationScheduler> _scheduler;
  std::optional<QString> _initialisedFor;     // the locale of the registered categories
  QString _zoneName = QStringLiteral("UTC");  // the device zone of the last pass, which the core has
  std::optional<bool> _worldOn;
  std::optional<QString> _dailySignature;
  bool _launchChecked = false;
  QMetaObject::Connection _quitWatch;
};

namespace notifications {

inline constexpr std::int64_t kMorningId = -61001;
inline constexpr std::int64_t kEveningId = -61002;

NotificationCategory reminderCategory(const l10n::AppLocalizations &l);
NotificationCategory habitReminderCategory(const l10n::AppLocalizations &l);

struct ReminderContent {
  QString title;
  std::optional<QString> body;
  QString payload;
  bool operator==(const ReminderContent &) const = default;
};
ReminderContent reminderContent(const bridge::ReminderDto &reminder, const l10n::AppLocalizations &l, bool hideTitles);

// Maps of id -> "title|body|payload".
struct SchedulePlan {
  std::set<std::int64_t> cancel;
  std::set<std::int64_t> schedule;
  bool operator==(const SchedulePlan &) const = default;
};
SchedulePlan planSchedule(const std::map<std::int64_t, QString> &existing,
                          const std::map<std::int64_t, QString> &desired);

struct DailyPlan {
  std::vector<std::int64_t> cancel;
  std::vector<DailyReminder> planned;
  bool operator==(const DailyPlan &) const = default;
};
DailyPlan dailyPlan(const DailyChoice &choice, const l10n::AppLocalizations &l, bool worldOn);

// The stored habit reminder map; unreadable text gives an empty one.
std::map<QString, int> readHabitReminders();

extern const state::NotifierProvider<HabitReminders> habitRemindersProvider;
extern const state::NotifierProvider<LocalFlag> morningReminderOnProvider;
extern const state::NotifierProvider<LocalMinutes> morningReminderAtProvider;
extern const state::NotifierProvider<LocalFlag> eveningReminderOnProvider;
extern const state::NotifierProvider<LocalMinutes> eveningReminderAtProvider;
// Reminders::allowed, again whenever the permission prompt changes and on every resume.
extern const state::AsyncProvider<std::optional<bool>> notificationsAllowedProvider;
// The world state as the reminders read it: nothing until it has loaded, then whether the world
// feature is on. The services see no world state: the composition root overrides it from the
// world's (shell::rootOverrides); unloaded without that.
extern const state::Provider<std::optional<bool>> reminderWorldProvider;

}  // namespace notifications

}  // namespace brimgorn
