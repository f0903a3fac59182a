// The light celebrations of a tick anywhere in the planner: a burst of light from the ticked row,
// labelled with the light the world gives for it ("+2"), asked of the core before the tick is
// written. When the answer is late (300 ms) or missing, a watch waits for the world's earned
// light to grow after the tick (at most 3 s) and bursts the difference. With the world off there
// is no sound and no number, only the plain burst. The one pending watch lives in the view's
// container. Event-loop thread only.
#pragma once

#include <QDateTime>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

#include "app/src/state/container.h"
#include "app/src/state/future.h"
#include "app/src/state/provider.h"
#include "bridge_client/dto.h"

namespace brimgorn {

// The world's sound effects, the tick ladder's among them.
enum class Sfx { reveal, cluster, deny, flare, found, build, landmark, tick, tick2, tick3, tick4, motif };

// The world sound and the light bursts as the celebrations reach them. The world sound and the
// burst screens give the real ones; until then each does nothing (empty functions are skipped).
struct WorldEffects {
  // playSfx: plays the effect when the world sound is on.
  std::function<void(Sfx)> playSfx;
  // TickLadder::next: the next sound of the tick ladder at this time.
  std::function<Sfx(const QDateTime &)> nextTick;
  // light_burst::celebrateDone: a burst over the view at the alignment ((-1, -1) its top left,
  // (0, 0) its centre), with the label when given.
  std::function<void(QWidget *view, QPointF at, std::optional<QString> label)> celebrateDone;
  // light_burst::burstAt: a labelled burst at a global point on the overlay (none when it went).
  std::function<void(QWidget *overlay, QPoint global, QString label)> burstAt;
};
extern const state::Provider<WorldEffects> worldEffectsProvider;
// How long a celebration waits for the light preview (300 ms; a test knob).
extern const state::Provider<std::chrono::milliseconds> lightPreviewLimitProvider;

// Celebrates a task being ticked off at the left of its row, asking the task's light gain.
// Settles once the burst is shown, always on a later turn of the event loop (never inside the
// caller's stack); never fails.
state::Future<void> celebrateTask(QWidget *view, const bridge::TaskDto &task);
// Celebrates a habit's check-in for the day at the centre of its row.
state::Future<void> celebrateHabit(QWidget *view, const QString &habitId, const QString &day);
// Starts the watch the last celebration left, if any; the written tick may now move the light.
void lightAfterTick(state::Container &container);

namespace celebrate {

// What to run once a tick is written: with the world off nothing; else a watch made now (when
// the view is laid out and the light is known) starts.
std::function<void()> watchTickLight(QWidget *view, QPointF at = {0, 0});

}  // namespace celebrate

}  // namespace brimgorn
