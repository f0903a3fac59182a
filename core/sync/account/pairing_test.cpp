// Device pairing without a server: the session both devices derive, the new device's side through
// every message it can meet, the existing device's scan and approval on a real signed-in store,
// and the wiping of every key on success, on each failure and on cancel.
#include "core/sync/account/pairing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "core/crypto/ed25519.h"
#include "core/storage/store.h"
#include "core/sync/account/account.h"
#include "core/sync/keys/kdf.h"
#include "core/sync/run/vault_secrets.h"
#include "tests/support/hex.h"
#include "tests/support/random_source.h"
#include "tests/support/temp_store.h"
#include "tests/support/wipe_recorder.h"

namespace gornbrim::sync {
namespace pairing_test {

using gornbrim::testing::TempStore;
using gornbrim::testing::WipeRecorder;
using Kind = SyncError::Kind;
using Bytes = std::vector<std::uint8_t>;
using PublicKey = crypto::x25519::PublicKey;

// Used both for the signed-in account and as the default address of the key messages, so the
// address that arrives on the new device can be compared with the one stored.
const std::string email = "ana@example.com";
constexpr std::string_view passphrase_text = "correct horse battery staple";

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t *>(text.data()), text.size()};
}
Bytes bytes_from(std::string_view text) { return Bytes(text.begin(), text.end()); }
std::string text_of(std::span<const std::uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

// `approve` takes its passphrase by value and uses it up, so each call in the tests is given a new
// one from here.
Passphrase typed(std::string_view text) { return Passphrase::create(std::string(text)); }

// Reading error() of a result that holds a value is undefined, so an unexpected success is
// recorded as a test failure and a filler error is returned to let the test go on.
template <class T>
SyncError error_of(const std::expected<T, SyncError> &result) {
  EXPECT_FALSE(result.has_value());
  return result ? SyncError::of(Kind::NotSignedIn) : result.error();
}

// The text must decode to 32 bytes: fewer leave zeros at the end, more would be written past the
// array.
PublicKey key_from_hex(std::string_view hex) {
  PublicKey key{};
  const Bytes b = gornbrim::testing::from_hex(hex);
  std::ranges::copy(b, key.begin());
  return key;
}

// Peer keys whose X25519 result is all zeros: zero, one, p (which reduces to zero) and a point of
// order 8 (RFC 7748's list of points to refuse, as libsodium keeps it).
const std::vector<std::pair<std::string, PublicKey>> &low_order_keys() {
  // The hex is in X25519's little-endian order, so a leading 01 is u = 1, and ed, then ff bytes,
  // then 7f is 2^255 - 19, the prime p itself.
  static const std::vector<std::pair<std::string, PublicKey>> keys{
      {"zero", PublicKey{}},
      {"u = 1", key_from_hex("0100000000000000000000000000000000000000000000000000000000000000")},
      {"u = p", key_from_hex("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f")},
      {"order 8", key_from_hex("e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800")},
  };
  return keys;
}

// A master key with known bytes that takes nothing from the entropy source, so it neither disturbs
// a counted sequence of draws nor fails with it.
MasterKey master_from(std::uint8_t fill) {
  std::array<std::uint8_t, key_size> bytes{};
  bytes.fill(fill);
  return MasterKey::from_bytes(bytes);
}

// Lengths count as well: a span that is only the beginning of the other is not the same.
bool same(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) { return std::ranges::equal(a, b); }

// Both derivations of one pairing, from each side's own key.
struct Pair {
  PairingKey new_device = PairingKey::generate().value();
  PairingKey existing = PairingKey::generate().value();

  // The two derivations differ in their first two arguments, own secret and peer key. The last two
  // stay in role order, new device first, or the salts would not match.
  std::expected<PairingSession, CryptoError> on_new() const {
    return PairingSession::derive(new_device, existing.public_key(), new_device.public_key(), existing.public_key());
  }
  std::expected<PairingSession, CryptoError> on_existing() const {
    return PairingSession::derive(existing, new_device.public_key(), new_device.public_key(), existing.public_key());
  }
};

std::string hello_text(const PublicKey &key) {
  return text_of(pairing::encode(api::PairHello{.pairing_key = key}).value());
}

// The new device after the existing device's scan: the scanned side, and the new side fed its
// hello.
struct Scanned {
  // The fields come from a finished first exchange: `existing` and `side` already hold the same
  // session, `hello` is the message that fixed it, and `code` is what `side` reported for it.
  ExistingSide existing;
  std::string hello;
  NewDeviceSide side;
  std::string code;
};
// Plays the exchange up to the point where the user would compare codes: start, QR text, scan,
// hello. Tests of key messages and repeated hellos begin from here.
Scanned scanned(std::string_view name = "Ana's Phone", api::Platform platform = api::Platform::Android) {
  auto side = NewDeviceSide::start(name, platform).value();
  auto scan = ExistingSide::scan(api::encode(side.pair_qr()).value()).value();
  // The time does not matter for a hello; `receive` uses it only when a key message leads to a
  // signed login.
  auto step = NewDeviceSide::receive(std::move(side), scan.hello, 1);
  // The streamed part is evaluated only when the check fails, so error() is not read from a step
  // that succeeded.
  EXPECT_TRUE(step) << message(step.error());
  auto &waiting = std::get<PairStep::Waiting>(step->step);
  // The code is a field next to the side, not inside it, so it can still be read once the side has
  // been moved out.
  return Scanned{std::move(scan.side), text_of(scan.hello), std::move(waiting.side), waiting.code};
}

// Builds the message without a store or a passphrase, which lets a test pick the session, the
// master key and the address independently, mismatched ones included.
std::string key_message(const PairingSession &session, const MasterKey &master, std::string_view to = email) {
  auto wrapped = session.wrap_master_key(master).value();
  return text_of(pairing::encode(api::PairKey{.wrapped_mk = Blob(wrapped), .email = std::string(to)}).value());
}

// ---- Sessions ----

TEST(PairingSessions, BothSidesDeriveOneCodeAndPairKeyAndUnwrapEachOthersKeys) {
  // The keys are random, and about one code in ten starts with a zero, so twenty rounds are likely
  // to meet a code whose length depends on the padding.
  for (int round = 0; round < 20; ++round) {
    Pair pair;
    auto on_new = pair.on_new();
    auto on_existing = pair.on_existing();
    ASSERT_TRUE(on_new && on_existing);
    EXPECT_EQ(on_new->code(), on_existing->code());
    EXPECT_TRUE(same(on_new->pair_key(), on_existing->pair_key()));
    ASSERT_EQ(on_new->code().size(), 6u);
    EXPECT_TRUE(std::ranges::all_of(on_new->code(), [](char c) { return c >= '0' && c <= '9'; }));

    const MasterKey master = MasterKey::generate().value();
    auto first = on_existing->wrap_master_key(master);
    auto second = on_existing->wrap_master_key(master);
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second) << "each wrap draws a fresh nonce";
    // Both wrappings have to open on the other device, although they differ in their bytes.
    for (const auto &wrapped : {*first, *second}) {
      auto unwrapped = on_new->unwrap_master_key(wrapped);
      ASSERT_TRUE(unwrapped);
      EXPECT_TRUE(same(unwrapped->bytes(), master.bytes()));
    }
  }
}

