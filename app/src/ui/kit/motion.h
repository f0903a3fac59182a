// The kit's animations. They take their full length while motion is on and none while it is
// off (screen tests, and users who ask for less motion): then every step lands at once.
#pragma once

#include <QEasingCurve>
#include <QObject>

#include <functional>

#include "app/src/state/container.h"

class QVariantAnimation;
class QWidget;

namespace brimgorn::kit::motion {

// The length to animate something whose normal length is `ms`.
int duration(int ms);
void setEnabled(bool on);
bool enabled();

// Turns the animations off while the flag `reduce` provides is on, now and at every change,
// until the subscription ends.
template <class P>
state::Subscription follow(state::Container &container, const P &reduce) {
  setEnabled(!container.read(reduce));
  return container.listen(reduce, [](bool on) { setEnabled(!on); });
}

// Lays a picture of `view` as it looks now over it (key "theme-fade") and fades it out over
// duration(ms), so that a change of look made right after blends in. Nothing while `view` is
// hidden or motion is off.
void crossFade(QWidget *view, int ms);

// Moves one number from where it is to a target, handing each step to `apply`, then calls the
// run's `done`. A new run replaces one under way, whose `done` is dropped.
class Tween : public QObject {
 public:
  Tween(QObject *parent, int ms, std::function<void(double)> apply, QEasingCurve curve = QEasingCurve::OutCubic);

  void run(double from, double to, std::function<void()> done = {});
  void stop();
  bool running() const;

 private:
  int _ms;
  std::function<void(double)> _apply;
  std::function<void()> _done;
  QVariantAnimation *_animation;
};

}  // namespace brimgorn::kit::motion
