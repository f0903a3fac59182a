// The account flows over the session: register, sign in, recover, devices, passphrase changes
// and reset, key rotation, start over and deletion. The core prepares each body and reads each
// reply; the flows carry them to the server and decide, from the status, whether to finish,
// cancel or fail. Passphrases and recovery keys go to the core as SecretText and are never
// logged.
#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

#include "app/src/bridge/core_bridge.h"
#include "app/src/services/server_session.h"
#include "app/src/services/sync_failure.h"
#include "app/src/services/sync_run.h"
#include "app/src/state/future.h"

namespace brimgorn {

class AccountFlows {
 public:
  AccountFlows(ServerSession &session, SyncRun &run) : _session(session), _run(run) {}

  // Arguments are taken by value: the flows wait in between, and a reference could be gone.
  state::Future<bool> requestCode(QString email);
  state::Future<bridge::PreparedRegisterDto> prepareRegister(QString email, bridge::SecretText passphrase,
                                                             QString code);
  // `request` (prepareRegister's) carries the passphrase-derived auth key in plain text: a screen
  // keeps it no longer than the flow.
  state::Future<void> completeRegister(QString request, std::optional<KeptChoice> kept);
  // Drops the core's pending sign-in (a prepared registration the user abandoned), with its keys;
  // nothing pending is no failure, so it never fails. The core runs calls side by side, so the
  // order is kept here: a drop runs after the registration prepared before it was asked (one
  // still being made included), and a registration, sign-in or recovery asked for after it
  // starts once it has run.
  state::Future<void> cancelSignIn();
  // Settles once every registration prepared and every drop asked for so far have run.
  state::Future<void> stepsRun() const;
  state::Future<void> login(QString email, bridge::SecretText passphrase);
  state::Future<void> recover(QString email, bridge::SecretText recoveryKey, bridge::SecretText newPassphrase);
  state::Future<QList<bridge::DeviceDto>> devices();
  state::Future<void> revokeDevice(QString deviceId, bridge::SecretText passphrase, bridge::SecretText recoveryKey);
  state::Future<void> changePassphrase(bridge::SecretText current, bridge::SecretText next);
  state::Future<void> confirmPassphrase(bridge::SecretText passphrase);
  state::Future<void> startPassphraseReset();
  state::Future<void> resetPassphrase(QString code, bridge::SecretText newPassphrase);
  state::Future<void> rekey(bridge::SecretText passphrase);
  state::Future<void> requestStartOverCode(QString email);
  state::Future<void> startOver(QString email, QString code);
  state::Future<void> deleteAccount(bridge::SecretText passphrase);

  // Completes a sign-in whose reply was 200 (also pairing's); see OtherAccountData and
  // AccountCreatedNotSaved.
  state::Future<void> finishSignIn(QString server, QString body, std::optional<KeptChoice> kept = std::nullopt,
                                   bool newAccount = false);

 private:
  // Runs `step`; for a new account any failure but OtherAccountData cancels the pending sign-in
  // and becomes AccountCreatedNotSaved.
  state::Future<void> guarded(std::function<state::Future<void>()> step, bool newAccount);
  state::Future<void> eraseAndFinish(QString server, QString body, bool newAccount);
  state::Future<void> addAndFinish(QString server, QString body, bool newAccount);
  state::Future<void> plainFinish(QString server, QString body, bool newAccount);
  // The add and erase completions raise only accountChanges: no new generation, notices kept.
  state::Future<void> erasingSignIn(QString server, QString body);
  state::Future<void> addingSignIn(QString server, QString body);
  state::Future<QString> preloginOf(QString server, QString email);
  state::Future<QString> wrappedKeys(QString server);

  ServerSession &_session;
  SyncRun &_run;
  // The last drop asked for and the last registration prepared, as settled (never failing).
  state::Future<void> _drops = state::Future<void>::ready();
  state::Future<void> _preparing = state::Future<void>::ready();
};

}  // namespace brimgorn
