// The account flows and key rotation on a real store, without a server: the requests they build,
// what they store, and every refusal. One account is registered for the suite (Argon2id at
// 64 MiB costs a fifth of a second a derivation), and each test signs a fresh store in to it.
#include "core/sync/account/account.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/crypto/ed25519.h"
#include "core/crypto/random.h"
#include "core/storage/store.h"
#include "core/storage/sync_support.h"
#include "core/sync/account/rotation.h"
#include "core/sync/keys/envelope.h"
#include "core/sync/keys/kdf.h"
#include "core/sync/keys/keyring.h"
#include "core/sync/keys/wrap.h"
#include "core/sync/run/seal.h"
#include "core/sync/run/vault_secrets.h"
#include "tests/support/temp_store.h"
#include "tests/support/wipe_recorder.h"

namespace gornbrim::sync {
namespace account_test {

using gornbrim::testing::TempStore;
using gornbrim::testing::test_id;
using Kind = SyncError::Kind;

// This text is 28 bytes long and the wipe tests use a separate 37-byte one, so a wiped block's
// length tells which passphrase it held. If you change this text, keep its length different from
// 37, 47 and the 16, 32 and 64 bytes that the wipe counts look for.
constexpr std::string_view passphrase_text = "correct horse battery staple";
const std::string email = "ana@example.com";

// Builds a new Passphrase per call because the flows consume the one they are given. A test that
// runs two flows with the same words calls this twice.
Passphrase typed(std::string_view text) { return Passphrase::create(std::string(text)); }

SyncError crypto(CryptoError e) { return SyncError::from_crypto(e); }

// A result that unexpectedly holds a value has no error to return, so the expectation records the
// failure and NotSignedIn is only a filler. A test that expects NotSignedIn therefore still fails
// when the flow succeeds, even though the comparison itself matches.
template <class T>
SyncError error_of(const std::expected<T, SyncError> &result) {
  EXPECT_FALSE(result.has_value());
  return result ? SyncError::of(Kind::NotSignedIn) : result.error();
}

// Copies the buffer into an ordinary string so that the text can be compared, edited by a test, or
// kept after the buffer is gone.
std::string text_of(const crypto::SecretBuffer &buffer) {
  return std::string(buffer.span().begin(), buffer.span().end());
}

// Plays the server's answer to a registration. The vault id is 0x70 in each byte whatever `n` is,
// so sessions made here belong to one vault, while the device id, the index and both tokens follow
// `n`. The wrapped keys are returned just as the request sent them, which is what lets a later
// sign-in open them.
api::Session session_for(const api::RegisterRequest &request, std::uint8_t n) {
  RecordId::Bytes vault{}, device{};
  vault.fill(0x70);
  device.fill(n);
  return api::Session{.vault_id = RecordId(vault),
                      .device_id = RecordId(device),
                      .device_index = n,
                      .access_token = "access-" + std::to_string(n),
                      .refresh_token = "refresh-" + std::to_string(n),
                      .wrapped_keys = request.wrapped_keys};
}

// The account the suite shares: what the server would keep of its registration.
struct Account {
  api::PreloginResponse prelogin;
  api::WrappedKeys wrapped;
  std::string recovery;
  std::array<std::uint8_t, 32> auth_key{};
  std::array<std::uint8_t, 32> master{};
  api::Session session;
};

// Registered on first use and then reused, so the first test that calls this pays for the key
// derivation. A test that counts wipes or records random requests must have called it beforehand,
// or the registration's own activity would be counted too. The lambda returns a value, so it can
// use EXPECT but not ASSERT.
const Account &account() {
  static const Account shared = [] {
    auto registration = account::prepare_register(email, typed(passphrase_text), "", "Ana's Mac", api::Platform::Macos);
    EXPECT_TRUE(registration) << message(registration.error());
    Account a;
    // The salt and cost parameters are what a server hands back before a sign-in. Deriving with
    // them and the same passphrase must give the same keys again.
    a.prelogin = {Blob(std::span<const std::uint8_t>(registration->request.salt)), registration->request.kdf};
    a.wrapped = registration->request.wrapped_keys;
    a.recovery = text_of(registration->recovery_text);
    // The registration, with its pending state, is destroyed when the lambda returns. The auth key
    // and master key are copied into plain arrays so that later tests can compare against them.
    std::ranges::copy(registration->request.auth_key.bytes(), a.auth_key.begin());
    std::ranges::copy(registration->pending.master_key.bytes(), a.master.begin());
    a.session = session_for(registration->request, 1);
    return a;
  }();
  return shared;
}

// Hands from_bytes a scratch copy, so the shared account's array stays as it was whatever happens
// to the argument. Each caller gets a MasterKey of its own that it can move away.
MasterKey master_of(const Account &a) {
  auto bytes = a.master;
  return MasterKey::from_bytes(bytes);
}

// A store signed in to the account as device `n`, with the account's master key.
void sign_in(TempStore &ts, std::uint8_t n = 1) {
  auto device_key = DeviceKey::generate().value();
  // Only the device id and index are replaced. The vault id and tokens stay those of device 1, so
  // a store signed in as device 4 still holds the token "refresh-1", as the refresh test expects.
  api::Session session = account().session;
  RecordId::Bytes device{};
  device.fill(n);
  session.device_id = RecordId(device);
  session.device_index = n;
  auto done = account::finish(ts.store(), "https://sync.example",
                              account::PendingAccount{email, master_of(account()), std::move(device_key)}, session);
  ASSERT_TRUE(done) << message(done.error());
}

// Another account's keys: its own master key and recovery key.
struct Stranger {
  api::WrappedKeys wrapped;
  std::string recovery;
};
// Also built once on first use, with a derivation of its own. Its recovery key is well formed and
// its wrappings are intact, so a refusal involving them comes from a mismatch with the suite's
// account and not from broken input.
const Stranger &stranger() {
  static const Stranger shared = [] {
    auto registration =
        account::prepare_register("bo@example.com", typed("another passphrase"), "", "", api::Platform::Ios);
    EXPECT_TRUE(registration);
    return Stranger{registration->request.wrapped_keys, text_of(registration->recovery_text)};
  }();
  return shared;
}

// ---- Sealed device names ------------------------------------------------------------------

TEST(SealedDeviceName, IsAnEnvelopeOfTheFixedRecordUnderTheKeysMasterIdOf313BytesUpTo255) {
  // The key's derived ids come as a pair, with the master id first and the settings id second. The
  // envelope must carry the first one.
  const MasterKey key = master_of(account());
  const KeyId id = kdf::derived_key_ids(key).first;
  // The lengths 0, 3 and 255 cover both ends of the smallest size. All of them seal to 313 bytes,
  // so the size of the sealed name does not tell how long the name is.
  for (const std::string &name : {std::string(), std::string("Mac"), std::string(255, 'n')}) {
    auto sealed = account::sealed_device_name(key.bytes(), name);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(sealed->size(), 313u);
    EXPECT_EQ((*sealed)[0], 0x01);
    EXPECT_EQ(envelope::key_id(*sealed).value(), id);
    // Only the record id and key id are set, and the vault id and version keep their defaults. A
    // name is sealed while the registration request is being built, before the server has assigned
    // a vault id, so it cannot be bound to one.
    RecordAad aad;
    aad.record_id = account::DEVICE_NAME_RECORD_ID;
    aad.key_id = id;
    auto opened = envelope::open(key.bytes(), aad, *sealed);
    ASSERT_TRUE(opened);
    EXPECT_EQ(text_of(*opened), name);
    EXPECT_EQ(account::open_device_name(key, *sealed), name);
  }
  // One byte more moves the name to the next size. 313 is 256 + 57 and 1081 is 1024 + 57, so a
  // 255-byte name fits the first step and a 256-byte name does not. A name of 49152 bytes is
  // refused with an error, not cut short.
  EXPECT_EQ(account::sealed_device_name(key.bytes(), std::string(256, 'n'))->size(), 1081u);
  EXPECT_EQ(error_of(account::sealed_device_name(key.bytes(), std::string(49152, 'n'))), crypto(CryptoError::Encrypt));
}

TEST(DeviceEntries, OpenOnlyNamesSealedUnderTheCurrentMasterKeyAndKeepTheServersOrder) {
  TempStore ts;
  // Signed in as device 2, which is the second entry of the list below. That is why `this_device`
  // is expected at index 1 and nowhere else.
  sign_in(ts, 2);
  const MasterKey current = master_of(account());
  const MasterKey earlier = MasterKey::generate().value();
  // Varies the plain fields with `n` so that entries mixed up with each other would show: odd
  // numbers are iOS and even ones macOS, and the last sync is 1000 * n milliseconds, except for
  // device 3, which has never synced.
  auto device_info = [](std::uint8_t n, std::vector<std::uint8_t> name) {
    RecordId::Bytes id{};
    id.fill(n);
    return api::DeviceInfo{.device_id = RecordId(id),
                           .device_index = n,
                           .public_key = Blob(std::vector<std::uint8_t>(32, n)),
                           .name = Blob(std::move(name)),
                           .platform = n % 2 ? api::Platform::Ios : api::Platform::Macos,
                           .last_sync_ms = n == 3 ? std::nullopt : std::optional<std::int64_t>(1000 * n)};
  };
  // Cuts a valid 313-byte envelope down to 200 bytes. The key is the right one here, so only the
  // damage can keep the name from opening.
  auto truncated = account::sealed_device_name(current.bytes(), "Ana's phone").value();
  truncated.resize(200);
  const std::vector<api::DeviceInfo> devices{
      device_info(1, account::sealed_device_name(current.bytes(), "Ana's Mac").value()),
      device_info(2, account::sealed_device_name(current.bytes(), "This one").value()),
      device_info(3, account::sealed_device_name(MasterKey::generate()->bytes(), "signed in by passphrase").value()),
      device_info(4, account::sealed_device_name(earlier.bytes(), "before a rotation").value()),
      device_info(5, std::move(truncated)),
      device_info(6, account::sealed_device_name(current.bytes(), "\xff\xfe not UTF-8").value()),
      device_info(7, {}),
  };
  auto entries = account::device_entries(ts.store(), devices);
  ASSERT_TRUE(entries) << message(entries.error());
  ASSERT_EQ(entries->size(), devices.size());
  // Entries 3 to 7 fail for different reasons: two are sealed under other keys, one is cut short,
  // one opens to bytes that are not UTF-8, and one is empty. Each loses just its name. The call
  // still succeeds and the entry keeps its place, so a single unreadable name cannot hide the
  // device list.
  const std::optional<std::string> names[] = {"Ana's Mac", "This one", {}, {}, {}, {}, {}};
  for (std::size_t i = 0; i < devices.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ((*entries)[i].device_id, devices[i].device_id);
    EXPECT_EQ((*entries)[i].name, names[i]);
    EXPECT_EQ((*entries)[i].this_device, i == 1);
    EXPECT_EQ((*entries)[i].platform, devices[i].platform);
    EXPECT_EQ((*entries)[i].last_sync_ms, devices[i].last_sync_ms);
  }
  // Without this device in the list, none is marked.
  auto others = account::device_entries(ts.store(), std::span(devices).first(1));
  EXPECT_FALSE(others->at(0).this_device);

  TempStore signed_out;
  EXPECT_EQ(error_of(account::device_entries(signed_out.store(), devices)), SyncError::of(Kind::NotSignedIn));
}

// ---- Registration and sign-in -------------------------------------------------------------

TEST(PrepareRegister, SendsNewSaltsAt65536_3_1AndTheCodeUnchanged) {
  // The code goes out with its spaces and newline intact. The passphrase reset behaves differently
  // and trims its code, so the two flows should not be made to share that step without changing a
  // test.
  auto first = account::prepare_register(email, typed(passphrase_text), "  12 34 \n", "Mac", api::Platform::Macos);
  auto second = account::prepare_register(email, typed(passphrase_text), "", "Mac", api::Platform::Macos);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->request.otp, "  12 34 \n");
  EXPECT_EQ(first->request.kdf, (KdfParams{65536, 3, 1}));
  // Both registrations use the same passphrase, so the new salt is what makes the auth keys
  // differ. With a reused salt, equal passphrases would give equal auth keys.
  EXPECT_NE(first->request.salt, second->request.salt);
  EXPECT_FALSE(std::ranges::equal(first->request.auth_key.bytes(), second->request.auth_key.bytes()));
  EXPECT_NE(first->request.wrapped_keys.mk_pw, second->request.wrapped_keys.mk_pw);
  EXPECT_EQ(first->request.wrapped_keys.mk_pw.size(), 73u);
  // The public key in the request must belong to the private key in the pending state. The server
  // checks later signatures against the one it was sent, and the store keeps the other.
  EXPECT_EQ(first->request.device.public_key, first->pending.device_key.public_key());
  EXPECT_EQ(account::open_device_name(first->pending.master_key, first->request.device.name.span()), "Mac");

