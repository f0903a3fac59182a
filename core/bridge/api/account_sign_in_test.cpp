// Module account's sign-in flows through the instrumented core library, with the test in the
// interface layer's place: it posts each prepared body to the protocol test server and hands the
// real reply back. Passphrase derivations are memory-hard, so each test runs only the few its
// flow needs.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/bridge/api/account.h"
#include "core/bridge/api/account_test_support.h"
#include "core/bridge/api/passphrase_rule.h"
#include "core/bridge/memory.h"
#include "core/storage/store.h"
#include "core/storage/sync_store_fixture.h"
#include "core/sync/keys/device.h"
#include "core/sync/keys/keys.h"
#include "core/sync/keys/recovery.h"
#include "tests/support/wipe_recorder.h"

namespace gornbrim::testing::account_bridge::sign_in_test {
namespace {

using bridge::FfiError;

const std::string passphrase = "lantern-over-the-river";
const std::string new_passphrase = "a new lantern!";
// What taking from an empty slot reports: the flow was never prepared, or has already been
// finished, cancelled or dropped.
const FfiError no_flow = FfiError::of(ErrorCode::invalid, "no account flow in progress");
const FfiError other_account = FfiError::of(ErrorCode::otherAccountData, "this device holds another account's data");

// A well-formed recovery key of no account.
std::string stray_recovery_key() {
  crypto::SecretBuffer text = sync::RecoveryKey::generate().value().display();
  return std::string(text.span().begin(), text.span().end());
}

// Plays the interface layer for the flows that are prepared, posted and finished. registered_reply
// and login_reply return the server's session and leave the matching flow pending in the core, so
// a test decides when, and with which store open, to call finish.
class SignIn : public AccountBridgeTest {
 protected:
  void SetUp() override {
    AccountBridgeTest::SetUp();
    typed_secrets.insert({passphrase, new_passphrase});
  }

  // The typed argument is the address as entered, when it differs from the one the account is to
  // have. The recovery key is kept at the end of recovery_keys, so back() belongs to the account
  // registered last.
  std::string registered_reply(const std::string &email, std::optional<std::string> typed = std::nullopt) {
    Registered made = registered(email, passphrase, std::move(typed));
    recovery_keys.push_back(made.recovery_key);
    return made.session;
  }

  // The passphrase key is derived from this account's prelogin reply, which is fetched first.
  // Posting the body signs a further device in on the server, but nothing reaches the store until
  // finish runs.
  std::string login_reply(const std::string &email, const std::string &typed) {
    auto request = core().call<fn::prepare_login>({.email = email,
                                                   .passphrase = SecretText(typed),
                                                   .prelogin_json = prelogin(email),
                                                   .device_name = "Bo's Mac",
                                                   .platform = bridge::PlatformDto::macos});
    EXPECT_TRUE(request.ok()) << request.describe();
    return request.ok() ? post("/v1/auth/login", request.value()) : std::string();
  }

  Reply<void> finish(const std::string &reply) { return finish_sign_in(reply); }

