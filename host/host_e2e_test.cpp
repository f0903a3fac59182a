// The brimgorn program on a real X display with a window manager: where its window lands, the
// life-cycle messages of minimising, restoring and focus changes, closing and reopening, and the
// geometry kept across starts. The stand-in interface layer prints what it hears on stdout.

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <optional>

#include "tests/support/host/desktop_main.h"
#include "tests/support/host/host_fixture.h"
#include "tests/support/x_session.h"

namespace brimgorn::host {
namespace {

using testing::StagedProgram;
using testing::waitFor;
using testing::XSession;

// Made by main before any test runs: the display the test process itself draws on.
XSession *desktop = nullptr;

// Waits are generous: CI runs on a busy two-core machine, and a wait only lasts this long when the
// test fails anyway.
constexpr int kWaitMs = 60000;

// brimgorn running with the stand-in interface layer; ended when it goes.
class RunningHost {
 public:
  RunningHost(const XSession &session, const QString &configHome, const StagedProgram &staged) : _session(session) {
    testing::endWithParent(_process);
    _process.setProcessEnvironment(environment(session, configHome));
    // Its complaints show in the test's log.
    _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _process.start(staged.program(), {});
    QObject::connect(&_process, &QProcess::readyReadStandardOutput, [this] { readLines(); });
  }
  ~RunningHost() { testing::stop(_process); }

  static QProcessEnvironment environment(const XSession &session, const QString &configHome) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    session.addTo(environment);
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("XDG_CONFIG_HOME", configHome);
    return environment;
  }

  QProcess &process() { return _process; }

  // The visible main window, once there is one.
  QString window() {
    QString id;
    waitFor(
        [&] {
          id = _session
                   .xdotool({"search", "--onlyvisible", "--pid", QString::number(_process.processId()), "--name",
                             "^Brimgorn$"})
                   .trimmed();
          return !id.isEmpty() && !id.contains('\n');
        },
        kWaitMs);
    return id;
  }

  // Client-area geometry as the X server has it.
  QRect geometry(const QString &window) {
    const QString shell = _session.xdotool({"getwindowgeometry", "--shell", window});
    auto value = [&](const char *name) {
      return QRegularExpression(QStringLiteral("%1=(\\d+)").arg(name)).match(shell).captured(1).toInt();
    };
    return {value("X"), value("Y"), value("WIDTH"), value("HEIGHT")};
  }

  // The window's geometry as the program itself last saw it.
  const QRect &seenGeometry() const { return _seenGeometry; }

  // Every change of the life-cycle state heard so far. The host reports every notification, also
  // when the state word did not change, and on a busy machine such repeats can trail a change by
  // any time; so repeats are folded into one, also across steps.
  const QStringList &states() const { return _states; }

  // Runs `act`, waits until the state has changed and the last one heard is `last`, then checks the
  // changes heard meanwhile. The window manager may move the focus back and forth on the way (a
  // window is on screen before it gets the focus, a new window may take the focus and give it
  // back), and the host reports each move: so "inactive" and "resumed" may come and go. But a
  // window on screen is never reported hidden, and a hidden one does not come back by itself.
  ::testing::AssertionResult goesTo(const QString &last, const std::function<void()> &act) {
    const qsizetype from = _states.size();
    act();
    waitFor([&] { return _states.size() > from && _states.last() == last; }, kWaitMs);
    const QStringList changes = _states.mid(from);
    const qsizetype hidden = changes.indexOf(QStringLiteral("hidden"));
    if (changes.isEmpty() || changes.last() != last || (hidden >= 0 && hidden != changes.size() - 1)) {
      return ::testing::AssertionFailure()
             << "expected to end \"" << last.toStdString() << "\", heard " << ::testing::PrintToString(changes);
    }
    return ::testing::AssertionSuccess();
  }

  // Runs `act`, then answers the changes heard within a while after it.
  QStringList changesWithin(int milliseconds, const std::function<void()> &act) {
    const qsizetype from = _states.size();
    act();
    QTest::qWait(milliseconds);
    return _states.mid(from);
  }

  bool started() {
    return waitFor([&] { return _started; }, kWaitMs);
  }

