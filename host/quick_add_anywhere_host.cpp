/*
 * Serves the quick-add channel: handle() picks the method by name, and shortcut arguments are
 * checked before any state changes. The hot key, the tray menu and "show" all meet in showPanel(),
 * where the lock is tested. A submitted line goes the other way, as an "add" call whose answer is
 * handed back to the panel. Recording puts an event filter on the whole application and keeps its
 * reply in _pendingRecord until a key is accepted or recording stops.
 */
#include "host/quick_add_anywhere_host.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWidget>

#include <cstdio>

#include "host/mac_key_codes.h"
#include "host/window_chrome.h"

namespace brimgorn::host {
namespace {

// An integer argument that fits the host's unsigned 32 bits; anything else is no integer here.
std::optional<std::uint32_t> unsigned32(const QVariant &value) {
  // The stored type decides, because QVariant would also convert "49", 49.0 or true to a number.
  // Signed and unsigned values are read apart, so a huge unsigned one is not taken for a negative.
  // 4294967295 passes; -1 and 4294967296 do not.
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong: {
      const qlonglong n = value.toLongLong();
      if (n < 0 || n > 0xffffffffLL) return std::nullopt;
      return static_cast<std::uint32_t>(n);
    }
    case QMetaType::UInt:
    case QMetaType::ULongLong: {
      const qulonglong n = value.toULongLong();
      if (n > 0xffffffffULL) return std::nullopt;
      return static_cast<std::uint32_t>(n);
    }
    default:
      return std::nullopt;
  }
}

struct Shortcut {
  std::uint32_t keyCode;
  std::uint32_t modifiers;
};

// A missing entry comes back from value() as an invalid QVariant, which unsigned32() refuses like
// a wrong type. Zero is a valid number: the checks ask whether a value is present, so key code 0
// with modifiers 0x1200 is accepted.
std::optional<Shortcut> shortcutOf(const QVariant &arguments) {
  if (arguments.typeId() != QMetaType::QVariantMap) return std::nullopt;
  const QVariantMap map = arguments.toMap();
  const auto keyCode = unsigned32(map.value(QStringLiteral("keyCode")));
  const auto modifiers = unsigned32(map.value(QStringLiteral("modifiers")));
  if (!keyCode || !modifiers) return std::nullopt;
  return Shortcut{*keyCode, *modifiers};
}

// A map of texts, or nothing at all.
QHash<QString, QString> labelsOf(const QVariant &value) {
  if (value.typeId() != QMetaType::QVariantMap) return {};
  QHash<QString, QString> labels;
  const QVariantMap map = value.toMap();
  for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
    // One value that is not text drops the whole map, so the labels are never a mix of given and
    // missing ones by accident of type.
    if (it.value().typeId() != QMetaType::QString) return {};
    labels.insert(it.key(), it.value().toString());
  }
  return labels;
}

// Keys that only change what the next key means; a shortcut is recorded from the key after them.
bool isModifierKey(int key) {
  switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Mode_switch:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Sees every key press of the application while recording and keeps it from every window.
class QuickAddAnywhere::Recorder final : public QObject {
 public:
  explicit Recorder(QuickAddAnywhere &owner) : QObject(&owner), _owner(owner) {
    // A filter on the application object sees an event before the widget it is meant for,
    // whichever window has the focus.
    QCoreApplication::instance()->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() == QEvent::ShortcutOverride) {
      // Taken here, so no shortcut of the program fires and the press itself comes next.
      event->accept();
      return true;
    }
    if (event->type() == QEvent::KeyPress) {
      // The cast holds because a KeyPress event is a QKeyEvent. This call may end the recording
      // and detach this very filter.
      _owner.recorded(static_cast<const QKeyEvent &>(*event));
      return true;
    }
    return false;
  }

 private:
  QuickAddAnywhere &_owner;
};

QuickAddAnywhere::QuickAddAnywhere(ChannelMessenger &messenger, QWidget &window,
                                   GlobalHotKey::GrabberFactory makeGrabber, QuickAddPanel::Beep beep)
    : QObject(&window),
      _messenger(messenger),
      _window(&window),
      _makeGrabber(std::move(makeGrabber)),
      _panel(std::move(beep)) {
  // The weak pointer covers a submission that comes when this object is gone: it is answered
  // false, so the caller is not left waiting.
  _panel.setOnSubmit([self = QPointer<QuickAddAnywhere>(this)](const QString &text, QuickAddPanel::Reply reply) {
    if (!self) {
      reply(false);
      return;
    }
    self->submit(text, reply);
  });
  _messenger.setMethodHandler(
      QString::fromLatin1(kQuickAddChannel),
      [this](const MethodCall &call, ChannelResult result) { handle(call, std::move(result)); });
}

