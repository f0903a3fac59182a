/*
 * Registers one system-wide shortcut and runs a callback when it is pressed. GlobalHotKey keeps
 * the registered state and leaves the work to a KeyGrabber: on a plain X11 session that is
 * X11KeyGrabber, elsewhere RefusingGrabber, which fails with a reason. A shortcut arrives as a Mac
 * key code with Carbon modifiers, becomes a keysym, and then the keycodes that carry it on the
 * current keymap, so a keymap change means grabbing anew. Presses and keymap notices come in
 * through Qt's native event filter, and the work they cause is queued on the event loop. The label
 * and key conversions at the end use no X connection.
 */
#include "host/global_hot_key.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QObject>
#include <QStringList>

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xproto.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/mac_key_codes.h"

namespace brimgorn::host {
namespace {

// The raw numbers go out beside the label because the label has no key part when the key has no
// printable name.
void complain(std::uint32_t keyCode, std::uint32_t modifiers, const QString &reason) {
  std::fprintf(stderr, "brimgorn: cannot register the quick-add shortcut %s (key code %u, modifiers 0x%x): %s\n",
               qUtf8Printable(GlobalHotKey::label(keyCode, modifiers)), keyCode, modifiers, qUtf8Printable(reason));
}

QString takenReason() { return QStringLiteral("another program uses it"); }
QString noKeyReason() { return QStringLiteral("no key of the current keyboard layout types it"); }

// Answers every grab with the reason this session cannot have one.
class RefusingGrabber final : public KeyGrabber {
 public:
  explicit RefusingGrabber(QString reason) : _reason(std::move(reason)) {}
  std::expected<void, QString> grab(std::uint32_t, std::uint32_t) override { return std::unexpected(_reason); }
  void release() override {}
  std::optional<std::uint32_t> keysymAtLevel0(std::uint32_t) const override { return std::nullopt; }

 private:
  QString _reason;
};

// Passive grabs on the root window, on Qt's own connection so that Qt's event loop reads the
// presses and Qt's user time follows them (a window shown for the press may then take the focus
// past focus-stealing prevention). The filter never swallows an event: Qt still sees every one.
class X11KeyGrabber final : public KeyGrabber, public QAbstractNativeEventFilter {
 public:
  // The connection is borrowed from Qt and never closed here. The application object must exist
  // already, as the filter is installed on it.
  X11KeyGrabber(xcb_connection_t *connection, xcb_window_t root, std::function<void()> onPress)
      : _connection(connection), _root(root), _onPress(std::move(onPress)), _symbols(xcb_key_symbols_alloc(connection)) {
    const char name[] = "XKEYBOARD";
    auto cookie = xcb_query_extension(connection, std::strlen(name), name);
    if (auto *reply = xcb_query_extension_reply(connection, cookie, nullptr)) {
      // The server assigns extension event numbers at run time, so the number has to be asked for.
      // It stays 0 when there is no XKB, and nativeEventFilter() then skips that branch.
      if (reply->present) _xkbEvent = reply->first_event;
      std::free(reply);
    }
    QCoreApplication::instance()->installNativeEventFilter(this);
  }

  // Still talks to the server, so the grabber must be destroyed before the application closes the
  // connection. The filter is removed by its base class.
  ~X11KeyGrabber() override {
    ungrab();
    xcb_key_symbols_free(_symbols);
  }

  // A refused shortcut is forgotten: it is not grabbed later behind the caller's back.
  std::expected<void, QString> grab(std::uint32_t keyCode, std::uint32_t modifiers) override {
    // The previous shortcut is given up first and is not put back if the new one is refused.
    ungrab();
    // Set before the call because grabWanted() reads the shortcut from here.
    _wanted = Shortcut{keyCode, modifiers};
    auto grabbed = grabWanted();
    if (!grabbed) _wanted.reset();
    return grabbed;
  }

  void release() override {
    // Forgotten as well as ungrabbed, or the next keymap change would grab it again.
    _wanted.reset();
    ungrab();
  }

