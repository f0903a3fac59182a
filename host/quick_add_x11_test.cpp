// Quick add from anywhere on a real X display with a window manager (Xvfb + openbox): brimgorn
// with a test interface layer on the real bridge client and core. The hot key's registration
// and refusal, the panel where a person sees it, typing tasks into the store, and the shortcut
// table against an outside description of the Mac keyboard on the X server's own keymap.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "host/mac_key_codes.h"
#include "host/quick_add_panel.h"
#include "tests/support/bridge_harness.h"
#include "tests/support/host/desktop_main.h"
#include "tests/support/host/host_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_session.h"

namespace brimgorn::host {
namespace {

using testing::waitFor;
using testing::XSession;
namespace fn = gornbrim::bridge::fn;

XSession *desktop = nullptr;
constexpr int kWaitMs = 60000;

// The test's own connection to the display, for what xdotool cannot do.
class XConnection {
 public:
  XConnection() : _connection(xcb_connect(nullptr, nullptr)) {
    _root = xcb_setup_roots_iterator(xcb_get_setup(_connection)).data->root;
    _symbols = xcb_key_symbols_alloc(_connection);
  }
  ~XConnection() {
    xcb_key_symbols_free(_symbols);
    xcb_disconnect(_connection);
  }

  xcb_connection_t *get() const { return _connection; }
  xcb_window_t root() const { return _root; }

  // The first key whose level-0 symbol is `keysym`.
  xcb_keycode_t keycodeOf(xcb_keysym_t keysym) {
    refresh();
    const xcb_setup_t *setup = xcb_get_setup(_connection);
    for (int k = setup->min_keycode; k <= setup->max_keycode; ++k) {
      if (xcb_key_symbols_get_keysym(_symbols, static_cast<xcb_keycode_t>(k), 0) == keysym) return k;
    }
    return 0;
  }
  xcb_keysym_t levelZero(xcb_keycode_t keycode) {
    refresh();
    return xcb_key_symbols_get_keysym(_symbols, keycode, 0);
  }

