/*
 * Turns a normal animation length into the real one for a view, and runs number tweens and
 * cross-fades on it. Everything goes through duration(): a length of 0 makes a tween apply its
 * target at once and makes a cross-fade do nothing. A tween keeps one animation and one pending
 * callback for its whole life, while a cross-fade builds throwaway objects that delete themselves
 * when it ends.
 */
#include "app/src/ui/kit/motion.h"

#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QVariantAnimation>

#include <utility>

#include "app/src/core/feel.h"

namespace brimgorn::kit::motion {

const state::Provider<bool> motionProvider([](state::Ref ref) { return !ref.watch(feel::reduceMotionProvider); });

bool enabled(const QObject *view) {
  if (state::Container *container = state::Container::of(view)) return container->read(motionProvider);
  return QGuiApplication::platformName() != QLatin1String("offscreen");
}

int duration(const QObject *view, int ms) { return enabled(view) ? ms : 0; }

Tween::Tween(QObject *parent, int ms, std::function<void(double)> apply, QEasingCurve curve)
    : QObject(parent), _ms(ms), _apply(std::move(apply)), _animation(new QVariantAnimation(this)) {
  _animation->setEasingCurve(curve);
  connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { _apply(v.toDouble()); });
  connect(_animation, &QVariantAnimation::finished, this, [this] {
    // The callback is taken out before it is called, so it may start another run() on the same
    // tween without its new callback being wiped afterwards.
    if (auto done = std::exchange(_done, {})) done();
  });
}

void Tween::run(double from, double to, std::function<void()> done) {
  stop();
  const int ms = duration(parent(), _ms);
  // Equal ends would otherwise hold `done` back for the whole length with nothing moving. On this
  // path both callbacks run inside run(), so callers must be ready for `done` before it returns.
  if (ms == 0 || from == to) {
    _apply(to);
    if (done) done();
    return;
  }
  _done = std::move(done);
  _animation->setDuration(ms);
  _animation->setStartValue(from);
  _animation->setEndValue(to);
  _animation->start();
}

void Tween::stop() {
  // Cleared first, so that a finished signal raised by stopping finds nothing to call.
  _done = {};
  _animation->stop();
}

bool Tween::running() const { return _animation->state() == QAbstractAnimation::Running; }

void crossFade(QWidget *view, int ms) {
  const int length = duration(view, ms);
  if (length == 0 || !view->isVisible()) return;
  auto *old = new QLabel(view);
  old->setObjectName(QStringLiteral("theme-fade"));
  // The label is a child of the view but not shown yet, so it does not appear in its own picture.
  old->setPixmap(view->grab());
  old->setGeometry(view->rect());
  // The label covers the whole view, so without this it would swallow clicks until the fade ends.
  old->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto *effect = new QGraphicsOpacityEffect(old);
  old->setGraphicsEffect(effect);
  old->show();
  old->raise();
  auto *fade = new QVariantAnimation(old);
  fade->setDuration(length);
  fade->setStartValue(1.0);
  fade->setEndValue(0.0);
  QObject::connect(fade, &QVariantAnimation::valueChanged, effect,
                   [effect](const QVariant &v) { effect->setOpacity(v.toDouble()); });
  // The effect and the animation are children of the label and go with it. Deletion is deferred
  // because the signal comes from one of those children.
  QObject::connect(fade, &QVariantAnimation::finished, old, &QObject::deleteLater);
  fade->start();
}

}  // namespace brimgorn::kit::motion
