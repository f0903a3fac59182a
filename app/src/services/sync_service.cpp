#include "app/src/services/sync_service.h"

#include <utility>

#ifndef GB_SYNC_SERVER
#define GB_SYNC_SERVER ""
#endif

namespace brimgorn {

namespace {

ServerSession::Setup sessionSetup(SyncService::Setup &setup) {
  return {setup.clock, std::move(setup.http), std::move(setup.defaultServer)};
}

SyncRun::Start runStart(SyncService::Setup &setup) {
  if (setup.runSync) return std::move(setup.runSync);
  return [] { return bridge::account::runSync(); };
}

}  // namespace

SyncService &SyncService::instance() {
  // Never destroyed: its network client must not outlive the application object at exit.
  static auto *service = new SyncService(Setup{&Clock::system(), nullptr, QStringLiteral(GB_SYNC_SERVER), {}});
  return *service;
}

SyncService::SyncService(Setup setup)
    : _session(sessionSetup(setup)),
      _deletion(_session),
      _run(_session, _deletion, runStart(setup)),
      _accounts(_session, _run),
      _pairing(_session, _accounts) {}

SyncService::~SyncService() { _session.close(); }

const state::Provider<state::Observable<bool> *> keysRotatedProvider([](state::Ref) {
  return &SyncService::instance().notices().keysRotated;
});
const state::Provider<state::Observable<bool> *> passphraseChangedProvider([](state::Ref) {
  return &SyncService::instance().notices().passphraseChangedNotice;
});
const state::Provider<state::Observable<std::optional<QDateTime>> *> deletionAtProvider([](state::Ref) {
  return &SyncService::instance().notices().deletionAt;
});
const state::Provider<state::Observable<bool> *> vaultWasResetProvider([](state::Ref) {
  return &SyncService::instance().notices().vaultWasReset;
});

}  // namespace brimgorn
