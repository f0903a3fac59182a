/*
 * A round button that shows whether something is done. Its picture follows _doneness, from 0 (open
 * ring) to 1 (filled circle with a check mark), which a Tween moves towards the checked state. A
 * tap calls the stored callback; setDone() switches the state, starts the fade and tells screen
 * readers.
 */
#include "app/src/ui/theme/task_tick.h"

#include <QAccessibleWidget>
#include <QPainter>
#include <QPainterPath>

#include "app/src/ui/theme/lantern.h"

namespace brimgorn::theme {
namespace {

constexpr int kFadeMs = 150;
constexpr double kRing = 2;

// Qt reports a checkable button as a check box; the tick is a button that carries a checked
// state (a toggle button to screen readers).
class TickAccessible : public QAccessibleWidget {
 public:
  explicit TickAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::Button) {}

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.checkable = true;
    // The cast holds because tickAccessible makes this object for ticks alone.
    s.checked = static_cast<const TaskTick *>(widget())->isDone();
    return s;
  }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString &name) override {
    // A disabled tick ignores the action, as it does a tap.
    if (name == pressAction() && widget()->isEnabled()) static_cast<TaskTick *>(widget())->click();
  }
};

// The class name includes its namespaces, so it is compared with the meta object's own. Null lets
// Qt ask the other factories.
QAccessibleInterface *tickAccessible(const QString &className, QObject *object) {
  if (className == QLatin1String(TaskTick::staticMetaObject.className()) && object && object->isWidgetType()) {
    return new TickAccessible(static_cast<QWidget *>(object));
  }
  return nullptr;
}

}  // namespace

TaskTick::TaskTick(bool done, std::function<void()> onTap, int priority, std::optional<QColor> color,
                   const QString &accessibilityLabel, QWidget *parent)
    : QAbstractButton(parent),
      _priority(priority),
      _color(std::move(color)),
      _doneness(done ? 1 : 0),
      _fade(new kit::motion::Tween(this, kFadeMs, [this](double d) {
        _doneness = d;
        update();
      })) {
  // A static initialiser runs once, so the factory is installed with the first tick and not again.
  static const bool accessible = (QAccessible::installFactory(tickAccessible), true);
  Q_UNUSED(accessible);
  setCheckable(true);
  // _doneness already has its final value, so a new tick appears without a fade.
  setChecked(done);
  setAccessibleName(accessibilityLabel);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // Listens to clicked and not toggled, so setChecked() from code does not call back.
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (_onTap) _onTap();
  });
  setOnTap(std::move(onTap));
}

void TaskTick::setDone(bool done) {
  // Without this, repeating a state would announce a change that did not happen.
  if (done == isChecked()) return;
  setChecked(done);
  // Starts from where the picture is now: reversed at 0.4, it runs from 0.4 back to 0 without a
  // jump.
  _fade->run(_doneness, done ? 1 : 0);
  QAccessible::State changed;
  // Marks which state changed, not its new value, so it is true for unticking as well. Listeners
  // read the value through state(), hence setChecked() comes first.
  changed.checked = true;
  QAccessibleStateChangeEvent event(this, changed);
  QAccessible::updateAccessibility(&event);
}

void TaskTick::setOnTap(std::function<void()> onTap) {
  _onTap = std::move(onTap);
  // A tick without a callback is disabled.
  setEnabled(static_cast<bool>(_onTap));
}

void TaskTick::setPriority(int priority) {
  _priority = priority;
  update();
}

void TaskTick::setColor(std::optional<QColor> color) {
  _color = std::move(color);
  update();
}

// A colour of its own beats the priority; priorities outside 1 to 3 get the accent.
QColor TaskTick::ringColor() const {
  if (_color) return *_color;
  const Lantern &l = LanternContext::lantern(this);
  switch (_priority) {
    case 1:
      return l.priorityLow;
    case 2:
      return l.priorityMedium;
    case 3:
      return l.priorityHigh;
    default:
      return l.accent;
  }
}

void TaskTick::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const Lantern &l = LanternContext::lantern(this);
  const QPointF c = QRectF(rect()).center();
  const double r = kCircle / 2.0;
  const QColor ring = ringColor();

  // The open look fades out as the done look fills in.
  if (_doneness < 1) {
    p.setOpacity(1 - _doneness);
    p.setPen(QPen(ring, kRing));
    p.setBrush(Qt::NoBrush);
    // The pen straddles its line, so the radius shrinks by half its width to keep the outer edge
    // at r.
    p.drawEllipse(c, r - kRing / 2, r - kRing / 2);
    if (_priority >= 3) {
      p.setPen(QPen(ring, 2.4, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(c.x(), c.y() - 5.5), QPointF(c.x(), c.y() + 1));
      p.setPen(Qt::NoPen);
      p.setBrush(ring);
      p.drawEllipse(QPointF(c.x(), c.y() + 5), 1.4, 1.4);
    }
  }
  if (_doneness > 0) {
    p.setOpacity(_doneness);
    p.setPen(Qt::NoPen);
    p.setBrush(l.done);
    // Grows from 70 % to full size: at 0.5 the radius is 0.85 r. The check mark only fades.
    const double grow = r * (0.7 + 0.3 * _doneness);
    p.drawEllipse(c, grow, grow);
    QPainterPath check;
    check.moveTo(c.x() - 5, c.y() + 0.5);
    check.lineTo(c.x() - 1.5, c.y() + 4);
    check.lineTo(c.x() + 5, c.y() - 3.5);
    p.setPen(QPen(l.onAccent, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(check);
  }
  if (hasFocus()) {
    // Undoes the fade's opacity, which would otherwise dim the focus ring.
    p.setOpacity(1);
    QColor focus = l.accent;
    focus.setAlphaF(0.5f);
    p.setPen(QPen(focus, 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, r + 4, r + 4);
  }
}

}  // namespace brimgorn::theme