TEST(PairingSessions, TheSaltIsTakenInRoleOrder) {
  Pair pair;
  auto in_order = pair.on_new();
  // The keys of the exchange stay as they were and only the halves of the salt change places. The
  // shared secret is therefore the same, and a different pair key can come only from the order.
  auto swapped = PairingSession::derive(pair.new_device, pair.existing.public_key(), pair.existing.public_key(),
                                        pair.new_device.public_key());
  ASSERT_TRUE(in_order && swapped);
  EXPECT_FALSE(same(in_order->pair_key(), swapped->pair_key()));
}

TEST(PairingSessions, TheCodeIsTheLastSixDecimalDigitsOfTheBigEndianCodeBytes) {
  struct Case {
    std::string hex;
    std::string code;
  };
  // 0xf4240 is 1,000,000, so the cases next to it show the turn from 999999 to 000000. All bits
  // set is 18446744073709551615, which ends in 551615. A leading 01 is 2^56, or 72057594037927936,
  // ending in 927936; read from the other end it would be 1 and give 000001.
  for (const Case &c : std::initializer_list<Case>{{"00000000000f426a", "000042"},
                                                   {"0000000000000000", "000000"},
                                                   {"00000000000f423f", "999999"},
                                                   {"00000000000f4240", "000000"},
                                                   {"ffffffffffffffff", "551615"},
                                                   {"0100000000000000", "927936"}}) {
    SCOPED_TRACE(c.hex);
    const Bytes b = gornbrim::testing::from_hex(c.hex);
    // The fixed-size span is built from pointer and length, as a vector's size is not part of its
    // type. Each hex text in the table must therefore be 16 digits long.
    EXPECT_EQ(pairing::comparison_code(std::span<const std::uint8_t, 8>(b.data(), 8)), c.code);
  }
}

TEST(PairingSessions, LowOrderPeerKeysFailWithKeyDerivationFailed) {
  const PairingKey own = PairingKey::generate().value();
  for (const auto &[name, key] : low_order_keys()) {
    SCOPED_TRACE(name);
    // The refused key stands both as the peer and as the existing device, the same places a
    // hello's key takes in `receive`.
    auto session = PairingSession::derive(own, key, own.public_key(), key);
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error(), CryptoError::Kdf);
    EXPECT_EQ(message(session.error()), "key derivation failed");
  }
}

TEST(PairingSessions, AnotherSessionOrAnotherPurposeDoesNotUnwrap) {
  Pair pair, other;
  auto on_new = pair.on_new();
  auto on_existing = pair.on_existing();
  // This session comes from two other key pairs, so its shared secret and its salt both differ
  // from those of `on_new`.
  auto stranger = other.on_existing();
  ASSERT_TRUE(on_new && on_existing && stranger);
  const MasterKey master = MasterKey::generate().value();

  auto foreign = stranger->wrap_master_key(master).value();
  auto opened = on_new->unwrap_master_key(foreign);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), CryptoError::Decrypt);
  EXPECT_EQ(message(opened.error()), "decryption failed");
  // The key is the right one here and only the purpose differs, which leaves the purpose as the
  // sole reason for the failure.
  auto as_passphrase_wrap = wrap::wrap_master_key(on_existing->pair_key(), master, WrapPurpose::MkPw).value();
  EXPECT_EQ(on_new->unwrap_master_key(as_passphrase_wrap).error(), CryptoError::Decrypt);
  auto wrapped = on_existing->wrap_master_key(master).value();
  // One byte short of the 73 is reported as Malformed, where the two cases above reach decryption
  // and fail there.
  EXPECT_EQ(on_new->unwrap_master_key(std::span(wrapped).first(72)).error(), CryptoError::Malformed);
}

TEST(PairingKeys, TwoKeysDifferAndAFailingSourceGivesRng) {
  auto a = PairingKey::generate();
  auto b = PairingKey::generate();
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->public_key(), b->public_key());
  // Entropy fails from here to the end of the scope, so the two keys that must succeed are made
  // before it.
  gornbrim::testing::FailingRandom failing;
  EXPECT_EQ(PairingKey::generate().error(), CryptoError::Rng);
}

// ---- The new device ----

