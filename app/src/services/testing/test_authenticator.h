// An owner authentication that the test answers: each prompt waits until answer() settles it,
// or answers at once with `autoAnswer` when that is set.
#pragma once

#include <QList>
#include <QStringList>

#include <optional>
#include <vector>

#include "app/src/services/app_lock.h"

namespace brimgorn::testing {

class TestAuthenticator final : public Authenticator {
 public:
  bool supportedAnswer = true;
  QList<BiometricKind> kinds{BiometricKind::fingerprint};
  std::optional<bool> autoAnswer;
  // While set, isSupported() waits until supportedLater is resolved.
  bool holdSupported = false;
  state::Promise<bool> supportedLater;
  // The reason of every prompt, in order.
  QStringList reasons;

  state::Future<bool> authenticate(const QString &reason) override {
    reasons.append(reason);
    if (autoAnswer) return state::Future<bool>::ready(*autoAnswer);
    _open.emplace_back();
    return _open.back().future();
  }
  state::Future<QList<BiometricKind>> availableBiometrics() override {
    return state::Future<QList<BiometricKind>>::ready(kinds);
  }
  state::Future<bool> isSupported() override {
    return holdSupported ? supportedLater.future() : state::Future<bool>::ready(supportedAnswer);
  }

  int prompts() const { return int(reasons.size()); }
  // Prompts still waiting for an answer.
  int open() const { return int(_open.size()); }
  // Settles the oldest open prompt.
  void answer(bool proved) {
    state::Promise<bool> first = _open.front();
    _open.erase(_open.begin());
    first.resolve(proved);
  }

 private:
  std::vector<state::Promise<bool>> _open;
};

}  // namespace brimgorn::testing