  bool grab(xcb_keycode_t keycode, std::uint16_t modifiers) {
    auto cookie =
        xcb_grab_key_checked(_connection, 0, _root, modifiers, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    xcb_generic_error_t *error = xcb_request_check(_connection, cookie);
    std::free(error);
    return error == nullptr;
  }
  // Waits for the server's answer: only then does another client's grab find the key free.
  void ungrab(xcb_keycode_t keycode, std::uint16_t modifiers) {
    std::free(xcb_request_check(_connection, xcb_ungrab_key_checked(_connection, keycode, _root, modifiers)));
  }

  // A property of 32-bit values (windows, atoms, cardinals).
  std::vector<std::uint32_t> property(xcb_window_t window, const char *name) {
    auto *reply = xcb_get_property_reply(
        _connection, xcb_get_property(_connection, 0, window, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
    std::vector<std::uint32_t> values;
    if (reply != nullptr && reply->format == 32) {
      const auto *data = static_cast<const std::uint32_t *>(xcb_get_property_value(reply));
      values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return values;
  }
  xcb_atom_t atom(const char *name) {
    auto *reply = xcb_intern_atom_reply(_connection, xcb_intern_atom(_connection, 0, std::strlen(name), name), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
  }
  // The last user action in a window as its program tells the window manager.
  std::uint32_t userTime(xcb_window_t window) {
    const auto timeWindow = property(window, "_NET_WM_USER_TIME_WINDOW");
    const auto time = property(timeWindow.empty() ? window : timeWindow.front(), "_NET_WM_USER_TIME");
    return time.empty() ? 0 : time.front();
  }

  // The modifier and lock state of the keyboard.
  std::uint16_t modifierState() {
    auto *reply = xcb_query_pointer_reply(_connection, xcb_query_pointer(_connection, _root), nullptr);
    const std::uint16_t mask = reply != nullptr ? reply->mask : 0;
    std::free(reply);
    return mask;
  }
  xcb_window_t focus() {
    auto *reply = xcb_get_input_focus_reply(_connection, xcb_get_input_focus(_connection), nullptr);
    const xcb_window_t window = reply != nullptr ? reply->focus : XCB_NONE;
    std::free(reply);
    return window;
  }

  // Puts `keysym` alone on `keycode` (NoSymbol clears the key), once the server has done it.
  void setKey(xcb_keycode_t keycode, xcb_keysym_t keysym) {
    std::free(xcb_request_check(_connection, xcb_change_keyboard_mapping_checked(_connection, 1, keycode, 1, &keysym)));
  }

  // Waits until the window manager has handled the events the server sent it so far (a keymap
  // change, on which openbox lets its keys go and grabs them again): it answers a request for the
  // frame of a window it does not manage after them, with a property on that window.
  bool windowManagerCaughtUp() {
    const xcb_window_t probe = xcb_generate_id(_connection);
    xcb_create_window(_connection, XCB_COPY_FROM_PARENT, probe, _root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = probe;
    request.type = atom("_NET_REQUEST_FRAME_EXTENTS");
    xcb_send_event(_connection, 0, _root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&request));
    xcb_flush(_connection);
    const bool answered = waitFor([&] { return !property(probe, "_NET_FRAME_EXTENTS").empty(); }, kWaitMs);
    xcb_destroy_window(_connection, probe);
    xcb_flush(_connection);
    return answered;
  }

 private:
  // Another client may change the keymap; read it again each time.
  void refresh() {
    xcb_key_symbols_free(_symbols);
    _symbols = xcb_key_symbols_alloc(_connection);
  }

  xcb_connection_t *_connection;
  xcb_window_t _root;
  xcb_key_symbols_t *_symbols;
};

// brimgorn with the quick-add test interface layer, on a store of its own.
class QuickAddHost {
 public:
  QuickAddHost(const QString &language, const QString &store, const QString &keyHex) {
    std::filesystem::create_directories(_dir / "bin");
    const auto bin = _dir / "bin";
    std::filesystem::copy_file(GB_BRIMGORN_PATH, bin / "brimgorn");
    std::filesystem::copy_file(GB_QUICK_ADD_APP_PATH, bin / "libApp.so");
    std::filesystem::copy_file(GB_FFI_PATH, bin / "libgornbrim_ffi.so");

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    desktop->addTo(environment);
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString((_dir / "config").string()));
    // An X11 session, whatever the machine running the test is in.
    environment.remove("WAYLAND_DISPLAY");
    environment.remove("XDG_SESSION_TYPE");
    environment.insert("GB_QA_STORE", store);
    environment.insert("GB_QA_KEY", keyHex);
    environment.insert("GB_QA_LANGUAGE", language);
    testing::endWithParent(_process);
    _process.setProcessEnvironment(environment);
    QObject::connect(&_process, &QProcess::readyReadStandardOutput, [this] {
      while (_process.canReadLine()) _lines.append(QString::fromUtf8(_process.readLine()).trimmed());
    });
    QObject::connect(&_process, &QProcess::readyReadStandardError, [this] {
      const QByteArray said = _process.readAllStandardError();
      _stderr += QString::fromUtf8(said);
      std::fputs(said.constData(), stderr);
    });
    _process.start(QString::fromStdString((bin / "brimgorn").string()), {});
  }
  ~QuickAddHost() { testing::stop(_process); }

  QProcess &process() { return _process; }
  const QString &stderrText() const { return _stderr; }

  // The first line from `from` on that starts with `prefix`; empty when none came in time.
  QString waitLine(const QString &prefix, qsizetype &from) {
    QString found;
    waitFor(
        [&] {
          for (qsizetype i = from; i < _lines.size(); ++i) {
            if (_lines[i].startsWith(prefix)) {
              found = _lines[i];
              from = i + 1;
              return true;
            }
          }
          return false;
        },
        kWaitMs);
    return found;
  }
  QString waitLine(const QString &prefix) { return waitLine(prefix, _read); }

  void command(const QString &line) {
    _process.write((line + "\n").toUtf8());
    _process.waitForBytesWritten();
  }
  bool waitStderr(const QString &text) {
    return waitFor([&] { return _stderr.contains(text); }, kWaitMs);
  }

  // The visible panel (the host's own 520 × 60 window, not the window manager's frame), or 0.
  xcb_window_t panel(XConnection &x) {
    const QStringList ids =
        desktop->xdotool({"search", "--onlyvisible", "--name", ".*"}).split('\n', Qt::SkipEmptyParts);
    const std::vector<std::uint32_t> pid{static_cast<std::uint32_t>(_process.processId())};
    for (const QString &id : ids) {
      if (x.property(id.toUInt(), "_NET_WM_PID") == pid && geometry(id).size() == QuickAddPanel::kSize) {
        return id.toUInt();
      }
    }
    return 0;
  }
  static QRect geometry(const QString &window) {
    const QString shell = desktop->xdotool({"getwindowgeometry", "--shell", window});
    auto value = [&](const char *name) {
      return QRegularExpression(QStringLiteral("%1=(-?\\d+)").arg(name)).match(shell).captured(1).toInt();
    };
    return {value("X"), value("Y"), value("WIDTH"), value("HEIGHT")};
  }

 private:
  gornbrim::testing::TempDir _dir;
  QProcess _process;
  QStringList _lines;
  qsizetype _read = 0;
  QString _stderr;
};

QString hex(const std::vector<std::uint8_t> &bytes) {
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes.data()), bytes.size()).toHex());
}

// Saves the screen, and a crop around `around`, for people to look at.
void screenshot(const QString &name, const QRect &around) {
  const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
  ASSERT_FALSE(screen.isNull());
  QDir().mkpath(GB_SCREENSHOT_DIR);
  ASSERT_TRUE(screen.save(QDir(GB_SCREENSHOT_DIR).filePath(name + ".png")));
  ASSERT_TRUE(
      screen.copy(around.adjusted(-40, -40, 40, 40)).save(QDir(GB_SCREENSHOT_DIR).filePath(name + "-crop.png")));
}

class QuickAddOnX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    _other.setWindowTitle("Other");
    _other.resize(600, 400);
    _other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&_other, kWaitMs));
  }

  // Another program has the focus and the user has just pressed a key in it, so the panel must
  // take the focus past focus-stealing prevention, with a time later than that key's.
  void focusOther() {
    const QString id = QString::number(_other.winId());
    desktop->xdotool({"windowactivate", "--sync", id});
    waitFor([&] { return _x.focus() == _other.winId(); }, kWaitMs);
    const std::uint32_t before = _x.userTime(_other.winId());
    desktop->xdotool({"key", "shift"});
    EXPECT_TRUE(waitFor([&] { return _x.userTime(_other.winId()) != before; }, kWaitMs))
        << "no key in the other window";
  }

  // Presses the shortcut as a person would and waits for the panel with the focus.
  xcb_window_t pressForPanel(QuickAddHost &host) {
    desktop->xdotool({"key", "ctrl+alt+space"});
    xcb_window_t panel = 0;
    waitFor(
        [&] {
          panel = host.panel(_x);
          return panel != 0 && _x.focus() == panel;
        },
        kWaitMs);
    return panel;
  }
  bool panelGone(QuickAddHost &host) {
    return waitFor([&] { return host.panel(_x) == 0; }, kWaitMs);
  }

  XConnection _x;
  QLabel _other{"another program"};
  gornbrim::testing::TempDir _dir;
};

