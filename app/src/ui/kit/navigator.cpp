/*
 * Keeps a vector of routes in step with a stacked layout: the last route is the one shown, and the
 * first, the home page, is never popped. push() wraps a page in a frame and hands out the future
 * of its route; pop() takes the route off, restores the page below and settles that future last.
 * User actions, Escape and the back button, go through back(), which may wait for a guard's answer
 * before it calls pop().
 */
#include "app/src/ui/kit/navigator.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace brimgorn::kit {
namespace {

// One route on the stack: holds the wrapped page and pops its route on an Escape that nothing
// inside took.
class RouteFrame : public QWidget {
 public:
  RouteFrame(Navigator &navigator, QWidget *content) : _navigator(navigator) {
    setObjectName(QStringLiteral("route"));
    // A click on a bare part of the page moves the focus here, so a later Escape still reaches
    // this frame.
    setFocusPolicy(Qt::ClickFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(content);
  }

 protected:
  void keyPressEvent(QKeyEvent *event) override {
    // Qt hands a key that a child ignored to its parents, which is how it arrives here. When only
    // the home route is left the key travels on, so an enclosing widget can still use it.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && _navigator.canPop() &&
        _navigator.isCurrent(this)) {
      _navigator.back();
      return;
    }
    QWidget::keyPressEvent(event);
  }

 private:
  Navigator &_navigator;
};

}  // namespace

Navigator::Navigator(QWidget *home, Wrap wrap, QWidget *parent)
    : QWidget(parent), _wrap(std::move(wrap)), _stack(new QStackedLayout(this)) {
  setObjectName(QStringLiteral("navigator"));
  _stack->setContentsMargins(0, 0, 0, 0);
  QWidget *frame = frameFor(home);
  _stack->addWidget(frame);
  _routes.push_back(Route{frame, home, {}, {}, {}, false});
}

// This body runs before the QWidget base deletes the child frames, so the pages still exist while
// the routes are resolved.
Navigator::~Navigator() {
  // Whoever waits on a route learns that it closed.
  for (Route &route : _routes) route.done.resolve(QVariant());
}

QWidget *Navigator::frameFor(QWidget *page) { return new RouteFrame(*this, _wrap ? _wrap(page) : page); }

state::Future<QVariant> Navigator::push(QWidget *page) {
  QWidget *frame = frameFor(page);
  // The focused widget is noted before the new frame becomes current, because hiding the old page
  // can move the focus away.
  _routes.push_back(Route{frame, page, {}, QApplication::focusWidget(), {}, false});
  _stack->addWidget(frame);
  _stack->setCurrentWidget(frame);
  frame->setFocus(Qt::OtherFocusReason);
  emit currentChanged();
  return _routes.back().done.future();
}

bool Navigator::pop(QVariant result) {
  if (!canPop()) return false;
  // The route leaves the vector first, so slots of currentChanged() and those waiting on the
  // result see the shorter stack.
  Route route = std::move(_routes.back());
  _routes.pop_back();
  _stack->setCurrentWidget(_routes.back().frame);
  _stack->removeWidget(route.frame);
  route.frame->hide();
  // Deferred, because pop() may be running inside a key or click handler of this very frame.
  route.frame->deleteLater();
  // The pointer is guarded: it is null if that widget was deleted while the route was open.
  if (route.focusBefore) route.focusBefore->setFocus(Qt::OtherFocusReason);
  emit currentChanged();
  route.done.resolve(std::move(result));
  return true;
}

void Navigator::setPopGuard(QWidget *page, PopGuard guard) {
  for (Route &route : _routes) {
    // A widget inside a page finds the same route as the page itself. A page that is not pushed
    // yet matches none, and then the guard is dropped.
    if (route.page == page || route.page->isAncestorOf(page)) route.guard = std::move(guard);
  }
}

void Navigator::back() {
  if (!canPop()) return;
  Route &top = _routes.back();
  if (!top.guard) {
    pop();
    return;
  }
  if (top.asking) return;
  // Set before the guard runs, so that another Back stops at the check above while the question is
  // open.
  top.asking = true;
  QPointer<QWidget> frame = top.frame;
  QPointer<Navigator> self(this);
  top.guard().onSettled([self, frame](const state::Future<bool> &answer) {
    if (!self || !frame) return;
    // Looked up again by frame: pushes and pops during the wait can move the routes in the vector,
    // so a reference kept from before could dangle. The flag is cleared for every answer, or the
    // page could never ask again.
    for (Route &route : self->_routes) {
      if (route.frame == frame) route.asking = false;
    }
    // hasError() is tested before get(), so a failed answer is never read as a yes or no.
    if (self->_routes.back().frame == frame && !answer.hasError() && answer.get()) self->pop();
  });
}

bool Navigator::isCurrent(const QWidget *view) const {
  const QWidget *top = _routes.back().frame;
  // isAncestorOf() is false for the widget itself, hence the separate comparison.
  return view == top || top->isAncestorOf(view);
}

Navigator *Navigator::of(const QWidget *view) {
  // The search starts at the parent, so the innermost navigator wins, and a navigator passed in
  // gives the one around it or null.
  for (QObject *at = view ? view->parent() : nullptr; at != nullptr; at = at->parent()) {
    if (auto *navigator = qobject_cast<Navigator *>(at)) return navigator;
  }
  return nullptr;
}

QToolButton *backButton(QWidget *page, const QString &key) {
  auto *back = new QToolButton(page);
  back->setObjectName(key);
  back->setAutoRaise(true);
  back->setCursor(Qt::PointingHandCursor);
  back->setIconSize(QSize(22, 22));
  back->setFixedSize(40, 40);
  // The navigator is looked up at click time, since the button is usually built before its page is
  // pushed.
  QObject::connect(back, &QToolButton::clicked, page, [page] {
    if (Navigator *navigator = Navigator::of(page)) navigator->back();
  });
  return back;
}

// The returned struct owns nothing: button and label are children of `page`, and `column` takes
// over the bar's layout. The title comes back empty for the caller to fill.
PageBar pageBar(QWidget *page, QVBoxLayout *column, const QString &name) {
  auto *bar = new QHBoxLayout;
  bar->setContentsMargins(8, 8, 16, 4);
  bar->setSpacing(4);
  PageBar made{backButton(page, name + QStringLiteral("-back")), new QLabel(page)};
  made.title->setObjectName(name + QStringLiteral("-title"));
  made.title->setTextFormat(Qt::PlainText);
  bar->addWidget(made.back);
  bar->addWidget(made.title, 1);
  column->addLayout(bar);
  return made;
}

}  // namespace brimgorn::kit
