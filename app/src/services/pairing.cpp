#include "app/src/services/pairing.h"

#include "app/src/services/app_services.h"

namespace brimgorn {

state::Future<QString> ServicePairing::start() { return _service.pairStart(); }

state::Future<PairStatus> ServicePairing::poll() { return _service.pairPoll(); }

state::Future<void> ServicePairing::cancel() { return _service.pairCancel(); }

const state::Provider<std::shared_ptr<Pairing>> pairingProvider([](state::Ref ref) -> std::shared_ptr<Pairing> {
  return std::make_shared<ServicePairing>(*ref.watch(appServicesProvider)->sync);
});

}  // namespace brimgorn
