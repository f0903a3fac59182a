// The account flows end to end: the core prepares, the account client carries the request to the
// sync server (in process, or the test server over HTTP) and hands the answer back, and every flow is followed by syncs
// after which the devices hold the same records. Revocation rotates the keys under the other devices, which adopt them
// with the passphrase. Pairing plays both devices through the server's mailbox. The core's log is collected through
// every flow, and no secret may be in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/sync/account/account.h"
#include "core/sync/account/pairing.h"
#include "core/sync/account/rotation.h"
#include "core/sync/keys/kdf.h"
#include "core/sync/keys/wrap.h"
#include "core/sync/run/engine_test_support.h"
#include "tests/support/account_client.h"
#include "tests/support/log_lines.h"

namespace gornbrim {
namespace account_flows_test {

using namespace gornbrim::testing;
using engine_support::all_records;
using Json = VaultModel::Json;
using Kind = sync::SyncError::Kind;

const std::string email = "ana@example.com";
const std::string passphrase = "lantern over the river";
// Every passphrase the flows type, right or wrong.
const std::string other_passphrases[] = {"reset with the old key",
                                         "not it",
                                         "a new lantern",
                                         "after the reset",
                                         "recovered",
                                         "recovered twice",
                                         "changed on the mac",
                                         "bo's own passphrase"};

// One device: a store of its own and the sync transport under its current access token.
struct Device {
  explicit Device(SyncServer &server) : transport(server, {}) {}
  TempStore store;
  ServerTransport transport;
  Store &operator*() { return store.store(); }
};

class AccountFlows : public ::testing::Test {
 protected:
  void TearDown() override {
    const std::set<std::string> secrets = secrets_sent();
    for (const std::string &line : log->lines()) {
      for (const std::string &secret : secrets) {
        EXPECT_EQ(line.find(secret), std::string::npos) << "a secret was logged";
      }
    }
    log.reset();
  }

  // The passphrases and recovery texts the flows typed, the tokens and auth keys (as the base64
  // the requests carried) that went to the server, and each pairing's pair key, wrapped master
  // key and master key (as base64).
  std::set<std::string> secrets_sent() const {
    std::set<std::string> secrets(std::begin(other_passphrases), std::end(other_passphrases));
    secrets.insert(passphrase);
    for (const std::string &text : recoveries) {
      secrets.insert(text);
      std::string bare = text;
      std::erase(bare, '-');
      secrets.insert(bare);
    }
    for (const VaultModel::Request &request : server.requests()) {
      const std::string bearer = request.header("authorization");
      if (bearer.starts_with("Bearer ")) secrets.insert(bearer.substr(7));
      const Json body = Json::parse(request.body, nullptr, false);
      if (!body.is_object()) continue;
      for (const char *key : {"auth_key", "current_auth_key", "new_auth_key", "recovery_auth_key", "refresh_token"}) {
        const auto value = body.find(key);
        if (value != body.end() && value->is_string() && !value->get<std::string>().empty()) {
          secrets.insert(value->get<std::string>());
        }
      }
    }
    for (const auto &[session, pair_key] : pairings) {
      secrets.insert(sync::serialize_bytes(pair_key));
      for (const ByteString &posted : server.mailbox(session)) {
        auto read = sync::api::read_pair_payload(
            std::span(reinterpret_cast<const std::uint8_t *>(posted.data()), static_cast<std::size_t>(posted.size())));
        const auto *key = read ? std::get_if<sync::api::PairKey>(&*read) : nullptr;
        if (!key) continue;
        secrets.insert(sync::serialize_bytes(key->wrapped_mk.span()));
        auto master = sync::wrap::unwrap_master_key(std::span<const std::uint8_t, sync::key_size>(pair_key),
                                                    key->wrapped_mk.span(), sync::WrapPurpose::MkPair);
        EXPECT_TRUE(master) << "the key message opens under the pair key";
        if (master) secrets.insert(sync::serialize_bytes(master->bytes()));
      }
    }
    for (const char *address : {"ana@example.com", "bo@example.com"}) {
      const auto account = server.account(address);
      if (!account) continue;
      for (const VaultModel::Device &d : account->devices) {
        secrets.insert(d.access_token);
        secrets.insert(d.refresh_token);
      }
    }
    return secrets;
  }

