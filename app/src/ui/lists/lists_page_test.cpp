// The lists page against the real core on a temp store (the fixed clock of the task screens),
// driven as a user would: the rows and their counts in both languages, rename and New list
// through the text prompt, the colour sheet, delete with Undo and the tasks page's selection,
// reordering by the drag handle, the page without lists, and screenshots of each.
#include "app/src/ui/lists/lists_page.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "app/src/core/providers.h"
#include "app/src/ui/actions/actions.h"
#include "app/src/ui/kit/row_list.h"
#include "app/src/ui/tasks/row/tasks_test_support.h"

namespace brimgorn::lists {
namespace {

using bridge::ListDto;
using namespace tasks::testing_support;

// The tests start from one list, `list`, named "Home", and makeList() adds others after it. What
// the page shows is compared with what the core answers, and changes are awaited with
// eventually(), because a click returns before the core has written anything.
class ListsTest : public TasksOnCore {
 public:
  // The page pushed over a home page, as the More page and the sidebar push it; once it shows
  // the lists the core has.
  ListsPage *open() {
    auto *home = new QWidget;
    home->setObjectName("home");
    // The navigator is replaced on each call, so one test can open the page several times, as
    // Screenshots does.
    delete navigator;
    navigator = new kit::Navigator(home);
    show(navigator);
    // A notice stays until a test presses its Undo: on a loaded machine its 4 s could pass first.
    host()->setDisplayTime(std::chrono::hours(1));
    auto *page = new ListsPage;
    navigator->push(page);
    // The rows come from an asynchronous read, so the page is handed out only once they match the
    // core.
    shows(page);
    return page;
  }
  // Waits until the page shows the core's lists in the core's order.
  void shows(ListsPage *page) {
    // The names are read once, before the wait, so a test first makes sure that its change has
    // reached the core; otherwise this would wait for the old order.
    const QStringList want = coreNames();
    EXPECT_TRUE(eventually([&] {
      settle();
      return shownNames(page) == want;
    })) << shownNames(page).join(", ").toStdString();
  }
  QStringList shownNames(ListsPage *page) {
    QStringList out;
    for (const kit::Row &row : page->rows()->rows()) {
      // The row list also holds a row with the key "bottom-gap", which is room below the lists and
      // not a list.
      if (row.key != "bottom-gap") out << row.text;
    }
    return out;
  }
  QList<ListDto> coreLists() { return await(bridge::app::getLists()); }
  QStringList coreNames() {
    QStringList out;
    for (const ListDto &l : coreLists()) out << l.name;
    return out;
  }
  // An unknown id gives a default ListDto, so a comparison on it fails as an ordinary expectation.
  ListDto coreList(const QString &id) {
    for (const ListDto &l : coreLists()) {
      if (l.id == id) return l;
    }
    return {};
  }
  ListDto makeList(const char *name) { return await(bridge::app::createList(QString::fromUtf8(name))); }
  void addTask(const ListDto &to, const char *title) {
    await(bridge::app::createTask(to.id, QString::fromUtf8(title)));
  }

  // An empty optional stands for all lists; a value is a list's id or a starred name such as
  // "*today".
  std::optional<QString> selection() { return container->read(providers::selectedListProvider); }
  void select(std::optional<QString> id) {
    container->notifier(providers::selectedListProvider)->set(std::move(id));
    settle();
  }