  // The recovery text opens mk_rk, and its proof is the one sent.
  auto recovery = RecoveryKey::parse(text_of(first->recovery_text));
  ASSERT_TRUE(recovery);
  EXPECT_EQ(first->recovery_text.size(), 47u);
  // One recovery key yields two keys with separate uses: kek_rk opens the wrapped master key on
  // the device, and auth_key is the proof sent to the server. The test follows both from the
  // printed text alone, as a user with only that text would have to.
  RecoveryKeys keys = recovery->derive();
  EXPECT_TRUE(std::ranges::equal(keys.auth_key.bytes(), first->request.recovery_auth_key.bytes()));
  auto opened =
      wrap::unwrap_master_key(keys.kek_rk.bytes(), first->request.wrapped_keys.mk_rk.span(), WrapPurpose::MkRk);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(rotation::same_key(*opened, first->pending.master_key));
}

// The third case is wrong in both ways, with a 15-byte salt and 32768 KiB of memory, and must
// report WeakKdfParams. That fixes the order of the two checks, since the same salt with good
// parameters reports Inconsistent.
TEST(PrepareLogin, RefusesWeakParametersFirstThenASaltOtherThan16Bytes) {
  const struct {
    std::size_t salt;
    KdfParams kdf;
    SyncError error;
  } cases[] = {
      {15, {65536, 3, 1}, SyncError::of(Kind::Inconsistent)},
      {17, {65536, 3, 1}, SyncError::of(Kind::Inconsistent)},
      {15, {32768, 3, 1}, crypto(CryptoError::WeakKdfParams)},
      {16, {32768, 3, 1}, crypto(CryptoError::WeakKdfParams)},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.salt);
    const api::PreloginResponse prelogin{Blob(std::vector<std::uint8_t>(c.salt, 1)), c.kdf};
    // Created after the prelogin and before the calls, so it sees just the two flows. Key memory
    // is wiped when released, so a count of zero blocks of key_size means that no key was ever
    // made, not merely that none was returned.
    gornbrim::testing::WipeRecorder recorder;
    EXPECT_EQ(error_of(account::prepare_login(email, typed(passphrase_text), prelogin, "Mac", api::Platform::Macos)),
              c.error);
    EXPECT_EQ(error_of(account::prepare_confirm_passphrase(typed(passphrase_text), prelogin)), c.error);
    EXPECT_EQ(recorder.count(key_size), 0u) << "refused before any key was made";
  }
}

