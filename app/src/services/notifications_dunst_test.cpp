// Reminders end to end on a real notification server: the real core on a temp store, the real
// reminder pass and DesktopNotifications on the session bus, and dunst on a private X display
// (Xvfb) and a private session bus that can start nothing by itself. The program's own main puts
// the test on that display and bus. Time moves on a manual clock; the test only polls, with
// generous limits, for what dunst and the core report.
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/src/bridge/operations.h"
#include "app/src/core/bootstrap.h"
#include "app/src/core/language.h"
#include "app/src/core/testing/manual_clock.h"
#include "app/src/services/desktop_notifications.h"
#include "app/src/services/notifications.h"
#include "tests/support/await.h"
#include "tests/support/host/desktop_main.h"
#include "tests/support/session_bus.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temp_settings.h"

namespace brimgorn {
namespace {

using std::chrono::milliseconds;
using testing::await;

constexpr int kPatienceMs = 60'000;

bool eventually(const std::function<bool()> &done) { return QTest::qWaitFor(done, kPatienceMs); }

// dunst on the test's display and bus, its context menu answered by a script that picks the
// line of the "done" action (dunst lists "#<label> (<summary>) [<id>,<action>]").
class Dunst {
 public:
  Dunst() {
    const QString script = path("pick-done.sh");
    write(script, "#!/bin/sh\ngrep -m1 ',done]$'\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    write(path("dunstrc"),
          QStringLiteral(
              "[global]\n    font = Noto Sans 11\n    icon_position = off\n    dmenu = %1\n    browser = /bin/true\n"
              "[urgency_low]\n    timeout = 0\n[urgency_normal]\n    timeout = 0\n"
              "[urgency_critical]\n    timeout = 0\n")
              .arg(script));
  }
  ~Dunst() { stop(); }

  // True once dunst owns the notification service's name.
  bool start() {
    testing::endWithParent(_process);
    _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _process.setStandardOutputFile(QProcess::nullDevice());
    _process.start("dunst", {"-config", path("dunstrc")});
    if (!_process.waitForStarted(kPatienceMs)) return false;
    return eventually([] {
      return QDBusConnection::sessionBus().interface()->isServiceRegistered("org.freedesktop.Notifications").value();
    });
  }
  void stop() {
    if (_process.state() != QProcess::NotRunning) testing::stop(_process);
  }

  // What `dunstctl count displayed` says; -1 when it failed.
  int displayed() const {
    bool ok = false;
    const int count = dunstctl({"count", "displayed"}).trimmed().toInt(&ok);
    return ok ? count : -1;
  }
  // Opens the context menu, as the user's key for it does.
  void contextMenu() const { dunstctl({"context"}); }

 private:
  static QString dunstctl(const QStringList &arguments) {
    QProcess ctl;
    ctl.start("dunstctl", arguments);
    if (!ctl.waitForFinished(kPatienceMs) || ctl.exitCode() != 0) return {};
    return QString::fromUtf8(ctl.readAllStandardOutput());
  }
  QString path(const char *name) const { return QDir(QString::fromStdString(_dir.path().string())).filePath(name); }
  static void write(const QString &file, const QString &text) {
    QFile out(file);
    if (out.open(QIODevice::WriteOnly)) out.write(text.toUtf8());
  }

  gornbrim::testing::TempDir _dir;
  QProcess _process;
};

// Saves the whole screen for people to look at.
void saveScreen(const QString &name) {
  const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
  ASSERT_FALSE(screen.isNull());
  QDir().mkpath(GB_SCREENSHOT_DIR);
  ASSERT_TRUE(screen.save(QDir(GB_SCREENSHOT_DIR).filePath(name + ".png")));
}

// The lines this program logs from the notification layer, kept while it lives.
class NotificationLog {
 public:
  NotificationLog() {
    lines().clear();
    _previous = qInstallMessageHandler(&NotificationLog::record);
    previous() = _previous;
  }
  ~NotificationLog() { qInstallMessageHandler(_previous); }
  static QStringList &lines() {
    static QStringList kept;
    return kept;
  }

 private:
  static QtMessageHandler &previous() {
    static QtMessageHandler handler = nullptr;
    return handler;
  }
  static void record(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    if (message.startsWith("notifications:")) lines() << message;
    if (previous() != nullptr) previous()(type, context, message);
  }
  QtMessageHandler _previous = nullptr;
};

class RemindersOnDunst : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!bridge::CoreBridge::shared().isInitialised()) await(bridge::CoreBridge::shared().init());
  }
  void SetUp() override {
    key = await(bridge::app::generateDbKey());
    await(bridge::app::openStore(QString::fromStdString((dir.path() / "gornbrim.db").string()), key, "UTC"));
    list = await(bridge::app::createList("Home")).id;
  }
  void TearDown() override {
    try {
      await(bootstrap::closeStore(storeState));
    } catch (...) {
    }
  }

  // A task due at `due` (UTC) with a reminder at that minute; the clock stands 2 s before it.
  QString taskRemindedAt(const QString &title, const QDateTime &due) {
    const bridge::TaskDto task = await(bridge::app::createTask(list, title));
    bridge::TaskEditDto edit;
    edit.due = bridge::DueDto{due.date().toString(Qt::ISODate), due.time().toString("HH:mm"), QString("UTC")};
    edit.reminders = QList<std::int32_t>{0};
    await(bridge::app::updateTask(task.id, edit));
    clock.setNowMs(due.toMSecsSinceEpoch() - 2'000);
    return task.id;
  }

  bool done(const QString &taskId) { return await(bridge::app::getTask(taskId)).done; }

  testing::TempSettings settings;
  gornbrim::testing::TempDir dir;
  StoreState storeState;
  bridge::SecretBytes key;
  QString list;
  testing::ManualClock clock;
  // The program's own scheduler, on the session bus (the private one of this run).
  Reminders reminders{[](Clock &c) { return makeDesktopNotifications(c); }, clock};
  Dunst dunst;
};

