// Joining an account from another device: start shows a QR text, poll is called until done,
// cancel when the page is left. DevicePairing is the flow over the session, the sign-in
// finished by the account flows; the pairing page sees it as a Pairing through pairingProvider
// (ServicePairing runs the container's sync service's), and tests give the page their own.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

#include "app/src/services/account_flows.h"
#include "app/src/services/server_session.h"
#include "app/src/state/future.h"
#include "app/src/state/provider.h"

namespace brimgorn {

class SyncService;

struct PairStatus {
  std::optional<QString> code;
  bool done = false;
  bool operator==(const PairStatus &) const = default;
};

class Pairing {
 public:
  virtual ~Pairing() = default;
  // The text of the QR code.
  virtual state::Future<QString> start() = 0;
  virtual state::Future<PairStatus> poll() = 0;
  virtual state::Future<void> cancel() = 0;
};

class DevicePairing final : public Pairing {
 public:
  DevicePairing(ServerSession &session, AccountFlows &accounts) : _session(session), _accounts(accounts) {}
  // Pairs with the server address of this moment.
  state::Future<QString> start() override;
  // Fails with PairingFailure without a started pairing, and when the server refuses the
  // device's sign-in.
  state::Future<PairStatus> poll() override;
  state::Future<void> cancel() override;

 private:
  ServerSession &_session;
  AccountFlows &_accounts;
  std::optional<QString> _server;
  std::optional<QString> _pairingId;
  std::uint64_t _after = 0;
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