// The auth key depends only on the passphrase, salt and parameters. Confirming, deleting and
// signing in must therefore agree with what registration sent, or the server would refuse a
// correct passphrase.
TEST(PrepareLogin, ConfirmAndDeleteGiveTheSameAuthKeyAsTheSignInAndRegistration) {
  auto login = account::prepare_login(email, typed(passphrase_text), account().prelogin, "Mac", api::Platform::Macos);
  ASSERT_TRUE(login);
  auto confirm = account::prepare_confirm_passphrase(typed(passphrase_text), account().prelogin);
  auto remove = account::prepare_delete_account(typed(passphrase_text), account().prelogin);
  ASSERT_TRUE(confirm && remove);
  EXPECT_TRUE(std::ranges::equal(login->request.auth_key.bytes(), account().auth_key));
  EXPECT_TRUE(std::ranges::equal(confirm->bytes(), account().auth_key));
  EXPECT_TRUE(std::ranges::equal(remove->bytes(), account().auth_key));
  // The name is sealed under a key that is not the account's.
  const auto id = envelope::key_id(login->request.device.name.span());
  ASSERT_TRUE(id);
  EXPECT_NE(*id, kdf::derived_key_ids(master_of(account())).first);
  EXPECT_EQ(login->request.device.name.size(), 313u);
}

// Preparing a sign-in with a wrong passphrase succeeds, because nothing local can tell that it is
// wrong. The mistake shows in finish_login, when the key derived from it fails to open mk_pw from
// the session, and the store must then still have no vault row.
TEST(FinishLogin, StoresTheVaultOnlyWhenMkPwOpensWithThePassphrase) {
  TempStore ts;
  auto wrong =
      account::prepare_login(email, typed("not the passphrase"), account().prelogin, "Mac", api::Platform::Macos);
  ASSERT_TRUE(wrong);
  EXPECT_EQ(
      error_of(account::finish_login(ts.store(), "https://sync.example", std::move(wrong->pending), account().session)),
      SyncError::of(Kind::VaultKeysMismatch));
  EXPECT_FALSE(store::vault(ts.store()).value());

  auto login = account::prepare_login(email, typed(passphrase_text), account().prelogin, "Mac", api::Platform::Macos);
  ASSERT_TRUE(login);
  // Kept from the request so that it can be compared, after the pending state has been moved into
  // the store, with the public key computed from the stored seed. They match only if the device
  // key sent and the one saved are the same pair.
  const crypto::ed25519::PublicKey device_public = login->request.device.public_key;
  api::Session session = account().session;
  // The value 9 differs from the shared session's index 1, so the query at the end shows that the
  // index stored is the one this session carried.
  session.device_index = 9;
  ASSERT_TRUE(account::finish_login(ts.store(), "https://sync.example", std::move(login->pending), session));
  auto row = store::vault(ts.store()).value();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->server_url, "https://sync.example");
  EXPECT_EQ(row->email, email);
  EXPECT_EQ(row->vault_id, session.vault_id.bytes());
  EXPECT_EQ(row->device_id, session.device_id.bytes());
  EXPECT_TRUE(std::ranges::equal(row->master_key.bytes(), account().master));
  EXPECT_EQ(crypto::ed25519::SigningKey::from_seed(row->device_key.bytes()).public_key(), device_public);
  EXPECT_EQ(sync_support::text(row->access_token), session.access_token);
  EXPECT_EQ(sync_support::text(row->refresh_token), session.refresh_token);
  // A device that has just signed in starts at keyring version 0 with the dirty flag set. The
  // rotation test sets version 6 and a clear flag itself because it needs a different starting
  // state.
  EXPECT_EQ(row->keyring_version, 0u);
  EXPECT_TRUE(row->keyring_dirty);
  EXPECT_EQ(ts.value("SELECT device_index FROM sync_state WHERE id = 1"), "9");
}

