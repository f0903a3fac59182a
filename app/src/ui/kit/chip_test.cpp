/*
 * Drives chips, the wrapping layout and the scrolling row through simulated clicks, keys and wheel
 * turns on a shown page. Widgets are built first, then shown, then found by their object names, so
 * each name has to be unique within its page. The chip cases check who changes the selection and
 * which signals come out; the layout cases compare real geometry with the configured spacing.
 * After a change to a page already on screen, settle() comes before positions are used.
 */
#include "app/src/ui/kit/chip.h"

#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "app/src/ui/kit/chip_row.h"
#include "app/src/ui/kit/flow_layout.h"
#include "tests/support/screen_test.h"

namespace brimgorn::kit {
namespace {

Chip *chip(Chip::Kind kind, const QString &label, const QString &key) {
  auto *c = new Chip(kind, label);
  c->setObjectName(key);
  return c;
}

class ChipTest : public testing::ScreenTest {};

TEST_F(ChipTest, ChoiceChipsAskAndTheOwnerSelects) {
  auto *page = new QWidget;
  auto *flow = new FlowLayout(page);
  QList<Chip *> priorities;
  int chosen = -1;
  int asks = 0;
  const QStringList labels{"None", "Low", "Medium", "High"};
  for (int i = 0; i < labels.size(); ++i) {
    Chip *c = chip(Chip::Kind::Choice, labels[i], QString("priority-%1").arg(i));
    flow->addWidget(c);
    priorities << c;
    // The owner keeps the selection, as a screen's state would.
    QObject::connect(c, &Chip::clicked, [&, i] {
      // Counted apart from `chosen`, because a second click on the same chip leaves `chosen` at 2
      // and would otherwise go unnoticed.
      ++asks;
      chosen = i;
      // Every chip is set, not just the clicked one: this is what deselects \"None\", which was
      // selected at the start.
      for (int j = 0; j < priorities.size(); ++j) priorities[j]->setSelected(j == chosen);
    });
  }
  priorities[0]->setSelected(true);
  show(page);

  click("priority-2");
  EXPECT_EQ(chosen, 2);
  click("priority-2");  // choosing the selected chip asks again and it stays selected
  EXPECT_EQ(asks, 2);
  std::vector<bool> selected;
  for (Chip *c : priorities) selected.push_back(c->isSelected());
  EXPECT_EQ(selected, (std::vector<bool>{false, false, true, false}));

  // Without an owner a choice chip never selects itself.
  Chip *loose = chip(Chip::Kind::Choice, "All", "loose");
  // This chip joins a page that is already shown, so the layout must place it before the click can
  // land on it. It has no clicked() handler, so a selection could only come from the chip itself.
  flow->addWidget(loose);
  settle();
  click("loose");
  EXPECT_FALSE(loose->isSelected());
  screenshot("priority");
}

TEST_F(ChipTest, FilterChipsToggleThemselvesWithACheckmark) {
  auto *page = new QWidget;
  auto *flow = new FlowLayout(page);
  Chip *overdue = chip(Chip::Kind::Filter, "Overdue", "filter-overdue");
  Chip *starred = chip(Chip::Kind::Filter, "Starred", "filter-starred");
  flow->addWidget(overdue);
  flow->addWidget(starred);
  show(page);
  std::vector<bool> toggles;
  QObject::connect(overdue, &Chip::toggled, [&](bool on) { toggles.push_back(on); });
  // Measured before the first click, since the size hint is expected to change with the selection.
  const int plain = overdue->sizeHint().width();
  click("filter-overdue");
  EXPECT_TRUE(overdue->isSelected());
  EXPECT_GT(overdue->sizeHint().width(), plain);  // room for the check mark
  screenshot("overdue-on");
  click("filter-overdue");
  // Both clicks are recorded in order: on, then off. A signal sent twice or left out for one click
  // would change the list.
  EXPECT_EQ(toggles, (std::vector<bool>{true, false}));
  // The keyboard has to take the same path as the mouse: Space on the other chip toggles it as
  // well.
  press(Qt::Key_Space, {}, starred);
  EXPECT_TRUE(starred->isSelected());
}

TEST_F(ChipTest, InputChipOffersItsDeleteButton) {
  auto *page = new QWidget;
  auto *flow = new FlowLayout(page);
  Chip *time = chip(Chip::Kind::Input, "17:30", "part-time");
  time->setRemoveTooltip("Keep this as part of the task name");
  flow->addWidget(time);
  show(page);
  int removes = 0, clicks = 0;
  QObject::connect(time, &Chip::removeRequested, [&] { ++removes; });
  QObject::connect(time, &Chip::clicked, [&] { ++clicks; });
  auto *remove = find<QToolButton>("part-time-delete");
  EXPECT_EQ(remove->toolTip(), "Keep this as part of the task name");
  click(remove);
  // The button lies inside the chip, so its click must be used up there: one removeRequested(),
  // and no clicked() from the chip around it.
  EXPECT_EQ(removes, 1);
  EXPECT_EQ(clicks, 0);
  // Renaming the chip after it was built must rename its button too, or a lookup by the derived
  // key would fail.
  time->setObjectName("part-date");
  EXPECT_NE(findOptional("part-date-delete"), nullptr);
}

TEST_F(ChipTest, FlowLayoutWrapsRowsWithItsSpacing) {
  auto *page = new QWidget;
  auto *flow = new FlowLayout(page, 8, 4);
  QList<Chip *> chips;
  for (int i = 0; i < 12; ++i) {
    Chip *c = chip(Chip::Kind::Action, QString("Chip number %1").arg(i), QString("c%1").arg(i));
    flow->addWidget(c);
    chips << c;
  }
  show(page);
  QList<int> rowTops;
  for (int i = 0; i < chips.size(); ++i) {
    const QRect g = chips[i]->geometry();
    EXPECT_LE(g.right(), page->width() - 1);
    // The same y as the chip before means the same row. QRect::right() is the last pixel inside,
    // so right() + 1 is the first free one and the 8 pixel gap starts there; a chip ending at
    // pixel 99 puts the next at 108. Any other chip opens a row and must sit at x 0.
    if (i > 0 && g.y() == chips[i - 1]->y()) {
      EXPECT_EQ(g.x(), chips[i - 1]->geometry().right() + 1 + 8);
    } else {
      EXPECT_EQ(g.x(), 0);
      rowTops << g.y();
    }
  }
  // An assertion that stops the test, because rowTops[1] is read next and exists only if the chips
  // wrapped.
  ASSERT_GE(rowTops.size(), 2);
  EXPECT_EQ(rowTops[1], rowTops[0] + chips[0]->height() + 4);
  // The layout has no margins and starts at the page's top, so the height measured without placing
  // must equal the bottom edge of the last placed chip.
  EXPECT_EQ(flow->heightForWidth(page->width()), chips.back()->geometry().bottom() + 1);

  page->setLayoutDirection(Qt::RightToLeft);
  settle();
  EXPECT_EQ(chips[0]->geometry().right(), page->width() - 1);  // rows start at the right
}

TEST_F(ChipTest, ChipRowScrollsSideways) {
  auto *page = new QWidget;
  auto *layout = new QVBoxLayout(page);
  auto *row = new ChipRow;
  row->setObjectName("list-chips");
  layout->addWidget(row);
  layout->addStretch(1);
  Chip *today = chip(Chip::Kind::Choice, "Today", "chip-today");
  today->setSelected(true);
  row->add(today);
  Chip *work = chip(Chip::Kind::Choice, "Công việc  3", "chip-work");
  work->setLeadingDot(QColor(0xE8, 0x62, 0x2E));
  row->add(work);
  Chip *last = nullptr;
  for (int i = 0; i < 12; ++i) {
    last = chip(Chip::Kind::Choice, QString("Danh sách %1").arg(i), QString("chip-%1").arg(i));
    last->setLeadingDot(QColor(0x4F, 0x7C, 0xFF));
    row->add(last);
  }
  Chip *add = chip(Chip::Kind::Action, "List", "chip-add");
  row->add(add);
  show(page);
  EXPECT_EQ(row->height(), 56);
  screenshot("list-chips");

  EXPECT_EQ(row->horizontalScrollBar()->value(), 0);
  // The two directions are opposed: a negative turn gives a higher scroll value.
  wheel(row->viewport(), -2);  // a turn towards the user scrolls on to the right
  EXPECT_GT(row->horizontalScrollBar()->value(), 0);
  row->reveal(add);
  settle();
  const QRect shown = row->viewport()->rect();
  // The chip's own geometry is relative to its parent, which moves while scrolling, so its corner
  // is mapped to the viewport before the two rectangles are compared.
  EXPECT_TRUE(shown.contains(QRect(add->mapTo(row->viewport(), QPoint(0, 0)), add->size())));
}

}  // namespace
}  // namespace brimgorn::kit
