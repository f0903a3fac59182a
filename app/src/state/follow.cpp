/*
 * Ties a widget to a container and to its locale and palette through an event filter on that
 * widget. The constructor runs both halves once; later events lead back to attach() or
 * retranslate(), which decide whether there is anything to do.
 */
#include "app/src/state/follow.h"

#include <QEvent>

namespace brimgorn::state {

Follower::Follower(QObject *widget, Container *container, std::function<void(Ref)> build,
                   std::function<void()> retranslate)
    : QObject(widget),
      _widget(widget),
      _fixed(container != nullptr),
      _current(container),
      _build(std::move(build)),
      _retranslate(std::move(retranslate)) {
  setObjectName(QStringLiteral("state-follower"));
  // Installed before the first retranslate, so palette events caused by that very run already
  // arrive here and meet the _inRetranslate guard.
  widget->installEventFilter(this);
  this->retranslate();
  attach();
}

Follower::~Follower() = default;

void Follower::retranslate() {
  // A palette the widget sets on itself inside retranslate does not run it again.
  if (!_retranslate || _inRetranslate) return;
  _inRetranslate = true;
  _retranslate();
  _inRetranslate = false;
}

void Follower::attach() {
  if (!_build) return;
  if (_fixed) {
    // A given container never changes, so one Consumer serves for good and later Show or
    // ParentChange events do nothing.
    if (!_consumer) _consumer = std::make_unique<Consumer>(*_current, _build);
    return;
  }
  Container *container = Container::of(_widget);
  // With no container above the widget, an existing Consumer stays on its old container.
  if (container == nullptr || (_consumer && container == _current)) return;
  _current = container;
  // The old Consumer goes first, so two never drive the same widget at once.
  _consumer.reset();
  _consumer = std::make_unique<Consumer>(*container, _build);
}

bool Follower::eventFilter(QObject *watched, QEvent *event) {
  if (watched == _widget) {
    switch (event->type()) {
      case QEvent::Show:
      case QEvent::ParentChange:
        // Show is needed besides ParentChange: when an ancestor is moved, the widget itself gets
        // no ParentChange.
        attach();
        break;
      case QEvent::LocaleChange:
      case QEvent::PaletteChange:
        retranslate();
        break;
      default:
        break;
    }
  }
  // The event is only observed; the widget still handles it.
  return QObject::eventFilter(watched, event);
}

Follower *follow(QObject *widget, std::function<void(Ref)> build, std::function<void()> retranslate) {
  return new Follower(widget, nullptr, std::move(build), std::move(retranslate));
}

Follower *follow(QObject *widget, Container &container, std::function<void(Ref)> build,
                 std::function<void()> retranslate) {
  return new Follower(widget, &container, std::move(build), std::move(retranslate));
}

Follower *followLook(QObject *widget, std::function<void()> retranslate) {
  return new Follower(widget, nullptr, {}, std::move(retranslate));
}

}  // namespace brimgorn::state