TEST(RefreshRequest, SignsTheTimeItCarriesWithTheStoredDeviceKey) {
  TempStore ts;
  // On a signed-out store these flows must name the missing sign-in first. The arguments are
  // throwaway values such as "x" and "1", so any other error would mean that the inputs were
  // examined before the store.
  EXPECT_EQ(error_of(account::refresh_request(ts.store(), 5)), SyncError::of(Kind::NotSignedIn));
  EXPECT_EQ(error_of(account::prepare_reset_start(ts.store(), 5)), SyncError::of(Kind::NotSignedIn));
  EXPECT_EQ(error_of(account::prepare_cancel_vault_reset(ts.store(), 5)), SyncError::of(Kind::NotSignedIn));
  EXPECT_EQ(error_of(account::prepare_reset_passphrase(ts.store(), "1", typed("x"), 5)),
            SyncError::of(Kind::NotSignedIn));
  EXPECT_EQ(error_of(account::prepare_change_passphrase(ts.store(), typed("x"), account().prelogin, typed("y"))),
            SyncError::of(Kind::NotSignedIn));

  sign_in(ts, 4);
  auto row = store::vault(ts.store()).value();
  // The row holds the key as a seed. Rebuilding the signing key from it gives the public key
  // against which the signatures below are checked.
  const auto public_key = crypto::ed25519::SigningKey::from_seed(row->device_key.bytes()).public_key();
  const std::int64_t time = 1767225600123;
  auto refresh = account::refresh_request(ts.store(), time);
  ASSERT_TRUE(refresh);
  EXPECT_EQ(refresh->device_id.bytes(), row->device_id);
  EXPECT_EQ(refresh->refresh_token, "refresh-1");
  EXPECT_EQ(refresh->timestamp_ms, time);
  // "refresh-1" is 9 characters long, and the signed message takes the token as bytes.
  const auto token = std::span(reinterpret_cast<const std::uint8_t *>(refresh->refresh_token.data()), 9);
  EXPECT_TRUE(crypto::ed25519::verify(public_key, api::refresh_message(row->device_id, token, time).span(),
                                      refresh->signature));
  // The same signature must fail for a time one millisecond later. This shows that the timestamp
  // is part of what is signed, and not just a field sent beside it.
  EXPECT_FALSE(crypto::ed25519::verify(public_key, api::refresh_message(row->device_id, token, time + 1).span(),
                                       refresh->signature));

  // The time is signed as given: -1 is accepted and no range is checked. The caller is responsible
  // for passing a sensible clock value.
  auto start = account::prepare_reset_start(ts.store(), -1);
  auto cancel = account::prepare_cancel_vault_reset(ts.store(), 7);
  ASSERT_TRUE(start && cancel);
  EXPECT_EQ(start->timestamp_ms, -1);
  EXPECT_TRUE(
      crypto::ed25519::verify(public_key, api::reset_start_message(row->device_id, -1).span(), start->signature));
  EXPECT_TRUE(crypto::ed25519::verify(public_key, api::cancel_vault_reset_message(row->device_id, 7).span(),
                                      cancel->signature));
}

// ---- Recovery, passphrase change and reset -------------------------------------------------

TEST(Recovery, TakesTheKeyInAnyTypedFormAndRefusesAMistypedOneBeforeAnyRequest) {
  // Rewrites the recovery text in lower case with spaces for dashes, as someone might type it from
  // paper. Parsing has to accept this and reach the same key.
  std::string typed_form = account().recovery;
  std::ranges::transform(typed_form, typed_form.begin(), [](char c) { return c == '-' ? ' ' : std::tolower(c); });
  auto start = account::prepare_recover_start(email, typed_form);
  ASSERT_TRUE(start);
  EXPECT_EQ(start->request.email, email);

  std::string mistyped = account().recovery;
  // Swaps the first character for 'A', or for 'B' if it was 'A' already, so the text is certain to
  // change. A single wrong character is enough for BadRecoveryKey, and the user learns of it
  // without a round trip to the server.
  mistyped[0] = mistyped[0] == 'A' ? 'B' : 'A';
  EXPECT_EQ(error_of(account::prepare_recover_start(email, mistyped)), crypto(CryptoError::BadRecoveryKey));

  // The first step's key opens the master key; the second step's text gives the proof.
  auto recover = account::prepare_recover(std::move(start->pending), stranger().recovery, account().wrapped,
                                          typed("a new passphrase"), "Phone", api::Platform::Ios);
  ASSERT_TRUE(recover) << message(recover.error());
  EXPECT_TRUE(rotation::same_key(recover->pending.master_key, master_of(account())));
  // The second step was given the stranger's text on purpose. With the same key in both steps, the
  // test could not tell which of them opened mk_rk and which produced the proof.
  const RecoveryKeys proof = RecoveryKey::parse(stranger().recovery)->derive();
  EXPECT_TRUE(std::ranges::equal(recover->request.recovery_auth_key.bytes(), proof.auth_key.bytes()));
  EXPECT_EQ(recover->request.new_kdf, (KdfParams{65536, 3, 1}));
  EXPECT_EQ(account::open_device_name(recover->pending.master_key, recover->request.device.name.span()), "Phone");
  EXPECT_EQ(recover->request.device.platform, api::Platform::Ios);
  // Signs in again as a later device would, from the new passphrase, the new salt and the standard
  // parameters. If the salt sent were not the one used for wrapping, mk_pw would not open and the
  // account would be out of reach with its new passphrase.
  auto login_keys =
      kdf::derive_passphrase_keys(typed("a new passphrase"), recover->request.new_salt, kdf::new_account_params);
  EXPECT_TRUE(
      wrap::unwrap_master_key(login_keys->kek_pw.bytes(), recover->request.new_wrapped_mk_pw, WrapPurpose::MkPw));
  EXPECT_TRUE(std::ranges::equal(login_keys->auth_key.bytes(), recover->request.new_auth_key.bytes()));

  // Another account's mk_rk does not open with this key.
  auto again = account::prepare_recover_start(email, account().recovery);
  // This recovery key is valid, and the wrapping is intact but belongs to the stranger. The
  // failure is therefore reported as VaultKeysMismatch and not as a bad recovery key.
  EXPECT_EQ(error_of(account::prepare_recover(std::move(again->pending), account().recovery, stranger().wrapped,
                                              typed("x"), "Phone", api::Platform::Ios)),
            SyncError::of(Kind::VaultKeysMismatch));
}

// The random source, recording the size of every request it serves.
std::vector<std::size_t> &random_requests() {
  // The random source is a plain function pointer and cannot carry state, so the sizes live in a
  // function-local static. A test has to clear the list before it starts recording.
  static std::vector<std::size_t> sizes;
  return sizes;
}
// Notes the size and then passes the request on to the system, so the flow still gets real random
// bytes and its return value.
int recording_source(void *buffer, std::size_t length) {
  random_requests().push_back(length);
  return getentropy(buffer, length);
}