  std::unique_ptr<Device> device() { return std::make_unique<Device>(server); }

  // Registers `email` on a new device, with the code the server mailed; the recovery text.
  std::string registered(Device &d) {
    auto required = client.code_required(email);
    EXPECT_TRUE(required && *required);
    auto recovery = client.sign_up(*d, email, passphrase, server.code(email));
    EXPECT_TRUE(recovery) << failure_text(recovery);
    if (!recovery) return {};
    recoveries.emplace_back(recovery->span().begin(), recovery->span().end());
    return recoveries.back();
  }
  void signed_in(Device &d, const std::string &with = passphrase) {
    auto done = client.sign_in(*d, email, with);
    ASSERT_TRUE(done) << failure_text(done);
  }

  // The mac registers and the phone and an old device sign in; the mac and the phone write, and
  // all three converge.
  struct Three {
    std::unique_ptr<Device> mac, phone, old;
    std::string recovery;
  };
  Three three_converged() {
    Three t{device(), device(), device(), {}};
    t.recovery = registered(*t.mac);
    signed_in(*t.phone);
    signed_in(*t.old);
    write(*t.mac, "mac");
    write(*t.phone, "phone");
    expect_converged({t.mac.get(), t.phone.get(), t.old.get()});
    return t;
  }

  // A list and a task of its own on the device.
  static void write(Device &d, const std::string &what) {
    auto list = store::create_list(*d, what + " list", Position::end());
    ASSERT_TRUE(list);
    ASSERT_TRUE(store::create_task(*d, list->id, std::nullopt, what + " task", Position::end()));
  }

  static std::expected<sync::SyncReport, sync::SyncError> run(Device &d) {
    d.transport.set_access_token(stored_access_token(*d));
    return sync::engine::sync(*d, d.transport);
  }

  // Syncs every device twice in turn, then expects them to hold the same records, nothing queued
  // and nothing refused.
  static void expect_converged(std::initializer_list<Device *> devices) {
    for (int round = 0; round < 2; ++round) {
      for (Device *d : devices) {
        auto report = run(*d);
        ASSERT_TRUE(report) << message(report.error());
      }
    }
    Device &first = **devices.begin();
    const auto expected = all_records(*first);
    EXPECT_GE(expected.size(), 2u);
    for (Device *d : devices) {
      EXPECT_EQ(all_records(**d), expected);
      EXPECT_EQ((**d).outbox_len().value(), 0u);
      EXPECT_EQ(store::rejections(**d).value(), std::vector<Rejection>{});
    }
  }

  // A fresh device's side of a pairing, its QR text, and the existing device's scan of it with
  // the hello posted.
  struct Pairing {
    NewDevicePairing fresh;
    std::string session;
    std::optional<sync::ExistingSide> scanner;
  };
  Pairing hello_posted(std::string_view name = "Tablet") {
    Pairing p;
    auto started = sync::NewDeviceSide::start(name, sync::api::Platform::Other);
    EXPECT_TRUE(started) << message(started.error());
    if (!started) return p;
    p.fresh.side.emplace(std::move(*started));
    p.session = p.fresh.side->pair_qr().session;
    auto qr = sync::api::encode(p.fresh.side->pair_qr());
    auto scanned = sync::ExistingSide::scan(qr.value());
    EXPECT_TRUE(scanned) << message(scanned.error());
    if (!scanned) return p;
    EXPECT_TRUE(client.post_to_mailbox(p.session, scanned->hello));
    const auto pair_key = scanned->side.session().pair_key();
    pairings.emplace_back(p.session, std::array<std::uint8_t, sync::key_size>{});
    std::ranges::copy(pair_key, pairings.back().second.begin());
    p.scanner.emplace(std::move(scanned->side));
    return p;
  }
  std::vector<ByteString> mailbox(const Pairing &p) const { return server.mailbox(p.session); }
  static std::int64_t now() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

