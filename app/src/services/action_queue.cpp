/*
 * Keeps the answers given to reminder notifications as JSON texts in QSettings until a pass hands
 * them to the core. actionFor turns a response into a PendingAction, queueAnswer stores it, and
 * ActionQueue::process applies the stored entries from the oldest on and then removes those dealt
 * with. Entries that are unreadable, or that the core calls notFound or invalid, are dropped;
 * another failure ends the pass and keeps that entry and the later ones. The stored list may
 * change during a pass, so removal goes by content and not by position.
 */
#include "app/src/services/action_queue.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QSettings>
#include <QStringList>

#include <array>
#include <utility>

#include "app/src/bridge/errors.h"
#include "app/src/bridge/operations.h"
#include "app/src/core/dates.h"
#include "app/src/core/device_timezone.h"
#include "app/src/core/language.h"
#include "app/src/services/json_integer.h"
#include "app/src/services/notifications.h"
#include "app/src/services/ordered_json.h"
#include "app/src/state/coroutine.h"

namespace brimgorn {
namespace {

// fromJson and actionFor both look names up here. A choice missing from this list would be lost
// from stored snoozes, and its button would give no action.
constexpr std::array<bridge::SnoozeChoice, 4> kQueueChoices = {
    bridge::SnoozeChoice::hour, bridge::SnoozeChoice::tonight, bridge::SnoozeChoice::tomorrow,
    bridge::SnoozeChoice::nextWeek};

// An optional field: nothing when missing (or null where `nullAllowed`), false when mistyped.
bool queuedText(const QJsonObject &o, const char *key, std::optional<QString> &out, bool nullAllowed) {
  const QJsonValue v = o.value(QLatin1String(key));
  // `out` stays untouched when the field is absent. A null "occurrence" is accepted for a done
  // action, while a null "choice" makes the whole snooze unreadable.
  if (v.isUndefined() || (nullAllowed && v.isNull())) return true;
  if (!v.isString()) return false;
  out = v.toString();
  return true;
}

bool queuedInteger(const QJsonObject &o, const char *key, std::optional<std::int64_t> &out, bool nullAllowed) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (v.isUndefined() || (nullAllowed && v.isNull())) return true;
  const std::optional<qint64> n = jsonInteger(v);
  if (!n) return false;
  out = *n;
  return true;
}

QStringList storedQueue() {
  QSettings settings;
  // QSettings works on a copy in memory; sync brings in what other processes have written since.
  settings.sync();
  return settings.value(QLatin1String(ActionQueue::kKey)).toStringList();
}

// Removes the first `count` entries of those read, where they still are: entries added since
// stay, and entries another run already removed are not removed twice.
void removeRead(const QStringList &read, qsizetype count) {
  if (count <= 0) return;
  QSettings settings;
  settings.sync();
  QStringList now = settings.value(QLatin1String(ActionQueue::kKey)).toStringList();
  // removeOne takes out one equal entry, or nothing if there is none. With A and B read and count
  // 2, a list that is now A, B, C becomes C, and so does one that is already down to B, C. Of two
  // equal entries, only as many go as were read and counted.
  for (qsizetype i = 0; i < count; ++i) now.removeOne(read[i]);
  if (now.isEmpty()) {
    settings.remove(QLatin1String(ActionQueue::kKey));
  } else {
    settings.setValue(QLatin1String(ActionQueue::kKey), now);
  }
  settings.sync();
}

}  // namespace

SnoozeAction SnoozeAction::withTimezone(const QString &zone) const {
  SnoozeAction copy = *this;
  copy.tz = zone;
  return copy;
}

const QString &PendingAction::task() const {
  // Needs a `task` member in each alternative. The explicit return type keeps this a reference
  // into the action, valid no longer than the action itself.
  return std::visit([](const auto &a) -> const QString & { return a.task; }, kind);
}

QJsonObject PendingAction::toJson() const {
  QJsonObject o;
  if (const auto *done = std::get_if<DoneAction>(&kind)) {
    o.insert("type", "done");
    o.insert("task", done->task);
    // A missing occurrence is written as null, which fromJson accepts here. The optional snooze
    // fields below are left out instead, because fromJson rejects null for them.
    o.insert("occurrence", done->occurrence ? QJsonValue(*done->occurrence) : QJsonValue(QJsonValue::Null));
    if (done->at) o.insert("at", static_cast<qint64>(*done->at));
  } else if (const auto *habit = std::get_if<HabitDoneAction>(&kind)) {
    o.insert("type", "habit_done");
    o.insert("task", habit->task);
    o.insert("day", habit->day);
    o.insert("at", static_cast<qint64>(habit->at));
  } else {
    const auto &snooze = std::get<SnoozeAction>(kind);
    o.insert("type", "snooze");
    o.insert("task", snooze.task);
    o.insert("until", static_cast<qint64>(snooze.until));
    if (snooze.choice) o.insert("choice", bridge::name(*snooze.choice));
    if (snooze.at) o.insert("at", static_cast<qint64>(*snooze.at));
    if (snooze.tz) o.insert("tz", *snooze.tz);
  }
  return o;
}