 private:
  void readLines() {
    while (_process.canReadLine()) {
      const QString line = QString::fromUtf8(_process.readLine()).trimmed();
      if (line.startsWith("started ")) _started = true;
      static const QString lifecycle = QStringLiteral("lifecycle AppLifecycleState.");
      if (line.startsWith(lifecycle)) {
        const QString state = line.mid(lifecycle.size());
        if (_states.isEmpty() || _states.last() != state) _states.append(state);
      }
      static const QRegularExpression geometry(QStringLiteral("^geometry (-?\\d+) (-?\\d+) (\\d+) (\\d+)$"));
      if (const auto match = geometry.match(line); match.hasMatch()) {
        _seenGeometry = {match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(),
                         match.captured(4).toInt()};
      }
    }
  }

  const XSession &_session;
  QProcess _process;
  bool _started = false;
  QStringList _states;
  QRect _seenGeometry;
};

class HostOnX11 : public ::testing::Test {
 protected:
  QString configHome() { return _staged.scratch("config"); }

  StagedProgram _staged{StagedProgram::App::Beside};
};

// The window manager may place the frame, not the client area, where the program asked, so the
// client can sit lower and to the right by the frame's border and title bar.
bool placedAt(const QRect &client, const QRect &content) {
  const QPoint shift = client.topLeft() - content.topLeft();
  return client.size() == content.size() && shift.x() >= 0 && shift.x() <= 8 && shift.y() >= 0 && shift.y() <= 40;
}

// Waits until the window manager has placed `window` of `host` at `content`, then checks it.
void expectPlacedAt(RunningHost &host, const QString &window, const QRect &content) {
  QRect client;
  waitFor(
      [&] {
        client = host.geometry(window);
        return placedAt(client, content);
      },
      kWaitMs);
  EXPECT_TRUE(placedAt(client, content)) << "client at " << ::testing::PrintToString(client) << ", asked for "
                                         << ::testing::PrintToString(content);
}

TEST_F(HostOnX11, AFirstStartCentresTheDefaultSizeAndAScreenshotIsSaved) {
  RunningHost host(*desktop, configHome(), _staged);
  ASSERT_TRUE(host.started());
  const QString window = host.window();
  ASSERT_FALSE(window.isEmpty());
  expectPlacedAt(host, window, {320, 127, 1280, 800});

  // Only for people to look at: a moment to paint.
  QTest::qWait(300);
  const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
  ASSERT_FALSE(screen.isNull());
  QDir().mkpath(GB_SCREENSHOT_DIR);
  const QString path = QDir(GB_SCREENSHOT_DIR).filePath("brimgorn-main-window.png");
  ASSERT_TRUE(screen.save(path));
  EXPECT_EQ(QImage(path).size(), QSize(1920, 1055));
}

TEST_F(HostOnX11, OnASmallScreenTheWindowTakesTheWholeAvailableArea) {
  XSession small(QSize(1024, 700));
  ASSERT_TRUE(small.error().isEmpty()) << small.error().toStdString();
  RunningHost host(small, configHome(), _staged);
  ASSERT_TRUE(host.started());
  const QString window = host.window();
  ASSERT_FALSE(window.isEmpty());
  expectPlacedAt(host, window, {0, 0, 1024, 700});
}

TEST_F(HostOnX11, LifeCycleMessagesFollowMinimiseRestoreAndFocus) {
  RunningHost host(*desktop, configHome(), _staged);
  QString window;
  EXPECT_TRUE(host.goesTo("resumed", [&] {
    ASSERT_TRUE(host.started());
    window = host.window();
  }));
  ASSERT_FALSE(window.isEmpty());
  EXPECT_EQ(host.states().first(), "resumed") << "nothing is reported before the window has the focus";

  EXPECT_TRUE(host.goesTo("hidden", [&] { desktop->xdotool({"windowminimize", window}); }));
  EXPECT_TRUE(host.goesTo("resumed", [&] { desktop->xdotool({"windowactivate", window}); }));

  // Another program takes the focus: this test's own window.
  QLabel other("another program");
  other.setWindowTitle("Other");
  const QString otherWindow = QString::number(other.winId());
  EXPECT_TRUE(host.goesTo("inactive", [&] {
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other, kWaitMs));
    desktop->xdotool({"windowactivate", otherWindow});
  }));
  EXPECT_TRUE(host.goesTo("resumed", [&] { desktop->xdotool({"windowactivate", window}); }));

  // Minimised while another program has the focus: hidden all the same.
  EXPECT_TRUE(host.goesTo("inactive", [&] { desktop->xdotool({"windowactivate", otherWindow}); }));
  EXPECT_TRUE(host.goesTo("hidden", [&] { desktop->xdotool({"windowminimize", window}); }));
}

