// The sync scheduler's parts for its tests, counted: the syncs it asks for, the live sockets it
// opens (answered by the test) and the push registrations, on a manual clock.
#pragma once

#include <QByteArray>

#include <deque>
#include <memory>
#include <stdexcept>
#include <vector>

#include "app/src/core/app_lifecycle.h"
#include "app/src/core/testing/manual_clock.h"
#include "app/src/services/live_sync.h"
#include "app/src/services/sync_scheduler.h"
#include "app/src/state/future.h"
#include "app/src/state/observable.h"
#include "bridge_client/dto.h"

namespace brimgorn::testing {

inline bridge::AccountStatusDto schedulerStatus(bool signedIn, std::uint32_t pending) {
  bridge::AccountStatusDto status;
  status.signedIn = signedIn;
  status.pendingChanges = pending;
  if (signedIn) status.serverUrl = QStringLiteral("https://sync.example.com");
  return status;
}

// The scheduler's parts, counted.
struct SchedulerParts {
  ManualClock clock;
  AppLifecycle lifecycle;
  int syncs = 0;
  int registrations = 0;
  state::Observable<int> accountChanges{0};
  std::deque<state::Promise<std::shared_ptr<LiveSocket>>> opens;
  std::vector<std::shared_ptr<LiveSocket>> sockets;

  SyncSchedulerSetup setup() {
    SyncSchedulerSetup s;
    s.clock = &clock;
    s.lifecycle = &lifecycle;
    s.syncNow = [this] {
      ++syncs;
      return state::Future<void>::failed(std::make_exception_ptr(std::runtime_error("ignored")));
    };
    s.openSocket = [this] {
      opens.emplace_back();
      return opens.back().future();
    };
    s.registerPush = [this] { ++registrations; };
    s.accountChanges = &accountChanges;
    return s;
  }
  // Answers every waiting open with a socket.
  void acceptOpens() {
    for (auto &open : opens) {
      if (open.isSettled()) continue;
      sockets.push_back(std::make_shared<LiveSocket>());
      open.resolve(sockets.back());
    }
  }
  bool socketOpen() const { return !sockets.empty() && !sockets.back()->closed(); }
  void report(const char *state) { lifecycle.take(QByteArray("AppLifecycleState.") + state); }
};

}  // namespace brimgorn::testing
