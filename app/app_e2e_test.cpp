// The whole program as a user starts it: brimgorn with libApp.so and the core library beside it,
// on a private X display with a window manager, its session bus carrying a GNOME Keyring (or no
// keyring at all), its data, settings and runtime folders private. The program's log lines on
// stderr say how each start ended; screenshots of each window go to the build's screenshots.

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPixmap>
#include <QProcess>
#include <QRect>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "tests/support/bridge_harness.h"
#include "tests/support/host/desktop_main.h"
#include "tests/support/host/host_fixture.h"
#include "tests/support/programs.h"
#include "tests/support/read_qr.h"
#include "tests/support/session_bus.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temp_store.h"
#include "tests/support/test_http.h"
#include "tests/support/x_session.h"

namespace brimgorn {
namespace {

using testing::Keyring;
using testing::SessionBus;
using testing::StagedProgram;
using testing::waitFor;
using testing::XSession;

// Made by main before any test runs: the display, a bus with a keyring on it and one with
// nothing at all (nothing can be started through either).
XSession *desktop = nullptr;
SessionBus *keyringBus = nullptr;
Keyring *keyring = nullptr;
SessionBus *bareBus = nullptr;

// Generous: CI runs on a busy two-core machine, and a wait only lasts this long when it fails.
constexpr int kWaitMs = 60000;

const QMap<QString, QString> kKeyItem{{"user", "gornbrim.db_key.v1"}, {"server", "brimgorn"}};

QByteArray contents(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The key item's text in `from` (the shared keyring by default), or nothing when there is none.
QByteArray storedKey(Keyring &from = *keyring) {
  const QStringList items = from.items(kKeyItem);
  return items.size() == 1 ? from.secret(items.first()) : QByteArray();
}

// Opens the database with `key` (the item's text) through the shipped core library, as an
// independent reader would; why it did not open, or nothing when it did.
std::optional<std::string> openShipped(const QString &path, const QByteArray &key) {
  const QByteArray raw = QByteArray::fromBase64(key);
  auto opened = gornbrim::testing::CoreLibrary::shipped().call<gornbrim::bridge::fn::open_store>(
      {.path = path.toStdString(),
       .key = gornbrim::bridge::SecretBytes(std::vector<std::uint8_t>(raw.begin(), raw.end())),
       .zone = "UTC"});
  if (!opened.ok()) return opened.describe();
  return std::nullopt;
}

// Opens the database as openShipped does and closes it again; the live lists' names into `names`
// if given.
::testing::AssertionResult opensWith(const QString &path, const QByteArray &key, QStringList *names = nullptr) {
  namespace fn = gornbrim::bridge::fn;
  if (const std::optional<std::string> refused = openShipped(path, key)) {
    return ::testing::AssertionFailure() << *refused;
  }
  gornbrim::testing::CoreLibrary &core = gornbrim::testing::CoreLibrary::shipped();
  auto lists = core.call<fn::get_lists>();
  core.call<fn::close_store>();
  if (!lists.ok()) return ::testing::AssertionFailure() << lists.describe();
  if (names != nullptr) {
    for (const auto &list : lists.value()) *names << QString::fromStdString(list.name);
  }
  return ::testing::AssertionSuccess();
}

// What a reader finds in a database: the live lists' names and tasks' titles, each sorted, and
// the integrity check's answer.
struct Contents {
  QStringList lists;
  QStringList tasks;
  QString integrity;
  bool operator==(const Contents &) const = default;
};

void PrintTo(const Contents &c, std::ostream *out) {
  *out << "lists [" << c.lists.join(", ").toStdString() << "], tasks [" << c.tasks.join(", ").toStdString()
       << "], integrity " << c.integrity.toStdString();
}

// Why the real SQLCipher 4 of tools/sqlcipher-interop cannot run here, or nothing.
std::optional<std::string> sqlcipherMissing() {
  if (QFile::exists(QString::fromStdString(
          gornbrim::testing::source_path("tools/sqlcipher-interop/node_modules/@signalapp/sqlcipher/package.json")
              .string())) &&
      gornbrim::testing::on_path("node")) {
    return std::nullopt;
  }
  return "the real SQLCipher 4 (npm, tools/sqlcipher-interop) is not installed: run scripts/setup";
}

// The database at `path`, with its log if there is one, read by a real SQLCipher 4 from a copy
// (so that it recovers the log itself and changes nothing of the program's) with the key item's
// text `key`; nothing, and the reason in `error`, when it fails.
std::optional<Contents> sqlcipherReads(const QString &path, const QByteArray &key, QString &error) {
  gornbrim::testing::TempDir copy;
  const QString folder = QString::fromStdString(copy.path().string());
  for (const char *suffix : {"", "-wal"}) {
    if (QFile::exists(path + suffix)) QFile::copy(path + suffix, folder + "/copy.db" + suffix);
  }
  QFile queries(folder + "/queries.json");
  if (!queries.open(QIODevice::WriteOnly)) return std::nullopt;
  queries.write(R"(["SELECT name FROM lists WHERE deleted = 0 ORDER BY name",
                    "SELECT title FROM tasks WHERE deleted = 0 ORDER BY title", "PRAGMA integrity_check"])");
  queries.close();
  QProcess node;
  node.start("node",
             {QString::fromStdString(gornbrim::testing::source_path("tools/sqlcipher-interop/sqlcipher.mjs")), "query",
              folder + "/copy.db", QString::fromLatin1(QByteArray::fromBase64(key).toHex()), queries.fileName()});
  if (!node.waitForFinished(kWaitMs) || node.exitStatus() != QProcess::NormalExit || node.exitCode() != 0) {
    error = QString::fromUtf8(node.readAllStandardError());
    return std::nullopt;
  }
  const QJsonArray results = QJsonDocument::fromJson(node.readAllStandardOutput()).array();
  auto column = [&](int query) {
    QStringList values;
    for (const QJsonValue &row : results.at(query).toArray()) values << row.toArray().at(0).toString();
    return values;
  };
  return Contents{column(0), column(1), column(2).join('\n')};
}

// brimgorn running in the test's folders; ended when it goes.
class Launch {
 public:
  struct Options {
    const SessionBus *bus = keyringBus;
    QString language = "en";
    QString dataHome;  // default: the test's data folder
    // Qt's AT-SPI bridge on from the start, as it is once a screen reader runs.
    bool accessible = false;
  };

  Launch(const StagedProgram &staged, const QString &home, Options options) : _home(home) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    desktop->addTo(environment);
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("DBUS_SESSION_BUS_ADDRESS", options.bus->address());
    environment.insert("LANGUAGE", options.language);
    environment.insert("XDG_DATA_HOME", options.dataHome.isEmpty() ? home + "/data" : options.dataHome);
    environment.insert("XDG_CONFIG_HOME", home + "/config");
    environment.insert("XDG_CACHE_HOME", home + "/cache");
    environment.insert("XDG_RUNTIME_DIR", home + "/runtime");
    if (options.accessible) environment.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    for (const char *folder : {"data", "config", "cache", "runtime"}) QDir().mkpath(home + '/' + folder);
    QFile::setPermissions(home + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    testing::endWithParent(_process);
    _process.setProcessEnvironment(environment);
    QObject::connect(&_process, &QProcess::readyReadStandardError, [this] {
      while (_process.canReadLine()) _lines << QString::fromUtf8(_process.readLine()).trimmed();
    });
    _process.setReadChannel(QProcess::StandardError);
    _process.start(staged.program(), {});
  }
  ~Launch() { testing::stop(_process, kWaitMs); }