  QLineEdit *field() { return find<QLineEdit>("prompt-field"); }
  void answer(const QString &text) {
    // Rename opens the field filled with the present name, so it is emptied before the new text is
    // typed.
    field()->clear();
    type(text, field());
  }
  // The index is the row's present place, so the handle has to be looked up again after every
  // reorder.
  QWidget *handleOf(ListsPage *page, int index) {
    return page->rows()->widgetAt(index)->findChild<QWidget *>("drag-handle");
  }
};

TEST_F(ListsTest, EachRowShowsItsColourNameAndOpenCountInBothLanguages) {
  const ListDto work = makeList("Work");
  const ListDto shop = makeList("Shop");
  addTask(work, "Report");
  // Four tasks with one completed leave 3 open, which tells the open count from the count of all
  // tasks. Work's single task covers the English singular, and "Home" the text for none.
  for (const char *t : {"Milk", "Eggs", "Rice", "Bread"}) addTask(shop, t);
  const QList<bridge::TaskDto> bought = await(bridge::app::getTasks(shop.id));
  await(bridge::app::setTaskCompleted(bought.front().id, true));
  ListsPage *page = open();
  EXPECT_EQ(shownNames(page), (QStringList{"Home", "Work", "Shop"}));
  struct Case {
    QString id;
    const char *en, *vi;
  };
  const Case cases[] = {{list.id, "No open tasks", "Không còn việc nào"},
                        {work.id, "1 open task", "Còn 1 việc"},
                        {shop.id, "3 open tasks", "Còn 3 việc"}};
  // The page is already open when look() switches the language, so its texts have to change in
  // place.
  for (const char *locale : {"en", "vi"}) {
    look(theme::Brightness::light, locale);
    const bool en = locale[0] == 'e';
    EXPECT_EQ(find<QLabel>("lists-title")->text(), en ? "Lists" : QString::fromUtf8("Danh sách"));
    EXPECT_EQ(find<QLabel>("lists-new-label")->text(), en ? "New list" : QString::fromUtf8("Danh sách mới"));
    for (const Case &c : cases) {
      SCOPED_TRACE(c.en);
      const QString row = "list-" + c.id;
      EXPECT_EQ(find<QLabel>(row + "/list-count")->text(), QString::fromUtf8(en ? c.en : c.vi));
      EXPECT_EQ(find<QToolButton>(row + "/list-delete")->toolTip(),
                en ? "Delete list" : QString::fromUtf8("Xóa danh sách"));
    }
  }
  EXPECT_EQ(find<QLabel>("list-" + work.id + "/list-name")->text(), "Work");
}

TEST_F(ListsTest, ABlankRenameOrACancelledPromptSendsNothing) {
  const ListDto spare = makeList("Spare");
  open();
  struct Case {
    const char *typed;
    const char *button;
  };
  // An empty answer, one of spaces only, and a usable name that is cancelled.
  for (const Case &c : {Case{"", "prompt-action"}, Case{"   ", "prompt-action"}, Case{"Errands", "prompt-cancel"}}) {
    SCOPED_TRACE(c.typed);
    // Taken before the prompt opens. Comparing names alone would miss a write that sends "Home"
    // again.
    const std::int64_t before = listsCounter();
    click("list-" + list.id);
    settle();
    EXPECT_EQ(find<QLabel>("prompt-title")->text(), "Rename list");
    EXPECT_EQ(field()->text(), "Home");
    answer(QString::fromLatin1(c.typed));
    click(c.button);
    EXPECT_TRUE(nothingSentSince(before, spare));
    EXPECT_EQ(coreList(list.id).name, "Home");
    EXPECT_EQ(noticeText(), "");
  }
  // A name is sent trimmed.
  click("list-" + list.id);
  settle();
  answer("  Errands  ");
  // Return in the field is the other way to accept, beside the button clicked in the loop.
  press(Qt::Key_Return, {}, field());
  EXPECT_TRUE(eventually([&] { return coreList(list.id).name == "Errands"; }));
  // A second wait, because the label follows only when the page has read the lists again after the
  // write.
  EXPECT_TRUE(eventually([&] {
    settle();
    return find<QLabel>("list-" + list.id + "/list-name")->text() == "Errands";
  }));
}

TEST_F(ListsTest, NewListGoesToTheEndInTheNextColourAndLeavesTheSelection) {
  // A selection that is not a list, so a page that jumped to the new list would be noticed.
  select(QStringLiteral("*today"));
  ListsPage *page = open();
  click("lists-new");
  settle();
  EXPECT_EQ(find<QLabel>("prompt-title")->text(), "New list");
  EXPECT_EQ(find<QAbstractButton>("prompt-action")->text(), "Create");
  EXPECT_EQ(field()->text(), "");
  EXPECT_EQ(field()->placeholderText(), "");
  answer("  Groceries ");
  click("prompt-action");
  EXPECT_TRUE(eventually([&] { return coreNames() == QStringList({"Home", "Groceries"}); }));
  shows(page);
  // The second list's colour comes from the core's palette and not from the sheet's choices; the
  // next test relies on the same value.
  EXPECT_EQ(coreLists().back().color, "#E5484D");
  EXPECT_EQ(selection(), QStringLiteral("*today"));

  // A name the core refuses says so, and nothing is created.
  click("lists-new");
  settle();
  // The prompt lets 201 characters through; it is the core that refuses them, and the page turns
  // the failure into a notice.
  answer(QString(201, QChar(u'x')));
  click("prompt-action");
  EXPECT_TRUE(eventually([&] { return noticeText() == "The list name isn't valid."; }));
  EXPECT_EQ(coreNames(), QStringList({"Home", "Groceries"}));
}

TEST_F(ListsTest, TheColourSheetMarksOnlyAnExactChoiceAndWritesThePickedOne) {
  // The core gives the second list its palette's "#E5484D", which is none of the nine.
  const ListDto work = makeList("Work");
  // Preconditions, hence ASSERT: if the core's second colour became one of the choices, the case
  // without a marked circle would no longer be tested.
  ASSERT_EQ(list.color, "#4F7CFF");
  ASSERT_EQ(work.color, "#E5484D");
  ASSERT_FALSE(colorChoices().contains(work.color));
  ListsPage *page = open();
  // Collects every marked circle instead of looking for one, so a second mark would show up as
  // well.
  auto marked = [&] {
    QStringList out;
    for (qsizetype i = 0; i < colorChoices().size(); ++i) {
      auto *circle = find<QAbstractButton>(QStringLiteral("pick-color/color-%1").arg(i));
      if (circle->property("marked").toBool()) out << colorChoices()[i];
    }
    return out;
  };
  // "Home" has a colour from the sheet and gets its mark; the colour of "Work" is not offered, so
  // no circle is marked, not even a similar one.
  for (const auto &[id, want] : {std::pair{list.id, QStringList{"#4F7CFF"}}, std::pair{work.id, QStringList{}}}) {
    click("list-" + id + "/list-color");
    settle();
    EXPECT_EQ(marked(), want);
    press(Qt::Key_Escape);
    // The next click is on a row of the page, so the sheet has to be gone first.
    EXPECT_TRUE(eventually([&] {
      settle();
      return !findOptional("sheet");
    }));
  }
  // Closing the sheet with Escape has written nothing.
  EXPECT_EQ(coreList(work.id).color, "#E5484D");
  click("list-" + work.id + "/list-color");
  settle();
  // Indices count from 0, so this is the fourth choice, "#FFC95C".
  click("pick-color/color-3");
  EXPECT_TRUE(eventually([&] { return coreList(work.id).color == "#FFC95C"; }));
  EXPECT_EQ(coreList(work.id).name, "Work");
  shows(page);
}

TEST_F(ListsTest, DeletingTheSelectedListSelectsAllFirstAndUndoBringsBackItsTasksNotTheSelection) {
  addTask(list, "Water the plants");
  addTask(list, "Call mum");
  const ListDto work = makeList("Work");
  select(list.id);
  ListsPage *page = open();
  click("list-" + list.id + "/list-delete");
  // At once, before the core has answered.
  EXPECT_EQ(selection(), std::nullopt);
  EXPECT_TRUE(eventually([&] { return noticeText() == QString::fromUtf8("Deleted \u201CHome\u201D"); }));
  EXPECT_EQ(noticeAction(), "Undo");
  // The notice lifts the New list button instead of covering it.
  auto fabArea = [&] {
    // Measured anew on each call, in the window's coordinates, since the button moves when a
    // notice comes or goes.
    QWidget *fab = find("lists-new");
    return QRect(fab->mapTo(&window(), QPoint()), fab->size());
  };
  EXPECT_FALSE(fabArea().intersects(host()->current()->geometry()));
  // No wait is needed: the notice appears after the core has deleted the list.
  EXPECT_EQ(coreNames(), QStringList{"Work"});
  shows(page);
  click("notice-action");
  EXPECT_TRUE(eventually([&] { return coreNames() == QStringList({"Home", "Work"}); }));
  // The list returns under its old id, and both tasks are still attached to it.
  EXPECT_EQ(await(bridge::app::getTasks(list.id)).size(), 2);
  shows(page);
  EXPECT_EQ(selection(), std::nullopt);
  // QRect::bottom() is top + height - 1, so a button at 500 with height 56 gives 555 and its edge
  // is at 556. With the notice gone, that edge is again 16 px above the window's bottom.
  EXPECT_EQ(fabArea().bottom() + 1, window().height() - 16);

  // Another list's delete leaves the selection.
  select(QStringLiteral("*starred"));
  click("list-" + work.id + "/list-delete");
  EXPECT_TRUE(eventually([&] { return coreNames() == QStringList{"Home"}; }));
  EXPECT_EQ(selection(), QStringLiteral("*starred"));
}

TEST_F(ListsTest, ADropInPlaceSendsNothingAndTheLastDroppedAtTheTopGoesFirst) {
  makeList("Work");
  makeList("Shop");
  const ListDto spare = makeList("Spare");
  ListsPage *page = open();
  const std::int64_t before = listsCounter();
  // A real drag: the row goes past the next one, which makes room for it, and comes back to its
  // own place before the drop.
  QWidget *handle = handleOf(page, 1);
  // Positions are given in the window's coordinates, which stay put while the row and its handle
  // move.
  QWidget *top = handle->window();
  const QPoint grabbed = handle->mapTo(top, handle->rect().center());
  // One and a half row heights down: for a row of 64 px that is 96 px, past the middle of the next
  // row.
  const QPoint below = grabbed + QPoint(0, 3 * page->rows()->widgetAt(1)->height() / 2);
  auto slide = [top](QPoint from, QPoint to) {
    // Multiplying before dividing makes the last step land exactly on `to`: over 96 px the first
    // step is at 10 (9.6 rounded) and the tenth at 96.
    for (int i = 1; i <= 10; ++i) QTest::mouseMove(top, from + (to - from) * i / 10);
  };
  QTest::mousePress(top, Qt::LeftButton, {}, grabbed);
  slide(grabbed, below);
  settle();
  EXPECT_TRUE(page->rows()->isReordering());
  // While the drag lasts the rows already stand in the new order, but only on the page.
  EXPECT_GT(shownNames(page).indexOf("Work"), 1) << shownNames(page).join(", ").toStdString();
  slide(below, grabbed);
  QTest::mouseRelease(top, Qt::LeftButton, {}, grabbed);
  settle();
  EXPECT_FALSE(page->rows()->isReordering());
  // The order changed on the way and was restored before the release, so the drop has nothing to
  // send.
  EXPECT_TRUE(nothingSentSince(before, spare));
  EXPECT_EQ(coreNames(), (QStringList{"Home", "Work", "Shop", "Spare"}));
  shows(page);

  handle = handleOf(page, 3);
  const QPoint start = handle->rect().center();
  // "Spare" has three rows above it, so four row heights take the pointer past the top, and the
  // row must still end up first.
  drag(handle, start, start - QPoint(0, 4 * handle->parentWidget()->height()), 12);
  EXPECT_TRUE(eventually([&] { return coreNames() == QStringList({"Spare", "Home", "Work", "Shop"}); }));
  shows(page);
  // The bottom room never takes a row.
  handle = handleOf(page, 0);
  // 8 * 64 = 512 px is far below the four rows, so the pointer ends beyond the last list, and the
  // row becomes the last list.
  drag(handle, handle->rect().center(), handle->rect().center() + QPoint(0, 8 * 64), 12);
  EXPECT_TRUE(eventually([&] { return coreNames() == QStringList({"Home", "Work", "Shop", "Spare"}); }));
  shows(page);
}

TEST_F(ListsTest, WithNoListsOnlyTheTitleAndNewListShow) {
  // Deleted in the core directly and before the page opens, so no Undo notice adds its own text.
  await(bridge::app::deleteList(list.id));
  ListsPage *page = open();
  settle();
  EXPECT_TRUE(page->lists().isEmpty());
  EXPECT_FALSE(find("lists-rows")->isVisible());
  QStringList texts;
  // Gathers every visible text on the page, so an unexpected hint or heading would break the
  // comparison.
  for (QLabel *label : page->findChildren<QLabel *>()) {
    if (label->isVisible() && !label->text().isEmpty()) texts << label->text();
  }
  EXPECT_EQ(texts, (QStringList{"Lists", "New list"}));
  EXPECT_TRUE(find("lists-new")->isVisible());
  EXPECT_TRUE(find("lists-back")->isVisible());
}

TEST_F(ListsTest, ASwitchOfLanguageOrThemeKeepsTheRowsTheFocusAndTheScroll) {
  QList<ListDto> made;
  for (int i = 1; i <= 12; ++i) made << makeList(QStringLiteral("List %1").arg(i).toUtf8().constData());
  ListsPage *page = open();
  QScrollBar *scroll = page->rows()->verticalScrollBar();
  // Without an overflow the scroll position would stay 0 whatever the page did, and the check
  // below would prove nothing.
  ASSERT_GT(scroll->maximum(), 0);
  scroll->setValue(scroll->maximum());
  settle();
  const QString rowKey = "list-" + made.back().id;
  // A rebuilt page would have a new row under the same key, which find() alone would accept. The
  // QPointer becomes null when the old widget is deleted, and comparing pointers shows that it is
  // still the same one.
  QPointer<QWidget> row = find(rowKey);
  QPointer<QWidget> fab = find("lists-new");
  row->setFocus();
  settle();
  // Read after setFocus(), because taking the focus may itself scroll the row into view.
  const int offset = scroll->value();
  // The page opens in English, so beginning with "vi" makes both languages a real switch.
  for (const char *locale : {"vi", "en"}) {
    for (auto b : {theme::Brightness::dark, theme::Brightness::light}) {
      SCOPED_TRACE(std::string(locale) + (b == theme::Brightness::dark ? " dark" : " light"));
      look(b, locale);
      ASSERT_FALSE(row.isNull());
      EXPECT_EQ(find(rowKey), row.data());
      EXPECT_EQ(find("lists-new"), fab.data());
      EXPECT_TRUE(row->hasFocus());
      EXPECT_EQ(scroll->value(), offset);
      EXPECT_EQ(find<QLabel>(rowKey + "/list-count")->text(),
                locale[0] == 'e' ? "No open tasks" : QString::fromUtf8("Không còn việc nào"));
    }
  }
}

// ---- screenshots ----

TEST_F(ListsTest, Screenshots) {
  const ListDto work = makeList("Work");
  // A name too long for one line, to show how the row, the prompt and the notice cope with it.
  const ListDto shop =
      makeList("Groceries for the weekend at the market, the bakery, the fishmonger and the flower stall by the river");
  addTask(work, "Report");
  for (const char *t : {"Milk", "Eggs", "Rice"}) addTask(shop, t);
  await(bridge::app::updateList(work.id, bridge::ListEditDto{.color = QStringLiteral("#3A8A55")}));
  for (const char *locale : {"en", "vi"}) {
    for (theme::Brightness b : {theme::Brightness::light, theme::Brightness::dark}) {
      look(b, locale);
      ListsPage *page = open();
      screenshot("page-" + variant(locale, b));
      click("list-" + work.id + "/list-color");
      settle();
      screenshot("colours-" + variant(locale, b));
      // A click near the sheet's corner closes it without picking a colour.
      click(find("sheet"), QPoint(10, 10));
      ASSERT_TRUE(eventually([&] {
        settle();
        return !findOptional("sheet");
      }));
      click("list-" + work.id);
      settle();
      screenshot("rename-" + variant(locale, b), find("prompt"));
      click("prompt-cancel");
      settle();
      click("list-" + shop.id + "/list-delete");
      // The notice and the rows without the list: the notice may come before the rows read again.
      ASSERT_TRUE(eventually([&] {
        settle();
        return !noticeText().isEmpty() && shownNames(page) == coreNames();
      }));
      screenshot("deleted-" + variant(locale, b));
      click("notice-action");
      // The next round deletes the same list again, so all three have to be back in the core.
      ASSERT_TRUE(eventually([&] { return coreLists().size() == 3; }));
      // open() lets notices stay for an hour, so this one is hidden by hand to keep it out of the
      // next round's pictures.
      host()->hide();
    }
  }
}

}  // namespace
}  // namespace brimgorn::lists