TEST(Recovery, MakesTheDeviceKeyAfterTheNewPassphrasesKeysAndBeforeWrappingTheMasterKey) {
  auto start = account::prepare_recover_start(email, account().recovery);
  ASSERT_TRUE(start);
  // Cleared after the first step and with the shared account already built, so the list holds only
  // what prepare_recover asks for.
  random_requests().clear();
  crypto::random::set_source_for_testing(&recording_source);
  auto recover = account::prepare_recover(std::move(start->pending), account().recovery, account().wrapped,
                                          typed("a new passphrase"), "Phone", api::Platform::Ios);
  // Restored before the ASSERT below, which would leave the test on failure. The source is global,
  // and later tests would otherwise keep running on the recording one.
  crypto::random::set_source_for_testing(nullptr);
  ASSERT_TRUE(recover) << message(recover.error());
  // The salt, the device key's seed, the wrapping's nonce, then the sealed name's nonce.
  EXPECT_EQ(random_requests(), (std::vector<std::size_t>{16, 32, 24, 24}));
}

TEST(ChangePassphrase, MakesNewSaltsAndWrapsAt65536_3_1WhateverTheServersParameters) {
  TempStore ts;
  sign_in(ts);
  api::PreloginResponse stronger = account().prelogin;
  // Raises the second cost parameter from 3 to 4. The current passphrase has to be derived with
  // whatever the server reports, while the new one uses the client's own parameters, so `first`
  // must still say 3.
  stronger.kdf = {65536, 4, 1};
  // Both requests are prepared from the same store, one after the other. Preparing leaves the
  // stored state usable, so the second call starts from the same master key and differs only
  // through its new salt and nonce.
  auto first = account::prepare_change_passphrase(ts.store(), typed(passphrase_text), stronger, typed("next"));
  auto second =
      account::prepare_change_passphrase(ts.store(), typed(passphrase_text), account().prelogin, typed("next"));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->new_kdf, (KdfParams{65536, 3, 1}));
  EXPECT_NE(first->new_salt, second->new_salt);
  EXPECT_NE(first->new_wrapped_mk_pw, second->new_wrapped_mk_pw);
  EXPECT_FALSE(std::ranges::equal(first->new_auth_key.bytes(), second->new_auth_key.bytes()));
  // The current auth key is sent, not checked: under other parameters it is another key.
  EXPECT_TRUE(std::ranges::equal(second->current_auth_key.bytes(), account().auth_key));
  EXPECT_FALSE(std::ranges::equal(first->current_auth_key.bytes(), account().auth_key));
}

TEST(ResetPassphrase, TrimsTheCodeSignsTheMessageAndOpensItsOwnWrapping) {
  TempStore ts;
  sign_in(ts, 3);
  auto row = store::vault(ts.store()).value();
  const auto public_key = crypto::ed25519::SigningKey::from_seed(row->device_key.bytes()).public_key();
  // Begins with an em space (U+2003) and ends with a newline and a tab, so the trimming has to
  // handle Unicode white space as well as ASCII.
  auto reset = account::prepare_reset_passphrase(ts.store(), "\u2003 123456\n\t", typed("new one"), 42);
  ASSERT_TRUE(reset) << message(reset.error());
  EXPECT_EQ(reset->otp, "123456");
  EXPECT_EQ(reset->new_kdf, (KdfParams{65536, 3, 1}));
  // The request names the master key that the new wrapping holds by its id, which is computed here
  // from the account's key. The key itself is never part of the request's plain fields.
  EXPECT_EQ(reset->mk_key_id, kdf::derived_key_ids(master_of(account())).first);
  EXPECT_EQ(reset->timestamp_ms, 42);
  // Rebuilds the signed bytes from the request's own fields and the ids in the store, the way a
  // receiver has to. A salt, parameter, auth key or wrapping that was swapped after signing would
  // give other bytes and fail the check.
  const auto message_bytes =
      api::reset_message(row->vault_id, row->device_id, 42, reset->new_salt, reset->new_kdf,
                         reset->new_auth_key.bytes(), reset->new_wrapped_mk_pw, reset->mk_key_id.bytes());
  EXPECT_EQ(message_bytes.size(), 249u);
  EXPECT_TRUE(crypto::ed25519::verify(public_key, message_bytes.span(), reset->signature));
}

// ---- Key rotation -------------------------------------------------------------------------

// The store's vault id, for the store calls a test makes itself.
VaultId vault_of(TempStore &ts) { return store::vault(ts.store()).value()->vault_id; }