  QString database() const { return _home + "/data/brimgorn/brimgorn/gornbrim.db"; }

  // Waits for a log line that starts with `line`; true once one came.
  bool says(const QString &line) {
    return waitFor(
        [&] {
          for (const QString &heard : _lines) {
            if (heard.startsWith(line)) return true;
          }
          return false;
        },
        kWaitMs);
  }
  const QStringList &lines() const { return _lines; }

  // The visible main window, once there is one.
  QString window() {
    QString id;
    waitFor(
        [&] {
          id = desktop
                   ->xdotool({"search", "--onlyvisible", "--pid", QString::number(_process.processId()), "--name",
                              "^Brimgorn$"})
                   .trimmed();
          return !id.isEmpty() && !id.contains('\n');
        },
        kWaitMs);
    return id;
  }

  // Only for people to look at: the window once it has had a moment to paint.
  void screenshot(const QString &name) {
    const QString id = window();
    ASSERT_FALSE(id.isEmpty());
    QTest::qWait(500);
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(id.toULongLong());
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    QDir dir(GB_SCREENSHOT_DIR);
    dir.mkpath("AppOnX11");
    ASSERT_TRUE(shot.save(dir.filePath(QStringLiteral("AppOnX11/%1-%2.png").arg(test->name(), name))));
  }

  // Keys as a person presses them, into the window with the focus.
  void press(const QStringList &keys) {
    desktop->xdotool(QStringList{"windowactivate", "--sync", window()});
    desktop->xdotool(QStringList{"key"} + keys);
  }
  // The same, then waits until the window shows something else and has come to rest (a sheet
  // that slides in).
  bool pressAndWaitForChange(const QStringList &keys) {
    const QString id = window();
    auto grab = [&] { return QGuiApplication::primaryScreen()->grabWindow(id.toULongLong()).toImage(); };
    const QImage before = grab();
    press(keys);
    QImage last;
    return waitFor(
        [&] {
          const QImage now = grab();
          const bool rested = now != before && now == last;
          last = now;
          return rested;
        },
        kWaitMs);
  }

  // Whether the program ends by itself, normally and with status 0.
  bool ends() {
    return _process.waitForFinished(kWaitMs) && _process.exitStatus() == QProcess::NormalExit &&
           _process.exitCode() == 0;
  }

  void stop() {
    testing::stop(_process, kWaitMs);
    EXPECT_EQ(_process.exitStatus(), QProcess::NormalExit);
  }

  bool running() const { return _process.state() == QProcess::Running; }
  qint64 pid() const { return _process.processId(); }

  // How many windows of the program are on screen.
  int windows() {
    const QString ids = desktop
                            ->xdotool({"search", "--onlyvisible", "--pid", QString::number(_process.processId()),
                                       "--name", "^Brimgorn$"})
                            .trimmed();
    return ids.isEmpty() ? 0 : static_cast<int>(ids.count('\n')) + 1;
  }

  // The window as it shows now.
  QImage grab() { return QGuiApplication::primaryScreen()->grabWindow(window().toULongLong()).toImage(); }
  // A click at (x, y) of the window, as a person would.
  void click(int x, int y) {
    desktop->xdotool(QStringList{"windowactivate", "--sync", window()});
    desktop->xdotool({"mousemove", "--window", window(), QString::number(x), QString::number(y), "click", "1"});
  }

  // Types `text` into the widget with the focus, as a person would.
  void type(const QString &text) { desktop->xdotool({"type", "--delay", "20", text}); }

 private:
  QString _home;
  QProcess _process;
  QStringList _lines;
};

class AppOnX11 : public ::testing::Test {
 protected:
  AppOnX11() {
    // The core library and the interface layer beside the program, as they ship.
    for (const char *file : {GB_APP_LIBRARY, GB_CORE_LIBRARY}) {
      std::filesystem::copy_file(
          file, std::filesystem::path(_staged.folder().toStdString()) / std::filesystem::path(file).filename());
    }
  }
  void SetUp() override {
    for (const QString &item : keyring->items(kKeyItem)) ASSERT_TRUE(keyring->remove(item));
  }
  QString home() { return _staged.scratch("home"); }
  Launch::Options options() { return {}; }
  // A first start that made the store and its key, ended again; the database's path.
  QString firstStart() {
    Launch first(_staged, home(), options());
    EXPECT_TRUE(first.says("brimgorn: the store is open")) << first.lines().join('\n').toStdString();
    first.stop();
    return first.database();
  }

