/*
 * Checks the host's start-up at two levels. The AppDelegateTest cases drive a delegate inside the
 * test process, with a local hub and a test interface layer that reports over a channel what it
 * was given. The ProgramTest cases run the staged executable as a child process and judge it by
 * its output, exit status and saved settings. Both levels set the folder up first, since the
 * loader looks for the library there and nowhere else.
 */
#include "host/app_delegate.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QSettings>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <optional>

#include "host/app_loader.h"
#include "host/local_channel_hub.h"
#include "tests/support/host/host_fixture.h"
#include "tests/support/temp_dir.h"

namespace brimgorn::host {
namespace {

using testing::StagedProgram;
using testing::waitFor;

// Calls the interface layer's side from the host and waits for the answer.
ChannelReply ask(ChannelHub &hub, const QString &channel, const QString &method, const QVariant &arguments = {}) {
  std::optional<ChannelReply> reply;
  hub.host().invokeMethod(channel, method, arguments, [&](const ChannelReply &r) { reply = r; });
  EXPECT_TRUE(waitFor([&] { return reply.has_value(); }));
  // With no answer in time this gives an error reply, so the caller's own checks fail instead of
  // an empty optional being read.
  return reply.value_or(ChannelReply::error("no answer"));
}

class AppDelegateTest : public ::testing::Test {
 protected:
  gornbrim::testing::TempDir _dir;
  // Declared after _dir and so destroyed before it: QSettings writes pending changes in its
  // destructor, and the folder must still be there then.
  QSettings _settings{QString::fromStdString((_dir / "settings.ini").string()), QSettings::IniFormat};
  LocalChannelHub _hub;
};

TEST_F(AppDelegateTest, TheInterfaceLayerGetsTheHubAndTheWindowBeforeItIsShown) {
  StagedProgram staged(StagedProgram::App::Beside);
  AppDelegate delegate(_hub, _settings);
  ASSERT_TRUE(delegate.start(staged.folder()));
  EXPECT_TRUE(delegate.window().isVisible());
  EXPECT_EQ(delegate.window().windowTitle(), "Brimgorn");

  // The test layer repeats what its entry point received. The title it saw proves that the window
  // was set up before the entry point ran, not only by the time start() returned.
  const ChannelReply started = ask(_hub, "brimgorn/test_app", "started");
  ASSERT_TRUE(started.isSuccess());
  EXPECT_EQ(started.value().toMap().value("version"), QVariant(kAppEntryVersion));
  EXPECT_EQ(started.value().toMap().value("windowTitle"), QVariant("Brimgorn"));
  EXPECT_TRUE(ask(_hub, "brimgorn/test_app", "noSuchMethod").isNotImplemented());

  // And the other way: the interface layer's call on a channel the host does not serve.
  const ChannelReply asked =
      ask(_hub, "brimgorn/test_app", "ask", QVariantMap{{"channel", "brimgorn/calendar"}, {"method", "events"}});
  EXPECT_EQ(asked.value(), QVariant("notImplemented"));

  // The life-cycle messages of showing the window reached the stand-in.
  ASSERT_TRUE(waitFor([&] { return !ask(_hub, "brimgorn/test_app", "lifecycle").value().toList().isEmpty(); }));
}

TEST_F(AppDelegateTest, AFailedStartNamesTheCauseAndLeavesTheWindowHidden) {
  struct Case {
    const char *name;
    std::function<void(const QString &folder)> place;
    const char *error;
  };
  // The cases follow the order of the loader's steps: file present, library loads, symbol found,
  // status zero. Each one passes the steps before its own, so its message can only come from the
  // step it names.
  const std::vector<Case> cases = {
      {"no library", [](const QString &) {}, "/libApp.so is missing"},
      {"not a library",
       [](const QString &folder) {
         QFile file(QDir(folder).filePath("libApp.so"));
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         file.write("not an ELF file");
       },
       "cannot load the interface layer: "},
      {"no entry point",
       [](const QString &folder) {
         // A library that loads but does not export the entry point, which takes the loader past
         // dlopen to the failing symbol lookup.
         std::filesystem::copy_file(GB_NO_ENTRY_PATH, std::filesystem::path(folder.toStdString()) / "libApp.so");
       },
       "has no entry point brimgorn_app_start"},
      {"the entry point refuses",
       [](const QString &folder) {
         testing::placeTestApp(folder);
         qputenv("GB_TEST_APP_FAIL", "1");
       },
       "the interface layer failed to start (status 7)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so that a library placed for one cannot satisfy the next.
    gornbrim::testing::TempDir folder;
    const QString path = QString::fromStdString(folder.path().string());
    c.place(path);
    AppDelegate delegate(_hub, _settings);
    auto started = delegate.start(path);
    // Cleared before the first assertion that can leave the test; otherwise a failure here would
    // make the test layer refuse to start in later tests too.
    qunsetenv("GB_TEST_APP_FAIL");
    ASSERT_FALSE(started);
    EXPECT_TRUE(started.error().contains(c.error)) << started.error().toStdString();
    EXPECT_FALSE(delegate.window().isVisible());
  }
}

TEST_F(AppDelegateTest, ClosingTheWindowKeepsItAndAReopenBringsItBack) {
  StagedProgram staged(StagedProgram::App::Beside);
  AppDelegate delegate(_hub, _settings);
  ASSERT_TRUE(delegate.start(staged.folder()));
  // A QPointer turns null when its object is destroyed, so the check after close() tells a hidden
  // window from a deleted one.
  QPointer<QMainWindow> window = &delegate.window();
  EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed());

  window->close();
  QCoreApplication::processEvents();
  ASSERT_TRUE(window);
  EXPECT_FALSE(window->isVisible());
  delegate.reopen();
  EXPECT_TRUE(window->isVisible());

  // On screen already: a reopen changes nothing.
  window->setWindowState(Qt::WindowMaximized);
  delegate.reopen();
  EXPECT_EQ(window->windowState(), Qt::WindowMaximized);

  // Minimised: back, and still maximised.
  window->setWindowState(Qt::WindowMaximized | Qt::WindowMinimized);
  delegate.reopen();
  EXPECT_EQ(window->windowState(), Qt::WindowMaximized);
}

// The program itself, on the offscreen platform and without a session bus.
class ProgramTest : public ::testing::Test {
 protected:
  QProcess &run(const StagedProgram &staged, const QString &workingDirectory) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    // QSettings keeps its files under this folder on Linux, so the run leaves the user's own
    // configuration alone and the test can read the saved file afterwards.
    env.insert("XDG_CONFIG_HOME", staged.scratch("config"));
    // Offers the dynamic linker the working directory as a search path. A loader that passed a
    // bare library name would find a library there.
    env.insert("LD_LIBRARY_PATH", workingDirectory);
    _process.setProcessEnvironment(env);
    _process.setWorkingDirectory(workingDirectory);
    _process.start(staged.program(), {});
    EXPECT_TRUE(_process.waitForStarted());
    return _process;
  }

