// The filters page against the real core on a temp store and the fixed clock (Monday 6 May
// 2024, 09:00): the page opened from the sort menu, the chips and the list drop-down with the
// match count in both languages, the results following tasks and the day, pinning (a name
// taken over, cancelled or blank names), unpinning, the pinned filters following the settings
// counter, the 20-filter limit and other refused writes, a pinned filter whose list was deleted,
// and screenshots of each state in both languages and themes. The backend wraps the core's only
// to count calls and to force failures.
#include "app/src/ui/tasks/filters/filters_page.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/src/bridge/errors.h"
#include "app/src/core/providers.h"
#include "app/src/ui/desktop/world_services.h"
#include "app/src/ui/kit/chip.h"
#include "app/src/ui/kit/row_list.h"
#include "app/src/ui/tasks/row/task_tile.h"
#include "app/src/ui/tasks/row/tasks_test_support.h"

namespace brimgorn::tasks {
namespace filters_test {

using namespace testing_support;
using bridge::DueDto;
using bridge::ErrorCode;
using bridge::FfiError;
using bridge::ListDto;

// The core's filter calls, counted; a set failure answers instead of the core.
class CountingFilters : public FilterBackend {
 public:
  state::Future<QList<PinnedFilterDto>> getPinnedFilters() override {
    ++reads;
    if (failRead) return state::Future<QList<PinnedFilterDto>>::failed(failRead);
    return core.getPinnedFilters();
  }
  state::Future<void> setPinnedFilters(const QList<PinnedFilterDto> &filters) override {
    ++writes;
    if (failWrite) return state::Future<void>::failed(failWrite);
    return core.setPinnedFilters(filters);
  }
  state::Future<QList<TaskDto>> filterTasks(const TaskFilterDto &filter, const QString &today) override {
    ++finds;
    if (failFind) return state::Future<QList<TaskDto>>::failed(failFind);
    if (hold) {
      held.emplace_back();
      return held.back().future();
    }
    return core.filterTasks(filter, today).then([this](QList<TaskDto> found) {
      ++answered;
      return found;
    });
  }

  CoreFilterBackend core;
  int reads = 0, writes = 0, finds = 0;
  // Finds the core has answered: the page shows "No tasks match" until the first answer is in.
  int answered = 0;
  std::exception_ptr failRead, failWrite, failFind;
  bool hold = false;
  std::vector<state::Promise<QList<TaskDto>>> held;
};

std::shared_ptr<CountingFilters> &backend() {
  static std::shared_ptr<CountingFilters> current;
  return current;
}

DueDto dueOn(const char *day) { return DueDto{QString::fromLatin1(day), std::nullopt, std::nullopt}; }

PinnedFilterDto pinned(const QString &name, TaskFilterDto filter = {}) { return PinnedFilterDto{name, filter}; }

class FiltersTest : public TasksOnCore {
 public:
  explicit FiltersTest(std::vector<state::Override> extra = {}) : TasksOnCore(withBackend(std::move(extra))) {
    backend() = std::make_shared<CountingFilters>();
    work = await(bridge::app::createList("Work"));
  }
  ~FiltersTest() override { backend().reset(); }

  static std::vector<state::Override> withBackend(std::vector<state::Override> extra) {
    extra.push_back(
        filterBackendProvider.overrideWith([](state::Ref) -> std::shared_ptr<FilterBackend> { return backend(); }));
    return extra;
  }

