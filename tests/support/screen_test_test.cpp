/*
 * Tests the ScreenTest fixture itself: each case builds a small widget tree where it needs one,
 * hands it to show(), and then checks that key lookup, simulated input, the test clock or a
 * screenshot does what other screen tests rely on. Every case runs on a fixture of its own, so
 * windows and clock changes do not carry over.
 */
#include "tests/support/screen_test.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace brimgorn::testing {
namespace {

class ScreenFixture : public ScreenTest {};

TEST_F(ScreenFixture, FindsWidgetsByKeyAndPath) {
  auto *page = new QWidget;
  page->setObjectName("page");
  auto *layout = new QVBoxLayout(page);
  // Both sections hold a button keyed "row", so only a path tells them apart: "tomorrow/row" gives
  // one button, while plain "row" matches two and throws.
  for (const char *section : {"today", "tomorrow"}) {
    auto *box = new QWidget;
    box->setObjectName(section);
    auto *row = new QPushButton(section, box);
    row->setObjectName("row");
    layout->addWidget(box);
  }
  auto *hidden = new QLabel("old");
  hidden->setObjectName("title");
  // A widget hidden explicitly stays hidden when its parent is shown, so show(page) leaves two
  // "title" labels of which one is visible.
  hidden->hide();
  auto *shown = new QLabel("new");
  shown->setObjectName("title");
  layout->addWidget(hidden);
  layout->addWidget(shown);
  show(page);

  EXPECT_EQ(find<QPushButton>("tomorrow/row")->text(), "tomorrow");
  EXPECT_EQ(find<QPushButton>("page/today/row")->text(), "today");
  EXPECT_EQ(find<QLabel>("title"), shown);  // a shown widget wins over a hidden one
  EXPECT_THROW(find("row"), std::runtime_error);
  EXPECT_THROW(find("nothing"), std::runtime_error);
  EXPECT_THROW(find<QLabel>("today/row"), std::runtime_error);
  EXPECT_EQ(findOptional("nothing"), nullptr);
}

TEST_F(ScreenFixture, ClicksKeysAndTypingReachTheirWidgets) {
  auto *page = new QWidget;
  auto *layout = new QVBoxLayout(page);
  auto *field = new QLineEdit;
  field->setObjectName("field");
  auto *button = new QPushButton("Add");
  button->setObjectName("add");
  layout->addWidget(field);
  layout->addWidget(button);
  show(page);
  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
  click("field");
  EXPECT_TRUE(field->hasFocus());
  type("Mua sữa");
  press(Qt::Key_Backspace);
  EXPECT_EQ(field->text(), "Mua sữ");
  click("add");
  EXPECT_EQ(clicks, 1);
}

// QTest's own mouse functions, called from a test file, take the window's path as the
// fixture's do: a press given to the page lands on the button under the pointer.
TEST_F(ScreenFixture, QTestMouseInATestFileGoesThroughTheWindow) {
  auto *page = new QWidget;
  page->setMinimumSize(200, 100);
  auto *button = new QPushButton("go", page);
  button->setGeometry(20, 20, 80, 30);
  int clicks = 0;
  QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
  show(page);
  // The point (60, 35) lies inside the button's 20 to 99 by 20 to 49, yet the target named is the
  // page. A press delivered straight to the page would leave clicks at 0.
  QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(60, 35));
  EXPECT_EQ(clicks, 1);
}

TEST_F(ScreenFixture, ClockStandsStillUntilMoved) {
  const QDateTime start = clock().now();
  EXPECT_EQ(start, QDateTime(QDate(2024, 5, 6), QTime(9, 0)));
  auto now = clock().function();
  clock().advance(std::chrono::minutes(90));
  // The function was taken before the clock moved and reads it at each call, so it gives 10:30
  // here.
  EXPECT_EQ(now(), start.addSecs(90 * 60));
  clock().set(QDateTime(QDate(2024, 12, 31), QTime(23, 59)));
  EXPECT_EQ(now().date(), QDate(2024, 12, 31));
}

TEST_F(ScreenFixture, ScreenshotIsSavedUnderTheBuildFolder) {
  auto *label = new QLabel("Tiếng Việt: Đã xóa “Công việc”");
  label->setObjectName("label");
  show(label);
  const QString path = screenshot("window");
  EXPECT_TRUE(path.endsWith("screenshots/ScreenFixture/ScreenshotIsSavedUnderTheBuildFolder-window.png"));
  QImage saved(path);
  EXPECT_EQ(saved.size(), QSize(800, 600));
  QImage part(screenshot("label", label));
  EXPECT_EQ(part.size(), label->size());
}

}  // namespace
}  // namespace brimgorn::testing
