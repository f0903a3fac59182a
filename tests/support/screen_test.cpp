/*
 * Drives widgets in a real window as a user would: a test finds them by object name, sends them
 * mouse, key and wheel input, and takes pictures. The input methods end in settle(), which runs
 * the event loop until it is idle, so the test can check the outcome on its next line. The
 * constructor notes which top-level windows exist already, and the destructor deletes those that
 * have appeared since. A QApplication must exist before the first ScreenTest.
 */
#include "tests/support/screen_test.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <stdexcept>
#include <vector>

#include "app/src/ui/kit/motion.h"

namespace brimgorn::testing {
namespace {

// findChildren leaves out the root itself, so a top-level window of that name is added by hand.
void collect(QWidget *root, const QString &name, std::vector<QWidget *> &out) {
  for (QWidget *child : root->findChildren<QWidget *>(name)) out.push_back(child);
  if (root->objectName() == name) out.push_back(root);
}

// The point (-1, -1) stands for "not given" and means the widget's centre.
QPoint centreOr(QWidget *widget, QPoint at) { return at == QPoint(-1, -1) ? widget->rect().center() : at; }

}  // namespace

FixedClock::FixedClock() : _now(QDate(2024, 5, 6), QTime(9, 0)) {}

state::Override stillMotion() { return kit::motion::motionProvider.overrideWithValue(false); }

ScreenTest::ScreenTest() {
  for (QWidget *top : QApplication::topLevelWidgets()) _before.insert(top);
  _window = new QWidget;
  _window->setObjectName("screen");
  _window->resize(800, 600);
  _window->show();
  _window->activateWindow();
  if (!QTest::qWaitForWindowActive(_window)) ADD_FAILURE() << "the test window did not become active";
  settle();
}

ScreenTest::~ScreenTest() {
  // Windows the test opened (dialogs, menus) go with it, so the next test starts clean.
  std::vector<QPointer<QWidget>> leftovers;
  // Deleting one window may delete others that belong to it. The QPointers turn null then, and
  // deleting null does nothing.
  for (QWidget *top : QApplication::topLevelWidgets()) {
    if (!_before.contains(top) && top != _window) leftovers.emplace_back(top);
  }
  delete _window;
  for (auto &top : leftovers) delete top.data();
  settle();
}

// The first call makes a layout without margins, so the content fills the window. Later calls add
// below whatever is still there. The window becomes the content's parent and deletes it at the
// end.
void ScreenTest::show(QWidget *content) {
  auto *layout = qobject_cast<QVBoxLayout *>(_window->layout());
  if (!layout) {
    layout = new QVBoxLayout(_window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
  }
  layout->addWidget(content);
  content->show();
  settle();
}

// Reads `key` as a path of object names: "dialog/ok" is an "ok" anywhere below a "dialog", which
// may itself be a top-level window. Earlier parts may match several widgets, the last only one.
// Without `required` a missing widget gives null, but an ambiguous last part still throws.
QWidget *ScreenTest::lookup(const QString &key, bool required) const {
  std::vector<QWidget *> scope;
  for (QWidget *top : QApplication::topLevelWidgets()) scope.push_back(top);
  const QStringList parts = key.split('/');
  for (qsizetype i = 0; i < parts.size(); ++i) {
    std::vector<QWidget *> matches;
    for (QWidget *root : scope) {
      if (i == 0) {
        collect(root, parts[i], matches);
      } else {
        for (QWidget *child : root->findChildren<QWidget *>(parts[i])) matches.push_back(child);
      }
    }
    // When one root lies inside another, both find the same widget; sorting puts the copies side
    // by side for unique().
    std::sort(matches.begin(), matches.end());
    matches.erase(std::unique(matches.begin(), matches.end()), matches.end());
    std::vector<QWidget *> shown;
    for (QWidget *w : matches) {
      if (w->isVisible()) shown.push_back(w);
    }
    // Visible widgets win over hidden ones of the same name; hidden ones count only when nothing
    // visible matches.
    if (!shown.empty()) matches = shown;
    if (matches.empty()) {
      if (!required) return nullptr;
      throw std::runtime_error("no widget \"" + key.toStdString() + "\"");
    }
    if (matches.size() > 1 && i + 1 == parts.size()) {
      throw std::runtime_error(std::to_string(matches.size()) + " widgets match \"" + key.toStdString() + "\"");
    }
    scope = matches;
  }
  return scope.front();
}

void ScreenTest::click(QWidget *widget, QPoint at, Qt::KeyboardModifiers modifiers) {
  QTest::mouseClick(widget, Qt::LeftButton, modifiers, centreOr(widget, at));
  settle();
}

void ScreenTest::press(Qt::Key key, Qt::KeyboardModifiers modifiers, QWidget *target) {
  // Keys go to the given target, else to the widget with the focus, else to the window.
  QWidget *to = target ? target : QApplication::focusWidget();
  if (!to) to = _window;
  QTest::keyClick(to, key, modifiers);
  settle();
}

void ScreenTest::type(const QString &text, QWidget *target) {
  QWidget *to = target ? target : QApplication::focusWidget();
  if (!to) to = _window;
  // One key per character, carrying its text; QTest's own typing knows ASCII only.
  for (QChar c : text) {
    // Qt's key codes for ASCII letters are those of the capitals, so 'a' is sent as 65, Qt::Key_A.
    // A letter such as 'ô' has its text alone to go by.
    const int key = c.unicode() < 128 ? c.toUpper().unicode() : int(Qt::Key_unknown);
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
    QApplication::sendEvent(to, &press);
    QApplication::sendEvent(to, &release);
  }
  settle();
}

void ScreenTest::drag(QWidget *widget, QPoint from, QPoint to, int steps, bool hold) {
  // Points are fixed in the window at the start: the widget may move while it is dragged.
  QWidget *top = widget->window();
  const QPoint start = widget->mapTo(top, from);
  const QPoint end = widget->mapTo(top, to);
  QTest::mousePress(top, Qt::LeftButton, {}, start);
  // Multiplying before dividing lands the last move exactly on `end`: 100 pixels in 4 steps stop
  // at 25, 50, 75 and 100.
  for (int i = 1; i <= steps; ++i) QTest::mouseMove(top, start + (end - start) * i / steps);
  // Kept for release(), which ends a held drag at this spot.
  _held = end;
  _heldIn = top;
  if (!hold) QTest::mouseRelease(top, Qt::LeftButton, {}, end);
  settle();
}

void ScreenTest::release() {
  if (_heldIn) QTest::mouseRelease(_heldIn, Qt::LeftButton, {}, _held);
  settle();
}

void ScreenTest::wheel(QWidget *widget, int notches, QPoint at) {
  const QPoint local = centreOr(widget, at);
  // Qt counts a wheel notch as 120, positive when turned away from the user, so -2 notches send
  // -240 and scroll down.
  QWheelEvent event(QPointF(local), QPointF(widget->mapToGlobal(local)), QPoint(), QPoint(0, notches * 120),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(widget, &event);
  settle();
}

void ScreenTest::settle() {
  // Stops at the first round in which the dispatcher finds nothing to do. The limit of 100 keeps a
  // widget that posts events without end from hanging the test.
  for (int round = 0; round < 100; ++round) {
    // processEvents alone can leave objects given to deleteLater() alive, so their deletion is
    // asked for by name.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (!QCoreApplication::instance()->eventDispatcher()->processEvents(QEventLoop::AllEvents)) break;
  }
}

bool ScreenTest::waitUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout) {
  QDeadlineTimer deadline(timeout);
  // The condition is tried before the deadline, so one that already holds succeeds even with a
  // timeout of zero.
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::qSleep(1);
  }
  settle();
  return true;
}

// Saves under the running test's name, so it must be called from inside a test: "open" in
// Sheet.Shows becomes Sheet/Shows-open.png. A failed save marks the test as failed but does not
// stop it.
QString ScreenTest::screenshot(const QString &name, QWidget *target) {
  const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
  QDir dir(QStringLiteral(GB_SCREENSHOT_DIR));
  const QString suite = QString::fromUtf8(test->test_suite_name());
  dir.mkpath(suite);
  const QString path = dir.filePath(suite + '/' + QString::fromUtf8(test->name()) + '-' + name + ".png");
  settle();
  if (!(target ? target : _window)->grab().save(path)) ADD_FAILURE() << "could not save " << path.toStdString();
  return path;
}

}  // namespace brimgorn::testing
