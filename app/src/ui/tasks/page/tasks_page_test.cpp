// The tasks page against the real core on a temp store and the fixed clock (Monday 6 May 2024,
// 09:00): the layouts at the widths that switch them, the view chosen by selection and sort mode,
// the title, the scroll value, adding tasks and lists, the chips, the first run, the starred
// view, and screenshots of each state in both languages and themes. The facade wraps the core's
// reads only to hold or fail the lists and the starred tasks.
#include "app/src/ui/tasks/page/tasks_page.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "app/src/core/providers.h"
#include "app/src/ui/backgrounds.h"
#include "app/src/ui/desktop/placeholder_page.h"
#include "app/src/ui/kit/bottom_sheet.h"
#include "app/src/ui/kit/chip.h"
#include "app/src/ui/kit/row_list.h"
#include "app/src/ui/tasks/detail/task_detail_page.h"
#include "app/src/ui/tasks/filters/filters_page.h"
#include "app/src/ui/tasks/row/task_tile.h"
#include "app/src/ui/tasks/row/tasks_test_support.h"
#include "app/src/ui/tasks/views/quick_add_sheet.h"
#include "app/src/ui/tasks/views/task_views.h"
#include "app/src/ui/theme/task_tick.h"
#include "app/src/ui/theme/warm_button.h"

namespace brimgorn::tasks {
namespace tasks_page_test {

using namespace testing_support;
using bridge::ListDto;
using bridge::TaskFilterDto;
using providers::CoreApi;
using state::Future;

// The core's reads; the lists can be held (loading) or failed, the starred tasks failed.
class GatedApi : public providers::GornbrimApi {
 public:
  // The gates are read at the moment of the call, the failure first: with both set, a read fails
  // instead of waiting. A read already held stays pending after holdLists goes back to false,
  // until its own promise is settled.
  Future<QList<ListDto>> getLists() override {
    if (failLists) return Future<QList<ListDto>>::failed(failLists);
    if (holdLists) {
      // Each held read gets a promise of its own, so a test that ends the loading state has to
      // settle every entry in `held`, not just the last.
      held.emplace_back();
      return held.back().future();
    }
    return core.getLists();
  }
  Future<bridge::SettingsDto> getSettings() override { return core.getSettings(); }
  Future<QList<TaskDto>> getTasks(const QString &listId) override { return core.getTasks(listId); }
  Future<TaskDto> getTask(const QString &taskId) override { return core.getTask(taskId); }
  Future<QList<TaskDto>> getSubtasks(const QString &parentId) override { return core.getSubtasks(parentId); }
  Future<QList<TaskDto>> searchTasks(const QString &query) override { return core.searchTasks(query); }
  Future<QList<TaskDto>> getStarredTasks() override {
    // Counted before the failure check, so failed reads count as well; a test that compares counts
    // takes its starting number after the failure has shown.
    ++starredReads;
    if (failStarred) return Future<QList<TaskDto>>::failed(failStarred);
    return core.getStarredTasks();
  }
  Future<QList<bridge::UpcomingSectionDto>> getUpcoming(const QString &today) override {
    return core.getUpcoming(today);
  }
  Future<QList<bridge::OccurrenceDto>> getOccurrences(const QString &from, const QString &to) override {
    return core.getOccurrences(from, to);
  }
  Future<QList<TaskDto>> getTasksPage(const QString &listId, std::uint32_t doneLimit) override {
    return core.getTasksPage(listId, doneLimit);
  }
  Future<std::uint32_t> doneCount(const QString &listId) override { return core.doneCount(listId); }

  // Reads that aren't gated go straight through to this real core, so the page sees what the temp
  // store holds.
  CoreApi core;
  // A null pointer means the read isn't failed. Clearing it again affects later reads only;
  // whoever got the failure has to ask anew.
  std::exception_ptr failLists, failStarred;
  bool holdLists = false;
  std::vector<state::Promise<QList<ListDto>>> held;
  int starredReads = 0;
};

// A std::runtime_error, the type the starting-lists test expects to come out of await unchanged.
std::exception_ptr failure() { return std::make_exception_ptr(std::runtime_error("the read failed")); }

// The fixture of the page tests. Its provider overrides go to the base constructor, which runs
// before `api`, `gates` and the other members exist. They are therefore lambdas that reach the
// members through `this` when called, and must not be turned into values captured at construction.
// detailMakers can be called right there because it is static and touches no member.
class TasksPageTest : public TasksOnCore {
 public:
  TasksPageTest()
      : TasksOnCore({providers::apiProvider.overrideWith(
                         [this](state::Ref) { return std::static_pointer_cast<providers::GornbrimApi>(api); }),
                     providers::createListsProvider.overrideWith([this](state::Ref) { return startingLists(); }),
                     desktop::pageMakersProvider.overrideWithValue(detailMakers())}) {}

  // The root's task detail page; the other pages' stand-ins.
  static desktop::PageMakers detailMakers() {
    // Just the detail maker is set, because the tests look inside the detail column; the other
    // makers keep their defaults.
    desktop::PageMakers makers;
    makers.taskDetail = &taskDetailPage;
    return makers;
  }

  // The page as the home page holds it: the first route of a navigator, in a window this wide.
  TasksPage *mountPage(int width = 800, int height = 700) {
    // A second call within a test replaces the navigator, so pointers taken from the earlier page
    // must not be used after it. The provider container stays, and with it the selection and the
    // sort mode. The resize comes after the show, so the page passes through its layout choice at
    // the wanted width before settle returns.
    page = new TasksPage;
    delete navigator;
    navigator = new kit::Navigator(page);
    show(navigator);
    window().resize(width, height);
    settle();
    return page;
  }
  void resize(int width, int height = 700) {
    window().resize(width, height);
    settle();
  }
  // Sets the selected list or smart list. It hides the base's select, which opens a task in the
  // detail slot; a test that needs that one writes TasksOnCore::select.
  void select(std::optional<QString> selection) {
    container->notifier(providers::selectedListProvider)->set(std::move(selection));
    settle();
  }
  void sort(SortMode mode) {
    container->notifier(sortModeProvider)->set(mode);
    settle();
  }
  // The selected list, not the opened task: that one is read with the base's selected().
  std::optional<QString> selection() { return container->read(providers::selectedListProvider); }
  QString bodyName() { return page->body() ? page->body()->objectName() : QString(); }
  // Waits rather than compares once, since the body may change only after the core has answered.
  // For the same reason a false result means the wait ran out.
  bool bodyIs(const char *name) {
    return eventually([&] { return bodyName() == QLatin1String(name); });
  }
  // The chips in the order they show, as (key, label, selected).
  struct ChipSeen {
    QString key, label;
    bool selected;
    // Lets whole vectors of chips be compared in one expectation, order included.
    bool operator==(const ChipSeen &) const = default;
  };
  std::vector<ChipSeen> chips() {
    QList<kit::Chip *> found = find("list-chips")->findChildren<kit::Chip *>();
    // findChildren returns the chips in the order of the object tree, which need not be the order
    // on screen. Sorting by x gives the visible order as long as the chips lie in one row from
    // left to right.
    std::sort(found.begin(), found.end(), [](kit::Chip *a, kit::Chip *b) { return a->x() < b->x(); });
    std::vector<ChipSeen> seen;
    for (kit::Chip *chip : found) seen.push_back({chip->objectName(), chip->text(), chip->isSelected()});
    return seen;
  }
  std::vector<QString> chipKeys() {
    std::vector<QString> keys;
    for (const ChipSeen &chip : chips()) keys.push_back(chip.key);
    return keys;
  }
  QString title() {
    // The narrow title label exists only in the narrow layout, so its absence means the wide
    // header is up. There the part before the first ", " is taken, which means a list name that
    // itself contains ", " would come back cut short.
    if (QLabel *narrow = findOptional<QLabel>("scene-title")) return narrow->text();
    // The sky reads out its title, then the date line.
    return find("desktop-sky")->accessibleName().section(QStringLiteral(", "), 0, 0);
  }
  // The first visible task row in the view keyed `view`, or null.
  TaskTile *tileIn(const char *view) {
    // A missing view gives null just as a view without rows does, so callers can poll this inside
    // eventually while the body is still being made.
    QWidget *scope = findOptional(QString::fromLatin1(view));
    if (!scope) return nullptr;
    for (TaskTile *tile : scope->findChildren<TaskTile *>()) {
      // Hidden tiles and tiles whose task has no id are passed over, so a result stands for a real
      // task that can be clicked or compared.
      if (tile->isVisible() && !tile->task().id.isEmpty()) return tile;
    }
    return nullptr;
  }
  // Asks the core directly and not through `api`, so held or failed lists don't affect it. It
  // tells what the store holds, which can be ahead of what the page shows.
  QList<ListDto> lists() { return await(bridge::app::getLists()); }
  // The narrow header's button is the default; wide layouts need "strip-sort". The popup has the
  // same key in both.
  QMenu *openSortMenu(const char *button = "sort-menu") {
    click(button);
    settle();
    return find<QMenu>("sort-menu-popup");
  }
  // Gives null for a name the menu lacks, and the callers use the result unchecked, so the name
  // must be one of the menu's entries.
  QAction *entry(QMenu *menu, const char *name) { return menu->findChild<QAction *>(QString::fromLatin1(name)); }
  void dismissSheets() {
    // Sheets can lie on top of each other, so this goes on until none is found. The settle lets a
    // dismissed sheet go away before the next look.
    while (auto *sheet = findOptional<kit::BottomSheet>("sheet")) {
      sheet->dismiss();
      settle();
    }
  }

