/*
 * Fetches the date on which the signed-in account will be deleted, or asks the server to drop that
 * deletion, and keeps the session's notices.deletionAt in step. Both coroutines note the session's
 * generation before their first wait and compare it again before they write, so a late answer
 * changes nothing.
 */
#include "app/src/services/deletion_notice.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "app/src/bridge/core_bridge.h"
#include "app/src/services/json_integer.h"
#include "app/src/services/sync_failure.h"
#include "app/src/state/coroutine.h"

namespace brimgorn {

void DeletionNotice::refreshAfterRun(int generation) {
  if (generation != _session.generation()) return;
  state::Promise<void> ended;
  // onSettled runs on success and on failure alike, so the session tracks a future that ends with
  // the refresh but does not carry its error.
  refresh().onSettled([ended](const state::Future<void> &) { ended.resolve(); });
  _session.track(ended.future());
}

state::Future<void> DeletionNotice::refresh() {
  const int g = _session.generation();
  const std::optional<QString> server = co_await _session.signedInServer();
  if (!server || _session.generation() != g) co_return;
  state::Future<HttpResponse> asked = _session.authedGet(*server, QStringLiteral("/v1/account/reset"));
  const HttpResponse response = co_await asked;
  if (response.status != 200 || _session.generation() != g) co_return;
  const QJsonDocument document = QJsonDocument::fromJson(response.body);
  if (!document.isObject()) throw SyncFailure(SyncProblem::server);
  const std::optional<qint64> ms = jsonInteger(document.object().value(QLatin1String("delete_at_ms")));
  // An answer without a usable date clears the notice, so a date stored earlier does not outlive
  // the deletion it announced.
  if (ms) {
    _session.notices.deletionAt.set(QDateTime::fromMSecsSinceEpoch(*ms));
  } else {
    _session.notices.deletionAt.set(std::nullopt);
  }
}

state::Future<void> DeletionNotice::cancel() {
  const int generation = _session.generation();
  const QString server = co_await _session.requireServer();
  Clock *clock = &_session.clock();
  // Passed as a function, so the clock is read when the request is prepared and not here.
  const std::function<state::Future<QString>()> signedNow = [clock] {
    return bridge::account::prepareCancelVaultReset(clock->nowMs());
  };
  const HttpResponse response =
      co_await _session.authedPost(server, QStringLiteral("/v1/account/reset/cancel"), signedNow);
  // Meant for an account that is gone: neither result nor error.
  if (_session.generation() != generation) co_return;
  if (response.status != 200) throw SyncFailure::fromStatus(response.status);
  _session.notices.deletionAt.set(std::nullopt);
}

}  // namespace brimgorn
