// The celebration of a finished task, as the tasks screens call it. The world is off in this
// build, so there is no tick sound, no light query and no light burst: celebrateTask only gives
// the caller its turn back, and lightAfterTick has no light watch to start. The world screens
// replace both. Event-loop thread only.
#pragma once

#include <QWidget>

#include "app/src/state/future.h"
#include "bridge_client/dto.h"

namespace brimgorn {

// Settles on a later turn of the event loop, never inside the caller's stack, as a celebration
// that plays a sound would: the caller checks afterwards whether its view is still there.
state::Future<void> celebrateTask(QWidget *view, const bridge::TaskDto &task);

// Starts the light watch armed by the last celebration; none is ever armed here.
void lightAfterTick();

}  // namespace brimgorn