  // Open top-level tasks of Home, then of Work, with a subtask and a done task that never match.
  void sample() {
    make("Pay rent", {.starred = true, .priority = 3, .due = dueOn("2024-05-03")});
    make("Water plants", {.starred = true, .due = dueOn("2024-05-06")});
    const TaskDto milk = make("Buy milk");
    make("Weekly review", {.due = dueOn("2024-04-29"), .rrule = "FREQ=WEEKLY"});
    (void)await(bridge::app::createTask(list.id, "Oat milk", milk.id));
    const TaskDto chore = make("Old chore", {.due = dueOn("2024-05-01")});
    (void)await(bridge::app::setTaskCompleted(chore.id, true));
    makeIn(work, "Send report", {.priority = 3, .due = dueOn("2024-05-05")});
    makeIn(work, "Call the bank", {.due = dueOn("2024-05-01")});
    makeIn(work, "Plan sprint", {.priority = 2});
  }
  TaskDto makeIn(const ListDto &in, const char *title, const TaskEditDto &edit = {}) {
    const TaskDto made = await(bridge::app::createTask(in.id, QString::fromUtf8(title)));
    return await(bridge::app::updateTask(made.id, edit));
  }

  // Opens the page as the sort menu's entry (no pinned filter) or a pinned chip does, and waits for its
  // first results.
  FiltersPage *open(std::optional<PinnedFilterDto> on = std::nullopt) {
    delete navigator;
    const int answeredBefore = backend()->answered;
    auto *home = new QWidget;
    home->setObjectName("home");
    navigator = new kit::Navigator(home);
    show(navigator);
    filters_page::openFilters(home, std::move(on));
    settle();
    auto *page = qobject_cast<FiltersPage *>(navigator->currentPage());
    EXPECT_NE(page, nullptr);
    // The lists come apart from the results: the drop-down is only full once they are in.
    EXPECT_TRUE(eventually([&] {
      settle();
      return backend()->answered > answeredBefore && rows().size() == count() &&
             container->read(providers::listsProvider).hasValue();
    }));
    return page;
  }

  QStringList rows() {
    QStringList titles;
    for (const kit::Row &row : find<kit::RowList>("filter-rows")->rows()) titles << row.text;
    return titles;
  }
  // The number the count line reads.
  qsizetype count() {
    const QString text = find<QLabel>("filter-count")->text();
    if (text == "No tasks match" || text == "Không có việc nào") return 0;
    static const QRegularExpression number("\\d+");
    return number.match(text).captured().toLongLong();
  }
  QString text(const char *name) {
    QWidget *w = find(name);
    if (auto *label = qobject_cast<QLabel *>(w)) return label->text();
    if (auto *button = qobject_cast<QAbstractButton *>(w)) return button->text();
    return qobject_cast<QComboBox *>(w)->currentText();
  }
  QList<bool> chips() {
    return {find<kit::Chip>("filter-overdue")->isSelected(), find<kit::Chip>("filter-starred")->isSelected(),
            find<kit::Chip>("filter-high")->isSelected()};
  }
  // Chooses the drop-down's entry as a user does: opens it and clicks the row.
  void chooseList(int index) {
    auto *combo = find<QComboBox>("filter-list");
    combo->showPopup();
    settle();
    QAbstractItemView *view = combo->view();
    click(view->viewport(), view->visualRect(view->model()->index(index, 0)).center());
    settle();
  }
  // Waits for the page to show these rows and this count.
  void shows(const QStringList &titles, const QString &countText) {
    EXPECT_TRUE(eventually([&] {
      settle();
      return rows() == titles && text("filter-count") == countText;
    })) << rows().join(", ").toStdString()
        << " / " << text("filter-count").toStdString();
  }
  QList<PinnedFilterDto> stored() { return await(bridge::filters::getPinnedFilters()); }
  void store(const QList<PinnedFilterDto> &filters) { await(bridge::filters::setPinnedFilters(filters)); }

  // Pins under `name`: Pin, the name typed, then the dialog's Pin.
  void pinAs(const QString &name) {
    click("filter-pin");
    settle();
    ASSERT_TRUE(findOptional("filter-name"));
    type(name, find("filter-name"));
    click("filter-name-ok");
    settle();
  }

