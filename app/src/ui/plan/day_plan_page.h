// The day plan: until 18:00 the morning plan (the open tasks that could be done today, chosen
// by default when due today, a meter of the chosen minutes against the day's free time, and one
// button that writes the plan), from 18:00 the evening view (what is still open today, a tick
// per task and one button that moves the rest to tomorrow). Morning or evening is decided at each
// build; there is no timer of its own.
//
// A plan's writes run one after another and all or nothing: a failed write puts back the dues
// already written and shows its notice; a written plan can be undone. Only the date of a due
// moves: the time and zone stored on the task (read before the first write) stay, and Undo
// writes the stored dues back exactly. While a plan writes, its buttons and ticks are disabled.
//
// The plan is one list in which only the rows in view have widgets ("plan-rows"); the sections'
// rows carry their section's key in the property "section".
//
// Keys: "plan-blocks" (schedule button), "plan-chosen" and "plan-offered" (the two sections'
// headings), "plan-" + task id (a row, holding its check box "plan-box"), "plan-moves-" + task id
// (its moves-to-tomorrow note), "plan-drag-" + task id (around a row that drags onto the day's
// axis: inside a wide pane, a one-off task with an open occurrence today; else "plan-still-" +
// task id), "plan-later", "plan-done"
// (the set button), "plan-left-" + task id and "plan-tick-" + task id (evening tile and tick),
// "plan-move-all" (evening button), "plan-meter", "plan-meter-fill" and "plan-verdict" (meter),
// "plan-empty", "plan-error", "plan-loading". Event-loop thread only.
#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

#include "app/src/state/provider.h"
#include "app/src/ui/plan/day_plan.h"

class QLabel;

namespace brimgorn::plan {

// The plan's time-zone name: the device's (bootstrap::DeviceZone::read).
extern const state::AsyncProvider<QString> planTimezoneProvider;
// The plan items of a "YYYY-MM-DD" day, read again on every task change. A failing read fails it.
extern const state::AsyncFamily<QString, QList<day_plan::PlanItem>> dayPlanItemsProvider;

// The ISO text of the calendar day after `isoDay`.
QString nextDay(const QString &isoDay);

// The chosen minutes against the free time: the headline (the minutes, or the count of chosen
// tasks while none are planned), the free time when known, and with both a bar and a verdict.
class PlanMeter : public QWidget {
  Q_OBJECT

 public:
  explicit PlanMeter(QWidget *parent = nullptr);

  void setValues(int planned, std::optional<int> free, int chosen);
  // Whether the chosen work is more than the free time.
  bool over() const { return _free && *_free < _planned; }
  // The bar's filled fraction, 0 … 1; none without a verdict.
  std::optional<double> fill() const;
  // What assistive technology reads: the headline, the free text and the verdict, those present.
  QString label() const;

 private:
  void render();

  int _planned = 0;
  std::optional<int> _free;
  int _chosen = 0;
  QLabel *_headline;
  QLabel *_freeText;
  QWidget *_bar;
  QLabel *_verdict;
};

class DayPlanProbe;

class DayPlanPage : public QWidget {
  Q_OBJECT

 public:
  explicit DayPlanPage(QWidget *parent = nullptr);
  ~DayPlanPage() override;

 private:
  friend class DayPlanProbe;
  struct Parts;

  void render();
  void renderSoon();
  void retranslate();
  void flip(const QString &taskId);
  // Writes the changes (each to its new date) and shows `notice` with Undo.
  void apply(const QList<day_plan::PlanChange> &changes, const QString &notice);
  void tick(const day_plan::PlanItem &item, QWidget *tile);
  // Whether the page was pushed (it closes after a plan); on the home page it never closes.
  bool pushed() const;

  std::unique_ptr<Parts> _parts;
  QSet<QString> _flipped;  // the ids whose default choice the user flipped
};

}  // namespace brimgorn::plan
