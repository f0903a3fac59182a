/*
 * Celebrates a ticked task or habit with a sound and the light it brings. celebrateAt asks the
 * world for the expected light and passes it to the celebrateDone effect; if no number comes in
 * time, it leaves a LightWatch in pendingWatchProvider. lightAfterTick takes that watch and
 * listens until the earned light changes, then shows the real difference as a burst. The order
 * matters: a celebration must finish before the tick is written, because the watch remembers the
 * light from before, and lightAfterTick comes after the writing. watchTickLight offers the same
 * watch without the pending slot.
 */
#include "app/src/world/celebrate.h"

#include <QPointer>
#include <QTimer>

#include <memory>

#include "app/src/core/dates.h"
#include "app/src/state/coroutine.h"
#include "app/src/world/dev_tools.h"
#include "app/src/world/state.h"

namespace brimgorn {

namespace {

constexpr std::chrono::seconds watchLength{3};

// Keeps unknown light apart from an earned light of 0. It serves both for the value before the
// tick and as the selector of the subscription, so the two are comparable.
std::optional<std::int64_t> earnedOf(const WorldState &world) {
  if (!world.light) return std::nullopt;
  return world.light->earned;
}

// One observation of the earned light after a tick: made before the tick is written, started
// after. It ends at the first change of the earned light, or at a change that comes too late.
class LightWatch : public std::enable_shared_from_this<LightWatch> {
 public:
  // Nothing when the view is not laid out, has no window, or the light is not known yet.
  static std::shared_ptr<LightWatch> of(state::Container &container, QWidget *view, QPointF at) {
    if (!view || !view->isVisible() || view->size().isEmpty() || !view->window()) return nullptr;
    const std::optional<std::int64_t> light = earnedOf(container.read(worldProvider));
    if (!light) return nullptr;
    const QRectF box = view->rect();
    // The position runs from -1 to 1 across the view, with 0 at its centre. In a view 200 wide, x
    // = -0.85 gives 100 - 85 = 15.
    const QPointF local(box.center().x() + at.x() * box.width() / 2, box.center().y() + at.y() * box.height() / 2);
    auto watch = std::make_shared<LightWatch>();
    watch->_overlay = view->window();
    // Stored in screen coordinates now, since the view itself may be gone when the light changes.
    watch->_point = view->mapToGlobal(local.toPoint());
    watch->_light = *light;
    return watch;
  }

  void start(state::Container &container) {
    const QDateTime started = dates::localNow(&container);
    state::Container *where = &container;
    // The callback's copy of this pointer keeps the watch alive while it listens, so the watch
    // must already be owned by a shared_ptr.
    auto self = shared_from_this();
    _subscription = container.listen(
        worldProvider.select(earnedOf),
        [self, started, where](const std::optional<std::int64_t> &earned) { self->changed(*where, started, earned); });
  }

 private:
  void changed(state::Container &container, const QDateTime &started, const std::optional<std::int64_t> &earned) {
    // The limit is checked when a change arrives, not by a timer. A change after exactly 3000 ms
    // still counts.
    if (started.msecsTo(dates::localNow(&container)) > std::chrono::milliseconds(watchLength).count()) {
      end();
      return;
    }
    // Light that is unknown for a moment, or unchanged, does not end the watch; it goes on
    // waiting.
    if (!earned || *earned == _light) return;
    const std::int64_t gained = *earned - _light;
    const WorldEffects effects = container.read(worldEffectsProvider);
    // Ends before the burst, so whatever the effect sets off cannot reach this watch again. From
    // 40 to 45 shows "+5"; a fall to 38 ends the watch without a burst.
    end();
    if (gained > 0 && effects.burstAt) effects.burstAt(_overlay.data(), _point, QStringLiteral("+%1").arg(gained));
  }
  // Drops the subscription, whose callback holds this watch; the caller's copy keeps it alive.
  void end() {
    state::Subscription gone = std::move(_subscription);
    gone.cancel();
  }

