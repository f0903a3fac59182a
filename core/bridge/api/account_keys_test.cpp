// Module account's key requests (passphrase change, confirmation, reset, deletion, revocation
// with its key rotation, re-keying, the device list) through the instrumented core library; the
// bodies go to the protocol test server, which checks their keys and signatures as the real one.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/bridge/api/account_test_support.h"
#include "core/crypto/random.h"
#include "core/sync/keys/recovery.h"
#include "core/sync/protocol/api.h"

namespace gornbrim::testing::account_bridge::keys_test {
namespace {

using bridge::DeviceDto;
using bridge::DevicePlatformDto;
using bridge::FfiError;

// The hyphens count as its special characters, so the core's rule for a new passphrase accepts
// this text and accounts can be registered with it.
const std::string passphrase = "lantern-over-the-river";
const std::string changed = "changed on the mac!";
const std::string reset = "after the reset!";

// Fills the array's own storage through a byte view. A random source that fails is recorded as a
// test failure, yet the array, still zeros, is returned and the test runs on.
QByteArray random_bytes(int n) {
  QByteArray bytes(n, '\0');
  EXPECT_TRUE(crypto::random::fill(std::span(reinterpret_cast<std::uint8_t *>(bytes.data()), bytes.size())));
  return bytes;
}

// Keys of an account the server holds without any device having made them.
TestServer::AccountKeys random_account_keys() {
  // The wrapped keys are random bytes, so these accounts serve only calls that stop before opening
  // them, or that merely read them. The derivation parameters stay at their defaults, which the
  // core accepts.
  return {.salt = random_bytes(16),
          .kdf = {},
          .authKey = random_bytes(32),
          .recoveryAuthKey = random_bytes(32),
          .mkPw = random_bytes(73),
          .mkRk = random_bytes(73)};
}

// Drives the key requests of a device that is signed in. The helpers read its token from the open
// store at each call, so a test must open a store and finish a sign-in before using any of them
// except devices, which only hands a given reply to the core.
class KeyRequests : public AccountBridgeTest {
 protected:
  // The signed-in device's bearer token.
  static std::string token() { return core().call<fn::access_token>().value(); }
  static std::string wrapped_keys() { return get("/v1/keys/wrapped", token()); }
  static std::string devices_reply() { return get("/v1/devices", token()); }
  // A list the core refuses is recorded as a failure and comes back empty, so callers assert the
  // size before they index into it.
  static std::vector<DeviceDto> devices(const std::string &reply) {
    auto listed = core().call<fn::devices_from_json>({.devices_json = reply});
    EXPECT_TRUE(listed.ok()) << listed.describe();
    return listed.ok() ? listed.value() : std::vector<DeviceDto>{};
  }
  // Fetches the prelogin reply and the wrapped keys anew each time, so a call made after a
  // rotation is checked against the keys the server holds by then. A successful call leaves the
  // new key pending in the core until finish_revoke or cancel_revoke.
  Reply<std::string> revoke(const std::string &typed, const std::string &recovery, const std::string &email) {
    typed_secrets.insert(typed);
    return core().call<fn::prepare_revoke>({.passphrase = SecretText(typed),
                                            .recovery_key = SecretText(recovery),
                                            .prelogin_json = prelogin(email),
                                            .wrapped_keys_json = wrapped_keys()});
  }
};

// Most rows also carry a second fault that a later step would report, so the error received shows
// which check ran first. The first table runs with the store closed, the second with it open but
// no account signed in.
TEST_F(KeyRequests, RefusalsComeInTheOrderOfTheSteps) {
  struct Case {
    const char *what;
    std::function<std::optional<FfiError>()> run;
    std::optional<FfiError> error;
  };
  // Constructed here but left closed until the first table has run; its store_not_open rows depend
  // on that.
  BridgeStore device;
  const std::string rotating = "rotation@example.com";
  emails.push_back(rotating);
  const TestServer::AccountKeys keys = random_account_keys();
  // Created straight on the server, which gives a genuine prelogin reply without any sign-in on
  // this side.
  server().createAccount(QString::fromStdString(rotating), keys);
  const std::string real_prelogin = prelogin(rotating);
  // Encoded here instead of fetched: fetching takes a token, and a token takes a store that is
  // open and signed in.
  const std::string wrapped =
      sync::api::encode(
          sync::api::WrappedKeys{.mk_pw = sync::Blob(std::vector<std::uint8_t>(keys.mkPw.begin(), keys.mkPw.end())),
                                 .mk_rk = sync::Blob(std::vector<std::uint8_t>(keys.mkRk.begin(), keys.mkRk.end()))})
          .value();
  // The passphrase does not belong to these random keys, but that never shows: both replies are
  // parsed first, then the closed store ends the call before the passphrase is tried.
  const auto rekey = [](std::string prelogin_json, std::string wrapped_keys_json) {
    return outcome(core().call<fn::rekey_with_passphrase>({.passphrase = SecretText(passphrase),
                                                           .prelogin_json = std::move(prelogin_json),
                                                           .wrapped_keys_json = std::move(wrapped_keys_json)}));
  };
  const std::vector<Case> closed = {
      {"a change to six characters, before the prelogin reply is read",
       [] {
         // "lant!e" has a special character but only six characters where seven are needed, so
         // length alone refuses it. Had the prelogin reply been read first, the error would be
         // malformed.
         return outcome(core().call<fn::prepare_change_passphrase>({.current_passphrase = SecretText("any typed"),
                                                                    .prelogin_json = "not json",
                                                                    .new_passphrase = SecretText("lant!e")}));
       },
       refused},
      {"a change whose prelogin reply is not JSON",
       [] {
         // The new passphrase passes the rule here, so the call gets as far as the cut-off JSON.
         return outcome(core().call<fn::prepare_change_passphrase>({.current_passphrase = SecretText("any typed"),
                                                                    .prelogin_json = "{\"salt\":",
                                                                    .new_passphrase = SecretText(changed)}));
       },
       malformed},
      {"a reset refused with no store open",
       [] {
         // Eight characters but no special one. The rule answers before the store is looked for;
         // the next row passes the rule and so meets the closed store instead.
         return outcome(core().call<fn::prepare_reset_passphrase>(
             {.otp = "123456", .new_passphrase = SecretText("abcdefgh"), .now_ms = now_ms()}));
       },
       refused},
      {"an accepted reset with no store open",
       [] {
         return outcome(core().call<fn::prepare_reset_passphrase>(
             {.otp = "123456", .new_passphrase = SecretText(reset), .now_ms = now_ms()}));
       },
       store_not_open},
      {"a rotation's prelogin reply with trailing text", [&] { return rekey(real_prelogin + " x", wrapped); },
       malformed},
      {"a rotation's wrapped keys with trailing text", [&] { return rekey(real_prelogin, wrapped + " x"); }, malformed},
      {"both read, then no store open", [&] { return rekey(real_prelogin, wrapped); }, store_not_open},
      {"a device without its public key",
       [] {
         // Everything but the public key is present. The store is closed as well, so the malformed
         // error also shows that the list is parsed before the store is asked for.
         return outcome(core().call<fn::devices_from_json>(
             {.devices_json = R"([{"device_id":"0b6c4f0e-8d2b-4b43-9b51-2f0d1e7c3a10","device_index":1,)"
                              R"("name":"AAAA","platform":"macos","last_sync_ms":null}])"}));
       },
       malformed},
  };
  // With the store open, the missing sign-in is what each call reports. The two revocation calls
  // say so even though no rotation is pending, and the empty list is valid JSON that is still
  // refused.
  const std::vector<Case> signed_out = {
      {"reset start", [] { return outcome(core().call<fn::prepare_reset_start>({.now_ms = now_ms()})); },
       not_signed_in},
      {"vault reset cancel", [] { return outcome(core().call<fn::prepare_cancel_vault_reset>({.now_ms = 1})); },
       not_signed_in},
      {"finishing a revocation", [] { return outcome(core().call<fn::finish_revoke>()); }, not_signed_in},
      {"cancelling one", [] { return outcome(core().call<fn::cancel_revoke>()); }, not_signed_in},
      {"an empty device list", [] { return outcome(core().call<fn::devices_from_json>({.devices_json = " [] "})); },
       not_signed_in},
  };
  for (const Case &c : closed) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.run(), c.error);
  }
  // Opening any earlier would turn the store_not_open rows above into other outcomes.
  device.open();
  for (const Case &c : signed_out) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.run(), c.error);
  }
}

