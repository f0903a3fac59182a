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

#include "host/testing/host_fixture.h"
#include "host/testing/x_session.h"

namespace brimgorn {
namespace {

using testing::StagedProgram;
using testing::waitFor;
using testing::XSession;

// Made by main before any test runs: the display the test process itself draws on.
XSession *desktop = nullptr;

// brimgorn running with the stand-in interface layer; ended when it goes.
class RunningHost {
 public:
  RunningHost(const XSession &session, const QString &configHome, const StagedProgram &staged) : _session(session) {
    testing::endWithParent(_process);
    _process.setProcessEnvironment(environment(session, configHome));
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
        15000);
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

  // Runs `act`, then collects the life-cycle states heard until the last one is `settled` (when
  // given) and nothing more comes for a moment; consecutive repeats are folded into one.
  QStringList statesAfter(const std::function<void()> &act, const QString &settled = {}) {
    _states.clear();
    act();
    if (!settled.isEmpty()) waitFor([&] { return !_states.isEmpty() && _states.last() == settled; }, 10000);
    // Quiet for a while: repeats of one change may trail the first message.
    for (qsizetype heard = -1; heard != _states.size();) {
      heard = _states.size();
      QTest::qWait(400);
    }
    QStringList folded;
    for (const QString &state : _states) {
      if (folded.isEmpty() || folded.last() != state) folded.append(state);
    }
    return folded;
  }

  bool started() {
    return waitFor([&] { return _started; }, 20000);
  }

 private:
  void readLines() {
    while (_process.canReadLine()) {
      const QString line = QString::fromUtf8(_process.readLine()).trimmed();
      if (line.startsWith("started ")) _started = true;
      static const QString prefix = QStringLiteral("lifecycle AppLifecycleState.");
      if (line.startsWith(prefix)) _states.append(line.mid(prefix.size()));
    }
  }

  const XSession &_session;
  QProcess _process;
  bool _started = false;
  QStringList _states;
};

class HostOnX11 : public ::testing::Test {
 protected:
  QString configHome() { return _staged.scratch("config"); }