  // The starting lists through the core; a list named in `gates` waits until its gate opens, and
  // the one named `failList` then fails instead.
  providers::ListsCreator startingLists() {
    return [this](const QStringList &names) {
      // Counts runs of the whole creator, one for each press that got through, and not the lists
      // made in it.
      ++creatorRuns;
      return providers::createStartingLists(names, [this](const QString &name, const std::optional<QString> &kind) {
        // Name and kind are captured by value because this may run long after the creator's call
        // has returned, once the gate opens.
        auto make = [this, name, kind] {
          // failList is read when the list is about to be made, after the gate, so a test can
          // still change it while the gate is closed.
          if (name == failList) return Future<ListDto>::failed(failure());
          return bridge::app::createList(name, kind);
        };
        auto gate = gates.find(name);
        // Without an entry in `gates` the list is made at once. With one, creation is chained to
        // the gate's future, and the lists that follow wait too, since createStartingLists makes
        // them in order.
        return gate == gates.end() ? make() : gate->second.future().then(make);
      });
    };
  }

  // Shared with the provider override, so a test can change the gates while the page is reading
  // through the same object.
  std::shared_ptr<GatedApi> api = std::make_shared<GatedApi>();
  TasksPage *page = nullptr;
  QString failList;
  // An entry means a closed gate, so gates[name] alone is enough to close one. A resolved gate
  // stays open; to close it again the entry must be given a new promise.
  std::map<QString, state::Promise<void>> gates;
  int creatorRuns = 0;
};

// ---- widths ----

TEST_F(TasksPageTest, EachWidthTakesItsLayout) {
  const TaskDto task = make("Water the plants");
  mountPage();
  select(list.id);
  struct Case {
    int width;
    PageLayout layout;
  };
  // The widths sit on both sides of each switch: 899 and 900, then 1099 and 1100. The last case
  // drops from 1100 straight back to 899, so the narrow header must return and the detail column
  // must go.
  for (const Case &c : {Case{899, PageLayout::narrow}, Case{900, PageLayout::wide}, Case{1099, PageLayout::wide},
                        Case{1100, PageLayout::wideWithDetail}, Case{899, PageLayout::narrow}}) {
    SCOPED_TRACE(c.width);
    resize(c.width);
    EXPECT_EQ(page->layoutClass(), c.layout);
    const bool narrow = c.layout == PageLayout::narrow;
    // The "tasks-page/" prefix keeps the search inside the page, so a widget of the same name
    // elsewhere in the window can't satisfy it.
    EXPECT_EQ(findOptional("tasks-page/list-chips") != nullptr, narrow);
    EXPECT_EQ(findOptional("tasks-page/scene-header") != nullptr, narrow);
    EXPECT_EQ(findOptional("tasks-page/desktop-header") != nullptr, !narrow);
    EXPECT_EQ(findOptional("tasks-page/detail-column") != nullptr, c.layout == PageLayout::wideWithDetail);
    EXPECT_EQ(findOptional("tasks-page/wide-pane") != nullptr, !narrow);
    ASSERT_TRUE(bodyIs("by-date-view"));
  }
  // The narrow header: the title row and the chip strip, 56 each, with no picture to fold, so
  // the body starts under it; no scene inset or ground to pad by.
  auto *header = find<ui::SceneHeader>("scene-header");
  EXPECT_FALSE(header->collapsible());
  // Two rows of 56 make 112: the title row and the chips, nothing more.
  EXPECT_EQ(header->height(), 2 * ui::SceneHeader::kRowHeight);
  EXPECT_EQ(find("list-chips")->height(), ui::SceneHeader::kRowHeight);
  EXPECT_GE(page->body()->mapTo(page, QPoint(0, 0)).y(), header->height());
  EXPECT_EQ(ui::SceneInset::of(page->body()), 0);
  EXPECT_EQ(ui::SceneGround::bottomOf(page->body()), 0);
  // The rule is also checked without a window, so a failure here points at layoutFor and one above
  // at the resizing.
  EXPECT_EQ(layoutFor(899), PageLayout::narrow);
  EXPECT_EQ(layoutFor(900), PageLayout::wide);
  EXPECT_EQ(layoutFor(1099), PageLayout::wide);
  EXPECT_EQ(layoutFor(1100), PageLayout::wideWithDetail);
}

TEST_F(TasksPageTest, WithoutTheDetailColumnOpeningATaskPushesItsPage) {
  const TaskDto task = make("Water the plants");
  mountPage(900);
  select(list.id);
  // Both ends of the wide class without a detail column: 900 is its first width and 1099 its last.
  for (int width : {900, 1099}) {
    SCOPED_TRACE(width);
    resize(width);
    ASSERT_TRUE(eventually([&] { return tileIn("by-date-view") != nullptr; }));
    click(tileIn("by-date-view"));
    settle();
    ASSERT_EQ(navigator->depth(), 2);
    // A pushed page leaves the tasks slot empty. If it were filled too, the same task would also
    // show in the column once the window grew to 1100.
    EXPECT_EQ(selected(), std::nullopt);
    // Back to the tasks page, so the second width starts from depth 1 and its click gives 2 again.
    navigator->pop();
    settle();
  }
}

TEST_F(TasksPageTest, FromElevenHundredTheDetailColumnShowsTheOpenedTask) {
  const TaskDto task = make("Water the plants");
  mountPage(1100);
  select(list.id);
  ASSERT_EQ(page->layoutClass(), PageLayout::wideWithDetail);
  EXPECT_EQ(find<QLabel>("detail-column/state-title")->text(), "Nothing open yet");
  EXPECT_EQ(find<QLabel>("detail-column/state-message")->text(), "Pick a task to see its details here.");
  EXPECT_EQ(find("detail-column")->width(), kDetailWidth);
  EXPECT_EQ(find("tasks-detail-divider")->width(), 1);
  ASSERT_TRUE(eventually([&] { return tileIn("by-date-view") != nullptr; }));
  click(tileIn("by-date-view"));
  settle();
  // Nothing is pushed here: the click fills the tasks slot, and the column shows what the slot
  // holds.
  EXPECT_EQ(navigator->depth(), 1);
  EXPECT_EQ(selected(), task.id);
  ASSERT_TRUE(eventually([&] { return findOptional("detail-column/task-detail") != nullptr; }));
  EXPECT_EQ(findOptional("detail-column/state-title"), nullptr);
  // The page fits its column: the priority chips wrap rather than push it wider. They come with
  // the task's read.
  ASSERT_TRUE(eventually([&] { return findOptional("detail-column/priority-3") != nullptr; }));
  settle();
  QWidget *column = find("detail-column");
  for (int value = 0; value <= 3; ++value) {
    QWidget *chip = find(QStringLiteral("detail-column/priority-%1").arg(value));
    // The chip's right edge in the column's coordinates. It may be 340 at most; a chip that didn't
    // wrap would end beyond that.
    EXPECT_LE(chip->mapTo(column, QPoint(chip->width(), 0)).x(), column->width()) << value;
  }
  // The focus buttons keep their labels on one line, in either language.
  for (const char *locale : {"en", "vi"}) {
    SCOPED_TRACE(locale);
    window().setLocale(QLocale(QString::fromLatin1(locale)));
    settle();
    auto *start = find<theme::WarmButton>("detail-column/tip-focus-start");
    auto *length = find<QPushButton>("detail-column/focus-length");
    // The first letter of the locale picks the expected word: 'e' for English, otherwise
    // Vietnamese.
    EXPECT_TRUE(start->text().contains(*locale == 'e' ? "Focus" : QString::fromUtf8("Tập trung")));
    // At a width of 10000 nothing has to wrap, so heightForWidth gives the height of a single
    // line. An equal real height means the label sits on one line.
    EXPECT_EQ(start->height(), start->heightForWidth(10000));
    EXPECT_GE(length->width(), length->sizeHint().width());
    EXPECT_LE(start->mapTo(column, QPoint(start->width(), 0)).x(), column->width());
  }
}

TEST_F(TasksPageTest, WideContentStaysAtMost760WideSixteenFromTheStart) {
  make("Water the plants");
  mountPage(1600);
  select(list.id);
  QWidget *content = find("tasks-content");
  // At 1600 there would be 1600 - 340 - 1 - 16 = 1243 left for the content, so it is the cap of
  // 760 that decides here.
  EXPECT_EQ(content->width(), kContentMaxWidth);
  auto *pane = find("tasks-page/wide-pane");
  EXPECT_EQ(content->mapTo(pane, QPoint(0, 0)).x(), kContentStart);
  // A view may hold its row list as a child or be the row list itself; both are allowed.
  EXPECT_TRUE(page->body()->isAncestorOf(page->rowList()) || page->body() == page->rowList());
  EXPECT_TRUE(content->isAncestorOf(page->body()));
  // Narrower than 760 plus the padding and the column, the content takes what is left.
  resize(1100);
  // 1100 - 340 for the column - 1 for the divider - 16 at the start = 743, which is under the cap
  // of 760.
  EXPECT_EQ(find("tasks-content")->width(), 1100 - kDetailWidth - 1 - kContentStart);
}

// ---- selection ----

TEST_F(TasksPageTest, TheTitleFollowsTheSelection) {
  // The one list known to pageTitle in these cases; "gone-list" isn't in it and so falls back to
  // "All".
  const QList<ListDto> known{list};
  struct Case {
    std::optional<QString> selected;
    const char *en, *vi;
  };
  const Case cases[] = {
      {QStringLiteral("*today"), "Today", "Hôm nay"},
      {QStringLiteral("*starred"), "Starred", "Gắn sao"},
      {QStringLiteral("*upcoming"), "Upcoming", "Sắp tới"},
      {list.id, "Home", "Home"},
      {std::nullopt, "All", "Tất cả"},
      {QStringLiteral("gone-list"), "All", "Tất cả"},
  };
  // "Home" is the same in both languages because it is the list's own name; the other titles are
  // translated.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.selected.value_or("none").toStdString());
    EXPECT_EQ(pageTitle(l10n::lookupAppLocalizations(QLocale("en")), c.selected, known), QString::fromUtf8(c.en));
    EXPECT_EQ(pageTitle(l10n::lookupAppLocalizations(QLocale("vi")), c.selected, known), QString::fromUtf8(c.vi));
  }
  // The headers show it, narrow and wide.
  mountPage();
  select(QStringLiteral("*starred"));
  EXPECT_EQ(title(), "Starred");
  // The wide header is made anew at this width, so it has to take its title from the present
  // selection and not wait for the next change.
  resize(1000);
  EXPECT_EQ(title(), "Starred");
  select(list.id);
  EXPECT_EQ(title(), "Home");
}

TEST_F(TasksPageTest, ADeletedListShowsEveryListByDateWithNoChipSelected) {
  const ListDto errands = await(bridge::app::createList("Errands"));
  make("Water the plants");
  mountPage();
  // Manual mode first: the deletion then has a visible effect, from the manual view to the by-date
  // view. Starting by date, the body's name would be the same before and after.
  sort(SortMode::manual);
  select(errands.id);
  ASSERT_TRUE(bodyIs("manual-view"));
  await(bridge::app::deleteList(errands.id));
  ASSERT_TRUE(eventually([&] { return title() == "All"; }));
  // The sort mode is still manual. The by-date view shows because a list that is gone is treated
  // like "All", and the manual order applies to a single list.
  ASSERT_TRUE(bodyIs("by-date-view"));
  // Every list: the other list's task shows.
  ASSERT_TRUE(eventually([&] { return tileIn("by-date-view") != nullptr; }));
  EXPECT_EQ(tileIn("by-date-view")->task().listId, list.id);
  for (const ChipSeen &chip : chips()) EXPECT_FALSE(chip.selected) << chip.key.toStdString();
  // The selection keeps the id of the deleted list; only title, view and chips treat it as gone.
  // That is also why not even "chip-all" is marked: it stands for no selection, not for an unknown
  // one.
  EXPECT_EQ(selection(), errands.id);
}

TEST_F(TasksPageTest, ManualModeKeepsTheSmartListsAndAllInTheirOwnViews) {
  mountPage();
  sort(SortMode::manual);
  struct Case {
    std::optional<QString> selected;
    const char *body;
  };
  // Of the five selections only the real list gets the manual view; "All" and the smart lists keep
  // theirs although the mode is manual.
  for (const Case &c : {Case{std::nullopt, "by-date-view"}, Case{QStringLiteral("*today"), "by-date-view"},
                        Case{QStringLiteral("*starred"), "starred-view"},
                        Case{QStringLiteral("*upcoming"), "upcoming-view"}, Case{list.id, "manual-view"}}) {
    SCOPED_TRACE(c.body);
    select(c.selected);
    EXPECT_TRUE(bodyIs(c.body));
    QMenu *menu = openSortMenu();
    // The menu marks the mode that is set, even over a view that doesn't follow it.
    EXPECT_TRUE(entry(menu, "sort-manually")->isChecked());
    EXPECT_FALSE(entry(menu, "sort-by-date")->isChecked());
    menu->close();
    settle();
  }
  // The menu's entries set the mode, and the list's view follows.
  QMenu *menu = openSortMenu();
  entry(menu, "sort-by-date")->trigger();
  settle();
  // Checked in the provider as well as in the body: the menu must write the shared mode, which the
  // view then follows.
  EXPECT_EQ(container->read(sortModeProvider), SortMode::byDate);
  EXPECT_TRUE(bodyIs("by-date-view"));
  resize(1000);
  // The wide header opens its own copy of the menu, which has to mark the mode chosen earlier in
  // the narrow one.
  menu = openSortMenu("strip-sort");
  EXPECT_TRUE(entry(menu, "sort-by-date")->isChecked());
  entry(menu, "sort-manually")->trigger();
  settle();
  EXPECT_TRUE(bodyIs("manual-view"));
}

TEST_F(TasksPageTest, TheSortMenuOpensTheFiltersPage) {
  mountPage();
  QMenu *menu = openSortMenu();
  EXPECT_EQ(entry(menu, "open-filters")->text(), "Filters");
  for (const char *name : {"open-filters", "sort-by-date", "sort-manually"}) {
    EXPECT_EQ(menu->actionGeometry(entry(menu, name)).height(), 48) << name;
  }
  entry(menu, "open-filters")->trigger();
  settle();
  ASSERT_EQ(navigator->depth(), 2);
  auto *filters = qobject_cast<FiltersPage *>(navigator->currentPage());
  ASSERT_NE(filters, nullptr);
  // Opened from the menu, the page has no pinned filter; opened from a pinned chip, it carries
  // that filter's name.
  EXPECT_EQ(filters->pinnedName(), std::nullopt);
}

TEST_F(TasksPageTest, AChangeOfSelectionResetsTheScrollWhichNeverGoesBelowZero) {
  // Forty rows in a window 500 high give the list something to scroll.
  for (int i = 0; i < 40; ++i) make(qPrintable(QStringLiteral("Task %1").arg(i)));
  mountPage(800, 500);
  select(list.id);
  const std::shared_ptr<providers::SceneScroll> scroll = container->read(providers::sceneScrollProvider);
  // A scroll bar clamps values to its range, so the list must be long enough before 240 is set;
  // otherwise a smaller number would arrive.
  ASSERT_TRUE(eventually([&] { return page->rowList() && page->rowList()->verticalScrollBar()->maximum() > 300; }));
  QScrollBar *bar = page->rowList()->verticalScrollBar();
  bar->setValue(240);
  settle();
  EXPECT_EQ(scroll->value(), 240);
  // Past the top (as a pull to refresh would) counts as 0.
  bar->setMinimum(-40);
  bar->setValue(-30);
  settle();
  EXPECT_EQ(scroll->value(), 0);
  bar->setMinimum(0);
  // A scroll away from 0 before the selection changes; from 0 the check below would pass without
  // any reset.
  bar->setValue(120);
  settle();
  EXPECT_EQ(scroll->value(), 120);
  select(QStringLiteral("*today"));
  EXPECT_EQ(scroll->value(), 0);
}

TEST_F(TasksPageTest, ASwitchOfLanguageOrThemeKeepsTheSelectedTaskTheFocusAndTheScroll) {
  for (int i = 0; i < 40; ++i) make(qPrintable(QStringLiteral("Task %1").arg(i)));
  const TaskDto chosen = make("Water the plants");
  // More lists than the narrow chip row holds, so that it scrolls too.
  for (const char *name : {"Errands", "Garden", "Reading", "Travel", "Health", "Finance"}) {
    await(bridge::app::createList(QString::fromLatin1(name)));
  }
  struct Case {
    int width;
    QString focus;  // a keyboard user's place, or the field typed in
    const char *header;
  };
  const Case cases[] = {{800, "chip-list-" + list.id, "scene-header"},
                        {1000, "strip-add", "strip-sort"},
                        {1280, "detail-column/detail-title", "strip-sort"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.width);
    mountPage(c.width, 500);
    select(list.id);
    // A task is opened only at 1280, where the detail column exists; at 800 and 1000 the slot is
    // set to none, which also clears what an earlier case left.
    const std::optional<QString> task = c.width >= 1100 ? std::optional<QString>(chosen.id) : std::nullopt;
    TasksOnCore::select(task);
    ASSERT_TRUE(eventually([&] { return findOptional(c.focus) != nullptr; }));
    ASSERT_TRUE(eventually([&] { return page->rowList() && page->rowList()->verticalScrollBar()->maximum() > 300; }));
    QScrollBar *bar = page->rowList()->verticalScrollBar();
    bar->setValue(240);
    QScrollBar *chipBar = c.width < 900 ? find<QScrollArea>("list-chips")->horizontalScrollBar() : nullptr;
    if (chipBar) {
      // If the chips fitted the row there would be no offset to keep, so the case would prove
      // nothing.
      ASSERT_GT(chipBar->maximum(), 0);
      chipBar->setValue(chipBar->maximum());
    }
    // A QPointer turns null when its widget is destroyed, so a header or body that is rebuilt
    // instead of updated is noticed.
    QPointer<QWidget> focused = find(c.focus);
    focused->setFocus(Qt::TabFocusReason);
    settle();
    // Read back after the focus has been set and all has settled, because focusing may itself
    // scroll. What counts is that the offsets stay the same from here on.
    const int offset = bar->value();
    const int chipOffset = chipBar ? chipBar->value() : 0;
    const QPointer<QWidget> body = page->body();
    const QPointer<kit::RowList> rows = page->rowList();
    const QPointer<QWidget> header = find(c.header);
    // Starting from Vietnamese dark, every round changes the theme, and the third changes the
    // language with it. The last one is English light, so the texts can be checked in English
    // after the loop.
    for (const char *locale : {"vi", "en"}) {
      for (auto b : {theme::Brightness::dark, theme::Brightness::light}) {
        SCOPED_TRACE(std::string(locale) + (b == theme::Brightness::dark ? " dark" : " light"));
        look(b, locale);
        ASSERT_FALSE(focused.isNull());
        ASSERT_FALSE(body.isNull());
        ASSERT_FALSE(header.isNull());
        // Compared as pointers, since a rebuilt widget would carry the same key and be found just
        // as well.
        EXPECT_EQ(find(c.focus), focused.data());
        EXPECT_EQ(page->body(), body.data());
        EXPECT_EQ(page->rowList(), rows.data());
        EXPECT_EQ(find(c.header), header.data());
        EXPECT_TRUE(focused->hasFocus());
        EXPECT_EQ(bar->value(), offset);
        if (chipBar) {
          EXPECT_EQ(chipBar->value(), chipOffset);
        }
        EXPECT_EQ(selection(), list.id);
        EXPECT_EQ(selected(), task);
        EXPECT_EQ(title(), "Home");
      }
    }
    // The widgets were kept, so this shows their texts followed the language there and back.
    if (c.width < 900) {
      EXPECT_EQ(find<kit::Chip>("chip-today")->text(), "Today");
    } else {
      EXPECT_EQ(find<QPushButton>("strip-add")->text(), "New task Ctrl+N");
    }
  }
}

TEST_F(TasksPageTest, AListMadeOrRecolouredKeepsTheViewItsSectionsAndScrollAndBringsTheColour) {
  TaskEditDto day;
  day.due = bridge::DueDto{"2024-05-06", std::nullopt, std::nullopt};
  make("Water the plants", day);
  TaskEditDto evening = day;
  evening.evening = true;
  // The evening tasks keep the list long enough to scroll after the section "today" is folded.
  for (int i = 0; i < 30; ++i) make(qPrintable(QStringLiteral("Evening task %1").arg(i)), evening);
  mountPage(800, 500);
  struct Case {
    std::optional<QString> selected;
    SortMode mode;
    const char *body;
    QColor colour;
  };
  const Case cases[] = {{QStringLiteral("*today"), SortMode::byDate, "by-date-view", QColor(0xE5484D)},
                        {list.id, SortMode::byDate, "by-date-view", QColor(0x2E9E5B)},
                        {list.id, SortMode::manual, "manual-view", QColor(0xD9822B)}};
  const std::shared_ptr<providers::SceneScroll> scroll = container->read(providers::sceneScrollProvider);
  // Each case has its own colour, so the wait for the new colour can't be met by what an earlier
  // case left behind.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.colour.name().toStdString());
    sort(c.mode);
    select(c.selected);
    ASSERT_TRUE(bodyIs(c.body));
    ASSERT_TRUE(eventually([&] { return tileIn(c.body) != nullptr; }));
    // Null for the manual view, which has no sections; the folding steps are then skipped.
    auto *byDate = qobject_cast<ByDateView *>(page->body());
    if (byDate) {
      click("section-today");
      settle();
      // A fold is state that lives in the view, so it would be lost if the body were made anew for
      // the change of lists.
      ASSERT_TRUE(byDate->isCollapsed("today"));
    }
    const QPointer<QWidget> body = page->body();
    QScrollBar *bar = page->rowList()->verticalScrollBar();
    ASSERT_TRUE(eventually([&] { return bar->maximum() > 200; }));
    bar->setValue(150);
    settle();
    // Two different changes reach the page: one more list, then a new colour for a list whose
    // tasks are on show. Neither may replace the body.
    await(bridge::app::createList(QStringLiteral("Shed")));
    // QColor::name gives "#e5484d" in lower case; the upper-case form "#E5484D" is what is sent.
    await(bridge::app::updateList(list.id, bridge::ListEditDto{.color = c.colour.name().toUpper()}));
    // The ring's colour shows that the update has reached the rows. Without this wait the checks
    // below could pass before anything had happened.
    ASSERT_TRUE(eventually([&] {
      settle();
      TaskTile *tile = tileIn(c.body);
      return tile && tile->findChild<theme::TaskTick *>()->ringColor() == c.colour;
    }));
    // An assertion that stops the test, because `byDate` and `bar` belong to this body and are
    // used right after.
    ASSERT_EQ(page->body(), body.data());
    if (byDate) {
      EXPECT_TRUE(byDate->isCollapsed("today"));
    }
    EXPECT_EQ(bar->value(), 150);
    // The shared scroll value must hold too: a reset to 0 belongs to a change of selection, not to
    // a change of the lists.
    EXPECT_EQ(scroll->value(), 150);
  }
}

