/*
 * Carries a pairing from the QR text to a finished sign-in. start keeps the server address, the
 * pairing session and a read position of 0. Each poll then fetches what lies past that position
 * and hands it to the core; once the core returns a login request, poll posts it and the account
 * flows finish the sign-in. ServicePairing only forwards to the sync service's pairing, so this
 * state lives there.
 */
#include "app/src/services/pairing.h"

#include "app/src/bridge/operations.h"
#include "app/src/services/app_services.h"
#include "app/src/services/internal/account_steps.h"
#include "app/src/services/sync_service.h"
#include "app/src/state/coroutine.h"
#include "bridge_client/api.h"

namespace brimgorn {

state::Future<QString> DevicePairing::start() {
  _server = _session.serverUrl();
  _after = 0;
  const bridge::PairQrDto qr = co_await bridge::pairing::pairNewDeviceStart();
  _pairingId = qr.session;
  co_return qr.qr;
}

state::Future<PairStatus> DevicePairing::poll() {
  if (!_server || !_pairingId) throw PairingFailure();
  const QString server = *_server;
  const std::optional<QString> session = account_steps::pathSegment(*_pairingId);
  if (!session) throw PairingFailure();
  const QString path = QStringLiteral("/v1/pair/") + *session + QStringLiteral("?after=") + QString::number(_after);
  const HttpResponse page = co_await _session.get(server, path);
  account_steps::replyOk(page);
  const bridge::PairProgressDto progress =
      co_await bridge::pairing::pairNewDeviceReceive(QString::fromUtf8(page.body), _session.clock().nowMs());
  // An empty page reports 0 and must not rewind: after a hello at position 1, the next request
  // still asks after=1.
  if (progress.nextAfter > 0) _after = static_cast<std::uint64_t>(progress.nextAfter);
  if (!progress.loginRequest) co_return PairStatus{progress.code, false};
  const HttpResponse login = co_await account_steps::okOrCancel(
      _session.post(server, QStringLiteral("/v1/auth/device"), *progress.loginRequest), bridge::account::cancelSignIn);
  if (login.status != 200) throw PairingFailure();
  co_await _accounts.finishSignIn(server, QString::fromUtf8(login.body));
  // Cleared only once the sign-in is finished, so an earlier failure keeps the session; from here
  // on, poll throws.
  _pairingId.reset();
  co_return PairStatus{progress.code, true};
}

state::Future<void> DevicePairing::cancel() {
  _pairingId.reset();
  return bridge::pairing::pairCancel();
}

state::Future<QString> ServicePairing::start() { return _service.pairing().start(); }

state::Future<PairStatus> ServicePairing::poll() { return _service.pairing().poll(); }

state::Future<void> ServicePairing::cancel() { return _service.pairing().cancel(); }

const state::Provider<std::shared_ptr<Pairing>> pairingProvider([](state::Ref ref) -> std::shared_ptr<Pairing> {
  return std::make_shared<ServicePairing>(*ref.watch(appServicesProvider)->sync);
});

}  // namespace brimgorn