// The channel handler goes first, so no call can arrive during teardown. stopRecording() then
// answers a "record" that still waits. The menu was made without a parent, so it has to be deleted
// by hand.
QuickAddAnywhere::~QuickAddAnywhere() {
  _messenger.setMethodHandler(QString::fromLatin1(kQuickAddChannel), {});
  stopRecording();
  delete _menu;
}

// Created by the first valid "configure" or "setHotKey", or by a key recorded before either, since
// recorded() needs its grabber to look up symbols.
GlobalHotKey &QuickAddAnywhere::hotKey() {
  if (!_hotKey) {
    _hotKey = std::make_unique<GlobalHotKey>(
        [self = QPointer<QuickAddAnywhere>(this)] {
          if (self) self->showPanel();
        },
        _makeGrabber);
  }
  return *_hotKey;
}

void QuickAddAnywhere::handle(const MethodCall &call, ChannelResult result) {
  const QString &method = call.method;
  if (method == QLatin1String("configure")) {
    configure(call.arguments, std::move(result));
  } else if (method == QLatin1String("setHotKey")) {
    setHotKey(call.arguments, std::move(result));
  } else if (method == QLatin1String("record")) {
    record(std::move(result));
  } else if (method == QLatin1String("cancelRecord")) {
    stopRecording();
    result.success();
  } else if (method == QLatin1String("show")) {
    showPanel();
    result.success();
  } else if (method == QLatin1String("dismiss")) {
    _panel.clearAndHide();
    result.success();
  } else if (method == QLatin1String("setLocked")) {
    // Anything but a boolean locks: the safe side when the caller is confused.
    setLocked(call.arguments.typeId() != QMetaType::Bool || call.arguments.toBool());
    result.success();
  } else {
    result.notImplemented();
  }
}

// The shortcut is checked first, so bad arguments leave labels, menu and hot key as they were. Bad
// labels are no error and only give empty texts. A refused hot key is still a successful reply,
// with the value false.
void QuickAddAnywhere::configure(const QVariant &arguments, ChannelResult result) {
  const std::optional<Shortcut> shortcut = shortcutOf(arguments);
  if (!shortcut) {
    result.error(QStringLiteral("args"));
    return;
  }
  _labels = labelsOf(arguments.toMap().value(QStringLiteral("labels")));
  showStatusItem();
  result.success(hotKey().registerHotKey(shortcut->keyCode, shortcut->modifiers));
}

void QuickAddAnywhere::setHotKey(const QVariant &arguments, ChannelResult result) {
  const std::optional<Shortcut> shortcut = shortcutOf(arguments);
  if (!shortcut) {
    result.error(QStringLiteral("args"));
    return;
  }
  result.success(hotKey().registerHotKey(shortcut->keyCode, shortcut->modifiers));
}

QString QuickAddAnywhere::label(const char *key) const { return _labels.value(QString::fromLatin1(key)); }

// The icon is made once, but the menu is rebuilt on each call because its titles come from the
// latest labels.
void QuickAddAnywhere::showStatusItem() {
  if (_statusItem == nullptr) {
    _statusItem = new QSystemTrayIcon(this);
    _statusItem->setIcon(QIcon(QStringLiteral(":/host/MenuBarIcon.png")));
    _statusItem->setToolTip(QStringLiteral("Brimgorn"));
    // A click opens the menu, as the right button does.
    connect(_statusItem, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
      // _menu is read at the time of the click, so this one connection opens the newest menu after
      // a rebuild.
      if (reason == QSystemTrayIcon::Trigger && _menu) _menu->popup(QCursor::pos());
    });
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
      std::fprintf(stderr, "brimgorn: no system tray, so no quick-add menu; the hot key still opens the panel\n");
    }
    _statusItem->show();
  }

  auto *menu = new QMenu;
  menu->setObjectName(QStringLiteral("quick-add-menu"));
  _quickAddItem = menu->addAction(label("quickAdd"), this, &QuickAddAnywhere::showPanel);
  // setLocked() reaches only the item that exists when it is called, so a menu built while locked
  // must start out disabled.
  _quickAddItem->setEnabled(!_locked);
  menu->addAction(label("open"), this, &QuickAddAnywhere::openWindow);
  menu->addSeparator();
  QAction *quit = menu->addAction(label("quit"), qApp, &QCoreApplication::quit);
  quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  _statusItem->setContextMenu(menu);
  // The icon already points at the new menu. The old one is deleted later, in case it is still
  // handling an event.
  if (_menu) _menu->deleteLater();
  _menu = menu;
}

