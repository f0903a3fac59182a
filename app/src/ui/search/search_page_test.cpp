// The search page against the real core on a temp store (the fixed clock of the task screens),
// and through the fake facade where calls are counted or a search is made to fail: the debounce,
// Return, the clear button, Escape, the bodies of each state, accents through the core, the
// colour of a list whose colour cannot be read, and screenshots of every state.
#include "app/src/ui/search/search_page.h"

#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QScrollBar>
#include <QToolButton>

#include "app/src/core/testing/fake_gornbrim_api.h"
#include "app/src/ui/kit/row_list.h"
#include "app/src/ui/kit/state_panel.h"
#include "app/src/ui/tasks/row/task_tile.h"
#include "app/src/ui/tasks/row/tasks_test_support.h"
#include "app/src/ui/theme/task_tick.h"

namespace brimgorn::search {
namespace {

using namespace tasks::testing_support;
using testing::FakeGornbrimApi;

class SearchPageTest : public TasksOnCore {
 public:
  explicit SearchPageTest(std::vector<state::Override> extra = {}) : TasksOnCore(std::move(extra)) {}
  // The page's wait after the last key (its own 200 ms by default).
  std::chrono::milliseconds debounce{};

  // The page pushed over a home page, as the tasks page pushes it.
  SearchPage *open() {
    auto *home = new QWidget;
    home->setObjectName("home");
    delete navigator;
    navigator = new kit::Navigator(home);
    show(navigator);
    auto *page = new SearchPage(nullptr, debounce);
    navigator->push(page);
    settle();
    return page;
  }
  // Waits until the page shows the results of its query (or a state instead of them).
  void results(SearchPage *page) {
    EXPECT_TRUE(eventually([&] {
      settle();
      return !page->debouncing() && !find<QProgressBar>("search-progress")->isVisible();
    }));
  }
  QStringList titles(SearchPage *page) {
    QStringList out;
    for (const kit::Row &row : page->results()->rows()) out << row.text;
    return out;
  }
  QString body() {
    for (const char *state : {"search-start", "search-none", "search-error"}) {
      if (QWidget *w = findOptional(state); w && w->isVisible()) return QString::fromLatin1(state);
    }
    return find("search-results")->isVisible() ? "search-results" : "";
  }
};

// Typed straight into the field, as a user does: the field has the focus from the start.
TEST_F(SearchPageTest, OpensWithTheFieldFocusedOnFindATask) {
  SearchPage *page = open();
  EXPECT_EQ(QApplication::focusWidget(), page->field());
  EXPECT_EQ(body(), "search-start");
  EXPECT_EQ(find<kit::StatePanel>("search-start")->title(), "Find a task");
  EXPECT_EQ(page->field()->placeholderText(), "Search tasks, notes…");
  EXPECT_FALSE(find("search-clear")->isVisible());
}

TEST_F(SearchPageTest, PhoFindsPhoThroughTheCoreWithItsListName) {
  const TaskDto pho = make("Phở bò");
  make("Buy bread");
  SearchPage *page = open();
  type("pho");
  results(page);
  EXPECT_EQ(titles(page), QStringList{"Phở bò"});
  auto *tile = qobject_cast<tasks::TaskTile *>(page->results()->widgetAt(0));
  ASSERT_TRUE(tile);
  EXPECT_EQ(tile->task().id, pho.id);
  EXPECT_EQ(find<QLabel>("task-" + pho.id + "/task-list-name")->text(), "Home");
}

TEST_F(SearchPageTest, ALanternResultFollowsTheWorldSwitchInHeight) {
  const TaskDto lit = make("Pay rent", {.lantern = QString("2024-05-06")});
  SearchPage *page = open();
  type("rent");
  results(page);
  const auto heights = [&] { return rowHeights(page->results(), "task:" + lit.id); };
  // The row grows with its tile. (A result with a list name is laid out 1 px taller than its
  // tile takes, with the world off too: the difference is compared, not the heights.)
  const auto [off, offShown] = heights();
  world(true);
  const auto [on, onShown] = heights();
  EXPECT_GT(on, off);
  EXPECT_EQ(on - off, onShown - offShown);
  world(false);
  EXPECT_EQ(heights().first, off);
}

TEST_F(SearchPageTest, ReturnOpensTheFirstResultOrOnlyShowsNothingFound) {
  debounce = std::chrono::hours(1);
  const TaskDto first = make("Call mum");
  make("Call the bank");
  SearchPage *page = open();
  // No result: the page stays, showing "Nothing found".
  type("zzz");
  press(Qt::Key_Return);
  results(page);
  EXPECT_EQ(body(), "search-none");
  EXPECT_EQ(find<kit::StatePanel>("search-none")->title(), "Nothing found");
  EXPECT_EQ(navigator->depth(), 2);
  // Return does not wait for the debounce: the query is the field's at once.
  page->field()->clear();
  type("call");
  EXPECT_TRUE(page->debouncing());
  press(Qt::Key_Return);
  EXPECT_TRUE(eventually([&] {
    settle();
    return navigator->depth() == 3;
  }));
  EXPECT_EQ(navigator->currentPage()->objectName(), "placeholder-task-details");
  EXPECT_EQ(navigator->currentPage()->property("taskId").toString(), first.id);
}

TEST_F(SearchPageTest, TheClearButtonFollowsTheFieldAndEscapeClosesThePage) {
  debounce = std::chrono::hours(1);
  SearchPage *page = open();
  type("a");
  EXPECT_TRUE(find("search-clear")->isVisible());
  EXPECT_EQ(find<QToolButton>("search-clear")->toolTip(), "Clear search");
  press(Qt::Key_Backspace);
  EXPECT_FALSE(find("search-clear")->isVisible());
  type("ab");
  click("search-clear");
  // Clearing sets the query at once and cancels what was pending.
  EXPECT_EQ(page->field()->text(), "");
  EXPECT_EQ(page->query(), "");
  EXPECT_FALSE(page->debouncing());
  EXPECT_FALSE(find("search-clear")->isVisible());
  EXPECT_EQ(body(), "search-start");
  page->field()->setFocus();
  press(Qt::Key_Escape);
  EXPECT_EQ(navigator->depth(), 1);
}

TEST_F(SearchPageTest, ASwitchOfLanguageOrThemeKeepsTheFieldTheRowsTheBodiesTheFocusAndTheScroll) {
  debounce = std::chrono::milliseconds(1);
  for (int i = 1; i <= 15; ++i) make(QStringLiteral("Call %1").arg(i).toUtf8().constData());
  SearchPage *page = open();
  type("call");
  results(page);
  ASSERT_EQ(titles(page).size(), 15);
  QScrollBar *scroll = page->results()->verticalScrollBar();
  ASSERT_GT(scroll->maximum(), 0);
  // Halfway: the rows are measured again on a switch, and a result is 1 px shorter then than at
  // first (see ALanternResultFollowsTheWorldSwitchInHeight), which would pull the end up.
  scroll->setValue(scroll->maximum() / 2);
  page->field()->setCursorPosition(2);
  settle();
  const int offset = scroll->value();
  QPointer<QWidget> last = page->results()->widgetAt(14);
  ASSERT_FALSE(last.isNull());
  auto switches = [&](const QString &typed, const std::function<void(const char *locale)> &check) {
    for (const char *locale : {"vi", "en"}) {
      for (auto b : {theme::Brightness::dark, theme::Brightness::light}) {
        SCOPED_TRACE(std::string(locale) + (b == theme::Brightness::dark ? " dark" : " light"));
        look(b, locale);
        EXPECT_EQ(QApplication::focusWidget(), page->field());
        EXPECT_EQ(page->field()->text(), typed);
        EXPECT_EQ(page->field()->cursorPosition(), 2);
        check(locale);
      }
    }
  };
  switches("call", [&](const char *) {
    ASSERT_FALSE(last.isNull());
    EXPECT_EQ(page->results()->widgetAt(14), last.data());
    EXPECT_EQ(scroll->value(), offset);
  });
  // A body in place of the rows stays the same panel and speaks the new language.
  page->field()->clear();
  type("zzz");
  results(page);
  page->field()->setCursorPosition(2);
  QPointer<kit::StatePanel> none = find<kit::StatePanel>("search-none");
  ASSERT_TRUE(none->isVisible());
  switches("zzz", [&](const char *locale) {
    ASSERT_FALSE(none.isNull());
    EXPECT_EQ(find<kit::StatePanel>("search-none"), none.data());
    EXPECT_TRUE(none->isVisible());
    EXPECT_EQ(none->title(), locale[0] == 'e' ? "Nothing found" : QString::fromUtf8("Không tìm thấy"));
  });
}

// ---- through the fake facade: calls counted, failures forced ----

std::shared_ptr<FakeGornbrimApi> searchApi;
std::shared_ptr<testing::FakeChanges> searchChanges;

std::vector<state::Override> countedSearchOverrides() {
  searchApi = std::make_shared<FakeGornbrimApi>();
  searchChanges = std::make_shared<testing::FakeChanges>();
  return {providers::apiProvider.overrideWith(
              [](state::Ref) -> std::shared_ptr<providers::GornbrimApi> { return searchApi; }),
          searchChanges->override()};
}

class CountedSearchTest : public SearchPageTest {
 public:
  CountedSearchTest() : SearchPageTest(countedSearchOverrides()) {}
  void SetUp() override {
    bridge::ListDto home;
    home.id = "l1";
    home.name = "Home";
    home.color = "#30A46C";
    bridge::ListDto work;
    work.id = "l2";
    work.name = "Work";
    work.color = "#E5484D";
    searchApi->lists = {home, work};
    auto task = [](const char *id, const char *listId, const char *title, int priority = 0) {
      TaskDto t;
      t.id = id;
      t.listId = listId;
      t.title = QString::fromUtf8(title);
      t.priority = static_cast<std::uint8_t>(priority);
      return t;
    };
    searchApi->tasks["l1"] = {task("t1", "l1", "Phở with Lan"), task("t2", "l1", "Phone the plumber", 3)};
    searchApi->tasks["l2"] = {task("t3", "l2", "Photos for the report")};
  }
  ~CountedSearchTest() override {
    container.reset();
    searchApi.reset();
    searchChanges.reset();
  }