  StagedProgram _staged{StagedProgram::App::Missing};
};

// No line the program writes holds the key, in its stored form or as raw bytes in hex.
void expectNoSecretIn(const QStringList &lines, const QByteArray &key) {
  ASSERT_FALSE(key.isEmpty());
  const QString hex = QString::fromLatin1(QByteArray::fromBase64(key).toHex());
  for (const QString &line : lines) {
    EXPECT_FALSE(line.contains(QString::fromLatin1(key)) || line.contains(hex, Qt::CaseInsensitive))
        << line.toStdString();
  }
}

// On an empty data folder: first-run setup passed with Skip (from the main button, Tab reaches
// Skip), and the add-task tip that follows put away with Escape, so that the home page stands as
// a returning user finds it.
void skipFirstRun(Launch &run) {
  ASSERT_TRUE(run.says("brimgorn: the first-run page shows")) << run.lines().join('\n').toStdString();
  run.press({"Tab", "space"});
  ASSERT_TRUE(run.says("brimgorn: the addTask tip shows")) << run.lines().join('\n').toStdString();
  run.press({"Escape"});
  ASSERT_TRUE(run.says("brimgorn: the addTask tip was seen")) << run.lines().join('\n').toStdString();
}

TEST_F(AppOnX11, TheFirstRunCreatesTheStoreAndTheKeyAndTheSecondReusesBoth) {
  QByteArray key;
  QString database;
  {
    Launch first(_staged, home(), options());
    ASSERT_TRUE(first.says("brimgorn: the store is open")) << first.lines().join('\n').toStdString();
    first.screenshot("first-run");
    EXPECT_TRUE(first.says("brimgorn: the interface speaks en"));
    first.stop();
    database = first.database();
    key = storedKey();
    EXPECT_EQ(key.size(), 44);
    expectNoSecretIn(first.lines(), key);
    // The keyring manager names the program and what the item is.
    ASSERT_EQ(keyring->items(kKeyItem).size(), 1);
    EXPECT_EQ(keyring->label(keyring->items(kKeyItem).first()), "Brimgorn: the key to your data (gornbrim.db_key.v1)");
  }
  const QByteArray file = contents(database);
  ASSERT_GE(file.size(), 4096);
  EXPECT_FALSE(file.startsWith("SQLite format 3"));
  EXPECT_TRUE(opensWith(database, key));

  Launch second(_staged, home(), options());
  ASSERT_TRUE(second.says("brimgorn: the store is open")) << second.lines().join('\n').toStdString();
  second.screenshot("second-run");
  second.stop();
  EXPECT_EQ(storedKey(), key);
  EXPECT_EQ(contents(database).left(16), file.left(16)) << "the same database";
  expectNoSecretIn(second.lines(), key);
}

TEST_F(AppOnX11, AnEmptyDataFolderOpensOnTheWideHomeAndTheKeysMoveBetweenPages) {
  Launch run(_staged, home(), options());
  ASSERT_NO_FATAL_FAILURE(skipFirstRun(run));
  ASSERT_TRUE(run.says("brimgorn: the home page shows page 0 (wide)")) << run.lines().join('\n').toStdString();
  run.screenshot("home-tasks");
  run.press({"ctrl+2"});
  ASSERT_TRUE(run.says("brimgorn: the home page shows page 1 (wide)")) << run.lines().join('\n').toStdString();
  run.screenshot("home-calendar");
  run.press({"ctrl+q"});
  EXPECT_TRUE(run.ends()) << run.lines().join('\n').toStdString();
}

TEST_F(AppOnX11, WithItsKeyDeletedTheDataIsUnreadableUntilErasedThroughTheButtons) {
  const QString database = firstStart();
  const QByteArray before = contents(database);
  ASSERT_FALSE(before.isEmpty());
  for (const QString &item : keyring->items(kKeyItem)) ASSERT_TRUE(keyring->remove(item));

  Launch run(_staged, home(), options());
  ASSERT_TRUE(run.says("brimgorn: the store did not open (unreadable)")) << run.lines().join('\n').toStdString();
  run.screenshot("unreadable");
  EXPECT_TRUE(storedKey().isEmpty()) << "no key is made for an existing database";
  EXPECT_EQ(contents(database), before);

  // Tab to "Erase old data and start over", press it; the sheet asks with "Cancel" focused.
  ASSERT_TRUE(run.pressAndWaitForChange({"Tab", "space"}));
  run.screenshot("erase-confirm");
  EXPECT_EQ(contents(database), before) << "nothing erased before the answer";
  run.press({"Tab", "space"});
  ASSERT_TRUE(run.says("brimgorn: this device's data and key were erased")) << run.lines().join('\n').toStdString();
  ASSERT_TRUE(run.says("brimgorn: the store is open"));
  run.screenshot("erased");
  const QByteArray key = storedKey();
  EXPECT_EQ(key.size(), 44);
  run.stop();
  EXPECT_NE(contents(database).left(16), before.left(16)) << "a new database";
  EXPECT_TRUE(opensWith(database, key));
  expectNoSecretIn(run.lines(), key);
}

TEST_F(AppOnX11, WithoutAKeyringTheDataStaysAsItWasAndTheScreenSaysWhy) {
  const QString database = firstStart();
  const QByteArray before = contents(database);
  ASSERT_FALSE(before.isEmpty());
  const QByteArray key = storedKey();
  Launch::Options bare = options();
  bare.bus = bareBus;
  Launch run(_staged, home(), bare);
  ASSERT_TRUE(run.says("brimgorn: the store did not open (no keyring)")) << run.lines().join('\n').toStdString();
  run.screenshot("no-keyring");
  run.stop();
  EXPECT_EQ(contents(database), before);
  EXPECT_EQ(storedKey(), key);
}

TEST_F(AppOnX11, WithLanguageVietnameseTheInterfaceSpeaksVietnamese) {
  Launch::Options vi = options();
  vi.language = "vi";
  Launch first(_staged, home(), vi);
  ASSERT_TRUE(first.says("brimgorn: the store is open"));
  EXPECT_TRUE(first.says("brimgorn: the interface speaks vi"));
  first.screenshot("home");
  first.stop();

  vi.bus = bareBus;
  Launch bare(_staged, home(), vi);
  ASSERT_TRUE(bare.says("brimgorn: the store did not open (no keyring)"));
  EXPECT_TRUE(bare.says("brimgorn: the interface speaks vi"));
  bare.screenshot("no-keyring");
}

// The longest horizontal run of pixels of exactly `colour`: (left, y, length).
std::optional<std::tuple<int, int, int>> longestRun(const QImage &image, QRgb colour) {
  std::optional<std::tuple<int, int, int>> best;
  for (int y = 0; y < image.height(); ++y) {
    int start = -1;
    for (int x = 0; x <= image.width(); ++x) {
      const bool on = x < image.width() && (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
      if (on && start < 0) start = x;
      if (!on && start >= 0) {
        if (!best || x - start > std::get<2>(*best)) best = std::make_tuple(start, y, x - start);
        start = -1;
      }
    }
  }
  return best;
}

TEST_F(AppOnX11, SettingsOpenWithCtrlCommaAndTheirLanguageAndThemeHoldAfterARestart) {
  {
    Launch run(_staged, home(), options());
    ASSERT_NO_FATAL_FAILURE(skipFirstRun(run));
    ASSERT_TRUE(run.says("brimgorn: the home page shows page 0 (wide)")) << run.lines().join('\n').toStdString();
    ASSERT_TRUE(run.says("brimgorn: the interface is light"));
    run.press({"ctrl+comma"});
    ASSERT_TRUE(run.says("brimgorn: the home page shows page 3 (wide)")) << run.lines().join('\n').toStdString();
    QTest::qWait(500);
    run.screenshot("settings");
    // The chosen theme ("System") wears the light theme's flame colour around it; "Dark" is the
    // third of the three, the language row the one below them.
    const auto system = longestRun(run.grab(), 0x6E4535);
    ASSERT_TRUE(system.has_value());
    const auto [left, top, length] = *system;
    ASSERT_GT(length, 60);
    const int choice = length + 4;
    run.click(left + 2 * choice + choice / 2, top + 20);
    ASSERT_TRUE(run.says("brimgorn: the interface is dark")) << run.lines().join('\n').toStdString();
    run.click(left + choice, top + 85);
    QTest::qWait(500);
    run.screenshot("language-sheet");
    // Tab walks the sheet's rows from its top: the third is Tiếng Việt.
    run.press({"Tab", "Tab", "Tab", "Return"});
    ASSERT_TRUE(run.says("brimgorn: the interface speaks vi")) << run.lines().join('\n').toStdString();
    QTest::qWait(500);
    run.screenshot("settings-vi-dark");
    run.press({"ctrl+q"});
    EXPECT_TRUE(run.ends()) << run.lines().join('\n').toStdString();
  }
  Launch again(_staged, home(), options());
  ASSERT_TRUE(again.says("brimgorn: the home page shows page 0 (wide)")) << again.lines().join('\n').toStdString();
  EXPECT_TRUE(again.says("brimgorn: the interface speaks vi"));
  EXPECT_TRUE(again.says("brimgorn: the interface is dark"));
  again.screenshot("restarted-vi-dark");
  again.press({"ctrl+comma"});
  ASSERT_TRUE(again.says("brimgorn: the home page shows page 3 (wide)"));
  QTest::qWait(500);
  again.screenshot("restarted-settings");
}

TEST_F(AppOnX11, AStartThatCannotGoOnShowsWhyInsteadOfAnEmptyWindow) {
  {
    Launch::Options folder = options();
    const QString file = home() + "/not-a-folder";
    QFile(file).open(QIODevice::WriteOnly);
    folder.dataHome = file;
    Launch run(_staged, home(), folder);
    ASSERT_TRUE(run.says("brimgorn: cannot start: cannot create the data folder"))
        << run.lines().join('\n').toStdString();
    run.screenshot("no-data-folder");
  }
  QFile::remove(_staged.folder() + "/libgornbrim_ffi.so");
  Launch run(_staged, home(), options());
  ASSERT_TRUE(run.says("brimgorn: cannot start: ")) << run.lines().join('\n').toStdString();
  EXPECT_TRUE(run.lines().filter("cannot start").first().contains("libgornbrim_ffi.so"));
  run.screenshot("no-core-library");
}

// A first start on a desktop whose keyring has no keyring yet: making one asks for its password,
// and here that prompt is cancelled (no prompter can answer on the test's bus). The window shows
// the opening page meanwhile, then says that the keyring did not open, in the language, with only
// "Try again": there is no data to erase. Nothing is written.
TEST_F(AppOnX11, ACancelledKeyringOnTheFirstStartSaysSoAndOffersOnlyTryAgain) {
  SessionBus bus(SessionBus::Services::none);
  ASSERT_FALSE(bus.address().isEmpty());
  Keyring fresh(bus, Keyring::Login::none);
  ASSERT_TRUE(fresh.error().isEmpty()) << fresh.error().toStdString();
  for (const char *language : {"en", "vi"}) {
    SCOPED_TRACE(language);
    Launch::Options options = this->options();
    options.bus = &bus;
    options.language = language;
    Launch run(_staged, home(), options);
    ASSERT_TRUE(run.says("brimgorn: the store did not open (keyring refused)")) << run.lines().join('\n').toStdString();
    const QString title =
        QString::fromUtf8(language == std::string("vi") ? "Kho khóa chưa mở" : "Your keyring didn't open");
    EXPECT_TRUE(run.says("brimgorn: the open-failure screen shows \"" + title + "\" with Try again only"))
        << run.lines().join('\n').toStdString();
    run.screenshot(QStringLiteral("keyring-refused-%1").arg(language));
    EXPECT_FALSE(QFile::exists(run.database())) << "no database without its key";
    EXPECT_TRUE(fresh.items(kKeyItem).isEmpty());
    run.stop();
  }
}

// The desktop's settings portal as far as the appearance goes: it answers the colour scheme and
// announces a change as xdg-desktop-portal does.
class AppearancePortal : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

 public:
  explicit AppearancePortal(const SessionBus &bus) : _bus(bus.connect("appearance-portal")) {
    _registered = _bus.registerObject(kPath, this, QDBusConnection::ExportAllSlots) &&
                  _bus.registerService("org.freedesktop.portal.Desktop");
  }
  ~AppearancePortal() override {
    _bus.unregisterService("org.freedesktop.portal.Desktop");
    _bus.unregisterObject(kPath);
    QDBusConnection::disconnectFromBus("appearance-portal");
  }
  bool registered() const { return _registered; }
  void announce(uint value) {
    scheme = value;
    QDBusMessage signal = QDBusMessage::createSignal(kPath, "org.freedesktop.portal.Settings", "SettingChanged");
    signal << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme")
           << QVariant::fromValue(QDBusVariant(QVariant::fromValue(value)));
    _bus.send(signal);
  }

  uint scheme = 2;  // prefers light

 public Q_SLOTS:
  QDBusVariant Read(const QString &group, const QString &key) {
    if (group != "org.freedesktop.appearance" || key != "color-scheme") return QDBusVariant(QVariant(QString()));
    return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme))));
  }

 private:
  static constexpr const char *kPath = "/org/freedesktop/portal/desktop";
  QDBusConnection _bus;
  bool _registered = false;
};

