/*
 * Drives a TimeWheel with simulated mouse and key input and checks the time it reports. The
 * fixture builds the wheel on a small page and gathers each timeChanged in a list, while turn()
 * converts rows to a drag in pixels. The tests cover the ways of turning, looping, the 12-hour
 * form and the signals sent during a drag.
 */
#include "app/src/ui/kit/wheel.h"

#include <gtest/gtest.h>

#include "tests/support/screen_test.h"

namespace brimgorn::kit {
namespace {

class WheelTest : public testing::ScreenTest {
 public:
  // The start time is set before the signal is connected, so the list of changes is empty when a
  // test begins and holds only what its own actions cause.
  TimeWheel *timeWheel(QTime start, bool use24Hour = true) {
    auto *wheel = new TimeWheel(nullptr, use24Hour);
    wheel->setObjectName("time-wheel");
    wheel->setTime(start);
    auto *page = new QWidget;
    page->setFixedSize(260, 200);
    wheel->setParent(page);
    wheel->setGeometry(0, 0, 260, 200);
    show(page);
    QObject::connect(wheel, &TimeWheel::timeChanged, [this](const QTime &t) { changes.push_back(t); });
    return wheel;
  }
  // Drags a wheel by whole rows: positive brings later rows into the band.
  void turn(Wheel *wheel, int rows) {
    const QPoint mid = wheel->rect().center();
    drag(wheel, mid, mid - QPoint(0, rows * wheel->rowHeight()));
  }

  std::vector<QTime> changes;
};

TEST_F(WheelTest, PicksATimeByDraggingTurningClickingAndKeys) {
  TimeWheel *wheel = timeWheel(QTime(12, 30));
  auto *hour = find<Wheel>("time-wheel/hour");
  auto *minute = find<Wheel>("time-wheel/minute");
  EXPECT_EQ(hour->currentText(), "12");
  EXPECT_EQ(minute->currentText(), "30");
  screenshot("12-30");

  struct Step {
    const char *what;
    std::function<void(WheelTest &)> act;
    QTime expected;
  };
  // The steps build on each other, so their order matters: each expected time starts from the one
  // before. From 12:30, three hours later is 15:30, two minutes earlier 15:28, and so on to 16:22.
  const Step steps[] = {
      {"drag the hours up three rows", [&](WheelTest &t) { t.turn(hour, 3); }, QTime(15, 30)},
      {"drag the minutes down two rows", [&](WheelTest &t) { t.turn(minute, -2); }, QTime(15, 28)},
      {"turn the mouse wheel away twice", [&](WheelTest &t) { t.wheel(minute, 2); }, QTime(15, 26)},
      {"click the row under the band",
       [&](WheelTest &t) { t.click(minute, minute->rect().center() + QPoint(0, minute->rowHeight())); }, QTime(15, 27)},
      {"arrow down on the hours", [&](WheelTest &t) { t.press(Qt::Key_Down, {}, hour); }, QTime(16, 27)},
      {"page up on the minutes", [&](WheelTest &t) { t.press(Qt::Key_PageUp, {}, minute); }, QTime(16, 22)},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.what);
    step.act(*this);
    EXPECT_EQ(wheel->time(), step.expected);
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back(), step.expected);
  }
  screenshot("16-22");
}

// The wheels loop independently: minute 58 plus 3 comes round to 1 without carrying into the hour,
// and hour 23 plus 2 gives 1. The result is 1:01, not 2:01. Two steps back then pass 0 and reach
// 23.
TEST_F(WheelTest, HoursAndMinutesComeRound) {
  TimeWheel *wheel = timeWheel(QTime(23, 58));
  turn(find<Wheel>("time-wheel/hour"), 2);
  turn(find<Wheel>("time-wheel/minute"), 3);
  EXPECT_EQ(wheel->time(), QTime(1, 1));
  press(Qt::Key_Up, {}, find<Wheel>("time-wheel/hour"));
  press(Qt::Key_Up, {}, find<Wheel>("time-wheel/hour"));
  EXPECT_EQ(wheel->time(), QTime(23, 1));
}

TEST_F(WheelTest, TwelveHourFormMapsToTheDay) {
  TimeWheel *wheel = timeWheel(QTime(0, 15), false);
  wheel->setPeriodLabels("AM", "PM");
  auto *hour = find<Wheel>("time-wheel/hour");
  auto *period = find<Wheel>("time-wheel/period");
  EXPECT_TRUE(period->isVisible());
  EXPECT_EQ(hour->currentText(), "12");
  EXPECT_EQ(period->currentText(), "AM");

  struct Case {
    QTime set;
    QString hourText, periodText;
  };
  for (const Case &c : {Case{QTime(12, 0), "12", "PM"}, Case{QTime(13, 5), "1", "PM"}, Case{QTime(11, 59), "11", "AM"},
                        Case{QTime(0, 0), "12", "AM"}}) {
    SCOPED_TRACE(c.set.toString().toStdString());
    wheel->setTime(c.set);
    EXPECT_EQ(hour->currentText(), c.hourText);
    EXPECT_EQ(period->currentText(), c.periodText);
    EXPECT_EQ(wheel->time(), c.set);
  }
  turn(period, 1);  // 00:00 becomes 12:00 noon
  EXPECT_EQ(wheel->time(), QTime(12, 0));
  turn(period, 1);  // no half beyond PM
  EXPECT_EQ(wheel->time(), QTime(12, 0));
  screenshot("12-hour");

  wheel->setUse24Hour(true);
  EXPECT_FALSE(period->isVisible());
  // The text is the same as before the switch, but it now comes from index 12 of 24 hours instead
  // of index 0 of 12.
  EXPECT_EQ(hour->currentText(), "12");
  EXPECT_EQ(wheel->time(), QTime(12, 0));
}

TEST_F(WheelTest, DragReportsRowsAsTheyPassTheBand) {
  timeWheel(QTime(8, 0));
  auto *hour = find<Wheel>("time-wheel/hour");
  std::vector<int> seen;
  QObject::connect(hour, &Wheel::currentIndexChanged, [&](int i) { seen.push_back(i); });
  const QPoint mid = hour->rect().center();
  drag(hour, mid, mid - QPoint(0, 3 * hour->rowHeight()), 12, true);
  // Compared before release(), so these rows come from the drag itself and not from settling. Each
  // appears once, although a drag passes through many positions within a row.
  EXPECT_EQ(seen, (std::vector<int>{9, 10, 11}));
  release();
  EXPECT_EQ(hour->currentIndex(), 11);
}

}  // namespace
}  // namespace brimgorn::kit
