// The filters page: the open top-level tasks of every list that meet a few criteria (overdue,
// starred, high priority, one list), found by the core, and the pinned filters, which store the
// criteria under a name in the settings record (at most 20). The page keeps the criteria being
// edited; nothing of them is stored unless pinned, and editing a page opened on a pinned filter
// leaves that filter as it was.
//
// A list id that names no current list (its list was deleted) counts as no list: the drop-down
// shows "Any list" and the results are those of no list, while the criteria keep the id, so a
// list brought back by Undo applies again and a stored filter is never rewritten behind the
// user's back. Pin and unpin writes go through actions::run; a refused one changes nothing on
// the page, and a refusal for the 20-filter limit says so.
//
// While the lists are unknown, criteria with a list id read no results (rather than every task
// for a moment); lists that failed count as none.
//
// Keys: the page "filters-page", "filters-back", "filters-title", the chips "filter-overdue",
// "filter-starred", "filter-high", the drop-down "filter-list" (all four in "filter-criteria"),
// "filter-count", "filter-pin", the rows "filter-rows"; the naming dialog "filter-name-dialog"
// with "filter-name-title", "filter-name", "filter-name-counter", "filter-name-cancel" and
// "filter-name-ok". Event-loop thread only.
#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

#include "app/src/state/follow.h"
#include "app/src/state/future.h"
#include "app/src/state/provider.h"
#include "app/src/ui/tasks/views/task_views.h"
#include "bridge_client/dto.h"

class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace brimgorn::kit {
class Chip;
class RowList;
}  // namespace brimgorn::kit

namespace brimgorn::tasks {

using bridge::PinnedFilterDto;
using bridge::TaskFilterDto;

// The most pinned filters the core keeps, and the longest name it takes (characters).
inline constexpr int kMostPinnedFilters = 20;
inline constexpr int kFilterNameMax = 60;

// The filter service the providers read through, so that tests can count or fail its calls.
class FilterBackend {
 public:
  virtual ~FilterBackend() = default;
  virtual state::Future<QList<PinnedFilterDto>> getPinnedFilters() = 0;
  // Replaces the whole stored list.
  virtual state::Future<void> setPinnedFilters(const QList<PinnedFilterDto> &filters) = 0;
  // today: "YYYY-MM-DD".
  virtual state::Future<QList<bridge::TaskDto>> filterTasks(const TaskFilterDto &filter, const QString &today) = 0;
};

// The one implementation: stateless, over the bridge client's filters calls.
class CoreFilterBackend final : public FilterBackend {
 public:
  state::Future<QList<PinnedFilterDto>> getPinnedFilters() override;
  state::Future<void> setPinnedFilters(const QList<PinnedFilterDto> &filters) override;
  state::Future<QList<bridge::TaskDto>> filterTasks(const TaskFilterDto &filter, const QString &today) override;
};

extern const state::Provider<std::shared_ptr<FilterBackend>> filterBackendProvider;
// The pinned filters in their stored order; read again when the settings counter moves (so a
// pin synced from another device arrives on its own). A failed read gives an empty list.
extern const state::AsyncProvider<QList<PinnedFilterDto>> pinnedFiltersProvider;

// The criteria the results are read for: those of `criteria`, with a list id that names none
// of `listIds` taken as no list.
TaskFilterDto appliedCriteria(const TaskFilterDto &criteria, const QList<QString> &listIds);

class FiltersPage : public QWidget {
  Q_OBJECT

 public:
  explicit FiltersPage(std::optional<PinnedFilterDto> pinned = std::nullopt, QWidget *parent = nullptr);
  ~FiltersPage() override;

  // The criteria shown and the name of the pinned filter the page stands for.
  const TaskFilterDto &filter() const { return _filter; }
  const std::optional<QString> &pinnedName() const { return _pinnedName; }

 private:
  // What with() replaces; a value not given is kept. clearList makes the list none; otherwise a
  // missing listId keeps the current list.
  struct Change {
    bool clearList = false;
    std::optional<bool> highPriority{};
    std::optional<QString> listId{};
    std::optional<bool> overdue{};
    std::optional<bool> starred{};
  };
  TaskFilterDto with(const Change &change) const;

  // Pins the criteria under a name asked for (replacing a filter of that name, which moves to
  // the end), or unpins the filter the page stands for; the criteria stay either way. Settles
  // once done, also when nothing was written.
  state::Future<void> togglePin(const QList<PinnedFilterDto> &current);
  // The trimmed name typed, or none when cancelled or blank.
  state::Future<std::optional<QString>> askName();

  // Follows the providers for the criteria shown, afresh for new criteria.
  void follow();
  void setFilter(const TaskFilterDto &filter);
  void render();
  void renderTexts();

  TaskFilterDto _filter;
  std::optional<QString> _pinnedName;

  // What the page last read.
  QList<bridge::ListDto> _lists;
  bool _listsKnown = false;
  QList<PinnedFilterDto> _pinned;
  std::optional<QList<bridge::TaskDto>> _results;
  QString _today;
  TileFrame _frame;  // what the rows' heights depend on besides their tasks
  TaskRevisions _revisions;

  QPointer<state::Follower> _follower;

  QToolButton *_back;
  QLabel *_title;
  kit::Chip *_overdue;
  kit::Chip *_starred;
  kit::Chip *_high;
  QComboBox *_list;
  QLabel *_count;
  QPushButton *_pin;
  kit::RowList *_rows;
};

namespace filters_page {

// Pushes the filters page on the navigator of `view`: on a pinned filter (its chip on the tasks
// page), or with the default criteria (the sort menu's "Filters", key "open-filters").
void openFilters(QWidget *view, std::optional<PinnedFilterDto> pinned = std::nullopt);

}  // namespace filters_page

}  // namespace brimgorn::tasks
