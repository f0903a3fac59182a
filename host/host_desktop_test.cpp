// The host's channels and the focus panel on a real desktop: a private X display with the openbox
// window manager, a private session bus with a stand-in settings portal, xclip as another program
// on the clipboard, and gnome-keyring as the Secret Service. The windows are this process's own.

#include <qt6keychain/keychain.h>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusVariant>
#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QVariantMap>
#include <QWidget>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include "host/focus_panel_host.h"
#include "host/local_channel_hub.h"
#include "host/login_keychain.h"
#include "host/secret_clipboard_host.h"
#include "host/window_host.h"
#include "tests/support/host/channel_calls.h"
#include "tests/support/host/desktop_main.h"
#include "tests/support/temp_dir.h"

namespace brimgorn::host {
namespace {

using testing::callHost;
using testing::isNothing;
using testing::waitFor;

// Made by main before any test runs: the display this process draws on.
testing::XSession *desktop = nullptr;

// Generous: CI runs on a busy two-core machine, and a wait only lasts this long when a test fails.
constexpr int kWaitMs = 60000;

// A shown window of this process, and the interface layer's side of a hub.
class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    _window = std::make_unique<QWidget>();
    _window->setWindowTitle("Brimgorn");
    _window->setGeometry(300, 200, 900, 600);
    _window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(_window.get(), kWaitMs));
    activate(*_window);
  }

  static QString id(const QWidget &window) { return QString::number(window.winId()); }

  static void activate(QWidget &window) {
    desktop->xdotool({"windowactivate", "--sync", id(window)});
    ASSERT_TRUE(waitFor([&] { return window.isActiveWindow(); }, kWaitMs));
  }

  // Where the X server has the window's client area.
  static QRect onScreen(const QWidget &window) {
    const QString shell = desktop->xdotool({"getwindowgeometry", "--shell", id(window)});
    auto value = [&](const char *name) {
      return QRegularExpression(QStringLiteral("%1=(-?\\d+)").arg(name)).match(shell).captured(1).toInt();
    };
    return {value("X"), value("Y"), value("WIDTH"), value("HEIGHT")};
  }

  LocalChannelHub _hub;
  std::unique_ptr<QWidget> _window;
};

// --- The window channel ---------------------------------------------------------------------

class WindowOnX11 : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    WindowChannel::install(_hub.host(), *_window);
  }
  ChannelReply call(const QString &method, const QVariant &arguments = {}) {
    return callHost(_hub, WindowChannel::kChannel, method, arguments, kWaitMs);
  }

  // A property of the window as the X server has it; null when it has none.
  QByteArray property(const char *name) const {
    xcb_connection_t *connection = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, xcb_window_t(_window->winId()), atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 64),
        nullptr);
    QByteArray value;
    if (reply && reply->type != XCB_ATOM_NONE) {
      value =
          QByteArray(static_cast<const char *>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
    }
    free(reply);
    return value;
  }
  static xcb_atom_t atom(const char *name) {
    xcb_connection_t *connection = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name), nullptr);
    const xcb_atom_t atom = reply->atom;
    free(reply);
    return atom;
  }

  // Minimised and maximised, as the window manager has set them (_NET_WM_STATE).
  Qt::WindowStates managedState() const {
    const QByteArray bytes = property("_NET_WM_STATE");
    QList<xcb_atom_t> atoms(bytes.size() / qsizetype(sizeof(xcb_atom_t)));
    std::memcpy(atoms.data(), bytes.constData(), size_t(atoms.size()) * sizeof(xcb_atom_t));
    Qt::WindowStates state;
    if (atoms.contains(atom("_NET_WM_STATE_HIDDEN"))) state |= Qt::WindowMinimized;
    if (atoms.contains(atom("_NET_WM_STATE_MAXIMIZED_VERT")) && atoms.contains(atom("_NET_WM_STATE_MAXIMIZED_HORZ"))) {
      state |= Qt::WindowMaximized;
    }
    return state;
  }
  // Both the program and the window manager have the window in `state`.
  bool settledIn(Qt::WindowStates state) const {
    return (_window->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) == state && managedState() == state;
  }
};