// The desktop switching between light and dark while the program runs: the window follows each
// switch, as it follows the scheme it finds at its start. No time limit: a loaded machine took 1.7 s
// for a switch an idle one makes in 0.6.
TEST_F(AppOnX11, TheWindowFollowsTheDesktopsSwitchesBetweenLightAndDark) {
  AppearancePortal portal(*keyringBus);
  ASSERT_TRUE(portal.registered());
  Launch run(_staged, home(), options());
  ASSERT_NO_FATAL_FAILURE(skipFirstRun(run));
  ASSERT_TRUE(run.says("brimgorn: the home page shows page 0 (wide)")) << run.lines().join('\n').toStdString();
  const QString id = run.window();
  ASSERT_FALSE(id.isEmpty());
  // The window's background, below the header, at the right of the list area.
  auto lightness = [&] {
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(id.toULongLong()).toImage();
    return shot.pixelColor(shot.width() / 2, shot.height() - 20).lightness();
  };
  ASSERT_TRUE(waitFor([&] { return lightness() > 160; }, kWaitMs));
  run.screenshot("light");
  for (uint scheme : {1u, 0u, 1u}) {
    SCOPED_TRACE(scheme);
    portal.announce(scheme);
    EXPECT_TRUE(waitFor([&] { return scheme == 1 ? lightness() < 96 : lightness() > 160; }, kWaitMs));
  }
  run.screenshot("dark");
  run.stop();
}

// A first start shows first-run setup; Tiếng Việt and Start leave the Vietnamese starting lists in
// the store, and the add-task tip follows on the home page; the next start goes straight home.
TEST_F(AppOnX11, AFirstStartSetsUpTheListsInTheChosenLanguageAndTheNextGoesStraightHome) {
  QString database;
  {
    Launch first(_staged, home(), options());
    ASSERT_TRUE(first.says("brimgorn: the first-run page shows")) << first.lines().join('\n').toStdString();
    database = first.database();
    first.screenshot("first-run");
    // Next twice, then back from the main button to the last language, Tiếng Việt.
    first.press({"space"});
    first.press({"space"});
    first.press({"shift+Tab", "space"});
    ASSERT_TRUE(first.says("brimgorn: the interface speaks vi")) << first.lines().join('\n').toStdString();
    first.screenshot("first-run-vi");
    first.press({"Tab", "space"});
    ASSERT_TRUE(first.says("brimgorn: the home page shows page 0 (wide)")) << first.lines().join('\n').toStdString();
    ASSERT_TRUE(first.says("brimgorn: the addTask tip shows")) << first.lines().join('\n').toStdString();
    first.screenshot("add-task-tip");
    first.press({"ctrl+q"});
    EXPECT_TRUE(first.ends()) << first.lines().join('\n').toStdString();
  }
  QStringList names;
  ASSERT_TRUE(opensWith(database, storedKey(), &names));
  EXPECT_EQ(names, (QStringList{"Cá nhân", "Công việc"}));

  Launch again(_staged, home(), options());
  ASSERT_TRUE(again.says("brimgorn: the home page shows page 0 (wide)")) << again.lines().join('\n').toStdString();
  EXPECT_FALSE(again.lines().contains("brimgorn: the first-run page shows"));
  again.screenshot("second-start");
  again.stop();
}