std::optional<PendingAction> PendingAction::fromJson(const QJsonValue &json) {
  if (!json.isObject()) return std::nullopt;
  const QJsonObject o = json.toObject();
  if (!o.value("task").isString()) return std::nullopt;
  const QString task = o.value("task").toString();
  const QString type = o.value("type").toString();
  if (type == QLatin1String("done")) {
    DoneAction done{task, std::nullopt, std::nullopt};
    if (!queuedText(o, "occurrence", done.occurrence, true) || !queuedInteger(o, "at", done.at, true)) {
      return std::nullopt;
    }
    return PendingAction{done};
  }
  if (type == QLatin1String("habit_done")) {
    const std::optional<qint64> at = jsonInteger(o.value("at"));
    // Both values are required for a habit, unlike the optional ones of a done action; without
    // them the entry is unreadable and the next pass drops it.
    if (!o.value("day").isString() || !at) return std::nullopt;
    return PendingAction{HabitDoneAction{task, o.value("day").toString(), *at}};
  }
  if (type == QLatin1String("snooze")) {
    const std::optional<qint64> until = jsonInteger(o.value("until"));
    if (!until) return std::nullopt;
    SnoozeAction snooze{task, *until, std::nullopt, std::nullopt, std::nullopt};
    std::optional<QString> choice;
    if (!queuedText(o, "choice", choice, false) || !queuedInteger(o, "at", snooze.at, false) ||
        !queuedText(o, "tz", snooze.tz, false)) {
      return std::nullopt;
    }
    // An unknown name is no error: `choice` stays empty, and applyWithCore falls back to the
    // stored `until`.
    for (bridge::SnoozeChoice c : kQueueChoices) {
      if (choice == bridge::name(c)) snooze.choice = c;
    }
    return PendingAction{snooze};
  }
  return std::nullopt;
}

void ActionQueue::add(const PendingAction &action) {
  QSettings settings;
  // Syncing first makes the append build on the list as stored now; syncing again writes it out at
  // once. New entries go to the end, which keeps the oldest first for processing.
  settings.sync();
  QStringList list = settings.value(QLatin1String(kKey)).toStringList();
  list.append(orderedJsonText(action.toJson(), {"type", "task", "occurrence", "day", "until", "choice", "at", "tz"}));
  settings.setValue(QLatin1String(kKey), list);
  settings.sync();
}

state::Future<void> ActionQueue::applyWithCore(const PendingAction &action) {
  if (const auto *done = std::get_if<DoneAction>(&action.kind)) {
    return bridge::app::completeReminded(done->task, done->occurrence, done->at);
  }
  if (const auto *habit = std::get_if<HabitDoneAction>(&action.kind)) {
    return bridge::app::completeHabitReminded(habit->task, habit->day, habit->at);
  }
  const auto &snooze = std::get<SnoozeAction>(action.kind);
  // With a choice and the moment it was made, the core gets both along with the zone, if known. A
  // snooze with only a fixed time, such as snooze10, uses `until`, and its zone is not passed on.
  if (snooze.choice && snooze.at) return bridge::app::snoozeTaskTo(snooze.task, *snooze.choice, *snooze.at, snooze.tz);
  return bridge::app::snoozeTask(snooze.task, snooze.until);
}

namespace {

state::Future<int> processQueueOnce(ActionQueue::Apply apply) {
  const QStringList read = storedQueue();
  if (read.isEmpty()) co_return 0;
  // Counts successes only, while `done` also counts dropped entries. Given a success, an
  // unreadable text, a notFound, a success and then a passing failure, the pass returns 2 and
  // removes 4; the fifth entry stays for the next pass.
  int applied = 0;
  qsizetype done = 0;  // entries applied or dropped, from the oldest on
  for (const QString &text : read) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    const std::optional<PendingAction> action =
        error.error == QJsonParseError::NoError
            ? PendingAction::fromJson(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue())
            : std::nullopt;
    if (action) {
      try {
        state::Future<void> call = apply ? apply(*action) : ActionQueue::applyWithCore(*action);
        co_await call;
        ++applied;
      } catch (const bridge::FfiError &e) {
        // Gone, or refused for good: retrying would block every later entry.
        if (e.code() != bridge::ErrorCode::notFound && e.code() != bridge::ErrorCode::invalid) {
          removeRead(read, done);
          co_return applied;
        }
      } catch (...) {
        // The entries already dealt with must go before the error leaves, or the next pass would
        // apply them a second time.
        removeRead(read, done);
        throw;
      }
    }
    ++done;
  }
  removeRead(read, done);
  co_return applied;
}