  std::vector<std::string> recovery_keys;
};

// The titles of the open tasks the store finds for `query`.
std::vector<std::string> found(const std::string &query) {
  auto tasks = core().call<fn::search_tasks>({.query = query});
  EXPECT_TRUE(tasks.ok()) << tasks.describe();
  std::vector<std::string> titles;
  if (tasks.ok()) {
    for (const bridge::TaskDto &task : tasks.value()) titles.push_back(task.title);
  }
  // Sorted, so that comparisons don't depend on the order in which the search returns its matches.
  std::sort(titles.begin(), titles.end());
  return titles;
}

// One core serves both devices in turn, so each part closes one store before it opens the other.
// The parts build on one another: the mac's tasks reach the laptop, the laptop recovers under a
// new passphrase, the mac rotates the keys, and the laptop must catch up.
TEST_F(SignIn, TwoDevicesRegisterSignInRecoverAndRotateTheKeysAndKeepTheirTasks) {
  const std::string email = "two@example.com";
  BridgeStore mac("mac.db"), laptop("laptop.db");

  // The first device registers with tasks made before any account, and pushes them.
  mac.open();
  const std::string garden = core().call<fn::create_list>({.name = "Garden"}).value().id;
  for (const char *title : {"Plant the beans", "Prune the beans"}) {
    ASSERT_TRUE(core().call<fn::create_task>({.list_id = garden, .title = title}).ok());
  }
  const Registered account = registered(email, passphrase);
  ASSERT_TRUE(finish(account.session).ok());
  QJsonObject report = sync_through_server();
  EXPECT_TRUE(report["ok"].toBool()) << QJsonDocument(report).toJson().toStdString();
  // One list and two tasks were made before the account existed, which is at least three changes
  // to push.
  EXPECT_GE(report["pushed"].toInt(), 3);
  EXPECT_EQ(core().call<fn::account_status>().value().pending_changes, 0u);
  close_store();

  // The second signs in with the passphrase and pulls them.
  laptop.open();
  ASSERT_TRUE(finish(login_reply(email, passphrase)).ok());
  report = sync_through_server();
  EXPECT_TRUE(report["ok"].toBool()) << QJsonDocument(report).toJson().toStdString();
  EXPECT_EQ(found("beans"), (std::vector<std::string>{"Plant the beans", "Prune the beans"}));
  // The mac registered first and holds index 0, so index 1 is the laptop's sign-in. The id is read
  // now because the recovery below signs the laptop in as a new device, leaving this one to be
  // revoked.
  const std::string stale =
      server().account(QString::fromStdString(email))->devices.at(1).id.toString(QUuid::WithoutBraces).toStdString();

  // It signs out erasing everything, and comes back with the recovery key and a new passphrase.
  ASSERT_TRUE(core().call<fn::sign_out>({.erase = true}).ok());
  // The laptop is empty at this point, so the two tasks found after the recovery can only have
  // come from the server.
  EXPECT_TRUE(found("beans").empty());
  auto start =
      core().call<fn::prepare_recover_start>({.email = email, .recovery_key = SecretText(account.recovery_key)});
  ASSERT_TRUE(start.ok()) << start.describe();
  // The reply to the first step carries the wrapped keys. The second step opens them with the same
  // recovery key and sets the new passphrase, and its body earns the session that finish uses.
  auto recover = core().call<fn::prepare_recover>({.recovery_key = SecretText(account.recovery_key),
                                                   .wrapped_keys_json = post("/v1/auth/recover/start", start.value()),
                                                   .new_passphrase = SecretText(new_passphrase),
                                                   .device_name = "Bo's Mac",
                                                   .platform = bridge::PlatformDto::macos});
  ASSERT_TRUE(recover.ok()) << recover.describe();
  ASSERT_TRUE(finish(post("/v1/auth/recover", recover.value())).ok());
  report = sync_through_server();
  EXPECT_TRUE(report["ok"].toBool()) << QJsonDocument(report).toJson().toStdString();
  EXPECT_EQ(found("beans").size(), 2u);
  close_store();

  // The first confirms the new passphrase and revokes the laptop's old device: the keys rotate.
  mac.open();
  // The mac stayed signed in while its store was closed, so its stored token still serves the
  // requests below.
  const std::string mac_token = core().call<fn::access_token>().value();
  post("/v1/auth/passphrase/confirm",
       core()
           .call<fn::prepare_confirm_passphrase>(
               {.passphrase = SecretText(new_passphrase), .prelogin_json = prelogin(email)})
           .value(),
       mac_token);
  // As the interface layer does, a complete sync first: the keyring's version must be the latest.
  report = sync_through_server();
  EXPECT_TRUE(report["ok"].toBool()) << QJsonDocument(report).toJson().toStdString();
  // Both secrets are asked for and checked, because the new master key must stay reachable through
  // the passphrase and through the recovery key alike.
  auto revoke = core().call<fn::prepare_revoke>({.passphrase = SecretText(new_passphrase),
                                                 .recovery_key = SecretText(account.recovery_key),
                                                 .prelogin_json = prelogin(email),
                                                 .wrapped_keys_json = get("/v1/keys/wrapped", mac_token)});
  ASSERT_TRUE(revoke.ok()) << revoke.describe();
  // Only the device from the laptop's first sign-in is revoked. Its present one stays valid, which
  // is how it comes to meet the rotated keys further down.
  post(QStringLiteral("/v1/devices/%1/revoke").arg(QString::fromStdString(stale)), revoke.value(), mac_token);
  ASSERT_TRUE(core().call<fn::finish_revoke>().ok());
  // Made after finish_revoke and therefore under the new keys. The laptop can show this title only
  // if it adopts them.
  ASSERT_TRUE(core().call<fn::create_task>({.list_id = garden, .title = "Water the beans"}).ok());
  report = sync_through_server();
  EXPECT_TRUE(report["ok"].toBool()) << QJsonDocument(report).toJson().toStdString();
  close_store();

  // The laptop's next sync meets the rotated keys; it adopts them with the passphrase and syncs.
  laptop.open();
  report = sync_through_server();
  // The sync fails and names the rotation as the cause, which tells the interface layer to ask for
  // the passphrase.
  EXPECT_FALSE(report["ok"].toBool());
  EXPECT_TRUE(report["keyRotated"].toBool()) << QJsonDocument(report).toJson().toStdString();
  const std::string laptop_token = core().call<fn::access_token>().value();
  ASSERT_TRUE(core()
                  .call<fn::rekey_with_passphrase>({.passphrase = SecretText(new_passphrase),
                                                    .prelogin_json = prelogin(email),
                                                    .wrapped_keys_json = get("/v1/keys/wrapped", laptop_token)})
                  .ok());
  report = sync_through_server();
  EXPECT_TRUE(report["ok"].toBool()) << QJsonDocument(report).toJson().toStdString();
  EXPECT_EQ(found("beans"), (std::vector<std::string>{"Plant the beans", "Prune the beans", "Water the beans"}));
}

// The steps run in order on one pending slot and one store, and each depends on what the last left
// behind, so a step can't be moved or removed alone. An error from before the take leaves the flow
// pending; one from after it leaves the slot empty.
TEST_F(SignIn, ThePendingFlowMovesAsEachStepSays) {
  BridgeStore device;
  const std::string email = "pending@example.com";
  EXPECT_TRUE(core().call<fn::cancel_sign_in>().ok()) << "nothing pending and no store";

  // Preparing needs no store: the registration is pending in the core although the device is still
  // closed.
  const std::string session = registered_reply(email);
  const std::string recovery = recovery_keys.back();
  std::string wrapped_keys;  // the recover-start reply, once asked for
  const std::string login_prelogin = prelogin(email);
  QJsonObject widened = QJsonDocument::fromJson(QByteArray::fromStdString(session)).object();
  // A member the core doesn't know, holding a nested object, must be passed over and not make the
  // session malformed. White space around the reply is allowed too, unlike the trailing text in
  // the steps below.
  widened["plan"] = QJsonObject{{"tier", "free"}};
  const std::string with_extra_key = "\r\n" + QJsonDocument(widened).toJson().toStdString() + " \t";

  auto finish_with = [&](const std::string &reply) { return outcome(finish(reply)); };
  struct Step {
    const char *what;
    std::function<std::optional<FfiError>()> run;  // the error it ends with, none for success
    std::optional<FfiError> error;
  };
  // The steps pass wrapped_keys when they run and not when the table is built, so they get the
  // reply that start_recovery has stored by then.
  auto recover = [&](std::string typed, std::string wrapped) {
    return outcome(core().call<fn::prepare_recover>({.recovery_key = SecretText(recovery),
                                                     .wrapped_keys_json = std::move(wrapped),
                                                     .new_passphrase = SecretText(typed),
                                                     .device_name = "Ana's Mac",
                                                     .platform = bridge::PlatformDto::macos}));
  };
  auto start_recovery = [&] {
    auto body = core().call<fn::prepare_recover_start>({.email = email, .recovery_key = SecretText(recovery)});
    // The server is asked only the first time. Later calls need just the first step pending in the
    // core, and the stored reply still fits the account.
    if (body.ok() && wrapped_keys.empty()) wrapped_keys = post("/v1/auth/recover/start", body.value());
    return outcome(body);
  };
  auto login = [&](std::string prelogin_json) {
    return outcome(core().call<fn::prepare_login>({.email = email,
                                                   .passphrase = SecretText(passphrase),
                                                   .prelogin_json = std::move(prelogin_json),
                                                   .device_name = "Ana's Mac",
                                                   .platform = bridge::PlatformDto::macos}));
  };
  // These two come from opposite mistakes: finishing when only recovery's first step is pending,
  // and asking for the second step when another kind of flow is.
  const FfiError not_finished = FfiError::of(ErrorCode::invalid, "recovery not finished");
  const FfiError no_recovery = FfiError::of(ErrorCode::invalid, "no recovery in progress");
  // Two traces show the rule. A refused new passphrase fails before the take, so the next step
  // succeeds on the same flow. Wrapped keys that aren't JSON fail after it, so repeating the call
  // with good ones finds no flow.
  const std::vector<Step> steps = {
      {"a reply that is not JSON, with the registration pending", [&] { return finish_with("{"); }, malformed},
      {"a proper reply with no store open", [&] { return finish_with(session); }, store_not_open},
      {"open the store",
       [&] {
         // Opening the store always counts as success here; the steps after it would show if it
         // had failed.
         device.open();
         return std::optional<FfiError>();
       },
       std::nullopt},
      {"a reply with trailing text", [&] { return finish_with(session + " x"); }, malformed},
      {"a sign-in whose prelogin reply is not JSON fails before it replaces the registration",
       [&] { return login("{"); }, malformed},
      {"the proper reply, with a key more and white space around, finishes the registration that stayed pending",
       [&] { return finish_with(with_extra_key); }, std::nullopt},
      {"the same reply again: parsed, store open, same vault, then nothing to take",
       [&] { return finish_with(session); }, no_flow},
      {"recovery's first step", start_recovery, std::nullopt},
      {"finishing a recovery's first step", [&] { return finish_with(session); }, not_finished},
      {"its second step after the finish took the flow", [&] { return recover(new_passphrase, wrapped_keys); },
       no_flow},
      {"recovery's first step again", start_recovery, std::nullopt},
      {"a new passphrase the rule refuses, before the take", [&] { return recover("short!", wrapped_keys); }, refused},
      {"then an accepted one, on the flow that survived", [&] { return recover(new_passphrase, wrapped_keys); },
       std::nullopt},
      {"cancel", [&] { return outcome(core().call<fn::cancel_sign_in>()); }, std::nullopt},
      {"nothing left to finish", [&] { return finish_with(session); }, no_flow},
      {"a sign-in with the passphrase", [&] { return login(login_prelogin); }, std::nullopt},
      {"recovery's second step takes and drops the sign-in", [&] { return recover(new_passphrase, wrapped_keys); },
       no_recovery},
      {"so the sign-in is gone", [&] { return finish_with(session); }, no_flow},
      {"recovery's first step once more", start_recovery, std::nullopt},
      {"a wrapped-keys reply that is not JSON fails after the take", [&] { return recover(new_passphrase, "{"); },
       malformed},
      {"so the recovery's first step is gone", [&] { return recover(new_passphrase, wrapped_keys); }, no_flow},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.what);
    EXPECT_EQ(step.run(), step.error);
  }
  // Only the registration was ever finished. The later flows that failed, or were cancelled, must
  // leave that sign-in untouched.
  auto status = core().call<fn::account_status>().value();
  EXPECT_TRUE(status.signed_in);
  EXPECT_EQ(status.email, email);
  EXPECT_EQ(status.server_url, server_url());
}

// Only the prepare step runs, and it doesn't ask the server, so a recovery key of no account is
// enough.
TEST_F(SignIn, EmailsAreTrimmedOfUnicodeWhiteSpaceAndRecoveryKeysReadAsTyped) {
  struct Case {
    std::string email;
    std::string key;
    std::optional<FfiError> error;
  };
  const std::string key = stray_recovery_key();
  std::string lower = key;
  // The cast to unsigned char is needed because tolower is undefined for negative values. The
  // lowered key must be read as the same key.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  // The second address has a no-break space (U+00A0) and an ideographic space (U+3000) before it
  // and a line separator (U+2028) after it. Its literal is split because a hex escape takes in
  // every hex digit that follows, so \x80 would swallow the "a" of "ana". The third key lacks its
  // first character.
  for (const Case &c : std::initializer_list<Case>{
           {"  ana@example.com\t", key, {}},
           {"\xC2\xA0\xE3\x80\x80"
            "ana@example.com\xE2\x80\xA8",
            lower,
            {}},
           {"ana@example.com", key.substr(1),
            FfiError::of(ErrorCode::invalid, "crypto: recovery key is malformed or mistyped")}}) {
    SCOPED_TRACE(c.email);
    auto body = core().call<fn::prepare_recover_start>({.email = c.email, .recovery_key = SecretText(c.key)});
    if (c.error) {
      EXPECT_EQ(body.error(), *c.error);
    } else {
      ASSERT_TRUE(body.ok()) << body.describe();
      EXPECT_EQ(member(body.value(), "email"), "ana@example.com");
    }
  }
}

TEST_F(SignIn, TheSignedInStateAnswersAndTokensAreReplaced) {
  BridgeStore device;
  device.open();
  const auto before = core().call<fn::account_status>().value();
  EXPECT_FALSE(before.signed_in);
  EXPECT_EQ(before.email, std::nullopt);
  EXPECT_EQ(before.server_url, std::nullopt);
  ASSERT_TRUE(core().call<fn::create_list>({.name = "Garden"}).ok());
  // Compared with the earlier count, so the test doesn't depend on what a new store already has
  // queued.
  EXPECT_EQ(core().call<fn::account_status>().value().pending_changes, before.pending_changes + 1)
      << "local changes count before any sign-in";
  EXPECT_EQ(core().call<fn::access_token>().error(), not_signed_in);
  EXPECT_EQ(core().call<fn::refresh_request_json>({.now_ms = 1}).error(), not_signed_in);

  const std::string email = "tokens@example.com";
  // Typed with an em space in front and two spaces behind; both the server and the status must
  // show the bare address.
  ASSERT_TRUE(finish(registered_reply(email, "\xE2\x80\x83" + email + "  ")).ok());
  const auto account = server().account(QString::fromStdString(email));
  ASSERT_TRUE(account) << "registered under the trimmed address";
  const auto status = core().call<fn::account_status>().value();
  EXPECT_TRUE(status.signed_in);
  EXPECT_EQ(status.email, email);
  // The account was read from the server before the refresh, so this compares the first token it
  // issued.
  EXPECT_EQ(core().call<fn::access_token>().value(), account->devices.at(0).accessToken.toStdString());

  const std::string tokens =
      post("/v1/auth/refresh", core().call<fn::refresh_request_json>({.now_ms = now_ms()}).value());
  const std::string fresh_access = member(tokens, "access_token");
  ASSERT_FALSE(fresh_access.empty());
  ASSERT_TRUE(core().call<fn::save_tokens>({.tokens_json = tokens}).ok());
  EXPECT_EQ(core().call<fn::access_token>().value(), fresh_access);

  // The access token is changed as well as the refresh token removed, so if half of a refused pair
  // were stored, "not-kept" would turn up in the check below.
  QJsonObject short_of_one = QJsonDocument::fromJson(QByteArray::fromStdString(tokens)).object();
  short_of_one.remove("refresh_token");
  short_of_one["access_token"] = "not-kept";
  EXPECT_EQ(core()
                .call<fn::save_tokens>(
                    {.tokens_json = QJsonDocument(short_of_one).toJson(QJsonDocument::Compact).toStdString()})
                .error(),
            malformed);
  EXPECT_EQ(core().call<fn::access_token>().value(), fresh_access) << "both tokens stay";
  // The refresh token can't be read directly, so it is read out of the next refresh request.
  EXPECT_EQ(member(core().call<fn::refresh_request_json>({.now_ms = now_ms()}).value(), "refresh_token"),
            member(tokens, "refresh_token"));
}

// Signing out without erasing leaves the first account's list and task on the device. The second
// account is then refused, fails once with the agreement given, and at last gets in with it.
TEST_F(SignIn, KeptDataOfAnotherAccountIsAddedOnlyWithTheUsersAgreement) {
  BridgeStore device;
  device.open();
  ASSERT_TRUE(finish(registered_reply("first@example.com")).ok());
  const std::string list = core().call<fn::create_list>({.name = "Garden"}).value().id;
  ASSERT_TRUE(core().call<fn::create_task>({.list_id = list, .title = "Plant the beans"}).ok());
  ASSERT_TRUE(core().call<fn::sign_out>({.erase = false}).ok());
  EXPECT_TRUE(core().call<fn::kept_data_has_content>().value());

  // Another account: registered from this device, refused while the first one's data is kept.
  const std::string second = registered_reply("second@example.com");
  // The refusal comes before the flow is taken, so the second account's registration is still
  // pending here; the recovery step below replaces it.
  EXPECT_EQ(finish(second).error(), other_account);

  // A failed sign-in with the agreement leaves no agreement: the flow taken was a recovery's.
  ASSERT_TRUE(core()
                  .call<fn::prepare_recover_start>(
                      {.email = "second@example.com", .recovery_key = SecretText(recovery_keys.back())})
                  .ok());
  // The agreement is recorded first, then the taken flow proves to be a recovery's first step and
  // the sign-in fails, so the agreement must be withdrawn again.
  EXPECT_EQ(core().call<fn::finish_sign_in_adding_kept>({.server_url = server_url(), .session_json = second}).error(),
            FfiError::of(ErrorCode::invalid, "recovery not finished"));
  // The slot is empty by now, yet the error is about the kept data, because that check comes
  // before the take. Had the agreement survived, this would report that no flow is in progress.
  EXPECT_EQ(finish(second).error(), other_account);

  // A sign-in with the passphrase, refused, then finished adding the kept data.
  const std::string login = login_reply("second@example.com", passphrase);
  // The refused login stays pending, so the next call finishes it with the very same reply.
  EXPECT_EQ(finish(login).error(), other_account);
  ASSERT_TRUE(core().call<fn::finish_sign_in_adding_kept>({.server_url = server_url(), .session_json = login}).ok());
  const auto status = core().call<fn::account_status>().value();
  EXPECT_TRUE(status.signed_in);
  EXPECT_EQ(status.email, "second@example.com");
  const auto found = core().call<fn::search_tasks>({.query = "beans"});
  ASSERT_TRUE(found.ok()) << found.describe();
  EXPECT_EQ(found.value().size(), 1u) << "the kept task came along";
}

// The arguments are encoded and dispatched by hand with a value outside the enum. Decoding fails
// before prepare_register runs, so the reply is a panic and not one of the FfiError values.
TEST_F(SignIn, APlatformIndexOfThreeFailsTheCallsDecoding) {
  Port port = core().open_port();
  core().dispatch_async(fn::prepare_register, port.id(),
                        encode_args<fn::prepare_register>({.email = "a@example.com",
                                                           .passphrase = SecretText(passphrase),
                                                           .otp = "123456",
                                                           .device_name = "Mac",
                                                           .platform = static_cast<bridge::PlatformDto>(3)}));
  EXPECT_EQ(port.next_reply<bridge::PreparedRegisterDto>().panic(),
            "internal error: entered unreachable code: Invalid variant for PlatformDto: 3");
}

// Each function is tried with 2 and with 0. The flags mean opposite things: a true flag removes
// the tasks in sign_out and keeps them in resolve_local_data, so byte 2 must give false in one row
// and true in the other.
TEST_F(SignIn, ABoolByteOfTwoReadsAsTrue) {
  struct Case {
    std::int32_t function;
    std::uint8_t byte;
    bool tasks_stay;
  };
  // sign_out's flag erases; resolve_local_data's keeps the local data of the join the sign-in began.
  for (const Case &c : std::initializer_list<Case>{{fn::sign_out, 2, false},
                                                   {fn::sign_out, 0, true},
                                                   {fn::resolve_local_data, 2, true},
                                                   {fn::resolve_local_data, 0, false}}) {
    SCOPED_TRACE(::testing::Message() << c.function << " with byte " << int(c.byte));
    TempStore device;
    // The core and the fixture take turns with one file: each closes it before the other opens it.
    device.close();
    ASSERT_TRUE(open_in_core(device.file(), TempStore::file_key()).ok());
    const std::string list = core().call<fn::create_list>({.name = "Garden"}).value().id;
    ASSERT_TRUE(core().call<fn::create_task>({.list_id = list, .title = "Plant the beans"}).ok());
    close_store();
    // Signed in without a server: a vault row written straight into the file.
    ASSERT_TRUE(device.reopen());
    sign_in(device, 1);
    device.close();
    ASSERT_TRUE(open_in_core(device.file(), TempStore::file_key()).ok());

    Port port = core().open_port();
    // Sent as a raw byte, since encoding a C++ bool could only give 0 or 1.
    const std::uint8_t raw[] = {c.byte};
    core().dispatch_async(c.function, port.id(), raw);
    EXPECT_TRUE(port.next_reply<void>().ok());
    const auto tasks = core().call<fn::get_tasks>({.list_id = list, .include_done = true});
    EXPECT_EQ(tasks.ok() && tasks.value().size() == 1, c.tasks_stay);
    close_store();
  }
}

// The three calls fail early for different reasons: a prelogin reply that isn't JSON, a passphrase
// the rule refuses, and a recovery key with one character too many.
TEST_F(SignIn, ArgumentBuffersHoldingSecretsAreWipedWhenFreed) {
  // Calls that fail before any derivation, so the only blocks freed are the call's own.
  struct Case {
    std::int32_t function;
    bridge::Bytes arguments;
  };
  const std::string key = stray_recovery_key();
  for (const Case &c : std::initializer_list<Case>{
           {fn::prepare_login,
            encode_args<fn::prepare_login>(
                {.email = "a@example.com", .passphrase = SecretText(passphrase), .prelogin_json = "{"})},
           {fn::prepare_register,
            encode_args<fn::prepare_register>({.email = "a@example.com", .passphrase = SecretText("short")})},
           {fn::prepare_recover_start, encode_args<fn::prepare_recover_start>(
                                           {.email = "a@example.com", .recovery_key = SecretText(key + "X")})}}) {
    SCOPED_TRACE(c.function);
    // Forgets what was freed while the arguments were being encoded, so the list read below begins
    // with this call.
    watch->forget_freed();
    Port port = core().open_port();
    core().dispatch_async(c.function, port.id(), c.arguments);
    EXPECT_EQ(port.next_reply<std::string>().action(), Action::error);
    const auto freed = watch->freed();
    EXPECT_TRUE(std::any_of(freed.begin(), freed.end(), [&](const CoreWatch::Freed &f) {
      // Blocks are recognised by size, so one freed block as long as the encoded arguments is
      // taken to be the argument buffer.
      return f.size == static_cast<std::int64_t>(c.arguments.size());
    })) << "the argument buffer went back through the bridge's wiping free";
  }
}

TEST_F(SignIn, TheWatchHoldsWhatTheCoreLogs) {
  // Without this the secret checks above could pass on a log that never reached them.
  Port port = core().open_port();
  // The port refuses the reply, which makes the core log that it was dropped and gives a line to
  // look for. cancel_sign_in suits this because it succeeds with no store open and nothing
  // pending.
  port.set_mode(PostMode::refuse);
  core().send<fn::cancel_sign_in>(port);
  ASSERT_TRUE(port.wait_finished());
  const std::vector<std::string> lines = watch->lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [&](const std::string &line) { return line.find("dropped") != std::string::npos; }));
}