// A new user's first session, ended each normal way: Ctrl+Q, SIGTERM (a session's end), and the
// window's close, which keeps the program running until the session ends. Each time the file is
// left whole without a log, and a real SQLCipher 4 reads every list and task from it; while the
// program runs, the file and its log are SQLCipher's too.
TEST_F(AppOnX11, EveryNormalWayOutLeavesAFileThatARealSqlCipherReadsWhole) {
  GB_SKIP_WITHOUT(sqlcipherMissing());
  // Skip made the starting lists, "New list" two more of the same names.
  const Contents expected{{"Personal", "Personal", "Work", "Work"}, {"Buy milk", "Call Lan", "Water the plants"}, "ok"};
  QString database;
  QByteArray key;
  auto readsWhole = [&](const char *how) {
    SCOPED_TRACE(how);
    EXPECT_FALSE(QFile::exists(database + "-shm")) << "a shared index was left";
    EXPECT_FALSE(QFile::exists(database + "-wal") && QFileInfo(database + "-wal").size() > 0) << "a log was left";
    QString error;
    const std::optional<Contents> seen = sqlcipherReads(database, key, error);
    ASSERT_TRUE(seen) << error.toStdString();
    EXPECT_EQ(*seen, expected);
  };

  {
    Launch first(_staged, home(), options());
    ASSERT_NO_FATAL_FAILURE(skipFirstRun(first));
    ASSERT_TRUE(first.says("brimgorn: the home page shows page 0 (wide)")) << first.lines().join('\n').toStdString();
    database = first.database();
    key = storedKey();
    // Two lists through "New list" (Ctrl+Shift+N), then three tasks through the quick-add sheet
    // (Ctrl+N), which stays open after Return.
    for (const char *name : {"Personal", "Work"}) {
      // The name prompt is a window of its own; the keys go to it once it shows. A start that
      // has not taken its shortcuts in yet lets the first press go by.
      bool prompted = false;
      for (int attempt = 0; attempt < 10 && !prompted; ++attempt) {
        first.press({"ctrl+shift+n"});
        prompted = waitFor([&] { return first.windows() == 2; }, kWaitMs / 10);
      }
      ASSERT_TRUE(prompted);
      first.type(QString::fromLatin1(name));
      desktop->xdotool({"key", "Return"});
      ASSERT_TRUE(waitFor([&] { return first.windows() == 1; }, kWaitMs));
    }
    // Until a reader of the running program's files finds what `enough` asks for.
    QString error;
    auto readerFinds = [&](const std::function<bool(const Contents &)> &enough) {
      return waitFor(
          [&] {
            auto seen = sqlcipherReads(database, key, error);
            return seen && enough(*seen);
          },
          kWaitMs);
    };
    ASSERT_TRUE(readerFinds([](const Contents &c) { return c.lists.size() == 4; })) << error.toStdString();
    first.screenshot("first-lists");
    ASSERT_TRUE(first.pressAndWaitForChange({"ctrl+n"}));
    for (const char *line : {"Buy milk tomorrow 9am", "Call Lan friday", "Water the plants"}) {
      first.type(QString::fromLatin1(line));
      first.press({"Return"});
    }
    EXPECT_TRUE(readerFinds([](const Contents &c) { return c.tasks.size() == 3; })) << error.toStdString();
    first.screenshot("three-tasks");
    first.press({"Escape"});
    first.press({"ctrl+q"});
    EXPECT_TRUE(first.ends()) << first.lines().join('\n').toStdString();
    EXPECT_TRUE(first.lines().contains("brimgorn: the store is closed")) << first.lines().join('\n').toStdString();
  }
  ASSERT_NO_FATAL_FAILURE(readsWhole("Ctrl+Q"));

  {
    Launch again(_staged, home(), options());
    ASSERT_TRUE(again.says("brimgorn: the home page shows page 0 (wide)")) << again.lines().join('\n').toStdString();
    again.screenshot("again");
    again.stop();
  }
  ASSERT_NO_FATAL_FAILURE(readsWhole("SIGTERM"));

  {
    Launch again(_staged, home(), options());
    ASSERT_TRUE(again.says("brimgorn: the home page shows page 0 (wide)")) << again.lines().join('\n').toStdString();
    again.press({"alt+F4"});
    ASSERT_TRUE(waitFor([&] { return again.windows() == 0; }, kWaitMs));
    EXPECT_TRUE(again.running()) << "closing the window leaves the program running";
    // Meanwhile the file and its log, as they are, are SQLCipher's.
    QString error;
    const std::optional<Contents> seen = sqlcipherReads(database, key, error);
    ASSERT_TRUE(seen) << error.toStdString();
    EXPECT_EQ(*seen, expected);
    again.stop();
  }
  ASSERT_NO_FATAL_FAILURE(readsWhole("the window closed, then SIGTERM"));
  EXPECT_TRUE(opensWith(database, key)) << "the program's own core opens it too";
}

// ---- Sync: three installations of the program, one account, the protocol test server ----

// The test server as a program: its address, and the codes it would have e-mailed.
class ServerProgram {
 public:
  ServerProgram() {
    testing::endWithParent(_process);
    _process.start(GB_TEST_SERVER_PATH, {"600"});
    waitFor([&] { return readLines(), !_url.isEmpty(); }, kWaitMs);
  }
  ~ServerProgram() {
    _process.closeWriteChannel();
    if (!_process.waitForFinished(kWaitMs)) testing::stop(_process, kWaitMs);
  }
  const QString &url() const { return _url; }
  // The latest code sent to `address`, once there is one.
  QString code(const QString &address) {
    QString found;
    waitFor(
        [&] {
          readLines();
          for (const QString &line : _lines) {
            const QStringList parts = line.split(' ');
            if (parts.size() == 3 && parts[0] == "code" && parts[1] == address) found = parts[2];
          }
          return !found.isEmpty();
        },
        kWaitMs);
    return found;
  }

 private:
  void readLines() {
    while (_process.canReadLine()) {
      const QString line = QString::fromUtf8(_process.readLine()).trimmed();
      if (_url.isEmpty()) {
        _url = line;
      } else {
        _lines << line;
      }
    }
  }

  QProcess _process;
  QString _url;
  QStringList _lines;
};

// A desktop session of its own for one installation: a session bus (the program's single-instance
// name is per bus) with an unlocked keyring and the accessibility bus a screen reader talks to.
// The launcher starts without the display, so that it leaves no address on the shared root window
// and each session's programs find their own bus, and with a runtime folder of its own for the
// bus's socket.
class Seat {
 public:
  Seat() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(_runtime.path().string()));
    environment.remove("DISPLAY");
    testing::endWithParent(_atspi);
    _atspi.setProcessEnvironment(environment);
    _atspi.start("/usr/libexec/at-spi-bus-launcher", {"--launch-immediately"});
  }
  ~Seat() { testing::stop(_atspi, kWaitMs); }

  SessionBus bus{SessionBus::Services::none};
  Keyring keyring{bus};

 private:
  gornbrim::testing::TempDir _runtime;
  QProcess _atspi;
};