TEST_F(HostOnX11, ClosingKeepsTheProgramRunningAndALaterLaunchReopensTheWindow) {
  RunningHost host(*desktop, configHome(), _staged);
  QString window;
  EXPECT_TRUE(host.goesTo("resumed", [&] {
    ASSERT_TRUE(host.started());
    window = host.window();
  }));
  ASSERT_FALSE(window.isEmpty());

  // The window manager's close key, pressed as a person would, closes the window the manager holds
  // active. The program can hear of its focus before the manager has marked it active, and a busy
  // machine widens that gap: a key pressed inside it closes nothing.
  ASSERT_TRUE(waitFor([&] { return desktop->xdotool({"getactivewindow"}).trimmed() == window; }, kWaitMs));
  EXPECT_TRUE(host.goesTo("hidden", [&] { desktop->xdotool({"key", "alt+F4"}); }));
  EXPECT_EQ(host.process().state(), QProcess::Running);

  // Ends once the running program has taken the request, so what follows is the answer to it.
  auto launchAgain = [&] {
    QProcess second;
    testing::endWithParent(second);
    second.setProcessEnvironment(RunningHost::environment(*desktop, configHome()));
    second.start(_staged.program(), {});
    EXPECT_TRUE(second.waitForFinished(kWaitMs));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    EXPECT_TRUE(second.readAllStandardOutput().isEmpty()) << "a second interface layer started";
  };
  EXPECT_TRUE(host.goesTo("resumed", launchAgain));
  const QString back = host.window();
  ASSERT_FALSE(back.isEmpty());

  // On screen already: nothing changes, nothing is reported. No wait can prove a message will never
  // come; a busy machine only makes this check weaker, never wrong.
  EXPECT_EQ(host.changesWithin(1000, launchAgain), QStringList{});
  EXPECT_EQ(desktop->xdotool({"getactivewindow"}).trimmed(), back);
  EXPECT_EQ(host.process().state(), QProcess::Running);
}

TEST_F(HostOnX11, TheGeometryOfOneRunIsTheStartOfTheNext) {
  const QRect asked(150, 90, 1000, 700);
  QRect placed;
  {
    RunningHost host(*desktop, configHome(), _staged);
    ASSERT_TRUE(host.started());
    const QString window = host.window();
    ASSERT_FALSE(window.isEmpty());
    desktop->xdotool({"windowsize", "--sync", window, "1000", "700"});
    desktop->xdotool({"windowmove", "--sync", window, "150", "90"});
    expectPlacedAt(host, window, asked);
    placed = host.geometry(window);
    // The program has taken the change in before it is asked to end. Its toolkit may count the
    // position from the frame, as the window manager placed it.
    EXPECT_TRUE(waitFor([&] { return placedAt(placed, host.seenGeometry()); }, kWaitMs))
        << "on screen " << ::testing::PrintToString(placed) << ", the program saw "
        << ::testing::PrintToString(host.seenGeometry());
    testing::stop(host.process(), kWaitMs);
    EXPECT_EQ(host.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host.process().exitCode(), 0);
  }
  RunningHost again(*desktop, configHome(), _staged);
  ASSERT_TRUE(again.started());
  const QString window = again.window();
  ASSERT_FALSE(window.isEmpty());
  // Exactly where the window was when the last run ended, once the window manager has placed it.
  waitFor([&] { return again.geometry(window) == placed; }, kWaitMs);
  EXPECT_EQ(again.geometry(window), placed);
}

}  // namespace
}  // namespace brimgorn::host

int main(int argc, char **argv) {
  return brimgorn::testing::runTestsOnPrivateDesktop(argc, argv, brimgorn::host::desktop);
}