TEST(PrepareRevoke, KeepsEveryOldListKeyAddsOneNewPerListAndRetiresEveryOldIdInOrder) {
  TempStore ts;
  sign_in(ts);
  const VaultId vault = vault_of(ts);
  std::array<std::uint8_t, 32> k1{}, k2{}, k3{};
  // List 1 gets two keys, with ids 1 and 3, and list 2 gets one, with id 2. Adding them
  // interleaved lets the test tell order of arrival from grouping by list, and one new key per
  // list from one per old key.
  k1.fill(1), k2.fill(2), k3.fill(3);
  ASSERT_TRUE(store::add_list_key(ts.store(), vault, test_id(1), KeyId::Bytes{1}, k1));
  ASSERT_TRUE(store::add_list_key(ts.store(), vault, test_id(2), KeyId::Bytes{2}, k2));
  ASSERT_TRUE(store::add_list_key(ts.store(), vault, test_id(1), KeyId::Bytes{3}, k3));
  // Version 6 with nothing waiting to be sent is the base for the rotation. The request must then
  // name 6 as its base version, and the new keyring is sealed for 6 + 1 = 7.
  ASSERT_TRUE(store::set_keyring_state(ts.store(), vault, 6, false));
  // Loaded before the rotation, because the two derived ids to be retired come from the old master
  // key.
  const VaultSecrets old = VaultSecrets::load(ts.store()).value().value();

  auto request = rotation::prepare_revoke(ts.store(), typed(passphrase_text), account().recovery, account().prelogin,
                                          account().wrapped);
  ASSERT_TRUE(request) << message(request.error());
  const std::vector<KeyId> retired{old.master_key_id(), old.settings_key_id(), KeyId(KeyId::Bytes{1}),
                                   KeyId(KeyId::Bytes{2}), KeyId(KeyId::Bytes{3})};
  EXPECT_EQ(request->retired_key_ids, retired);
  // A rotation replaces the master key but not the passphrase or its salt, so the auth key is the
  // same one that registration sent.
  EXPECT_TRUE(std::ranges::equal(request->auth_key.bytes(), account().auth_key));
  EXPECT_EQ(request->keyring.base_version, 6u);
  EXPECT_FALSE(request->keyring.list_id);

  // The pending key opens both new wrappings and the new keyring.
  auto pending = store::pending_master_key(ts.store()).value();
  // The new master key is already stored as pending when the request is returned, before any
  // server has answered. The current key remains in place until finish_revoke, so an interrupted
  // rotation loses neither.
  ASSERT_TRUE(pending);
  auto pending_bytes = std::array<std::uint8_t, 32>{};
  std::ranges::copy(pending->bytes(), pending_bytes.begin());
  // A second copy is given to from_bytes, because `pending_bytes` is needed again at the end of
  // the test to check which key became current.
  auto taken = pending_bytes;
  const MasterKey next = MasterKey::from_bytes(taken);
  EXPECT_FALSE(rotation::same_key(next, old.master_key()));
  const RecoveryKeys recovery = RecoveryKey::parse(account().recovery)->derive();
  EXPECT_TRUE(rotation::same_key(
      wrap::unwrap_master_key(recovery.kek_rk.bytes(), request->wrapped_keys.mk_rk.span(), WrapPurpose::MkRk).value(),
      next));
  auto next_id = kdf::derived_key_ids(next).first;
  EXPECT_EQ(request->keyring.key_id, next_id);
  RecordAad aad;
  aad.vault_id = vault;
  aad.record_id = request->keyring.record_id;
  aad.key_id = next_id;
  aad.version = 7;
  auto keyring = Keyring::open(next, aad, request->keyring.blob.span());
  ASSERT_TRUE(keyring) << message(keyring.error());
  // Three old keys plus one new key for each of the two lists make five. List 1 had two keys and
  // still gets only one new one.
  ASSERT_EQ(keyring->size(), 5u);
  // The first two retired ids are the derived master and settings ids, which are not keyring
  // entries. Entry 0 therefore matches retired[2], entry 1 matches retired[3] and entry 2 matches
  // retired[4].
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(keyring->entries()[i].key_id, retired[i + 2]);
  EXPECT_EQ(keyring->entries()[3].list_id, test_id(1));
  EXPECT_EQ(keyring->entries()[4].list_id, test_id(2));
  EXPECT_TRUE(std::ranges::equal(keyring->entries()[2].key.bytes(), k3));
  // The new list keys are not stored here; the sync brings them with the keyring.
  EXPECT_EQ(store::list_keys(ts.store())->size(), 3u);

  // Makes the pending key the vault's master key and clears the pending slot. The two checks below
  // must hold together: a key that was cleared but not adopted would leave the device unable to
  // read the rotated vault.
  ASSERT_TRUE(rotation::finish_revoke(ts.store()));
  EXPECT_FALSE(store::pending_master_key(ts.store()).value());
  EXPECT_TRUE(std::ranges::equal(store::vault(ts.store()).value()->master_key.bytes(), pending_bytes));
}

TEST(PrepareRevoke, WithAnEmptyKeyringRetiresOnlyTheTwoDerivedIds) {
  TempStore ts;
  sign_in(ts);
  const VaultSecrets old = VaultSecrets::load(ts.store()).value().value();
  auto request = rotation::prepare_revoke(ts.store(), typed(passphrase_text), account().recovery, account().prelogin,
                                          account().wrapped);
  ASSERT_TRUE(request);
  // The master and settings ids derive from the master key, so they exist even with no list keys
  // and are retired whenever it is replaced.
  EXPECT_EQ(request->retired_key_ids, (std::vector<KeyId>{old.master_key_id(), old.settings_key_id()}));
  ASSERT_TRUE(rotation::cancel_revoke(ts.store()));
  EXPECT_FALSE(store::pending_master_key(ts.store()).value());
}

TEST(PrepareRevoke, ChecksThePassphraseFirstThenTheRecoveryKeyAndStoresNothingOnRefusal) {
  TempStore ts;
  EXPECT_EQ(error_of(rotation::prepare_revoke(ts.store(), typed(passphrase_text), account().recovery,
                                              account().prelogin, account().wrapped)),
            SyncError::of(Kind::NotSignedIn));
  sign_in(ts);
  std::string malformed = account().recovery;
  // Damages only the last character. A text that is malformed and a valid one from another account
  // give the same error here, WrongRecoveryKey, so callers handle a single case.
  malformed.back() = 'U';
  const struct {
    const char *what;
    std::string_view passphrase;
    std::string recovery;
    SyncError error;
  } cases[] = {
      {"both wrong", "wrong", stranger().recovery, SyncError::of(Kind::WrongPassphrase)},
      {"another account's recovery key", passphrase_text, stranger().recovery, SyncError::of(Kind::WrongRecoveryKey)},
      {"a malformed recovery key", passphrase_text, malformed, SyncError::of(Kind::WrongRecoveryKey)},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(error_of(rotation::prepare_revoke(ts.store(), typed(c.passphrase), c.recovery, account().prelogin,
                                                account().wrapped)),
              c.error)
        << c.what;
    // A pending key left behind by a refusal could later be adopted by finish_revoke although no
    // server ever received its wrappings.
    EXPECT_FALSE(store::pending_master_key(ts.store()).value()) << c.what;
  }
  // mk_pw of another account opens to another key: the passphrase is called wrong.
  api::WrappedKeys mixed = account().wrapped;
  mixed.mk_pw = stranger().wrapped.mk_pw;
  EXPECT_EQ(error_of(rotation::prepare_revoke(ts.store(), typed("another passphrase"), account().recovery,
                                              account().prelogin, mixed)),
            SyncError::of(Kind::WrongPassphrase));
}

TEST(Rotation, FinishWithoutAPendingKeyIsInconsistentAndCancelChangesNothing) {
  TempStore ts;
  EXPECT_EQ(error_of(rotation::finish_revoke(ts.store())), SyncError::of(Kind::NotSignedIn));
  EXPECT_EQ(error_of(rotation::cancel_revoke(ts.store())), SyncError::of(Kind::NotSignedIn));
  sign_in(ts);
  // Finishing needs a pending key and reports Inconsistent without one, while cancelling with
  // nothing pending succeeds. A caller may therefore cancel without first asking whether a
  // rotation was under way.
  EXPECT_EQ(error_of(rotation::finish_revoke(ts.store())), SyncError::of(Kind::Inconsistent));
  EXPECT_TRUE(rotation::cancel_revoke(ts.store()));
  EXPECT_TRUE(std::ranges::equal(store::vault(ts.store()).value()->master_key.bytes(), account().master));
}