TEST_F(RemindersOnDunst, AReminderIsShownAndItsDoneButtonCompletesTheTaskInEitherLanguage) {
  ASSERT_TRUE(dunst.start());
  struct Case {
    const char *locale;
    const char *title;
    QDateTime due;
  };
  for (const Case &c : std::initializer_list<Case>{
           {"en", "Water the plants", QDateTime(QDate(2031, 5, 6), QTime(9, 0), Qt::UTC)},
           {"vi", "Tưới cây ngoài ban công", QDateTime(QDate(2031, 5, 7), QTime(9, 0), Qt::UTC)},
       }) {
    SCOPED_TRACE(c.locale);
    reminders.locale().setValue(c.locale);
    const QString task = taskRemindedAt(c.title, c.due);
    await(reminders.reschedule());
    EXPECT_EQ(dunst.displayed(), 0);
    clock.advance(milliseconds(2'000));
    ASSERT_TRUE(eventually([&] { return dunst.displayed() == 1; })) << "dunst shows " << dunst.displayed();
    saveScreen(QStringLiteral("reminder-dunst-%1").arg(c.locale));

    dunst.contextMenu();
    ASSERT_TRUE(eventually([&] { return done(task); })) << "the task is not done";
    EXPECT_TRUE(eventually([&] { return dunst.displayed() == 0; })) << "dunst shows " << dunst.displayed();
  }
}

TEST_F(RemindersOnDunst, WithoutAServerTheReminderIsLostWithOneLineAndTheNextOneShowsOnceDunstRuns) {
  NotificationLog log;
  const QString lost = taskRemindedAt("Call the bank", QDateTime(QDate(2031, 5, 6), QTime(9, 0), Qt::UTC));
  await(reminders.reschedule());
  clock.advance(milliseconds(2'000));
  ASSERT_TRUE(eventually([] { return !NotificationLog::lines().isEmpty(); }));
  EXPECT_EQ(await(reminders.allowed()), std::optional<bool>(false));
  // The program goes on: another pass runs, and nothing was written to the store.
  await(reminders.reschedule());
  EXPECT_FALSE(done(lost));
  ASSERT_EQ(NotificationLog::lines().size(), 1) << NotificationLog::lines().join('\n').toStdString();
  EXPECT_FALSE(NotificationLog::lines().at(0).contains("bank"));

  ASSERT_TRUE(dunst.start());
  EXPECT_EQ(await(reminders.allowed()), std::nullopt);
  taskRemindedAt("Pay the rent", QDateTime(QDate(2031, 5, 7), QTime(9, 0), Qt::UTC));
  await(reminders.reschedule());
  clock.advance(milliseconds(2'000));
  ASSERT_TRUE(eventually([&] { return dunst.displayed() == 1; })) << "dunst shows " << dunst.displayed();
  // The lost one is not retried: a pass over the same data shows nothing more.
  await(reminders.reschedule());
  clock.advance(milliseconds(60'000));
  await(reminders.reschedule());
  EXPECT_EQ(dunst.displayed(), 1);
  EXPECT_EQ(NotificationLog::lines().size(), 1);
}

// The program's own Reminders, which lives until the process ends: once the application has
// quit it holds no bus connection, so the process still ends cleanly after the application and
// the bus are gone (this program's exit code says so).
TEST_F(RemindersOnDunst, TheProcessWideRemindersLetGoOfTheBusWhenTheApplicationQuits) {
  ASSERT_TRUE(dunst.start());
  // As the composition root makes it: never destroyed.
  Reminders &programs = *new Reminders([](Clock &system) { return makeDesktopNotifications(system); });
  await(programs.showNow(5, "Lan", "wants to join"));
  ASSERT_TRUE(eventually([&] { return dunst.displayed() == 1; })) << "dunst shows " << dunst.displayed();
  QTimer::singleShot(0, qApp, &QCoreApplication::quit);
  QCoreApplication::exec();
}

}  // namespace
}  // namespace brimgorn

// The tests run on a private X display and a private session bus with no service folders, so
// nothing but the dunst a test starts can serve notifications.
int main(int argc, char **argv) {
  brimgorn::testing::XSession *desktop = nullptr;
  return brimgorn::testing::runTestsOnPrivateDesktop(argc, argv, desktop,
                                                     brimgorn::testing::SessionBus::Services::none);
}
