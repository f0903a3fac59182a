/*
 * Assembles the sync service from its parts and offers it, its clock and its notices to the
 * screens through providers. The setup is split between the session and the sync run, and the
 * later parts receive references to the earlier ones.
 */
#include "app/src/services/sync_service.h"

#include <utility>

#include "app/src/services/app_services.h"

namespace brimgorn {

namespace {

// Moves the client and the address out of the setup, so it can be called only once per setup.
// runSync stays untouched for runStart.
ServerSession::Setup sessionSetup(SyncService::Setup &setup) {
  return {setup.clock, std::move(setup.http), std::move(setup.defaultServer)};
}

SyncRun::Start runStart(SyncService::Setup &setup) {
  if (setup.runSync) return std::move(setup.runSync);
  return [] { return bridge::account::runSync(); };
}

}  // namespace

// Members are built in the order of their declaration in the class, whatever the order here.
// _session has to stay first and _deletion before _run, since SyncRun keeps references to both.
SyncService::SyncService(Setup setup)
    : _session(sessionSetup(setup)),
      _deletion(_session),
      _run(_session, _deletion, runStart(setup)),
      _accounts(_session, _run),
      _pairing(_session, _accounts) {}

SyncService::~SyncService() { _session.close(); }

const state::Provider<SyncService *> syncServiceProvider([](state::Ref ref) {
  return ref.watch(appServicesProvider)->sync.get();
});
const state::Provider<Clock *> syncClockProvider([](state::Ref ref) {
  return &ref.watch(syncServiceProvider)->session().clock();
});

// The pointer leads into the notices of the service's own session, so it must not be used after
// the service is gone.
const state::Provider<state::Observable<bool> *> keysRotatedProvider([](state::Ref ref) {
  return &ref.watch(appServicesProvider)->sync->notices().keysRotated;
});
const state::Provider<state::Observable<bool> *> passphraseChangedProvider([](state::Ref ref) {
  return &ref.watch(appServicesProvider)->sync->notices().passphraseChangedNotice;
});
const state::Provider<state::Observable<std::optional<QDateTime>> *> deletionAtProvider([](state::Ref ref) {
  return &ref.watch(appServicesProvider)->sync->notices().deletionAt;
});
const state::Provider<state::Observable<bool> *> vaultWasResetProvider([](state::Ref ref) {
  return &ref.watch(appServicesProvider)->sync->notices().vaultWasReset;
});

}  // namespace brimgorn
