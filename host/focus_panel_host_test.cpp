/*
 * Drives FocusPanel from the interface layer's side of a local hub, with real widgets and a clock
 * that the tests move by hand. The reply to a call comes after the panel has been refreshed, so
 * the effects of a call are checked straight away. Window events are handled through the event
 * queue, so their effects are awaited with waitFor(), or given 50 ms where nothing should happen.
 * Static clock text and placement are tested without a window.
 */
#include "host/focus_panel_host.h"

#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <QVariantMap>
#include <QWidget>

#include <gtest/gtest.h>

#include <limits>
#include <memory>

#include "host/local_channel_hub.h"
#include "tests/support/host/channel_calls.h"

namespace brimgorn::host {
namespace {

using testing::callHost;
using testing::isNothing;
using testing::waitFor;

// The cases sit on both sides of a whole second: 1000 ms still reads 00:01 and 1001 ms reads
// 00:02. 59'999 ms must carry into the minutes as 01:00, not read 00:60.
TEST(FocusPanelClock, RoundsTheSecondsUpAndStaysAtZeroAfterTheEnd) {
  constexpr qint64 now = 1'715'000'000'000;
  struct Case {
    qint64 left;
    const char *text;
  };
  for (const Case &c : std::initializer_list<Case>{
           {90'500, "01:31"},
           {150 * 60'000, "150:00"},
           {1, "00:01"},
           {1'000, "00:01"},
           {1'001, "00:02"},
           {59'999, "01:00"},
           {0, "00:00"},
           {-5'000, "00:00"},
       }) {
    // Names the failing case by its milliseconds.
    SCOPED_TRACE(c.left);
    EXPECT_EQ(FocusPanel::clockText(now + c.left, now), c.text);
  }
  // Ends at the far edges of time: no overflow on the way.
  EXPECT_EQ(FocusPanel::clockText(std::numeric_limits<qint64>::min(), 0), "00:00");
  // 9223372036854775807 ms rounds up to 9223372036854776 seconds, which is 153722867280912 minutes
  // and 56 seconds. Rounding by adding 999 first would overflow here.
  EXPECT_EQ(FocusPanel::clockText(std::numeric_limits<qint64>::max(), 0), "153722867280912:56");
}

// The second area does not start at the origin, so its own offset has to count: 1920 + 1024 - 20 -
// 240 = 2684 across and 32 + 20 = 52 down.
TEST(FocusPanelPlace, TwentyPixelsInFromTheTopRightCorner) {
  EXPECT_EQ(FocusPanel::place({0, 0, 1920, 1055}), QPoint(1660, 20));
  // A second screen, below a top bar.
  EXPECT_EQ(FocusPanel::place({1920, 32, 1024, 700}), QPoint(2684, 52));
}

// A main window with its focus panel on a clock the test sets, and every call the host made to
// the interface layer on the panel's channel.
class FocusPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    _window = std::make_unique<QWidget>();
    _window->resize(900, 600);
    _window->show();
    // The window is the parent and deletes the panel's owner, so `_focus` is a plain pointer that
    // dangles once `_window` is reset.
    _focus = new FocusPanel(_hub.host(), *_window, [this] { return _now; });
  }

  ChannelReply call(const QString &method, const QVariant &arguments = {}) {
    return callHost(_hub, FocusPanel::kChannel, method, arguments);
  }
  // An ASSERT needs a function that returns void, and a failure leaves this helper alone: the test
  // that called it runs on.
  void session(const QVariantMap &message) { ASSERT_TRUE(isNothing(call("session", message))); }
  // The end is counted from the test's own clock, so the expected text is exact however slowly the
  // test runs.
  QVariantMap running(qint64 leftMs) {
    return {{"endsAtMs", _now + leftMs}, {"heading", "Focus"}, {"title", "Write the report"}, {"locked", false}};
  }

  // panel() is null until the first show. The two readers below have no such check, so they need a
  // panel that has been shown at least once.
  bool panelShows() const { return _focus->panel() && _focus->panel()->isVisible(); }
  QString clock() const { return _focus->panel()->findChild<QLabel *>("focus-panel-clock")->text(); }
  QString line() const { return _focus->panel()->findChild<QLabel *>("focus-panel-label")->text(); }

  void minimise() {
    _window->showMinimized();
    ASSERT_TRUE(_window->isMinimized());
  }

  // Declared first and so destroyed last: the window, its FocusPanel and the call recorder all
  // refer to the hub.
  LocalChannelHub _hub;
  testing::HostCalls _toApp{_hub, FocusPanel::kChannel};
  qint64 _now = 1'715'000'000'000;
  std::unique_ptr<QWidget> _window;
  FocusPanel *_focus = nullptr;
};

TEST_F(FocusPanelTest, ThePanelShowsWhileTheWindowIsAwayAtItsPlace) {
  session(running(25 * 60'000));
  // There is no change to wait for when the panel must stay away, so the event loop gets a short
  // while in which a wrong show could happen.
  QTest::qWait(50);
  EXPECT_FALSE(panelShows()) << "the window is on screen";

  minimise();
  ASSERT_TRUE(waitFor([&] { return panelShows(); }));
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  // The panel has no frame, so its frame geometry equals the placed corner with the fixed size.
  EXPECT_EQ(_focus->panel()->frameGeometry(), QRect(FocusPanel::place(available), FocusPanel::kSize));
  EXPECT_EQ(clock(), "25:00");
  EXPECT_TRUE(_focus->ticking());
  EXPECT_TRUE(_focus->panel()->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(_focus->panel()->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));

  _window->showNormal();
  ASSERT_TRUE(waitFor([&] { return !panelShows(); }));
  EXPECT_FALSE(_focus->ticking());

  // Closed to the tray: hidden, so away.
  _window->hide();
  ASSERT_TRUE(waitFor([&] { return panelShows(); }));
  // "clear" takes it away at once.
  EXPECT_TRUE(isNothing(call("clear")));
  // No wait here: "clear" hides the panel before it is answered.
  EXPECT_FALSE(panelShows());
  EXPECT_FALSE(_focus->ticking());
}

// Here the window is away before the first session, so the call itself shows the panel, not a
// window event.
TEST_F(FocusPanelTest, TheClockReadsTheClockAtEveryTick) {
  _window->showMinimized();
  struct Case {
    qint64 left;
    const char *text;
  };
  // An end one second in the past is still a session: the panel shows and reads 00:00. Later cases
  // reach a panel that is already up and must replace its text.
  for (const Case &c : std::initializer_list<Case>{{90'500, "01:31"}, {150 * 60'000, "150:00"}, {-1'000, "00:00"}}) {
    SCOPED_TRACE(c.text);
    session(running(c.left));
    ASSERT_TRUE(panelShows());
    EXPECT_EQ(clock(), c.text);
  }
  session(running(90'500));
  // Moving the clock changes nothing until the real one-second timer fires. Then 89'500 ms are
  // left, which round up to 90 seconds.
  _now += 1'000;
  EXPECT_TRUE(waitFor([&] { return clock() == "01:30"; }));
  // Past the end it stays at zero, still ticking until "clear" or a new session.
  _now += 120'000;
  EXPECT_TRUE(waitFor([&] { return clock() == "00:00"; }));
  EXPECT_TRUE(_focus->ticking());
}

TEST_F(FocusPanelTest, SessionFallbacks) {
  _window->showMinimized();
  const qint64 end = _now + 60'000;
  struct Case {
    const char *name;
    QVariant message;
    bool shows;
    const char *line;
  };
  // Several values here would pass if they were merely converted: the text "false" would unlock,
  // the heading 7 would read "7", and a double or numeric text would count as an end. The 32-bit
  // end of 0 lies far in the past but is an integer, so the panel shows.
  const std::vector<Case> cases = {
      {"unlocked with a title",
       QVariantMap{{"endsAtMs", end}, {"heading", "Focus"}, {"title", "Report"}, {"locked", false}}, true, "Report"},
      {"unlocked without a title", QVariantMap{{"endsAtMs", end}, {"heading", "Focus"}, {"locked", false}}, true,
       "Focus"},
      {"unlocked with a null title",
       QVariantMap{{"endsAtMs", end}, {"heading", "Focus"}, {"title", QVariant()}, {"locked", false}}, true, "Focus"},
      {"locked: the title is ignored",
       QVariantMap{{"endsAtMs", end}, {"heading", "Focus"}, {"title", "Report"}, {"locked", true}}, true, "Focus"},
      {"no \"locked\" locks", QVariantMap{{"endsAtMs", end}, {"heading", "Focus"}, {"title", "Report"}}, true, "Focus"},
      {"a \"locked\" that is no boolean locks",
       QVariantMap{{"endsAtMs", end}, {"heading", "Focus"}, {"title", "Report"}, {"locked", "false"}}, true, "Focus"},
      {"no heading: empty", QVariantMap{{"endsAtMs", end}, {"heading", 7}, {"locked", true}}, true, ""},
      {"a 32-bit end", QVariantMap{{"endsAtMs", int(0)}, {"heading", "Focus"}}, true, "Focus"},
      {"no end hides", QVariantMap{{"heading", "Focus"}, {"title", "Report"}, {"locked", false}}, false, nullptr},
      {"an end that is no integer hides", QVariantMap{{"endsAtMs", double(end)}, {"heading", "Focus"}}, false, nullptr},
      {"an end as text hides", QVariantMap{{"endsAtMs", QString::number(end)}, {"heading", "Focus"}}, false, nullptr},
      {"not a map hides", QVariantList{end, "Focus"}, false, nullptr},
      {"nothing hides", QVariant(), false, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A session that shows comes first, so a hide is a change.
    session(running(30'000));
    ASSERT_TRUE(panelShows());
    EXPECT_TRUE(isNothing(call("session", c.message)));
    EXPECT_EQ(panelShows(), c.shows);
    // The timer must stop with every hide, or it would go on firing for a panel nobody sees.
    EXPECT_EQ(_focus->ticking(), c.shows);
    if (c.shows) {
      EXPECT_EQ(line(), c.line);
    }
  }
}

TEST_F(FocusPanelTest, TheCloseButtonStopsTheSessionAndTheClock) {
  minimise();
  session(running(60'000));
  ASSERT_TRUE(panelShows());
  QTest::mouseClick(_focus->panel()->findChild<QToolButton *>("focus-panel-close"), Qt::LeftButton);
  // The panel hides during the click, but "stop" travels through the hub and arrives later, so it
  // has to be awaited.
  ASSERT_TRUE(waitFor([&] { return !_toApp.calls.empty(); }));
  ASSERT_EQ(_toApp.calls.size(), 1u);
  EXPECT_EQ(_toApp.calls[0].method, "stop");
  EXPECT_FALSE(_toApp.calls[0].arguments.isValid());
  EXPECT_FALSE(panelShows());
  EXPECT_FALSE(_focus->ticking());
  EXPECT_TRUE(_window->isMinimized()) << "the close button does not bring the window back";

  // The session is gone: the window coming and going again shows nothing.
  _window->showNormal();
  // Minimising again would show the panel if an end were still stored; stop() has dropped it
  // without waiting for a "clear" from the interface layer.
  _window->showMinimized();
  QTest::qWait(50);
  EXPECT_FALSE(panelShows());
}

TEST_F(FocusPanelTest, AClickOnThePanelBringsTheWindowBack) {
  // The session comes first and the window goes away after it, so the panel appears through the
  // event filter this time.
  session(running(60'000));
  minimise();
  ASSERT_TRUE(waitFor([&] { return panelShows(); }));
  // The point lies on the panel but well left of and below the close button, which covers x 216 to
  // 235 and y 4 to 23.
  QTest::mouseClick(_focus->panel(), Qt::LeftButton, {}, QPoint(60, 50));
  ASSERT_TRUE(waitFor([&] { return !panelShows(); }));
  EXPECT_FALSE(_window->isMinimized());
  EXPECT_TRUE(_window->isVisible());
  // Bringing the window back leaves the session running, which is why hiding the window below
  // shows the panel again.
  EXPECT_TRUE(_toApp.calls.empty());

  // From the tray as well.
  _window->hide();
  ASSERT_TRUE(waitFor([&] { return panelShows(); }));
  QTest::mouseClick(_focus->panel(), Qt::LeftButton, {}, QPoint(60, 50));
  ASSERT_TRUE(waitFor([&] { return !panelShows(); }));
  EXPECT_TRUE(_window->isVisible());
}

// Names are compared exactly, so "Session" is unknown. "stop" is sent by the host and is no call
// that it answers.
TEST_F(FocusPanelTest, OtherNamesAreNotImplementedAndAGoneOwnerAnswersNothing) {
  for (const char *name : {"stop", "show", "Session", ""}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(call(name, QVariantMap{}).isNotImplemented());
  }
  // Deletes the FocusPanel along with its parent. The handler is still set in the hub, and with
  // its owner gone it answers even unknown names with nothing.
  _window.reset();
  for (const char *name : {"session", "clear", "anything"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(isNothing(call(name, QVariantMap{{"endsAtMs", _now + 1000}})));
  }
}

// Saves pictures for people to look at; the test itself checks that they could be written and that
// a long title is cut.
TEST_F(FocusPanelTest, ScreenshotsOfThePanelLockedAndUnlocked) {
  minimise();
  struct Shot {
    const char *file;
    QVariantMap session;
  };
  const QString title = QStringLiteral("Viết báo cáo quý cho phòng kế toán và gửi trước thứ Sáu");
  for (const Shot &shot : std::initializer_list<Shot>{
           {"focus-panel-vi-unlocked.png",
            {{"endsAtMs", _now + 24 * 60'000 + 7'000},
             {"heading", "Đang tập trung"},
             {"title", title},
             {"locked", false}}},
           {"focus-panel-vi-locked.png",
            {{"endsAtMs", _now + 24 * 60'000 + 7'000},
             {"heading", "Đang tập trung"},
             {"title", title},
             {"locked", true}}},
           {"focus-panel-en-unlocked.png",
            {{"endsAtMs", _now + 150 * 60'000},
             {"heading", "Focusing"},
             {"title", "Write the quarterly report"},
             {"locked", false}}},
       }) {
    session(shot.session);
    ASSERT_TRUE(panelShows());
    // Creates missing directories, as saving the picture does not.
    QDir().mkpath(GB_SCREENSHOT_DIR);
    EXPECT_TRUE(_focus->panel()->grab().save(QDir(GB_SCREENSHOT_DIR).filePath(shot.file)));
  }
  session({{"endsAtMs", _now + 60'000}, {"heading", "Đang tập trung"}, {"title", title}, {"locked", false}});
  // The label holds the text already cut by setLine(), so the ellipsis can be read back from it.
  EXPECT_TRUE(line().endsWith(QStringLiteral("…"))) << "a long title is cut";
  // Taking off the ellipsis, a single character, must leave an unchanged beginning of the title.
  EXPECT_TRUE(title.startsWith(line().chopped(1)));
}

}  // namespace
}  // namespace brimgorn::host
