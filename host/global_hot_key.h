// The one system-wide quick-add shortcut. On X11 it is a passive key grab on the root window over
// Qt's own X connection, made once for each Caps Lock / Num Lock combination and made again when
// the keyboard mapping changes; a press hands the action to the event loop. Where no grab can
// work (Wayland, no X11 display) registering fails with the reason. A registration that fails is
// never silent: one stderr line names the shortcut and why, and the answer is false.
// Main thread only.
#pragma once

#include <QString>
#include <QtCore/qnamespace.h>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

namespace brimgorn::host {

// Where the shortcut is grabbed. The platform's one is made by platformKeyGrabber; tests stand in.
class KeyGrabber {
 public:
  virtual ~KeyGrabber() = default;
  // Grabs the key symbol of the Mac key code with the Carbon modifiers; the reason when not.
  virtual std::expected<void, QString> grab(std::uint32_t keyCode, std::uint32_t modifiers) = 0;
  // Lets go of what grab took; nothing when nothing is grabbed.
  virtual void release() = 0;
  // The key symbol at level 0 of a native key code (the X key code of a key event), when known.
  virtual std::optional<std::uint32_t> keysymAtLevel0(std::uint32_t nativeScanCode) const = 0;
};

// How this session can offer a global hot key.
enum class HotKeySupport { X11, Wayland, NoX11 };
// `platform` is Qt's platform name, `sessionType` XDG_SESSION_TYPE; `waylandDisplay` whether
// WAYLAND_DISPLAY is set. An X11 grab under XWayland sees keys only over X11 windows, so a
// Wayland session counts as Wayland on either platform.
HotKeySupport hotKeySupport(const QString &platform, const QString &sessionType, bool waylandDisplay);

// The grabber for this process's platform: the X11 one on Qt's X connection, or one that refuses
// with the reason. `onPress` runs from the event loop after each press.
std::unique_ptr<KeyGrabber> platformKeyGrabber(std::function<void()> onPress);

class GlobalHotKey {
 public:
  using GrabberFactory = std::function<std::unique_ptr<KeyGrabber>(std::function<void()> onPress)>;
  // Registers nothing yet.
  explicit GlobalHotKey(std::function<void()> onPress, const GrabberFactory &makeGrabber = platformKeyGrabber);
  ~GlobalHotKey();
  GlobalHotKey(const GlobalHotKey &) = delete;
  GlobalHotKey &operator=(const GlobalHotKey &) = delete;

  // Replaces the registered shortcut. The old one is gone from here on, also when this fails.
  bool registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers);

  // The Carbon mask of held modifiers: Alt is option, Super (Meta) command.
  static std::uint32_t carbon(Qt::KeyboardModifiers modifiers);
  // The modifiers as Linux names them (Ctrl, Alt, Shift, Meta for control, option, shift,
  // command), then the key part, joined by "+": "Return", "Tab", "Space", "Left", "Right",
  // "Down", "Up", else the key's characters upper-cased. A control character (Escape, Delete)
  // has nothing to show and gives no key part.
  static QString label(std::uint16_t keyCode, std::uint32_t modifiers, const std::optional<QString> &characters);
  // The label of a stored shortcut, from the US-layout characters of its key.
  static QString label(std::uint32_t keyCode, std::uint32_t modifiers);

  // What typing the key symbol gives, as a key event's text would: a control character for
  // Return, Tab, Escape and the two deletes, nothing for keys that type nothing.
  static std::optional<QString> characters(std::uint32_t keysym);
  // The level-0 key symbol a Qt key stands for, when there is no native one.
  static std::optional<std::uint32_t> keysymOfQtKey(int key);

  KeyGrabber &grabber() { return *_grabber; }

 private:
  std::unique_ptr<KeyGrabber> _grabber;
  bool _registered = false;
};

}  // namespace brimgorn::host