// No store is opened in this test. Both bodies are derived from one prelogin reply, so the same
// salt and parameters must give the same key. The account's own key is random, so the bodies are
// compared and not posted.
TEST_F(KeyRequests, ConfirmationAndDeletionBodiesAreTheSameAndNeedNoStore) {
  const std::string email = "confirm@example.com";
  emails.push_back(email);
  typed_secrets.insert(passphrase);
  TestServer::AccountKeys keys = random_account_keys();
  server().createAccount(QString::fromStdString(email), keys);
  const std::string reply = prelogin(email);
  auto confirm =
      core().call<fn::prepare_confirm_passphrase>({.passphrase = SecretText(passphrase), .prelogin_json = reply});
  auto erase = core().call<fn::prepare_delete_account>({.passphrase = SecretText(passphrase), .prelogin_json = reply});
  ASSERT_TRUE(confirm.ok()) << confirm.describe();
  ASSERT_TRUE(erase.ok()) << erase.describe();
  EXPECT_EQ(confirm.value(), erase.value());
  // Comparing the whole key list shows that nothing travels beside the derived key, the passphrase
  // included.
  EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(confirm.value())).object().keys(),
            QStringList{"auth_key"});
  typed_secrets.insert(member(confirm.value(), "auth_key"));

  const std::string weak = "weak@example.com";
  emails.push_back(weak);
  // The derivation parameters reach the core in the prelogin reply, and it checks them before
  // deriving. All else matches the account above, so the lowered memory setting is what causes the
  // refusal.
  keys.kdf.mKib = 32768;
  server().createAccount(QString::fromStdString(weak), keys);
  EXPECT_EQ(
      core()
          .call<fn::prepare_confirm_passphrase>({.passphrase = SecretText(passphrase), .prelogin_json = prelogin(weak)})
          .error(),
      FfiError::of(ErrorCode::invalid,
                   "crypto: key derivation parameters are weaker than the minimum or unreasonably large"));
}