  template <class T>
  static std::string failure_text(const AccountFlowClient::Result<T> &result) {
    if (result) return "ok";
    const auto &f = result.error();
    return f.error ? message(*f.error) : "http " + std::to_string(f.status) + " " + f.code;
  }
  template <class T>
  static void expect_refused(const AccountFlowClient::Result<T> &result, int status, const std::string &code) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().status, status);
    EXPECT_EQ(result.error().code, code);
  }
  static void expect_core_error(const AccountFlowClient::Result<void> &result, Kind kind) {
    ASSERT_FALSE(result);
    ASSERT_TRUE(result.error().error) << failure_text(result);
    EXPECT_EQ(result.error().error->kind, kind);
  }

  std::unique_ptr<SyncServer> owned_server = start_sync_server();
  SyncServer &server = *owned_server;
  AccountFlowClient client{server};
  std::vector<std::string> recoveries;
  // Each pairing's session and pair key, for the secrets its mailbox carried.
  std::vector<std::pair<std::string, std::array<std::uint8_t, sync::key_size>>> pairings;
  // The core's log through every flow of the test.
  std::unique_ptr<LogLines> log = std::make_unique<LogLines>();
};

TEST_F(AccountFlows, RegisterWithAndWithoutACodeThenASecondDeviceSignsInAndBothConverge) {
  auto mac = device();
  auto refused = client.sign_up(**mac, email, passphrase, "000000x");
  expect_refused(refused, 401, "invalid_code");
  EXPECT_FALSE(store::vault(**mac).value()) << "nothing is stored before the server says yes";
  const std::string recovery = registered(*mac);
  EXPECT_EQ(recovery.size(), 47u);
  write(*mac, "mac");

  auto phone = device();
  signed_in(*phone);
  write(*phone, "phone");
  expect_converged({mac.get(), phone.get()});

  // The registration's name opens; a passphrase sign-in leaves none. Each sees itself.
  auto seen = client.devices(**phone);
  ASSERT_TRUE(seen) << failure_text(seen);
  ASSERT_EQ(seen->size(), 2u);
  EXPECT_EQ((*seen)[0].name, "Mac");
  EXPECT_FALSE((*seen)[1].name);
  EXPECT_FALSE((*seen)[0].this_device);
  EXPECT_TRUE((*seen)[1].this_device);
  EXPECT_TRUE((*seen)[0].last_sync_ms && (*seen)[1].last_sync_ms);
  EXPECT_EQ((*seen)[0].platform, sync::api::Platform::Macos);

  // A second account, where the server asks no code.
  server.set_code_required(false);
  auto other = device();
  auto required = client.code_required("bo@example.com");
  ASSERT_TRUE(required);
  EXPECT_FALSE(*required);
  ASSERT_TRUE(client.sign_up(**other, "bo@example.com", "bo's own passphrase", ""));
  write(*other, "bo");
  expect_converged({other.get()});
}

TEST_F(AccountFlows, ExpiredTokensAreRefreshedWithASignedRequest) {
  auto mac = device();
  registered(*mac);
  write(*mac, "mac");
  server.expire_access_tokens();
  auto expired = run(*mac);
  ASSERT_FALSE(expired);
  EXPECT_EQ(message(expired.error()), "transport: unauthorized");
  const std::string old = stored_access_token(**mac);
  ASSERT_TRUE(client.refresh(**mac));
  EXPECT_NE(stored_access_token(**mac), old);
  auto phone = device();
  signed_in(*phone);
  expect_converged({mac.get(), phone.get()});
}

