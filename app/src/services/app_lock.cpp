#include "app/src/services/app_lock.h"

#include <QSettings>

#include "app/l10n/app_localizations.h"
#include "app/src/core/language.h"
#include "app/src/services/secure_screen.h"

namespace brimgorn {
namespace {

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
  state::Future<T> answer = state::Future<T>::ready(fallback);
  try {
    answer = ask();
  } catch (...) {
  }
  return answer.recover([fallback](std::exception_ptr) { return fallback; });
}

}  // namespace

std::unique_ptr<Authenticator> makeLinuxAuthenticator() { return std::make_unique<LinuxAuthenticator>(); }

AppLock &AppLock::instance() {
  static auto *lock = new AppLock(makeLinuxAuthenticator());
  return *lock;
}

AppLock::AppLock(std::unique_ptr<Authenticator> authenticator) : _authenticator(std::move(authenticator)) {}

state::Future<bool> AppLock::enabled() {
  return supported().then([this](bool supported) {
    const bool on = supported && QSettings().value(QLatin1String(kKey), false).toBool();
    _remember(on);
    return on;
  });
}

state::Future<bool> AppLock::setEnabled(bool wanted) {
  state::Future<bool> proof = wanted ? unlock() : state::Future<bool>::ready(true);
  return proof.then([this, wanted](bool proved) {
    if (!proved) return false;
    QSettings().setValue(QLatin1String(kKey), wanted);
    _remember(wanted);
    return true;
  });
}

state::Future<bool> AppLock::unlock() {
  const QString reason =
      l10n::pick(CurrentLocale::strings(), QStringLiteral("Unlock Brimgorn"), QString::fromUtf8("Mở khóa Brimgorn"));
  return askAuthenticator([&] { return _authenticator->authenticate(reason); }, false);
}

state::Future<QList<BiometricKind>> AppLock::biometrics() {
  return askAuthenticator([this] { return _authenticator->availableBiometrics(); }, QList<BiometricKind>{});
}

state::Future<bool> AppLock::supported() {
  return askAuthenticator([this] { return _authenticator->isSupported(); }, false);
}

void AppLock::_remember(bool on) {
  if (_lastKnown != on) (void)secure::SecureScreen::coverSnapshot(on);
  _lastKnown = on;
}

namespace app_lock {

QString appLockSubtitle(const l10n::AppLocalizations &l, TargetPlatform platform, const QList<BiometricKind> &kinds) {
  const bool iOS = platform == TargetPlatform::iOS;
  auto say = [&l](const char *en, const char *vi) {
    return l10n::pick(l, QString::fromUtf8(en), QString::fromUtf8(vi));
  };
  if (kinds.contains(BiometricKind::face)) {
    return iOS ? say("Use Face ID or your passcode to open the app", "Mở ứng dụng bằng Face ID hoặc mật mã")
               : say("Use face unlock or your screen lock to open the app",
                     "Mở ứng dụng bằng khuôn mặt hoặc khóa màn hình");
  }
  if (kinds.contains(BiometricKind::fingerprint)) {
    return iOS ? say("Use Touch ID or your passcode to open the app", "Mở ứng dụng bằng Touch ID hoặc mật mã")
               : say("Use your fingerprint or screen lock to open the app",
                     "Mở ứng dụng bằng vân tay hoặc khóa màn hình");
  }
  if (!kinds.isEmpty()) {
    return say("Use fingerprint, face or device passcode to open the app",
               "Mở ứng dụng bằng vân tay, khuôn mặt hoặc mật mã của máy");
  }
  return say("Use your device passcode to open the app", "Mở ứng dụng bằng mật mã của máy");
}

AppLockIcon appLockIcon(const QList<BiometricKind> &kinds) {
  if (kinds.contains(BiometricKind::face)) return AppLockIcon::faceOutlined;
  if (!kinds.isEmpty()) return AppLockIcon::fingerprint;
  return AppLockIcon::lockOutlined;
}

}  // namespace app_lock
}  // namespace brimgorn
