#include "app/src/ui/kit/swipe_row.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <optional>

#include "app/src/ui/kit/motion.h"
#include "tests/support/screen_test.h"

namespace brimgorn::kit {
namespace {

using Direction = SwipeRow::Direction;

QIcon dotIcon() {
  QPixmap pixmap(24, 24);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(Qt::black);
  p.drawEllipse(QRect(4, 4, 16, 16));
  return QIcon(pixmap);
}

class SwipeRowTest : public testing::ScreenTest {
 protected:
  // A task-like row: a tick button and a title, in a row 400 px wide.
  SwipeRow *makeRow(Qt::LayoutDirection direction = Qt::LeftToRight) {
    auto *content = new QWidget;
    auto *layout = new QHBoxLayout(content);
    tick = new QPushButton("○");
    tick->setObjectName("tick");
    tick->setFixedSize(40, 40);
    layout->addWidget(tick);
    layout->addWidget(new QLabel("Buy milk"), 1);
    layout->addWidget(new QLabel("Tomorrow 09:00"));
    content->setMinimumHeight(56);
    auto *page = new QWidget;
    page->setLayoutDirection(direction);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    row = new SwipeRow(content);
    row->setObjectName("swipe-task");
    row->setLook(Direction::StartToEnd, {QColor(0x3A, 0x8A, 0x55), dotIcon(), Qt::white});
    row->setLook(Direction::EndToStart, {QColor(0xFF, 0xC9, 0x5C), dotIcon(), QColor(0x14, 0x18, 0x33)});
    row->setDecision([this](Direction d, double progress, std::function<void(bool)> answer) {
      asked.push_back({d, progress});
      pendingAnswer = std::move(answer);
    });
    QObject::connect(row, &SwipeRow::dismissed, [this](Direction d) { dismissedBy = d; });
    QObject::connect(row, &SwipeRow::progressChanged, [this](Direction d, double p) { updates.push_back({d, p}); });
    column->addWidget(row);
    column->addStretch(1);
    page->setFixedWidth(400);
    show(page);
    return row;
  }
  // Drags across the row by a fraction of its width; negative goes leftwards.
  void swipe(double fraction, bool hold = false) {
    const QPoint start = row->rect().center();
    drag(row, start, start + QPoint(int(fraction * row->width()), 0), 10, hold);
  }

  SwipeRow *row = nullptr;
  QPushButton *tick = nullptr;
  std::vector<std::pair<Direction, double>> asked;
  std::vector<std::pair<Direction, double>> updates;
  std::function<void(bool)> pendingAnswer;
  std::optional<Direction> dismissedBy;
};

TEST_F(SwipeRowTest, ReleasesAreJudgedAgainstEachDirectionsThreshold) {
  struct Case {
    double fraction;  // + from the start edge (left here), - from the end edge
    std::optional<Direction> asks;
  };
  const Case cases[] = {
      {-0.2, std::nullopt}, {-0.3, Direction::EndToStart}, {-0.8, Direction::EndToStart},
      {0.3, std::nullopt},  {0.45, Direction::StartToEnd},
  };
  makeRow();
  row->setThreshold(Direction::EndToStart, 0.25);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fraction);
    asked.clear();
    swipe(c.fraction);
    if (!c.asks) {
      EXPECT_TRUE(asked.empty());
      EXPECT_EQ(row->progress(), 0.0);  // back in place
      continue;
    }
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, *c.asks);
    EXPECT_NEAR(asked[0].second, std::abs(c.fraction), 0.01);
    EXPECT_EQ(row->progress(), 1.0);  // slid out while the owner decides
    pendingAnswer(false);
    settle();
    EXPECT_EQ(row->progress(), 0.0);
    EXPECT_FALSE(dismissedBy.has_value());
    EXPECT_TRUE(row->isVisible());
  }
}

TEST_F(SwipeRowTest, ALongSwipeThatTheOwnerAcceptsDismissesTheRow) {
  makeRow();
  row->setThreshold(Direction::EndToStart, 0.35);
  swipe(-0.5, true);
  screenshot("snooze-look");
  // Past 0.7 the owner switches to its other look, as the delete swipe does.
  swipe(-0.25, true);  // continues from where the row stands
  row->setLook(Direction::EndToStart, {QColor(0xA8, 0x33, 0x2E), dotIcon(), Qt::white});
  screenshot("delete-look");
  release();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NEAR(asked[0].second, 0.75, 0.01);

  // The answer may come later (after a sheet closes); the row waits slid out.
  EXPECT_TRUE(row->isDeciding());
  swipe(0.3);  // drags while deciding are ignored
  EXPECT_EQ(asked.size(), 1u);
  pendingAnswer(true);
  settle();
  EXPECT_EQ(dismissedBy, Direction::EndToStart);
  EXPECT_FALSE(row->isVisible());
  pendingAnswer(true);  // a second answer changes nothing
}