// The requests form a chain in which each one relies on the one before: the change replaces the
// registered passphrase, the confirmation proves the changed one, the code resets it again, and
// the deletion is signed with the reset one. Deletion has to come last.
TEST_F(KeyRequests, PassphraseRequestsAreTakenByTheServer) {
  const std::string email = "phrase@example.com";
  BridgeStore device;
  device.open();
  ASSERT_TRUE(finish_sign_in(registered(email, passphrase).session).ok());
  typed_secrets.insert({changed, reset});

  auto change = core().call<fn::prepare_change_passphrase>({.current_passphrase = SecretText(passphrase),
                                                            .prelogin_json = prelogin(email),
                                                            .new_passphrase = SecretText(changed)});
  ASSERT_TRUE(change.ok()) << change.describe();
  post("/v1/auth/passphrase", change.value(), token());
  // The prelogin reply is asked for again after the change, because the key must be derived from
  // what the server now holds for this account.
  auto confirm = core().call<fn::prepare_confirm_passphrase>(
      {.passphrase = SecretText(changed), .prelogin_json = prelogin(email)});
  post("/v1/auth/passphrase/confirm", confirm.value(), token());

  post("/v1/auth/passphrase/reset/start", core().call<fn::prepare_reset_start>({.now_ms = now_ms()}).value(), token());
  const std::string code = server().code(QString::fromStdString(email)).toStdString();
  // The code is typed with an em space (U+2003) before it and a space and a newline after it; the
  // body must carry the bare code.
  auto reset_body = core().call<fn::prepare_reset_passphrase>(
      {.otp = "\xE2\x80\x83" + code + " \n", .new_passphrase = SecretText(reset), .now_ms = now_ms()});
  ASSERT_TRUE(reset_body.ok()) << reset_body.describe();
  EXPECT_EQ(member(reset_body.value(), "otp"), code) << "the code goes trimmed";
  post("/v1/auth/passphrase/reset", reset_body.value(), token());

  post("/v1/account/reset/cancel", core().call<fn::prepare_cancel_vault_reset>({.now_ms = now_ms()}).value(), token());
  auto erase =
      core().call<fn::prepare_delete_account>({.passphrase = SecretText(reset), .prelogin_json = prelogin(email)});
  post("/v1/account/delete", erase.value(), token());
  EXPECT_FALSE(server().account(QString::fromStdString(email))) << "deleted with the reset passphrase's key";
}