// In this process, on the module itself: a refused passphrase goes back through the bridge's
// wiping free, the whole of its block; an accepted one lives on as a Passphrase.
struct FreedSizes {
  // Static because the observer is a plain function pointer and can't carry state. The list lasts
  // for the whole process, so a test clears it before use.
  static inline std::vector<std::size_t> freed;
  static void observe(const std::uint8_t *, std::size_t n) { freed.push_back(n); }
};

TEST(PassphraseRuleInProcess, ARefusedTextIsFreedThroughTheWipingFree) {
  using Sizes = FreedSizes;
  // Ten characters are long enough, so the refusal is for the missing special character; the space
  // does not count as one.
  const std::string refused = "no special";
  Sizes::freed.clear();
  bridge::set_free_observer(&Sizes::observe);
  auto checked = passphrase_rule::checked(bridge::SecretText(refused));
  // Removed before the assertions, since a fatal one returns at once and would leave the observer
  // set for later tests.
  bridge::set_free_observer(nullptr);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), FfiError::of(ErrorCode::invalid, "passphrase needs 7 characters and a special character"));
  // Other blocks may be freed during the call too, so the count is of those exactly as long as the
  // text: one, ten bytes long.
  EXPECT_EQ(std::ranges::count(Sizes::freed, refused.size()), 1);

  WipeRecorder recorder;
  { EXPECT_TRUE(passphrase_rule::checked(bridge::SecretText(passphrase))); }
  EXPECT_EQ(recorder.count(passphrase.size()), 1u) << "the accepted passphrase is wiped when it goes";
  EXPECT_TRUE(recorder.all_zeroed());
}