// A keyring under `master` as a sync notes one from another device's rotation: sealed for
// `version` in the suite's vault.
RotatedKeyring rotated_under(const MasterKey &master, std::uint64_t version = 1) {
  // The master key is copied because create takes ownership of its key and the caller goes on
  // using the original. The keyring is empty, since what matters here is the key and version it is
  // sealed under.
  auto secrets = VaultSecrets::create(account().session.vault_id.bytes(),
                                      MasterKey(crypto::KeyBox<key_size>::copy_of(master.bytes())), Keyring{});
  EXPECT_TRUE(secrets);
  // seal_keyring takes the base version and seals for the one after it, so the default of 1 passes
  // 0 and a version of 9 passes 8. The version is unsigned, so it must be at least 1.
  auto sealed = seal::seal_keyring(*secrets, version - 1);
  EXPECT_TRUE(sealed);
  return RotatedKeyring{sealed->key_id.bytes(), version, sealed->blob.bytes};
}

// The rekey takes only the master key whose keyring the sync noted, opened under it, never one
// this device held before; anything else is refused and changes nothing.
TEST(Rotation, RekeyTakesOnlyTheNotedRotatedKeyNeverOneHeldBeforeAndRefusesAnOldPassphrase) {
  TempStore ts;
  sign_in(ts);
  const VaultId vault = account().session.vault_id.bytes();
  // Reads the store afresh on each call, so a comparison shows the key as it is after the latest
  // attempt and not one remembered from earlier.
  auto master_now = [&] {
    std::array<std::uint8_t, 32> bytes{};
    std::ranges::copy(store::vault(ts.store()).value()->master_key.bytes(), bytes.begin());
    return bytes;
  };
  EXPECT_EQ(error_of(rotation::rekey_with_passphrase(ts.store(), typed("old"), account().prelogin, account().wrapped)),
            SyncError::of(Kind::WrongPassphrase));

  // Another master key under its passphrase and salt, as a rotation elsewhere wraps one.
  auto other = account::prepare_register("cy@example.com", typed("rotated"), "", "", api::Platform::Macos).value();
  const api::PreloginResponse prelogin{Blob(std::span<const std::uint8_t>(other.request.salt)), other.request.kdf};
  auto rekey_to_other = [&] {
    return rotation::rekey_with_passphrase(ts.store(), typed("rotated"), prelogin, other.request.wrapped_keys);
  };
  RotatedKeyring wrong_version = rotated_under(other.pending.master_key);
  // The blob was sealed for version 1 and is now said to be version 2. The version is part of the
  // authenticated data, so the keyring does not open even though the master key is right.
  wrong_version.version = 2;
  struct Case {
    const char *name;
    std::optional<RotatedKeyring> noted;
  };
  const Case cases[] = {
      {"no keyring noted", std::nullopt},
      {"a keyring under yet another key", rotated_under(MasterKey::generate().value())},
      {"a keyring that does not open at the version given", wrong_version},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(store::set_rotated_keyring(ts.store(), vault, c.noted));
    // In all three cases the passphrase opens mk_pw, so the error is Inconsistent and not
    // WrongPassphrase. Opening the wrapping is not enough, since the noted keyring must also open
    // under the key that came out of it.
    EXPECT_EQ(error_of(rekey_to_other()), SyncError::of(Kind::Inconsistent));
    EXPECT_EQ(master_now(), account().master);
    // The note is still there after a refusal, so a later attempt with the right key can use it.
    EXPECT_EQ(store::rotated_keyring(ts.store()).value(), c.noted);
  }

  ASSERT_TRUE(store::set_rotated_keyring(ts.store(), vault, rotated_under(other.pending.master_key)));
  ASSERT_TRUE(rekey_to_other());
  EXPECT_TRUE(std::ranges::equal(master_now(), other.pending.master_key.bytes()));
  // The note is used up by the successful rekey. Both the earlier key and the new one now count as
  // held, and the check below relies on that.
  EXPECT_FALSE(store::rotated_keyring(ts.store()).value());
  EXPECT_TRUE(store::held_master_key(ts.store(), kdf::derived_key_ids(master_of(account())).first.bytes()).value());
  EXPECT_TRUE(store::held_master_key(ts.store(), kdf::derived_key_ids(other.pending.master_key).first.bytes()).value());

  // Back to the first key, whatever keyring the server shows under it: it was held before.
  ASSERT_TRUE(store::set_rotated_keyring(ts.store(), vault, rotated_under(master_of(account()), 9)));
  EXPECT_EQ(error_of(rotation::rekey_with_passphrase(ts.store(), typed(passphrase_text), account().prelogin,
                                                     account().wrapped)),
            SyncError::of(Kind::Inconsistent));
  EXPECT_TRUE(std::ranges::equal(master_now(), other.pending.master_key.bytes()));
}

TEST(SameKey, ComparesMasterKeyIds) {
  // Two separate objects made from the same bytes, so a comparison by address would fail the test.
  const MasterKey a = master_of(account());
  const MasterKey b = master_of(account());
  const MasterKey c = MasterKey::generate().value();
  EXPECT_TRUE(rotation::same_key(a, b));
  EXPECT_FALSE(rotation::same_key(a, c));
}

// ---- Secrets ------------------------------------------------------------------------------

TEST(AccountSecrets, EveryPassphrasePendingStateAndRecoveryKeyIsWipedOnEveryPath) {
  TempStore ts;
  sign_in(ts);
  (void)stranger();
  const std::string pass(37, 'p');  // a length no other secret has
  // Starts only after the store is signed in and both shared accounts exist, so their wipes are
  // not counted.
  gornbrim::testing::WipeRecorder recorder;
  {
    auto registration = account::prepare_register(email, typed(pass), "", "Mac", api::Platform::Macos);
    ASSERT_TRUE(registration);
  }
  // Exactly one block of 37 bytes means that the passphrase was moved through the flow and not
  // copied. The inner scope has ended by now, so the registration's own secrets have been released
  // as well.
  EXPECT_EQ(recorder.count(pass.size()), 1u) << "the registration's passphrase";
  EXPECT_GE(recorder.count(47), 1u) << "the recovery text";
  EXPECT_GE(recorder.count(16), 1u) << "the recovery key";
  EXPECT_TRUE(recorder.all_zeroed());

  recorder.reset();
  // A 15-byte salt makes the first two flows refuse before deriving anything, which is the path
  // where a passphrase is easiest to forget.
  const api::PreloginResponse bad_salt{Blob(std::vector<std::uint8_t>(15, 1)), {65536, 3, 1}};
  EXPECT_FALSE(account::prepare_login(email, typed(pass), bad_salt, "Mac", api::Platform::Macos));
  EXPECT_FALSE(account::prepare_confirm_passphrase(typed(pass), bad_salt));
  EXPECT_FALSE(
      rotation::prepare_revoke(ts.store(), typed(pass), stranger().recovery, account().prelogin, account().wrapped));
  EXPECT_FALSE(account::prepare_recover_start(email, "0"));
  // One each from prepare_login, prepare_confirm_passphrase and prepare_revoke.
  // prepare_recover_start takes no passphrase and adds none.
  EXPECT_EQ(recorder.count(pass.size()), 3u) << "refused flows wipe their passphrases too";
  EXPECT_TRUE(recorder.all_zeroed());

  recorder.reset();
  {
    auto start = account::prepare_recover_start(email, account().recovery);
    ASSERT_TRUE(start);
    // The stranger's wrapping fails to open after the recovery keys have been derived, so this
    // covers a refusal in the middle of the flow, with secrets already in memory.
    EXPECT_FALSE(account::prepare_recover(std::move(start->pending), account().recovery, stranger().wrapped,
                                          typed(pass), "Mac", api::Platform::Macos));
  }
  EXPECT_EQ(recorder.count(pass.size()), 1u);
  EXPECT_GE(recorder.count(16), 1u) << "the parsed recovery key";
  EXPECT_GE(recorder.count(32), 4u) << "kek_rk, the recovery auth key and their copies";
  EXPECT_TRUE(recorder.all_zeroed());
}