// A symbol on a key of its own for as long as it lives. xdotool types a character missing from the
// keymap by binding it to a spare key for that one press, and a program may read the keymap only
// after the binding is gone; a character already on the keymap is typed with its key.
class BoundKey {
 public:
  BoundKey(XConnection &x, xcb_keysym_t keysym) : _x(x), _keycode(x.keycodeOf(XCB_NO_SYMBOL)) {
    _x.setKey(_keycode, keysym);
  }
  ~BoundKey() { _x.setKey(_keycode, XCB_NO_SYMBOL); }

 private:
  XConnection &_x;
  xcb_keycode_t _keycode;
};

TEST_F(QuickAddOnX11, TheHotKeyOpensThePanelAndTypedLinesBecomeTasks) {
  const std::vector<std::uint8_t> key(32, 0x5a);
  const QString store = QString::fromStdString((_dir / "planner.db").string());
  QString listId;
  {
    // On the keymap before the host reads it.
    const BoundKey uHornTilde(_x, 0x1001eef), eDotBelow(_x, 0x1001eb9);
    ASSERT_TRUE(waitFor([&] { return _x.keycodeOf(0x1001eef) != 0 && _x.keycodeOf(0x1001eb9) != 0; }, kWaitMs));
    // openbox lets its keys go and grabs them again on a keymap change; in between, the Alt+Space
    // below would be free for the host.
    ASSERT_TRUE(_x.windowManagerCaughtUp());
    QuickAddHost host("en", store, hex(key));
    listId = host.waitLine("list ").mid(5);
    ASSERT_FALSE(listId.isEmpty()) << "the interface layer did not start";
    ASSERT_EQ(host.waitLine("configure "), "configure true");

    // The Mac default, Alt+Space, is openbox's window menu: the X server refuses the grab. openbox may
    // send its grabs only after it has run its start-up command, so until it holds the key this test
    // holds it in its place.
    const xcb_keycode_t space = _x.keycodeOf(XK_space);
    const bool heldHere = _x.grab(space, XCB_MOD_MASK_1);
    host.command("setHotKey 49 2048");
    EXPECT_EQ(host.waitLine("setHotKey "), "setHotKey false");
    EXPECT_TRUE(host.waitStderr(QString::fromUtf8(
        "brimgorn: cannot register the quick-add shortcut Alt+Space (key code 49, modifiers 0x800): another program "
        "uses it\n")));
    if (heldHere) _x.ungrab(space, XCB_MOD_MASK_1);
    host.command("setHotKey 49 6144");
    EXPECT_EQ(host.waitLine("setHotKey "), "setHotKey true");

    // A combination this test holds is refused until the test lets it go.
    const xcb_keycode_t f5 = _x.keycodeOf(XK_F5);
    ASSERT_TRUE(_x.grab(f5, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT));
    host.command("setHotKey 96 4608");
    EXPECT_EQ(host.waitLine("setHotKey "), "setHotKey false");
    EXPECT_TRUE(
        host.waitStderr(QString::fromUtf8("Ctrl+Shift (key code 96, modifiers 0x1200): another program uses it")));
    _x.ungrab(f5, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT);
    host.command("setHotKey 96 4608");
    EXPECT_EQ(host.waitLine("setHotKey "), "setHotKey true");
    host.command("setHotKey 49 6144");
    ASSERT_EQ(host.waitLine("setHotKey "), "setHotKey true");

    // The panel, where the user sees it: frameless, on top, with the focus.
    focusOther();
    const xcb_window_t panel = pressForPanel(host);
    ASSERT_NE(panel, 0u) << "no panel with the focus";
    const QRect expected = QuickAddPanel::placement(QGuiApplication::primaryScreen()->availableGeometry());
    EXPECT_EQ(QuickAddHost::geometry(QString::number(panel)), expected);
    EXPECT_EQ(_x.property(panel, "_NET_FRAME_EXTENTS"), (std::vector<std::uint32_t>{0, 0, 0, 0}));
    EXPECT_EQ(_x.property(_x.root(), "_NET_CLIENT_LIST_STACKING").back(), panel) << "above the other windows";
    const auto states = _x.property(panel, "_NET_WM_STATE");
    EXPECT_NE(std::find(states.begin(), states.end(), _x.atom("_NET_WM_STATE_ABOVE")), states.end());
    QTest::qWait(200);  // only for the picture: a moment to paint
    screenshot("quick-add-x11-en", expected);

    desktop->xdotool({"type", "--delay", "20", "Buy milk"});
    desktop->xdotool({"key", "Return"});
    EXPECT_EQ(host.waitLine("added "), "added Buy milk");
    EXPECT_TRUE(panelGone(host));

    // The Vietnamese placeholder, and a Vietnamese line.
    host.command("configure vi");
    ASSERT_EQ(host.waitLine("configure "), "configure true");
    focusOther();
    ASSERT_NE(pressForPanel(host), 0u);
    QTest::qWait(200);
    screenshot("quick-add-x11-vi", expected);
    desktop->xdotool({"type", "--delay", "20", QString::fromUtf8("Mua sữa cho mẹ")});
    desktop->xdotool({"key", "Return"});
    EXPECT_EQ(host.waitLine("added "), QString::fromUtf8("added Mua sữa cho mẹ"));
    EXPECT_TRUE(panelGone(host));

    // With Num Lock on the shortcut still works; Escape hides the panel and adds nothing.
    desktop->xdotool({"key", "Num_Lock"});
    ASSERT_TRUE(waitFor([&] { return (_x.modifierState() & XCB_MOD_MASK_2) != 0; }, kWaitMs)) << "Num Lock is off";
    focusOther();
    EXPECT_NE(pressForPanel(host), 0u) << "not with Num Lock on";
    desktop->xdotool({"key", "Escape"});
    EXPECT_TRUE(panelGone(host));
    desktop->xdotool({"key", "Num_Lock"});

    testing::stop(host.process(), kWaitMs);
    EXPECT_EQ(host.process().exitStatus(), QProcess::NormalExit);
  }

  // Both lines are tasks of that list, under exactly what was typed.
  auto &core = gornbrim::testing::CoreLibrary::shipped();
  ASSERT_TRUE(
      core.call<fn::open_store>({.path = store.toStdString(), .key = gornbrim::bridge::SecretBytes(key), .zone = "UTC"})
          .ok());
  auto lists = core.call<fn::get_lists>();
  ASSERT_TRUE(lists.ok()) << lists.describe();
  ASSERT_FALSE(lists.value().empty());
  EXPECT_EQ(QString::fromStdString(lists.value().front().id), listId) << "the first list is the one made";
  auto tasks = core.call<fn::get_tasks>({.list_id = listId.toStdString(), .include_done = true});
  ASSERT_TRUE(tasks.ok()) << tasks.describe();
  std::vector<std::string> titles;
  for (const auto &task : tasks.value()) titles.push_back(task.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Buy milk", "Mua sữa cho mẹ"}));
  EXPECT_TRUE(core.call<fn::close_store>().ok());
}

TEST_F(QuickAddOnX11, TheShortcutFollowsTheKeyboardMapping) {
  const std::vector<std::uint8_t> key(32, 0x33);
  QuickAddHost host("en", QString::fromStdString((_dir / "planner.db").string()), hex(key));
  ASSERT_EQ(host.waitLine("configure "), "configure true");
  const xcb_keycode_t space = _x.keycodeOf(XK_space);
  const xcb_keycode_t spare = _x.keycodeOf(XCB_NO_SYMBOL);
  ASSERT_NE(space, 0);
  ASSERT_NE(spare, 0);
  // The host grabs the key again once it has heard of a change; until then a press goes to the
  // focused window, so the test presses again until the panel comes.
  auto panelComes = [&] {
    focusOther();
    xcb_window_t panel = 0;
    waitFor(
        [&] {
          desktop->xdotool({"key", "ctrl+alt+space"});
          return QTest::qWaitFor([&] { return (panel = host.panel(_x)) != 0; }, 500);
        },
        kWaitMs);
    if (panel == 0) return false;
    desktop->xdotool({"key", "Escape"});
    return panelGone(host);
  };

  // Space moves to a key that had no symbol.
  _x.setKey(spare, XK_space);
  _x.setKey(space, XCB_NO_SYMBOL);
  ASSERT_TRUE(waitFor([&] { return _x.keycodeOf(XK_space) == spare; }, kWaitMs));
  EXPECT_TRUE(panelComes()) << "not on the key that types Space now";

  // No key types Space: the host says so, and takes the shortcut back with a keymap that has it.
  _x.setKey(spare, XCB_NO_SYMBOL);
  EXPECT_TRUE(
      host.waitStderr(QString::fromUtf8("Ctrl+Alt+Space (key code 49, modifiers 0x1800): no key of the current "
                                        "keyboard layout types it\n")));
  _x.setKey(space, XK_space);
  ASSERT_TRUE(waitFor([&] { return _x.keycodeOf(XK_space) == space; }, kWaitMs));
  EXPECT_TRUE(panelComes()) << "not back with Space";
}

// The table's codes against the X consortium's description of the Mac keyboard (its X key codes
// are the Mac codes plus 8) and the keymap of this X server: each code's key must type the
// table's symbol at level 0, and each symbol is on the server's keymap. The arrows are the
// exception: that description gives the ADB key numbers 59 to 62, which macOS reports as 123 to 126.
TEST(MacKeyCodesOnX11, EachCodeIsItsKeyOnAMacKeyboardAndItsSymbolOnTheServer) {
  QFile macintosh("/usr/share/X11/xkb/keycodes/macintosh");
  ASSERT_TRUE(macintosh.open(QIODevice::ReadOnly)) << "xkb-data is missing";
  const QString text = QString::fromUtf8(macintosh.readAll());
  const qsizetype old = text.indexOf("xkb_keycodes \"old\"");
  ASSERT_GE(old, 0);
  const QString section = text.mid(old, text.indexOf("};", old) - old);
  std::map<int, QString> macName;  // Mac code → key name
  static const QRegularExpression entry(QStringLiteral("^\\s*<(\\w+)>\\s*=\\s*(\\d+);"),
                                        QRegularExpression::MultilineOption);
  for (auto it = entry.globalMatch(section); it.hasNext();) {
    const auto match = it.next();
    macName[match.captured(2).toInt() - 8] = match.captured(1);
  }

  // The server's own names for its key codes.
  QProcess dump;
  dump.start("xkbcomp", {"-xkb", qEnvironmentVariable("DISPLAY"), "-"});
  ASSERT_TRUE(dump.waitForFinished(kWaitMs));
  const QString keymap = QString::fromUtf8(dump.readAllStandardOutput());
  std::map<QString, int> serverCode;
  static const QRegularExpression keycode(QStringLiteral("^\\s*<(\\w+)>\\s*=\\s*(\\d+);"),
                                          QRegularExpression::MultilineOption);
  for (auto it = keycode.globalMatch(keymap); it.hasNext();) {
    const auto match = it.next();
    serverCode.emplace(match.captured(1), match.captured(2).toInt());
  }
  ASSERT_FALSE(serverCode.empty()) << "no keymap from xkbcomp";

  XConnection x;
  const std::map<int, QString> arrows{{123, "LEFT"}, {124, "RGHT"}, {125, "DOWN"}, {126, "UP"}};
  for (const mac_keys::MacKey &key : mac_keys::table()) {
    SCOPED_TRACE(key.code);
    const QString name = arrows.contains(key.code) ? arrows.at(key.code) : macName[key.code];
    ASSERT_FALSE(name.isEmpty()) << "no Mac key has this code";
    ASSERT_TRUE(serverCode.contains(name)) << name.toStdString();
    EXPECT_EQ(x.levelZero(static_cast<xcb_keycode_t>(serverCode[name])), key.keysym) << name.toStdString();
    EXPECT_NE(x.keycodeOf(key.keysym), 0) << "the symbol is not on the server's keymap";
  }
  // And the arrows' description is what the exception says.
  for (const auto &[code, name] : arrows) EXPECT_EQ(macName[code - 64], name);
}

}  // namespace
}  // namespace brimgorn::host

int main(int argc, char **argv) {
  return brimgorn::testing::runTestsOnPrivateDesktop(argc, argv, brimgorn::host::desktop);
}
