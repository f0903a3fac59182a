// The crash log: reports reduced to type, locations and time, bounded, switched off and on, the
// report point's failures and an uncaught exception in a child program that really dies of it.
#include "app/src/services/crash_reports.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

#include "app/src/bridge/errors.h"
#include "app/src/core/testing/manual_clock.h"
#include "app/src/services/testing/sync_test_support.h"
#include "app/src/state/future.h"
#include "app/src/state/unhandled.h"
#include "tests/support/temp_settings.h"

namespace brimgorn {
namespace {

using testing::ManualClock;
using testing::QtMessageCapture;
using testing::TempSettings;

std::exception_ptr runtimeFailure(const char *message = "failed") {
  return std::make_exception_ptr(std::runtime_error(message));
}

// `count` lines that each carry one location in one of our files.
std::string locatedLines(int count) {
  // Each step adds two lines, one with a location and one without. The location's line number is i
  // + 1, so a frame's number tells which step it came from.
  std::string trace;
  for (int i = 0; i < count; ++i) {
    trace += "#" + std::to_string(i) + " (package:app/src/a.cpp:" + std::to_string(i + 1) + ")\n";
    trace += "#" + std::to_string(i) + " (libc.so.6)\n";
  }
  return trace;
}

// Members are built in declaration order before the constructor's body runs, so setEnabled()
// already writes to the temporary preferences. clock must stay above reports, which keeps a
// reference to it.
class CrashLog : public ::testing::Test {
 protected:
  CrashLog() { reports.setEnabled(true); }

