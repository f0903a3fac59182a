// The fixture of screen tests: a QApplication on the offscreen platform (started by
// qt_main.cpp), one shown window per test, widgets found by their key (objectName), simulated
// clicks, keys, drags and wheel turns through the window system's path (so grabs and focus
// behave as for a user), a fixed clock, and screenshots saved under the build folder.
#pragma once

#include <QDateTime>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>

#include "app/src/state/container.h"

// QTest's mouse functions have another body without it; the fixture's target gives it to every
// file of the program (tests/support/CMakeLists.txt), so no two files disagree.
#ifndef QTEST_QPA_MOUSE_HANDLING
#error "a screen test is compiled with QTEST_QPA_MOUSE_HANDLING: link gb_qt_test_support"
#endif

namespace brimgorn::testing {

// A clock that stands still until the test moves it. Starts on Monday 6 May 2024, 09:00
// local time.
class FixedClock {
 public:
  FixedClock();
  explicit FixedClock(QDateTime now) : _now(std::move(now)) {}

  QDateTime now() const { return _now; }
  void set(QDateTime now) { _now = std::move(now); }
  void advance(std::chrono::milliseconds by) { _now = _now.addMSecs(by.count()); }
  // A "now" function reading this clock, for providers and screens that take one; the clock
  // must outlive it.
  std::function<QDateTime()> function() const {
    return [this] { return _now; };
  }

 private:
  QDateTime _now;
};

// What a screen test's container holds so that its views land at once: motion off. Views under
// no container stand still on the offscreen platform already.
state::Override stillMotion();

// The helpers are public so that tables of cases can hold lambdas that drive the fixture.
class ScreenTest : public ::testing::Test {
 public:
  ScreenTest();
  ~ScreenTest() override;

  // The test's top-level window (key "screen"), 800 × 600 and shown.
  QWidget &window() { return *_window; }
  // Puts `content` into the window, filling it, and lets it lay out.
  void show(QWidget *content);

  // The one widget with this key. "a/b" is a widget keyed b inside one keyed a. Hidden widgets
  // count only when no shown one matches. Throws (failing the test) when there is none, when
  // several match, or when it is not a T.
  template <class T = QWidget>
  T *find(const QString &key) const {
    QWidget *found = lookup(key, true);
    T *typed = qobject_cast<T *>(found);
    if (!typed) throw std::runtime_error("widget \"" + key.toStdString() + "\" has another type");
    return typed;
  }
  // As find(), but null when there is none.
  template <class T = QWidget>
  T *findOptional(const QString &key) const {
    return qobject_cast<T *>(lookup(key, false));
  }

  // A left click at the widget's centre, or at `at` in its coordinates.
  void click(const QString &key) { click(find(key)); }
  void click(QWidget *widget, QPoint at = QPoint(-1, -1), Qt::KeyboardModifiers modifiers = {});
  // A key press and release, sent to `target` or else to the focused widget.
  void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {}, QWidget *target = nullptr);
  void type(const QString &text, QWidget *target = nullptr);
  // Presses at `from`, moves in `steps` even steps to `to` and releases there (in the widget's
  // coordinates when the drag starts). hold: leave the button pressed; release() ends it.
  void drag(QWidget *widget, QPoint from, QPoint to, int steps = 10, bool hold = false);
  void release();
  // A mouse-wheel turn: `notches` clicks of 15° (positive turns away from the user).
  void wheel(QWidget *widget, int notches, QPoint at = QPoint(-1, -1));

  // Delivers posted events, queued calls and deferred deletions until nothing is left.
  void settle();
  // Runs the event loop until `done` holds or `timeout` passes; gives whether it held. For
  // code on real timers (shortened through their knobs).
  bool waitUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout = std::chrono::seconds(5));

  // Saves a picture of `target` (or the window) as <build>/screenshots/<Suite>/<Test>-<name>.png
  // and gives the path.
  QString screenshot(const QString &name, QWidget *target = nullptr);

  FixedClock &clock() { return _clock; }

 private:
  QWidget *lookup(const QString &key, bool required) const;

  QWidget *_window;
  QPoint _held;
  QPointer<QWidget> _heldIn;
  FixedClock _clock;
  std::set<QWidget *> _before;
};

}  // namespace brimgorn::testing
