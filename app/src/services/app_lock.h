// The app lock's switch and the owner authentication behind it. AppLock keeps the switch in the
// preference "gornbrim.app_lock" (absent is off) and asks an Authenticator to prove the device
// owner. On Linux there is no owner authentication, so the authenticator answers unsupported,
// and a switch that was stored on elsewhere reads as off: a lock nobody can open would shut the
// user out for good. The stored value is left as it is.
//
// AppLock also tells the host whether to cover the window at miniaturise, once per change of the
// switch it has seen (the first read or write counts as one). Event-loop thread only.
#pragma once

#include <QList>
#include <QString>

#include <memory>
#include <optional>

#include "app/src/core/language.h"
#include "app/src/services/secure_screen_channel.h"
#include "app/src/state/future.h"
#include "app/src/state/observable.h"

namespace brimgorn {

namespace l10n {
class AppLocalizations;
}

enum class BiometricKind { face, fingerprint, iris, strong, weak };

// The platform's local authentication. Every operation answers its failures as false or empty.
class Authenticator {
 public:
  virtual ~Authenticator() = default;
  // Proves the device owner by biometrics or the device password, showing `reason`.
  virtual state::Future<bool> authenticate(const QString &reason) = 0;
  virtual state::Future<QList<BiometricKind>> availableBiometrics() = 0;
  virtual state::Future<bool> isSupported() = 0;
};

// Linux's: no owner authentication; never prompts.
std::unique_ptr<Authenticator> makeLinuxAuthenticator();

class AppLock {
 public:
  static constexpr char kKey[] = "gornbrim.app_lock";

  // The cover calls go through the host's hub `host` (none: nobody covers), which must outlive it.
  explicit AppLock(std::unique_ptr<Authenticator> authenticator, ChannelMessenger *host = nullptr);

  // The switch: the stored value while owner authentication is supported, else false.
  state::Future<bool> enabled();
  // Turning on proves the owner first and stores nothing unless that succeeds; turning off
  // needs no proof. Whether the wanted value now holds.
  state::Future<bool> setEnabled(bool wanted);
  // Asks for the owner, with the reason in the current app language; false on any failure.
  state::Future<bool> unlock();
  state::Future<QList<BiometricKind>> biometrics();
  state::Future<bool> supported();

  // The switch as last read or written in this process; nothing before.
  std::optional<bool> lastKnown() const { return _lastKnown; }

  // Whether the lock gate around the application keeps it locked now, for code outside the
  // view tree: the gate sets it right after each change; false until then.
  state::Observable<bool> &lockedNow() { return _lockedNow; }

  // The language of the unlock reason: "en" of its own until the root shares the shell's
  // (AppServices::locale).
  CurrentLocale &locale() const { return *_locale; }
  void shareLocale(std::shared_ptr<CurrentLocale> locale) { _locale = std::move(locale); }

 private:
  void remember(bool on);

  std::unique_ptr<Authenticator> _authenticator;
  SecureScreenChannel _secureScreen;
  std::optional<bool> _lastKnown;
  state::Observable<bool> _lockedNow{false};
  std::shared_ptr<CurrentLocale> _locale = std::make_shared<CurrentLocale>();
};

namespace app_lock {

enum class TargetPlatform { iOS, other };
enum class AppLockIcon { faceOutlined, fingerprint, lockOutlined };

// The subtitle of the settings switch for the biometrics on offer.
QString appLockSubtitle(const l10n::AppLocalizations &l, TargetPlatform platform, const QList<BiometricKind> &kinds);
AppLockIcon appLockIcon(const QList<BiometricKind> &kinds);

}  // namespace app_lock
}  // namespace brimgorn