  QProcess _process;
};

TEST_F(ProgramTest, WithoutItsInterfaceLayerTheProgramSaysSoAndFails) {
  StagedProgram staged(StagedProgram::App::Missing);
  // A libApp.so in the working directory and on the library path must not be taken.
  const QString elsewhere = staged.scratch("elsewhere");
  testing::placeTestApp(elsewhere);

  QProcess &process = run(staged, elsewhere);
  ASSERT_TRUE(process.waitForFinished(20000));
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_NE(process.exitCode(), 0);
  const QString expected =
      QStringLiteral("brimgorn: the interface layer %1/libApp.so is missing\n").arg(staged.folder());
  // Compares only the end, because Qt or the platform plugin may print lines of its own to stderr
  // first.
  EXPECT_TRUE(QString::fromUtf8(process.readAllStandardError()).endsWith(expected))
      << process.readAllStandardError().toStdString();
  EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
}

TEST_F(ProgramTest, TheProgramStartsItsInterfaceLayerAndEndsCleanlyOnSigterm) {
  StagedProgram staged(StagedProgram::App::Beside);
  QProcess &process = run(staged, staged.scratch("work"));
  ASSERT_TRUE(process.waitForReadyRead(20000));
  // The first bytes to arrive may be only part of a line, so this waits for the whole line before
  // reading. Having it also means the start is over before the signal is sent.
  ASSERT_TRUE(waitFor([&] { return process.canReadLine(); }, 20000));
  EXPECT_EQ(process.readLine(), "started Brimgorn\n");

  ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
  ASSERT_TRUE(process.waitForFinished(20000));
  // Death by an unhandled SIGTERM would show as CrashExit. A normal exit with code 0 shows that
  // the program caught the signal and left in its own way.
  EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process.exitCode(), 0);
  // The window's place was written on the way out.
  QSettings saved(staged.scratch("config") + "/brimgorn/brimgorn.conf", QSettings::IniFormat);
  EXPECT_TRUE(saved.contains("BrimgornMainWindow"));
}

}  // namespace
}  // namespace brimgorn::host
