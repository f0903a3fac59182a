// The two views that list one list's tasks on the tasks page. ByDateView groups them into due
// sections (Overdue, Today with Tonight, Tomorrow, Upcoming, No date, Done) that collapse, with
// the summary line and, in today mode, only what is overdue or due today. ManualView shows the
// open tasks in their stored order, reordered by a drag handle. Both end with the newest done
// tasks, 50 at first and 100 more on each "Show more".
//
// Both read only through taskPageProvider: one read per list and done limit, never one per row,
// and they show the last page they read while a new one loads. Rows live in a kit::RowList, so
// only the rows in view have widgets, and a re-read measures only the rows of tasks that changed.
// Writes go through actions::run.
//
// Keys: the views "by-date-view" and "manual-view", their lists "task-rows"; section headers
// "section-<overdue|today|tonight|tomorrow|upcoming|someday|done>", "show-more", "list-summary",
// "overdue-to-today"; the empty states "tasks-empty" ("All clear"), "tasks-free-day",
// "tasks-error", "tasks-loading". A row holding the first task carries the property "tipTarget"
// = "tip-first-task". Event-loop thread only.
#pragma once

#include <QColor>
#include <QDate>
#include <QHash>
#include <QList>
#include <QLocale>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

#include "app/src/core/dates.h"
#include "app/src/core/providers.h"
#include "app/src/state/future.h"
#include "app/src/ui/states.h"
#include "app/src/ui/tasks/row/task_tile.h"
#include "bridge_client/dto.h"

class QStackedLayout;

namespace brimgorn::kit {
class RowList;
struct Row;
}  // namespace brimgorn::kit
namespace brimgorn::state {
class Container;
class Follower;
}  // namespace brimgorn::state

namespace brimgorn::tasks {

using bridge::TaskDto;

inline constexpr int kDoneFirst = 50;
inline constexpr int kDoneMore = 100;
inline constexpr const char *kFirstTaskTip = "tip-first-task";

// The tasks page's empty state: "All clear" for a view without tasks, "No starred tasks" for the
// starred view. Resting mood; the texts in the language of `context`, given again by retranslate.
class Empty : public ui::EmptyState {
  Q_OBJECT

 public:
  enum class Form { ordinary, starred };
  Empty(Form form, const QWidget *context, QWidget *parent = nullptr);
  void retranslate(const QWidget *context);

 private:
  Form _form;
};

// The tasks of a page in their due sections, each sorted by next date (none last), then the
// timed due (untimed first), then priority (highest first), stably; done by completion, newest
// first. In today mode only overdue and today are filled.
using Buckets = std::array<QList<TaskDto>, 6>;
Buckets bucketTasks(const QList<TaskDto> &tasks, const QDate &today, bool todayMode);

// The sum of the estimates of the open tasks.
int plannedMinutes(const QList<TaskDto> &open);
// "3 left · about 1 h 30 min"; empty without open tasks.
QString summaryText(const l10n::AppLocalizations &l, const QList<TaskDto> &open);

// Moves the overdue tasks that do not repeat to today, each keeping its time and zone, one
// after another; offers Undo, which writes every old due back in order. All or nothing: when a
// write fails, the tasks moved before it get their old dues back before the error shows.
state::Future<void> moveOverdueToToday(QWidget *view, const QList<TaskDto> &overdue);

// Pull to refresh: one sync run when signed in (syncRunProvider; failures ignored), then the
// task readers read again. Signed out it only reads again.
state::Future<void> refreshTasks(state::Container &container);

// The first and last element of the scrolling task views: the scene's top inset, and the
// ground's height plus 96.
int topGap(const QWidget *view);
int bottomGap(const QWidget *view);

// Where a drop puts the open task dragged from `from` to `to` (indices among the open tasks,
// `to` where it ends): nothing on its own place; before the first task at 0; else after the task
// that then precedes it.
std::optional<bridge::PositionDto> dropPosition(const QList<QString> &openIds, int from, int to);

// The signatures of task rows (kit::Row::signature): a task keeps its number until it changes,
// so a re-read measures only the rows of tasks that changed. A tile's height also reads its
// frame (the day of its date text, the world's lantern): in a new frame every task gets a new
// number.
class TaskRevisions {
 public:
  // Starts the rows of a render in `frame` for a read that lists `listed`.
  void begin(const TileFrame &frame, const QList<TaskDto> &listed);
  quint64 of(const TaskDto &task);

