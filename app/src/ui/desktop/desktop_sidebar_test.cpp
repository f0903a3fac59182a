// The sidebar over a fake core: entries, selection by place, counts, taps, the collapsed form,
// tasks dragged over lists, the today count by due bucket and day, the world card by override;
// screenshots in both languages and themes.
#include "app/src/ui/desktop/desktop_sidebar.h"

#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include "app/src/core/dates.h"
#include "app/src/core/testing/fake_gornbrim_api.h"
#include "app/src/ui/desktop/internal/sidebar_items.h"
#include "app/src/ui/desktop/task_drag.h"
#include "app/src/ui/desktop/world_services.h"
#include "app/src/ui/kit/navigator.h"
#include "app/src/ui/theme/lantern.h"
#include "tests/support/screen_test.h"

namespace brimgorn::desktop {
namespace {

using bridge::DueDto;
using bridge::ListDto;
using bridge::TaskDto;

// The id doubles as the title, so a test can name a task by one word. A due date fills both due
// and nextDate, none leaves both empty, and a parent id makes the task a step under another task.
TaskDto task(const char *id, const char *list, std::optional<QString> due, std::optional<QString> parent = {}) {
  TaskDto t;
  t.id = QString::fromLatin1(id);
  t.listId = QString::fromLatin1(list);
  t.title = t.id;
  t.parentId = parent;
  if (due) t.due = DueDto{*due, std::nullopt, std::nullopt};
  t.nextDate = due;  // the core fills it with the due's first occurrence
  return t;
}

// Mounts the sidebar over fakes kept in members, so a test can change the clock or the core's data
// afterwards. The callbacks only append to places, collapses and moves. Nothing here calls
// setPlace or setCollapsed in answer, so a tap is recorded but the sidebar keeps the place and
// form it was mounted with.
class SidebarTest : public testing::ScreenTest {
 public:
  SidebarTest() {
    // The last field is the open count the core reports, here 0, 1 and 12. It is independent of
    // the tasks below: home has five tasks and still reports 0. The third list has a colour that
    // is no hex number and a name too long for the column.
    api->lists = {ListDto{"home", "Home", "#22AA55", "", 0}, ListDto{"work", "Work", "#E0A030", "", 1},
                  ListDto{"odd", "Errands with a name too long to fit", "blue", "", 12}};
    // On 2024-05-06 only due-today and overdue count from this list: tomorrow is due a day later,
    // step has a parent and someday has no date.
    api->tasks["home"] = {task("due-today", "home", "2024-05-06"), task("overdue", "home", "2024-05-01"),
                          task("tomorrow", "home", "2024-05-07"), task("step", "home", "2024-05-06", "due-today"),
                          task("someday", "home", std::nullopt)};
    api->tasks["work"] = {task("work-today", "work", "2024-05-06")};
  }