  std::optional<std::uint32_t> keysymAtLevel0(std::uint32_t nativeScanCode) const override {
    // X keycodes have eight bits. Without this test the cast below would turn 294 into 38 and name
    // a different key.
    if (nativeScanCode == 0 || nativeScanCode > 255) return std::nullopt;
    const xcb_keysym_t keysym = xcb_key_symbols_get_keysym(_symbols, static_cast<xcb_keycode_t>(nativeScanCode), 0);
    if (keysym == XCB_NO_SYMBOL) return std::nullopt;
    return keysym;
  }

  bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override {
    // Other platform plugins pass other structures in `message`, which must not be read as xcb
    // events.
    if (eventType != "xcb_generic_event_t") return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The top bit marks an event sent by another client, so 0x82 is still a key press, type 2.
    const std::uint8_t type = event->response_type & 0x7f;
    if (type == XCB_KEY_PRESS) {
      const auto *press = reinterpret_cast<const xcb_key_press_event_t *>(event);
      // Queued, so the callback runs after Qt has finished with this event and not inside the
      // filter.
      if (isOurs(*press)) QMetaObject::invokeMethod(&_context, _onPress, Qt::QueuedConnection);
    } else if (type == XCB_MAPPING_NOTIFY) {
      // A new order of the mouse buttons moves no key, so it needs no new grab.
      if (reinterpret_cast<const xcb_mapping_notify_event_t *>(event)->request != XCB_MAPPING_POINTER) keymapChanged();
    } else if (_xkbEvent != 0 && type == _xkbEvent) {
      // A client that uses XKB, as Qt does, gets no core MappingNotify for a whole new keymap.
      const std::uint8_t xkbType = reinterpret_cast<const std::uint8_t *>(event)[1];
      // All XKB events share one event number; the second byte tells which of them this is.
      constexpr std::uint8_t kNewKeyboardNotify = 0, kMapNotify = 1;
      if (xkbType == kNewKeyboardNotify || xkbType == kMapNotify) keymapChanged();
    }
    return false;
  }

 private:
  // Kept in the caller's terms, apart from the Grab, because the keycodes and lock masks derived
  // from it change with the keymap.
  struct Shortcut {
    std::uint32_t keyCode;
    std::uint32_t modifiers;
  };
  // What is grabbed on the server for the wanted shortcut.
  struct Grab {
    std::vector<xcb_keycode_t> keycodes;
    std::uint16_t modifiers;
    // The very masks used for grabbing. Num Lock may sit on another modifier by the time of the
    // ungrab, and new masks would then miss the old grabs.
    std::vector<std::uint16_t> locks;
  };