 private:
  struct Shown {
    TaskDto task;
    quint64 revision;
  };
  QHash<QString, Shown> _shown;
  TileFrame _frame;
  quint64 _last = 0;
};

// What both views share: following the page reader, the states before and instead of rows, the
// row kinds, and the Done section's limit.
class TaskListView : public QWidget {
  Q_OBJECT

 public:
  ~TaskListView() override;
  kit::RowList *rowList() const { return _rows; }
  std::uint32_t doneLimit() const { return _doneLimit; }
  const std::optional<providers::TaskPage> &page() const { return _page; }

 protected:
  TaskListView(std::optional<QString> listId, QWidget *parent);
  // Builds the rows from the page (called after each read and each change of the view's state).
  virtual void render() = 0;
  // Starts the rows of a render, before the first taskRow().
  void beginRows();
  void showRows(std::vector<kit::Row> rows);
  void showEmpty();
  // The rows of one collapsible section: the header, then (when expanded) the tasks, then
  // "Show more" when `more` is set.
  void addSection(std::vector<kit::Row> &rows, const QString &id, const QString &title, qint64 count, bool expanded,
                  int taskKind, QList<TaskDto> tasks, bool more);
  virtual void toggle(const QString &section) = 0;
  void showMore();
  // The row of a task, which it keeps in _bound.
  kit::Row taskRow(int kind, TaskDto task);
  virtual std::optional<QColor> colorOf(const TaskDto &task) const = 0;
  QDate today() const;
  // Follows the page reader (anew for another key) and the language; the views' constructors end
  // with it, since it may render at once.
  void follow();
  // The container the view follows; null before it lies under one.
  state::Container *container() const;

  enum Kind { kGap, kSummary, kMoveAll, kFreeDay, kHeader, kSwipeTask, kPlainTask, kMore, kHandleTask };

  std::optional<QString> _listId;
  std::uint32_t _doneLimit = kDoneFirst;
  std::optional<providers::TaskPage> _page;
  std::vector<TaskDto> _bound;  // the tasks the rows show, by the index in their data
  TaskRevisions _revisions;
  QList<TaskDto> _summary;  // the open tasks the summary line counts
  QString _tipTask;
  state::Follower *_follower = nullptr;
  QLocale _renderedIn;  // the locale the rows' texts were last written in
  QStackedLayout *_stack;
  kit::RowList *_rows;
  QWidget *_state = nullptr;
  std::function<QDateTime()> _clock;
  TileFrame _tiles;  // what the task rows' heights depend on besides their tasks
};

class ByDateView : public TaskListView {
  Q_OBJECT

 public:
  // No list id: every list. `colors` maps list ids to their colours.
  ByDateView(std::optional<QString> listId, QHash<QString, QColor> colors, bool todayMode, QWidget *parent = nullptr);
  bool isCollapsed(const QString &section) const;
  // New list colours for the rows shown, keeping the sections and the scroll position.
  void setColors(QHash<QString, QColor> colors);

 protected:
  void render() override;
  void toggle(const QString &section) override;
  std::optional<QColor> colorOf(const TaskDto &task) const override;

 private:
  QHash<QString, QColor> _colors;
  bool _todayMode;
  QList<QString> _collapsed{QStringLiteral("done")};
  bool _tonightCollapsed = false;
};

class ManualView : public TaskListView {
  Q_OBJECT

 public:
  ManualView(QString listId, std::optional<QColor> color, QWidget *parent = nullptr);
  // A new colour of the list for the rows shown, keeping the sections and the scroll position.
  void setColor(std::optional<QColor> color);

 protected:
  void render() override;
  void toggle(const QString &section) override;
  std::optional<QColor> colorOf(const TaskDto &) const override { return _color; }

 private:
  void dropped(int from, int to);

  std::optional<QColor> _color;
  bool _doneExpanded = false;
  QList<QString> _openIds;
};

}  // namespace brimgorn::tasks