TEST_F(WindowOnX11, DragMovesTheWindowWithThePointerOnlyWhileAButtonIsDown) {
  const QRect start = onScreen(*_window);
  desktop->xdotool({"mousemove", "--sync", QString::number(start.x() + 450), QString::number(start.y() + 20)});

  // No button: the window stays where it is while the pointer moves on. No wait proves that a move
  // will never come; a slow window manager only makes this check weaker.
  EXPECT_TRUE(isNothing(call("drag")));
  desktop->xdotool({"mousemove_relative", "--sync", "120", "70"});
  desktop->xdotool({"mousemove_relative", "--sync", "--", "-120", "-70"});
  EXPECT_EQ(onScreen(*_window), start);

  desktop->xdotool({"mousedown", "1"});
  ASSERT_TRUE(waitFor([] { return QGuiApplication::mouseButtons().testFlag(Qt::LeftButton); }, kWaitMs));
  EXPECT_TRUE(isNothing(call("drag")));
  for (int step = 0; step < 4; ++step) desktop->xdotool({"mousemove_relative", "--sync", "50", "30"});
  const QRect moved = start.translated(200, 120);
  EXPECT_TRUE(waitFor([&] { return onScreen(*_window) == moved; }, kWaitMs))
      << "at " << ::testing::PrintToString(onScreen(*_window));
  desktop->xdotool({"mouseup", "1"});

  // Released: the pointer goes on alone.
  desktop->xdotool({"mousemove_relative", "--sync", "100", "100"});
  EXPECT_EQ(onScreen(*_window), moved);
}

// The settings portal's Settings interface, answering the title-bar double-click setting.
class FakePortal final : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

 public:
  // None: the portal knows no such setting.
  std::optional<QString> action;

 public slots:
  QDBusVariant Read(const QString &group, const QString &key) {
    if (!action || group != "org.gnome.desktop.wm.preferences" || key != "action-double-click-titlebar") {
      sendErrorReply("org.freedesktop.portal.Error.NotFound", "Requested setting not found");
      return {};
    }
    // As the portal's Read answers: a variant in a variant.
    return QDBusVariant(QVariant::fromValue(QDBusVariant(*action)));
  }
};