// The server applies a refresh and the connection drops before its answer: the refresh token is
// spent, and the new tokens never arrived. The same request once more is answered with those new
// tokens, for as long as neither has been used; after that the spent token is refused.
TEST_F(AccountFlows, ARefreshWhoseAnswerWasLostIsAnsweredAgainUntilItsTokensAreUsed) {
  auto mac = device();
  registered(*mac);
  write(*mac, "mac");
  server.expire_access_tokens();
  auto row = store::vault(**mac).value();
  const std::string spent(sync_support::text(row->refresh_token));
  const std::string stale(sync_support::text(row->access_token));
  server.add_fault("/v1/auth/refresh", VaultModel::Fault::drop_after_apply(server.sends_on_drop()));
  auto lost = client.refresh(**mac);
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error().status, 0) << "no answer";
  EXPECT_NE(server.account(email)->devices[0].refresh_token, spent) << "the server applied it";

  ASSERT_TRUE(client.refresh(**mac)) << "the same token once more";
  EXPECT_EQ(stored_access_token(**mac), server.account(email)->devices[0].access_token);
  ASSERT_TRUE(run(*mac));  // the new access token is in use now

  ASSERT_TRUE(store::update_tokens(**mac, stale, spent));
  expect_refused(client.refresh(**mac), 401, "invalid_refresh");
}

TEST_F(AccountFlows, APassphraseChangeLocksTheOtherDeviceOutUntilItConfirms) {
  auto mac = device(), phone = device();
  registered(*mac);
  signed_in(*phone);
  write(*mac, "mac");
  write(*phone, "phone");

  expect_refused(client.change_passphrase(**mac, "not it", "a new lantern"), 401, "invalid_credentials");
  ASSERT_TRUE(client.change_passphrase(**mac, passphrase, "a new lantern"));
  EXPECT_EQ(server.account(email)->keys.kdf.m_kib, 65536);

  auto locked = client.call("GET", "/v1/keys/wrapped", {}, stored_access_token(**phone));
  expect_refused(locked, 401, "passphrase_changed");
  EXPECT_FALSE(run(*phone));
  expect_refused(client.confirm_passphrase(**phone, passphrase), 401, "invalid_credentials");
  ASSERT_TRUE(client.confirm_passphrase(**phone, "a new lantern"));
  expect_refused(client.sign_in(**device(), email, passphrase), 401, "invalid_credentials");
  expect_converged({mac.get(), phone.get()});
}

TEST_F(AccountFlows, AResetStartsSendsACodeAndThenTheNewPassphraseSignsIn) {
  auto mac = device();
  registered(*mac);
  write(*mac, "mac");
  ASSERT_TRUE(client.reset_start(**mac));
  const std::string code = server.code(email);
  ASSERT_EQ(code.size(), 6u);
  expect_refused(client.reset_passphrase(**mac, "999999x", "after the reset"), 401, "invalid_code");
  ASSERT_TRUE(client.reset_passphrase(**mac, " " + code + "\n", "after the reset"));

  auto phone = device();
  expect_refused(client.sign_in(**phone, email, passphrase), 401, "invalid_credentials");
  signed_in(*phone, "after the reset");
  write(*phone, "phone");
  expect_converged({mac.get(), phone.get()});
}

TEST_F(AccountFlows, RecoveryOnANewDeviceReplacesThePassphraseAndTheRecoveryKeyKeepsWorking) {
  auto mac = device();
  const std::string recovery = registered(*mac);
  write(*mac, "mac");
  ASSERT_TRUE(run(*mac));

  auto phone = device();
  std::string mistyped = recovery;
  mistyped[1] = mistyped[1] == 'A' ? 'B' : 'A';
  expect_core_error(client.recover(**phone, email, mistyped, "recovered"), Kind::Crypto);
  ASSERT_TRUE(client.recover(**phone, email, recovery, "recovered"));
  write(*phone, "phone");

  expect_refused(client.sign_in(**device(), email, passphrase), 401, "invalid_credentials");
  auto tablet = device();
  ASSERT_TRUE(client.recover(**tablet, email, recovery, "recovered twice"));
  // The recovery named the device under the account's key.
  auto seen = client.devices(**tablet);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->back().name, "Mac");
  ASSERT_TRUE(client.confirm_passphrase(**mac, "recovered twice"));
  ASSERT_TRUE(client.confirm_passphrase(**phone, "recovered twice"));
  expect_converged({mac.get(), phone.get(), tablet.get()});
}

