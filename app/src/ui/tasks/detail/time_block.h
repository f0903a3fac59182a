// The time block of the task detail page: one row for each of the due, reminders, repeat rule,
// estimate and deadline the task has, the tonight switch for a due without a time, and an "Add…"
// row that gathers what it does not have yet. Tapping a row opens its picker; every write goes
// through _update (actions::run with the task editor), and the block shows only what it is given
// (setTask), so the page redraws it from the task the core brings back.
//
// Also the page's two edit functions: _edit builds an edit of named values (the world's three
// fields always absent) and _update writes one for a task.
//
// Keys: the block "time-block"; rows "time-due", "time-reminders", "time-repeat",
// "time-estimate", "time-deadline", "time-tonight" (its switch "time-tonight-switch"),
// "time-add"; a row's value "value", its clear button "clear"; the add sheet "add-sheet" with
// entries "add-due", "add-reminders", "add-repeat", "add-estimate", "add-deadline"; the estimate
// sheet "estimate-sheet" with entries "estimate-15", "estimate-30", "estimate-60",
// "estimate-120", "estimate-remove". Event-loop thread only.
#pragma once

#include <QAbstractButton>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/src/state/consumer.h"
#include "app/src/state/future.h"
#include "app/src/state/provider.h"
#include "bridge_client/dto.h"

namespace brimgorn::theme {
class LanternBlock;
}  // namespace brimgorn::theme

namespace brimgorn::tasks {

// The device's IANA zone, read once for the container (bootstrap::deviceTimezone).
extern const state::AsyncProvider<QString> deviceTimezoneProvider;

// The zone's last component with "_" as spaces: "America/New_York" gives "New York".
QString timezoneLabel(const QString &zone);

// The named values of an edit; every one absent (or false) unless given.
struct EditValues {
  std::optional<QString> title{};
  std::optional<QString> notes{};
  std::optional<bool> starred{};
  std::optional<std::uint8_t> priority{};
  std::optional<bridge::DueDto> due{};
  bool clearDue = false;
  std::optional<QList<std::int32_t>> reminders{};
  std::optional<QString> rrule{};
  bool clearRrule = false;
  std::optional<std::uint16_t> estimateMin{};  // 0 removes the estimate
  std::optional<QString> deadline{};           // empty removes the deadline
  std::optional<bool> evening{};
};
bridge::TaskEditDto _edit(const EditValues &values);

// Writes the edit for the task through the task editor inside actions::run; true once written,
// false when it failed (its notice shown in the view's window while the view exists).
state::Future<bool> _update(QWidget *view, const QString &taskId, const bridge::TaskEditDto &edit);

// The text scale: the application font's pixel size over the theme's body size (15). Values go
// under their labels once 15 pixels of text would be larger than 20.
double textScale();
bool valuesUnderLabels();

// One entry of the block's sheets: an icon, a label with an optional line under it, and a check
// mark at the end when it is checked (the current value).
class _SheetEntry : public QAbstractButton {
  Q_OBJECT

 public:
  _SheetEntry(const QString &key, const QIcon &icon, const QString &label, const QString &note = {},
              bool checked = false, QWidget *parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *event) override;
  void nextCheckState() override {}

 private:
  QIcon _icon;
  QString _note;
};

// A sheet over the view's window with an optional title and the entries; each entry's click
// closes it with the entry's index. None when dismissed or the view has gone.
state::Future<std::optional<int>> _entrySheet(QWidget *view, const QString &key, const QString &title,
                                              const QList<_SheetEntry *> &entries);

class _TimeBlock : public QWidget {
  Q_OBJECT

 public:
  explicit _TimeBlock(const bridge::TaskDto &task, QWidget *parent = nullptr);
  ~_TimeBlock() override;

  const bridge::TaskDto &task() const { return _task; }
  void setTask(const bridge::TaskDto &task);

  // The row actions; each writes nothing when its picker is dismissed or the block has gone.
  void _pickDue();
  void _pickReminders();
  void _pickRepeat();
  void _pickEstimate();
  void _pickDeadline();
  // The "Add…" sheet.
  void openAdd();

 protected:
  void showEvent(QShowEvent *event) override;
  void changeEvent(QEvent *event) override;

 private:
  void follow();
  void rebuild();
  state::Future<bool> write(const EditValues &values);

  bridge::TaskDto _task;
  std::optional<QString> _deviceZone;  // none until known
  theme::LanternBlock *_block;
  std::unique_ptr<state::Consumer> _zone;
};

}  // namespace brimgorn::tasks