TEST_F(WindowOnX11, DoubleClickDoesWhatTheDesktopsSettingSays) {
  FakePortal portal;
  QDBusConnection bus = QDBusConnection::sessionBus();
  ASSERT_TRUE(bus.registerObject("/org/freedesktop/portal/desktop", &portal, QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(bus.registerService("org.freedesktop.portal.Desktop"));

  auto doubleClickGives = [&](Qt::WindowStates expected) {
    EXPECT_TRUE(isNothing(call("doubleClick")));
    EXPECT_TRUE(waitFor([&] { return settledIn(expected); }, kWaitMs))
        << "state " << int(_window->windowState()) << ", managed " << int(managedState());
  };
  struct Case {
    const char *name;
    std::optional<QString> action;
    Qt::WindowStates from, to;
  };
  for (const Case &c : std::initializer_list<Case>{
           {"minimize", "minimize", Qt::WindowNoState, Qt::WindowMinimized},
           {"none", "none", Qt::WindowNoState, Qt::WindowNoState},
           {"toggle-maximize", "toggle-maximize", Qt::WindowNoState, Qt::WindowMaximized},
           {"toggle-maximize back", "toggle-maximize", Qt::WindowMaximized, Qt::WindowNoState},
           {"none while maximised", "none", Qt::WindowMaximized, Qt::WindowMaximized},
           {"lower", "lower", Qt::WindowNoState, Qt::WindowMaximized},
           {"menu", "menu", Qt::WindowMaximized, Qt::WindowNoState},
           {"no such setting", std::nullopt, Qt::WindowNoState, Qt::WindowMaximized},
       }) {
    SCOPED_TRACE(c.name);
    portal.action = c.action;
    _window->setWindowState(c.from);
    activate(*_window);
    ASSERT_TRUE(waitFor([&] { return settledIn(c.from); }, kWaitMs));
    doubleClickGives(c.to);
  }

  // No portal on the bus at all: maximised back and forth.
  ASSERT_TRUE(bus.unregisterService("org.freedesktop.portal.Desktop"));
  bus.unregisterObject("/org/freedesktop/portal/desktop");
  _window->setWindowState(Qt::WindowNoState);
  ASSERT_TRUE(waitFor([&] { return settledIn(Qt::WindowNoState); }, kWaitMs));
  doubleClickGives(Qt::WindowMaximized);
  doubleClickGives(Qt::WindowNoState);
}

TEST_F(WindowOnX11, AppearanceSetsAndRemovesTheThemeVariant) {
  EXPECT_TRUE(property("_GTK_THEME_VARIANT").isNull());
  struct Case {
    QVariant appearance;
    QByteArray variant;
  };
  for (const Case &c : std::initializer_list<Case>{{"dark", "dark"},
                                                   {"light", "light"},
                                                   {"sepia", {}},
                                                   {"dark", "dark"},
                                                   {QVariant(), {}},
                                                   {"light", "light"},
                                                   {QVariant(1), {}},
                                                   {"dark", "dark"},
                                                   {"Dark", {}}}) {
    SCOPED_TRACE(c.appearance.toString().toStdString());
    EXPECT_TRUE(isNothing(call("appearance", c.appearance)));
    EXPECT_EQ(property("_GTK_THEME_VARIANT"), c.variant);
  }
}

// --- The secret clipboard, read by another X client ------------------------------------------

class ClipboardOnX11 : public ::testing::Test {
 protected:
  ~ClipboardOnX11() override { testing::stop(_owner); }

  ChannelReply call(const QString &method, const QVariant &arguments = {}) {
    return callHost(_hub, SecretClipboard::kChannel, method, arguments, kWaitMs);
  }

  // Runs xclip with these arguments and answers what it printed, or nothing when it failed. The
  // event loop runs meanwhile: this process may be the owner that xclip asks.
  static std::optional<QByteArray> xclip(const QStringList &arguments) {
    QProcess process;
    testing::endWithParent(process);
    process.start("xclip", arguments);
    if (!process.waitForStarted(kWaitMs)) return std::nullopt;
    process.closeWriteChannel();
    if (!waitFor([&] { return process.state() == QProcess::NotRunning; }, kWaitMs)) return std::nullopt;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return std::nullopt;
    return process.readAllStandardOutput();
  }
  static std::optional<QByteArray> pasted(const QString &target = "UTF8_STRING") {
    return xclip({"-o", "-selection", "clipboard", "-target", target});
  }

  // xclip copies `text` as a person would with another program, and keeps serving it until
  // another program takes the clipboard.
  void copyElsewhere(const QByteArray &text) {
    testing::stop(_owner);
    testing::endWithParent(_owner);
    _owner.start("xclip", {"-quiet", "-selection", "clipboard", "-in"});
    ASSERT_TRUE(_owner.waitForStarted(kWaitMs));
    _owner.write(text);
    _owner.closeWriteChannel();
    ASSERT_TRUE(waitFor([&] { return pasted() == text; }, kWaitMs));
  }

  LocalChannelHub _hub;
  QObject _parent;
  SecretClipboard *_clipboard = new SecretClipboard(_hub.host(), &_parent);
  QProcess _owner;
};

TEST_F(ClipboardOnX11, AnotherProgramSeesTheSecretWithItsTypesUntilItIsCleared) {
  ASSERT_TRUE(isNothing(call("copySecret", QVariantMap{{"text", "hunter2 ✓"}, {"seconds", 60}})));
  EXPECT_EQ(pasted(), QByteArray("hunter2 ✓"));
  EXPECT_EQ(pasted("x-kde-passwordManagerHint"), QByteArray("secret"));
  const std::optional<QByteArray> targets = pasted("TARGETS");
  ASSERT_TRUE(targets);
  const QList<QByteArray> types = targets->split('\n');
  for (const char *type : {"x-kde-passwordManagerHint", "org.nspasteboard.ConcealedType",
                           "org.nspasteboard.TransientType", "com.brimgorn.app.secret", "UTF8_STRING", "text/plain"}) {
    EXPECT_TRUE(types.contains(type)) << type << " in " << targets->toStdString();
  }
  EXPECT_EQ(pasted("com.brimgorn.app.secret"), QByteArray());
  // Never the primary selection.
  EXPECT_NE(xclip({"-o", "-selection", "primary"}), QByteArray("hunter2 ✓"));

  EXPECT_TRUE(isNothing(call("clearSecret")));
  EXPECT_EQ(pasted(), std::nullopt);
}

TEST_F(ClipboardOnX11, WhatAnotherProgramCopiedSinceStays) {
  ASSERT_TRUE(isNothing(call("copySecret", QVariantMap{{"text", "hunter2"}})));
  copyElsewhere("a shopping list");
  EXPECT_TRUE(isNothing(call("clearSecret")));
  EXPECT_EQ(pasted(), QByteArray("a shopping list"));

  // A bad argument leaves it alone too.
  const ChannelReply reply = call("copySecret", QVariantMap{{"seconds", 60}});
  EXPECT_EQ(reply.errorCode(), "args");
  EXPECT_EQ(pasted(), QByteArray("a shopping list"));
}

TEST_F(ClipboardOnX11, TheSecretGoesAfterItsSeconds) {
  ASSERT_TRUE(isNothing(call("copySecret", QVariantMap{{"text", "hunter2"}, {"seconds", 0.5}})));
  EXPECT_TRUE(waitFor([] { return pasted() == std::nullopt; }, kWaitMs));

  // Replaced meanwhile: the time comes and the other text stays.
  ASSERT_TRUE(isNothing(call("copySecret", QVariantMap{{"text", "hunter2"}, {"seconds", 1}})));
  copyElsewhere("a shopping list");
  ASSERT_TRUE(waitFor([&] { return _clipboard->clearInMs() == -1; }, kWaitMs));
  EXPECT_EQ(pasted(), QByteArray("a shopping list"));
}

// Runs the application's event loop once, so it ends as the program does and says it is quitting.
void quitTheEventLoop() {
  QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
  QCoreApplication::exec();
}

TEST_F(ClipboardOnX11, QuittingTakesTheSecretAlongButNothingElse) {
  ASSERT_TRUE(isNothing(call("copySecret", QVariantMap{{"text", "hunter2"}, {"seconds", 60}})));
  ASSERT_EQ(pasted(), QByteArray("hunter2"));
  quitTheEventLoop();
  EXPECT_EQ(pasted(), std::nullopt);

  ASSERT_TRUE(isNothing(call("copySecret", QVariantMap{{"text", "hunter2"}, {"seconds", 60}})));
  copyElsewhere("a shopping list");
  quitTheEventLoop();
  EXPECT_EQ(pasted(), QByteArray("a shopping list"));
}

// --- The focus panel ------------------------------------------------------------------------

TEST_F(DesktopTest, TheFocusPanelStandsInForTheAwayWindowAndBringsItBack) {
  auto *focus = new FocusPanel(_hub.host(), *_window);
  const QVariantMap session{{"endsAtMs", QDateTime::currentMSecsSinceEpoch() + 25 * 60'000},
                            {"heading", "Đang tập trung"},
                            {"title", "Viết báo cáo quý"},
                            {"locked", false}};
  ASSERT_TRUE(isNothing(callHost(_hub, FocusPanel::kChannel, "session", session)));
  auto shows = [&] { return focus->panel() && focus->panel()->isVisible(); };
  EXPECT_FALSE(shows());

  desktop->xdotool({"windowminimize", "--sync", id(*_window)});
  ASSERT_TRUE(waitFor(shows, kWaitMs));
  const QRect place(FocusPanel::place(QGuiApplication::primaryScreen()->availableGeometry()), FocusPanel::kSize);
  EXPECT_EQ(place, QRect(1660, 20, 240, 72));
  EXPECT_TRUE(waitFor([&] { return onScreen(*focus->panel()) == place; }, kWaitMs))
      << "at " << ::testing::PrintToString(onScreen(*focus->panel()));
  EXPECT_NE(desktop->xdotool({"getactivewindow"}).trimmed(), id(*focus->panel())) << "the panel took the focus";

  // Only for people to look at.
  QDir().mkpath(GB_SCREENSHOT_DIR);
  QTest::qWait(200);
  EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(
      QDir(GB_SCREENSHOT_DIR).filePath("focus-panel-desktop.png")));

  // Restored: gone.
  activate(*_window);
  ASSERT_TRUE(waitFor([&] { return !shows(); }, kWaitMs));

  // Closed to the tray, with the window manager's close key: back.
  QGuiApplication::setQuitOnLastWindowClosed(false);
  // The close key goes to whichever window openbox has made active: wait until that is ours.
  ASSERT_TRUE(waitFor([&] { return desktop->xdotool({"getactivewindow"}).trimmed() == id(*_window); }, kWaitMs));
  desktop->xdotool({"key", "alt+F4"});
  ASSERT_TRUE(waitFor([&] { return !_window->isVisible(); }, kWaitMs));
  ASSERT_TRUE(waitFor(shows, kWaitMs));

  // A click on it brings the window back, in front and with the focus, and takes it away.
  const QPoint centre = place.center();
  desktop->xdotool({"mousemove", "--sync", QString::number(centre.x() - 40), QString::number(centre.y())});
  desktop->xdotool({"click", "1"});
  ASSERT_TRUE(
      waitFor([&] { return _window->isVisible() && !_window->isMinimized() && _window->isActiveWindow(); }, kWaitMs));
  EXPECT_TRUE(waitFor([&] { return !shows(); }, kWaitMs));
  // The window manager names the active window once it has handed over the focus.
  EXPECT_TRUE(waitFor([&] { return desktop->xdotool({"getactivewindow"}).trimmed() == id(*_window); }, kWaitMs))
      << desktop->xdotool({"getactivewindow"}).toStdString() << " is active, not " << id(*_window).toStdString();
}

// --- The login keychain with a real Secret Service ------------------------------------------

// gnome-keyring-daemon on this test's bus, its login keyring unlocked, its files in a folder of its own.
class GnomeKeyring {
 public:
  GnomeKeyring() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", QString::fromStdString((_dir / "data").string()));
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString((_dir / "runtime").string()));
    std::filesystem::create_directory(_dir / "runtime");
    std::filesystem::permissions(_dir / "runtime", std::filesystem::perms::owner_all);
    testing::endWithParent(_daemon);
    _daemon.setProcessEnvironment(environment);
    _daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    _daemon.start("gnome-keyring-daemon", {"--foreground", "--unlock", "--components=secrets"});
    // The login keyring's password, then the end of its input.
    _daemon.write("test password");
    _daemon.closeWriteChannel();
  }
  ~GnomeKeyring() { testing::stop(_daemon); }

  bool running() {
    return waitFor(
        [] { return QDBusConnection::sessionBus().interface()->isServiceRegistered("org.freedesktop.secrets"); },
        kWaitMs);
  }

 private:
  gornbrim::testing::TempDir _dir;
  QProcess _daemon;
};