TEST_F(AccountFlows, AVaultResetIsCancelledWithASignedRequestAndTheAccountIsDeletedWithThePassphrase) {
  auto mac = device();
  registered(*mac);
  write(*mac, "mac");
  const std::string address = email;
  const std::string body = R"({"email":"ana@example.com"})";
  ASSERT_TRUE(client.call("POST", "/v1/auth/vault-reset/otp", body));
  ASSERT_TRUE(client.call("POST", "/v1/auth/vault-reset",
                          R"({"email":"ana@example.com","otp":")" + server.code(address) + R"("})"));
  EXPECT_TRUE(server.account(address)->delete_at_ms);
  ASSERT_TRUE(client.cancel_vault_reset(**mac));
  EXPECT_FALSE(server.account(address)->delete_at_ms);
  auto phone = device();
  signed_in(*phone);
  expect_converged({mac.get(), phone.get()});

  expect_refused(client.delete_account(**mac, "not it"), 401, "invalid_credentials");
  ASSERT_TRUE(client.delete_account(**mac, passphrase));
  EXPECT_FALSE(server.account(address));
  auto gone = run(*phone);
  ASSERT_FALSE(gone);
  EXPECT_EQ(message(gone.error()), "transport: unauthorized");
}

TEST_F(AccountFlows, ARevocationRotatesTheKeysAndTheOtherDeviceAdoptsThemWithItsPassphrase) {
  auto [mac, phone, old, recovery] = three_converged();
  const Uuid vault = server.account(email)->vault_id;
  std::set<ByteString> before;
  for (const auto &record : server.records(vault)) before.insert(record.key_id);

  auto seen = client.devices(**mac);
  ASSERT_TRUE(seen && seen->size() == 3u);
  const RecordId revoked = (*seen)[2].device_id;
  expect_core_error(client.revoke(**mac, revoked, "not it", recovery), Kind::WrongPassphrase);
  // A refused revocation drops the pending key and keeps the master key.
  const std::string revoke_path = "/v1/devices/" + revoked.fmt() + "/revoke";
  server.add_fault(revoke_path, VaultModel::Fault::answer(409, R"({"code":"keyring_conflict"})"));
  std::array<std::uint8_t, 32> master_before{};
  std::ranges::copy(store::vault(**mac).value()->master_key.bytes(), master_before.begin());
  expect_refused(client.revoke(**mac, revoked, passphrase, recovery), 409, "keyring_conflict");
  EXPECT_FALSE(store::pending_master_key(**mac).value());
  EXPECT_TRUE(std::ranges::equal(store::vault(**mac).value()->master_key.bytes(), master_before));
  ASSERT_TRUE(client.revoke(**mac, revoked, passphrase, recovery));
  EXPECT_FALSE(store::pending_master_key(**mac).value());

  // The revoking device seals every record again under the new keys.
  auto resealed = run(*mac);
  ASSERT_TRUE(resealed) << message(resealed.error());
  EXPECT_GE(resealed->pushed, all_records(**mac).size());
  for (const auto &record : server.records(vault)) EXPECT_FALSE(before.contains(record.key_id));

  // The other device's next push meets the retired keys; its passphrase brings the new ones.
  write(*phone, "phone again");
  auto rotated = run(*phone);
  ASSERT_FALSE(rotated);
  EXPECT_EQ(rotated.error().kind, Kind::KeysRotated);
  // Nor may it reset the passphrase: its mk_pw would wrap the retired master key.
  ASSERT_TRUE(client.reset_start(**phone));
  expect_refused(client.reset_passphrase(**phone, server.code(email), "reset with the old key"), 409, "key_retired");
  ASSERT_TRUE(client.rekey(**phone, passphrase));
  expect_converged({mac.get(), phone.get()});

  auto shut = run(*old);
  ASSERT_FALSE(shut);
  EXPECT_EQ(message(shut.error()), "transport: unauthorized");
  expect_refused(client.call("GET", "/v1/devices", {}, stored_access_token(**old)), 401, "device_revoked");
  auto left = client.devices(**mac);
  ASSERT_TRUE(left);
  EXPECT_EQ(left->size(), 2u);

  // After a passphrase change elsewhere the old passphrase no longer opens mk_pw.
  ASSERT_TRUE(client.change_passphrase(**mac, passphrase, "changed on the mac"));
  auto prelogin = client.prelogin(email);
  auto wrapped = client.call("GET", "/v1/keys/wrapped", {}, stored_access_token(**mac));
  ASSERT_TRUE(prelogin && wrapped);
  auto keys = sync::api::decode<sync::api::WrappedKeys>(*wrapped);
  ASSERT_TRUE(keys);
  auto stale = sync::rotation::rekey_with_passphrase(**phone, sync::Passphrase::create(std::string(passphrase)),
                                                     *prelogin, *keys);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().kind, Kind::WrongPassphrase);
}