// Unlike error_of, this treats success as an ordinary result and returns nothing for it, so one
// table can hold flows that succeed beside flows that are refused.
template <class T>
std::optional<SyncError> outcome(const std::expected<T, SyncError> &result) {
  return result ? std::nullopt : std::optional(result.error());
}

// Fails every request of the random source for a wrapping's or a seal's nonce.
int nonceless_source(void *buffer, std::size_t length) { return length == 24 ? -1 : getentropy(buffer, length); }

TEST(AccountSecrets, EveryRefusalAfterTheKeysWereMadeWipesThem) {
  (void)account();
  const std::string pass(37, 'p');
  std::array<std::uint8_t, key_size> stray_key{};
  // A key that wraps nothing in the suite. Used as the passphrase's key it makes finish_login fail
  // at mk_pw without the cost of a real derivation.
  stray_key.fill(0x5a);
  const api::PreloginResponse bad_salt{Blob(std::vector<std::uint8_t>(15, 1)), {65536, 3, 1}};
  const auto other_vault = [] {
    api::Session session = account().session;
    RecordId::Bytes vault{};
    // The suite's vault id is filled with 0x70, so 0x71 makes this session belong to a different
    // account while the rest of it stays valid.
    vault.fill(0x71);
    session.vault_id = RecordId(vault);
    return session;
  }();
  // Describes one flow, its expected outcome and the wipes it must cause. The passphrase count is
  // exact, while the key and signing-key counts are lower bounds, so extra temporary copies are
  // allowed as long as they are wiped.
  struct Path {
    const char *what;
    bool signed_in;
    std::function<std::optional<SyncError>(Store &)> run;
    std::optional<SyncError> error;  // none: it succeeds
    std::size_t passphrases;         // blocks of `pass`'s length, or the account's passphrase's
    std::size_t keys;                // 32-byte blocks at least: keys, seeds, the row's copies
    std::size_t signing_keys;
  };
  const Path paths[] = {
      {"finish_login: mk_pw does not open", false,
       [&](Store &store) {
         account::PendingLogin pending{email, Kek(crypto::KeyBox<key_size>::copy_of(stray_key)),
                                       DeviceKey::generate().value()};
         return outcome(account::finish_login(store, "https://sync.example", std::move(pending), account().session));
       },
       SyncError::of(Kind::VaultKeysMismatch), 0, 3, 1},
      {"finish: the store holds another account", true,
       [&](Store &store) {
         return outcome(account::finish(
             store, "https://sync.example",
             account::PendingAccount{email, master_of(account()), DeviceKey::generate().value()}, other_vault));
       },
       SyncError::from_store(StoreError::of(StoreError::Code::OtherAccount)), 0, 6, 1},
      {"cancel_revoke", true, [](Store &store) { return outcome(rotation::cancel_revoke(store)); }, std::nullopt, 0, 4,
       0},
      {"prepare_revoke: the nonce fails after the new master key", true,
       [&](Store &store) {
         // Requests for 24 bytes now fail and other sizes still work. The new 32-byte master key
         // is therefore made, and the flow stops at the first nonce with its keys already in
         // memory.
         crypto::random::set_source_for_testing(&nonceless_source);
         auto refused = rotation::prepare_revoke(store, typed(passphrase_text), account().recovery, account().prelogin,
                                                 account().wrapped);
         // Put back before the result is examined, since the source is shared by the whole process
         // and the next path signs in with fresh keys.
         crypto::random::set_source_for_testing(nullptr);
         return outcome(refused);
       },
       crypto(CryptoError::Rng), 1, 24, 0},
      {"prepare_change_passphrase: a bad salt", true,
       [&](Store &store) {
         // Both the current and the new passphrase have 37 bytes, hence the expected count of 2.
         // The new one has to be wiped too, although the bad salt stops the flow before it is
         // used.
         return outcome(account::prepare_change_passphrase(store, typed(pass), bad_salt, typed(pass)));
       },
       SyncError::of(Kind::Inconsistent), 2, 7, 0},
      {"prepare_reset_passphrase: signed out", false,
       [&](Store &store) { return outcome(account::prepare_reset_passphrase(store, "1", typed(pass), 1)); },
       SyncError::of(Kind::NotSignedIn), 1, 0, 0},
      {"rekey_with_passphrase: a bad salt", true,
       [&](Store &store) {
         return outcome(rotation::rekey_with_passphrase(store, typed(pass), bad_salt, account().wrapped));
       },
       SyncError::of(Kind::Inconsistent), 1, 4, 0},
  };
  for (const Path &path : paths) {
    SCOPED_TRACE(path.what);
    TempStore ts;
    // Signing in happens before the recorder exists, so the keys it creates and wipes do not help
    // a path reach its minimum.
    if (path.signed_in) sign_in(ts);
    gornbrim::testing::WipeRecorder recorder;
    EXPECT_EQ(path.run(ts.store()), path.error);
    // The two lengths, 37 and 28, are added because a path uses one passphrase or the other. The
    // prepare_revoke path needs the account's real one to get past the passphrase check, and the
    // others that take a passphrase use `pass`.
    EXPECT_EQ(recorder.count(pass.size()) + recorder.count(passphrase_text.size()), path.passphrases);
    EXPECT_GE(recorder.count(key_size), path.keys);
    EXPECT_GE(recorder.count(64), path.signing_keys);
    EXPECT_TRUE(recorder.all_zeroed());
  }
}

}  // namespace account_test
}  // namespace gornbrim::sync