// Runs a keychain job to its end; its error, QKeychain::NoError on success.
QKeychain::Error finish(QKeychain::Job &job) {
  bool done = false;
  QObject::connect(&job, &QKeychain::Job::finished, [&done] { done = true; });
  job.setAutoDelete(false);
  job.start();
  EXPECT_TRUE(waitFor([&] { return done; }, kWaitMs));
  return job.error();
}

TEST(LoginKeychainWithGnomeKeyring, DeleteLeavesTheDatabaseKeyWhereItIs) {
  GnomeKeyring keyring;
  ASSERT_TRUE(keyring.running());
  const QString key = QStringLiteral("q3Zb1mM0c5rQkE2n8yJ4VwXo7HtLpA9sDfGhUiKe6Ck=");
  QKeychain::WritePasswordJob write("brimgorn");
  write.setKey("gornbrim.db_key.v1");
  write.setTextData(key);
  ASSERT_EQ(finish(write), QKeychain::NoError) << write.errorString().toStdString();

  LocalChannelHub hub;
  LoginKeychain::install(hub.host());
  EXPECT_TRUE(isNothing(callHost(hub, LoginKeychain::kChannel, "delete",
                                 QVariantMap{{"account", "gornbrim.db_key.v1"}, {"service", "brimgorn"}})));

  QKeychain::ReadPasswordJob read("brimgorn");
  read.setKey("gornbrim.db_key.v1");
  ASSERT_EQ(finish(read), QKeychain::NoError) << read.errorString().toStdString();
  EXPECT_EQ(read.textData(), key);

  // The item can go, by the key store's own hand.
  QKeychain::DeletePasswordJob remove("brimgorn");
  remove.setKey("gornbrim.db_key.v1");
  ASSERT_EQ(finish(remove), QKeychain::NoError);
  QKeychain::ReadPasswordJob gone("brimgorn");
  gone.setKey("gornbrim.db_key.v1");
  EXPECT_EQ(finish(gone), QKeychain::EntryNotFound);
}

}  // namespace
}  // namespace brimgorn::host

int main(int argc, char **argv) {
  return brimgorn::testing::runTestsOnPrivateDesktop(argc, argv, brimgorn::host::desktop);
}

#include "host_desktop_test.moc"