// A hostile server after a revocation: it forges a 409 "key_retired", hands out the wrapped master
// key of before the rotation (which the revoked device holds) and shows a keyring under it. The
// phone takes up only the key its own pull named, refuses the retired one, and nothing of it goes
// up under a retired key again.
TEST_F(AccountFlows, AServerOfferingTheMasterKeyOfBeforeARevocationIsRefused) {
  auto [mac, phone, old, recovery] = three_converged();
  auto master_id = [](Device &d) {
    auto row = store::vault(*d).value();
    return sync::kdf::derived_key_ids(sync::MasterKey(crypto::KeyBox<sync::key_size>::copy_of(row->master_key.bytes())))
        .first;
  };
  const sync::KeyId before_id = master_id(*phone);
  std::set<ByteString> retired{engine_support::byte_string(before_id.bytes())};
  for (const ListKey &key : store::list_keys(**phone).value()) retired.insert(engine_support::byte_string(key.key_id));
  const std::string before_wrapped = client.call("GET", "/v1/keys/wrapped", {}, stored_access_token(**phone)).value();

  const RecordId revoked(store::vault(**old).value()->device_id);
  ASSERT_TRUE(client.revoke(**mac, revoked, passphrase, recovery));
  ASSERT_TRUE(run(*mac));  // every record sealed again under the new keys

  // The phone's pull meets the new keyring: that is what lets it take up the new key.
  auto rotated = run(*phone);
  ASSERT_FALSE(rotated);
  EXPECT_EQ(rotated.error().kind, Kind::KeysRotated);
  ASSERT_TRUE(store::rotated_keyring(**phone).value());
  ASSERT_TRUE(client.rekey(**phone, passphrase));
  const sync::KeyId after_id = master_id(*phone);
  EXPECT_NE(after_id, before_id);
  expect_converged({mac.get(), phone.get()});
  const std::size_t pushed_before = engine_support::pushes(server).size();

  // A forged 409 and the retired wrapped keys: no keyring named new keys, and the old key is refused.
  write(*phone, "phone again");
  server.add_fault(engine_support::push_path, VaultModel::Fault::answer(409, R"({"code":"key_retired"})"));
  auto forged = run(*phone);
  ASSERT_FALSE(forged);
  EXPECT_EQ(forged.error().kind, Kind::KeysRotated);
  EXPECT_FALSE(store::rotated_keyring(**phone).value()) << "nothing to ask the passphrase for";
  server.add_fault("/v1/keys/wrapped", VaultModel::Fault::answer(200, before_wrapped));
  expect_core_error(client.rekey(**phone, passphrase), Kind::Inconsistent);
  EXPECT_EQ(master_id(*phone), after_id);

  // Nor does a keyring under the retired key ask for one, whatever version the server gives it.
  write(*mac, "mac again");
  ASSERT_TRUE(run(*mac));
  server.add_fault(engine_support::pull_path, engine_support::rewrite_json([&](Json &page) {
                     ASSERT_FALSE(page["records"].empty());
                     page["records"].push_back({{"record_id", sync::KEYRING_RECORD_ID.fmt()},
                                                {"key_id", sync::serialize_bytes(before_id.bytes())},
                                                {"version", 1000},
                                                {"seq", page["records"][0]["seq"]},
                                                {"blob", sync::serialize_bytes(std::vector<std::uint8_t>(313, 1))}});
                   }));
  auto replayed = run(*phone);
  ASSERT_TRUE(replayed) << message(replayed.error());
  EXPECT_EQ(replayed->rejected, (std::vector<Rejection>{{sync::KEYRING_RECORD_ID, "rollback"}}));
  EXPECT_FALSE(store::rotated_keyring(**phone).value());
  EXPECT_EQ(master_id(*phone), after_id);

  // Everything the phone pushed since it took up the new key, its keyring first, went up under
  // keys that are not retired.
  const auto sent = engine_support::pushes(server);
  ASSERT_GT(sent.size(), pushed_before);
  bool keyring_sent = false;
  for (std::size_t i = pushed_before; i < sent.size(); ++i) {
    for (const sync::api::PushRecord &record : sent[i].records) {
      EXPECT_FALSE(retired.contains(engine_support::byte_string(record.key_id.bytes())));
      if (record.record_id != sync::KEYRING_RECORD_ID) continue;
      keyring_sent = true;
      EXPECT_EQ(record.key_id, after_id);
    }
  }
  EXPECT_TRUE(keyring_sent) << "the phone's new list key made its keyring go up";
}