void QuickAddAnywhere::showPanel() {
  if (_locked) return;
  _panel.show(label("placeholder"));
}

// _quickAddItem is null until the first "configure", while the lock may change before that.
// Unlocking leaves the panel hidden.
void QuickAddAnywhere::setLocked(bool locked) {
  _locked = locked;
  if (locked) _panel.clearAndHide();
  if (_quickAddItem != nullptr) _quickAddItem->setEnabled(!locked);
}

void QuickAddAnywhere::openWindow() {
  if (_window) WindowChrome::bringBack(*_window);
}

void QuickAddAnywhere::submit(const QString &text, const QuickAddPanel::Reply &reply) {
  // The lambda keeps its own copy of `reply`, as the answer may come after submit() has returned.
  // The type test matters: toBool() alone would turn the text "true" or the number 1 into a yes.
  _messenger.invokeMethod(
      QString::fromLatin1(kQuickAddChannel), QStringLiteral("add"), text, [reply](const ChannelReply &answer) {
        // Nothing, an error or not-implemented all count as false.
        reply(answer.isSuccess() && answer.value().typeId() == QMetaType::Bool && answer.value().toBool());
      });
}

// Stopping first answers an earlier "record" with nothing before its reply is overwritten, and
// keeps a single recorder installed.
void QuickAddAnywhere::record(ChannelResult reply) {
  stopRecording();
  _pendingRecord = std::move(reply);
  _recorder = new Recorder(*this);
}

void QuickAddAnywhere::stopRecording() {
  if (_recorder != nullptr) {
    // Possibly called from inside the recorder's own filter: it goes later.
    QCoreApplication::instance()->removeEventFilter(_recorder);
    _recorder->deleteLater();
    _recorder = nullptr;
  }
  if (_pendingRecord) {
    // The reply is taken out and cleared before it is used, so anything it sets off finds no
    // pending record and cannot answer it twice.
    const ChannelResult pending = *_pendingRecord;
    _pendingRecord.reset();
    pending.success();
  }
}

void QuickAddAnywhere::finishRecording(const QVariantMap &shortcut) {
  // The reply is taken before stopRecording(), which would otherwise answer it with nothing and
  // lose the shortcut. A moved-from optional still counts as filled, hence the reset.
  std::optional<ChannelResult> pending = std::move(_pendingRecord);
  _pendingRecord.reset();
  stopRecording();
  if (pending) pending->success(shortcut);
}

void QuickAddAnywhere::recorded(const QKeyEvent &event) {
  if (isModifierKey(event.key())) return;
  // Level 0 is the key's symbol without Shift, so Shift+A is looked up as "a". The Qt key is used
  // only when the grabber has no symbol for the scan code.
  std::optional<std::uint32_t> keysym = hotKey().grabber().keysymAtLevel0(event.nativeScanCode());
  if (!keysym) keysym = GlobalHotKey::keysymOfQtKey(event.key());
  const std::optional<std::uint16_t> code = keysym ? mac_keys::codeFor(*keysym) : std::nullopt;
  const std::uint32_t modifiers = GlobalHotKey::carbon(event.modifiers()) & mac_keys::kAllModifiers;
  // An empty `code` never equals kEscape, and Escape with a modifier goes on to be recorded as a
  // shortcut.
  if (code == mac_keys::kEscape && modifiers == 0) {
    stopRecording();
    return;
  }
  // Shift alone is not enough: Shift+A has only the bit 0x200, which this mask drops to 0. After
  // the beep recording goes on, and the reply keeps waiting.
  if (!code || (modifiers & (mac_keys::kControl | mac_keys::kOption | mac_keys::kCommand)) == 0) {
    _panel.beep();
    return;
  }
  // `code` is set only when `keysym` was, so both can be read here.
  finishRecording({
      {QStringLiteral("keyCode"), static_cast<int>(*code)},
      {QStringLiteral("modifiers"), static_cast<int>(modifiers)},
      {QStringLiteral("label"), GlobalHotKey::label(*code, modifiers, GlobalHotKey::characters(*keysym))},
  });
}

}  // namespace brimgorn::host