TEST_F(TasksPageTest, TheSortModeSurvivesPageChangesButIsStoredNowhere) {
  mountPage();
  select(list.id);
  // Neither the preferences nor the core's settings keep it, so a new launch starts by date.
  auto stored = [] {
    QSettings preferences;
    QStringList pairs;
    for (const QString &name : preferences.allKeys()) pairs << name + "=" + preferences.value(name).toString();
    return std::make_pair(pairs, await(bridge::app::getSettings()));
  };
  const auto before = stored();
  // The settings counter is compared besides the values, so a settings change announced with equal
  // values would be noticed as well.
  const std::int64_t settingsBefore = container->read(providers::dataVersionProvider).settings();
  sort(SortMode::manual);
  ASSERT_TRUE(bodyIs("manual-view"));
  // Another page, then a new tasks page in the same application.
  mountPage();
  EXPECT_TRUE(bodyIs("manual-view"));
  EXPECT_EQ(container->read(sortModeProvider), SortMode::manual);
  EXPECT_EQ(stored(), before);
  EXPECT_EQ(container->read(providers::dataVersionProvider).settings(), settingsBefore);
}

// ---- adding ----

TEST_F(TasksPageTest, ANewTaskGoesToTheSelectedListAndTodayFallsBackToToday) {
  struct Case {
    std::optional<QString> selected;
    std::optional<QString> listId;
    std::optional<QString> fallback;
  };
  const Case cases[] = {
      {QStringLiteral("*today"), std::nullopt, QStringLiteral("2024-05-06")},
      {QStringLiteral("*starred"), std::nullopt, std::nullopt},
      {QStringLiteral("*upcoming"), std::nullopt, std::nullopt},
      {list.id, list.id, std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  mountPage();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.selected.value_or("none").toStdString());
    // The rule is checked by itself first, then through the sheet, which must receive the same
    // list.
    EXPECT_EQ(tasks_page::listForNewTask(c.selected), c.listId);
    select(c.selected);
    click("add-task");
    settle();
    auto *sheet = find<quick_add_sheet::QuickAddSheet>("quick-add");
    EXPECT_EQ(sheet->listId(), c.listId);
    EXPECT_EQ(sheet->fallbackDate(), c.fallback);
    // The sheet has to be gone before the next case, or its key could find the one opened for the
    // selection before.
    dismissSheets();
  }
  // The wide header's button does the same, and both are the add-task tip's anchor.
  EXPECT_EQ(find("add-task")->property("tipTarget").toString(), "tip-add-task");
  resize(1000);
  select(QStringLiteral("*today"));
  EXPECT_EQ(find("strip-add")->property("tipTarget").toString(), "tip-add-task");
  click("strip-add");
  settle();
  EXPECT_EQ(find<quick_add_sheet::QuickAddSheet>("quick-add")->fallbackDate(), QStringLiteral("2024-05-06"));
  dismissSheets();
}

