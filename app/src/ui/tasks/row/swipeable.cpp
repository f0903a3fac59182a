/*
 * Turns the drags of a kit::SwipeRow into task actions with undo. While a drag moves, onUpdate
 * records the end-edge progress, plays the haptics and swaps the background; onRelease then keeps
 * the progress at letting go, and decideSwipe reads that kept value to choose between delete and
 * snooze. Its answer, true or false, tells the base row whether to let the row go. The accessible
 * interface reaches the same snooze and delete actions by name, without a drag.
 */
#include "app/src/ui/tasks/row/swipeable.h"

#include <QAccessibleWidget>
#include <QPointer>

#include "app/l10n/texts/tasks.h"
#include "app/src/core/feel.h"
#include "app/src/state/follow.h"
#include "app/src/ui/actions/states.h"
#include "app/src/ui/tasks/row/task_icons.h"
#include "app/src/ui/theme/ink.h"
#include "app/src/ui/theme/lantern.h"

namespace brimgorn::tasks {
namespace {

// A fixed ink for the clock on the lantern glow; the other two looks take their ink from the
// colour scheme.
constexpr QRgb kSnoozeInk = 0xFF141833;

// The translated text doubles as the action's identifier, so listing and running an action must
// both go through these two functions.
QString snoozeName(const QWidget *view) { return l10n::TasksTexts::of(view).snooze; }
QString deleteName(const QWidget *view) { return l10n::TasksTexts::of(view).deleteAction; }

// The row as screen readers see it: its content's label, and the swipe actions as actions.
class SwipeableAccessible : public QAccessibleWidget {
 public:
  explicit SwipeableAccessible(Swipeable *row) : QAccessibleWidget(row, QAccessible::ListItem) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name) {
      const auto *row = static_cast<const Swipeable *>(widget());
      if (row->content() && !row->content()->accessibleName().isEmpty()) return row->content()->accessibleName();
    }
    return QAccessibleWidget::text(t);
  }
  QStringList actionNames() const override {
    return QAccessibleWidget::actionNames() + static_cast<const Swipeable *>(widget())->assistiveActions();
  }
  // The swipe actions' names are already in the view's language, so they are returned unchanged.
  QString localizedActionName(const QString &name) const override {
    if (static_cast<const Swipeable *>(widget())->assistiveActions().contains(name)) return name;
    return QAccessibleWidget::localizedActionName(name);
  }
  void doAction(const QString &name) override {
    auto *row = static_cast<Swipeable *>(widget());
    if (row->assistiveActions().contains(name)) {
      row->runAssistiveAction(name);
      return;
    }
    QAccessibleWidget::doAction(name);
  }
};

// Qt asks with the class names up an object's inheritance chain; null leaves the object to other
// factories. The class name is compared before the cast.
QAccessibleInterface *swipeableAccessible(const QString &className, QObject *object) {
  if (className == QLatin1String(Swipeable::staticMetaObject.className()) && object && object->isWidgetType()) {
    return new SwipeableAccessible(static_cast<Swipeable *>(object));
  }
  return nullptr;
}

}  // namespace

Swipeable::Swipeable(const bridge::TaskDto &task, QWidget *row, QWidget *parent) : kit::SwipeRow(row, parent) {
  // The static's initialiser runs once per process, so the factory is installed by the first row
  // only, however many rows a list makes.
  static const bool accessible = (QAccessible::installFactory(swipeableAccessible), true);
  Q_UNUSED(accessible);
  connect(this, &SwipeRow::progressChanged, this, &Swipeable::onUpdate);
  connect(this, &SwipeRow::released, this, &Swipeable::onRelease);
  setDecision([this](Direction direction, double, std::function<void(bool)> answer) {
    decideSwipe(direction, std::move(answer));
  });
  setTask(task);
  // The looks take the theme's colours.
  state::followLook(this, [this] { applyLooks(); });
}

void Swipeable::setTask(const bridge::TaskDto &task) {
  // The same task read again (after a write) keeps a gesture under way; another one starts at rest.
  const bool another = task.id != _task.id;
  _task = task;
  setObjectName(QStringLiteral("swipe-") + task.id);
  // The least progress that triggers the end-edge action: let go at 0.5, a one-off task snoozes,
  // while a repeating one falls short of 0.7 and springs back.
  setThreshold(Direction::EndToStart, canSnooze() ? kSnoozeAt : kDeleteAt);
  if (another) {
    reset();
    _progress = 0;
    _release = 0;
  }
  // Needed for the same task too, as its repeat rule may have changed and with it the look.
  applyLooks();
}

