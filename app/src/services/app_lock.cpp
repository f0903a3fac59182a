/*
 * Decides whether the app lock counts as on, and tells the host when that changes. Questions to
 * the authenticator go through one helper that turns a throw or a failed answer into false or an
 * empty list. Reading and writing the switch both end in remember(), which holds the last value
 * seen. The continuations use `this`, so an AppLock has to exist until its pending answers have
 * arrived.
 */
#include "app/src/services/app_lock.h"

#include <QSettings>

#include "app/l10n/texts/services.h"
#include "app/src/services/secure_screen_channel.h"

namespace brimgorn {
namespace {

// With these answers enabled() is false whatever is stored and setEnabled(true) stores nothing,
// while setEnabled(false) still works.
class LinuxAuthenticator final : public Authenticator {
 public:
  state::Future<bool> authenticate(const QString &) override { return state::Future<bool>::ready(false); }
  state::Future<QList<BiometricKind>> availableBiometrics() override {
    return state::Future<QList<BiometricKind>>::ready({});
  }
  state::Future<bool> isSupported() override { return state::Future<bool>::ready(false); }
};

// The authenticator's answer, or `fallback` when asking throws or the answer fails.
template <class T, class Ask>
state::Future<T> askAuthenticator(Ask ask, T fallback) {
  // Starts as the fallback because a throwing ask() leaves the assignment undone; recover() below
  // handles the answers that fail later.
  state::Future<T> answer = state::Future<T>::ready(fallback);
  try {
    answer = ask();
  } catch (...) {
  }
  return answer.recover([fallback](std::exception_ptr) { return fallback; });
}

}  // namespace

std::unique_ptr<Authenticator> makeLinuxAuthenticator() { return std::make_unique<LinuxAuthenticator>(); }

AppLock::AppLock(std::unique_ptr<Authenticator> authenticator, ChannelMessenger *host)
    : _authenticator(std::move(authenticator)), _secureScreen(host) {}

state::Future<bool> AppLock::enabled() {
  return supported().then([this](bool supported) {
    const bool on = supported && QSettings().value(QLatin1String(kKey), false).toBool();
    remember(on);
    return on;
  });
}

state::Future<bool> AppLock::setEnabled(bool wanted) {
  state::Future<bool> proof = wanted ? unlock() : state::Future<bool>::ready(true);
  return proof.then([this, wanted](bool proved) {
    if (!proved) return false;
    QSettings().setValue(QLatin1String(kKey), wanted);
    remember(wanted);
    return true;
  });
}

state::Future<bool> AppLock::unlock() {
  const QString reason = l10n::ServicesTexts::of(_locale->strings()).unlockReason;
  // Capturing by reference works because askAuthenticator() calls the function before it returns.
  return askAuthenticator([&] { return _authenticator->authenticate(reason); }, false);
}

state::Future<QList<BiometricKind>> AppLock::biometrics() {
  return askAuthenticator([this] { return _authenticator->availableBiometrics(); }, QList<BiometricKind>{});
}

state::Future<bool> AppLock::supported() {
  return askAuthenticator([this] { return _authenticator->isSupported(); }, false);
}

void AppLock::remember(bool on) {
  // An empty _lastKnown differs from false too, so the first call reaches the host even when the
  // lock is off.
  if (_lastKnown != on) (void)_secureScreen.coverSnapshot(on);
  _lastKnown = on;
}

namespace app_lock {

QString appLockSubtitle(const l10n::AppLocalizations &l, TargetPlatform platform, const QList<BiometricKind> &kinds) {
  const bool iOS = platform == TargetPlatform::iOS;
  const l10n::ServicesTexts &t = l10n::ServicesTexts::of(l);
  // Face goes before fingerprint when both are on offer; iris alone falls through to the general
  // wording.
  if (kinds.contains(BiometricKind::face)) return iOS ? t.lockWithFaceId : t.lockWithFace;
  if (kinds.contains(BiometricKind::fingerprint)) return iOS ? t.lockWithTouchId : t.lockWithFingerprint;
  if (!kinds.isEmpty()) return t.lockWithBiometrics;
  return t.lockWithPasscode;
}

AppLockIcon appLockIcon(const QList<BiometricKind> &kinds) {
  if (kinds.contains(BiometricKind::face)) return AppLockIcon::faceOutlined;
  if (!kinds.isEmpty()) return AppLockIcon::fingerprint;
  return AppLockIcon::lockOutlined;
}

}  // namespace app_lock
}  // namespace brimgorn