// ---- chips ----

TEST_F(TasksPageTest, TheChipsComeInTheirOrderWithCounts) {
  const ListDto errands = await(bridge::app::createList("Errands"));
  make("Water the plants");
  make("Buy bread");
  // The place in this list becomes the number in the chip's key: "Urgent" gets "pinned-filter-0"
  // and "Starred work" gets "pinned-filter-1".
  await(CoreFilterBackend().setPinnedFilters(
      {{QStringLiteral("Urgent"), TaskFilterDto{true, false, false, std::nullopt}},
       {QStringLiteral("Starred work"), TaskFilterDto{false, true, false, errands.id}}}));
  mountPage();
  select(QStringLiteral("*upcoming"));
  // Nine chips: four fixed views, two pinned filters, two lists and the one for a new list.
  // Filters and lists come with the core's answers, hence the wait.
  ASSERT_TRUE(eventually([&] { return chips().size() == 9; }));
  const std::vector<ChipSeen> expected{
      {"chip-today", "Today", false},
      {"chip-all", "All", false},
      {"chip-starred", "Starred", false},
      {"pinned-filter-0", "Urgent", false},
      {"pinned-filter-1", "Starred work", false},
      {"chip-upcoming", "Upcoming", true},
      {"chip-list-" + list.id, "Home  2", false},
      {"chip-list-" + errands.id, "Errands", false},
      {"chip-new-list", "List", false},
  };
  // "Home" has two tasks and so reads "Home  2"; "Errands" has none and shows its bare name, not a
  // 0.
  EXPECT_EQ(chips(), expected);
  // A choice chip makes its value the selection; none is the "All" chip.
  QPointer<kit::Chip> all = find<kit::Chip>("chip-all");
  click(all);
  settle();
  EXPECT_EQ(selection(), std::nullopt);
  EXPECT_TRUE(all->isSelected());
  EXPECT_FALSE(find<kit::Chip>("chip-upcoming")->isSelected());
  click("chip-list-" + errands.id);
  settle();
  EXPECT_EQ(selection(), errands.id);
  EXPECT_TRUE(find<kit::Chip>("chip-list-" + errands.id)->isSelected());
  // The same chips stay (a new selection only moves the mark), under the new title.
  EXPECT_EQ(all.data(), find<kit::Chip>("chip-all"));
  EXPECT_FALSE(all->isSelected());
  EXPECT_EQ(title(), "Errands");
  // A pinned filter's chip opens the filters page on it.
  click("pinned-filter-1");
  settle();
  ASSERT_EQ(navigator->depth(), 2);
  auto *filters = qobject_cast<FiltersPage *>(navigator->currentPage());
  ASSERT_NE(filters, nullptr);
  EXPECT_EQ(filters->pinnedName(), QStringLiteral("Starred work"));
  navigator->pop();
  settle();
  // Vietnamese labels.
  window().setLocale(QLocale("vi"));
  settle();
  EXPECT_EQ(find<kit::Chip>("chip-today")->text(), "Hôm nay");
  EXPECT_EQ(find<kit::Chip>("chip-new-list")->text(), "Danh sách");
}

