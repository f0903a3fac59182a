// Decides when a signed-in account syncs: one second after start, every 300 s, 3 s after a
// status with queued changes, at once on resume, 300 ms after a new live frame. One request is
// pending at a time and the latest wins; overlapping runs are joined by SyncRun::syncNow, and
// their failures are ignored (the notices tell the screens). The live socket is kept while an
// account is signed in and the application is in the foreground. Event-loop thread only; every
// timer runs on the injected clock.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "app/src/core/app_lifecycle.h"
#include "app/src/core/clock.h"
#include "app/src/services/live_sync.h"
#include "app/src/state/container.h"
#include "app/src/state/future.h"
#include "app/src/state/observable.h"
#include "bridge_client/dto.h"

namespace brimgorn {

// What the scheduler works with. The view (SyncScheduler, app/src/ui/shell/sync_scheduler_view.h)
// fills empty members from the container's services (appServicesProvider); the state needs
// every one.
struct SyncSchedulerSetup {
  Clock *clock = &Clock::system();
  AppLifecycle *lifecycle = &AppLifecycle::shared();
  std::function<state::Future<void>()> syncNow;  // the sync service's syncNow
  LiveSync::Open openSocket;                     // the sync service's openLive
  std::function<void()> registerPush;            // push's register_
  // The sync session's signal of account changes; the live socket's numbers start again at each.
  state::Observable<int> *accountChanges = nullptr;
};

// The scheduler's state, apart from the view so that it runs without one.
class SyncSchedulerState {
 public:
  explicit SyncSchedulerState(SyncSchedulerSetup setup = {});
  ~SyncSchedulerState();
  SyncSchedulerState(const SyncSchedulerState &) = delete;
  SyncSchedulerState &operator=(const SyncSchedulerState &) = delete;

  // Replaces the pending sync request.
  void schedule(std::chrono::milliseconds delay = std::chrono::seconds(3));

  // Each new value of the account status (none before the first fetch).
  void statusChanged(const std::optional<bridge::AccountStatusDto> &status);
  void lifecycleChanged(LifecycleState state);

  bool signedIn() const { return _signedIn; }
  bool foreground() const { return _foreground; }
  LiveSync &live() { return *_live; }

 private:
  // Starts or stops the live socket.
  void updateLive();
  void tick();

  SyncSchedulerSetup _setup;
  Timer _timer;
  Timer _periodic;
  std::unique_ptr<LiveSync> _live;
  bool _signedIn = false;
  bool _foreground = true;
  QMetaObject::Connection _lifecycleWatch;
};

}  // namespace brimgorn