  StagedProgram _staged{StagedProgram::App::Beside};
};

// The window manager may place the frame, not the client area, where the program asked, so the
// client can sit lower and to the right by the frame's border and title bar.
void expectPlacedAt(const QRect &client, const QRect &content) {
  EXPECT_EQ(client.size(), content.size());
  const QPoint shift = client.topLeft() - content.topLeft();
  EXPECT_TRUE(shift.x() >= 0 && shift.x() <= 8 && shift.y() >= 0 && shift.y() <= 40)
      << "client at " << client.x() << "," << client.y() << ", asked for " << content.x() << "," << content.y();
}

TEST_F(HostOnX11, AFirstStartCentresTheDefaultSizeAndAScreenshotIsSaved) {
  RunningHost host(*desktop, configHome(), _staged);
  ASSERT_TRUE(host.started());
  const QString window = host.window();
  ASSERT_FALSE(window.isEmpty());
  expectPlacedAt(host.geometry(window), {320, 127, 1280, 800});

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
  expectPlacedAt(host.geometry(window), {0, 0, 1024, 700});
}

TEST_F(HostOnX11, LifeCycleMessagesFollowMinimiseRestoreAndFocus) {
  RunningHost host(*desktop, configHome(), _staged);
  QString window;
  EXPECT_EQ(host.statesAfter(
                [&] {
                  ASSERT_TRUE(host.started());
                  window = host.window();
                },
                "resumed"),
            QStringList{"resumed"});
  ASSERT_FALSE(window.isEmpty());

  EXPECT_EQ(host.statesAfter([&] { desktop->xdotool({"windowminimize", window}); }, "hidden"), QStringList{"hidden"});
  EXPECT_EQ(host.statesAfter([&] { desktop->xdotool({"windowactivate", window}); }, "resumed"), QStringList{"resumed"});

  // Another program takes the focus: this test's own window.
  QLabel other("another program");
  other.setWindowTitle("Other");
  EXPECT_EQ(host.statesAfter(
                [&] {
                  other.show();
                  desktop->xdotool({"windowactivate", QString::number(other.winId())});
                },
                "inactive"),
            QStringList{"inactive"});
  EXPECT_EQ(host.statesAfter([&] { desktop->xdotool({"windowactivate", window}); }, "resumed"), QStringList{"resumed"});

  // Minimised while another program has the focus: hidden all the same.
  desktop->xdotool({"windowactivate", QString::number(other.winId())});
  EXPECT_EQ(host.statesAfter([&] { desktop->xdotool({"windowminimize", window}); }, "hidden"), QStringList{"hidden"});
}

TEST_F(HostOnX11, ClosingKeepsTheProgramRunningAndALaterLaunchReopensTheWindow) {
  RunningHost host(*desktop, configHome(), _staged);
  QString window;
  host.statesAfter(
      [&] {
        ASSERT_TRUE(host.started());
        window = host.window();
      },
      "resumed");
  ASSERT_FALSE(window.isEmpty());

  EXPECT_EQ(host.statesAfter(
                [&] {
                  desktop->xdotool({"key", "--window", window, "alt+F4"});
                },
                "hidden"),
            QStringList{"hidden"});
  EXPECT_EQ(host.process().state(), QProcess::Running);

  auto launchAgain = [&] {
    QProcess second;
    testing::endWithParent(second);
    second.setProcessEnvironment(RunningHost::environment(*desktop, configHome()));
    second.start(_staged.program(), {});
    EXPECT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(second.readAllStandardOutput().isEmpty()) << "a second interface layer started";
  };
  EXPECT_EQ(host.statesAfter(launchAgain, "resumed"), QStringList{"resumed"});
  const QString back = host.window();
  EXPECT_FALSE(back.isEmpty());

  // On screen already: nothing changes, nothing is reported.
  EXPECT_EQ(host.statesAfter(launchAgain), QStringList{});
  EXPECT_EQ(host.process().state(), QProcess::Running);
}

TEST_F(HostOnX11, TheGeometryOfOneRunIsTheStartOfTheNext) {
  QRect placed;
  {
    RunningHost host(*desktop, configHome(), _staged);
    ASSERT_TRUE(host.started());
    const QString window = host.window();
    ASSERT_FALSE(window.isEmpty());
    desktop->xdotool({"windowsize", "--sync", window, "1000", "700"});
    desktop->xdotool({"windowmove", "--sync", window, "150", "90"});
    ASSERT_TRUE(waitFor([&] { return host.geometry(window).size() == QSize(1000, 700); }));
    placed = host.geometry(window);
    testing::stop(host.process());
    EXPECT_EQ(host.process().exitCode(), 0);
  }
  RunningHost again(*desktop, configHome(), _staged);
  ASSERT_TRUE(again.started());
  const QString window = again.window();
  ASSERT_FALSE(window.isEmpty());
  EXPECT_EQ(again.geometry(window), placed);
}

}  // namespace
}  // namespace brimgorn

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  brimgorn::testing::XSession desktop(QSize(1920, 1055));
  if (!desktop.error().isEmpty()) {
    std::fprintf(stderr, "no X display for the test: %s\n", qUtf8Printable(desktop.error()));
    return 1;
  }
  brimgorn::testing::SessionBus bus;
  if (bus.address().isEmpty()) {
    std::fprintf(stderr, "no session bus for the test\n");
    return 1;
  }
  QProcessEnvironment environment;
  desktop.addTo(environment);
  for (const QString &name : environment.keys()) qputenv(qPrintable(name), environment.value(name).toLocal8Bit());
  qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toLocal8Bit());
  qputenv("QT_QPA_PLATFORM", "xcb");
  brimgorn::desktop = &desktop;
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