std::optional<std::string> atspiMissing() {
  if (QFile::exists("/usr/libexec/at-spi-bus-launcher") &&
      QProcess::execute("/usr/bin/python3", {"-c", "import pyatspi"}) == 0 && gornbrim::testing::on_path("xclip")) {
    return std::nullopt;
  }
  return "at-spi2-core, python3-pyatspi and xclip are needed: run scripts/setup";
}

// A person at one installation: finds controls by their accessible names through AT-SPI, as a
// screen reader would, and clicks and types at them with xdotool.
class Person {
 public:
  Person(Launch &run, Seat &seat) : _run(run), _seat(seat) {}

  // Where AT-SPI finds the control now (e2e_atspi.py's `where`/`field`), in screen pixels.
  std::optional<QRect> locate(const QStringList &query) {
    const std::optional<QByteArray> said = ask(query);
    const QStringList box = said ? QString::fromUtf8(*said).split(' ') : QStringList();
    if (box.size() != 4) return std::nullopt;
    return QRect(box[0].toInt(), box[1].toInt(), box[2].toInt(), box[3].toInt());
  }
  // Every name on screen, for a failure's message.
  std::string names() { return ask({"names"}).value_or("(no answer)").toStdString(); }
  // The names on screen that start with `prefix` (from the "role: name | description" lines).
  QStringList namesStarting(const QString &prefix) {
    QStringList found;
    for (const QString &line : QString::fromUtf8(ask({"names"}).value_or(QByteArray())).split('\n')) {
      const qsizetype colon = line.indexOf(QLatin1String(": "));
      const QString name = colon < 0 ? QString() : line.mid(colon + 2).section(QStringLiteral(" | "), 0, 0);
      if (name.startsWith(prefix)) found << name;
    }
    return found;
  }

  // Waits until the control shows; where it is.
  std::optional<QRect> sees(const QStringList &query) {
    std::optional<QRect> found;
    waitFor([&] { return (found = locate(query)).has_value(); }, kWaitMs);
    return found;
  }
  ::testing::AssertionResult shows(const QString &name) {
    if (sees({"where", name})) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no \"" << name.toStdString() << "\" among\n" << names();
  }

  // Clicks the middle of the control named `name` (of `role`, if given) once it shows, scrolled
  // into the window first.
  ::testing::AssertionResult click(const QString &name, const QString &role = {}) {
    QStringList query{"where", name};
    if (!role.isEmpty()) query << role;
    const std::optional<QRect> box = inView(query);
    if (!box) return ::testing::AssertionFailure() << "no \"" << name.toStdString() << "\" to click among\n" << names();
    clickAt(box->center());
    return ::testing::AssertionSuccess();
  }
  // Types `text` into the field the caption `caption` labels.
  ::testing::AssertionResult fill(const QString &caption, const QString &text) {
    const std::optional<QRect> box = inView({"field", caption});
    if (!box) return ::testing::AssertionFailure() << "no field \"" << caption.toStdString() << "\" among\n" << names();
    clickAt(box->center());
    desktop->xdotool({"key", "ctrl+a", "BackSpace"});
    _run.type(text);
    return ::testing::AssertionSuccess();
  }

 private:
  // e2e_atspi.py's answer on this seat's buses, or nothing when it found nothing.
  std::optional<QByteArray> ask(const QStringList &arguments) {
    QProcess python;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUS_SESSION_BUS_ADDRESS", _seat.bus.address());
    environment.remove("DISPLAY");
    environment.remove("AT_SPI_BUS_ADDRESS");
    python.setProcessEnvironment(environment);
    python.start("/usr/bin/python3",
                 QStringList{QString::fromStdString(gornbrim::testing::source_path("app/e2e_atspi.py").string()),
                             QString::number(_run.pid())} +
                     arguments);
    if (!python.waitForFinished(kWaitMs) || python.exitCode() != 0) return std::nullopt;
    return python.readAllStandardOutput();
  }
  // The window's place on the screen.
  QRect windowBox() {
    QRect box;
    for (const QString &line : desktop->xdotool({"getwindowgeometry", "--shell", _run.window()}).split('\n')) {
      const QString value = line.section('=', 1);
      if (line.startsWith("X=")) box.moveLeft(value.toInt());
      if (line.startsWith("Y=")) box.moveTop(value.toInt());
      if (line.startsWith("WIDTH=")) box.setWidth(value.toInt());
      if (line.startsWith("HEIGHT=")) box.setHeight(value.toInt());
    }
    return box;
  }
  // The control once it shows, after turning the mouse wheel over the window until its middle is
  // inside the window, as a person scrolls to a row below the fold.
  std::optional<QRect> inView(const QStringList &query) {
    std::optional<QRect> box = sees(query);
    const QRect window = windowBox();
    if (box && !window.contains(box->center())) desktop->xdotool({"windowactivate", "--sync", _run.window()});
    for (int turn = 0; box && !window.contains(box->center()) && turn < 40; ++turn) {
      desktop->xdotool({"mousemove", QString::number(window.center().x()), QString::number(window.center().y()),
                        "click", box->center().y() > window.bottom() ? "5" : "4"});
      box = sees(query);
    }
    return box;
  }
  void clickAt(QPoint point) {
    desktop->xdotool(QStringList{"windowactivate", "--sync", _run.window()});
    desktop->xdotool({"mousemove", QString::number(point.x()), QString::number(point.y()), "click", "1"});
  }

  Launch &_run;
  Seat &_seat;
};

// xclip on the display's clipboard with `arguments`, given `input`; what it printed, or nothing
// when it failed.
std::optional<QByteArray> xclip(const QStringList &arguments, const QByteArray &input = {}) {
  QProcess xclip;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  desktop->addTo(environment);
  xclip.setProcessEnvironment(environment);
  xclip.start("xclip", arguments + QStringList{"-selection", "clipboard"});
  xclip.write(input);
  xclip.closeWriteChannel();
  if (!xclip.waitForFinished(kWaitMs) || xclip.exitCode() != 0) return std::nullopt;
  return xclip.readAllStandardOutput();
}

// The clipboard's text, as another program on the display pastes it.
QString clipboardText() { return QString::fromUtf8(xclip({"-o"}).value_or(QByteArray())).trimmed(); }

// Puts `text` on the clipboard from another program on the display (xclip serves it from the
// background until something else takes the clipboard, or the display ends).
bool toClipboard(const QString &text) { return xclip({"-i"}, text.toUtf8()).has_value(); }

