// The app lock's switch on Linux's authenticator (unsupported: every row of its map) and on a
// test authenticator, with the host's side of "brimgorn/secure" played in process; and the
// settings switch's subtitle and icon.
#include "app/src/services/app_lock.h"

#include <QSettings>

#include <gtest/gtest.h>

#include "app/l10n/app_localizations.h"
#include "app/src/core/language.h"
#include "app/src/services/testing/fake_secure_host.h"
#include "app/src/services/testing/test_authenticator.h"
#include "tests/support/await.h"
#include "tests/support/temp_settings.h"

namespace brimgorn {
namespace {

using testing::await;
using testing::FakeSecureHost;
using testing::TestAuthenticator;

// Reads the preferences directly, past the lock, so a test can tell what is stored from what the
// lock answers.
QVariant storedSwitch() { return QSettings().value(QLatin1String(AppLock::kKey)); }

// Lets the hub deliver what was sent, so that an absent call is really absent.
void settleHostCalls() {
  // Several turns, not one: handling an event can post another, which a single pass need not
  // reach.
  for (int turn = 0; turn < 4; ++turn) QCoreApplication::processEvents();
}

// settings is declared before host, so the temporary preferences stand before the host is built
// and go after it. Each lock is a local of its test body, so it is destroyed before both.
class AppLockTest : public ::testing::Test {
 public:
  testing::TempSettings settings;
  FakeSecureHost host;
};

TEST_F(AppLockTest, OnLinuxTheLockIsUnsupportedAndAStoredSwitchReadsOffAndStaysStored) {
  AppLock lock(makeLinuxAuthenticator(), host.app());
  // Written past the lock and before its first read, as if the switch had been left on earlier.
  QSettings().setValue(QLatin1String(AppLock::kKey), true);

  EXPECT_FALSE(await(lock.supported()));
  EXPECT_TRUE(await(lock.biometrics()).isEmpty());
  EXPECT_FALSE(await(lock.unlock()));
  EXPECT_FALSE(await(lock.enabled()));
  // The second read is there for the host's sake: it must not add another cover call to the list
  // checked below.
  EXPECT_FALSE(await(lock.enabled()));
  EXPECT_EQ(storedSwitch(), QVariant(true)) << "left as it is";
  settleHostCalls();
  // The host is told the effective value, false, although the stored one is true.
  EXPECT_EQ(host.calls, QStringList({"setCoverSnapshot:false"})) << "once, at the first read";

  EXPECT_FALSE(await(lock.setEnabled(true)));
  EXPECT_EQ(storedSwitch(), QVariant(true));
  // Switching off works without support and overwrites the stored true. The host has already been
  // told false, so its list stays at one call.
  EXPECT_TRUE(await(lock.setEnabled(false)));
  EXPECT_EQ(storedSwitch().toBool(), false);
  settleHostCalls();
  EXPECT_EQ(host.calls, QStringList({"setCoverSnapshot:false"}));

  // The process's own lock is Linux's.
  EXPECT_FALSE(await(AppLock(makeLinuxAuthenticator(), host.app()).supported()));
}

TEST_F(AppLockTest, OnLinuxEnablingStoresNothing) {
  AppLock lock(makeLinuxAuthenticator(), host.app());
  EXPECT_FALSE(await(lock.setEnabled(true)));
  // isValid() separates a key that was never written from one holding false; toBool() would give
  // false for both.
  EXPECT_FALSE(storedSwitch().isValid());
  EXPECT_EQ(lock.lastKnown(), std::nullopt);
}

TEST_F(AppLockTest, EnablingProvesTheOwnerFirstAndACancelledProofStoresNothing) {
  auto owned = std::make_unique<TestAuthenticator>();
  // Taken before the move: moving the unique_ptr hands over ownership but leaves the object in
  // place, so the test can still steer the authenticator while the lock holds it.
  TestAuthenticator &auth = *owned;
  AppLock lock(std::move(owned), host.app());

  // Not awaited yet, because the test itself answers the prompt. The prompt must already be open
  // when setEnabled() returns, since nothing runs the event loop before the check.
  state::Future<bool> cancelled = lock.setEnabled(true);
  ASSERT_EQ(auth.open(), 1);
  auth.answer(false);
  EXPECT_FALSE(await(cancelled));
  EXPECT_FALSE(storedSwitch().isValid());
  EXPECT_EQ(lock.lastKnown(), std::nullopt);

  state::Future<bool> proved = lock.setEnabled(true);
  auth.answer(true);
  EXPECT_TRUE(await(proved));
  EXPECT_EQ(storedSwitch(), QVariant(true));
  EXPECT_TRUE(await(lock.enabled()));

  EXPECT_TRUE(await(lock.setEnabled(false)));
  // One prompt for the cancelled attempt and one for the proved.
  EXPECT_EQ(auth.prompts(), 2) << "disabling never prompts";
  EXPECT_EQ(storedSwitch().toBool(), false);
  EXPECT_FALSE(await(lock.enabled()));
  settleHostCalls();
  EXPECT_EQ(host.calls, QStringList({"setCoverSnapshot:true", "setCoverSnapshot:false"}))
      << "once per change of the switch";
}

TEST_F(AppLockTest, UnlockAsksInTheAppLanguageAndAnswersFalseOnAnyFailure) {
  auto owned = std::make_unique<TestAuthenticator>();
  TestAuthenticator &auth = *owned;
  AppLock lock(std::move(owned), host.app());
  auth.autoAnswer = true;
  for (const char *locale : {"en", "vi"}) {
    // The language changes on a lock that already exists, so the reason must be looked up at each
    // prompt, not when the lock is built.
    lock.locale().setValue(QString::fromLatin1(locale));
    EXPECT_TRUE(await(lock.unlock()));
  }
  EXPECT_EQ(auth.reasons, QStringList({"Unlock Brimgorn", QString::fromUtf8("Mở khóa Brimgorn")}));

  // Fails in two ways: authenticate() and isSupported() return failed futures, while
  // availableBiometrics() throws before there is a future. The lock has to turn both into plain
  // answers, false or an empty list.
  struct Failing final : Authenticator {
    state::Future<bool> authenticate(const QString &) override {
      return state::Future<bool>::failed(std::make_exception_ptr(std::runtime_error("not enrolled")));
    }
    state::Future<QList<BiometricKind>> availableBiometrics() override { throw std::runtime_error("no service"); }
    state::Future<bool> isSupported() override {
      return state::Future<bool>::failed(std::make_exception_ptr(std::runtime_error("no service")));
    }
  };
  AppLock failing(std::make_unique<Failing>(), host.app());
  EXPECT_FALSE(await(failing.unlock()));
  EXPECT_TRUE(await(failing.biometrics()).isEmpty());
  EXPECT_FALSE(await(failing.supported()));
  EXPECT_FALSE(await(failing.setEnabled(true)));
  EXPECT_FALSE(storedSwitch().isValid());
}

TEST(AppLockSubtitle, TheFirstMatchingRowInBothLanguagesAndBothColumns) {
  using app_lock::TargetPlatform;
  using K = BiometricKind;
  struct Case {
    QList<BiometricKind> kinds;
    TargetPlatform platform;
    const char *en;
    const char *vi;
  };
  // Face wins although fingerprint is listed first, and fingerprint wins although strong is. Iris
  // or weak alone gives the general text, while an empty list names the passcode alone, on both
  // platforms.
  const std::vector<Case> cases{
      {{K::fingerprint, K::face},
       TargetPlatform::other,
       "Use face unlock or your screen lock to open the app",
       "Mở ứng dụng bằng khuôn mặt hoặc khóa màn hình"},
      {{K::face},
       TargetPlatform::iOS,
       "Use Face ID or your passcode to open the app",
       "Mở ứng dụng bằng Face ID hoặc mật mã"},
      {{K::strong, K::fingerprint},
       TargetPlatform::other,
       "Use your fingerprint or screen lock to open the app",
       "Mở ứng dụng bằng vân tay hoặc khóa màn hình"},
      {{K::fingerprint},
       TargetPlatform::iOS,
       "Use Touch ID or your passcode to open the app",
       "Mở ứng dụng bằng Touch ID hoặc mật mã"},
      {{K::iris},
       TargetPlatform::other,
       "Use fingerprint, face or device passcode to open the app",
       "Mở ứng dụng bằng vân tay, khuôn mặt hoặc mật mã của máy"},
      {{K::weak},
       TargetPlatform::iOS,
       "Use fingerprint, face or device passcode to open the app",
       "Mở ứng dụng bằng vân tay, khuôn mặt hoặc mật mã của máy"},
      {{}, TargetPlatform::other, "Use your device passcode to open the app", "Mở ứng dụng bằng mật mã của máy"},
      {{}, TargetPlatform::iOS, "Use your device passcode to open the app", "Mở ứng dụng bằng mật mã của máy"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.en);
    EXPECT_EQ(app_lock::appLockSubtitle(l10n::lookupAppLocalizations(QLocale("en")), c.platform, c.kinds),
              QString::fromUtf8(c.en));
    EXPECT_EQ(app_lock::appLockSubtitle(l10n::lookupAppLocalizations(QLocale("vi")), c.platform, c.kinds),
              QString::fromUtf8(c.vi));
  }
}

TEST(AppLockIcon, FaceBeforeAnyOtherKindBeforeNone) {
  using app_lock::AppLockIcon;
  using K = BiometricKind;
  // Iris has no icon of its own and takes the fingerprint one.
  const std::vector<std::pair<QList<BiometricKind>, AppLockIcon>> cases{
      {{K::fingerprint, K::face}, AppLockIcon::faceOutlined},
      {{K::fingerprint}, AppLockIcon::fingerprint},
      {{K::iris}, AppLockIcon::fingerprint},
      {{}, AppLockIcon::lockOutlined},
  };
  for (const auto &[kinds, icon] : cases) EXPECT_EQ(app_lock::appLockIcon(kinds), icon);
}

}  // namespace
}  // namespace brimgorn
