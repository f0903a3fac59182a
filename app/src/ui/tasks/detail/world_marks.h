// The world's marks on a task as the task detail page reaches them: the world state and its
// notifier (app/src/world/state.h), the light watch after a tick (app/src/world/celebrate.h),
// and lighting a task's lantern for today from the detail page. Event-loop thread only.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "app/src/state/future.h"
#include "app/src/state/provider.h"
#include "app/src/world/celebrate.h"
#include "app/src/world/state.h"
#include "bridge_client/dto.h"

namespace brimgorn {

namespace lantern {

// Lights the task's lantern for today (the one lit before is unlit first). A task due another day
// and not repeating moves to today, keeping its time unless that has passed; the notice "Moved to
// today" (or "…, past time removed") offers Undo, which writes the earlier due back. Through
// actions::run; false when a write failed.
state::Future<bool> lightLanternToday(QWidget *view, const bridge::TaskDto &task);

}  // namespace lantern

}  // namespace brimgorn