// The live tasks' titles in a closed store, read through the shipped core with its key item's
// text, sorted.
QStringList taskTitlesIn(const QString &path, const QByteArray &key) {
  namespace fn = gornbrim::bridge::fn;
  if (const std::optional<std::string> refused = openShipped(path, key)) {
    return {QString::fromStdString("cannot open: " + *refused)};
  }
  gornbrim::testing::CoreLibrary &core = gornbrim::testing::CoreLibrary::shipped();
  QStringList titles;
  auto lists = core.call<fn::get_lists>();
  for (const auto &list : lists.ok() ? lists.value() : decltype(lists.value()){}) {
    auto tasks = core.call<fn::get_tasks>({.list_id = list.id, .include_done = true});
    if (!tasks.ok()) continue;
    for (const auto &task : tasks.value()) titles << QString::fromStdString(task.title);
  }
  core.call<fn::close_store>();
  titles.sort();
  return titles;
}

// Opens the program's store in this process, as the account's existing device plays it.
std::optional<gornbrim::Store> openStore(const QString &path, const QByteArray &key) {
  QByteArray raw = QByteArray::fromBase64(key);
  if (raw.size() != static_cast<qsizetype>(gornbrim::DbKey::size)) return std::nullopt;
  auto database = gornbrim::Database::open(path.toStdString(),
                                           gornbrim::DbKey::from_bytes(std::span<std::uint8_t, gornbrim::DbKey::size>(
                                               reinterpret_cast<std::uint8_t *>(raw.data()), gornbrim::DbKey::size)));
  if (!database) return std::nullopt;
  auto store = gornbrim::Store::open(std::move(*database));
  if (!store) return std::nullopt;
  return std::move(*store);
}

class SyncOnX11 : public AppOnX11 {
 protected:
  void SetUp() override { GB_SKIP_WITHOUT(atspiMissing()); }

  Launch::Options seated(Seat &seat) {
    Launch::Options made;
    made.bus = &seat.bus;
    made.accessible = true;
    return made;
  }
  // A fresh installation as far as the sync rows: first-run setup passed with Skip, the home page
  // (`home`, the line it logs), the settings, "Turn on sync".
  void turnOnSyncFromAFreshStart(Launch &run, Person &person, const QString &home) {
    ASSERT_NO_FATAL_FAILURE(skipFirstRun(run));
    ASSERT_TRUE(run.says(home)) << run.lines().join('\n').toStdString();
    ASSERT_NO_FATAL_FAILURE(openSettings(run, person));
    ASSERT_TRUE(person.click("Turn on sync"));
  }
  // Opens the settings (Ctrl+,), the page that carries the sync rows. A start that has not taken
  // its shortcuts in yet lets the first press go by.
  void openSettings(Launch &run, Person &person) {
    bool open = false;
    for (int attempt = 0; attempt < 10 && !open; ++attempt) {
      run.press({"ctrl+comma"});
      open = waitFor([&] { return person.locate({"where", "Appearance"}).has_value(); }, kWaitMs / 10);
    }
    ASSERT_TRUE(open) << person.names();
  }
  // A task through the quick-add sheet (Ctrl+N) over "All", closed again once the task shows.
  void addTask(Launch &run, Person &person, const QString &title) {
    ASSERT_TRUE(person.click("All", "check box"));
    // A task needs a list: on a device without one, a list first, through its name prompt (a
    // window of its own).
    if (person.locate({"where", "Create your first lists"})) {
      bool prompted = false;
      for (int attempt = 0; attempt < 10 && !prompted; ++attempt) {
        run.press({"ctrl+shift+n"});
        prompted = waitFor([&] { return run.windows() == 2; }, kWaitMs / 10);
      }
      ASSERT_TRUE(prompted);
      run.type("Groceries");
      desktop->xdotool({"key", "Return"});
      ASSERT_TRUE(waitFor([&] { return run.windows() == 1; }, kWaitMs));
    }
    ASSERT_TRUE(run.pressAndWaitForChange({"ctrl+n"}));
    // A letter the keyboard lacks, xdotool maps onto a spare key for the moment, and the program
    // may read the key before the new map: such a title goes in as a person pastes it.
    bool plain = true;
    for (const QChar character : title) plain = plain && character.unicode() < 0x80;
    if (plain) {
      run.type(title);
    } else {
      ASSERT_TRUE(toClipboard(title));
      run.press({"ctrl+v"});
    }
    run.press({"Return"});
    ASSERT_TRUE(person.shows(title));
    run.press({"Escape"});
  }
  // "Sync now", then a report on screen once no run goes on: the button hides while one runs. (Its
  // report may read as the one before it, so the text alone does not tell.)
  void syncNow(Launch &run, Person &person) {
    ASSERT_NO_FATAL_FAILURE(openSettings(run, person));
    ASSERT_TRUE(person.click("Sync now"));
    EXPECT_TRUE(waitFor(
        [&] {
          return !person.namesStarting(QStringLiteral("Synced: received")).isEmpty() &&
                 person.locate({"where", "Sync now", "push button"}).has_value();
        },
        kWaitMs))
        << person.names();
  }
  void quit(Launch &run) {
    run.press({"ctrl+q"});
    EXPECT_TRUE(run.ends()) << run.lines().join('\n').toStdString();
  }

  const QString address = "lan@example.com";
  const QString passphrase = "copper kettle by the quiet window #7";
};