TEST(NewDeviceSides, TwoStartsGiveDifferentSessionsAndKeys) {
  auto a = NewDeviceSide::start("Mac", api::Platform::Macos);
  auto b = NewDeviceSide::start("Mac", api::Platform::Macos);
  ASSERT_TRUE(a && b);
  // Both sides were given the same name and platform, so what differs below comes from the entropy
  // source.
  EXPECT_NE(a->pair_qr().session, b->pair_qr().session);
  EXPECT_NE(a->pair_qr().pairing_key, b->pair_qr().pairing_key);
  EXPECT_NE(a->pair_qr().device_key, b->pair_qr().device_key);
  // Before a hello there is no peer key, hence no session and no code to show.
  EXPECT_FALSE(a->session().has_value());
}

TEST(NewDeviceSides, TheSessionTextIsTwoVersion4UuidsInLowercaseHex) {
  for (int round = 0; round < 50; ++round) {
    auto side = NewDeviceSide::start("Mac", api::Platform::Macos);
    ASSERT_TRUE(side);
    const std::string &text = side->pair_qr().session;
    SCOPED_TRACE(text);
    ASSERT_TRUE(pairing::is_session_text(text));
    // In 32 digits without dashes the version sits at index 12 and the variant at index 16, whose
    // top bits 10 leave 8, 9, a or b. The second UUID starts at 32, which gives 44 and 48.
    for (std::size_t at : {12u, 44u}) EXPECT_EQ(text[at], '4');
    for (std::size_t at : {16u, 48u}) EXPECT_NE(std::string_view("89ab").find(text[at]), std::string_view::npos);
  }
}

TEST(NewDeviceSides, TheQrCarriesVersionOneAndTheKeysTheSideUses) {
  gornbrim::testing::CountingRandom draws(0x20);  // the pairing key draws first
  auto side = NewDeviceSide::start("Ana\u2019s Mac", api::Platform::Macos);
  ASSERT_TRUE(side);
  draws.restart(0x20);
  // After the rewind the source repeats the bytes `start` drew first, so this key equals the
  // side's hidden pairing key, and its public half is what the QR must show.
  const PairingKey same_draw = PairingKey::generate().value();
  const api::PairQr qr = side->pair_qr();
  EXPECT_EQ(qr.v, 1);
  EXPECT_EQ(qr.pairing_key, same_draw.public_key());
  EXPECT_EQ(qr.name, "Ana\u2019s Mac");
  EXPECT_EQ(qr.platform, api::Platform::Macos);

  // Through a scan and a key message to the login, whose key is the QR's device key.
  auto scan = ExistingSide::scan(api::encode(qr).value());
  ASSERT_TRUE(scan);
  auto waiting = NewDeviceSide::receive(std::move(*side), scan->hello, 0);
  ASSERT_TRUE(waiting);
  auto &next = std::get<PairStep::Waiting>(waiting->step);
  // Equal codes mean that both sides reached the same session through the QR text and the hello
  // alone.
  EXPECT_EQ(next.code, scan->side.session().code());
  const MasterKey master = master_from(0x33);
  auto done = NewDeviceSide::receive(std::move(next.side), bytes_of(key_message(scan->side.session(), master)), 0);
  ASSERT_TRUE(done);
  EXPECT_EQ(std::get<PairingDone>(done->step).public_key, qr.device_key);
}

TEST(NewDeviceSides, APayloadThatIsNotOnePairPayloadEndsTheSideAsInconsistent) {
  const std::string good_key = hello_text(PairingKey::generate().value().public_key());
  // This payload and the next are well formed except for the key, one byte too short and one too
  // long, so the refusal comes from the key's length.
  const std::string key31 = R"({"t":"hello","pairing_key":")" + serialize_bytes(Bytes(31, 7)) + R"("})";
  const std::string key33 = R"({"t":"hello","pairing_key":")" + serialize_bytes(Bytes(33, 7)) + R"("})";
  // A complete key message whose mistake is its timing: the side it is sent to has seen no hello
  // and has no pair key to open it with.
  const std::string early_key = key_message(Pair().on_new().value(), master_from(1));
  struct Case {
    std::string name;
    std::string payload;
  };
  for (const Case &c : std::initializer_list<Case>{{"empty object", "{}"},
                                                   {"empty", ""},
                                                   {"tag Hello", R"({"t":"Hello","pairing_key":"AAAA"})"},
                                                   {"hello then text", good_key + " x"},
                                                   {"two hellos", good_key + good_key},
                                                   {"31-byte key", key31},
                                                   {"33-byte key", key33},
                                                   {"key message before any hello", early_key}}) {
    SCOPED_TRACE(c.name);
    // `receive` uses up the side it is given, and a failure does not hand it back, so each case
    // starts its own.
    auto side = NewDeviceSide::start("Mac", api::Platform::Macos).value();
    auto step = NewDeviceSide::receive(std::move(side), bytes_of(c.payload), 0);
    EXPECT_EQ(error_of(step), SyncError::of(Kind::Inconsistent));
    EXPECT_EQ(message(error_of(step)), "server response is inconsistent");
  }
  // White space around the one value is fine.
  auto side = NewDeviceSide::start("Mac", api::Platform::Macos).value();
  // Only white space may surround the value; the same hello followed by an x is refused in the
  // table above.
  EXPECT_TRUE(NewDeviceSide::receive(std::move(side), bytes_of(" \n" + good_key + "\t "), 0));
}

TEST(NewDeviceSides, ALowOrderHelloKeyFailsWithKeyDerivationFailed) {
  for (const auto &[name, key] : low_order_keys()) {
    SCOPED_TRACE(name);
    auto side = NewDeviceSide::start("Mac", api::Platform::Macos).value();
    auto step = NewDeviceSide::receive(std::move(side), bytes_of(hello_text(key)), 0);
    // A 32-byte key makes a readable payload, so the failure comes from the derivation and is a
    // Crypto error, not Inconsistent as for a malformed message.
    EXPECT_EQ(error_of(step), SyncError::from_crypto(CryptoError::Kdf));
    EXPECT_EQ(message(error_of(step)), "crypto: key derivation failed");
  }
}