  // Needs `_wanted` to be set and nothing to be grabbed. The result is all or nothing: if one
  // combination is refused, the others are released too.
  std::expected<void, QString> grabWanted() {
    const std::optional<std::uint32_t> keysym = mac_keys::keysymFor(_wanted->keyCode);
    if (!keysym) return std::unexpected(QStringLiteral("its key code stands for no key on Linux"));
    Grab grab{keycodesOf(*keysym), mac_keys::xModifiers(_wanted->modifiers), lockCombinations()};
    if (grab.keycodes.empty()) return std::unexpected(noKeyReason());

    // All requests go out before the first answer is read, which saves waiting for the server once
    // per grab. Two keycodes with four lock combinations make eight requests.
    std::vector<xcb_void_cookie_t> cookies;
    for (xcb_keycode_t keycode : grab.keycodes) {
      for (std::uint16_t locks : grab.locks) {
        // Not owner events: a press over one of our own windows still reaches the grab.
        cookies.push_back(xcb_grab_key_checked(_connection, 0, _root, grab.modifiers | locks, keycode,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
      }
    }
    bool taken = false;
    int otherError = 0;
    for (xcb_void_cookie_t cookie : cookies) {
      // Goes on after a failure, so that each error is collected and freed.
      if (xcb_generic_error_t *error = xcb_request_check(_connection, cookie)) {
        // The server's answer when another client already holds this key with these modifiers.
        if (error->error_code == XCB_ACCESS) {
          taken = true;
        } else {
          otherError = error->error_code;
        }
        std::free(error);
      }
    }
    // Stored before the errors are judged, because ungrab() works from it and has to undo the
    // grabs that did succeed.
    _grab = std::move(grab);
    if (taken || otherError != 0) {
      // Ungrabbing touches only this client's grabs; the ones another client holds stay.
      ungrab();
      if (taken) return std::unexpected(takenReason());
      return std::unexpected(QStringLiteral("the X server refused it (error %1)").arg(otherError));
    }
    return {};
  }

  // Does nothing when no grab is held, so callers need not ask first.
  void ungrab() {
    if (!_grab) return;
    for (xcb_keycode_t keycode : _grab->keycodes) {
      for (std::uint16_t locks : _grab->locks) xcb_ungrab_key(_connection, keycode, _root, _grab->modifiers | locks);
    }
    // The requests above are only buffered; without the flush the keys could stay grabbed until
    // something else is sent.
    xcb_flush(_connection);
    _grab.reset();
  }

  bool isOurs(const xcb_key_press_event_t &press) const {
    // Ordinary key presses for the program's own windows come through the same filter. A press
    // from the grab is reported on the root window.
    if (!_grab || press.event != _root) return false;
    if (std::find(_grab->keycodes.begin(), _grab->keycodes.end(), press.detail) == _grab->keycodes.end()) return false;
    constexpr std::uint16_t kModifierBits = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_LOCK | XCB_MOD_MASK_CONTROL |
                                            XCB_MOD_MASK_1 | XCB_MOD_MASK_2 | XCB_MOD_MASK_3 | XCB_MOD_MASK_4 |
                                            XCB_MOD_MASK_5;
    // The state also carries mouse buttons and the keyboard group, which would spoil an exact
    // comparison. Control with Mod1 is 0x0c; with Num Lock on Mod2 the state reads 0x1c, which
    // matches 0x0c | 0x10.
    const std::uint16_t held = press.state & kModifierBits;
    return std::any_of(_grab->locks.begin(), _grab->locks.end(),
                       [&](std::uint16_t locks) { return held == (_grab->modifiers | locks); });
  }

  // Keys whose first symbol is `keysym`: the keys that type it without Shift.
  std::vector<xcb_keycode_t> keycodesOf(xcb_keysym_t keysym) const {
    const xcb_setup_t *setup = xcb_get_setup(_connection);
    std::vector<xcb_keycode_t> keycodes;
    // The counter is an int because the last keycode can be 255, where an eight-bit counter would
    // wrap round and never end the loop.
    for (int keycode = setup->min_keycode; keycode <= setup->max_keycode; ++keycode) {
      if (xcb_key_symbols_get_keysym(_symbols, static_cast<xcb_keycode_t>(keycode), 0) == keysym) {
        keycodes.push_back(static_cast<xcb_keycode_t>(keycode));
      }
    }
    return keycodes;
  }

  // A grab matches exact modifiers, so it is made with every combination of the lock keys.
  std::vector<std::uint16_t> lockCombinations() const {
    const std::uint16_t numLock = numLockMask();
    std::vector<std::uint16_t> locks{0, XCB_MOD_MASK_LOCK};
    // Without a Num Lock modifier the two extra masks would repeat the first two, so two
    // combinations are enough; otherwise there are four.
    if (numLock != 0) {
      locks.push_back(numLock);
      locks.push_back(numLock | XCB_MOD_MASK_LOCK);
    }
    return locks;
  }

  // The modifier the Num Lock key sets on this keymap (Mod2 on most).
  std::uint16_t numLockMask() const {
    std::uint16_t mask = 0;
    // A list that ends with XCB_NO_SYMBOL, or null when no key carries Num Lock. The caller frees
    // it.
    xcb_keycode_t *numLock = xcb_key_symbols_get_keycode(_symbols, XK_Num_Lock);
    auto *reply = xcb_get_modifier_mapping_reply(_connection, xcb_get_modifier_mapping(_connection), nullptr);
    if (numLock != nullptr && reply != nullptr) {
      const xcb_keycode_t *keycodes = xcb_get_modifier_mapping_keycodes(reply);
      const int perModifier = reply->keycodes_per_modifier;
      // The reply lists eight modifiers in the order of their mask bits, each with the same number
      // of slots. With four slots each, slot 17 belongs to modifier 17 / 4 = 4, which is bit 0x10,
      // Mod2.
      for (int i = 0; i < 8 * perModifier; ++i) {
        for (const xcb_keycode_t *k = numLock; *k != XCB_NO_SYMBOL; ++k) {
          if (keycodes[i] == *k) mask |= static_cast<std::uint16_t>(1u << (i / perModifier));
        }
      }
    }
    // Freeing null does nothing, so this covers a failed request too. The mask is then 0, as if
    // there were no Num Lock.
    std::free(reply);
    std::free(numLock);
    return mask;
  }

  // Several notices come for one change; the keys are grabbed again once, on the event loop.
  void keymapChanged() {
    if (_regrabQueued) return;
    _regrabQueued = true;
    QMetaObject::invokeMethod(
        &_context,
        [this] {
          // Cleared before the work, so that a later notice queues another run.
          _regrabQueued = false;
          // The table is a cached copy of the old keymap and has to be replaced before keycodes
          // are looked up again. The ungrab below does not depend on it, since the Grab keeps its
          // own keycodes.
          xcb_key_symbols_free(_symbols);
          _symbols = xcb_key_symbols_alloc(_connection);
          ungrab();
          // Kept while it cannot be grabbed, so it comes back with a keymap that has its key.
          if (!_wanted) return;
          // No caller is waiting for a result at this point, so the reason goes to standard error.
          if (auto grabbed = grabWanted(); !grabbed) complain(_wanted->keyCode, _wanted->modifiers, grabbed.error());
        },
        Qt::QueuedConnection);
  }

  xcb_connection_t *_connection;
  xcb_window_t _root;
  std::function<void()> _onPress;
  xcb_key_symbols_t *_symbols;
  std::uint8_t _xkbEvent = 0;
  std::optional<Shortcut> _wanted;
  std::optional<Grab> _grab;
  bool _regrabQueued = false;
  // Queued work is bound to it, so nothing runs once the grabber is gone.
  QObject _context;
};

xcb_window_t defaultRoot(xcb_connection_t *connection) {
  int display = 0, screen = 0;
  // xcb_parse_display() returns 0 when it fails, and screen 0 is used then. The host name is
  // allocated by the call and is not needed here.
  char *host = nullptr;
  // Qt opens the display that DISPLAY names; its screen number picks the root.
  if (xcb_parse_display(nullptr, &host, &display, &screen) == 0) screen = 0;
  std::free(host);
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
  // Stops at the last screen when the number is too high, so that `it.data` still points to a real
  // screen.
  for (int i = 0; i < screen && it.rem > 1; ++i) xcb_screen_next(&it);
  return it.data->root;
}

}  // namespace

// The order matters. An "xcb" platform inside a Wayland session runs through XWayland, where a
// grab misses keys typed into native Wayland windows, so it counts as Wayland although an X
// connection exists.
HotKeySupport hotKeySupport(const QString &platform, const QString &sessionType, bool waylandDisplay) {
  if (platform.startsWith(QLatin1String("wayland"))) return HotKeySupport::Wayland;
  if (platform != QLatin1String("xcb")) return HotKeySupport::NoX11;
  if (sessionType == QLatin1String("wayland") || waylandDisplay) return HotKeySupport::Wayland;
  return HotKeySupport::X11;
}

// Never returns null: where no grab is possible the caller gets a grabber that refuses with a
// reason. That includes an "xcb" platform whose connection cannot be had.
std::unique_ptr<KeyGrabber> platformKeyGrabber(std::function<void()> onPress) {
  switch (hotKeySupport(QGuiApplication::platformName(), qEnvironmentVariable("XDG_SESSION_TYPE"),
                        qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))) {
    case HotKeySupport::X11:
      if (auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>(); x11 && x11->connection()) {
        return std::make_unique<X11KeyGrabber>(x11->connection(), defaultRoot(x11->connection()), std::move(onPress));
      }
      break;
    case HotKeySupport::Wayland:
      return std::make_unique<RefusingGrabber>(QStringLiteral("global hot keys are not available under Wayland"));
    case HotKeySupport::NoX11:
      break;
  }
  return std::make_unique<RefusingGrabber>(QStringLiteral("global hot keys need an X11 display"));
}

GlobalHotKey::GlobalHotKey(std::function<void()> onPress, const GrabberFactory &makeGrabber)
    : _grabber(makeGrabber(std::move(onPress))) {}

GlobalHotKey::~GlobalHotKey() = default;

// Replaces the shortcut held so far. After a failure none is registered, and the reason has gone
// to standard error while the caller learns just false.
bool GlobalHotKey::registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers) {
  if (_registered) {
    _grabber->release();
    _registered = false;
  }
  auto grabbed = _grabber->grab(keyCode, modifiers);
  if (!grabbed) {
    complain(keyCode, modifiers, grabbed.error());
    return false;
  }
  _registered = true;
  return true;
}

// On Linux Qt reports the Super key as Meta, and that takes the place of Command; label() turns it
// back into "Meta". Other modifiers, such as the keypad flag, are dropped.
std::uint32_t GlobalHotKey::carbon(Qt::KeyboardModifiers modifiers) {
  std::uint32_t mask = 0;
  if (modifiers & Qt::MetaModifier) mask |= mac_keys::kCommand;
  if (modifiers & Qt::AltModifier) mask |= mac_keys::kOption;
  if (modifiers & Qt::ControlModifier) mask |= mac_keys::kControl;
  if (modifiers & Qt::ShiftModifier) mask |= mac_keys::kShift;
  return mask;
}

QString GlobalHotKey::label(std::uint16_t keyCode, std::uint32_t modifiers, const std::optional<QString> &characters) {
  // Spelt as keys read on Linux, as Qt spells its own shortcuts: "Ctrl+Alt+Space".
  QStringList parts;
  // The order of the names is fixed, so a combination reads the same whichever way its bits were
  // put together.
  if (modifiers & mac_keys::kControl) parts << QStringLiteral("Ctrl");
  if (modifiers & mac_keys::kOption) parts << QStringLiteral("Alt");
  if (modifiers & mac_keys::kShift) parts << QStringLiteral("Shift");
  if (modifiers & mac_keys::kCommand) parts << QStringLiteral("Meta");
  QString key;
  // These keys are named by code because their characters are blank or control characters, or they
  // have none at all.
  switch (keyCode) {
    case mac_keys::kReturn:
      key = QStringLiteral("Return");
      break;
    case mac_keys::kTab:
      key = QStringLiteral("Tab");
      break;
    case mac_keys::kSpace:
      key = QStringLiteral("Space");
      break;
    case mac_keys::kLeftArrow:
      key = QStringLiteral("Left");
      break;
    case mac_keys::kRightArrow:
      key = QStringLiteral("Right");
      break;
    case mac_keys::kDownArrow:
      key = QStringLiteral("Down");
      break;
    case mac_keys::kUpArrow:
      key = QStringLiteral("Up");
      break;
    default:
      if (characters) {
        // Escape or Delete would put an invisible control character into the label.
        key = characters->toUpper();
        // When nothing is left the label consists of the modifiers alone, such as "Ctrl+Alt".
        key.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
      }
      break;
  }
  if (!key.isEmpty()) parts << key;
  return parts.join(QLatin1Char('+'));
}

QString GlobalHotKey::label(std::uint32_t keyCode, std::uint32_t modifiers) {
  const std::optional<std::uint32_t> keysym = mac_keys::keysymFor(keyCode);
  // A code too large for 16 bits becomes 0xffff and is not cut: 0x10031 would turn into 0x31 and
  // be labelled as another key.
  const std::uint16_t code = keyCode <= 0xffff ? static_cast<std::uint16_t>(keyCode) : 0xffff;
  return label(code, modifiers, keysym ? characters(*keysym) : std::nullopt);
}

// Gives what a key types, control characters included; label() takes those out again. Keys that
// type nothing, such as the arrows, give nullopt.
std::optional<QString> GlobalHotKey::characters(std::uint32_t keysym) {
  switch (keysym) {
    case XK_BackSpace:
      return QStringLiteral("\b");
    case XK_Tab:
      return QStringLiteral("\t");
    case XK_Return:
      return QStringLiteral("\r");
    case XK_Escape:
      return QStringLiteral("\x1b");
    case XK_Delete:
      return QStringLiteral("\x7f");
    default:
      break;
  }
  // Latin-1 symbols are their own code points; 0x01000000 + c is Unicode c.
  if ((keysym >= 0x20 && keysym <= 0x7e) || (keysym >= 0xa0 && keysym <= 0xff)) return QString(QChar(keysym));
  // 0x010020ac gives U+20AC, the euro sign. The range starts at 0x100 because Latin-1 characters
  // have the short form handled above.
  if (keysym >= 0x01000100 && keysym <= 0x0110ffff) {
    const char32_t c = keysym - 0x01000000;
    // Goes through UCS-4 because a character above U+FFFF needs two QChars.
    return QString::fromUcs4(&c, 1);
  }
  return std::nullopt;
}

std::optional<std::uint32_t> GlobalHotKey::keysymOfQtKey(int key) {
  // Qt numbers letter keys by their capitals, while keycodesOf() compares with the symbol typed
  // without Shift, so Key_A has to give the keysym of "a". This test must come before the next
  // one, whose range would let the capital through.
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<std::uint32_t>(key - Qt::Key_A + XK_a);
  // In these two ranges Qt's key numbers and the X keysyms are both the Latin-1 code.
  if ((key >= 0x20 && key <= 0x7e) || (key >= 0xa0 && key <= 0xff)) return static_cast<std::uint32_t>(key);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return static_cast<std::uint32_t>(key - Qt::Key_F1 + XK_F1);
  struct Pair {
    int key;
    std::uint32_t keysym;
  };
  // Qt reports Shift+Tab as Backtab. It is the same key on the keyboard and its unshifted symbol
  // is Tab, so both map to it.
  static constexpr std::array kKeys{
      Pair{Qt::Key_Return, XK_Return},   Pair{Qt::Key_Tab, XK_Tab},         Pair{Qt::Key_Backtab, XK_Tab},
      Pair{Qt::Key_Escape, XK_Escape},   Pair{Qt::Key_Backspace, XK_BackSpace}, Pair{Qt::Key_Delete, XK_Delete},
      Pair{Qt::Key_Home, XK_Home},       Pair{Qt::Key_End, XK_End},         Pair{Qt::Key_PageUp, XK_Prior},
      Pair{Qt::Key_PageDown, XK_Next},   Pair{Qt::Key_Left, XK_Left},       Pair{Qt::Key_Right, XK_Right},
      Pair{Qt::Key_Up, XK_Up},           Pair{Qt::Key_Down, XK_Down},
  };
  const auto found = std::find_if(kKeys.begin(), kKeys.end(), [key](const Pair &p) { return p.key == key; });
  // Keys outside the table and the ranges above, such as the modifier keys themselves, have no
  // keysym here.
  if (found == kKeys.end()) return std::nullopt;
  return found->keysym;
}

}  // namespace brimgorn::host
