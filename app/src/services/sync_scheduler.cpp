/*
 * Turns the start, the periodic tick, account statuses, lifecycle changes and live frames into
 * sync requests that all pass through schedule and its single timer. Two flags, signed in and in
 * the foreground, are kept up to date by statusChanged and lifecycleChanged, and updateLive
 * derives from them whether the socket runs.
 */
#include "app/src/services/sync_scheduler.h"

#include <utility>

namespace brimgorn {
namespace {

constexpr std::chrono::milliseconds kSchedulerFirstSync = std::chrono::seconds(1);
constexpr std::chrono::milliseconds kSchedulerEvery = std::chrono::seconds(300);
constexpr std::chrono::milliseconds kSchedulerAfterFrame = std::chrono::milliseconds(300);

}  // namespace

SyncSchedulerState::SyncSchedulerState(SyncSchedulerSetup setup) : _setup(std::move(setup)) {
  // Built before the lifecycle signal is connected, because lifecycleChanged reaches _live through
  // updateLive.
  _live = std::make_unique<LiveSync>(
      *_setup.clock, _setup.openSocket, [this] { schedule(kSchedulerAfterFrame); }, *_setup.accountChanges);
  if (_setup.lifecycle != nullptr) {
    _lifecycleWatch = QObject::connect(_setup.lifecycle, &AppLifecycle::reported,
                                       [this](LifecycleState state) { lifecycleChanged(state); });
  }
  schedule(kSchedulerFirstSync);
  tick();
}

// The timers cancel and the live socket stops in their own destructors; the lifecycle connection
// needs cutting by hand.
SyncSchedulerState::~SyncSchedulerState() { QObject::disconnect(_lifecycleWatch); }

void SyncSchedulerState::tick() {
  // Each firing arms the next one before asking for a sync. The zero delay also replaces a request
  // still waiting in _timer, which brings that one forward.
  _periodic = _setup.clock->after(kSchedulerEvery, [this] {
    tick();
    schedule(std::chrono::milliseconds(0));
  });
}

void SyncSchedulerState::schedule(std::chrono::milliseconds delay) {
  _timer = _setup.clock->after(delay, [this] {
    // Failures are the notices' business; the next trigger tries again.
    try {
      // recover takes the failure of the returned future, the surrounding try an exception thrown
      // by the call itself.
      _setup.syncNow().recover([](std::exception_ptr) {});
    } catch (...) {
    }
  });
}

void SyncSchedulerState::updateLive() {
  if (_signedIn && _foreground) {
    _live->start();
  } else {
    _live->stop();
  }
}

void SyncSchedulerState::statusChanged(const std::optional<bridge::AccountStatusDto> &status) {
  const bool signedIn = status && status->signedIn;
  if (signedIn != _signedIn) {
    _signedIn = signedIn;
    updateLive();
    if (signedIn) _setup.registerPush();
  }
  // Runs for repeated statuses too, not only on a change of the flag. Each one restarts the wait:
  // statuses at 0 s and 2 s give one sync at 5 s.
  if (signedIn && status->pendingChanges > 0) schedule();
}

void SyncSchedulerState::lifecycleChanged(LifecycleState state) {
  if (state == LifecycleState::resumed) schedule(std::chrono::milliseconds(0));
  _foreground = state == LifecycleState::resumed || state == LifecycleState::inactive;
  updateLive();
}

}  // namespace brimgorn
