// The small choosers the screens share: a text prompt and a confirmation (dialogs), and the
// choice of one value, of a list, of a due day and time, of a time of day, of a repeat rule and of
// reminders (bottom sheets over the context's window). Each answers once through a future:
// the user's choice, or none (false for confirm) when the user dismisses it or the context is gone
// by the time the answer comes. None of them writes anything; the caller decides what to do.
//
// "Today" is the local day of the app clock in the context's container (dates::clockProvider). Times are written in the
// device's form: 24-hour when the short time format of the device locale in the context's
// container (language::deviceLocaleProvider) has no AM/PM marker.
//
// Keys: the dialogs "prompt" and "confirm"; the sheets' contents "pick-one", "pick-list",
// "pick-due", "pick-date", "pick-time", "pick-repeat", "pick-reminders" (their rows and buttons
// are listed beside each function). Event-loop thread only.
#pragma once

#include <QDate>
#include <QDialog>
#include <QList>
#include <QLocale>
#include <QPointer>
#include <QString>
#include <QTime>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "app/l10n/app_localizations.h"
#include "app/src/state/future.h"
#include "bridge_client/dto.h"

class QHBoxLayout;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace brimgorn::pickers {

// The frame of the dialogs here, for a screen's own dialog: a modal dialog over the context's
// window keyed `key`, with its title ("<key>-title") and a column the caller fills; the row of
// buttons at the column's end; a flat and a filled button.
QDialog *dialogWith(QWidget *context, const QString &key, const QString &title);
QHBoxLayout *buttonRow(QVBoxLayout *column);
QPushButton *textButton(const QString &label, const QString &key);
QPushButton *filledButton(const QString &label, const QString &key);

// Opens the dialog and gives what its end means: `finished` of its result first, then the dialog
// goes. A dialog that goes without finishing (its window closed), or ends after its context
// went, gives `dismissed`.
template <class T>
state::Future<T> dialogAnswer(QWidget *context, QDialog *dialog, std::function<T(int)> finished, T dismissed) {
  state::Promise<T> answer;
  QPointer<QWidget> guard(context);
  QObject::connect(dialog, &QDialog::finished, dialog, [answer, guard, finished, dismissed](int result) {
    answer.resolve(guard ? finished(result) : dismissed);
  });
  QObject::connect(dialog, &QObject::destroyed, [answer, dismissed] { answer.resolve(dismissed); });
  dialog->open();
  return answer.future();
}

// (day, time of day); (none, none) asks to remove the date.
struct DueAnswer {
  std::optional<QDate> day;
  std::optional<QTime> time;
  bool operator==(const DueAnswer &) const = default;
};

// The chosen rule; none inside means "Doesn't repeat".
struct RepeatAnswer {
  std::optional<QString> rule;
  bool operator==(const RepeatAnswer &) const = default;
};

struct PromptOptions {
  std::optional<QString> action;  // the button's text, "Save" when not given
  QString hint;
  QString initial;
};

// The repeat rules offered, in order, none first; the reminder offsets offered, in order.
const std::vector<std::optional<QString>> &repeatChoices();
const std::vector<int> &reminderChoices();

// Whether times are written in 24-hour form on a device with this locale: its short time
// format has no AM/PM marker.
bool uses24HourClock(const QLocale &deviceLocale);
// A time as the device writes it: "07:45", or "7:45 AM" ("7:45 SA" in Vietnamese) in 12-hour form.
QString timeText(const l10n::AppLocalizations &l, const QTime &time, bool use24Hour);

// Keys: "prompt-title", "prompt-field", "prompt-cancel", "prompt-action". The text as typed (not
// trimmed; empty is an answer); Cancel or closing the dialog answers none.
state::Future<std::optional<QString>> promptText(QWidget *context, const QString &title,
                                                 const PromptOptions &options = {});

// Keys: "confirm-title", "confirm-message", "confirm-cancel", "confirm-ok".
state::Future<bool> confirm(QWidget *context, const QString &confirmText, const QString &message, const QString &title);

// Keys: rows "pick-one-<index>". The index of the chosen option.
state::Future<std::optional<int>> pickIndex(QWidget *context, const QString &title, const QStringList &labels,
                                            std::optional<int> current);

// One row per option (value, label), in order; the current value's row is marked.
template <class T>
state::Future<std::optional<T>> pickOne(QWidget *context, const QString &title,
                                        const std::vector<std::pair<T, QString>> &options,
                                        const std::optional<T> &current) {
  QStringList labels;
  std::optional<int> currentIndex;
  for (std::size_t i = 0; i < options.size(); ++i) {
    labels.append(options[i].second);
    if (current && !currentIndex && options[i].first == *current) currentIndex = static_cast<int>(i);
  }
  return pickIndex(context, title, labels, currentIndex).then([options](const std::optional<int> &index) {
    return index ? std::optional<T>(options[static_cast<std::size_t>(*index)].first) : std::nullopt;
  });
}

// Keys: rows "list-<id>". The chosen list's id.
state::Future<std::optional<QString>> pickList(QWidget *context, const QList<bridge::ListDto> &lists,
                                               const QString &currentId);

// Keys: time chips "due-time-none", "due-time-09:00", "due-time-12:00", "due-time-18:00",
// "due-time-pick"; rows "due-today", "due-tomorrow", "due-next-week", "due-pick-date" and (with a
// given day) "due-remove". The date picker: "pick-date/date-calendar", "date-cancel".
state::Future<std::optional<DueAnswer>> pickDue(QWidget *context, std::optional<QDate> day, std::optional<QTime> time);

// The platform date picker: a calendar limited to [first, last]; a start outside opens on the
// nearest allowed day. A click, Return or a double click on a day chooses it. Keys: the calendar
// "pick-date/date-calendar", "date-cancel".
state::Future<std::optional<QDate>> pickDate(QWidget *context, const QDate &start, const QDate &first,
                                             const QDate &last);

// Keys: chips "time-08:00" … "time-21:00", the wheel "time-wheel", "time-cancel", "time-done".
state::Future<std::optional<QTime>> pickTimeOfDay(QWidget *context, const QTime &time,
                                                  const std::optional<QString> &title = std::nullopt);

// Keys: rows "repeat-none", "repeat-daily", "repeat-weekdays", "repeat-weekly", "repeat-monthly",
// "repeat-yearly".
state::Future<std::optional<RepeatAnswer>> pickRepeat(QWidget *context, const std::optional<QString> &rule);

// Keys: rows "reminder-<minutes before>" ("reminder-0" … "reminder-1440"), "reminders-done".
// The offsets sorted ascending, those not offered kept.
state::Future<std::optional<QList<int>>> pickReminders(QWidget *context, const QList<int> &offsets);

}  // namespace brimgorn::pickers
