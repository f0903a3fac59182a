// The root's view element that runs the sync schedule (app/src/services/sync_scheduler.h) while
// it lies in the view tree, fed with the account status. Draws nothing of its own. Event-loop
// thread only.
#pragma once

#include <memory>

#include "app/src/services/sync_scheduler.h"
#include "app/src/state/container.h"
#include "app/src/ui/kit/child_host.h"

namespace brimgorn {

// The view element of the root: shows its child unchanged, and holds the scheduler while it
// is shown in the tree. The account status comes from `container`'s account-status provider.
class SyncScheduler : public kit::ChildHost {
  Q_OBJECT

 public:
  SyncScheduler(QWidget *child, state::Container &container, QWidget *parent = nullptr);
  SyncScheduler(QWidget *child, state::Container &container, SyncSchedulerSetup setup, QWidget *parent = nullptr);

  SyncSchedulerState &state() { return *_state; }

 private:
  std::unique_ptr<SyncSchedulerState> _state;
  state::Subscription _statusWatch;  // declared after _state: it ends first
};

}  // namespace brimgorn