TEST_F(SwipeRowTest, ProgressIsReportedPerDirectionWhileDragging) {
  makeRow();
  swipe(-0.4, true);
  ASSERT_FALSE(updates.empty());
  EXPECT_EQ(updates.back().first, Direction::EndToStart);
  EXPECT_NEAR(updates.back().second, 0.4, 0.01);
  // Turning round past the start shows the other direction.
  swipe(0.6, true);
  EXPECT_EQ(updates.back().first, Direction::StartToEnd);
  EXPECT_NEAR(updates.back().second, 0.2, 0.01);
  release();
}

TEST_F(SwipeRowTest, DisabledDirectionDoesNotMove) {
  makeRow();
  row->setDirectionEnabled(Direction::StartToEnd, false);
  swipe(0.9);
  EXPECT_TRUE(asked.empty());
  EXPECT_EQ(row->content()->x(), 0);
}

TEST_F(SwipeRowTest, RightToLeftRowsStartAtTheRight) {
  makeRow(Qt::RightToLeft);
  swipe(-0.5);  // leftwards, from the start edge of a right-to-left row
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].first, Direction::StartToEnd);
  pendingAnswer(false);
}

TEST_F(SwipeRowTest, ClicksReachTheContentButSwipesDoNotClick) {
  makeRow();
  int clicks = 0;
  QObject::connect(tick, &QPushButton::clicked, [&] { ++clicks; });
  click("tick");
  EXPECT_EQ(clicks, 1);
  // A swipe that starts on the button moves the row and does not click it.
  const QPoint on = tick->rect().center();
  drag(tick, on, on + QPoint(200, 0));
  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(tick->isDown());
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].first, Direction::StartToEnd);
  pendingAnswer(false);
  // A small wobble stays a click.
  drag(tick, on, on + QPoint(2, 1), 2);
  EXPECT_EQ(clicks, 2);
}

TEST_F(SwipeRowTest, AnimatedRowAsksOnceSlidOutAndCollapsesWhenLetGo) {
  state::Container moving{{motion::motionProvider.overrideWithValue(true)}};
  moving.attach(&window());
  makeRow();
  swipe(-0.5);
  EXPECT_TRUE(waitUntil([&] { return !asked.empty(); }));
  EXPECT_EQ(row->progress(), 1.0);
  pendingAnswer(false);
  EXPECT_TRUE(waitUntil([&] { return row->progress() == 0.0; }));
  swipe(0.6);
  ASSERT_TRUE(waitUntil([&] { return asked.size() == 2; }));
  pendingAnswer(true);
  EXPECT_TRUE(waitUntil([&] { return dismissedBy.has_value(); }));
  EXPECT_EQ(*dismissedBy, Direction::StartToEnd);
  EXPECT_FALSE(row->isVisible());
}

TEST_F(SwipeRowTest, ResetBringsARowBackFromADragADecisionOrADismissal) {
  makeRow();
  const int height = row->height();
  swipe(-0.3, true);
  EXPECT_GT(row->progress(), 0.2);
  row->reset();
  EXPECT_EQ(row->progress(), 0.0);
  release();  // the drag it was in is over
  settle();
  EXPECT_TRUE(asked.empty());
  // A late answer to a decision made before the reset is ignored.
  swipe(-0.5);
  ASSERT_EQ(asked.size(), 1u);
  row->reset();
  EXPECT_FALSE(row->isDeciding());
  pendingAnswer(true);
  settle();
  EXPECT_FALSE(dismissedBy.has_value());
  EXPECT_TRUE(row->isVisible());
  // A dismissed row shows again at its full height.
  swipe(-0.5);
  pendingAnswer(true);
  settle();
  ASSERT_FALSE(row->isVisible());
  row->reset();
  settle();
  EXPECT_TRUE(row->isVisible());
  EXPECT_EQ(row->height(), height);
  EXPECT_EQ(row->progress(), 0.0);
}

}  // namespace
}  // namespace brimgorn::kit
