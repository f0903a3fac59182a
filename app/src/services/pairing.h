// The pairing page's view of joining an account from another device: start shows a QR text,
// poll is called until done, cancel when the page is left. ServicePairing runs it through the
// container's sync service; tests give the page their own Pairing through pairingProvider.
#pragma once

#include <QString>

#include <memory>

#include "app/src/services/sync_service.h"
#include "app/src/state/future.h"
#include "app/src/state/provider.h"

namespace brimgorn {

class Pairing {
 public:
  virtual ~Pairing() = default;
  // The text of the QR code.
  virtual state::Future<QString> start() = 0;
  virtual state::Future<PairStatus> poll() = 0;
  virtual state::Future<void> cancel() = 0;
};

class ServicePairing final : public Pairing {
 public:
  explicit ServicePairing(SyncService &service) : _service(service) {}
  state::Future<QString> start() override;
  state::Future<PairStatus> poll() override;
  state::Future<void> cancel() override;

 private:
  SyncService &_service;
};

// A ServicePairing on the container's sync service.
extern const state::Provider<std::shared_ptr<Pairing>> pairingProvider;

}  // namespace brimgorn