TEST_F(TasksPageTest, ANewListFromTheChipsIsSelectedOneMadeElsewhereIsNot) {
  mountPage();
  select(QStringLiteral("*today"));
  // Cancelled, then blank: nothing is created.
  for (const char *typed : {"", "   "}) {
    const std::int64_t before = listsCounter();
    click("chip-new-list");
    settle();
    EXPECT_EQ(find<QLabel>("prompt/prompt-title")->text(), "New list");
    EXPECT_EQ(find<QLineEdit>("prompt/prompt-field")->placeholderText(), "E.g. Work");
    EXPECT_EQ(find<QPushButton>("prompt/prompt-action")->text(), "Create");
    if (*typed == '\0') {
      click("prompt-cancel");
    } else {
      type(QString::fromLatin1(typed), find("prompt-field"));
      click("prompt-action");
    }
    EXPECT_TRUE(nothingSentSince(before, list));
    EXPECT_EQ(selection(), QStringLiteral("*today"));
  }
  click("chip-new-list");
  settle();
  // The spaces around the name are dropped: the stored list is called "Garden".
  type("  Garden  ", find("prompt-field"));
  click("prompt-action");
  ASSERT_TRUE(eventually([&] { return lists().size() == 2; }));
  const ListDto garden = lists().back();
  EXPECT_EQ(garden.name, "Garden");
  // Waited for separately, because the store has the list before the answer comes back to the page
  // and sets the selection.
  ASSERT_TRUE(eventually([&] { return selection() == garden.id; }));
  ASSERT_TRUE(eventually([&] { return findOptional<kit::Chip>("chip-list-" + garden.id) != nullptr; }));
  EXPECT_TRUE(find<kit::Chip>("chip-list-" + garden.id)->isSelected());
  EXPECT_EQ(title(), "Garden");
  // A list made elsewhere (the lists page writes through the core the same way) arrives
  // without taking the selection.
  const ListDto shed = await(bridge::app::createList("Shed"));
  // The chip shows that the page has taken in the new list. Checked earlier, an unchanged
  // selection would say nothing.
  ASSERT_TRUE(eventually([&] { return findOptional<kit::Chip>("chip-list-" + shed.id) != nullptr; }));
  EXPECT_EQ(selection(), garden.id);
}