// In this process, on the module itself: every flow the pending slot lets go (replaced, taken and
// discarded, cleared) is wiped, as many blocks as the flow frees when it is dropped.
TEST(PendingSlotInProcess, EveryFlowItLetsGoIsWiped) {
  // Runs the given step and counts the blocks wiped meanwhile, so the test compares counts and
  // needs no fixed number of blocks per flow.
  const auto freed = wiped_blocks;
  const auto flow = [] {
    return api::account::Pending(sync::account::PendingAccount{.email = "a@example.com",
                                                               .master_key = sync::MasterKey::generate().value(),
                                                               .device_key = sync::DeviceKey::generate().value()});
  };
  const auto set = [&] { ASSERT_TRUE(api::account::set_pending(flow())); };
  const auto clear = [] { ASSERT_TRUE(api::account::clear_pending()); };
  // The slot belongs to the process, so a flow left by an earlier test would upset the counts.
  clear();

  // The measure for the rest: the blocks wiped when a flow is made and dropped without going near
  // the slot.
  const std::size_t made_and_dropped = freed([&] { (void)flow(); });
  const std::size_t stored = freed(set);
  const std::size_t one_flow = freed(clear);
  EXPECT_GT(one_flow, 0u);
  // Storing into an empty slot wipes only what is left over from making and moving the flow, and
  // clearing wipes the flow itself. Together they must equal the whole, so nothing is lost on the
  // way into the slot.
  EXPECT_EQ(stored + one_flow, made_and_dropped);

  set();
  // Replacing does both at once: the leftovers of the new flow and the blocks of the old one,
  // which is the sum checked above.
  EXPECT_EQ(freed(set), made_and_dropped) << "a new flow replaces the one pending";
  EXPECT_EQ(freed([] { ASSERT_TRUE(api::account::take_pending()); }), one_flow) << "taken and discarded";
  // The take has already emptied the slot, so clearing it wipes nothing and still succeeds.
  EXPECT_EQ(freed(clear), 0u) << "nothing left to clear";
}

}  // namespace
}  // namespace gornbrim::testing::account_bridge::sign_in_test
