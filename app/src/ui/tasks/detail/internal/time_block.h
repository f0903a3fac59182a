// The time block of the task detail page, for the page and its tests only (other folders may not
// include this header): one row for each of the due, reminders, repeat rule, estimate and
// deadline the task has, the tonight switch for a due without a time, and an "Add…" row that
// gathers what it does not have yet. Tapping a row opens its picker; every write goes through
// writeEdit (actions::run with the task editor), and the block shows only what it is given
// (setTask), so the page updates it from the task the core brings back. A row is made when its
// item appears and kept, updated in place, until it goes.
//
// Also the page's two edit functions: taskEdit builds an edit of named values (the world's three
// fields always absent) and writeEdit writes one for a task.
//
// Keys: the block "time-block"; rows "time-due", "time-reminders", "time-repeat",
// "time-estimate", "time-deadline", "time-tonight" (its switch "time-tonight-switch"),
// "time-add"; a row's label "label", its value "value", its clear button "clear"; the add sheet
// "add-sheet" (its title "add-sheet-title") with entries "add-due", "add-reminders",
// "add-repeat", "add-estimate", "add-deadline"; the estimate sheet "estimate-sheet" with entries
// "estimate-15", "estimate-30", "estimate-60", "estimate-120", "estimate-remove". Event-loop
// thread only.
#pragma once

#include <QAbstractButton>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <optional>

#include "app/src/state/future.h"
#include "app/src/state/provider.h"
#include "bridge_client/dto.h"

class QLayout;

namespace brimgorn::theme {
class LanternBlock;
}  // namespace brimgorn::theme

namespace brimgorn::tasks {

// The device's IANA zone, read once for the container (bootstrap::deviceZoneProvider's).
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
bridge::TaskEditDto taskEdit(const EditValues &values);

// Writes the edit for the task through the task editor inside actions::run; true once written,
// false when it failed (its notice shown in the view's window while the view exists).
state::Future<bool> writeEdit(QWidget *view, const QString &taskId, const bridge::TaskEditDto &edit);

// A part of the page whose key no longer applies (a row whose item went): out of sight, out of
// lookups and out of `layout` now, deleted later (it may be inside its own handler).
void dropPart(QWidget *part, QLayout *layout);

// The text scale: the application font's pixel size over the theme's body size (15). Values go
// under their labels once 15 pixels of text would be larger than 20.
double textScale();
bool valuesUnderLabels();

// One entry of the block's sheets: an icon, a label with an optional line under it, and a check
// mark at the end when it is checked (the current value).
class SheetEntry : public QAbstractButton {
  Q_OBJECT

 public:
  SheetEntry(const QString &key, const QIcon &icon, const QString &label, const QString &note = {},
             bool checked = false, QWidget *parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *event) override;
  void nextCheckState() override {}

 private:
  QIcon _icon;
  QString _note;
};

class TimeBlock : public QWidget {
  Q_OBJECT

 public:
  explicit TimeBlock(const bridge::TaskDto &task, QWidget *parent = nullptr);
  ~TimeBlock() override;

  const bridge::TaskDto &task() const { return _task; }
  void setTask(const bridge::TaskDto &task);

 private:
  // The rows in their order: the five items, the tonight switch, "Add…".
  static constexpr std::size_t kRowCount = 7;

  // Updates the rows in place, makes those that appear, drops those that go.
  void refresh();
  // The row actions; each writes nothing when its picker is dismissed or the block has gone.
  void pickDue();
  void pickReminders();
  void pickRepeat();
  void pickEstimate();
  void pickDeadline();
  // The "Add…" sheet.
  void openAdd();
  state::Future<bool> write(const EditValues &values);

  bridge::TaskDto _task;
  std::optional<QString> _deviceZone;  // none until known
  theme::LanternBlock *_block;
  std::array<QPointer<QWidget>, kRowCount> _rows;
};

}  // namespace brimgorn::tasks
