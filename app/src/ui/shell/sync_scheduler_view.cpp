/*
 * Turns a setup that may be partly empty into a complete one, builds the schedule's state from it,
 * and then feeds that state the account status. The status arrives both through a subscription and
 * through one direct read, and both go through the same filter into statusChanged.
 */
#include "app/src/ui/shell/sync_scheduler_view.h"

#include <utility>

#include "app/src/core/providers.h"
#include "app/src/services/app_services.h"
#include "app/src/services/live_sync.h"
#include "app/src/services/push.h"
#include "app/src/services/sync_service.h"

namespace brimgorn {
namespace {

// Empty members run on the container's services.
SyncSchedulerSetup withServices(SyncSchedulerSetup setup, state::Container &container) {
  // With all four parts given, the container's services are never read, so a test that brings its
  // own parts needs no app services.
  if (setup.syncNow && setup.openSocket && setup.registerPush && setup.accountChanges) return setup;
  const std::shared_ptr<AppServices> services = container.read(appServicesProvider);
  SyncService *sync = services->sync.get();
  PushService *push = services->push.get();
  // The closures hold raw service pointers, not the shared owner, so the services have to outlive
  // the scheduler.
  if (!setup.syncNow) setup.syncNow = [sync] { return sync->run().syncNow(); };
  if (!setup.openSocket) setup.openSocket = [sync] { return openLiveSocket(sync->session()); };
  if (!setup.registerPush) setup.registerPush = [push] { push->register_().recover([](std::exception_ptr) {}); };
  if (setup.accountChanges == nullptr) setup.accountChanges = &sync->session().accountChanges();
  return setup;
}

}  // namespace

SyncScheduler::SyncScheduler(QWidget *child, state::Container &container, QWidget *parent)
    : SyncScheduler(child, container, SyncSchedulerSetup{}, parent) {}

SyncScheduler::SyncScheduler(QWidget *child, state::Container &container, SyncSchedulerSetup setup, QWidget *parent)
    : ChildHost(child, parent),
      _state(std::make_unique<SyncSchedulerState>(withServices(std::move(setup), container))) {
  auto take = [this](const state::AsyncValue<bridge::AccountStatusDto> &status) {
    // A reload keeps the last value beside the loading flag: only settled loads are new values.
    if (status.isLoading() && status.hasValue()) return;
    // A status without a value, such as a first load still running, is passed on as nullopt.
    const bridge::AccountStatusDto *value = status.valueOrNull();
    _state->statusChanged(value ? std::optional(*value) : std::nullopt);
  };
  _statusWatch = container.listen(providers::accountStatusProvider, take);
  // Hands over the status as it stands now; the subscription brings the later changes.
  take(container.read(providers::accountStatusProvider));
}

}  // namespace brimgorn