TEST_F(TasksPageTest, AnInvalidListNameShowsItsNoticeAndSelectsNothing) {
  mountPage();
  select(QStringLiteral("*today"));
  const std::int64_t before = listsCounter();
  click("chip-new-list");
  settle();
  // A name of 201 characters gets past the prompt, as it isn't blank, and is refused by the core.
  type(QString(201, QLatin1Char('x')), find("prompt-field"));
  click("prompt-action");
  ASSERT_TRUE(eventually([&] { return !noticeText().isEmpty(); }));
  EXPECT_EQ(noticeText(), "The list name isn't valid.");
  // The refused name must leave no trace in the lists, and the selection may move only once a list
  // has really been made.
  EXPECT_TRUE(nothingSentSince(before, list));
  EXPECT_EQ(selection(), QStringLiteral("*today"));
}

// ---- first run ----

TEST_F(TasksPageTest, WithoutListsTheFirstRunShowsWhateverTheSelection) {
  await(bridge::app::deleteList(list.id));
  mountPage();
  // The last case selects the list just deleted: even a selection that points nowhere gives the
  // first run, not a view of that list.
  for (const std::optional<QString> &selected :
       {std::optional<QString>(), std::optional<QString>("*today"), std::optional<QString>("*starred"),
        std::optional<QString>("*upcoming"), std::optional<QString>(list.id)}) {
    SCOPED_TRACE(selected.value_or("none").toStdString());
    select(selected);
    EXPECT_TRUE(bodyIs("first-run"));
    const std::vector<QString> fixed{"chip-today", "chip-all", "chip-starred", "chip-upcoming", "chip-new-list"};
    // Without lists the strip keeps its five fixed chips, among them the one that makes a new
    // list.
    EXPECT_EQ(chipKeys(), fixed);
  }
}

TEST_F(TasksPageTest, TheFirstRunCreatesTheStartingListsInTheLanguageAndLeaves) {
  for (const char *locale : {"en", "vi"}) {
    SCOPED_TRACE(locale);
    // Brings each round back to an empty store: the first removes the fixture's list, the second
    // the two that the first round made.
    for (const ListDto &l : lists()) await(bridge::app::deleteList(l.id));
    // Set before the page is made and the button pressed, since the names of the new lists come
    // from the language in use.
    window().setLocale(QLocale(QString::fromLatin1(locale)));
    mountPage();
    select(std::nullopt);
    ASSERT_TRUE(bodyIs("first-run"));
    EXPECT_EQ(find<QLabel>("first-run-title")->text(),
              QString::fromUtf8(*locale == 'e' ? "Only you can read your tasks." : "Việc của bạn, chỉ bạn đọc được."));
    click("create-first-lists");
    ASSERT_TRUE(eventually([&] { return lists().size() == 2; }));
    const QList<ListDto> made = lists();
    EXPECT_EQ(made[0].name, QString::fromUtf8(*locale == 'e' ? "Personal" : "Cá nhân"));
    EXPECT_EQ(made[1].name, QString::fromUtf8(*locale == 'e' ? "Work" : "Công việc"));
    EXPECT_TRUE(bodyIs("by-date-view"));
    // Unlike a list made from the chip, the starting lists don't take the selection; "All" shows
    // them both.
    EXPECT_EQ(selection(), std::nullopt);
  }
}

TEST_F(TasksPageTest, AFailureAfterTheFirstStartingListShowsItsNotice) {
  await(bridge::app::deleteList(list.id));
  failList = QStringLiteral("Work");
  // The bare lookup inserts an unresolved promise and so closes the gate: "Personal" is made at
  // once while "Work" waits.
  gates[failList];
  mountPage();
  ASSERT_TRUE(bodyIs("first-run"));
  click("create-first-lists");
  // "Personal" arrives and takes the first run away; the failure after it still has its notice.
  ASSERT_TRUE(bodyIs("by-date-view"));
  settle();
  // Opened only after the first-run body has gone, so the failure of "Work" arrives when the
  // widget that started the creation is no longer there.
  gates[failList].resolve();
  ASSERT_TRUE(eventually([&] { return !noticeText().isEmpty(); }));
  EXPECT_EQ(noticeText(), "Something went wrong, please try again.");
  // What was made before the failure stays; the creation isn't rolled back.
  ASSERT_EQ(lists().size(), 1);
  EXPECT_EQ(lists().front().name, "Personal");
  EXPECT_TRUE(bodyIs("by-date-view"));
}