state::Future<int> processQueueAfter(state::Future<int> before, ActionQueue::Apply apply) {
  try {
    co_await before;
  } catch (...) {
    // Its failure was its caller's.
  }
  // The list is read only when this pass starts, after the earlier one has removed its entries;
  // read sooner, it would still contain them.
  state::Future<int> run = processQueueOnce(std::move(apply));
  co_return co_await run;
}

}  // namespace

ActionQueue::ActionQueue(Apply apply) : _apply(std::move(apply)) {}

// One run at a time: overlapping passes would otherwise apply the same entries twice.
state::Future<int> ActionQueue::process() {
  // A call during a running pass is chained to the latest one, so a third call waits for the
  // second. Each caller gets the count of its own pass.
  _last = _last.isSettled() ? processQueueOnce(_apply) : processQueueAfter(_last, _apply);
  return _last;
}

namespace notifications {

std::optional<PendingAction> actionFor(const NotificationResponse &response, std::int64_t nowMs) {
  const std::optional<ReminderPayload> payload = ReminderPayload::decode(response.payload);
  if (!payload) return std::nullopt;
  const QString &id = response.actionId;
  if (payload->h) {
    if (id == QLatin1String("done") && payload->o)
      return PendingAction{HabitDoneAction{payload->t, *payload->o, nowMs}};
    // Ends this branch for good, so a snooze id is not tried against the choices below.
    return std::nullopt;
  }
  for (bridge::SnoozeChoice choice : kQueueChoices) {
    if (id == QStringLiteral("snooze.") + bridge::name(choice)) {
      // The time is worked out in the device's local zone and kept beside the choice, as the
      // fallback when the choice cannot be read back.
      const std::int64_t until = dates::snoozeTarget(choice, QDateTime::fromMSecsSinceEpoch(nowMs)).toMSecsSinceEpoch();
      return PendingAction{SnoozeAction{payload->t, until, choice, nowMs, std::nullopt}};
    }
  }
  if (id == QLatin1String("done")) return PendingAction{DoneAction{payload->t, payload->o, nowMs}};
  // Ten minutes are 600000 ms: with nowMs at 1000000, `until` is 1600000. No choice is set, so
  // this fixed time is what counts.
  if (id == QLatin1String("snooze10")) return PendingAction{SnoozeAction{payload->t, nowMs + 10 * 60000, {}, {}, {}}};
  if (id == QLatin1String("snooze60")) return PendingAction{SnoozeAction{payload->t, nowMs + 60 * 60000, {}, {}, {}}};
  return std::nullopt;
}

state::Future<std::optional<PendingAction>> queueAnswer(bootstrap::DeviceZone &zone, NotificationResponse response,
                                                        std::int64_t nowMs) {
  std::optional<PendingAction> action = actionFor(response, nowMs);
  if (!action) co_return std::nullopt;
  if (auto *snooze = std::get_if<SnoozeAction>(&action->kind)) {
    // Only a snooze waits for the zone; the other actions are stored without a pause. nowMs was
    // taken before this wait, so a slow read does not shift the snooze.
    state::Future<QString> zoneRead = zone.read();
    const QString name = co_await zoneRead;
    *snooze = snooze->withTimezone(name);
  }
  ActionQueue::add(*action);
  co_return action;
}

state::Future<void> onBackgroundNotificationAction(Reminders &reminders, NotificationResponse response) {
  state::Future<std::optional<PendingAction>> queued =
      queueAnswer(reminders.zone(), response, reminders.clock().nowMs());
  const std::optional<PendingAction> action = co_await queued;
  if (!action) co_return;
  if (const auto *snooze = std::get_if<SnoozeAction>(&action->kind)) {
    // Set first, so that the saved language is in place when scheduleStandIn runs.
    reminders.locale().setValue(language::savedLocale());
    state::Future<void> standIn = reminders.scheduleStandIn(*snooze, ReminderPayload::decode(response.payload));
    co_await standIn;
  }
}

}  // namespace notifications

}  // namespace brimgorn