TEST_F(AccountFlows, ANewDevicePairsByQrCodeThenHoldsTheAccountsDataAndIsListedByItsName) {
  auto mac = device();
  registered(*mac);
  write(*mac, "mac");
  ASSERT_TRUE(run(*mac));

  // 1. The mac scans the fresh tablet's QR text and posts the hello.
  auto tablet = device();
  Pairing p = hello_posted("Tablet");
  ASSERT_TRUE(p.scanner);
  // 2. The tablet polls, and both show the same code.
  ASSERT_TRUE(client.poll_pairing(p.fresh, now()));
  EXPECT_EQ(p.fresh.code.size(), 6u);
  EXPECT_EQ(p.fresh.code, p.scanner->session().code());
  EXPECT_FALSE(p.fresh.done);
  ASSERT_TRUE(client.poll_pairing(p.fresh, now()));
  EXPECT_EQ(p.fresh.after, 1);

  // 3. The mac's approval, and only once the server accepted it the key message.
  server.clear_requests();
  ASSERT_TRUE(client.approve_pairing(**mac, *p.scanner, passphrase));
  const std::vector<VaultModel::Request> sent = server.requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].path, "/v1/auth/prelogin");
  EXPECT_EQ(sent[1].path, "/v1/devices/approve");
  EXPECT_EQ(sent[2].path, "/v1/pair/" + p.session);
  const Json approval = Json::parse(sent[1].body, nullptr, false);
  const auto name_bytes = sync::deserialize_bytes(approval.value("device", Json::object()).value("name", std::string()))
                              .value_or(std::vector<std::uint8_t>{});
  const std::string sealed_name(name_bytes.begin(), name_bytes.end());
  EXPECT_EQ(sealed_name.size(), 313u) << "the sealed form of a short name";
  EXPECT_FALSE(sealed_name.contains("Tablet")) << "the name travels sealed";
  EXPECT_EQ(mailbox(p).size(), 2u);

  // 4. The tablet polls, gets the key, signs in with its device login and is signed in.
  ASSERT_TRUE(client.poll_pairing(p.fresh, now()));
  ASSERT_TRUE(p.fresh.done);
  EXPECT_FALSE(p.fresh.side);
  auto joined = client.finish_pairing(**tablet, std::move(*p.fresh.done));
  ASSERT_TRUE(joined) << failure_text(joined);
  const auto row = store::vault(**tablet).value();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->email, email);
  EXPECT_EQ(row->vault_id, store::vault(**mac).value()->vault_id);

  ASSERT_TRUE(run(*tablet));
  EXPECT_EQ(all_records(**tablet), all_records(**mac));
  write(*tablet, "tablet");
  expect_converged({mac.get(), tablet.get()});

  auto seen = client.devices(**mac);
  ASSERT_TRUE(seen) << failure_text(seen);
  ASSERT_EQ(seen->size(), 2u);
  EXPECT_EQ((*seen)[1].name, "Tablet");
  EXPECT_EQ((*seen)[1].platform, sync::api::Platform::Other);
  EXPECT_FALSE(server.account(email)->devices[1].name.contains("Tablet"));
}