  TempSettings settings;
  ManualClock clock;
  CrashReports reports{clock};
};

TEST_F(CrashLog, AReportIsOneLineOfTypeFramesAndTimeInThatOrder) {
  // The first path starts with "package:" and stays whole, with line and column; the second is cut
  // to vector.h:9.
  reports.record(runtimeFailure(), "#0 f (package:app/src/a.cpp:12:3)\n#1 g (/usr/include/c++/12/bits/vector.h:9)");
  ASSERT_EQ(reports.reports().size(), 1);
  // Compared as text, not as parsed JSON, because the order of the keys is part of what is
  // checked. The time is the manual clock's, which this test never moves.
  EXPECT_EQ(reports.reports()[0].toStdString(),
            R"({"type":"std::runtime_error","frames":["package:app/src/a.cpp:12:3","vector.h:9"],)"
            R"("at":"2024-05-06T09:00:00.000Z"})");
}

TEST_F(CrashLog, TheTwentyFirstReportDropsTheOldest) {
  for (int i = 0; i < 21; ++i) {
    reports.record(runtimeFailure(), "(package:app/src/a.cpp:" + std::to_string(i + 1) + ")");
  }
  const QStringList stored = reports.reports();
  ASSERT_EQ(stored.size(), CrashReports::kMaxReports);
  // The closing quote belongs to the match: without it "a.cpp:2" would also be found in a.cpp:20
  // and a.cpp:21.
  EXPECT_TRUE(stored.first().contains("a.cpp:2\"")) << stored.first().toStdString();
  EXPECT_TRUE(stored.last().contains("a.cpp:21\"")) << stored.last().toStdString();
}

TEST_F(CrashLog, FiftyLocatedFramesGiveTheFirstThirtyAndLinesWithoutALocationDoNotCount) {
  // The text has 100 lines, and the thirtieth location stands on the 59th. Were the limit counted
  // in lines, the last frame would be a.cpp:15, not a.cpp:30.
  const CrashReport report = reports.scrub(runtimeFailure(), locatedLines(50));
  ASSERT_EQ(report.frames.size(), CrashReports::kMaxFrames);
  EXPECT_EQ(report.frames.first(), "package:app/src/a.cpp:1");
  EXPECT_EQ(report.frames.last(), "package:app/src/a.cpp:30");
}

TEST_F(CrashLog, ScrubKeepsOnlyTheLocationOfEachLine) {
  struct Case {
    const char *line;
    const char *frame;  // null: the line gives none
  };
  // A location needs parentheses, a name ending in .cpp or .h and a line number. So .hpp, .c and
  // .cc give nothing, nor does "12:" with no column after the colon. The "(int)" of a signature is
  // passed over, and only the first location of a line counts, which drops y.cpp:4.
  const Case cases[] = {
      {"#0 main (package:app/src/services/push.cpp:120:7)", "package:app/src/services/push.cpp:120:7"},
      {"#1 (package:app/src/state/future.h:44)", "package:app/src/state/future.h:44"},
      {"#2 f (/home/anna/brimgorn/app/src/b.cpp:7)", "b.cpp:7"},
      {"#3 (/home/anna/brimgorn/app/src/b.cpp:7:2)", "b.cpp:7:2"},
      {"#4 (../sysdeps/nptl/libc_start_call_main.h:74)", "libc_start_call_main.h:74"},
      {"#5 f(int) (x.cpp:3) (y.cpp:4)", "x.cpp:3"},
      {"#6 g(std::string) (/src/c.cpp:5)", "c.cpp:5"},
      {"#7 (/usr/include/boost/core/demangle.hpp:12)", nullptr},
      {"#8 (../csu/libc-start.c:347)", nullptr},
      {"#9 (/src/c.cc:5)", nullptr},
      {"#10 (/src/c.cpp)", nullptr},
      {"#11 (/src/c.cpp:12:)", nullptr},
      {"#12 /src/c.cpp:12", nullptr},
      {"#13 0x7f3a2b", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    const QStringList frames = reports.scrub(runtimeFailure(), c.line).frames;
    if (c.frame == nullptr) {
      EXPECT_TRUE(frames.isEmpty()) << frames.join(' ').toStdString();
    } else {
      EXPECT_EQ(frames, QStringList{QString::fromUtf8(c.frame)});
    }
  }
  // No trace is read as empty text, whose single empty line matches nothing.
  EXPECT_TRUE(reports.scrub(runtimeFailure(), std::nullopt).frames.isEmpty());
}

TEST_F(CrashLog, OnlyTheTypeOfAnErrorIsKeptNeverItsMessage) {
  const char *title = "Call Anna about the flat";
  // Three kinds of failure: a standard exception, the bridge's own error and a thrown QString,
  // which is no std::exception and whose whole value is user text.
  const std::exception_ptr errors[] = {
      runtimeFailure(title),
      std::make_exception_ptr(bridge::FfiError(bridge::ErrorCode::notFound, QString::fromUtf8(title))),
      std::make_exception_ptr(QString::fromUtf8(title)),
  };
  const char *types[] = {"std::runtime_error", "brimgorn::bridge::FfiError", "QString"};
  // The title also follows the location in the trace, so this checks that the rest of a line is
  // dropped as well as the message.
  for (int i = 0; i < 3; ++i) reports.record(errors[i], std::string("#0 (package:app/src/a.cpp:1) ") + title);
  const QStringList stored = reports.reports();
  ASSERT_EQ(stored.size(), 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(types[i]);
    EXPECT_FALSE(stored[i].contains(QLatin1String("Anna")));
    EXPECT_EQ(QJsonDocument::fromJson(stored[i].toUtf8()).object().value("type").toString(), types[i]);
  }
  // The file on disk is searched as a whole, so text kept under another key would show too. sync()
  // comes first so that the file holds the reports; otherwise the search could pass on an old or
  // empty file.
  QSettings().sync();
  QFile file(QSettings().fileName());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_FALSE(file.readAll().contains("Anna"));
}

TEST_F(CrashLog, SwitchingOffDeletesTheReportsAndRecordsNothingUntilOnAgain) {
  reports.record(runtimeFailure(), std::nullopt);
  reports.record(runtimeFailure(), std::nullopt);
  ASSERT_EQ(reports.reports().size(), 2);
  reports.setEnabled(false);
  EXPECT_FALSE(reports.enabled());
  // The key itself is gone, not just emptied.
  EXPECT_FALSE(QSettings().contains(CrashReports::kLogKey));
  reports.record(runtimeFailure(), std::nullopt);
  EXPECT_TRUE(reports.reports().isEmpty());
  reports.setEnabled(true);
  // The failure recorded while the log was off was not held back for later: switching on starts
  // from an empty log.
  EXPECT_TRUE(reports.reports().isEmpty());
  reports.record(runtimeFailure(), std::nullopt);
  EXPECT_EQ(reports.reports().size(), 1);
}

TEST_F(CrashLog, TheLogIsOffUntilSwitchedOn) {
  // The fixture has switched the log on, so the key is removed to get back to preferences that
  // never held the switch.
  QSettings().remove(CrashReports::kEnabledKey);
  EXPECT_FALSE(reports.enabled());
  reports.record(runtimeFailure(), "(package:app/src/a.cpp:1)");
  EXPECT_TRUE(reports.reports().isEmpty());
}

// No fixture, because packagePath() is static and works on its arguments alone, without
// preferences or clock.
TEST(CrashLogPaths, OurFilesAreNamedFromTheTopOfTheTreeWhereverTheTreeWasBuilt) {
  struct Case {
    const char *file;
    bool ourBinary;
    const char *path;
  };
  // Absolute paths are normalised first, so "/gb-src/build/../app/src/a.cpp" becomes
  // "/gb-src/app/src/a.cpp" and then loses its root, whichever binary it came from. The relative
  // path of a foreign binary comes back untouched, its ".." included. "/gb-srcs/" shows that the
  // root is matched with its closing slash, not as a bare prefix.
  const Case cases[] = {
      {"/gb-src/app/src/services/push.cpp", true, "package:app/src/services/push.cpp"},
      // Relative to a build folder in the tree (ccache's base_dir), joined with it.
      {"/gb-src/build/../app/src/a.cpp", false, "package:app/src/a.cpp"},
      {"/gb-src/build/./../core/x/./b.h", true, "package:core/x/b.h"},
      // A target's links into the tree, in a build folder inside it of any name, or outside it.
      {"/gb-src/build/include/gb_app_state/app/src/state/future.h", true, "package:app/src/state/future.h"},
      {"/gb-src/build-check/include/app_state_test/app/src/state/future.h", true, "package:app/src/state/future.h"},
      {"/gb-build/include/gb_app_state/app/src/state/future.h", true, "package:app/src/state/future.h"},
      // Generated files of an outside build folder and everything not ours keep their path.
      {"/gb-build/generated/bridge_client/api.h", true, "/gb-build/generated/bridge_client/api.h"},
      {"/usr/include/c++/12/bits/std_function.h", true, "/usr/include/c++/12/bits/std_function.h"},
      {"../sysdeps/nptl/libc_start_call_main.h", false, "../sysdeps/nptl/libc_start_call_main.h"},
      {"/gb-srcs/app/a.cpp", true, "/gb-srcs/app/a.cpp"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(CrashReports::packagePath(c.file, c.ourBinary), c.path);
  }
}

// noinline keeps this call from being folded into its callers, so the traces are taken through a
// real call from this file.
__attribute__((noinline)) std::string traceHere() { return CrashReports::currentTrace(); }

TEST_F(CrashLog, TheStackOfTheBuildGivesOurFilesFromTheTopOfTheTree) {
  const QStringList frames = reports.scrub(runtimeFailure(), traceHere()).frames;
  // Must stop the test here: first() on an empty list is not allowed.
  ASSERT_FALSE(frames.isEmpty());
  EXPECT_TRUE(frames.first().startsWith("package:app/src/services/crash_reports_test.cpp:"))
      << frames.join(' ').toStdString();
  // The name searched for is not part of "crash_reports_test.cpp", so the test's own frames do not
  // trip this check.
  for (const QString &frame : frames) EXPECT_FALSE(frame.contains("crash_reports.cpp")) << frame.toStdString();
}

TEST_F(CrashLog, OurHeadersAreNamedFromTheTopOfTheTreeNotFromTheBuildFolder) {
  // The future's callback runs inside its header's template code.
  std::string trace;
  state::Promise<void> promise;
  // Registered before resolve(), which has to run the callback before it returns: trace is read
  // right after, with no event loop turn between.
  promise.future().onSettled([&](const state::Future<void> &) { trace = traceHere(); });
  promise.resolve();
  const QStringList frames = reports.scrub(runtimeFailure(), trace).frames;
  // The pattern ends at the line number because currentTrace() writes no column.
  EXPECT_FALSE(frames.filter(QRegularExpression(R"(^package:app/src/state/future\.h:\d+$)")).isEmpty()) << trace;
  // Such a piece would mean that a target's include/<target>/ folder had been left in the path.
  for (const QString &frame : frames) EXPECT_FALSE(frame.contains("include/gb_")) << frame.toStdString();
}

TEST_F(CrashLog, FailuresAtTheReportPointAreRecordedAndPassedOnWithoutTheirMessage) {
  // Installed once per process: whichever test runs first (or again, under --gtest_repeat), the
  // crash log stands in front of the logger it replaced at start.
  static CrashReports processLog;
  // The log is static because the installed handlers keep pointing at it until the process ends;
  // the fixture's own reports would be gone after this test.
  CrashReports::install(processLog);
  processLog.setEnabled(true);
  // Set up before the report, so that the line the logger writes is caught.
  QtMessageCapture log;
  // The empty last field is the missing trace. The handler runs inside this call, so the stack it
  // takes still holds this test and the log can be read straight away.
  state::reportUnhandled({runtimeFailure("Call Anna about the flat"), "state: a recompute failed", {}});
  const QStringList stored = processLog.reports();
  ASSERT_EQ(stored.size(), 1);
  EXPECT_EQ(QJsonDocument::fromJson(stored[0].toUtf8()).object().value("type").toString(), "std::runtime_error");
  // Without a trace of its own the failure gets the stack of the reporting site: this test.
  EXPECT_TRUE(stored[0].contains("\"package:app/src/services/crash_reports_test.cpp:")) << stored[0].toStdString();
  // Passed on to the logger, which writes the type and never the message.
  EXPECT_EQ(log.lines().filter("state: a recompute failed: std::runtime_error").size(), 1)
      << log.lines().join('\n').toStdString();
  EXPECT_TRUE(log.leaked({QStringLiteral("Call Anna")}).isEmpty()) << log.lines().join('\n').toStdString();
}

TEST_F(CrashLog, RecordsMadeAtTheSameTimeOnTwoThreadsAllLand) {
  // Thread and step make each location unique, such as t1.cpp:1 and t2.cpp:1. The manual clock
  // gives all reports the same time, so the location alone tells them apart.
  auto recordTen = [this](int thread) {
    for (int i = 0; i < 10; ++i) {
      reports.record(runtimeFailure(),
                     "(package:app/src/t" + std::to_string(thread) + ".cpp:" + std::to_string(i + 1) + ")");
    }
  };
  std::thread first(recordTen, 1);
  std::thread second(recordTen, 2);
  first.join();
  second.join();
  const QStringList stored = reports.reports();
  // Twenty is exactly the log's limit, so nothing is dropped for age. A smaller number would mean
  // that one thread had overwritten the other's list; more than ten steps each would hide that
  // behind the limit.
  EXPECT_EQ(stored.size(), 20);
  // As a set the size stays twenty only if no report was stored twice.
  EXPECT_EQ(QSet<QString>(stored.begin(), stored.end()).size(), 20);
}

TEST(CrashLogChild, AnUncaughtExceptionLeavesOneReportBeforeTheProgramDiesWhileTheLogIsOn) {
  for (bool on : {true, false}) {
    SCOPED_TRACE(on);
    TempSettings settings;
    // Two steps up from the preferences file: /tmp/x/org/app.conf would give /tmp/x. The child
    // gets this folder so that both processes work on the same preferences.
    const QString folder = QFileInfo(QFileInfo(QSettings().fileName()).absolutePath()).absolutePath();
    // A temporary object is enough, because the switch and the log live in the preferences, not in
    // the object.
    CrashReports().setEnabled(on);
    // The child is another process and sees only what is on disk, so the switch has to be written
    // out before it starts.
    QSettings().sync();
    QProcess child;
    child.start(QStringLiteral(GB_CRASH_CHILD), {folder});
    // False when the child does not start or is still running after a minute, so a hang in its
    // terminate handler fails the test instead of blocking it.
    ASSERT_TRUE(child.waitForFinished(60000));
    // The platform's own handling goes on after the record: the program still aborts, and says
    // what was thrown by its type, never by its message.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
    EXPECT_TRUE(errors.contains("terminate called after throwing an instance of 'std::runtime_error'\n"))
        << errors.toStdString();
    EXPECT_FALSE(errors.contains("Anna")) << errors.toStdString();
    // Brings in what the child wrote. Its record was synced to disk before the abort, which is why
    // it is there to be read.
    QSettings().sync();
    const QStringList stored = CrashReports().reports();
    ASSERT_EQ(stored.size(), on ? 1 : 0);
    // With the log off there is no stored[0] to look at, but the child must have died in the same
    // way.
    if (!on) continue;
    const QJsonObject report = QJsonDocument::fromJson(stored[0].toUtf8()).object();
    EXPECT_EQ(report.value("type").toString(), "std::runtime_error");
    EXPECT_FALSE(stored[0].contains("Anna"));
    // The throw's own line: the stack was taken before anything unwound it.
    EXPECT_TRUE(stored[0].contains("\"package:app/src/services/testing/crash_child.cpp:")) << stored[0].toStdString();
  }
}

}  // namespace
}  // namespace brimgorn
