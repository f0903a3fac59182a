/*
 * Puts one-shot timers on Qt's event loop. Each after() call makes a QTimer and a TimerState; the
 * returned Timer owns the state, while the QTimer's handler only watches it. Whichever comes
 * first, firing or cancelling, sets done, and the other then does nothing.
 */
#include "app/src/core/clock.h"

#include <QPointer>
#include <QTimer>

#include <string>

namespace brimgorn {

namespace {

class SystemClock final : public Clock {
 public:
  std::int64_t nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }

  Timer after(std::chrono::milliseconds delay, std::function<void()> fire) override {
    auto state = std::make_shared<detail::TimerState>();
    QPointer<QTimer> timer = new QTimer();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    // Held weakly by the timer: a dropped Timer takes its state with it.
    std::weak_ptr<detail::TimerState> weak = state;
    QObject::connect(timer, &QTimer::timeout, timer, [weak, timer, fire = std::move(fire)] {
      timer->deleteLater();
      std::shared_ptr<detail::TimerState> alive = weak.lock();
      if (!alive || alive->done) return;
      // Set before the call, so that fire() sees its own Timer as no longer pending and may
      // replace it without a second clean-up.
      alive->done = true;
      fire();
    });
    state->cancel = [timer] {
      if (timer) timer->deleteLater();
    };
    timer->start(std::max<std::chrono::milliseconds::rep>(delay.count(), 0));
    return Timer(std::move(state));
  }
};

}  // namespace

Clock &Clock::system() {
  static SystemClock clock;
  return clock;
}

TimeLimitExceeded::TimeLimitExceeded(std::chrono::milliseconds limit)
    : std::runtime_error("no outcome within " + std::to_string(limit.count()) + " ms"), _limit(limit) {}

}  // namespace brimgorn
