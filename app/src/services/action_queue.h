// The answers given on reminder notifications (Done, the snoozes), kept as a queue in the
// preferences ("gornbrim.pending_actions", oldest first) and applied to the core at the start of
// the next reminder pass, whether or not the store was open when the answer came.
//
// The queue has no lock: add() appends, process() applies what it read and then removes only
// those entries, so an entry added meanwhile stays for the next run. Entries the core refuses
// for good (the record is gone, or its id or date is malformed) are dropped. Any other core error
// stops the run, and so does a failure that is no core error (which process() then passes on);
// either way the entries already applied or dropped by then are removed, and the rest stay, so
// that none is applied twice (a Done applied again after the user reopened the task would
// complete it again). A queue runs one process() at a time; the process has one queue that
// processes, the reminders' own. Event-loop thread only.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <variant>

#include "app/src/core/device_timezone.h"
#include "app/src/services/notification_scheduler.h"
#include "app/src/state/future.h"
#include "bridge_client/dto.h"

namespace brimgorn {

class Reminders;

struct DoneAction {
  QString task;
  std::optional<QString> occurrence;  // "YYYY-MM-DD"
  std::optional<std::int64_t> at;     // ms since the epoch
  bool operator==(const DoneAction &) const = default;
};

struct HabitDoneAction {
  QString task;  // the habit id
  QString day;   // "YYYY-MM-DD"
  std::int64_t at = 0;
  bool operator==(const HabitDoneAction &) const = default;
};

struct SnoozeAction {
  QString task;
  std::int64_t until = 0;  // the snooze end, ms since the epoch
  std::optional<bridge::SnoozeChoice> choice;
  std::optional<std::int64_t> at;  // the moment of the answer
  std::optional<QString> tz;       // IANA zone name
  bool operator==(const SnoozeAction &) const = default;

  SnoozeAction withTimezone(const QString &zone) const;
};

// One queued answer, of one of the three kinds.
struct PendingAction {
  std::variant<DoneAction, HabitDoneAction, SnoozeAction> kind;
  bool operator==(const PendingAction &) const = default;

  const QString &task() const;
  // Keys in the stored order (see the file's opening comment for the queue).
  QJsonObject toJson() const;
  // Nothing for anything but an object of a known type with well-typed fields.
  static std::optional<PendingAction> fromJson(const QJsonValue &json);
};

class ActionQueue {
 public:
  static constexpr const char *kKey = "gornbrim.pending_actions";

  // What process() applies each entry with (tests give their own); empty: applyWithCore.
  using Apply = std::function<state::Future<void>(const PendingAction &)>;
  explicit ActionQueue(Apply apply = {});
  // The one core call that applies an entry.
  static state::Future<void> applyWithCore(const PendingAction &action);

  static void add(const PendingAction &action);
  // The number of entries applied; a run asked for while one goes on follows it.
  state::Future<int> process();

 private:
  Apply _apply;
  state::Future<int> _last = state::Future<int>::ready(0);
};

namespace notifications {

// The queued form of an answer on a reminder notification; nothing for a click on the
// notification itself, an unknown action or a payload that is no reminder's.
std::optional<PendingAction> actionFor(const NotificationResponse &response, std::int64_t nowMs);

// Queues the action a response asks for (a snooze with the device zone); the action, or none.
state::Future<std::optional<PendingAction>> queueAnswer(bootstrap::DeviceZone &zone, NotificationResponse response,
                                                        std::int64_t nowMs);

// The entry for answers that arrive while no view runs: queues the action and, for a snooze,
// schedules the follow-up notification at its end. Not wired on this desktop, where answers
// arrive only while the program runs.
state::Future<void> onBackgroundNotificationAction(Reminders &reminders, NotificationResponse response);

}  // namespace notifications

}  // namespace brimgorn