bool Swipeable::canSnooze() const { return !_task.rrule.has_value(); }

// The limit itself counts as delete: for a one-off task 0.69 snoozes and 0.7 deletes.
bool Swipeable::deleting(double progress) const { return !canSnooze() || progress >= kDeleteAt; }

void Swipeable::applyLooks() {
  const theme::Lantern &l = theme::of(this).lantern;
  const theme::ColorScheme &colors = theme::of(this).colors;
  setLook(Direction::StartToEnd,
          {colors.primaryContainer, glyphIcon(Glyph::check, colors.onPrimaryContainer), colors.onPrimaryContainer});
  if (deleting(_progress)) {
    setLook(Direction::EndToStart, {colors.error, glyphIcon(Glyph::trash, colors.onError), colors.onError});
  } else {
    const QColor ink = QColor::fromRgba(kSnoozeInk);
    setLook(Direction::EndToStart, {l.glow, glyphIcon(Glyph::clock, ink), ink});
  }
}

void Swipeable::onUpdate(Direction direction, double progress) {
  if (direction == Direction::StartToEnd) {
    // The end edge starts over: coming back, it shows the snooze look until 0.7 again.
    const bool wasDeleting = deleting(_progress);
    _progress = 0;
    // For a repeating task deleting(0) is true as well, so its look stays as it is.
    if (wasDeleting != deleting(0)) applyLooks();
    return;
  }
  const double before = _progress;
  _progress = progress;
  // Compares the two sides of a limit rather than the distance, so a fast move from 0.1 to 0.8
  // still counts both limits and plays two haptics, or one on a repeating task.
  auto crossed = [&](double at) { return (before >= at) != (progress >= at); };
  for (double at : {kSnoozeAt, kDeleteAt}) {
    if (at == kSnoozeAt && !canSnooze()) continue;
    if (crossed(at)) feel::haptic(this, Haptic::selection);
  }
  if (deleting(before) != deleting(progress) || crossed(kSnoozeAt)) {
    applyLooks();
    update();
  }
}

void Swipeable::onRelease(Direction direction, double) {
  // Kept apart from _progress, which goes on following the row. A release below the threshold
  // leaves the value standing, as only decideSwipe and a re-bind clear it.
  if (direction == Direction::EndToStart) _release = _progress;
}

void Swipeable::decideSwipe(Direction direction, std::function<void(bool)> answer) {
  // The row may be destroyed before the snooze settles, so the callback checks this pointer before
  // touching it.
  QPointer<Swipeable> self(this);
  if (direction == Direction::StartToEnd) {
    // The row stays: the list changes when the tasks counter moves.
    states::toggleTaskWithUndo(this, _task).onSettled([answer](const state::Future<void> &) { answer(false); });
    return;
  }
  // Copied before both fields are cleared, so that looks applied later start from rest.
  const double release = _release;
  _progress = 0;
  _release = 0;
  if (deleting(release)) {
    states::deleteTaskWithUndo(this, _task.id).onSettled([answer](const state::Future<bool> &done) {
      // A failed future has no value to get, so hasValue is tested first; a failure and a false
      // result both keep the row.
      answer(done.hasValue() && done.get());
    });
    return;
  }
  states::snoozeTaskWithUndo(this, _task).onSettled([self, answer](const state::Future<bool> &) {
    if (self) self->applyLooks();
    answer(false);
  });
}

QStringList Swipeable::assistiveActions() const {
  QStringList names;
  if (canSnooze()) names << snoozeName(this);
  names << deleteName(this);
  return names;
}

void Swipeable::runAssistiveAction(const QString &name) {
  // Checked again here, because the row may have been bound to a repeating task since the names
  // were listed.
  if (name == snoozeName(this) && canSnooze()) {
    states::snoozeTaskWithUndo(this, _task);
  } else if (name == deleteName(this)) {
    states::deleteTaskWithUndo(this, _task.id);
  }
}

}  // namespace brimgorn::tasks
