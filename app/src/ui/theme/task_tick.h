// The round completion control in front of a task. Open: an empty ring in the ring colour, with
// an exclamation mark inside for priority 3 and up. Done: the circle filled with the palette's
// done colour and a check mark, no ring. The ring colour is the given colour if any, else by
// priority: 1 low, 2 medium, 3 high, anything else the accent. Changes between the two looks
// take 150 ms. The tap area is twice the circle's size.
//
// It shows what it is given and reports taps: a tap calls the callback and the owner sets the
// new done flag. For screen readers it is a button whose checked state is the done flag,
// enabled exactly when there is a tap callback.
#pragma once

#include <QAbstractButton>
#include <QColor>

#include <functional>
#include <optional>

#include "app/src/ui/kit/motion.h"

namespace brimgorn::theme {

class TaskTick : public QAbstractButton {
  Q_OBJECT

 public:
  static constexpr int kCircle = 22;

  TaskTick(bool done, std::function<void()> onTap, int priority, std::optional<QColor> color,
           const QString &accessibilityLabel, QWidget *parent = nullptr);

  void setDone(bool done);
  bool isDone() const { return isChecked(); }
  void setOnTap(std::function<void()> onTap);
  void setPriority(int priority);
  void setColor(std::optional<QColor> color);
  QColor ringColor() const;
  bool showsExclamation() const { return !isDone() && _priority >= 3; }

  QSize sizeHint() const override { return {2 * kCircle, 2 * kCircle}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent *event) override;
  void nextCheckState() override {}
  bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }

 private:
  std::function<void()> _onTap;
  int _priority;
  std::optional<QColor> _color;
  double _doneness;  // 0 open … 1 done, between them while the look changes
  kit::motion::Tween *_fade;
};

}  // namespace brimgorn::theme
