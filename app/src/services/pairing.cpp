#include "app/src/services/pairing.h"

namespace brimgorn {

state::Future<QString> ServicePairing::start() { return SyncService::instance().pairStart(); }

state::Future<PairStatus> ServicePairing::poll() { return SyncService::instance().pairPoll(); }

state::Future<void> ServicePairing::cancel() { return SyncService::instance().pairCancel(); }

const state::Provider<std::shared_ptr<Pairing>> pairingProvider([](state::Ref) -> std::shared_ptr<Pairing> {
  static const std::shared_ptr<Pairing> one = std::make_shared<ServicePairing>();
  return one;
});

}  // namespace brimgorn