TEST_F(TasksPageTest, TheFirstRunButtonWaitsForTheListsBeforeItCanBePressedAgain) {
  await(bridge::app::deleteList(list.id));
  mountPage();
  ASSERT_TRUE(bodyIs("first-run"));
  QPointer<QPushButton> create = find<QPushButton>("create-first-lists");
  // Pressed twice while the core has not answered.
  auto pressTwice = [&] {
    // A new promise for each try, because the one from the try before is already resolved and
    // would let the creation through at once.
    gates[QStringLiteral("Personal")] = {};
    click(create);
    settle();
    // The first press must disable the button while the creation is pending, so the second one has
    // no effect.
    EXPECT_FALSE(create->isEnabled());
    click(create);
    settle();
    gates[QStringLiteral("Personal")].resolve();
  };
  failList = QStringLiteral("Personal");
  pressTwice();
  // Two presses, one run: the second never reached the creator.
  EXPECT_EQ(creatorRuns, 1);
  // A failure gives the button back for another try.
  ASSERT_TRUE(eventually([&] { return !noticeText().isEmpty(); }));
  // No list was made, so the first run is still up and its button must be the same one, enabled
  // again.
  ASSERT_TRUE(create);
  EXPECT_TRUE(create->isEnabled());
  EXPECT_TRUE(lists().isEmpty());
  failList.clear();
  pressTwice();
  // One more run for the second pair of presses, 2 in all. The button isn't touched after this,
  // since the lists that arrive take the first run away.
  EXPECT_EQ(creatorRuns, 2);
  ASSERT_TRUE(bodyIs("by-date-view"));
  ASSERT_TRUE(eventually([&] { return lists().size() == 2; }));
  const QList<ListDto> made = lists();
  EXPECT_EQ(made[0].name, "Personal");
  EXPECT_EQ(made[1].name, "Work");
}

// Needs neither page nor core: the maker passed in records what it is asked for.
TEST(StartingLists, TheFirstTwoNamesTakeTheDefaultKindsInOrder) {
  std::vector<std::pair<QString, std::optional<QString>>> made;
  auto maker = [&made](const QString &name, const std::optional<QString> &kind) {
    made.emplace_back(name, kind);
    return Future<ListDto>::ready(ListDto{name, name, "#4F7CFF", "list", 0});
  };
  // "Garden" is third, so it gets no kind: default kinds go by position and there are just two.
  await(providers::createStartingLists({"Personal", "Work", "Garden"}, maker));
  const std::vector<std::pair<QString, std::optional<QString>>> expected{
      {"Personal", QStringLiteral("personal")}, {"Work", QStringLiteral("work")}, {"Garden", std::nullopt}};
  EXPECT_EQ(made, expected);
  // The first failure ends it: nothing after it is created.
  made.clear();
  auto failing = [&made](const QString &name, const std::optional<QString> &kind) {
    made.emplace_back(name, kind);
    return Future<ListDto>::failed(failure());
  };
  // The maker notes each call before it fails, so one entry means "Work" was never asked for. The
  // failure itself reaches the caller.
  EXPECT_THROW(await(providers::createStartingLists({"Personal", "Work"}, failing)), std::runtime_error);
  EXPECT_EQ(made.size(), 1U);
}

// ---- the starred view ----

TEST_F(TasksPageTest, TheStarredViewShowsStarredTasksOrItsEmptyState) {
  mountPage();
  select(QStringLiteral("*starred"));
  ASSERT_TRUE(bodyIs("starred-view"));
  ASSERT_TRUE(eventually([&] { return findOptional("starred-empty") != nullptr; }));
  EXPECT_EQ(find<QLabel>("starred-empty/state-title")->text(), "No starred tasks");
  EXPECT_EQ(find<QLabel>("starred-empty/state-message")->text(), "Star a task to keep it close at hand.");
  TaskEditDto star;
  star.starred = true;
  // Made while the empty state is showing: the view has to take the task in without the selection
  // changing.
  const TaskDto starred = make("Call the bank", star);
  ASSERT_TRUE(eventually([&] { return tileIn("starred-rows") != nullptr; }));
  EXPECT_EQ(tileIn("starred-rows")->task().id, starred.id);
  EXPECT_EQ(findOptional("starred-empty"), nullptr);
}

TEST_F(TasksPageTest, AStarredLanternRowFollowsTheWorldSwitchInHeight) {
  mountPage();
  select(QStringLiteral("*starred"));
  TaskEditDto star;
  star.starred = true;
  star.lantern = QString("2024-05-06");
  const TaskDto lit = make("Call the bank", star);
  ASSERT_TRUE(eventually([&] { return tileIn("starred-rows") != nullptr; }));
  // The row list is passed as a look-up and not as a pointer, so the helper can fetch the present
  // one whenever it needs it.
  expectRowFollowsTheWorldSwitch([&] { return find<kit::RowList>("starred-rows"); }, "task:" + lit.id);
}

TEST_F(TasksPageTest, TheStarredViewsTryAgainReadsTheStarredTasksAgain) {
  TaskEditDto star;
  star.starred = true;
  make("Call the bank", star);
  // Set before the page is mounted, so the view's first read already fails.
  api->failStarred = failure();
  mountPage();
  select(QStringLiteral("*starred"));
  ASSERT_TRUE(eventually([&] { return findOptional("starred-error") != nullptr; }));
  EXPECT_EQ(find<QLabel>("starred-error/state-title")->text(), "The lamp went out");
  const int before = api->starredReads;
  // Cleared before the click, as the retry reads at once and would otherwise fail again.
  api->failStarred = nullptr;
  click("starred-error/state-action");
  ASSERT_TRUE(eventually([&] { return tileIn("starred-rows") != nullptr; }));
  // More than before, not exactly one more: the retry must cause a read, but the number of reads
  // isn't fixed.
  EXPECT_GT(api->starredReads, before);
  EXPECT_EQ(findOptional("starred-error"), nullptr);
}

TEST_F(TasksPageTest, ListsLoadingAndFailingShowTheSharedStatesAndTryAgainReadsThemAgain) {
  // Held before the page is made; otherwise the first read could be answered and the loading state
  // would never show.
  api->holdLists = true;
  mountPage();
  select(list.id);
  EXPECT_TRUE(bodyIs("lists-loading"));
  // The hold ends and the failure is set before the waiting reads are rejected. A read started by
  // the rejection then fails too, instead of hanging on a new promise that the loop below might
  // miss.
  api->holdLists = false;
  api->failLists = failure();
  for (auto &held : api->held) held.reject(failure());
  EXPECT_TRUE(bodyIs("lists-error"));
  // The header and chips stay usable.
  EXPECT_NE(findOptional("chip-new-list"), nullptr);
  // From here the lists can be read again, but the page stays on the error until the button asks
  // for them.
  api->failLists = nullptr;
  click("lists-error/state-action");
  EXPECT_TRUE(bodyIs("by-date-view"));
}

// ---- looks ----

