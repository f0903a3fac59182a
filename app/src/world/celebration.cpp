/*
 * Settles a task's celebration through a zero timer whose lambda keeps its own copy of the
 * promise.
 */
#include "app/src/world/celebration.h"

#include <QTimer>

namespace brimgorn {

state::Future<void> celebrateTask(QWidget *, const bridge::TaskDto &) {
  state::Promise<void> done;
  QTimer::singleShot(0, [done] { done.resolve(); });
  return done.future();
}

void lightAfterTick() {}

}  // namespace brimgorn
