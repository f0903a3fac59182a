// The failures of the sync service (the session, the sync run, the account flows, pairing) and
// the text a screen shows for each, in the texts' language (l10n::SyncTexts).
#pragma once

#include <QString>

#include <exception>
#include <functional>
#include <string>

#include "app/l10n/app_localizations.h"
#include "app/src/state/future.h"

namespace brimgorn {

enum class SyncProblem {
  wrongCredentials,
  wrongCode,
  wrongResetCode,
  network,
  server,
  signedOut,
  rateLimited,
  keyRotated,
  passphraseChanged,
  wrongPassphrase,
  wrongRecoveryKey,
  vaultFull,
};

// "wrongCredentials"; "SyncProblem.wrongCredentials" is "SyncProblem." + this.
QString problemName(SyncProblem problem);

class SyncFailure : public std::exception {
 public:
  explicit SyncFailure(SyncProblem problem);
  // 0 network, 401 wrongCredentials, 429 rateLimited, any other server.
  static SyncFailure fromStatus(int status);

  SyncProblem problem() const { return _problem; }
  QString message(const l10n::AppLocalizations &texts) const;
  // "SyncFailure(wrongCredentials)".
  const char *what() const noexcept override { return _text.c_str(); }

 private:
  SyncProblem _problem;
  std::string _text;
};

// What a sign-in does with this device's kept data of an earlier account.
enum class KeptChoice { add, erase };
QString keptChoiceName(KeptChoice choice);  // "KeptChoice.add"

// The account flows' own failures.

class AccountCreatedNotSaved : public std::exception {
 public:
  const char *what() const noexcept override { return "AccountCreatedNotSaved"; }
};

class PairingFailure : public std::exception {
 public:
  const char *what() const noexcept override { return "PairingFailure"; }
};

class NotAPairingCode : public std::exception {
 public:
  const char *what() const noexcept override { return "NotAPairingCode"; }
};

// A sign-in met kept data of another account that has content. The three completions finish
// the interrupted sign-in: erase it first, add it to the account, or cancel the sign-in. They
// hold the sign-in reply (tokens, wrapped keys) in plain text until dropped: a screen keeps this
// no longer than the flow.
class OtherAccountData : public std::exception {
 public:
  using Step = std::function<state::Future<void>()>;
  OtherAccountData(Step eraseKept, Step addKept, Step cancelSignIn)
      : erase(std::move(eraseKept)), add(std::move(addKept)), cancel(std::move(cancelSignIn)) {}
  const char *what() const noexcept override { return "OtherAccountData"; }

  Step erase;
  Step add;
  Step cancel;
};

// The text a screen shows for any error of the sync service, in the given texts' language.
QString failureMessage(const l10n::AppLocalizations &texts, std::exception_ptr error);

}  // namespace brimgorn
