// The drag source: nothing outside a wide pane; inside one a 150 ms press starts a drag of the
// task with the row faded and a one-line card no wider than 280; a release before that does not.
#include "app/src/ui/desktop/task_drag.h"

#include <QDrag>
#include <QElapsedTimer>
#include <QLabel>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

#include "app/src/ui/desktop/wide.h"
#include "tests/support/screen_test.h"

namespace brimgorn::desktop {
namespace {

// Replaces the running of the drag with a function that records what the drag carried, so the
// tests need no real drag and drop loop and can check the values afterwards.
class DraggableTaskTest : public testing::ScreenTest {
 public:
  DraggableTask *mount(bool inPane, const QString &title) {
    auto *row = new QLabel(title);
    row->setObjectName(QStringLiteral("row"));
    row->setMinimumHeight(40);
    auto *task = new DraggableTask(TaskDrag{"t1", "l1", false}, title, row);
    // Runs in place of the drag, so faded() read here is the state during it. The values are
    // copied out for the test to compare once the drag is over.
    task->setExecForTesting([this, task](QDrag *drag) {
      ++started;
      fadedWhileDragging = task->faded();
      carried = TaskDrag::fromMime(drag->mimeData());
      // Size in logical pixels, so the limit of 280 holds on scaled screens too.
      cardSize = drag->pixmap().deviceIndependentSize().toSize();
      hotSpot = drag->hotSpot();
    });
    // The two branches have unrelated pointer types, so one needs a cast to their common base.
    show(inPane ? static_cast<QWidget *>(new WidePane(std::nullopt, task)) : task);
    return task;
  }

  int started = 0;
  bool fadedWhileDragging = false;
  std::optional<TaskDrag> carried;
  QSize cardSize;
  QPoint hotSpot;
};

TEST_F(DraggableTaskTest, ALongPressInsideAPaneDragsTheTask) {
  DraggableTask *task = mount(true, QStringLiteral("Buy milk"));
  QWidget *row = find("row");
  QTest::mousePress(row, Qt::LeftButton, {}, QPoint(10, 12));
  // No mouse move is sent: holding the button is enough to start the drag.
  ASSERT_TRUE(waitUntil([&] { return started == 1; }));
  QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(10, 12));
  EXPECT_TRUE(fadedWhileDragging);
  EXPECT_FALSE(task->faded());
  EXPECT_EQ(carried, (TaskDrag{"t1", "l1", false}));
  EXPECT_LE(cardSize.width(), DraggableTask::kCardMaxWidth);
  EXPECT_EQ(hotSpot, QPoint(10, 12));
  screenshot(QStringLiteral("card"), nullptr);
}

TEST_F(DraggableTaskTest, ALongTitleIsCutToOneLineOfAtMost280) {
  mount(true, QString(200, QLatin1Char('w')));
  QTest::mousePress(find("row"), Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_TRUE(waitUntil([&] { return started == 1; }));
  QTest::mouseRelease(find("row"), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_LE(cardSize.width(), DraggableTask::kCardMaxWidth);
  // With a limit of 280 the card must be wider than 260, which shows that the title was cut near
  // the limit and not far short of it. The height check below rules out a title wrapped over
  // several lines.
  EXPECT_GT(cardSize.width(), DraggableTask::kCardMaxWidth - 20);
  EXPECT_LT(cardSize.height(), 60);
}

TEST_F(DraggableTaskTest, NoDragOutsideAPaneOrForAShortPress) {
  mount(false, QStringLiteral("Buy milk"));
  QTest::mousePress(find("row"), Qt::LeftButton, {}, QPoint(5, 5));
  // Waits twice the press time with the button down, so a drag would have started if the missing
  // pane did not prevent it.
  QTest::qWait(2 * DraggableTask::kPressMs);
  QTest::mouseRelease(find("row"), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(started, 0);

  mount(true, QStringLiteral("Buy milk"));
  // Both mounts name their row "row", so the path picks the one inside the pane.
  QTest::mousePress(find("wide-pane/row"), Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseRelease(find("wide-pane/row"), Qt::LeftButton, {}, QPoint(5, 5));
  // The wait follows the release, so a press timer left running would still fire and be counted.
  QTest::qWait(2 * DraggableTask::kPressMs);
  EXPECT_EQ(started, 0);
}

}  // namespace
}  // namespace brimgorn::desktop