// Follows one rotation from preparation to use. prepare_revoke builds the request and keeps the
// new key pending, the server accepts the request, and finish_revoke makes that key current.
// Refused attempts in between must not disturb the pending key.
TEST_F(KeyRequests, RevocationRotatesTheKeysOnlyOnceTheServerAccepted) {
  const std::string email = "revoke@example.com";
  BridgeStore device;
  device.open();
  const Registered account = registered(email, passphrase);
  ASSERT_TRUE(finish_sign_in(account.session).ok());
  // Added on the server alone, which gives the account a second device to revoke without another
  // store or sign-in.
  const TestServer::Device other = server().addDevice(QString::fromStdString(email), QStringLiteral("android"));

  const std::vector<DeviceDto> before = devices(devices_reply());
  ASSERT_EQ(before.size(), 2u);
  EXPECT_EQ(before[0].name, "Ana's Mac");
  EXPECT_EQ(before[0].platform, DevicePlatformDto::macos);
  EXPECT_TRUE(before[0].is_current);
  // QUuid writes braces by default, while the ids in the device list have none.
  EXPECT_EQ(before[1].id, other.id.toString(QUuid::WithoutBraces).toStdString());
  EXPECT_EQ(before[1].name, std::nullopt) << "a name sealed under no key of this account";
  EXPECT_EQ(before[1].platform, DevicePlatformDto::android);
  EXPECT_FALSE(before[1].is_current);

  // The last sync time, null or missing, reads as none; a time as that time.
  QJsonArray list = QJsonDocument::fromJson(QByteArray::fromStdString(devices_reply())).array();
  // toObject returns copies, so these edits leave the fetched list alone. The third entry repeats
  // the second's id, and the core still returns all three.
  QJsonObject first = list[0].toObject(), second = list[1].toObject();
  first.remove("last_sync_ms");
  second["last_sync_ms"] = QJsonValue::Null;
  QJsonObject third = second;
  // The value needs more than 32 bits and does not end in whole seconds, so a narrowed or rounded
  // time would show.
  third["last_sync_ms"] = qint64{1'700'000'000'123};
  const std::vector<DeviceDto> edited =
      devices(QJsonDocument(QJsonArray{first, second, third}).toJson(QJsonDocument::Indented).toStdString());
  ASSERT_EQ(edited.size(), 3u);
  EXPECT_EQ(edited[0].last_sync_ms, std::nullopt);
  EXPECT_EQ(edited[1].last_sync_ms, std::nullopt);
  EXPECT_EQ(edited[2].last_sync_ms, 1'700'000'000'123);
  // The same empty list is refused as not signed in when the store has no account.
  EXPECT_TRUE(devices("[]").empty());

  auto rotation = revoke(passphrase, account.recovery_key, email);
  ASSERT_TRUE(rotation.ok()) << rotation.describe();

  // Refused revocations leave the pending key of the first as it was.
  crypto::SecretBuffer stray = sync::RecoveryKey::generate().value().display();
  // A well-formed recovery key that belongs to no account: it can be read, so it fails only when
  // compared with this account's.
  const std::string other_key(stray.span().begin(), stray.span().end());
  typed_secrets.insert(other_key);
  EXPECT_EQ(revoke("not the passphrase", "not a recovery key", email).error(),
            FfiError::of(ErrorCode::wrongPassphrase, "wrong passphrase"))
      << "the passphrase is checked before the recovery key is read";
  EXPECT_EQ(revoke(passphrase, other_key, email).error(),
            FfiError::of(ErrorCode::wrongRecoveryKey, "wrong recovery key"));

  // This posts the first rotation. Had a refused attempt replaced its pending key, finish_revoke
  // would adopt a key other than the one the server just accepted.
  post(QStringLiteral("/v1/devices/%1/revoke").arg(QString::fromStdString(before[1].id)), rotation.value(), token());
  ASSERT_TRUE(core().call<fn::finish_revoke>().ok());
  // Finishing takes the pending key, so a second call finds none and fails, while cancelling with
  // none pending succeeds.
  EXPECT_EQ(core().call<fn::finish_revoke>().error(),
            FfiError::of(ErrorCode::internal, "server response is inconsistent"));
  EXPECT_TRUE(core().call<fn::cancel_revoke>().ok()) << "nothing pending: nothing to clear";

  // The master key now is the one the accepted request wrapped: the next rotation's passphrase
  // check opens the server's copy to it.
  auto again = revoke(passphrase, account.recovery_key, email);
  // The passphrase and the recovery key are the ones used before the rotation: rotating replaces
  // the master key beneath them and leaves both valid.
  EXPECT_TRUE(again.ok()) << again.describe();
  // This second rotation was never posted, so its pending key is dropped and the device stays on
  // the key the server holds.
  EXPECT_TRUE(core().call<fn::cancel_revoke>().ok());

  const std::vector<DeviceDto> after = devices(devices_reply());
  ASSERT_EQ(after.size(), 1u);
  EXPECT_TRUE(after[0].is_current);
  EXPECT_EQ(after[0].name, std::nullopt) << "its name was sealed under the retired master key";

  EXPECT_EQ(core()
                .call<fn::rekey_with_passphrase>({.passphrase = SecretText("not the passphrase"),
                                                  .prelogin_json = prelogin(email),
                                                  .wrapped_keys_json = wrapped_keys()})
                .error(),
            FfiError::of(ErrorCode::wrongPassphrase, "wrong passphrase"));
}

}  // namespace
}  // namespace gornbrim::testing::account_bridge::keys_test