  // May be called several times in one test. Each call replaces the container, navigator and
  // sidebar, so pointers from an earlier mount must not be used again; the fakes and the recorded
  // callbacks carry over.
  DesktopSidebar *mount(Place place, bool collapsed, std::vector<state::Override> extra = {}) {
    std::vector<state::Override> overrides = {
        providers::apiProvider.overrideWithValue(std::static_pointer_cast<providers::GornbrimApi>(api)),
        changes->override(),
        providers::taskMoverProvider.overrideWithValue(
            providers::TaskMover([this](const QString &task, const QString &list) {
              // The move is recorded as text, such as "t1→work", and the ready future lets the
              // drop finish without a call to the fake core.
              moves.push_back(task + "→" + list);
              return state::Future<void>::ready();
            })),
        dates::clockProvider.overrideWithValue(dates::Now([this] { return now; }))};
    for (auto &o : extra) overrides.push_back(std::move(o));
    // The last one goes before its container.
    delete navigator;
    navigator = nullptr;
    // This assignment destroys the previous container. The sidebar keeps a reference to its
    // container, which is why the old widgets are deleted first.
    container = std::make_unique<state::Container>(std::move(overrides));
    sidebar = new DesktopSidebar(
        *container, place, [this](Place p) { places.push_back(p); }, collapsed,
        [this](bool c) { collapses.push_back(c); });
    sidebar->setFixedWidth(collapsed ? 64 : 264);
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(sidebar);
    // The stretch takes the rest of the row, so in the 1000 wide window the sidebar keeps its 264
    // or 64 at the left edge.
    layout->addStretch(1);
    navigator = new kit::Navigator(row);
    show(navigator);
    window().resize(1000, 760);
    loaded();
    return sidebar;
  }
  // An answer from the core can make a provider ask for more, so the interface and the fake core
  // are settled in turn for five rounds. The last settle lets the widgets take up the final
  // answers.
  void loaded() {
    for (int i = 0; i < 5; ++i) {
      settle();
      api->settleAll();
    }
    settle();
  }
  SideItem *item(const QString &key) { return find<SideItem>(key); }
  // The theme and locale belong to the window and stay until the next call, so a test that goes on
  // to compare English texts has to switch back first.
  void theme(theme::Brightness b, const char *locale) {
    theme::lantern::applyTheme(&window(), theme::lantern::lanternTheme(b));
    window().setLocale(QLocale(QString::fromLatin1(locale)));
    settle();
  }
  // The window under the light theme before anything is mounted, as in the program: widgets made
  // before a window's first style sheet keep the window's font, those made under it take the
  // application's.
  void themedFromTheStart() { theme(theme::Brightness::light, "en"); }
  // Takes four pictures, for example collapsed-en-light, collapsed-en-dark, collapsed-vi-light and
  // collapsed-vi-dark, then returns to light English for the checks that follow.
  void shots(const QString &name) {
    for (const char *locale : {"en", "vi"}) {
      for (auto b : {theme::Brightness::light, theme::Brightness::dark}) {
        theme(b, locale);
        screenshot(name + "-" + locale + (b == theme::Brightness::dark ? "-dark" : "-light"), sidebar);
      }
    }
    theme(theme::Brightness::light, "en");
  }

