// The interface layer's one gateway to the sync server: a kernel that builds the session and
// the flows over it and hands each out. The core prepares every request body and reads every
// reply; ServerSession carries them (server_session.h), SyncRun runs core-driven syncs one at a
// time (sync_run.h), AccountFlows signs in and manages the account (account_flows.h),
// DevicePairing joins an account from another device (pairing.h), DeletionNotice follows the
// account's deletion date (deletion_notice.h). Failures are SyncFailures (sync_failure.h).
// Event-loop thread only.
#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "app/src/bridge/core_bridge.h"
#include "app/src/core/clock.h"
#include "app/src/services/account_flows.h"
#include "app/src/services/deletion_notice.h"
#include "app/src/services/http.h"
#include "app/src/services/pairing.h"
#include "app/src/services/server_session.h"
#include "app/src/services/sync_failure.h"
#include "app/src/services/sync_run.h"
#include "app/src/state/observable.h"
#include "app/src/state/provider.h"

namespace brimgorn {

class SyncService {
 public:
  struct Setup {
    Clock *clock = &Clock::system();
    // The client under the tagging one; the network client on `clock` when null.
    std::unique_ptr<HttpClient> http;
    // The address of the flows of a signed-out device when none is stored.
    QString defaultServer;
    // Starts the core's sync stream of one run; the core's run_sync when empty.
    std::function<bridge::Stream<bridge::SyncCallDto>()> runSync;
  };

  explicit SyncService(Setup setup);
  // Closes the session first: no answer resumes a flow while the parts go.
  ~SyncService();
  SyncService(const SyncService &) = delete;
  SyncService &operator=(const SyncService &) = delete;

  ServerSession &session() { return _session; }
  SyncNotices &notices() { return _session.notices; }
  SyncRun &run() { return _run; }
  DeletionNotice &deletion() { return _deletion; }
  AccountFlows &accounts() { return _accounts; }
  DevicePairing &pairing() { return _pairing; }

 private:
  ServerSession _session;
  DeletionNotice _deletion;
  SyncRun _run;
  AccountFlows _accounts;
  DevicePairing _pairing;
};

// The container's sync service, for the screens that run its flows, and the clock their timers
// run on (the service's own, so a test's ManualClock drives both).
extern const state::Provider<SyncService *> syncServiceProvider;
extern const state::Provider<Clock *> syncClockProvider;

// The screens' view of the notices: each gives the service's own observable.
extern const state::Provider<state::Observable<bool> *> keysRotatedProvider;
extern const state::Provider<state::Observable<bool> *> passphraseChangedProvider;
extern const state::Provider<state::Observable<std::optional<QDateTime>> *> deletionAtProvider;
extern const state::Provider<state::Observable<bool> *> vaultWasResetProvider;

}  // namespace brimgorn
