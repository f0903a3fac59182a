// The tasks page: the tasks of the selected list or smart list in the view that the selection
// and the sort mode choose, with the ways into adding tasks and lists, search, filters and the
// sort mode. It lays itself out by the window's width: narrow below 900 (scene header with the
// list chips), wide from 900 (desktop header, the content at most 760 wide), and from 1100 a
// detail column 340 wide on the right that shows the task opened in the tasks slot.
//
// The page reads and writes the shared selection (providers::selectedListProvider) and the sort
// mode (sortModeProvider, in memory only: every launch starts by date). It writes the scroll
// offset of its list into providers::sceneScrollProvider, never below 0, and 0 again when the
// selection changes. Every write goes through actions::run.
//
// Keys: the page "tasks-page"; its layouts "tasks-narrow", "tasks-wide" (holding the content
// column "tasks-content" and, from 1100, "tasks-detail-divider" and "detail-column"); the
// narrow header "scene-header" with "scene-title", the actions "add-task", "open-search",
// "sort-menu" and the chips "list-chips"; the wide header "desktop-header" (its sky "desktop-sky")
// with "strip-sort" and "strip-add" (which names the shortcut: "New task Ctrl+N"). The add
// controls carry the property "tipTarget" = "tip-add-task". The sort menu
// "sort-menu-popup" holds "open-filters", "sort-by-date" and "sort-manually". Chips:
// "chip-today", "chip-all", "chip-starred", "pinned-filter-<n>", "chip-upcoming",
// "chip-list-<id>", "chip-new-list". Bodies: "first-run" (button "create-first-lists"),
// "starred-view" (rows "starred-rows"; "starred-empty", "starred-loading", "starred-error"),
// the views of task_views.h and upcoming_view.h, "lists-loading", "lists-error". Event-loop
// thread only.
#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

#include "app/l10n/app_localizations.h"
#include "app/src/core/providers.h"
#include "app/src/state/follow.h"
#include "app/src/state/future.h"
#include "app/src/state/provider.h"
#include "bridge_client/dto.h"

class QAbstractButton;
class QMenu;
class QVBoxLayout;

namespace brimgorn::kit {
class RowList;
}  // namespace brimgorn::kit

namespace brimgorn::tasks {

inline constexpr const char *kAddTaskTip = "tip-add-task";

enum class SortMode { byDate, manual };

class SortModeNotifier : public state::Notifier<SortMode> {
 public:
  SortMode build(state::Ref) override { return SortMode::byDate; }
  void set(SortMode mode) { setState(mode); }
};
extern const state::NotifierProvider<SortModeNotifier> sortModeProvider;

// The width classes of the page: under 900, 900 up to 1100, 1100 and more.
enum class PageLayout { narrow, wide, wideWithDetail };
PageLayout layoutFor(int windowWidth);

inline constexpr int kContentMaxWidth = 760;
inline constexpr int kContentStart = 16;
inline constexpr int kDetailWidth = 340;

// The page's title for a selection: "Today", "Starred", "Upcoming", a known list's name, else
// "All" (also for a list that is gone).
QString pageTitle(const l10n::AppLocalizations &l, const std::optional<QString> &selected,
                  const QList<bridge::ListDto> &lists);

// The header and the body are made for a width class and kept while the page keeps it: the
// header's texts, icons, title and chips update in place (the chips one per list, in the lists'
// order), and a body is made anew only for another view or list; new colours go to the body shown.
class TasksPage : public QWidget {
  Q_OBJECT

 public:
  explicit TasksPage(QWidget *parent = nullptr);
  ~TasksPage() override;

  // Opens the quick-add sheet for the selection: its list, and today as the fallback date on
  // Today.
  void addTask();

  PageLayout layoutClass() const { return _layout; }
  // The body that shows now (a view, the first run, or a loading or error state); null before
  // the page is first shown.
  QWidget *body() const { return _body; }
  // The list that scrolls in the body, when it has one.
  kit::RowList *rowList() const;

 protected:
  // The width class is chosen when the page shows and as it is resized.
  void showEvent(QShowEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

 private:
  state::Container *container() const { return _follower ? _follower->container() : nullptr; }
  void relayout(bool force = false);
  // One build of the page for a width class, with its header.
  QWidget *page(PageLayout layout);
  QWidget *narrowHeader();
  void makeWideActions();
  QMenu *sortMenu(QWidget *anchor);
  // The title, the body by selection and sort mode, new colours: in place where they can be.
  void refresh();
  // The header's texts and icons in the language and theme.
  void retranslate();
  void showBody(QWidget *body);
  void trackScroll();

  PageLayout _layout = PageLayout::narrow;
  bool _built = false;
  std::optional<QString> _selected;
  SortMode _sort = SortMode::byDate;
  state::AsyncValue<QList<bridge::ListDto>> _lists;
  QString _bodyKey;
  QString _skyKey;

  QPointer<state::Follower> _follower;
  QVBoxLayout *_root;
  QPointer<QWidget> _pageView;
  QPointer<QVBoxLayout> _headerSlot;
  QPointer<QVBoxLayout> _bodySlot;
  QPointer<QWidget> _header;
  QPointer<QWidget> _body;
  // The header's parts for its width class: the actions, the wide header's sky in its slot.
  QPointer<QAbstractButton> _add;
  QPointer<QAbstractButton> _search;
  QPointer<QAbstractButton> _sortButton;
  QPointer<QVBoxLayout> _skySlot;
  QPointer<QWidget> _sky;
};

}  // namespace brimgorn::tasks

namespace brimgorn::tasks_page {

// The list a new task goes to for a selection: none for "*today", "*starred" and "*upcoming",
// the selection itself otherwise (none stays none).
std::optional<QString> listForNewTask(const std::optional<QString> &selected);

// Asks for a list name ("New list") and creates the list; a new list becomes the selection.
// Nothing happens on cancel, on a blank name or when `view` is gone by the answer. Settles when
// done.
state::Future<void> promptNewList(QWidget *view, std::shared_ptr<providers::SelectedListNotifier> selection);

}  // namespace brimgorn::tasks_page
