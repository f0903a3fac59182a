// The kit's animations. They take their full length while motion is on for the view that runs
// them and none while it is off (users who ask for less motion, screen tests): then every step
// lands at once. Whether motion is on is read from the container the view lies under.
#pragma once

#include <QEasingCurve>
#include <QObject>

#include <functional>

#include "app/src/state/provider.h"

class QVariantAnimation;
class QWidget;

namespace brimgorn::kit::motion {

// Whether the views under a container move: its own build is on unless the device's
// reduce-motion setting (feel::reduceMotionProvider) is; tests override it.
extern const state::Provider<bool> motionProvider;

// Whether `view` moves: its container's motionProvider. A view under no container moves unless
// the platform draws offscreen, where nobody would see it move.
bool enabled(const QObject *view);
// The length for `view` to animate something whose normal length is `ms`.
int duration(const QObject *view, int ms);

// Lays a picture of `view` as it looks now over it (key "theme-fade") and fades it out over
// duration(view, ms), so that a change of look made right after blends in. Nothing while `view` is
// hidden or motion is off.
void crossFade(QWidget *view, int ms);

// Moves one number from where it is to a target, handing each step to `apply`, then calls the
// run's `done`. A new run replaces one under way, whose `done` is dropped. Its length is its
// parent's duration() when the run starts.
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