  ListDto work;
};

const QStringList kEveryOpen{"Pay rent",    "Water plants",  "Buy milk",   "Weekly review",
                             "Send report", "Call the bank", "Plan sprint"};

// ---- the default page ----

TEST_F(FiltersTest, OpensWithoutAPinnedFilterOnTheDefaultCriteria) {
  sample();
  FiltersPage *page = open();
  EXPECT_EQ(text("filters-title"), "Filters");
  EXPECT_EQ(chips(), (QList<bool>{false, false, false}));
  EXPECT_EQ(find("filter-high")->accessibleName(), "High priority");
  EXPECT_EQ(text("filter-list"), "Any list");
  EXPECT_EQ(find<QComboBox>("filter-list")->count(), 3);
  EXPECT_EQ(find<QComboBox>("filter-list")->itemText(2), "Work");
  // Every open top-level task, in list order and each list's stored order.
  EXPECT_EQ(rows(), kEveryOpen);
  EXPECT_EQ(text("filter-count"), "7 tasks match");
  EXPECT_EQ(text("filter-pin"), "Pin");
  EXPECT_EQ(page->filter(), TaskFilterDto{});
  EXPECT_EQ(page->pinnedName(), std::nullopt);
  // Each row is a tile with the task alone: no list name under the title.
  auto *tile = qobject_cast<TaskTile *>(find<kit::RowList>("filter-rows")->widgetAt(0));
  ASSERT_NE(tile, nullptr);
  EXPECT_EQ(tile->task().title, "Pay rent");
  EXPECT_FALSE(tile->findChild<QWidget *>("task-detail")->isVisible());
  EXPECT_EQ(backend()->writes, 0);
  // Back closes the page; nothing of the criteria stays.
  click("filters-back");
  settle();
  EXPECT_EQ(navigator->depth(), 1);
}

// ---- criteria ----

TEST_F(FiltersTest, ChipsAndTheListDropDownChangeTheResultsAndTheCount) {
  sample();
  open();
  struct Step {
    const char *what;
    std::function<void(FiltersTest &)> act;
    QStringList titles;
    const char *en, *vi;
  };
  const auto tap = [](const char *chip) { return [chip](FiltersTest &t) { t.click(chip); }; };
  const auto choose = [](int index) { return [index](FiltersTest &t) { t.chooseList(index); }; };
  const std::vector<Step> steps{
      {"overdue", tap("filter-overdue"), {"Pay rent", "Send report", "Call the bank"}, "3 tasks match", "Có 3 việc"},
      {"and starred", tap("filter-starred"), {"Pay rent"}, "1 task matches", "Có 1 việc"},
      {"and Work", choose(2), {}, "No tasks match", "Không có việc nào"},
      {"not starred", tap("filter-starred"), {"Send report", "Call the bank"}, "2 tasks match", "Có 2 việc"},
      {"and high", tap("filter-high"), {"Send report"}, "1 task matches", "Có 1 việc"},
      {"not overdue", tap("filter-overdue"), {"Send report"}, "1 task matches", "Có 1 việc"},
      {"any list", choose(0), {"Pay rent", "Send report"}, "2 tasks match", "Có 2 việc"},
      {"Home", choose(1), {"Pay rent"}, "1 task matches", "Có 1 việc"},
      {"not high",
       tap("filter-high"),
       {"Pay rent", "Water plants", "Buy milk", "Weekly review"},
       "4 tasks match",
       "Có 4 việc"},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.what);
    window().setLocale(QLocale("en"));
    step.act(*this);
    shows(step.titles, step.en);
    window().setLocale(QLocale("vi"));
    settle();
    EXPECT_EQ(text("filter-count"), QString::fromUtf8(step.vi));
  }
  auto *page = qobject_cast<FiltersPage *>(navigator->currentPage());
  EXPECT_EQ(page->filter(), (TaskFilterDto{.listId = list.id}));
  EXPECT_EQ(text("filter-list"), "Home");
  EXPECT_EQ(text("filter-overdue"), "Quá hạn");
  EXPECT_EQ(text("filter-starred"), "Gắn sao");
  EXPECT_EQ(text("filter-high"), "Ưu tiên cao");
  EXPECT_EQ(find<QComboBox>("filter-list")->itemText(0), "Mọi danh sách");
  EXPECT_EQ(text("filters-title"), "Bộ lọc");
  EXPECT_EQ(text("filter-pin"), "Ghim");
  EXPECT_EQ(backend()->writes, 0) << "criteria are not stored unless pinned";
}

TEST_F(FiltersTest, ALanternRowFollowsTheWorldSwitchInHeight) {
  const TaskDto lit = make("Pay rent", {.lantern = QString("2024-05-06")});
  open();
  expectRowFollowsTheWorldSwitch([&] { return find<kit::RowList>("filter-rows"); }, "task:" + lit.id);
}

TEST_F(FiltersTest, ResultsFollowTheTasksCounterAndTheDay) {
  sample();
  open();
  click("filter-overdue");
  shows({"Pay rent", "Send report", "Call the bank"}, "3 tasks match");
  // A task done elsewhere leaves the results.
  const TaskDto rent = await(bridge::app::getTasks(list.id)).front();
  (void)await(bridge::app::setTaskCompleted(rent.id, true));
  shows({"Send report", "Call the bank"}, "2 tasks match");
  // On Tuesday what was due on Monday is overdue too; the repeating review never is.
  clock().set(clock().now().addDays(1));
  container->notifier(currentDayProvider)->refresh();
  shows({"Water plants", "Send report", "Call the bank"}, "3 tasks match");

  // A re-read of the same criteria keeps the rows until it answers; a failed read shows no rows
  // and "No tasks match", with no error state.
  backend()->hold = true;
  makeIn(work, "Late idea", {.due = dueOn("2024-05-02")});
  ASSERT_TRUE(eventually([&] { return !backend()->held.empty(); }));
  settle();
  EXPECT_EQ(rows(), (QStringList{"Water plants", "Send report", "Call the bank"}));
  backend()->held.back().reject(std::make_exception_ptr(FfiError(ErrorCode::storage, "disk")));
  shows({}, "No tasks match");
  EXPECT_FALSE(findOptional("tasks-error"));
  EXPECT_EQ(noticeText(), "");
}

// ---- pinning ----

TEST_F(FiltersTest, PinningUnderAnExistingNameReplacesThatFilterAndMovesItLast) {
  sample();
  store({pinned("Mornings", {.starred = true}), pinned("Work", {.listId = work.id}), pinned("Late")});
  FiltersPage *page = open();
  click("filter-overdue");
  click("filter-high");
  shows({"Pay rent", "Send report"}, "2 tasks match");

  click("filter-pin");
  settle();
  // The field is focused at once, holds at most 60 characters and counts them.
  auto *field = find<QLineEdit>("filter-name");
  EXPECT_TRUE(field->hasFocus());
  EXPECT_EQ(text("filter-name-counter"), "0/60");
  type(QString(70, 'x'), field);
  EXPECT_EQ(field->text().size(), 60);
  EXPECT_EQ(text("filter-name-counter"), "60/60");
  field->clear();
  type("  Work ", field);
  EXPECT_EQ(text("filter-name-counter"), "7/60");
  click("filter-name-ok");
  ASSERT_TRUE(eventually([&] {
    settle();
    return page->pinnedName().has_value();
  }));
  // The name is trimmed, the old "Work" gone, the new one last with the page's criteria.
  const TaskFilterDto now{.overdue = true, .highPriority = true};
  EXPECT_EQ(stored(),
            (QList<PinnedFilterDto>{pinned("Mornings", {.starred = true}), pinned("Late"), pinned("Work", now)}));
  EXPECT_EQ(text("filters-title"), "Work");
  EXPECT_EQ(text("filter-pin"), "Unpin");
  EXPECT_EQ(backend()->writes, 1);
  // The chips of the tasks page follow at once.
  EXPECT_TRUE(eventually([&] {
    const auto chipsNow = container->read(pinnedFiltersProvider);
    return chipsNow.hasValue() && chipsNow.value().size() == 3 && chipsNow.value().back() == pinned("Work", now);
  }));
  // Editing the criteria of a pinned page does not change the pinned filter.
  click("filter-high");
  shows({"Pay rent", "Send report", "Call the bank"}, "3 tasks match");
  EXPECT_EQ(stored().back(), pinned("Work", now));
  EXPECT_EQ(backend()->writes, 1);
}

TEST_F(FiltersTest, CancellingOrABlankNameWritesNothingAndLeavesPin) {
  sample();
  store({pinned("Mornings")});
  struct Case {
    const char *what;
    QString typed;
    const char *closeWith;
    const char *locale;
  };
  for (const Case &c : {Case{"cancel", "Errands", "filter-name-cancel", "en"},
                        Case{"cancel in Vietnamese", "Việc vặt", "filter-name-cancel", "vi"},
                        Case{"empty", "", "filter-name-ok", "en"}, Case{"blank", "   ", "filter-name-ok", "en"}}) {
    SCOPED_TRACE(c.what);
    const bool vi = c.locale == std::string("vi");
    window().setLocale(QLocale(c.locale));
    FiltersPage *page = open();
    click("filter-starred");
    click("filter-pin");
    settle();
    // The dialog speaks the page's language.
    EXPECT_EQ(text("filter-name-title"), vi ? QString::fromUtf8("Đặt tên bộ lọc") : QString("Name this filter"));
    EXPECT_EQ(text("filter-name-cancel"), vi ? QString::fromUtf8("Hủy") : QString("Cancel"));
    EXPECT_EQ(text("filter-name-ok"), vi ? QString::fromUtf8("Ghim") : QString("Pin"));
    type(c.typed, find("filter-name"));
    click(c.closeWith);
    settle();
    EXPECT_FALSE(findOptional("filter-name-dialog"));
    EXPECT_EQ(backend()->writes, 0);
    EXPECT_EQ(text("filter-pin"), vi ? QString::fromUtf8("Ghim") : QString("Pin"));
    EXPECT_EQ(text("filters-title"), vi ? QString::fromUtf8("Bộ lọc") : QString("Filters"));
    EXPECT_EQ(page->pinnedName(), std::nullopt);
    EXPECT_EQ(page->filter(), (TaskFilterDto{.starred = true}));
  }
  EXPECT_EQ(stored(), (QList<PinnedFilterDto>{pinned("Mornings")}));
}

TEST_F(FiltersTest, UnpinningKeepsTheCriteriaShown) {
  sample();
  const PinnedFilterDto workLate = pinned("Work late", {.overdue = true, .listId = work.id});
  store({pinned("Mornings"), workLate, pinned("Late")});
  FiltersPage *page = open(workLate);
  shows({"Send report", "Call the bank"}, "2 tasks match");
  EXPECT_EQ(text("filters-title"), "Work late");
  EXPECT_EQ(chips(), (QList<bool>{true, false, false}));
  EXPECT_EQ(text("filter-list"), "Work");
  EXPECT_EQ(text("filter-pin"), "Unpin");

  click("filter-pin");
  ASSERT_TRUE(eventually([&] {
    settle();
    return !page->pinnedName();
  }));
  EXPECT_EQ(stored(), (QList<PinnedFilterDto>{pinned("Mornings"), pinned("Late")}));
  EXPECT_EQ(text("filters-title"), "Filters");
  EXPECT_EQ(text("filter-pin"), "Pin");
  EXPECT_EQ(chips(), (QList<bool>{true, false, false}));
  EXPECT_EQ(text("filter-list"), "Work");
  EXPECT_EQ(rows(), (QStringList{"Send report", "Call the bank"}));
  EXPECT_FALSE(findOptional("filter-name-dialog")) << "unpinning asks nothing";

  // Pinning the same criteria again asks for a name again.
  pinAs("Work again");
  ASSERT_TRUE(eventually([&] {
    settle();
    return page->pinnedName() == "Work again";
  }));
  EXPECT_EQ(stored().back(), pinned("Work again", workLate.filter));
}

TEST_F(FiltersTest, PinnedFiltersFollowTheSettingsCounterAlsoForAWriteMadeElsewhere) {
  store({pinned("Mornings")});
  auto loaded = [&](const QList<PinnedFilterDto> &expected) {
    return eventually([&] {
      settle();
      const auto now = container->read(pinnedFiltersProvider);
      return now.hasValue() && !now.isLoading() && now.value() == expected;
    });
  };
  auto keep = container->listen(pinnedFiltersProvider, [](const auto &) {});
  ASSERT_TRUE(loaded({pinned("Mornings")}));
  const int reads = backend()->reads;
  // A write that is not the page's (another device's pin arriving through sync writes the same
  // settings record).
  store({pinned("Mornings"), pinned("Evenings", {.starred = true})});
  EXPECT_TRUE(loaded({pinned("Mornings"), pinned("Evenings", {.starred = true})}));
  EXPECT_EQ(backend()->reads, reads + 1);
  // A task write moves only the tasks counter: the pinned filters are not read again.
  const auto tasksBefore = container->read(providers::dataVersionProvider).tasks();
  make("Anything");
  ASSERT_TRUE(eventually([&] {
    settle();
    return container->read(providers::dataVersionProvider).tasks() > tasksBefore;
  }));
  settle();
  EXPECT_EQ(backend()->reads, reads + 1);
  // A failed read counts as no pinned filters.
  backend()->failRead = std::make_exception_ptr(FfiError(ErrorCode::storage, "disk"));
  store({pinned("Mornings")});
  EXPECT_TRUE(loaded({}));
}

// ---- refused writes ----

TEST_F(FiltersTest, With20PinnedA21stPinTellsTheLimitAndLeavesThePageAsItWas) {
  sample();
  QList<PinnedFilterDto> twenty;
  for (int i = 1; i <= kMostPinnedFilters; ++i) twenty.append(pinned(QStringLiteral("Filter %1").arg(i)));
  store(twenty);
  for (const char *locale : {"en", "vi"}) {
    SCOPED_TRACE(locale);
    window().setLocale(QLocale(locale));
    FiltersPage *page = open();
    ASSERT_TRUE(eventually([&] {
      settle();
      return container->read(pinnedFiltersProvider).hasValue();
    }));
    click("filter-starred");
    const int writes = backend()->writes;
    pinAs("One more");
    ASSERT_TRUE(eventually([&] {
      settle();
      return backend()->writes == writes + 1 && !noticeText().isEmpty();
    }));
    EXPECT_EQ(noticeText(), locale == std::string("en") ? QString("You can pin up to 20 filters.")
                                                        : QString::fromUtf8("Chỉ ghim được tối đa 20 bộ lọc."));
    EXPECT_EQ(page->pinnedName(), std::nullopt);
    EXPECT_EQ(text("filters-title"), locale == std::string("en") ? QString("Filters") : QString::fromUtf8("Bộ lọc"));
    EXPECT_EQ(text("filter-pin"), locale == std::string("en") ? QString("Pin") : QString::fromUtf8("Ghim"));
    EXPECT_EQ(page->filter(), (TaskFilterDto{.starred = true}));
    EXPECT_EQ(stored(), twenty);
    host()->hide();
  }
  // Taking over a name of the twenty keeps it at twenty: no limit met.
  window().setLocale(QLocale("en"));
  FiltersPage *page = open();
  pinAs("Filter 3");
  ASSERT_TRUE(eventually([&] {
    settle();
    return page->pinnedName() == "Filter 3";
  }));
  EXPECT_EQ(stored().size(), kMostPinnedFilters);
  EXPECT_EQ(stored().back().name, "Filter 3");
}

TEST_F(FiltersTest, AnyOtherRefusedWriteShowsTheStandardNoticeAndChangesNothing) {
  sample();
  const PinnedFilterDto mornings = pinned("Mornings", {.starred = true});
  store({mornings});
  struct Case {
    const char *what;
    std::exception_ptr error;
    const char *notice;
  };
  for (const Case &c :
       {Case{"storage", std::make_exception_ptr(FfiError(ErrorCode::storage, "disk full")),
             "Something went wrong, please try again."},
        Case{"not open", std::make_exception_ptr(FfiError(ErrorCode::notOpen, "no store")),
             "Your data isn't ready yet. Try again in a moment."},
        Case{"invalid under the limit", std::make_exception_ptr(FfiError(ErrorCode::invalid, "invalid filter")),
             "That isn't valid."}}) {
    SCOPED_TRACE(c.what);
    backend()->failWrite = c.error;
    host()->hide();
    // Pin: the page stays unpinned.
    FiltersPage *page = open();
    pinAs("Evenings");
    ASSERT_TRUE(eventually([&] {
      settle();
      return !noticeText().isEmpty();
    }));
    EXPECT_EQ(noticeText(), c.notice);
    EXPECT_EQ(page->pinnedName(), std::nullopt);
    EXPECT_EQ(text("filter-pin"), "Pin");
    host()->hide();
    // Unpin: the page still stands for its filter.
    page = open(mornings);
    click("filter-pin");
    ASSERT_TRUE(eventually([&] {
      settle();
      return !noticeText().isEmpty();
    }));
    EXPECT_EQ(noticeText(), c.notice);
    EXPECT_EQ(page->pinnedName(), "Mornings");
    EXPECT_EQ(text("filters-title"), "Mornings");
    EXPECT_EQ(text("filter-pin"), "Unpin");
  }
  EXPECT_EQ(stored(), (QList<PinnedFilterDto>{mornings}));
}

// ---- a deleted list ----

TEST_F(FiltersTest, APinnedFilterWhoseListWasDeletedAppliesNoListAndKeepsTheStoredOne) {
  sample();
  const ListDto errands = await(bridge::app::createList("Errands"));
  makeIn(errands, "Post the letter");
  const PinnedFilterDto onErrands = pinned("Errands", {.listId = errands.id});
  store({onErrands});
  const QList<QString> deleted = await(bridge::app::deleteList(errands.id));

  // What the page shows is what it applies: no list, so every open task.
  FiltersPage *page = open(onErrands);
  shows(kEveryOpen, "7 tasks match");
  EXPECT_EQ(text("filter-list"), "Any list");
  EXPECT_EQ(text("filters-title"), "Errands");
  EXPECT_EQ(page->filter(), onErrands.filter) << "the criteria keep the id";
  EXPECT_EQ(stored(), (QList<PinnedFilterDto>{onErrands})) << "the stored filter is not rewritten";
  EXPECT_EQ(backend()->writes, 0);
  // A chip narrows the results as usual.
  click("filter-overdue");
  shows({"Pay rent", "Send report", "Call the bank"}, "3 tasks match");
  click("filter-overdue");
  shows(kEveryOpen, "7 tasks match");

  // Undo of the delete brings the list back, and the page applies it again.
  await(bridge::app::restore(deleted));
  shows({"Post the letter"}, "1 task matches");
  EXPECT_EQ(text("filter-list"), "Errands");

  // Deleted again, choosing "Any list" clears the id for good.
  (void)await(bridge::app::deleteList(errands.id));
  shows(kEveryOpen, "7 tasks match");
  chooseList(0);
  EXPECT_EQ(page->filter(), TaskFilterDto{});
  EXPECT_EQ(stored(), (QList<PinnedFilterDto>{onErrands}));
}

// The lists come from a promise the test settles.
state::Promise<QList<ListDto>> &heldLists() {
  static state::Promise<QList<ListDto>> held;
  return held;
}

class FiltersBeforeTheListsTest : public FiltersTest {
 public:
  FiltersBeforeTheListsTest()
      : FiltersTest({providers::listsProvider.overrideWith([](state::Ref) { return heldLists().future(); })}) {
    heldLists() = state::Promise<QList<ListDto>>();
  }
  void mount(const PinnedFilterDto &on) {
    delete navigator;
    navigator = new kit::Navigator(new QWidget);
    show(navigator);
    filters_page::openFilters(navigator->currentPage(), on);
    settle();
  }
};

// Not every task for a moment: whether the id names a list is not known until the lists are.
TEST_F(FiltersBeforeTheListsTest, AListIdWaitsForTheListsBeforeAnyResultIsRead) {
  sample();
  mount(pinned("Work", {.listId = work.id}));
  EXPECT_EQ(backend()->finds, 0);
  EXPECT_EQ(rows(), QStringList());
  EXPECT_EQ(text("filter-count"), "No tasks match");
  heldLists().resolve(await(bridge::app::getLists()));
  shows({"Send report", "Call the bank", "Plan sprint"}, "3 tasks match");
  EXPECT_EQ(text("filter-list"), "Work");
}

// Lists that failed count as none, so the id names no list: every task, and "Any list".
TEST_F(FiltersBeforeTheListsTest, ListsThatFailedLeaveAListIdUnapplied) {
  sample();
  mount(pinned("Work", {.listId = work.id}));
  EXPECT_EQ(backend()->finds, 0);
  heldLists().reject(std::make_exception_ptr(FfiError(ErrorCode::storage, "disk")));
  shows(kEveryOpen, "7 tasks match");
  EXPECT_EQ(text("filter-list"), "Any list");
}

TEST(FilterCriteria, AListIdThatNamesNoListIsAppliedAsNone) {
  const TaskFilterDto onA{.starred = true, .listId = "a"};
  EXPECT_EQ(appliedCriteria(onA, {"a", "b"}), onA);
  EXPECT_EQ(appliedCriteria(onA, {"b"}), (TaskFilterDto{.starred = true}));
  EXPECT_EQ(appliedCriteria(onA, {}), (TaskFilterDto{.starred = true}));
  EXPECT_EQ(appliedCriteria(TaskFilterDto{.overdue = true}, {}), (TaskFilterDto{.overdue = true}));
}

// ---- screenshots ----

TEST_F(FiltersTest, Screenshots) {
  sample();
  QList<PinnedFilterDto> twenty;
  for (int i = 1; i <= kMostPinnedFilters; ++i) twenty.append(pinned(QStringLiteral("Filter %1").arg(i)));
  const PinnedFilterDto workLate = pinned("Work, overdue", {.overdue = true, .highPriority = true, .listId = work.id});
  for (const char *locale : {"en", "vi"}) {
    for (theme::Brightness b : {theme::Brightness::light, theme::Brightness::dark}) {
      store({workLate});
      look(b, locale);
      open();
      screenshot("default-" + variant(locale, b));
      open(workLate);
      shows({"Send report"}, locale == std::string("en") ? QString("1 task matches") : QString::fromUtf8("Có 1 việc"));
      screenshot("pinned-" + variant(locale, b));

      open();
      click("filter-starred");
      click("filter-pin");
      settle();
      type(locale == std::string("en") ? QString("Morning errands") : QString::fromUtf8("Việc buổi sáng"),
           find("filter-name"));
      screenshot("name-" + variant(locale, b), find("filter-name-dialog"));
      click("filter-name-cancel");
      settle();

      store(twenty);
      ASSERT_TRUE(eventually([&] {
        settle();
        const auto now = container->read(pinnedFiltersProvider);
        return now.hasValue() && now.value().size() == kMostPinnedFilters;
      }));
      pinAs("One more");
      ASSERT_TRUE(eventually([&] {
        settle();
        return !noticeText().isEmpty();
      }));
      screenshot("limit-" + variant(locale, b));
      host()->hide();
    }
  }
}

}  // namespace filters_test
}  // namespace brimgorn::tasks