  QStringList searches() {
    QStringList out;
    for (const FakeGornbrimApi::Call &c : searchApi->calls) {
      if (c.name == "searchTasks") out << c.args.front();
    }
    return out;
  }
  std::size_t lastSearch() {
    for (std::size_t i = searchApi->calls.size(); i-- > 0;) {
      if (searchApi->calls[i].name == "searchTasks") return i;
    }
    throw std::logic_error("no search was made");
  }
};

TEST_F(CountedSearchTest, TypingWaitsForTheLastKeyAndSendsOneSearch) {
  EXPECT_EQ(open()->debounce(), std::chrono::milliseconds(200));
  // While the wait runs, no key sends anything.
  debounce = std::chrono::hours(1);
  SearchPage *page = open();
  for (const char *letter : {"p", "h", "o"}) {
    type(letter);
    EXPECT_TRUE(page->debouncing());
  }
  EXPECT_TRUE(searches().isEmpty());
  page->field()->clear();
  page->deleteLater();
  settle();
  // Keys in a row (no turn of the event loop between them) send one search for the text as it
  // stands once the wait after the last one has passed.
  debounce = std::chrono::milliseconds(1);
  page = open();
  type("pho");
  EXPECT_TRUE(eventually([&] {
    settle();
    return !searches().isEmpty() && !page->debouncing();
  }));
  EXPECT_EQ(searches(), QStringList{"pho"});
}

TEST_F(CountedSearchTest, SpacesAloneSendNothingAndSurroundingSpacesAreSent) {
  debounce = std::chrono::milliseconds(1);
  SearchPage *page = open();
  type("   ");
  results(page);
  EXPECT_EQ(body(), "search-start");
  EXPECT_TRUE(searches().isEmpty());
  type(" pho ");
  EXPECT_TRUE(eventually([&] {
    settle();
    return !searches().isEmpty();
  }));
  EXPECT_EQ(searches(), QStringList{"    pho "});
}

TEST_F(CountedSearchTest, AFailedSearchShowsTheErrorWithoutRetryAndTheNextChangeSearchesAgain) {
  debounce = std::chrono::milliseconds(1);
  SearchPage *page = open();
  type("pho");
  ASSERT_TRUE(eventually([&] {
    settle();
    return !searches().isEmpty();
  }));
  // The search runs: the thin bar shows over the body.
  EXPECT_TRUE(find("search-progress")->isVisible());
  searchApi->fail(lastSearch(), std::make_exception_ptr(bridge::FfiError(bridge::ErrorCode::internal, "down")));
  results(page);
  EXPECT_EQ(body(), "search-error");
  EXPECT_EQ(find<kit::StatePanel>("search-error")->title(), "The lamp went out");
  EXPECT_FALSE(find<kit::StatePanel>("search-error")->action());
  // The field stays usable; the next change searches again.
  EXPECT_TRUE(page->field()->isEnabled());
  type("n");
  ASSERT_TRUE(eventually([&] {
    settle();
    return searches().size() == 2;
  }));
  searchApi->answer(lastSearch());
  results(page);
  EXPECT_EQ(titles(page), QStringList{"Phone the plumber"});
}

TEST_F(CountedSearchTest, ResultsReadAgainWhenTheTasksChange) {
  debounce = std::chrono::milliseconds(1);
  SearchPage *page = open();
  type("pho");
  ASSERT_TRUE(eventually([&] {
    settle();
    return !searches().isEmpty();
  }));
  searchApi->settleAll();
  results(page);
  EXPECT_EQ(titles(page), (QStringList{"Phone the plumber", "Photos for the report"}));
  // A change of the tasks counter searches the same query again.
  searchChanges->send({.tasks = true});
  ASSERT_TRUE(eventually([&] {
    settle();
    return searches().size() == 2;
  }));
  EXPECT_EQ(searches().back(), "pho");
}

// The core refuses such a colour, but a list can still arrive with one (from another device's
// build, or a record it cannot read fully).
TEST_F(CountedSearchTest, AListColourThatCannotBeReadShowsAsTheDefaultBlue) {
  debounce = std::chrono::milliseconds(1);
  for (const char *color : {"teal", "", "#"}) {
    SCOPED_TRACE(color);
    searchApi->lists[1].color = color;
    SearchPage *page = open();
    type("report");
    ASSERT_TRUE(eventually([&] {
      settle();
      searchApi->settleAll();
      return !page->results()->rows().empty();
    }));
    settle();
    auto *tile = qobject_cast<tasks::TaskTile *>(page->results()->widgetAt(0));
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->findChild<theme::TaskTick *>("task-tick")->ringColor().rgba(), 0xFF4F7CFFu);
    container->invalidate(providers::listsProvider);
  }
}

// ---- screenshots ----

TEST_F(CountedSearchTest, Screenshots) {
  debounce = std::chrono::milliseconds(1);
  for (const char *locale : {"en", "vi"}) {
    for (theme::Brightness b : {theme::Brightness::light, theme::Brightness::dark}) {
      look(b, locale);
      SearchPage *page = open();
      screenshot("empty-query-" + variant(locale, b));
      type("pho");
      ASSERT_TRUE(eventually([&] {
        settle();
        return !page->debouncing();
      }));
      screenshot("progress-" + variant(locale, b));
      searchApi->settleAll();
      results(page);
      screenshot("results-" + variant(locale, b));
      page->field()->clear();
      type("zzz");
      ASSERT_TRUE(eventually([&] {
        settle();
        return !page->debouncing();
      }));
      searchApi->settleAll();
      results(page);
      screenshot("nothing-found-" + variant(locale, b));
      page->field()->clear();
      type("err");
      ASSERT_TRUE(eventually([&] {
        settle();
        return !page->debouncing();
      }));
      searchApi->fail(lastSearch(), std::make_exception_ptr(std::runtime_error("down")));
      results(page);
      screenshot("error-" + variant(locale, b));
    }
  }
}

}  // namespace
}  // namespace brimgorn::search