TEST(NewDeviceSides, TheFirstHelloFixesTheSessionAndAnotherOneEndsThePairing) {
  auto s = scanned();
  const MasterKey master = master_from(0x44);

  // The same hello again, even written differently, changes nothing.
  auto again = NewDeviceSide::receive(std::move(s.side), bytes_of("  " + s.hello), 0);
  // The two added spaces change the payload's bytes but not the key in it, and the side compares
  // keys.
  ASSERT_TRUE(again);
  auto &waiting = std::get<PairStep::Waiting>(again->step);
  EXPECT_EQ(waiting.code, s.code);

  // Someone else's hello after the codes were compared: the pairing ends.
  auto swapped = NewDeviceSide::receive(std::move(waiting.side),
                                        bytes_of(hello_text(PairingKey::generate().value().public_key())), 0);
  // The refusal also consumed the side that held the compared session, so the last part needs a
  // pairing of its own.
  EXPECT_EQ(error_of(swapped), SyncError::of(Kind::Inconsistent));

  // After a repeated hello the side still holds the session the user compared: its key message opens.
  auto t = scanned();
  auto repeated = NewDeviceSide::receive(std::move(t.side), bytes_of(t.hello), 0);
  ASSERT_TRUE(repeated);
  auto done = NewDeviceSide::receive(std::move(std::get<PairStep::Waiting>(repeated->step).side),
                                     bytes_of(key_message(t.existing.session(), master)), 0);
  ASSERT_TRUE(done);
  EXPECT_TRUE(same(std::get<PairingDone>(done->step).master_key.bytes(), master.bytes()));
}

TEST(NewDeviceSides, AKeyThatDoesNotUnwrapGivesVaultKeysDoNotMatch) {
  const MasterKey master = master_from(0x55);
  auto wrapped = scanned().existing.session().wrap_master_key(master).value();  // another pairing's session
  auto changed = wrapped;
  // One flipped bit in the middle of the 73 bytes leaves the length as it was.
  changed[40] ^= 1;
  struct Case {
    std::string name;
    Bytes wrapped_mk;
  };
  // The first three have a length other than 73 and the last two fail to open. The caller must get
  // the same error for all of them.
  for (const Case &c :
       std::initializer_list<Case>{{"72 bytes", Bytes(72, 1)},
                                   {"74 bytes", Bytes(74, 1)},
                                   {"empty", Bytes{}},
                                   {"another session", Bytes(wrapped.begin(), wrapped.end())},
                                   {"another session, changed", Bytes(changed.begin(), changed.end())}}) {
    SCOPED_TRACE(c.name);
    auto s = scanned();
    const std::string payload =
        text_of(pairing::encode(api::PairKey{.wrapped_mk = Blob(c.wrapped_mk), .email = email}).value());
    auto step = NewDeviceSide::receive(std::move(s.side), bytes_of(payload), 0);
    EXPECT_EQ(error_of(step), SyncError::of(Kind::VaultKeysMismatch));
    EXPECT_EQ(message(error_of(step)), "vault keys do not match");
  }
  // This time the wrapping is made by the matching session, so the flipped bit alone keeps it from
  // opening.
  auto s = scanned();
  auto own = s.existing.session().wrap_master_key(master).value();
  own[40] ^= 1;
  const std::string payload = text_of(pairing::encode(api::PairKey{.wrapped_mk = Blob(own), .email = email}).value());
  EXPECT_EQ(error_of(NewDeviceSide::receive(std::move(s.side), bytes_of(payload), 0)),
            SyncError::of(Kind::VaultKeysMismatch));
}

TEST(NewDeviceSides, TheLoginIsSignedOverTheDeviceLoginMessageAtTheGivenTime) {
  const MasterKey master = master_from(0x66);
  // Besides an ordinary time these are values a clock would hardly give: zero, a negative one and
  // the smallest possible. The side signs the time it is handed without judging its range.
  for (std::int64_t when :
       {std::int64_t{1767225600123}, std::int64_t{0}, std::int64_t{-1}, std::numeric_limits<std::int64_t>::min()}) {
    SCOPED_TRACE(when);
    auto s = scanned();
    // Capitals and a trailing space would show any trimming or lowercasing on the way.
    const std::string key = key_message(s.existing.session(), master, "Ana@Example.com ");
    auto step = NewDeviceSide::receive(std::move(s.side), bytes_of(key), when);
    ASSERT_TRUE(step);
    const PairingDone &done = std::get<PairingDone>(step->step);
    EXPECT_EQ(done.timestamp_ms, when);
    EXPECT_EQ(done.email, "Ana@Example.com ") << "carried as it came";
    EXPECT_TRUE(same(done.master_key.bytes(), master.bytes()));
    EXPECT_EQ(done.device.public_key(), done.public_key);
    const crypto::SecretBuffer login = api::device_login_message(done.public_key, when);
    // The wipe tests rely on this size: they recognise the login message among the wiped buffers
    // by its 64 bytes.
    ASSERT_EQ(login.size(), 64u);
    EXPECT_TRUE(crypto::ed25519::verify(done.public_key, login.span(), done.signature));
    // One millisecond more must break the signature, which shows that the time is part of what is
    // signed. Adding one cannot overflow for the values in this list.
    EXPECT_FALSE(crypto::ed25519::verify(done.public_key, api::device_login_message(done.public_key, when + 1).span(),
                                         done.signature));
  }
}