  QPointer<QWidget> _overlay;
  QPoint _point;
  std::int64_t _light = 0;
  state::Subscription _subscription;
};

// The one watch a celebration leaves for lightAfterTick.
class PendingWatch : public state::Notifier<std::shared_ptr<LightWatch>> {
 public:
  std::shared_ptr<LightWatch> build(state::Ref) override { return nullptr; }
  void put(std::shared_ptr<LightWatch> watch) { setState(std::move(watch)); }
  // Empties the slot as it reads, so a stored watch is handed out once.
  std::shared_ptr<LightWatch> take() {
    std::shared_ptr<LightWatch> watch = state();
    setState(nullptr);
    return watch;
  }
};
const state::NotifierProvider<PendingWatch> pendingWatchProvider([] { return std::make_shared<PendingWatch>(); });

// The answer, or nothing when it fails or takes longer than the limit.
state::Future<std::optional<std::uint32_t>> withinLimit(state::Future<std::uint32_t> ask,
                                                        std::chrono::milliseconds limit) {
  state::Promise<std::optional<std::uint32_t>> answer;
  // The answer and the timer both resolve the same promise, and the first one decides. A late
  // answer is not cancelled, just no longer used.
  ask.onSettled([answer](const state::Future<std::uint32_t> &done) {
    answer.resolve(done.hasValue() ? std::optional<std::uint32_t>(done.get()) : std::nullopt);
  });
  QTimer::singleShot(limit, [answer] { answer.resolve(std::nullopt); });
  return answer.future();
}

state::Future<void> nextTurn() {
  state::Promise<void> turned;
  QTimer::singleShot(0, [turned] { turned.resolve(); });
  return turned.future();
}

using Ask = std::function<state::Future<std::uint32_t>(WorldNotifier &)>;

// The ask is taken by value because a coroutine keeps its parameters across a suspension, where a
// reference could dangle.
state::Future<void> celebrateAt(QWidget *view, QPointF at, Ask ask) {
  state::Container *container = view ? state::Container::of(view) : nullptr;
  if (!container) co_return;
  QPointer<QWidget> guard(view);
  // Drops a watch left by an earlier celebration, which would otherwise be started by this one's
  // tick.
  container->notifier(pendingWatchProvider)->take();
  const bool on = container->read(vevaraOnProvider);
  std::optional<std::uint32_t> number;
  if (on) {
    const WorldEffects effects = container->read(worldEffectsProvider);
    if (effects.playSfx && effects.nextTick) effects.playSfx(effects.nextTick(container->read(morningClockProvider)()));
    const auto askNow = [&]() -> state::Future<std::uint32_t> {
      // An ask that throws at once becomes a failed future, so it ends as no number and
      // celebrateDone still runs.
      try {
        return ask(*container->notifier(worldProvider));
      } catch (...) {
        return state::Future<std::uint32_t>::failed(std::current_exception());
      }
    };
    state::Future<std::uint32_t> asked = askNow();
    state::Future<std::optional<std::uint32_t>> limited =
        withinLimit(asked, container->read(lightPreviewLimitProvider));
    number = co_await limited;
  } else {
    // The caller checks afterwards whether its view is still there, as after a sound.
    state::Future<void> turn = nextTurn();
    co_await turn;
  }
  // The view may have been deleted or moved during the wait, so both it and its container are
  // looked up again.
  if (!guard) co_return;
  container = state::Container::of(guard);
  if (!container) co_return;
  std::optional<QString> label;
  // An answer of 5 gives "+5". An answer of 0 gives no label and no watch, while no answer gives
  // no label but leaves a watch below.
  if (number && *number != 0) label = QStringLiteral("+%1").arg(*number);
  const WorldEffects effects = container->read(worldEffectsProvider);
  if (effects.celebrateDone) effects.celebrateDone(guard, at, label);
  if (!number && on) {
    if (std::shared_ptr<LightWatch> watch = LightWatch::of(*container, guard, at)) {
      container->notifier(pendingWatchProvider)->put(std::move(watch));
    }
  }
}

}  // namespace

// The effects are empty by default, which is why each is tested before it is called.
const state::Provider<WorldEffects> worldEffectsProvider([](state::Ref) { return WorldEffects{}; });

const state::Provider<std::chrono::milliseconds> lightPreviewLimitProvider([](state::Ref) {
  return std::chrono::milliseconds(300);
});

state::Future<void> celebrateTask(QWidget *view, const bridge::TaskDto &task) {
  // Copied because the task is only borrowed, while the ask lives on in the coroutine.
  const QString id = task.id;
  return celebrateAt(view, {-0.85, 0}, [id](WorldNotifier &world) { return world.lightGain(id); });
}

state::Future<void> celebrateHabit(QWidget *view, const QString &habitId, const QString &day) {
  return celebrateAt(view, {0, 0}, [habitId, day](WorldNotifier &world) { return world.habitLightGain(habitId, day); });
}

// Call it once the tick is written; without a pending watch it does nothing.
void lightAfterTick(state::Container &container) {
  if (std::shared_ptr<LightWatch> watch = container.notifier(pendingWatchProvider)->take()) watch->start(container);
}

namespace celebrate {

// Call this before the tick and the returned function after it. The result can always be called:
// with nothing to watch it is a function that does nothing.
std::function<void()> watchTickLight(QWidget *view, QPointF at) {
  state::Container *container = view ? state::Container::of(view) : nullptr;
  if (!container || !container->read(vevaraOnProvider)) return [] {};
  std::shared_ptr<LightWatch> watch = LightWatch::of(*container, view, at);
  if (!watch) return [] {};
  QPointer<QWidget> guard(view);
  return [watch, guard] {
    if (state::Container *where = guard ? state::Container::of(guard) : nullptr) watch->start(*where);
  };
}

}  // namespace celebrate

}  // namespace brimgorn