TEST_F(TasksPageTest, TheViewsLieOnTheWindowColourAsTheStatesAroundThemDo) {
  TaskEditDto star;
  star.starred = true;
  make("Water the plants", star);
  mountPage();
  for (auto brightness : {theme::Brightness::light, theme::Brightness::dark}) {
    look(brightness, "en");
    // Taken after the look has changed, because light and dark have different window colours.
    const QString backdrop = window().palette().color(QPalette::Window).name();
    struct Case {
      std::optional<QString> selected;
      const char *body;
    };
    for (const Case &c : {Case{list.id, "by-date-view"}, Case{QStringLiteral("*starred"), "starred-view"},
                          Case{QStringLiteral("*upcoming"), "upcoming-view"}}) {
      SCOPED_TRACE(c.body);
      select(c.selected);
      ASSERT_TRUE(bodyIs(c.body));
      ASSERT_TRUE(eventually([&] {
        settle();
        // The task has no due date, so the upcoming view isn't expected to show a row and is let
        // through at once.
        return c.selected == QStringLiteral("*upcoming") || tileIn(c.body) != nullptr;
      }));
      QWidget *body = page->body();
      const QImage shot = page->grab().toImage();
      // Below the rows, and on a row at rest beside its title.
      EXPECT_EQ(shot.pixelColor(body->mapTo(page, QPoint(body->width() * 3 / 4, body->height() - 4))).name(), backdrop);
      if (TaskTile *tile = tileIn(c.body)) {
        EXPECT_EQ(shot.pixelColor(tile->mapTo(page, QPoint(tile->width() * 3 / 4, 4))).name(), backdrop);
      }
    }
  }
}

TEST_F(TasksPageTest, TheSelectedChipStandsOutInBothThemes) {
  mountPage();
  select(QStringLiteral("*today"));
  for (auto brightness : {theme::Brightness::light, theme::Brightness::dark}) {
    SCOPED_TRACE(brightness == theme::Brightness::dark ? "dark" : "light");
    look(brightness, "en");
    const QImage shot = page->grab().toImage();
    // Inside the pill's end, clear of the label.
    auto fill = [&](const char *name) {
      QWidget *chip = find(QString::fromLatin1(name));
      // Six pixels in from the right end at half height, where there is fill but no text.
      return shot.pixelColor(chip->mapTo(page, QPoint(chip->width() - 6, chip->height() / 2)));
    };
    ASSERT_TRUE(find<kit::Chip>("chip-today")->isSelected());
    // QColor's lightness runs from 0 to 255. The absolute difference lets the selected chip be
    // either the lighter or the darker one, so one bound serves both themes.
    EXPECT_GE(std::abs(fill("chip-today").lightness() - fill("chip-all").lightness()), 30);
  }
}

// ---- screenshots ----

class TasksPageShots : public TasksPageTest {
 public:
  // Takes four pictures for each state, two languages by two themes. `before` runs once the look
  // has changed and before the page settles, for steps that must be repeated in every look.
  void shots(const QString &name, QWidget *target = nullptr, const std::function<void()> &before = {}) {
    for (const char *locale : {"en", "vi"}) {
      for (auto b : {theme::Brightness::light, theme::Brightness::dark}) {
        look(b, locale);
        if (before) before();
        settle();
        screenshot(name + "-" + variant(locale, b), target);
      }
    }
    // Back to English light, so the steps that follow a set of pictures start from a known look.
    look(theme::Brightness::light, "en");
  }
};

TEST_F(TasksPageShots, EveryStateInBothLanguagesAndThemes) {
  const ListDto errands = await(bridge::app::createList("Errands"));
  TaskEditDto today;
  // Due today and starred, so this one task fills both the today and the starred picture.
  today.due = bridge::DueDto{"2024-05-06", std::nullopt, std::nullopt};
  today.starred = true;
  make("Water the plants", today);
  TaskEditDto later;
  later.due = bridge::DueDto{"2024-05-09", QStringLiteral("18:30"), QString::fromLatin1(kZone)};
  later.priority = 3;
  const TaskDto task = make("Pay the electricity bill", later);
  make("Sort the bookshelf");
  await(CoreFilterBackend().setPinnedFilters(
      {{QStringLiteral("Urgent"), TaskFilterDto{true, false, false, std::nullopt}}}));

  mountPage(800, 700);
  // The body of a selection, with its first task row when it shows tasks: the rows come with the
  // core's answer, after the view.
  auto at = [&](std::optional<QString> selected, const char *body, bool rows = false) {
    select(std::move(selected));
    ASSERT_TRUE(bodyIs(body));
    if (rows) {
      ASSERT_TRUE(eventually([&] { return tileIn(body) != nullptr; }));
    }
    settle();
  };
  at(QStringLiteral("*today"), "by-date-view", true);
  shots("narrow-today");
  at(list.id, "by-date-view", true);
  shots("narrow-list");
  at(QStringLiteral("*starred"), "starred-view", true);
  shots("narrow-starred");
  at(QStringLiteral("*upcoming"), "upcoming-view");
  // Its days come with the core's answer, after the view.
  ASSERT_TRUE(eventually([&] { return findOptional("heading-2024-05-07") != nullptr; }));
  settle();
  shots("narrow-upcoming");
  // "Errands" has no tasks, which brings up the empty state of the by-date view.
  at(errands.id, "by-date-view");
  ASSERT_TRUE(eventually([&] { return findOptional("tasks-empty") != nullptr; }));
  shots("narrow-all-clear");
  at(list.id, "by-date-view");
  // The menu is a window of its own: its picture is taken alone.
  for (const char *locale : {"en", "vi"}) {
    for (auto b : {theme::Brightness::light, theme::Brightness::dark}) {
      look(b, locale);
      // Opened anew for each look, so it is built in the language and colours of its picture.
      QPointer<QMenu> menu = openSortMenu();
      screenshot(QStringLiteral("narrow-sort-menu-") + variant(locale, b), menu);
      // The QPointer guards against a menu that has already closed and been deleted while its
      // picture was taken.
      if (menu) menu->close();
      settle();
    }
  }
  look(theme::Brightness::light, "en");

  resize(900);
  at(list.id, "by-date-view", true);
  shots("wide-900");
  resize(1280, 800);
  shots("wide-1280-nothing-open");
  select(std::nullopt);
  // Written straight into the slot that the column follows, so the picture doesn't depend on a row
  // being on screen to click.
  container->notifier(desktop::wide::selectedTaskProvider(desktop::DetailSlot::tasks))->set(task.id);
  ASSERT_TRUE(eventually([&] { return findOptional("detail-column/task-detail") != nullptr; }));
  shots("wide-1280-task-open");
  resize(800, 700);

  // No starred task.
  await(bridge::app::updateTask(await(bridge::app::getStarredTasks()).front().id, [] {
    TaskEditDto e;
    e.starred = false;
    return e;
  }()));
  at(QStringLiteral("*starred"), "starred-view");
  ASSERT_TRUE(eventually([&] { return findOptional("starred-empty") != nullptr; }));
  shots("narrow-no-starred");

  // The first run.
  for (const ListDto &l : lists()) await(bridge::app::deleteList(l.id));
  at(QStringLiteral("*today"), "first-run");
  shots("narrow-first-run");
}

TEST_F(TasksPageShots, LoadingAndErrorBodies) {
  // The loading picture needs reads that stay unanswered through all four looks; they are settled
  // only after it is taken.
  api->holdLists = true;
  mountPage(800, 700);
  select(QStringLiteral("*today"));
  ASSERT_TRUE(bodyIs("lists-loading"));
  shots("narrow-loading");
  api->holdLists = false;
  api->failLists = failure();
  for (auto &held : api->held) held.reject(failure());
  ASSERT_TRUE(bodyIs("lists-error"));
  shots("narrow-error");
}

}  // namespace tasks_page_test
}  // namespace brimgorn::tasks
