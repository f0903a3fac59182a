// The stack of routes of a window: the home page at the bottom, which never goes, and pages
// pushed over it. Only the topmost route shows. push() gives a future that settles once that
// route is popped, with the result given to pop (nothing when it was closed otherwise: Back,
// or the navigator going). Back is the back button or an Escape that no view inside took first (a
// line edit, an open sheet); a page may guard it, to refuse it or ask first. The focus moves into
// a pushed route and goes back to where it was when the route is popped.
//
// Every route is wrapped by the navigator's wrap function (the shell puts its frame around each
// page); pages find their navigator with Navigator::of. Key: "navigator"; each route's frame is
// "route". Event-loop thread only.
#pragma once

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <vector>

#include "app/src/state/future.h"

class QLabel;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

namespace brimgorn::kit {

class Navigator : public QWidget {
  Q_OBJECT

 public:
  // Gives the view that shows `page` (the page itself when there is nothing to add).
  using Wrap = std::function<QWidget *(QWidget *page)>;

  // The navigator owns `home` and every page pushed.
  explicit Navigator(QWidget *home, Wrap wrap = {}, QWidget *parent = nullptr);
  ~Navigator() override;

  state::Future<QVariant> push(QWidget *page);
  // Pops the top route; false, and nothing changes, when only the home route is left. Never asks
  // a guard: code that pops knows why.
  bool pop(QVariant result = {});

  // Answers whether Back may leave the page; asked once per Back, never twice at a time.
  using PopGuard = std::function<state::Future<bool>()>;
  // Guards the route that shows `page` (pushed already, or inside one) until it goes; an empty
  // guard lifts it.
  void setPopGuard(QWidget *page, PopGuard guard);
  // What the user's Back does: pops the top route, or with a guard pops it only when the guard
  // answers true while that route is still on top (a failed guard keeps it).
  void back();

  bool canPop() const { return _routes.size() > 1; }
  // The number of routes, the home route included.
  int depth() const { return static_cast<int>(_routes.size()); }
  // The page of the top route.
  QWidget *currentPage() const { return _routes.back().page; }
  // Whether `view` lies in the top route (is its page or inside it).
  bool isCurrent(const QWidget *view) const;

  // The navigator of the route `view` lies in, or null.
  static Navigator *of(const QWidget *view);

 signals:
  void currentChanged();

 private:
  struct Route {
    QWidget *frame;
    QWidget *page;
    state::Promise<QVariant> done;
    QPointer<QWidget> focusBefore;
    PopGuard guard;
    bool asking = false;
  };

  QWidget *frameFor(QWidget *page);

  Wrap _wrap;
  QStackedLayout *_stack;
  std::vector<Route> _routes;
};

// The back button at the start of a pushed page's bar (key `key`): 40 pixels square, flat,
// Back on the page's navigator. Its icon and tooltip are the page's.
QToolButton *backButton(QWidget *page, const QString &key);

// The bar at the top of a pushed page, added to the page's column: the back button
// ("<name>-back") and the plain-text title ("<name>-title") filling the rest.
struct PageBar {
  QToolButton *back;
  QLabel *title;
};
PageBar pageBar(QWidget *page, QVBoxLayout *column, const QString &name);

}  // namespace brimgorn::kit
