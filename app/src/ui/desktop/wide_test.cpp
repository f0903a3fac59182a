// The wide layout: the 900 rule by window and by pane, opening a task into a slot or as a route,
// the detail column's empty state and fresh pages, the desktop place flag, and Tab kept inside a
// pane until its widgets are visited.
#include "app/src/ui/desktop/wide.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "app/src/ui/kit/navigator.h"
#include "app/src/ui/kit/state_panel.h"
#include "tests/support/screen_test.h"

namespace brimgorn::desktop {
namespace {

using testing::ScreenTest;

class WideTest : public ScreenTest {
 public:
  void resizeTo(int width, int height = 700) {
    window().resize(width, height);
    settle();
  }
  state::Container container;
};

TEST_F(WideTest, TheWindowIsWideFrom900AndAPaneMeasuresItsOwnWidth) {
  struct Case {
    int window;
    int pane;  // 0: no pane
    bool wide;
  };
  // The window cases test both sides of the limit, 900 and 899. The others keep the window at
  // 1400, so a result of not wide can come only from the pane's own width.
  const Case cases[] = {
      {900, 0, true}, {899, 0, false}, {1400, 500, false}, {1400, 900, true}, {1400, 899, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.window << " window, pane " << c.pane);
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("content"));
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto *probe = new QLabel(QStringLiteral("probe"));
    probe->setObjectName(QStringLiteral("probe"));
    if (c.pane > 0) {
      auto *pane = new WidePane(std::nullopt, probe);
      // The fixed width and the stretch after it give the pane exactly c.pane pixels, with the
      // rest of the row left empty.
      pane->setFixedWidth(c.pane);
      row->addWidget(pane);
      row->addStretch(1);
    } else {
      row->addWidget(probe);
    }
    show(content);
    resizeTo(c.window);
    // Stops the case if the window did not take the requested size, since the checks below would
    // then measure something else.
    ASSERT_EQ(window().width(), c.window);
    EXPECT_EQ(WidePane::inside(probe), c.pane > 0);
    EXPECT_EQ(wide::isWide(probe), c.wide);
    EXPECT_EQ(WidePane::detailOf(probe), std::nullopt);
  }
}

// The shape the tasks page gives its list: from 1100, a pane with the tasks slot beside a
// 340-wide detail column; narrower, the list alone.
class TasksLikePage : public QWidget {
 public:
  TasksLikePage(state::Container &container, bool withDetail) {
    setObjectName(QStringLiteral("tasks-like"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row_ = new QLabel(QStringLiteral("A task row"));
    row_->setObjectName(QStringLiteral("row"));
    if (withDetail) {
      // The list pane takes what the column leaves: at a window width of 1100 that is 760, so the
      // list itself is not wide by the 900 rule.
      row->addWidget(new WidePane(DetailSlot::tasks, row_), 1);
      // The column sits in a pane of its own without a slot, so a task opened from inside it would
      // go to the navigator and not replace the selection.
      auto *detail = new WidePane(std::nullopt, new DetailColumn(container, DetailSlot::tasks));
      detail->setFixedWidth(340);
      row->addWidget(detail);
    } else {
      row->addWidget(row_);
    }
  }
  // Public so that the test can open a task from the row's place in the page.
  QLabel *row_;
};

TEST_F(WideTest, OpenTaskPushesTheDetailPageWithoutASlotAndFillsTheColumnWithOne) {
  for (int width : {1000, 1100}) {
    SCOPED_TRACE(width);
    // A new container per width, so that no selection carries over from one round to the next.
    state::Container c;
    auto *page = new TasksLikePage(c, width >= 1100);
    auto *navigator = new kit::Navigator(page);
    show(navigator);
    // The detail page would watch the title focus; nothing else keeps it.
    auto focus = c.listen(wide::detailTitleFocusProvider(DetailSlot::tasks), [](const std::optional<QString> &) {});
    resizeTo(width);
    wide::openTask(page->row_, c, QStringLiteral("t1"), /*editTitle=*/true);
    settle();
    if (width < 1100) {
      // The first page and the pushed one make two; with a slot the depth must stay at 1.
      EXPECT_EQ(navigator->depth(), 2);
      EXPECT_EQ(navigator->currentPage()->objectName(), QStringLiteral("placeholder-task-details"));
      EXPECT_EQ(navigator->currentPage()->property("taskId").toString(), QStringLiteral("t1"));
    } else {
      EXPECT_EQ(navigator->depth(), 1);
      EXPECT_EQ(c.read(wide::selectedTaskProvider(DetailSlot::tasks)), QStringLiteral("t1"));
      EXPECT_EQ(c.read(wide::detailTitleFocusProvider(DetailSlot::tasks)), QStringLiteral("t1"));
      EXPECT_EQ(c.read(wide::selectedTaskProvider(DetailSlot::calendar)), std::nullopt);
      EXPECT_EQ(find("detail-column/placeholder-task-details")->property("taskId").toString(), QStringLiteral("t1"));
      screenshot(QStringLiteral("open-1100"));
    }
  }
}

TEST_F(WideTest, TheDetailColumnRestsUntilATaskIsOpenAndBuildsAFreshPagePerTask) {
  auto *column = new DetailColumn(container, DetailSlot::calendar);
  show(column);
  resizeTo(340, 600);
  EXPECT_EQ(find<QLabel>("detail-column/state-title")->text(), QStringLiteral("Nothing open yet"));
  EXPECT_EQ(find<QLabel>("detail-column/state-message")->text(),
            QStringLiteral("Pick a task to see its details here."));
  screenshot(QStringLiteral("empty-en"));

  auto selected = container.notifier(wide::selectedTaskProvider(DetailSlot::calendar));
  selected->set(QStringLiteral("a"));
  settle();
  // A QPointer turns null when its widget is destroyed, so the check after the next selection
  // proves that the old page is really gone and not just hidden.
  QPointer<QWidget> first = column->page();
  EXPECT_EQ(first->property("taskId").toString(), QStringLiteral("a"));
  selected->set(QStringLiteral("b"));
  settle();
  EXPECT_TRUE(first.isNull());
  EXPECT_EQ(column->page()->property("taskId").toString(), QStringLiteral("b"));

  // Closing the detail rests again, in the column's language.
  window().setLocale(QLocale(QStringLiteral("vi")));
  // The language changed while task b was open, when there was no empty state to translate. The
  // Vietnamese texts must therefore come from the empty state built now.
  selected->set(std::nullopt);
  settle();
  EXPECT_EQ(find<QLabel>("detail-column/state-title")->text(), QStringLiteral("Chưa mở việc nào"));
  EXPECT_EQ(find<QLabel>("detail-column/state-message")->text(),
            QStringLiteral("Chọn một việc để xem chi tiết ở đây."));
  screenshot(QStringLiteral("empty-vi"));
}

TEST_F(WideTest, TabVisitsEveryWidgetOfAPaneBeforeLeavingIt) {
  auto *content = new QWidget;
  auto *row = new QHBoxLayout(content);
  QWidget *inner[2] = {new QWidget, new QWidget};
  row->addWidget(new WidePane(std::nullopt, inner[0]));
  row->addWidget(new WidePane(DetailSlot::tasks, inner[1]));
  auto *outsideBox = new QWidget;
  row->addWidget(outsideBox);
  auto *columnA = new QVBoxLayout(inner[0]);
  auto *columnB = new QVBoxLayout(inner[1]);
  auto *outsideColumn = new QVBoxLayout(outsideBox);
  show(content);

  // Built after the panes are in the window, one of each in turn, so that Qt's own chain
  // alternates between the panes.
  auto field = [](const QString &name, QWidget *parent, QVBoxLayout *column) {
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    column->addWidget(edit);
    return edit;
  };
  for (int i = 1; i <= 3; ++i) {
    field(QStringLiteral("a%1").arg(i), inner[0], columnA);
    // A label has a place in Qt's focus chain but takes no focus, so Tab has to step over one in
    // front of each b field.
    columnB->addWidget(new QLabel(QStringLiteral("skipped by Tab"), inner[1]));
    field(QStringLiteral("b%1").arg(i), inner[1], columnB);
  }
  QLineEdit *outside = field(QStringLiteral("outside"), outsideBox, outsideColumn);
  settle();

  QWidget *a1 = find("a1");
  QStringList chain;
  // Stops at seven line edits: three in each pane and the one outside.
  for (QWidget *w = a1; chain.size() < 7; w = w->nextInFocusChain()) {
    if (qobject_cast<QLineEdit *>(w)) chain << w->objectName();
  }
  // Confirms that Qt's chain really alternates. If it were grouped already, the checks below would
  // pass without any regrouping.
  ASSERT_EQ(chain.join(' ').toStdString(), "a1 b1 a2 b2 a3 b3 outside");

  // Returns the names of the focused widgets, the starting one first, so n presses give n + 1
  // names.
  auto visit = [&](QWidget *start, Qt::Key key, int presses) {
    start->setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == start; }));
    auto focused = [] {
      return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QStringLiteral("none");
    };
    QStringList names{focused()};
    for (int i = 0; i < presses; ++i) {
      press(key);
      names << focused();
    }
    return names.join(' ').toStdString();
  };
  // Six presses reach `outside`, and the seventh wraps round to a1.
  EXPECT_EQ(visit(a1, Qt::Key_Tab, 7), "a1 a2 a3 b1 b2 b3 outside a1");
  EXPECT_EQ(visit(a1, Qt::Key_Backtab, 7), "a1 outside b3 b2 b1 a3 a2 a1");
  // Starting in the middle of a pane still finishes it before the next one.
  EXPECT_EQ(visit(find("b2"), Qt::Key_Backtab, 3), "b2 b1 a3 a2");
  // In Qt's chain b2 comes right after a2; here a3 must come first.
  EXPECT_EQ(visit(find("a2"), Qt::Key_Tab, 3), "a2 a3 b1 b2");
  // The widget outside the panes keeps Qt's own neighbours.
  EXPECT_EQ(visit(outside, Qt::Key_Tab, 1), "outside a1");
  // `outside` has no pane above it, so this move is Qt's own. b3 comes just before it in both
  // orders, and a1 follows it in both after the wrap.
  EXPECT_EQ(visit(outside, Qt::Key_Backtab, 1), "outside b3");
}

TEST_F(WideTest, ADesktopPlaceTellsOnlyWhenItsFlagChanges) {
  auto *inner = new QWidget;
  auto *place = new DesktopPlace(false, inner);
  show(place);
  QSignalSpy changes(place, &DesktopPlace::changed);
  EXPECT_FALSE(DesktopPlace::inside(inner));
  // Of the three calls just the second changes the flag, from false to true, so one signal is
  // expected.
  place->setFlag(false);
  place->setFlag(true);
  place->setFlag(true);
  EXPECT_EQ(changes.count(), 1);
  EXPECT_TRUE(DesktopPlace::inside(inner));
  // The search goes up from the context, so the window does not see the place it contains.
  EXPECT_FALSE(DesktopPlace::inside(&window()));
}

}  // namespace
}  // namespace brimgorn::desktop