TEST_F(AccountFlows, AMalformedOrSwappedMailboxMessageEndsThePairing) {
  auto mac = device();
  registered(*mac);
  const struct {
    const char *what;
    std::function<std::vector<std::uint8_t>(const std::string &qr)> after_hello;
  } cases[] = {
      {"a hello of another case",
       [](const std::string &) {
         return std::vector<std::uint8_t>{'{', '"', 't', '"', ':', '"', 'H', 'e', 'l', 'l', 'o', '"', '}'};
       }},
      {"a second scan's hello", [](const std::string &qr) { return sync::ExistingSide::scan(qr).value().hello; }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Pairing p = hello_posted();
    ASSERT_TRUE(p.scanner);
    const std::string qr = sync::api::encode(p.fresh.side->pair_qr()).value();
    ASSERT_TRUE(client.post_to_mailbox(p.session, c.after_hello(qr)));
    // The server still takes the approval; the key message then reaches no side.
    ASSERT_TRUE(client.approve_pairing(**mac, *p.scanner, passphrase));
    auto ended = client.poll_pairing(p.fresh, now());
    expect_core_error(ended, Kind::Inconsistent);
    EXPECT_FALSE(p.fresh.side);
    EXPECT_FALSE(p.fresh.done);
    EXPECT_EQ(p.fresh.after, 1);
    EXPECT_FALSE(client.poll_pairing(p.fresh, now()));
  }
  EXPECT_EQ(server.account(email)->devices.size(), 1u);
}

TEST_F(AccountFlows, NothingAfterTheKeyMessageIsRead) {
  auto mac = device();
  registered(*mac);
  Pairing p = hello_posted();
  ASSERT_TRUE(p.scanner);
  ASSERT_TRUE(client.approve_pairing(**mac, *p.scanner, passphrase));
  const std::vector<std::uint8_t> garbage{'n', 'o', 't', ' ', 'j', 's', 'o', 'n'};
  ASSERT_TRUE(client.post_to_mailbox(p.session, garbage));
  // One poll meets the hello, the key message and what follows it.
  ASSERT_TRUE(client.poll_pairing(p.fresh, now()));
  ASSERT_TRUE(p.fresh.done);
  EXPECT_EQ(p.fresh.after, 2);
  auto tablet = device();
  ASSERT_TRUE(client.finish_pairing(**tablet, std::move(*p.fresh.done)));
  EXPECT_TRUE(run(*tablet));
}

TEST_F(AccountFlows, AWrongPassphraseOnTheExistingDeviceIsRefusedByTheServerAndNoKeyIsPosted) {
  auto mac = device();
  registered(*mac);
  write(*mac, "mac");
  Pairing p = hello_posted();
  ASSERT_TRUE(p.scanner);
  ASSERT_TRUE(client.poll_pairing(p.fresh, now()));

  expect_refused(client.approve_pairing(**mac, *p.scanner, "not it"), 403, "invalid_credentials");
  EXPECT_EQ(mailbox(p).size(), 1u) << "only the hello";
  ASSERT_TRUE(client.poll_pairing(p.fresh, now()));
  EXPECT_FALSE(p.fresh.done);
  ASSERT_TRUE(p.fresh.side);

  // The same side approves again with the right passphrase.
  ASSERT_TRUE(client.approve_pairing(**mac, *p.scanner, passphrase));
  ASSERT_TRUE(client.poll_pairing(p.fresh, now()));
  ASSERT_TRUE(p.fresh.done);
  auto tablet = device();
  ASSERT_TRUE(client.finish_pairing(**tablet, std::move(*p.fresh.done)));
  expect_converged({mac.get(), tablet.get()});
}

}  // namespace account_flows_test
}  // namespace gornbrim