  // The clock override reads this member at each call, so assigning it moves the time for the
  // mounted sidebar too.
  QDateTime now{QDate(2024, 5, 6), QTime(9, 0)};
  std::shared_ptr<testing::FakeGornbrimApi> api = std::make_shared<testing::FakeGornbrimApi>();
  std::shared_ptr<testing::FakeChanges> changes = std::make_shared<testing::FakeChanges>();
  std::unique_ptr<state::Container> container;
  DesktopSidebar *sidebar = nullptr;
  kit::Navigator *navigator = nullptr;
  std::vector<Place> places;
  std::vector<bool> collapses;
  std::vector<QString> moves;
};

TEST_F(SidebarTest, OneEntryIsSelectedForEachPlace) {
  struct Case {
    Place place;
    std::optional<QString> list;
    const char *selected;
  };
  // A tasks entry is chosen by the selected list, where no list means all tasks. The calendar row
  // keeps "*today" selected to show that the list has no say once the place is not tasks.
  const Case cases[] = {
      {Place::tasks, QStringLiteral("*today"), "side-today"},
      {Place::tasks, std::nullopt, "side-all"},
      {Place::tasks, QStringLiteral("*starred"), "side-starred"},
      {Place::tasks, QStringLiteral("*upcoming"), "side-upcoming"},
      {Place::tasks, QStringLiteral("work"), "side-list-work"},
      {Place::calendar, QStringLiteral("*today"), "side-calendar"},
      {Place::plan, std::nullopt, "side-plan"},
      {Place::focus, std::nullopt, "side-focus"},
      {Place::habits, std::nullopt, "side-habits"},
      {Place::more, std::nullopt, "side-more"},
      {Place::settings, std::nullopt, "side-settings"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.selected);
    mount(c.place, false);
    // Set after mounting, so the selection has to follow the provider and not just the state at
    // construction.
    container->notifier(providers::selectedListProvider)->set(c.list);
    settle();
    for (SideItem *entry : sidebar->findChildren<SideItem *>()) {
      // isVisible is also true for an entry that is scrolled out of view, so those are still
      // checked.
      if (!entry->isVisible()) continue;
      // Comparing both ways catches a second selected entry as well as a missing one.
      EXPECT_EQ(entry->selected(), entry->objectName() == QString::fromLatin1(c.selected))
          << entry->objectName().toStdString();
      EXPECT_EQ(entry->isChecked(), entry->selected());
    }
    screenshot(QString::fromLatin1(c.selected), sidebar);
    navigator->hide();
  }
  // Split bill stays off in this build.
  EXPECT_EQ(findOptional("side-splits"), nullptr);
}

TEST_F(SidebarTest, ListsShowTheirColourAndOpenCountFromOne) {
  mount(Place::tasks, false);
  EXPECT_EQ(item("side-list-home")->count(), 0);
  EXPECT_EQ(item("side-list-work")->count(), 1);
  EXPECT_EQ(item("side-list-odd")->count(), 12);
  EXPECT_EQ(item("side-list-work")->accessibleName(), QStringLiteral("Work"));
  // The icon's centre is the list's colour, at full opacity; a text that is no number is the default blue.
  struct Case {
    const char *key;
    QRgb colour;
  };
  for (const Case &c :
       {Case{"side-list-home", 0xFF22AA55}, Case{"side-list-work", 0xFFE0A030}, Case{"side-list-odd", 0xFF4F7CFF}}) {
    SideItem *entry = item(QString::fromLatin1(c.key));
    // Image pixels are device pixels while height() is logical, so the sample at x = 22, half way
    // down, meets the icon's centre at a device pixel ratio of 1.
    const QImage image = entry->grab().toImage();
    EXPECT_EQ(image.pixel(10 + 12, entry->height() / 2), c.colour) << c.key;
  }
}

TEST_F(SidebarTest, TapsSelectAListAndAPlaceOrOpenAPage) {
  // Starting at the calendar makes each tap on a list report Place::tasks as well as select the
  // list, which gives the three tasks entries at the head of places.
  mount(Place::calendar, false);
  click("side-starred");
  EXPECT_EQ(container->read(providers::selectedListProvider), QStringLiteral("*starred"));
  click("side-list-work");
  EXPECT_EQ(container->read(providers::selectedListProvider), QStringLiteral("work"));
  click("side-all");
  EXPECT_EQ(container->read(providers::selectedListProvider), std::nullopt);
  click("side-habits");
  click("side-settings");
  EXPECT_EQ(places, (std::vector<Place>{Place::tasks, Place::tasks, Place::tasks, Place::habits, Place::settings}));
  click("side-collapse");
  // The callback gets the wanted state, not the present one: true from an expanded sidebar.
  EXPECT_EQ(collapses, std::vector<bool>{true});
  for (const char *key : {"side-search", "side-new-list", "side-manage-lists"}) {
    click(QString::fromLatin1(key));
    settle();
    // Depth 2 is the mounted row plus the opened page. The pop below brings it back to 1, so the
    // next key starts from the same depth.
    ASSERT_EQ(navigator->depth(), 2);
    EXPECT_EQ(navigator->currentPage()->objectName(),
              QString::fromLatin1(key).replace(QStringLiteral("side-"), QStringLiteral("placeholder-")));
    navigator->pop();
    settle();
  }
}

TEST_F(SidebarTest, CollapsedEntriesAreIconsWithTooltipsAndHeadersAreDividers) {
  themedFromTheStart();
  mount(Place::tasks, true);
  EXPECT_EQ(findOptional("side-search"), nullptr);
  EXPECT_EQ(find<QToolButton>("side-collapse")->toolTip(), QStringLiteral("Show the sidebar"));
  EXPECT_EQ(item("side-today")->toolTip(), QStringLiteral("Today"));
  EXPECT_EQ(item("side-list-work")->toolTip(), QStringLiteral("Work"));
  EXPECT_EQ(qobject_cast<QLabel *>(find("side-header-plan")), nullptr);
  // The header keeps its key in both forms, so it is still found here, but as a line at most one
  // pixel high.
  EXPECT_LE(find("side-header-lists")->height(), 1);
  shots(QStringLiteral("collapsed"));

  mount(Place::tasks, false);
  EXPECT_EQ(find<QToolButton>("side-collapse")->toolTip(), QStringLiteral("Hide the sidebar"));
  EXPECT_EQ(item("side-today")->toolTip(), QString());
  EXPECT_EQ(find<QLabel>("side-header-lists")->text(), QStringLiteral("Lists"));
  EXPECT_TRUE(find<QToolButton>("side-search")->text().contains(QStringLiteral("Ctrl+F")));
  shots(QStringLiteral("expanded"));
}

TEST_F(SidebarTest, ATaskDraggedOverItsOwnListIsRefusedAndOverAnotherMovesOnDrop) {
  themedFromTheStart();
  mount(Place::tasks, false);
  // The events below hold only a plain pointer to this data, so it has to outlive them all. The
  // drag carries t1 from home, which is why side-list-home must refuse it.
  std::unique_ptr<QMimeData> mime(TaskDrag{"t1", "home", false}.toMime());
  struct Case {
    const char *key;
    bool accepted;
  };
  for (const Case &c : {Case{"side-list-home", false}, Case{"side-list-work", true}, Case{"side-today", false}}) {
    SCOPED_TRACE(c.key);
    SideItem *entry = item(QString::fromLatin1(c.key));
    const QPoint at = entry->rect().center();
    QDragEnterEvent enter(at, Qt::MoveAction, mime.get(), Qt::LeftButton, {});
    QApplication::sendEvent(entry, &enter);
    EXPECT_EQ(enter.isAccepted(), c.accepted);
    // A selected entry has a tint of its own without any drag, so a visible tint proves acceptance
    // only for the others.
    EXPECT_EQ(entry->tint().alpha() > 0, c.accepted || entry->selected());
    if (c.accepted) {
      EXPECT_EQ(entry->tint(), QColor::fromRgbF(0x4F / 255.0f, 0x7C / 255.0f, 1.0f, 0.14f));
      // A theme or language change rebuilds the entries: hover the new one for each picture.
      for (const char *locale : {"en", "vi"}) {
        for (auto b : {theme::Brightness::light, theme::Brightness::dark}) {
          theme(b, locale);
          entry = item(QString::fromLatin1(c.key));
          QDragEnterEvent again(at, Qt::MoveAction, mime.get(), Qt::LeftButton, {});
          QApplication::sendEvent(entry, &again);
          ASSERT_TRUE(entry->hovered());
          screenshot(QStringLiteral("drag-over-") + locale + (b == theme::Brightness::dark ? "-dark" : "-light"),
                     sidebar);
        }
      }
      theme(theme::Brightness::light, "en");
      entry = item(QString::fromLatin1(c.key));
      // The drop below has to follow an enter on the same entry, so the enter is sent again after
      // the pictures.
      QApplication::sendEvent(entry, &enter);
    }
    // The drop is sent to the refusing entries too. They must ignore it, as the single move
    // expected after the loop shows.
    QDropEvent drop(QPointF(at), Qt::MoveAction, mime.get(), Qt::LeftButton, {});
    QApplication::sendEvent(entry, &drop);
    settle();
    EXPECT_FALSE(entry->hovered());
  }
  EXPECT_EQ(moves, std::vector<QString>{QStringLiteral("t1→work")});
  // Data of another kind is no task.
  QMimeData text;
  // The text equals the dragged task's id, so the refusal can only come from the kind of data, not
  // from its content.
  text.setText(QStringLiteral("t1"));
  QDragEnterEvent other(QPoint(5, 5), Qt::MoveAction, &text, Qt::LeftButton, {});
  QApplication::sendEvent(item("side-list-work"), &other);
  EXPECT_FALSE(other.isAccepted());
}

TEST_F(SidebarTest, TheTodayCountFollowsTheDueBucketsAndTheDay) {
  mount(Place::tasks, false);
  {
    auto v = container->read(sidebar::todayCountProvider);
    ASSERT_TRUE(v.hasValue()) << v.isLoading() << v.hasError();
    EXPECT_EQ(v.value(), 3) << v.isLoading();
  }
  // Due today and overdue, top-level: due-today, overdue, work-today (not the step, not tomorrow).
  EXPECT_EQ(item("side-today")->count(), 3);
  // One second past midnight, the task due on 2024-05-07 joins the three from before, which gives
  // 4. The clock alone announces nothing, so the day provider is refreshed by hand.
  now = QDateTime(QDate(2024, 5, 7), QTime(0, 0, 1));
  container->notifier(currentDayProvider)->refresh();
  loaded();
  EXPECT_EQ(container->read(currentDayProvider), QStringLiteral("2024-05-07"));
  EXPECT_EQ(item("side-today")->count(), 4);
}

TEST_F(SidebarTest, TheWorldCardShowsTheLightWhileTheWorldIsOn) {
  themedFromTheStart();
  mount(Place::tasks, false);
  EXPECT_EQ(findOptional("side-world"), nullptr);
  for (int light : {0, 12}) {
    SCOPED_TRACE(light);
    mount(Place::world, false,
          {vevaraOnProvider.overrideWithValue(true), lightProvider.overrideWithValue(std::optional<int>(light))});
    EXPECT_EQ(find<QLabel>("side-world/side-light")->text(), QString::number(light));
    EXPECT_EQ(find("side-world")->accessibleName(), QStringLiteral("World, %1 light").arg(light));
    // The hint is there only at a light of 0.
    EXPECT_EQ(findOptional("side-world/side-world-hint") != nullptr, light == 0);
    shots(QStringLiteral("world-%1").arg(light));
    click("side-world");
    // places keeps growing over both rounds, so only its last element belongs to this tap.
    EXPECT_EQ(places.back(), Place::world);
    // The language changes on the mounted card, so its accessible name must be made anew without a
    // new mount.
    theme(theme::Brightness::light, "vi");
    EXPECT_EQ(find("side-world")->accessibleName(), QStringLiteral("Thế giới, %1 ánh sáng").arg(light));
    theme(theme::Brightness::light, "en");
  }
  mount(Place::tasks, true,
        {vevaraOnProvider.overrideWithValue(true), lightProvider.overrideWithValue(std::optional<int>(12))});
  EXPECT_EQ(findOptional("side-world/side-world-title"), nullptr);
  EXPECT_EQ(find<QLabel>("side-world/side-light")->text(), QStringLiteral("12"));
  shots(QStringLiteral("world-collapsed"));
}

TEST_F(SidebarTest, ASwitchOfLanguageOrThemeKeepsTheEntriesTheFocusAndTheScroll) {
  themedFromTheStart();
  mount(Place::tasks, false);
  window().resize(1000, 420);
  settle();
  auto *scroll = find<QScrollArea>("side-entries");
  // Without room to scroll the offset would be 0 throughout and the comparisons below would prove
  // nothing.
  ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0);
  scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
  // A QPointer turns null when its widget is destroyed, so a rebuilt entry fails the check below
  // instead of leaving a dangling pointer.
  QPointer<SideItem> work = item("side-list-work");
  work->setFocus();
  settle();
  // Read after the focus has settled, so any scrolling that the focus causes is already in the
  // offset.
  const int offset = scroll->verticalScrollBar()->value();
  // From light English the steps are dark Vietnamese, light Vietnamese, dark English and light
  // English, so each one is a real change.
  for (const char *locale : {"vi", "en"}) {
    for (auto b : {theme::Brightness::dark, theme::Brightness::light}) {
      SCOPED_TRACE(std::string(locale) + (b == theme::Brightness::dark ? " dark" : " light"));
      theme(b, locale);
      ASSERT_FALSE(work.isNull());
      EXPECT_EQ(item("side-list-work"), work.data());
      EXPECT_TRUE(work->hasFocus());
      EXPECT_EQ(scroll->verticalScrollBar()->value(), offset);
    }
  }
  EXPECT_EQ(item("side-today")->text(), QStringLiteral("Today"));
  // A change of data updates the entries in place too.
  api->lists[1].openCount = 5;
  container->invalidate(providers::listsProvider);
  loaded();
  EXPECT_EQ(item("side-list-work"), work.data());
  EXPECT_EQ(work->count(), 5);
  EXPECT_TRUE(work->hasFocus());
}

}  // namespace
}  // namespace brimgorn::desktop