// A source that fails from its nth request on.
struct FailingFrom {
  // The source is installed as a function without captures, so its counter has to be static. Two
  // of these objects alive at once would share it.
  static inline int left = 0;
  explicit FailingFrom(int n) {
    left = n;
    crypto::random::set_source_for_testing([](void *buffer, std::size_t length) {
      // `left` is the number of requests still served. With n = 2 the first two are filled and the
      // third returns -1, as does each one after it.
      if (left-- <= 0) return -1;
      std::fill_n(static_cast<std::uint8_t *>(buffer), length, std::uint8_t{0x5a});
      return 0;
    });
  }
  // Taking the source out again keeps the tests that follow from drawing from it.
  ~FailingFrom() { crypto::random::set_source_for_testing(nullptr); }
};

TEST(NewDeviceSides, AFailingEntropySourceFailsTheStartAndWipesWhatWasDrawn) {
  for (int n : {0, 1, 2, 3}) {  // the pairing key, the device key, either half of the session text
    SCOPED_TRACE(n);
    // Started before the side exists, so that keys dropped by an early return inside `start` are
    // counted too.
    WipeRecorder recorder;
    {
      FailingFrom failing(n);
      auto side = NewDeviceSide::start("Mac", api::Platform::Macos);
      EXPECT_EQ(error_of(side), SyncError::from_crypto(CryptoError::Rng));
      EXPECT_EQ(message(error_of(side)), "crypto: system random number generator failed");
    }
    // With n = 0 the first draw fails, yet its box already exists and is wiped: one. From n = 1 on
    // the device seed's box is added: two. The 64-byte signing key exists only once the seed has
    // been drawn, so it appears from n = 2.
    EXPECT_EQ(recorder.count(32), n >= 1 ? 2u : 1u) << "the pairing key and the device seed";
    EXPECT_EQ(recorder.count(64), n >= 2 ? 1u : 0u) << "the device's signing key";
    EXPECT_TRUE(recorder.all_zeroed());
  }
}

// ---- The existing device ----

std::string qr_text(std::string_view replace = {}, std::string_view with = {}) {
  // The text is made once and kept. Tests decode it, build search strings from its keys and then
  // ask for it again with a replacement; a new QR on each call would hold other keys and the
  // search would miss.
  static const std::string text =
      api::encode(NewDeviceSide::start("Mac", api::Platform::Macos).value().pair_qr()).value();
  if (replace.empty()) return text;
  std::string out = text;
  const auto at = out.find(replace);
  // A pattern that is not found is named here; the replace after it then throws std::out_of_range,
  // as its position is npos.
  EXPECT_NE(at, std::string::npos) << replace;
  return out.replace(at, replace.size(), with);
}

