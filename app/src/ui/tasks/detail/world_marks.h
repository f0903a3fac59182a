// The world's marks on a task as the task detail page reaches them, standing in until the world
// screens are built: the world state with the task that carries today's lantern (none in this
// build, where the world is off), its notifier's milestone and unlight writes, lighting a
// lantern for today, and the light watch after a tick. The writes are real (through the core's
// task update); only the world's own refresh and light animations are not there yet.
// Event-loop thread only.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "app/src/state/future.h"
#include "app/src/state/provider.h"
#include "bridge_client/dto.h"

namespace brimgorn {

struct WorldState {
  std::optional<QString> lanternTask;  // the task that carries today's lantern
  bool operator==(const WorldState &) const = default;
};

class WorldNotifier : public state::Notifier<WorldState> {
 public:
  WorldState build(state::Ref ref) override;
  // Sets the task's milestone flag; clears the task's lantern. Both through the task update.
  virtual state::Future<void> setMilestone(const QString &taskId, bool flag);
  virtual state::Future<void> unlightLantern(const QString &taskId);
  // Asks the core to turn the world feature on or off, then reads the world state again; the
  // core's failure is passed on.
  virtual state::Future<void> setEnabled(bool on);
};
extern const state::NotifierProvider<WorldNotifier> worldProvider;

namespace lantern {

// Lights the task's lantern for today (the one lit before is unlit first). A task due another day
// and not repeating moves to today, keeping its time unless that has passed; the notice "Moved to
// today" (or "…, past time removed") offers Undo, which writes the earlier due back. Through
// actions::run; false when a write failed.
state::Future<bool> lightLanternToday(QWidget *view, const bridge::TaskDto &task);

}  // namespace lantern

namespace celebrate {

// What to run once a tick is written: with the world on, the light watch; there is none in this
// build, so it does nothing.
std::function<void()> watchTickLight(QWidget *view);

}  // namespace celebrate

}  // namespace brimgorn
