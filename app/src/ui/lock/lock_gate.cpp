/*
 * Stacks the application and a lock screen in one widget and shows one of them, or neither until
 * the lock switch has been read. Lifecycle reports drive it: a hide notes the time and starts a
 * timer, and a return locks when kAwayLimit has passed and the switch is on. The return then waits
 * for a drawn frame before it calls safeFrame(), so what becomes visible is already the right
 * page. _generation ties each wait to the latest hide or return, and late answers for an older one
 * cannot uncover anything.
 */
#include "app/src/ui/lock/lock_gate.h"

#include <QEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QWindow>

#include <utility>

#include "app/l10n/texts/services.h"
#include "app/src/core/host_channel.h"
#include "app/src/core/language.h"
#include "app/src/core/providers.h"
#include "app/src/services/app_lock.h"
#include "app/src/services/app_services.h"
#include "app/src/services/secure_screen_channel.h"
#include "app/src/state/follow.h"
#include "app/src/ui/kit/motion.h"
#include "app/src/ui/lock/theme_mode.h"
#include "app/src/ui/theme/appearance.h"
#include "app/src/ui/theme/lantern.h"
#include "app/src/ui/theme/painted_icon.h"

namespace brimgorn {
namespace {

constexpr int kLockThemeChangeMs = 200;
constexpr int kPadlockSize = 72;
constexpr int kFingerprintSize = 20;

QIcon padlockIcon(const QColor &ink, const QColor &glow) {
  return theme::paintedIcon(kPadlockSize, [ink, glow](QPainter &p) {
    // Every measure is a fraction of the side, so the pen is 72 * 0.075 = 5.4 wide.
    const qreal s = kPadlockSize;
    QPen pen(ink, s * 0.075, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The shackle, then the body over its feet.
    QPainterPath shackle;
    shackle.moveTo(s * 0.32, s * 0.46);
    shackle.lineTo(s * 0.32, s * 0.32);
    // Starts at the left (180 degrees) and sweeps clockwise over the top. The box's middle is at
    // 0.13 + 0.38 / 2 = 0.32, the height where the left leg ends, so the arc joins both legs
    // without a kink.
    shackle.arcTo(QRectF(s * 0.32, s * 0.13, s * 0.36, s * 0.38), 180, -180);
    shackle.lineTo(s * 0.68, s * 0.46);
    p.drawPath(shackle);
    p.drawRoundedRect(QRectF(s * 0.2, s * 0.46, s * 0.6, s * 0.42), s * 0.08, s * 0.08);
    // The keyhole in the lantern's glow.
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(QPointF(s * 0.5, s * 0.63), s * 0.055, s * 0.055);
    p.drawRoundedRect(QRectF(s * 0.475, s * 0.64, s * 0.05, s * 0.13), s * 0.02, s * 0.02);
  });
}

QIcon fingerprintIcon(const QColor &ink) {
  return theme::paintedIcon(kFingerprintSize, [ink](QPainter &p) {
    const qreal s = kFingerprintSize;
    p.setPen(QPen(ink, 1.5, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    const QPointF centre(s * 0.5, s * 0.55);
    // Nested ridges, open at the bottom, each a little shorter than the one around it.
    for (int ring = 0; ring < 4; ++ring) {
      const qreal r = s * (0.12 + 0.11 * ring);
      const QRectF box(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
      const int span = 200 + 25 * ring;
      // Qt counts arcs in sixteenths of a degree, counter-clockwise from three o'clock. Starting
      // at 90 - span / 2 centres a ridge on the top, and odd rings are turned by 10 degrees: ring
      // 0 starts at -10 and spans 200, ring 1 starts at 90 - 112 + 10 = -12 and spans 225.
      p.drawArc(box, (90 - span / 2 + 10 * (ring % 2)) * 16, span * 16);
    }
    p.drawLine(QPointF(s * 0.5, s * 0.55), QPointF(s * 0.5, s * 0.72));
  });
}

}  // namespace

// The lock screen: a shell of its own above the application, in the app's theme and language.
class LockScreen : public QWidget {
 public:
  LockScreen(const LockGate::Options &options, std::function<void()> unlock, QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("lock-screen"));
    setAutoFillBackground(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(32, 32, 32, 32);
    column->setSpacing(0);
    column->addStretch(1);
    _padlock = new QLabel(this);
    _padlock->setObjectName(QStringLiteral("padlock"));
    _padlock->setAlignment(Qt::AlignCenter);
    column->addWidget(_padlock, 0, Qt::AlignHCenter);
    column->addSpacing(24);
    _title = new QLabel(this);
    _title->setObjectName(QStringLiteral("title"));
    _title->setAlignment(Qt::AlignCenter);
    _title->setWordWrap(true);
    column->addWidget(_title, 0, Qt::AlignHCenter);
    column->addSpacing(32);
    _unlock = new QPushButton(this);
    _unlock->setObjectName(QStringLiteral("unlock"));
    _unlock->setMinimumHeight(44);
    _unlock->setMinimumWidth(160);
    connect(_unlock, &QPushButton::clicked, this, [unlock = std::move(unlock)] { unlock(); });
    column->addWidget(_unlock, 0, Qt::AlignHCenter);
    column->addStretch(1);

    if (options.appearance != nullptr) {
      _desktop = options.appearance->brightness();
      connect(options.appearance, &theme::Appearance::changed, this, [this](theme::Brightness b) {
        _desktop = b;
        showBrightness();
      });
    }
    std::function<QStringList()> preferred = options.preferredLocales;
    if (!preferred) preferred = language::systemLocales;
    // The system's language, and with a container the app's choice as soon as it is read.
    setLocale(QLocale(language::resolveLocale(AppLanguage::system, preferred())));
    if (options.container == nullptr) {
      state::followLook(this, [this] { retranslate(); });
    } else {
      state::follow(
          this, *options.container,
          [this, preferred](state::Ref ref) {
            setLocale(QLocale(language::resolveLocale(ref.watch(language::languageProvider), preferred())));
            _fixed = fixedBrightness(ref.watch(providers::themeModeProvider));
            showBrightness();
          },
          [this] { retranslate(); });
    }
    // showBrightness() returns early while the brightness is still the initial light one, so the
    // first fonts, icons and colours have to be set here.
    applyTheme();
  }

  QPushButton *unlockButton() const { return _unlock; }

 private:
  void showBrightness() {
    // A mode fixed in the app wins over the desktop: with _fixed dark, a desktop turning light
    // still gives dark, and nothing fades.
    const theme::Brightness next = _fixed.value_or(_desktop);
    if (next == _brightness) return;
    // Started before applyTheme(), while the screen still has its old look.
    kit::motion::crossFade(this, kLockThemeChangeMs);
    _brightness = next;
    applyTheme();
  }

  void applyTheme() {
    const theme::Theme &theme = theme::lantern::lanternTheme(_brightness);
    theme::lantern::applyTheme(this, theme);
    // The padlock and the fingerprint have the theme's colours painted in, so both are made again
    // on each change.
    _padlock->setPixmap(padlockIcon(theme.lantern.ink, theme.lantern.glow).pixmap(kPadlockSize, kPadlockSize));
    _title->setFont(theme.text.headlineSmall.font(_title->font()));
    _unlock->setFont(theme.text.labelLarge.font(_unlock->font()));
    theme::setLeadingIcon(_unlock, fingerprintIcon(theme.lantern.onAccent), kFingerprintSize);
  }

  void retranslate() {
    const l10n::ServicesTexts &t = l10n::ServicesTexts::of(this);
    _title->setText(t.locked);
    _unlock->setText(t.unlock);
  }

  theme::Brightness _desktop = theme::Brightness::light;
  std::optional<theme::Brightness> _fixed;
  theme::Brightness _brightness = theme::Brightness::light;
  QLabel *_padlock;
  QLabel *_title;
  QPushButton *_unlock;
};

LockGate::LockGate(QWidget *child, QWidget *parent) : LockGate(child, Options{}, parent) {}

LockGate::LockGate(QWidget *child, Options options, QWidget *parent)
    : QWidget(parent), _child(child), _options(std::move(options)) {
  setObjectName(QStringLiteral("lock-gate"));
  // Either a lock or a container has to be given: without a lock, the container is dereferenced
  // here.
  if (_options.lock == nullptr) _options.lock = _options.container->read(appServicesProvider)->lock.get();
  if (_options.clock == nullptr) _options.clock = &Clock::system();
  if (_options.lifecycle == nullptr) _options.lifecycle = &AppLifecycle::shared();

  _app = new AppLocked(child, false, this);
  _screen = new LockScreen(
      _options, [this] { unlock(); }, this);
  // Both fill the gate, and the gate's size hints are theirs, so the window keeps the
  // application's minimum size also while locked.
  auto *stack = new QStackedLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setStackingMode(QStackedLayout::StackAll);
  stack->addWidget(_app);
  stack->addWidget(_screen);
  // Shows neither page until the switch is known, so the application doesn't flash up before a
  // lock.
  display(false, false);

  _lifecycleConnection = connect(_options.lifecycle, &AppLifecycle::reported, this, &LockGate::follow);
  QPointer<LockGate> self(this);
  _options.lock->enabled().onSettled([self](const state::Future<bool> &switched) {
    if (!self) return;
    // A switch that cannot be read is taken as off rather than keeping the app out of reach.
    if (!switched.hasError() && switched.get()) {
      self->setLocked(true);
      self->unlock();
    } else {
      // AppLocked was created with false, so only the visibility has to change.
      self->display(true, false);
    }
  });
}

LockGate::~LockGate() {
  // The timer cancels itself; the queued frame checks and the lock's answers hold a QPointer.
  disconnect(_lifecycleConnection);
  if (_watchedWindow) _watchedWindow->removeEventFilter(this);
  if (_watchedHandle) _watchedHandle->removeEventFilter(this);
}

void LockGate::display(bool app, bool lockScreen) {
  _app->setVisible(app);
  _screen->setVisible(lockScreen);
  if (lockScreen) {
    _screen->raise();
    // Skipped while the gate itself isn't visible, as during construction.
    if (isVisible()) _screen->unlockButton()->setFocus();
  }
}

// Keeps _locked, the flag in the view tree and the service's lockedNow() in step. The two that
// others listen to are set last, so a listener finds the right page already shown.
void LockGate::setLocked(bool locked) {
  _locked = locked;
  // An unlock answers any prompt a return was still waiting to open.
  if (!locked) _promptOnReturn = false;
  display(!locked, locked);
  _app->setLocked(locked);
  _options.lock->lockedNow().set(locked);
}

// Allows one request at a time, so pressing the button while a prompt is open does nothing. Any
// answer clears _unlocking, so a refused or failed attempt can be repeated, but only a true one
// unlocks.
void LockGate::unlock() {
  if (_unlocking) return;
  _unlocking = true;
  QPointer<LockGate> self(this);
  _options.lock->unlock().onSettled([self](const state::Future<bool> &answer) {
    if (!self) return;
    self->_unlocking = false;
    if (!answer.hasError() && answer.get()) self->setLocked(false);
  });
}

// Calls `use` at once when the switch is known, otherwise when it has been read, and not at all if
// the gate is gone by then. A failed read counts as off.
void LockGate::withSwitch(std::function<void(bool)> use) {
  if (std::optional<bool> known = _options.lock->lastKnown()) {
    use(*known);
    return;
  }
  QPointer<LockGate> self(this);
  _options.lock->enabled().onSettled([self, use = std::move(use)](const state::Future<bool> &switched) {
    if (self) use(!switched.hasError() && switched.get());
  });
}

// Locks at once but only notes the prompt: the timer may fire while the app is still hidden, and
// promptIfResumed() opens it later.
void LockGate::lockForReturn(bool on) {
  if (!on) return;
  setLocked(true);
  _promptOnReturn = true;
}

void LockGate::follow(LifecycleState state) {
  QPointer<LockGate> self(this);
  if (state == LifecycleState::hidden) {
    // A repeated hide keeps the first time and the running timer, so the time away counts from the
    // first report.
    if (!_awaySince) _awaySince = _options.clock->nowMs();
    // Makes an earlier return out of date: its pending switch read or frame check can no longer
    // uncover.
    ++_generation;
    if (!_awayTimer.pending()) {
      _awayTimer = _options.clock->after(kAwayLimit, [this, self] {
        withSwitch([self](bool on) {
          if (self) self->lockForReturn(on);
        });
      });
    }
    return;
  }
  _awayTimer.cancel();
  // Emptied as it is taken, so only the first report after a hide counts as the return; a later
  // one just opens a waiting prompt.
  const std::optional<std::int64_t> since = std::exchange(_awaySince, std::nullopt);
  if (!since) {
    promptIfResumed();
    return;
  }
  const int generation = _generation;
  // Checked by the clock as well, in case the timer hasn't run in time. Being away for exactly the
  // limit already locks. A shorter absence passes false, which leaves an existing lock in place.
  if (_options.clock->nowMs() - *since < std::chrono::milliseconds(kAwayLimit).count()) {
    afterReturn(false, generation);
    return;
  }
  // The switch may still be on its way: the sequence that lets the cover go waits for the lock.
  withSwitch([self, generation](bool on) {
    if (self) self->afterReturn(on, generation);
  });
}

void LockGate::afterReturn(bool lock, int generation) {
  // Locks first, so the frame awaited next shows the lock screen and not the application. If
  // another hide has raised the generation, say from 5 to 6, the lock still stands, but uncovering
  // is left to the next return.
  lockForReturn(lock);
  if (generation == _generation) safeFrameThenUncover();
  promptIfResumed();
}

void LockGate::promptIfResumed() {
  if (_promptOnReturn && _options.lifecycle->state() == LifecycleState::resumed) {
    // Cleared first, so each return prompts once; after a refusal the user has the button.
    _promptOnReturn = false;
    unlock();
  }
}

void LockGate::safeFrameThenUncover() {
  // The new number replaces a wait still running, and frame checks queued for the old one no
  // longer match.
  _frameWait = FrameWait{++_generation, 0};
  // The filters have to be in place before update() asks for the repaint they are to see.
  watchWindow();
  _watchedWindow->update();
}

// Moves the filters when the gate has come into another window. The native handle is null until it
// is made, so this runs again on Show to catch its Expose events.
void LockGate::watchWindow() {
  QWidget *top = window();
  if (_watchedWindow != top) {
    if (_watchedWindow) _watchedWindow->removeEventFilter(this);
    _watchedWindow = top;
    top->installEventFilter(this);
  }
  QWindow *handle = top->windowHandle();
  if (handle != nullptr && _watchedHandle != handle) {
    if (_watchedHandle) _watchedHandle->removeEventFilter(this);
    _watchedHandle = handle;
    handle->installEventFilter(this);
  }
}

// A frame is drawn (and flushed) where the window handles an update request or an exposure; the
// frame's work is done once the event has been handled, so this runs queued after it.
void LockGate::frameHandled(int generation) {
  if (!_frameWait || _frameWait->generation != generation) return;
  // The app was hidden after this wait began, so the wait is dropped without reporting a frame.
  if (generation != _generation) {
    _frameWait.reset();
    return;
  }
  if (_watchedWindow && _watchedWindow->isVisible() && _watchedHandle && _watchedHandle->isExposed()) {
    // Ended before the call, so later repaints don't report again.
    _frameWait.reset();
    (void)SecureScreenChannel(_options.container ? _options.container->read(hostMessengerProvider) : nullptr)
        .safeFrame();
    return;
  }
  // Nothing was drawn (the window not exposed yet): ask again, a bounded number of times; the
  // exposure still counts when it comes.
  if (_frameWait->requests >= kMaxRepaintRequests || !_watchedWindow) return;
  ++_frameWait->requests;
  _watchedWindow->update();
}

// Only observes: the event goes on to its usual handling, and without a wait nothing is queued.
bool LockGate::eventFilter(QObject *watched, QEvent *event) {
  if (_frameWait) {
    const QEvent::Type type = event->type();
    // The native window is made at the first show.
    if (watched == _watchedWindow && type == QEvent::Show) watchWindow();
    if ((watched == _watchedWindow && type == QEvent::UpdateRequest) ||
        (watched == _watchedHandle && type == QEvent::Expose)) {
      QPointer<LockGate> self(this);
      // Copied now, because a newer wait may have taken over by the time the queued call runs.
      const int generation = _frameWait->generation;
      QMetaObject::invokeMethod(
          this,
          [self, generation] {
            if (self) self->frameHandled(generation);
          },
          Qt::QueuedConnection);
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace brimgorn