TEST(ExistingSides, ScanTakesOnlyAVersionOneQrWithFullKeysAndAHexSession) {
  const auto qr = api::decode<api::PairQr>(qr_text()).value();
  // These strings must match the writer's output to the letter, quotes and missing spaces
  // included, because `qr_text` searches for them as plain text.
  const std::string session = R"("session":")" + qr.session + R"(")";
  const std::string device_key = R"("device_key":")" + serialize_bytes(qr.device_key) + R"(")";
  struct Case {
    std::string name;
    std::string text;
    bool ok;
  };
  const std::string upper = [&] {
    std::string s = qr.session;
    std::ranges::transform(s, s.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
    return s;
  }();
  // The extra key holds a "v" of 2 inside it, which must not be mistaken for the version at the
  // top. The path case is 60 digits and the four characters /../, 64 in all, so the length is
  // right and only the check of the characters can refuse it.
  for (const Case &c : std::initializer_list<Case>{
           {"as written", qr_text(), true},
           {"an extra key", qr_text(R"("v":1,)", R"("v":1,"extra":{"v":2},)"), true},
           {"v 2", qr_text(R"("v":1)", R"("v":2)"), false},
           {"v 0", qr_text(R"("v":1)", R"("v":0)"), false},
           {"33-byte device key", qr_text(device_key, R"("device_key":")" + serialize_bytes(Bytes(33, 1)) + R"(")"),
            false},
           {"empty text", "", false},
           {"trailing text", qr_text() + "x", false},
           {"no name", qr_text(R"(,"name":"Mac")", ""), false},
           {"uppercase session", qr_text(session, R"("session":")" + upper + R"(")"), false},
           {"63-character session", qr_text(session, R"("session":")" + qr.session.substr(1) + R"(")"), false},
           {"65-character session", qr_text(session, R"("session":")" + qr.session + R"(0")"), false},
           {"a path in the session", qr_text(session, R"("session":")" + qr.session.substr(0, 60) + R"(/../")"), false},
           {"empty session", qr_text(session, R"("session":"")"), false},
       }) {
    SCOPED_TRACE(c.name);
    auto scan = ExistingSide::scan(c.text);
    EXPECT_EQ(scan.has_value(), c.ok);
    // Each refusal reads the same to the caller, whichever rule the text broke.
    if (!c.ok) {
      EXPECT_EQ(message(error_of(scan)), "server response is inconsistent");
    }
  }
}

TEST(ExistingSides, ScanRefusesALowOrderPairingKeyAndAFailingSource) {
  const auto qr = api::decode<api::PairQr>(qr_text()).value();
  const std::string pairing_key = R"("pairing_key":")" + serialize_bytes(qr.pairing_key) + R"(")";
  for (const auto &[name, key] : low_order_keys()) {
    SCOPED_TRACE(name);
    // Only the pairing key is replaced, so the text still passes the version and session checks
    // and fails in the derivation.
    auto scan = ExistingSide::scan(qr_text(pairing_key, R"("pairing_key":")" + serialize_bytes(key) + R"(")"));
    EXPECT_EQ(error_of(scan), SyncError::from_crypto(CryptoError::Kdf));
  }
  gornbrim::testing::FailingRandom failing;
  // The text was made at the first call above, while entropy still worked, and is only returned
  // here. The draw that fails is therefore the one for the scan's own key.
  EXPECT_EQ(error_of(ExistingSide::scan(qr_text())), SyncError::from_crypto(CryptoError::Rng));
}

TEST(ExistingSides, TheHelloIsCompactAndGivesTheNewDeviceTheSameCode) {
  auto s = scanned();
  EXPECT_EQ(s.code, s.existing.session().code());
  // The 32 key bytes become 44 base64 characters, eleven groups of four with the padding. An exact
  // total leaves no room for white space or further members.
  ASSERT_EQ(s.hello.size(), std::string(R"({"t":"hello","pairing_key":""})").size() + 44);
  EXPECT_TRUE(s.hello.starts_with(R"({"t":"hello","pairing_key":")")) << s.hello;
  EXPECT_TRUE(same(s.side.session()->pair_key(), s.existing.session().pair_key()));
}

TEST(PairingEncoding, WritesTheTagFirstWithoutWhiteSpace) {
  const Bytes wrapped(73, 0);
  auto key = pairing::encode(api::PairKey{.wrapped_mk = Blob(wrapped), .email = "a@b.c"});
  ASSERT_TRUE(key);
  EXPECT_EQ(text_of(*key), R"({"t":"key","wrapped_mk":")" + serialize_bytes(wrapped) + R"(","email":"a@b.c"})");
  // The byte 0xff does not occur in UTF-8, so the address cannot be written as JSON.
  EXPECT_EQ(error_of(pairing::encode(api::PairKey{.email = "\xff"})), SyncError::of(Kind::Inconsistent));
}

// A store signed in to an account whose master key is known, as device 1.
struct SignedIn {
  TempStore ts;
  // Has the same bytes as the key handed to `finish` below, which takes that one over; this one
  // stays for comparison.
  MasterKey master = master_from(0x77);
  // A salt and parameters that approval accepts. The refusal test goes just below them, with 15
  // salt bytes in place of 16 and 2 in place of 3.
  api::PreloginResponse prelogin{Blob(Bytes(16, 0x16)), {65536, 3, 1}};

  SignedIn() {
    // Stands for the server's answer to the sign-in; the test for the second device uses the same
    // vault id with another device.
    api::Session session{.vault_id = RecordId(RecordId::Bytes{1, 2, 3}),
                         .device_id = RecordId(RecordId::Bytes{4, 5, 6}),
                         .device_index = 1,
                         .access_token = "access",
                         .refresh_token = "refresh",
                         .wrapped_keys = {}};
    auto done =
        account::finish(ts.store(), "https://sync.example",
                        account::PendingAccount{email, master_from(0x77), DeviceKey::generate().value()}, session);
    EXPECT_TRUE(done) << message(done.error());
  }
};

// Uses the same derivation as `approve`, so a comparison with it shows that the right key reached
// the request, not that the derivation itself is correct.
AuthKey auth_key_of(std::string_view passphrase, const api::PreloginResponse &prelogin) {
  return std::move(account::passphrase_keys(typed(passphrase), prelogin).value().auth_key);
}

TEST(ExistingSides, ApprovalCarriesTheAuthKeyTheSealedNameAndTheMasterKeyForTheNewDevice) {
  SignedIn account;
  auto s = scanned("Ana's Phone", api::Platform::Android);
  auto first = s.existing.approve(account.ts.store(), typed(passphrase_text), account.prelogin);
  // The second call uses the same unchanged side, as a caller would after the server refused the
  // first approval.
  auto second = s.existing.approve(account.ts.store(), typed(passphrase_text), account.prelogin);
  ASSERT_TRUE(first && second) << message(error_of(first));

  const AuthKey expected = auth_key_of(passphrase_text, account.prelogin);
  EXPECT_TRUE(same(first->request.auth_key.bytes(), expected.bytes()));
  EXPECT_TRUE(same(second->request.auth_key.bytes(), expected.bytes()));
  EXPECT_EQ(first->request.device.public_key, s.existing.pair_qr().device_key);
  EXPECT_EQ(first->request.device.platform, api::Platform::Android);
  // Opening the name with the account's master key shows which key sealed it; the pair key plays
  // no part in the request.
  EXPECT_EQ(account::open_device_name(account.master, first->request.device.name.span()), "Ana's Phone");
  const std::string sealed_name = text_of(first->request.device.name.span());
  EXPECT_EQ(sealed_name.size(), 313u) << "the sealed form of a short name";
  EXPECT_EQ(sealed_name.find("Phone"), std::string::npos) << "the name travels sealed only";

  auto read_first = api::read_pair_payload(first->key_message).value();
  auto read_second = api::read_pair_payload(second->key_message).value();
  const auto &key_first = std::get<api::PairKey>(read_first);
  const auto &key_second = std::get<api::PairKey>(read_second);
  EXPECT_EQ(key_first.email, email);
  // The same master key under the same pair key still gives different bytes, since each approval
  // wraps it anew.
  EXPECT_NE(key_first.wrapped_mk, key_second.wrapped_mk);
  auto opened = s.side.session()->unwrap_master_key(key_first.wrapped_mk.span());
  ASSERT_TRUE(opened);
  EXPECT_TRUE(same(opened->bytes(), account.master.bytes()));

  // The first message was opened through the session directly, which leaves the side as it was.
  // The second now goes the full way through `receive`, so a message from either approval serves
  // the new device.
  auto step = NewDeviceSide::receive(std::move(s.side), second->key_message, 5);
  ASSERT_TRUE(step);
  EXPECT_TRUE(same(std::get<PairingDone>(step->step).master_key.bytes(), account.master.bytes()));
}

TEST(ExistingSides, ApprovalRefusalsComeInTheirOrderAndAWrongPassphraseIsTheServersToRefuse) {
  SignedIn account;
  TempStore signed_out;
  auto s = scanned();
  const api::PreloginResponse short_salt{Blob(Bytes(15, 1)), {65536, 3, 1}};
  const api::PreloginResponse weak{Blob(Bytes(16, 1)), {65536, 2, 1}};
  // Breaks both rules at once, so the text it produces tells which of the two is checked first.
  const api::PreloginResponse weak_and_short{Blob(Bytes(15, 1)), {65536, 2, 1}};

  const std::string weak_text = "crypto: key derivation parameters are weaker than the minimum or unreasonably large";
  struct Refusal {
    std::string name;
    const Store *store;
    const api::PreloginResponse *prelogin;
    std::string text;
  };
  for (const Refusal &r : std::initializer_list<Refusal>{
           {"signed out", &signed_out.store(), &account.prelogin, "not signed in"},
           {"short salt", &account.ts.store(), &short_salt, "server response is inconsistent"},
           {"weak parameters", &account.ts.store(), &weak, weak_text},
           {"weak parameters before a short salt", &account.ts.store(), &weak_and_short, weak_text}}) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(message(error_of(s.existing.approve(*r.store, typed(passphrase_text), *r.prelogin))), r.text);
  }

  // Nothing on the device can tell that the passphrase is wrong: the approval succeeds and merely
  // carries another auth key.
  auto wrong = s.existing.approve(account.ts.store(), typed("not the passphrase"), account.prelogin);
  ASSERT_TRUE(wrong);
  EXPECT_FALSE(same(wrong->request.auth_key.bytes(), auth_key_of(passphrase_text, account.prelogin).bytes()));
  // A refusal changes nothing: the side still approves.
  EXPECT_TRUE(s.existing.approve(account.ts.store(), typed(passphrase_text), account.prelogin));
}

TEST(Pairings, TheNewDeviceFinishesItsSignInWithTheKeysOfTheExistingOne) {
  SignedIn account;
  auto s = scanned("Ana's Phone", api::Platform::Ios);
  auto approval = s.existing.approve(account.ts.store(), typed(passphrase_text), account.prelogin);
  ASSERT_TRUE(approval);
  auto step = NewDeviceSide::receive(std::move(s.side), approval->key_message, 1767225600123);
  ASSERT_TRUE(step);
  // Moved out as a whole, because its keys are handed on to the new device's account below.
  PairingDone done = std::move(std::get<PairingDone>(step->step));

  TempStore joined;
  // The same vault as the existing device's, but a device id and index of its own, as for a second
  // device of one account.
  api::Session session{.vault_id = RecordId(RecordId::Bytes{1, 2, 3}),
                       .device_id = RecordId(RecordId::Bytes{7}),
                       .device_index = 2,
                       .access_token = "a",
                       .refresh_token = "r",
                       .wrapped_keys = {}};
  ASSERT_TRUE(account::finish(joined.store(), "https://sync.example",
                              account::PendingAccount{done.email, std::move(done.master_key), std::move(done.device)},
                              session));
  // Read back from the new store and not from `done`, whose keys have been moved away; this shows
  // that they were stored and can be loaded.
  auto secrets = VaultSecrets::load(joined.store());
  ASSERT_TRUE(secrets && *secrets);
  EXPECT_TRUE(same((*secrets)->master_key().bytes(), account.master.bytes()));
  EXPECT_EQ(store::vault(joined.store()).value()->email, email);
}

// ---- Wiping ----

TEST(PairingWipes, EveryKeyOfTheSidesIsWipedOnSuccessOnEachFailureAndOnCancel) {
  // Cancel: dropping a side frees what it holds, all wiped.
  {
    auto side = NewDeviceSide::start("Mac", api::Platform::Macos).value();
    // Started only after the side is complete, so that it counts the drop and nothing from the
    // making of the keys.
    WipeRecorder recorder;
    { auto dropped = std::move(side); }
    // The side was moved before it was dropped, yet one wipe is expected: the emptied side it left
    // behind adds none.
    EXPECT_EQ(recorder.count(32), 1u) << "the pairing key";
    EXPECT_EQ(recorder.count(64), 1u) << "the device key";
    EXPECT_TRUE(recorder.all_zeroed());
  }
  {
    auto s = scanned();
    WipeRecorder recorder;
    { auto dropped = std::move(s.side); }
    EXPECT_EQ(recorder.count(32), 2u) << "the pairing key and the session's pair key";
    EXPECT_EQ(recorder.count(64), 1u) << "the device key";
    // Starts the count afresh so that the two devices' keys are not mixed up.
    recorder.reset();
    { auto dropped = std::move(s.existing); }
    // Only one, because the existing device's own pairing key was already wiped when `scan`
    // returned.
    EXPECT_EQ(recorder.count(32), 1u) << "the existing side's pair key";
    EXPECT_TRUE(recorder.all_zeroed());
  }

  // The derivation wipes the shared secret, the PRK and the code bytes; the scan its own key too.
  {
    auto side = NewDeviceSide::start("Mac", api::Platform::Macos).value();
    const std::string qr = api::encode(side.pair_qr()).value();
    WipeRecorder recorder;
    auto scan = ExistingSide::scan(qr);
    ASSERT_TRUE(scan);
    // A lower bound, so further 32-byte buffers wiped on the way do not fail the test. The pair
    // key is not among those named, as it lives on in the returned side.
    EXPECT_GE(recorder.count(32), 3u) << "own pairing key, shared secret, PRK";
    EXPECT_EQ(recorder.count(8), 1u) << "the code bytes";
    recorder.reset();
    auto step = NewDeviceSide::receive(std::move(side), scan->hello, 0);
    ASSERT_TRUE(step);
    EXPECT_GE(recorder.count(32), 2u) << "shared secret, PRK";
    EXPECT_EQ(recorder.count(8), 1u) << "the code bytes";
    EXPECT_TRUE(recorder.all_zeroed());
  }

  // A failing scan leaves nothing behind: its own key and the refused derivation's box go wiped.
  {
    const auto qr = api::decode<api::PairQr>(qr_text()).value();
    const std::string zero_key = qr_text(R"("pairing_key":")" + serialize_bytes(qr.pairing_key) + R"(")",
                                         R"("pairing_key":")" + serialize_bytes(PublicKey{}) + R"(")");
    WipeRecorder recorder;
    EXPECT_FALSE(ExistingSide::scan(zero_key));
    // Exactly two: the derivation ends at the refused exchange, before a PRK or a pair key exists.
    EXPECT_EQ(recorder.count(32), 2u) << "own pairing key, the refused shared secret";
    EXPECT_TRUE(recorder.all_zeroed());
  }

  // Each failure of receive drops the side with its keys; every 32-byte box is counted, so a key
  // that outlives the side fails here.
  struct Failure {
    std::string name;
    // Selects the state the side is in when the payload arrives: newly started, or with its
    // session fixed by a hello.
    bool after_hello;
    std::string payload;
    std::size_t keys_32;
    std::string_view which;
  };
  // This message and the next are built before a recorder runs, so the throwaway keys behind them
  // are not counted.
  const std::string other_hello = hello_text(PairingKey::generate().value().public_key());
  // 73 bytes of 1 have the right length and the right version, so the unwrapping gets as far as
  // decrypting. That is why this case counts a third box, the one meant for the master key.
  const std::string bad_key =
      text_of(pairing::encode(api::PairKey{.wrapped_mk = Blob(Bytes(73, 1)), .email = email}).value());
  for (const Failure &f : std::initializer_list<Failure>{
           {"not a payload", false, "{}", 1, "the pairing key"},
           {"key before hello", false, bad_key, 1, "the pairing key"},
           {"low-order hello", false, hello_text(PublicKey{}), 2, "the pairing key, the refused shared secret"},
           {"another hello", true, other_hello, 2, "the pairing key, the pair key"},
           {"key that does not unwrap", true, bad_key, 3,
            "the pairing key, the pair key, the box the master key would have opened into"}}) {
    SCOPED_TRACE(f.name);
    std::optional<NewDeviceSide> side;
    if (f.after_hello) {
      // The other side of this temporary pairing is dropped at the end of the statement, before
      // the recorder starts, so its pair key stays out of the count.
      side.emplace(std::move(scanned().side));
    } else {
      side.emplace(NewDeviceSide::start("Mac", api::Platform::Macos).value());
    }
    WipeRecorder recorder;
    EXPECT_FALSE(NewDeviceSide::receive(std::move(*side), bytes_of(f.payload), 0));
    EXPECT_EQ(recorder.count(32), f.keys_32) << f.which;
    // The device key goes in each of these cases, for a failed `receive` gives the caller nothing
    // that could still hold it.
    EXPECT_EQ(recorder.count(64), 1u) << "the device key";
    EXPECT_TRUE(recorder.all_zeroed());
  }

  // Success: the side's keys go, the device key and master key only with the PairingDone.
  {
    const MasterKey master = master_from(0x88);
    auto s = scanned();
    const std::string key = key_message(s.existing.session(), master);
    WipeRecorder recorder;
    // Held in an optional so that the test can choose when the result is dropped. This separates
    // the wipes made inside `receive` from those due when the finished pairing goes.
    std::optional<std::expected<PairStep, SyncError>> step =
        NewDeviceSide::receive(std::move(s.side), bytes_of(key), 0);
    ASSERT_TRUE(*step);
    EXPECT_GE(recorder.count(32), 2u) << "the pairing key and the pair key";
    // The 64-byte login message only: the device key is handed out.
    EXPECT_EQ(recorder.count(64), 1u) << "the signed login message";
    // What is counted from here on belongs to the result alone, since the side was used up by
    // `receive`.
    recorder.reset();
    step.reset();
    EXPECT_EQ(recorder.count(32), 1u) << "the master key";
    EXPECT_EQ(recorder.count(64), 1u) << "the device key";
    EXPECT_TRUE(recorder.all_zeroed());
  }
}

TEST(PairingWipes, ApprovalWipesThePassphraseAndItsKeysOnEveryPath) {
  SignedIn account;
  TempStore signed_out;
  auto s = scanned();
  // The recorder tells buffers apart only by their size, so the passphrase needs one that nothing
  // else shares.
  const std::string pass(41, 'p');  // a length no other secret has
  const api::PreloginResponse short_salt{Blob(Bytes(15, 1)), {65536, 3, 1}};
  struct Path {
    std::string name;
    const Store *store;
    const api::PreloginResponse *prelogin;
    bool ok;
  };
  // The three paths leave `approve` at different depths: at the end, before any key is derived,
  // and during the derivation.
  for (const Path &p : std::initializer_list<Path>{{"approved", &account.ts.store(), &account.prelogin, true},
                                                   {"signed out", &signed_out.store(), &account.prelogin, false},
                                                   {"short salt", &account.ts.store(), &short_salt, false}}) {
    SCOPED_TRACE(p.name);
    WipeRecorder recorder;
    {
      // The approval ends with this inner block, so the auth key in its request has been wiped by
      // the time the counts are read.
      auto approval = s.existing.approve(*p.store, typed(pass), *p.prelogin);
      EXPECT_EQ(approval.has_value(), p.ok);
    }
    // Expected for the signed-out store as well, where `approve` returns without having used the
    // passphrase.
    EXPECT_EQ(recorder.count(pass.size()), 1u) << "the passphrase";
    // How many 32-byte keys exist on a refused path depends on how far it got, so a minimum is
    // asked only of the approved one.
    if (p.ok) {
      EXPECT_GE(recorder.count(32), 3u) << "auth key, kek_pw, the vault's keys";
    }
    EXPECT_TRUE(recorder.all_zeroed());
  }
}

}  // namespace pairing_test
}  // namespace gornbrim::sync