TEST_F(SyncOnX11, ThreeDevicesJoinOneAccountAndHoldTheSameTasks) {
  ServerProgram server;
  ASSERT_FALSE(server.url().isEmpty());
  Seat seatA, seatB, seatC;
  const QString homeA = _staged.scratch("a"), homeB = _staged.scratch("b"), homeC = _staged.scratch("c");
  QStringList secrets{passphrase};
  QStringList stderrLines;

  // 1. A turns sync on: a new account on the server under "Advanced".
  Launch a(_staged, homeA, seated(seatA));
  Person atA(a, seatA);
  ASSERT_NO_FATAL_FAILURE(
      turnOnSyncFromAFreshStart(a, atA, QStringLiteral("brimgorn: the home page shows page 0 (wide)")));
  ASSERT_TRUE(atA.click("Create account", "page tab"));
  ASSERT_TRUE(atA.fill("Email", address));
  ASSERT_TRUE(atA.fill("Passphrase", passphrase));
  ASSERT_TRUE(atA.fill("Repeat passphrase", passphrase));
  ASSERT_TRUE(atA.click("Advanced"));
  ASSERT_TRUE(atA.fill("Server address", server.url()));
  a.screenshot("1-register");
  ASSERT_TRUE(atA.click("Send code"));
  const QString code = server.code(address);
  ASSERT_EQ(code.size(), 6);
  ASSERT_TRUE(atA.fill("Verification code", code));
  ASSERT_TRUE(atA.click("Continue", "push button"));
  ASSERT_TRUE(atA.click("Copy", "push button"));
  const QString recoveryKey = clipboardText();
  ASSERT_FALSE(recoveryKey.isEmpty());
  secrets << recoveryKey;
  a.screenshot("1-recovery-key");
  ASSERT_TRUE(atA.click("I saved my recovery key"));
  ASSERT_TRUE(atA.click("Continue", "push button"));
  const QStringList groups = recoveryKey.split('-');
  int typed = 0;
  for (int i = 0; i < groups.size(); ++i) {
    const QString caption = QStringLiteral("Group %1").arg(i + 1);
    if (!atA.locate({"field", caption})) continue;
    ASSERT_TRUE(atA.fill(caption, groups[i]));
    ++typed;
  }
  ASSERT_EQ(typed, 2) << atA.names();
  ASSERT_TRUE(atA.click("Create account", "push button"));
  ASSERT_TRUE(atA.shows("Sync is on."));
  a.screenshot("1-sync-on");
  ASSERT_NO_FATAL_FAILURE(addTask(a, atA, "Buy milk"));
  a.screenshot("1-buy-milk");
  ASSERT_NO_FATAL_FAILURE(syncNow(a, atA));

  // 2. B, beside A, signs in with the passphrase. A's window goes down to the panel meanwhile,
  // as a person sets one window aside to work in the other.
  const QString windowA = a.window();
  desktop->xdotool({"windowminimize", "--sync", windowA});
  {
    Launch b(_staged, homeB, seated(seatB));
    Person atB(b, seatB);
    ASSERT_NO_FATAL_FAILURE(turnOnSyncFromAFreshStart(b, atB, QStringLiteral("brimgorn: the home page shows page 0")));
    ASSERT_TRUE(atB.click("Sign in", "page tab"));
    ASSERT_TRUE(atB.fill("Email", address));
    ASSERT_TRUE(atB.fill("Passphrase", passphrase));
    ASSERT_TRUE(atB.click("Advanced"));
    ASSERT_TRUE(atB.fill("Server address", server.url()));
    ASSERT_TRUE(atB.click("Sign in", "push button"));
    ASSERT_TRUE(atB.shows("Up to date"));
    b.screenshot("2-signed-in");
    ASSERT_NO_FATAL_FAILURE(addTask(b, atB, QStringLiteral("Mua sữa cho mẹ")));
    ASSERT_NO_FATAL_FAILURE(syncNow(b, atB));
    b.screenshot("2-synced");
    ASSERT_NO_FATAL_FAILURE(quit(b));
    stderrLines << b.lines();
  }

  // 3. B's store plays the existing device; C signs in with it.
  const QByteArray keyB = storedKey(seatB.keyring);
  ASSERT_EQ(keyB.size(), 44);
  std::optional<gornbrim::Store> existing = openStore(homeB + "/data/brimgorn/brimgorn/gornbrim.db", keyB);
  ASSERT_TRUE(existing.has_value());
  gornbrim::testing::AccountClient client{QUrl(server.url())};
  {
    Launch c(_staged, homeC, seated(seatC));
    Person atC(c, seatC);
    ASSERT_NO_FATAL_FAILURE(turnOnSyncFromAFreshStart(c, atC, QStringLiteral("brimgorn: the home page shows page 0")));
    ASSERT_TRUE(atC.click("Sign in", "page tab"));
    ASSERT_TRUE(atC.click("Advanced"));
    ASSERT_TRUE(atC.fill("Server address", server.url()));
    ASSERT_TRUE(atC.click("Sign in with another device", "push button"));
    ASSERT_TRUE(atC.shows("Pairing code for this device"));
    std::optional<std::string> payload;
    ASSERT_TRUE(waitFor([&] { return (payload = testing::readQr(c.grab())).has_value(); }, kWaitMs));
    c.screenshot("3-qr");
    auto scanned = gornbrim::sync::ExistingSide::scan(*payload);
    ASSERT_TRUE(scanned.has_value());
    ASSERT_TRUE(client.post_to_mailbox(scanned->side.pair_qr().session, scanned->hello).has_value());
    // The code C shows is read out character by character.
    const QString expected = QString::fromStdString(scanned->side.session().code());
    QStringList characters;
    for (const QChar character : expected) characters << QString(character);
    ASSERT_TRUE(atC.shows(characters.join(' ')));
    c.screenshot("3-code");
    ASSERT_TRUE(client.approve_pairing(*existing, scanned->side, passphrase.toStdString()).has_value());
    ASSERT_TRUE(atC.shows("Up to date"));
    c.screenshot("3-signed-in");
    ASSERT_NO_FATAL_FAILURE(quit(c));
    stderrLines << c.lines();
  }

  // 4. A syncs; the server lists three devices.
  desktop->xdotool({"windowactivate", "--sync", windowA});
  ASSERT_NO_FATAL_FAILURE(syncNow(a, atA));
  a.screenshot("4-synced");
  ASSERT_NO_FATAL_FAILURE(quit(a));
  stderrLines << a.lines();
  auto devices = client.devices(*existing);
  ASSERT_TRUE(devices.has_value());
  EXPECT_EQ(devices->size(), 3u);
  existing.reset();

  const QStringList both{"Buy milk", QStringLiteral("Mua sữa cho mẹ")};
  for (auto [home, seat] : {std::pair{homeA, &seatA}, std::pair{homeB, &seatB}, std::pair{homeC, &seatC}}) {
    const QByteArray key = storedKey(seat->keyring);
    ASSERT_EQ(key.size(), 44);
    const QString database = home + "/data/brimgorn/brimgorn/gornbrim.db";
    EXPECT_EQ(taskTitlesIn(database, key), both) << home.toStdString();
    expectNoSecretIn(stderrLines, key);
    // Each device's own access token, as its store keeps it.
    std::optional<gornbrim::Store> store = openStore(database, key);
    ASSERT_TRUE(store.has_value()) << home.toStdString();
    const QByteArray token = gornbrim::testing::access_token(*store);
    EXPECT_FALSE(token.isEmpty()) << home.toStdString();
    secrets << QString::fromLatin1(token);
  }
  for (const QString &line : stderrLines) {
    for (const QString &secret : secrets)
      EXPECT_FALSE(!secret.isEmpty() && line.contains(secret)) << line.toStdString();
  }
}

}  // namespace

class Buses : public ::testing::Environment {
 public:
  void SetUp() override {
    _keyringBus = std::make_unique<SessionBus>(SessionBus::Services::none);
    _bareBus = std::make_unique<SessionBus>(SessionBus::Services::none);
    ASSERT_FALSE(_keyringBus->address().isEmpty() || _bareBus->address().isEmpty()) << "no dbus-daemon";
    _keyring = std::make_unique<Keyring>(*_keyringBus);
    ASSERT_TRUE(_keyring->error().isEmpty()) << _keyring->error().toStdString();
    keyringBus = _keyringBus.get();
    bareBus = _bareBus.get();
    keyring = _keyring.get();
  }
  void TearDown() override {
    keyring = nullptr;
    _keyring.reset();
    _keyringBus.reset();
    _bareBus.reset();
  }

 private:
  std::unique_ptr<SessionBus> _keyringBus, _bareBus;
  std::unique_ptr<Keyring> _keyring;
};

}  // namespace brimgorn

int main(int argc, char **argv) {
  ::testing::AddGlobalTestEnvironment(new brimgorn::Buses);
  return brimgorn::testing::runTestsOnPrivateDesktop(argc, argv, brimgorn::desktop);
}

#include "app_e2e_test.moc"
