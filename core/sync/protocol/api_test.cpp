/*
 * Checks the JSON reading and writing of the sync and group relay bodies against fixed texts,
 * comparing members, error kinds and error wording. Many tests take one good text and change a
 * piece of it through `with`, so a case shows which change the reader accepts or refuses.
 * `refusal` reduces a read to its error kind, and `rewritten` gives the text that comes out of a
 * read followed by a write. The request and group samples come from the support header, and a few
 * checks pick them by position, so their order matters here.
 */
#include "core/sync/protocol/api.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <map>
#include <string>

#include "tests/support/sync_samples.h"

namespace gornbrim::sync::api {
namespace {

using testing::counting_blob;
using testing::counting_key_id;
using testing::record_id;

// Both ids appear in the same session text and `with` changes the first match only, so the two
// must stay different for a case to hit the id it means. This one also holds hex letters, which
// the upper-case cases below need to have something to change.
constexpr std::string_view vault_text = "6f1c2a9e-0b3d-4c5e-8f70-1a2b3c4d5e6f";
constexpr std::string_view device_text = "00112233-4455-4677-8899-aabbccddeeff";

// `text` with its first `from` replaced by `to`.
std::string with(std::string text, std::string_view from, std::string_view to) {
  // Only the first match is replaced, so `from` must be long enough to name the right place. In
  // the session text, `"refresh"` with both quotes finds the token's value, because the key reads
  // `"refresh_token"` and has no quote after "refresh".
  auto at = text.find(from);
  // A pattern that is not found would leave the good text as it was, and a case that expects
  // success would then pass without testing its change. The check is a non-fatal one because the
  // fatal gtest macros need a function returning void.
  EXPECT_NE(at, std::string::npos) << from;
  // `std::string::replace` throws `std::out_of_range` when given `npos`, so after a miss the text
  // goes back unchanged and the failure recorded above tells the story.
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Gives nothing for a text that reads, and the error kind otherwise. Comparing the result with a
// kind therefore fails both when the text is accepted and when it is refused for another reason,
// so callers need no separate check that the read failed.
template <class M>
std::optional<DecodeErrorKind> refusal(std::string_view text) {
  // The read value is dropped here, so this helper suits cases where only the refusal matters.
  // Tests that look at the error's wording or the members call `decode` themselves.
  auto read = decode<M>(text);
  if (read) return std::nullopt;
  return read.error().kind;
}

using testing::rewritten;

// ---- Requests -------------------------------------------------------------------------------

TEST(Requests, AreWrittenExactlyAsPythonsJsonWritesTheSameValues) {
  // The two lists are matched by position, so a sample added to one must be added to the other at
  // the same place. Comparing whole texts pins the key order, the spacing, the escapes and the
  // base64 form at once.
  const auto written = testing::written_requests();
  const auto expected = testing::expected_requests();
  // Fatal, because the loop indexes both lists with one counter and would run past the end of the
  // shorter one.
  ASSERT_EQ(written.size(), expected.size());
  // The fixed count catches a sample dropped from both lists together, which the comparison of the
  // two sizes would let through. A new sample means raising this number.
  ASSERT_EQ(expected.size(), 20u);
  for (std::size_t i = 0; i < written.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(written[i].name, expected[i].name);
    EXPECT_EQ(written[i].text, expected[i].text);
  }
}

TEST(Requests, ReadBackToTheValuesThatWroteThem) {
  using Rewrite = std::string (*)(std::string_view);
  // Maps a sample's name to the instantiation that reads and rewrites its type, since the type is
  // lost once a sample is a name and a text. The table has 18 names for the 20 samples, so a name
  // may come up more than once, with different values.
  const std::map<std::string, Rewrite> by_name{
      {"RegisterRequest", rewritten<RegisterRequest>},
      {"LoginRequest", rewritten<LoginRequest>},
      {"DeviceLoginRequest", rewritten<DeviceLoginRequest>},
      {"RefreshRequest", rewritten<RefreshRequest>},
      {"RecoverStartRequest", rewritten<RecoverStartRequest>},
      {"RecoverRequest", rewritten<RecoverRequest>},
      {"ChangePassphraseRequest", rewritten<ChangePassphraseRequest>},
      {"ConfirmPassphraseRequest", rewritten<ConfirmPassphraseRequest>},
      {"ResetStartRequest", rewritten<ResetStartRequest>},
      {"ResetPassphraseRequest", rewritten<ResetPassphraseRequest>},
      {"CancelVaultResetRequest", rewritten<CancelVaultResetRequest>},
      {"DeleteAccountRequest", rewritten<DeleteAccountRequest>},
      {"PushRequest", rewritten<PushRequest>},
      {"PushTokenRequest", rewritten<PushTokenRequest>},
      {"ApproveDeviceRequest", rewritten<ApproveDeviceRequest>},
      {"RevokeRequest", rewritten<RevokeRequest>},
      {"PairQr", rewritten<PairQr>},
      {"PairMessage", rewritten<PairMessage>},
  };
  for (const auto &request : testing::written_requests()) {
    SCOPED_TRACE(request.name);
    // Stops the test with the sample's name in the trace; without it, `at` would throw
    // `std::out_of_range` for a request type that has no row above.
    ASSERT_TRUE(by_name.contains(request.name));
    // A rewrite that gives the same text shows that nothing in the text was lost, but not that
    // each value landed in its own member: two members swapped in both reading and writing would
    // still pass. The spot checks below cover that.
    EXPECT_EQ(by_name.at(request.name)(request.text), request.text);
  }

  // Spot checks that reading fills the members, not just a text that writes the same.
  auto register_request = decode<RegisterRequest>(testing::expected_requests()[0].text);
  // Fatal, because the checks below go through `->`, which is undefined on an `std::expected` that
  // holds an error. Position 0 has to stay the register sample.
  ASSERT_TRUE(register_request.has_value());
  // The spaces around the digits must survive, so the reader neither trims text nor turns it into
  // a number.
  EXPECT_EQ(register_request->otp, " 123456 ");
  EXPECT_EQ(register_request->salt, testing::counting_bytes<16>(0x10));
  EXPECT_EQ(register_request->kdf, (KdfParams{65536, 3, 1}));
  EXPECT_EQ(register_request->auth_key.bytes()[0], 0x20);
  // Index 31 is the last byte of the 32-byte key. The bytes count up from 0x30, so it must be 0x30
  // + 31 = 0x4F; a key filled only in part would fail here.
  EXPECT_EQ(register_request->recovery_auth_key.bytes()[31], 0x30 + 31);
  EXPECT_EQ(register_request->wrapped_keys.mk_rk, counting_blob(73, 0x70));
  EXPECT_EQ(register_request->device.name, counting_blob(313, 0x50));
  EXPECT_EQ(register_request->device.platform, Platform::Macos);

  // Position 3 has to stay the refresh sample. Its token gathers the characters that JSON text
  // treats specially.
  auto refresh = decode<RefreshRequest>(testing::expected_requests()[3].text);
  ASSERT_TRUE(refresh.has_value());
  // Covers a quote, a backslash, a newline, the control characters 0x01 and 0x1F, DEL, a slash,
  // and characters of two and four UTF-8 bytes. The escaped ones must come back as the single
  // characters they stand for.
  EXPECT_EQ(refresh->refresh_token, "r\"t\\\n\x01\x1f\x7f\u00e9/\U0001f4a1");
  EXPECT_EQ(refresh->device_id, record_id(device_text));
}

TEST(Requests, WithTextThatIsNotUtf8AreNotWritten) {
  // The byte 0xFF cannot occur anywhere in UTF-8, so the token is invalid wherever a check would
  // look at it. The other members are valid or left at their defaults, which leaves the token as
  // the only reason for the failure.
  RefreshRequest request{.device_id = record_id(device_text), .refresh_token = "ab\xff", .timestamp_ms = 1};
  auto text = encode(request);
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error(), EncodeError::InvalidText);
  // The wording is pinned as well as the enumerator, so changing the message text breaks this
  // test.
  EXPECT_EQ(wire::message(text.error()), "could not encode request");

  LoginRequest login{.email = "a@b.c"};
  login.device.name = counting_blob(3, 0);
  // The same login writes with a plain address, which shows that its default key and three-byte
  // name are no obstacle. The failure two lines on can then only come from the address.
  EXPECT_TRUE(encode(login).has_value());
  // The length 3 is given because the constructor that takes just a pointer would stop at the NUL
  // and make the string "a", which is valid. 0xC3 opens a two-byte sequence, and here the text
  // ends before its second byte.
  login.email = std::string("a\0\xc3", 3);  // a NUL is text; a cut sequence is not
  EXPECT_FALSE(encode(login).has_value());
}

// ---- Accounts and sessions ----------------------------------------------------------------

std::string session_text() {
  return fmt::format(
      R"({{"vault_id":"{}","device_id":"{}","device_index":7,"access_token":"acc\u00e9ss","refresh_token":"refresh",)"
      R"("wrapped_keys":{{"mk_pw":"{}","mk_rk":"{}"}}}})",
      vault_text, device_text, serialize_bytes(counting_blob(73, 0x60).bytes),
      serialize_bytes(counting_blob(73, 0x70).bytes));
}

TEST(Sessions, ReadEveryMember) {
  auto session = decode<Session>(session_text());
  ASSERT_TRUE(session.has_value()) << session.error().detail;
  EXPECT_EQ(session->vault_id, record_id(vault_text));
  EXPECT_EQ(session->device_id, record_id(device_text));
  EXPECT_EQ(session->device_index, 7);
  // An ordinary literal, unlike the raw one in `session_text`, so this is the character itself in
  // UTF-8. The two match only if the reader resolved the JSON escape.
  EXPECT_EQ(session->access_token, "acc\u00e9ss");
  EXPECT_EQ(session->refresh_token, "refresh");
  EXPECT_EQ(session->wrapped_keys.mk_pw, counting_blob(73, 0x60));
  EXPECT_EQ(session->wrapped_keys.mk_rk, counting_blob(73, 0x70));
  // The writer puts a non-ASCII character out as plain UTF-8 instead of an escape. That makes the
  // rewritten text differ from the input in this one place, and `with` applies the same change to
  // the expected text.
  EXPECT_EQ(rewritten<Session>(session_text()), with(session_text(), R"(acc\u00e9ss)", "acc\u00e9ss"));
}

TEST(Sessions, FollowTheConventionsOfKeysAndValues) {
  struct Case {
    std::string name;
    std::string text;
    // Empty when the text must read, so `{}` in the table marks an accepted case; otherwise the
    // kind that the reader must report.
    std::optional<DecodeErrorKind> error;
  };
  const std::string good = session_text();
  // Groups of rows mark out one rule each. For a u16, 65535 reads, 65536 and -1 are `Value`
  // because they are integers out of range, and 7.0 is `Type` because it is no integer at all.
  // `"Vault_id"` is skipped as an unknown key, so the error is that `vault_id` is missing. For the
  // unpadded key, 73 bytes are 24 groups of three and one byte more, so the base64 ends in "=="
  // and the case removes one of the two signs.
  const std::vector<Case> cases{
      {"extra key at the top", with(good, "{", R"({"server_note":{"deep":[1,{"x":null}]},)"), {}},
      {"extra key inside", with(good, R"("mk_pw")", R"("extra":[true,false],"mk_pw")"), {}},
      {"extra key after the last", with(good, "}}", R"(},"zz":"last"})"), {}},
      {"no device_index", with(good, R"("device_index":7,)", ""), DecodeErrorKind::Missing},
      {"device_index null", with(good, R"("device_index":7)", R"("device_index":null)"), DecodeErrorKind::Type},
      {"device_index 65535", with(good, R"("device_index":7)", R"("device_index":65535)"), {}},
      {"device_index 65536", with(good, R"("device_index":7)", R"("device_index":65536)"), DecodeErrorKind::Value},
      {"device_index -1", with(good, R"("device_index":7)", R"("device_index":-1)"), DecodeErrorKind::Value},
      {"device_index 7.0", with(good, R"("device_index":7)", R"("device_index":7.0)"), DecodeErrorKind::Type},
      {"device_index as text", with(good, R"("device_index":7)", R"("device_index":"7")"), DecodeErrorKind::Type},
      {"a key twice", with(good, R"("refresh_token")", R"("access_token":"again","refresh_token")"),
       DecodeErrorKind::Duplicate},
      {"a key twice inside", with(good, R"("mk_pw")", R"("mk_rk":"","mk_pw")"), DecodeErrorKind::Duplicate},
      {"missing inner key", with(good, R"(,"mk_rk":)", R"(,"mk_rX":)"), DecodeErrorKind::Missing},
      {"keys differ in case", with(good, R"("vault_id")", R"("Vault_id")"), DecodeErrorKind::Missing},
      {"vault id upper case", with(good, vault_text, "6F1C2A9E-0B3D-4C5E-8F70-1A2B3C4D5E6F"), {}},
      {"vault id bare", with(good, vault_text, "6f1c2a9e0b3d4c5e8f701a2b3c4d5e6f"), {}},
      {"vault id braced", with(good, vault_text, "{6f1c2a9e-0b3d-4c5e-8f70-1a2b3c4d5e6f}"), {}},
      {"vault id urn", with(good, vault_text, "urn:uuid:6f1c2a9e-0b3d-4c5e-8f70-1a2b3c4d5e6f"), {}},
      {"vault id short", with(good, vault_text, "6f1c2a9e-0b3d-4c5e-8f70-1a2b3c4d5e6"), DecodeErrorKind::Value},
      {"vault id as bytes", with(good, R"(")" + std::string(vault_text) + R"(")", "[1,2]"), DecodeErrorKind::Type},
      {"wrapped key unpadded", with(good, R"(=","mk_rk")", R"(","mk_rk")"), DecodeErrorKind::Value},
      {"trailing whitespace", good + " \t\r\n", {}},
      {"trailing text", good + " x", DecodeErrorKind::Syntax},
      {"a second value", good + "{}", DecodeErrorKind::Syntax},
      {"leading whitespace", "\n " + good, {}},
      {"byte order mark", "\xEF\xBB\xBF" + good, DecodeErrorKind::Syntax},
      {"an array", "[" + good + "]", DecodeErrorKind::Type},
      {"null", "null", DecodeErrorKind::Type},
      {"empty", "", DecodeErrorKind::Syntax},
      {"cut short", good.substr(0, good.size() - 1), DecodeErrorKind::Syntax},
      {"a comment", with(good, "{", "{/*c*/"), DecodeErrorKind::Syntax},
      {"single quotes", with(good, R"("refresh")", "'refresh'"), DecodeErrorKind::Syntax},
      {"a lone surrogate", with(good, R"(acc\u00e9ss)", R"(\ud800)"), DecodeErrorKind::Syntax},
      {"invalid UTF-8", with(good, R"(acc\u00e9ss)", "\xc3("), DecodeErrorKind::Syntax},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto read = decode<Session>(c.text);
    // The error text may only be fetched when there is an error: this check also fails when a text
    // reads that should not, and `error()` on a value is undefined.
    EXPECT_EQ(read.has_value(), !c.error) << (read ? "" : read.error().detail);
    // The check above is not fatal, so a refused text may belong to a case that expected success.
    // Testing `c.error` too keeps the dereference below from reading an empty optional.
    if (!read && c.error) {
      EXPECT_EQ(read.error().kind, *c.error) << read.error().detail;
    }
  }
  EXPECT_EQ(decode<Session>(with(good, R"("device_index":7,)", "")).error().detail, "missing field `device_index`");
  // Row 10, counted from 0, is "a key twice". A row inserted above it shifts the index and makes
  // this line look at another case.
  EXPECT_EQ(decode<Session>(cases[10].text).error().detail, "duplicate field `access_token`");
  EXPECT_EQ(decode<Session>(with(good, R"("device_index":7)", R"("device_index":65536)")).error().detail,
            "invalid value: integer `65536`, expected u16");
  // Upper-case and lower-case spellings must give the same id, not merely both be accepted, since
  // ids are compared as values elsewhere in these tests.
  EXPECT_EQ(decode<Session>(with(good, vault_text, "6F1C2A9E-0B3D-4C5E-8F70-1A2B3C4D5E6F"))->vault_id,
            record_id(vault_text));
}

TEST(Sessions, WriteIdsHyphenatedLowercase) {
  // The ids go in braced and in URN form with capitals, so the check below shows that the writer
  // has one spelling whatever form the id was read from.
  Session session{.vault_id = record_id("{6F1C2A9E-0B3D-4C5E-8F70-1A2B3C4D5E6F}"),
                  .device_id = record_id("urn:uuid:00112233-4455-4677-8899-AABBCCDDEEFF")};
  auto text = encode(session);
  ASSERT_TRUE(text.has_value());
  // Only the start is compared, as the members after the index are left at their defaults and are
  // not what this test is about. The comma after 0 makes sure that the index is exactly 0 and not
  // the first digit of a longer number.
  EXPECT_TRUE(text->starts_with(
      fmt::format(R"({{"vault_id":"{}","device_id":"{}","device_index":0,)", vault_text, device_text)))
      << *text;
}

TEST(Prelogin, ReadsAnySaltLengthButOnlyPaddedBase64AndAnyKdfNumbers) {
  // The salt is 24 base64 characters: 22 that carry data and two "=" signs, which makes 16 bytes.
  // The same text without its signs is refused further down.
  auto read = decode<PreloginResponse>(R"({"salt":"AAECAwQFBgcICQoLDA0ODw==","kdf":{"m_kib":1024,"t":1,"p":1}})");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->salt.size(), 16u);
  EXPECT_EQ(read->kdf, (KdfParams{1024, 1, 1}));
  // The numbers that just read are ones that `KdfParams::create` refuses. A successful read
  // therefore says nothing about whether the parameters are acceptable, and code that uses them
  // has to check them itself.
  EXPECT_FALSE(KdfParams::create(read->kdf.m_kib, read->kdf.t, read->kdf.p).has_value());

  // 15 bytes read: the sign-in, not the message, decides what a salt must be.
  EXPECT_EQ(decode<PreloginResponse>(R"({"salt":"AAECAwQFBgcICQoLDA0O","kdf":{"m_kib":1,"t":1,"p":1}})")->salt.size(),
            15u);
  EXPECT_EQ(refusal<PreloginResponse>(R"({"salt":"AAECAwQFBgcICQoLDA0ODw","kdf":{"m_kib":1,"t":1,"p":1}})"),
            DecodeErrorKind::Value);
  EXPECT_EQ(refusal<PreloginResponse>(R"({"salt":"AAECAwQFBgcICQoLDA0ODw==","kdf":{"m_kib":1,"t":1}})"),
            DecodeErrorKind::Missing);
  // 4294967296 is 2^32, one more than a u32 holds, so it must be refused and not wrap round to 0.
  // The next line reads 2^32 - 1, the largest that fits.
  EXPECT_EQ(refusal<PreloginResponse>(R"({"salt":"","kdf":{"m_kib":4294967296,"t":1,"p":1}})"), DecodeErrorKind::Value);
  EXPECT_EQ(decode<PreloginResponse>(R"({"salt":"","kdf":{"m_kib":4294967295,"t":0,"p":0}})")->kdf.m_kib, 4294967295u);
}

TEST(Tokens, AndApiErrorsReadTheirKeysOnly) {
  auto tokens = decode<Tokens>(R"({"refresh_token":"r2","expires_in":3600,"access_token":"a2"})");
  ASSERT_TRUE(tokens.has_value());
  EXPECT_EQ(tokens->access_token, "a2");
  EXPECT_EQ(tokens->refresh_token, "r2");
  EXPECT_EQ(refusal<Tokens>(R"({"access_token":"a2"})"), DecodeErrorKind::Missing);

  auto error = decode<ApiError>(R"({"message":"gone","code":"vault_reset","details":{"at":[1,2]}})");
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, "vault_reset");
  // The unknown keys are skipped, not kept, so writing the value again leaves out `message` and
  // `details`.
  EXPECT_EQ(encode(*error).value(), R"({"code":"vault_reset"})");
}

TEST(Platforms, ReadEveryOtherTextAsOther) {
  struct Case {
    std::string_view text;
    Platform platform;
  };
  // The five known spellings are followed by three that must fall back: an unknown name, a known
  // one in other capitals, and empty text. "MacOS" shows that the match minds case.
  for (const Case &c : std::initializer_list<Case>{{"ios", Platform::Ios},
                                                   {"android", Platform::Android},
                                                   {"wear_os", Platform::WearOs},
                                                   {"macos", Platform::Macos},
                                                   {"other", Platform::Other},
                                                   {"linux", Platform::Other},
                                                   {"MacOS", Platform::Other},
                                                   {"", Platform::Other}}) {
    SCOPED_TRACE(c.text);
    auto device = decode<NewDevice>(fmt::format(R"({{"public_key":"{}","name":"","platform":"{}"}})",
                                                serialize_bytes(counting_blob(32, 1).bytes), c.text));
    ASSERT_TRUE(device.has_value());
    EXPECT_EQ(device->platform, c.platform);
  }
  EXPECT_EQ(name(Platform::WearOs), "wear_os");
  // Empty text is valid base64 for zero bytes, so the complaint is about the length and not about
  // the encoding.
  EXPECT_EQ(refusal<NewDevice>(R"({"public_key":"","name":"","platform":"macos"})"), DecodeErrorKind::Length);
  // The fallback to `Other` is for unknown text only. A number is still refused, so a malformed
  // device does not pass as one of an unknown kind.
  EXPECT_EQ(refusal<NewDevice>(fmt::format(R"({{"public_key":"{}","name":"","platform":3}})",
                                           serialize_bytes(counting_blob(32, 1).bytes))),
            DecodeErrorKind::Type);
}

// ---- Push and pull --------------------------------------------------------------------------

std::string stored_text(std::string_view record, std::string_view list_part, std::string_view key_id,
                        std::string_view version, std::string_view blob) {
  // `list_part` is a whole member with its trailing comma, so a caller can leave the key out, give
  // null or give it twice. The version is taken as text so that cases can write numbers no u64
  // holds, such as 18446744073709551616. The sequence number is fixed at 41.
  return fmt::format(R"({{"record_id":"{}",{}"key_id":"{}","version":{},"seq":{},"blob":"{}"}})", record, list_part,
                     key_id, version, 41, blob);
}

// These strings are built during static initialisation, before any test body runs, and the tests
// only read them.
const std::string key_id_16 = serialize_key_id(counting_key_id(0x90));
// 300 bytes are exactly 100 groups of three, so this base64 is 400 characters without padding. It
// complements the other samples, whose lengths leave a remainder.
const std::string blob_300 = serialize_bytes(counting_blob(300, 3).bytes);
const std::string record_a = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
const std::string list_a = "fedcba98-7654-4321-8fed-cba987654321";

std::string page_text(const std::string &records, std::string_view tail = R"("cursor":9,"has_more":true)") {
  // The records are joined by the caller, and the tail replaces all that follows the array. A tail
  // of just `"cursor":9` thus gives a page without `has_more`.
  return fmt::format(R"({{"status":"records","records":[{}],{}}})", records, tail);
}

TEST(Pulls, ReadAPageOfStoredRecords) {
  const std::string first = stored_text(record_a, fmt::format(R"("list_id":"{}",)", list_a), key_id_16, "3", blob_300);
  const std::string last = stored_text(list_a, R"("list_id":null,)", key_id_16, "0", "");
  // The three records cover the three forms of a list id: a value, no key and null. The middle one
  // has 2^64 - 1 as its version, the largest a u64 holds, which a reader going through a double
  // could not return exactly.
  const std::string text =
      page_text(first + "," + stored_text(list_a, "", key_id_16, "18446744073709551615", "") + "," + last);
  auto read = decode<PullResponse>(text);
  ASSERT_TRUE(read.has_value()) << read.error().detail;
  // Checked before `std::get`, which throws `std::bad_variant_access` on the other alternative and
  // would end the test without saying what was expected.
  ASSERT_TRUE(std::holds_alternative<PullPage>(*read));
  const PullPage &page = std::get<PullPage>(*read);
  EXPECT_EQ(page.cursor, 9u);
  EXPECT_TRUE(page.has_more);
  ASSERT_EQ(page.records.size(), 3u);
  EXPECT_EQ(page.records[0].record_id, record_id(record_a));
  EXPECT_EQ(page.records[0].list_id, record_id(list_a));
  EXPECT_EQ(page.records[0].key_id, counting_key_id(0x90));
  EXPECT_EQ(page.records[0].version, 3u);
  EXPECT_EQ(page.records[0].seq, 41u);
  EXPECT_EQ(page.records[0].blob, counting_blob(300, 3));
  EXPECT_EQ(page.records[1].list_id, std::nullopt);  // absent
  EXPECT_EQ(page.records[1].version, 18446744073709551615u);
  EXPECT_TRUE(page.records[1].blob.empty());
  EXPECT_EQ(page.records[2].list_id, std::nullopt);  // null

  // Written again: the tag first, every key present, list_id null where there is none.
  EXPECT_EQ(encode(*read).value(),
            page_text(first + "," + stored_text(list_a, R"("list_id":null,)", key_id_16, "18446744073709551615", "") +
                      "," + last));
}

TEST(Pulls, FollowTheRulesOfTaggedObjects) {
  const std::string record = stored_text(record_a, "", key_id_16, "1", "");
  struct Case {
    std::string name;
    std::string text;
    std::optional<DecodeErrorKind> error;
    // Which alternative an accepted text must give. It is not looked at for a refused one.
    bool resync = false;
  };
  // The keys beside the tag are judged only by the variant that the tag names, wherever it stands.
  // `{"cursor":1,"cursor":2,...}` is a duplicate when the status is "records" and harmless when it
  // is "resync_required"; likewise `"records":[1]` is a type error for a page and skipped for a
  // resync. The reader thus has to put off its verdict on such keys until it has seen the tag. The
  // tag itself gets no such leniency: given twice, it is a duplicate even with equal values.
  const std::vector<Case> cases{
      {"tag last", R"({"records":[)" + record + R"(],"cursor":1,"has_more":false,"status":"records"})", {}},
      {"tag between", R"({"records":[],"status":"records","has_more":false,"cursor":1})", {}},
      {"empty final page", R"({"status":"records","records":[],"cursor":5,"has_more":false})", {}},
      {"resync", R"({"status":"resync_required"})", {}, true},
      {"resync with a cursor", R"({"status":"resync_required","cursor":12})", {}, true},
      {"resync after page keys", R"({"cursor":12,"has_more":true,"records":[],"status":"resync_required"})", {}, true},
      // A key the named variant does not define is skipped whatever its value, before or after the tag.
      {"resync after broken page keys",
       R"({"records":[1,"x",{}],"cursor":-4,"has_more":"yes","status":"resync_required"})",
       {},
       true},
      {"resync before broken page keys", R"({"status":"resync_required","records":{"a":[1]},"cursor":1.5})", {}, true},
      {"resync after page keys given twice", R"({"cursor":1,"cursor":2,"status":"resync_required"})", {}, true},
      {"page after broken page keys", R"({"records":[1],"cursor":1,"has_more":false,"status":"records"})",
       DecodeErrorKind::Type},
      {"page keys twice before the tag", R"({"cursor":1,"cursor":2,"status":"records","records":[],"has_more":true})",
       DecodeErrorKind::Duplicate},
      {"page keys twice after the tag", R"({"status":"records","cursor":1,"cursor":2,"records":[],"has_more":true})",
       DecodeErrorKind::Duplicate},
      {"no has_more", page_text(record, R"("cursor":9)"), DecodeErrorKind::Missing},
      {"no records", R"({"status":"records","cursor":9,"has_more":false})", DecodeErrorKind::Missing},
      {"no tag", R"({"records":[],"cursor":9,"has_more":false})", DecodeErrorKind::Missing},
      {"tag twice", R"({"status":"records","records":[],"cursor":9,"has_more":false,"status":"records"})",
       DecodeErrorKind::Duplicate},
      {"tag in capitals", R"({"status":"Records","records":[],"cursor":9,"has_more":false})", DecodeErrorKind::Variant},
      {"tag unknown", R"({"status":"resync","records":[],"cursor":9,"has_more":false})", DecodeErrorKind::Variant},
      {"tag not text", R"({"status":1,"records":[],"cursor":9,"has_more":false})", DecodeErrorKind::Type},
      {"tag an object", R"({"status":{"records":1},"records":[],"cursor":9,"has_more":false})", DecodeErrorKind::Type},
      {"tag null", R"({"status":null})", DecodeErrorKind::Type},
      {"has_more as number", page_text(record, R"("cursor":9,"has_more":0)"), DecodeErrorKind::Type},
      {"records not an array", R"({"status":"records","records":{},"cursor":9,"has_more":false})",
       DecodeErrorKind::Type},
      {"extra keys at every level",
       R"({"status":"records","server":{"v":[1,2,{"w":null}]},"records":[)" +
           with(record, R"("seq")", R"("meta":{"k":["deep",[[]]]},"seq")") + R"(],"cursor":9,"has_more":false,"z":1})",
       {}},
      {"trailing whitespace",
       R"({"status":"resync_required"} )"
       "\t\r\n",
       {},
       true},
      {"trailing text", R"({"status":"resync_required"} x)", DecodeErrorKind::Syntax},
      {"trailing comma", R"({"status":"resync_required"},)", DecodeErrorKind::Syntax},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto read = decode<PullResponse>(c.text);
    // Fatal, unlike the matching check for sessions. Once it has passed, a failed read means that
    // the case names an error, so the dereference below needs no test of its own.
    ASSERT_EQ(read.has_value(), !c.error) << (read ? "" : read.error().detail);
    if (!read) {
      EXPECT_EQ(read.error().kind, *c.error) << read.error().detail;
    } else {
      EXPECT_EQ(std::holds_alternative<ResyncRequired>(*read), c.resync);
    }
  }
  // This line and the ones below pick rows by position, counted from 0: 12 is "no has_more", 16 is
  // "tag in capitals" and 2 is "empty final page". New rows belong at the end, or these numbers
  // must move with them.
  EXPECT_EQ(decode<PullResponse>(cases[12].text).error().detail, "missing field `has_more`");
  EXPECT_EQ(decode<PullResponse>(cases[16].text).error().detail,
            "unknown variant `Records`, expected `records` or `resync_required`");
  // An empty page still carries its cursor, so a pull that brings no records can move the position
  // on.
  EXPECT_EQ(std::get<PullPage>(decode<PullResponse>(cases[2].text).value()).cursor, 5u);
  EXPECT_EQ(encode(PullResponse(ResyncRequired{})).value(), R"({"status":"resync_required"})");
}

TEST(Pulls, RefuseTheWholePageForOneBadRecord) {
  struct Case {
    std::string name;
    std::string record;
    DecodeErrorKind error;
    // The exact wording expected, or empty where only the kind is checked.
    std::string_view detail;
  };
  // The kind depends on how the number parses, not only on its range. -1 is an integer that does
  // not fit, hence `Value`. 2^64 is too large for any integer the reader holds, so it counts as
  // floating point and gives `Type`, like 1.0 and 1e3. A key id of 15 or 17 bytes is sound base64
  // of the wrong size, hence `Length`.
  const std::vector<Case> cases{
      {"15-byte key id", stored_text(record_a, "", serialize_bytes(counting_blob(15, 0).bytes), "1", ""),
       DecodeErrorKind::Length, "invalid length 15, expected 16 bytes"},
      {"17-byte key id", stored_text(record_a, "", serialize_bytes(counting_blob(17, 0).bytes), "1", ""),
       DecodeErrorKind::Length, "invalid length 17, expected 16 bytes"},
      {"version 2^64", stored_text(record_a, "", key_id_16, "18446744073709551616", ""), DecodeErrorKind::Type,
       "invalid type: floating point `18446744073709551616`, expected u64"},
      {"version 1.0", stored_text(record_a, "", key_id_16, "1.0", ""), DecodeErrorKind::Type,
       "invalid type: floating point `1.0`, expected u64"},
      {"version 1e3", stored_text(record_a, "", key_id_16, "1e3", ""), DecodeErrorKind::Type,
       "invalid type: floating point `1e3`, expected u64"},
      {"version -1", stored_text(record_a, "", key_id_16, "-1", ""), DecodeErrorKind::Value,
       "invalid value: integer `-1`, expected u64"},
      {"version as text", stored_text(record_a, "", key_id_16, R"("5")", ""), DecodeErrorKind::Type,
       "invalid type: string, expected u64"},
      {"blob unpadded", stored_text(record_a, "", key_id_16, "1", "Zg"), DecodeErrorKind::Value, ""},
      {"blob URL-safe", stored_text(record_a, "", key_id_16, "1", "-_8="), DecodeErrorKind::Value, ""},
      {"list id not a UUID", stored_text(record_a, R"("list_id":"inbox",)", key_id_16, "1", ""), DecodeErrorKind::Value,
       ""},
      {"list id twice", stored_text(record_a, R"("list_id":null,"list_id":null,)", key_id_16, "1", ""),
       DecodeErrorKind::Duplicate, "duplicate field `list_id`"},
  };
  const std::string good = stored_text(record_a, "", key_id_16, "1", "");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The bad record comes second, after one that reads, so the reader already has a good record
    // in hand when it fails. The caller must still get an error and not a page cut short.
    auto read = decode<PullResponse>(page_text(good + "," + c.record));
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind, c.error);
    if (!c.detail.empty()) {
      EXPECT_EQ(read.error().detail, c.detail);
    }
  }
  // The counterpart of the loop: the same page with a good second record reads, so the refusals
  // come from the bad record and not from the page around it. The two records share an id, which
  // the reader does not mind.
  EXPECT_TRUE(decode<PullResponse>(page_text(good + "," + good)).has_value());
  // 2^64 - 1 is one below the version refused in the table, so together they fix the exact edge of
  // the range.
  EXPECT_EQ(std::get<PullPage>(
                *decode<PullResponse>(page_text(stored_text(record_a, "", key_id_16, "18446744073709551615", ""))))
                .records[0]
                .version,
            18446744073709551615u);
}

TEST(Pulls, SkipDeepValuesWithoutRecursion) {
  // Deep enough that a reader calling itself once per level would be likely to run out of stack. A
  // change that brings recursion into skipping should show up here as a crash and not as a failed
  // check.
  constexpr std::size_t depth = 100000;
  const std::string deep = std::string(depth, '[') + std::string(depth, ']');
  // Skipped under an unknown key, and under a key of a variant the tag then rules out.
  EXPECT_TRUE(decode<PullResponse>(R"({"status":"resync_required","deep":)" + deep + "}").has_value());
  EXPECT_TRUE(decode<PullResponse>(R"({"records":[)" + deep + R"(],"status":"resync_required"})").has_value());
  // Here the depth sits inside an object that itself looks like a record, followed by an element
  // that is none. Skipping must get past both and reach the tag behind them.
  EXPECT_TRUE(decode<PullResponse>(R"({"records":[{"x":)" + deep + R"(}, 1],"status":"resync_required"})").has_value());
  // The same text as two lines up but for the tag. Now the tag names the page, so the array's
  // element must be a record, and an array in its place is a type error.
  EXPECT_EQ(refusal<PullResponse>(R"({"records":[)" + deep + R"(],"status":"records"})"), DecodeErrorKind::Type);
  EXPECT_EQ(refusal<PullResponse>(deep), DecodeErrorKind::Type);
  // Builds `{"a":{"a":...1...}}`, since objects have a key to skip at each level and arrays do
  // not. It is put between two known keys, so the second is found only if the skip ends at exactly
  // the right brace.
  const std::string objects = [&] {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += R"({"a":)";
    text += "1";
    text += std::string(depth, '}');
    return text;
  }();
  EXPECT_TRUE(decode<Tokens>(R"({"access_token":"a","x":)" + objects + R"(,"refresh_token":"r"})").has_value());
  // These brackets are never closed, yet the kind is `Type` and not `Syntax`: the reader wants an
  // object and objects to the first bracket, ahead of any complaint about the missing ends.
  EXPECT_EQ(refusal<Tokens>(std::string(depth, '[')), DecodeErrorKind::Type);
}

std::string accepted_text(std::string_view order) {
  // Any argument other than "tag first" gives the form with the tag last. Both carry the same
  // values, so a read must give the same outcome from either.
  if (order == "tag first")
    return fmt::format(R"({{"outcome":"accepted","record_id":"{}","version":4,"seq":17}})", record_a);
  return fmt::format(R"({{"seq":17,"version":4,"record_id":"{}","outcome":"accepted"}})", record_a);
}

TEST(Pushes, ReadOutcomesWithTheirTagAnywhere) {
  // The stored record inside the conflict has both a list id and a blob, so the nested read is
  // checked with its optional member filled in.
  const std::string current =
      stored_text(record_a, fmt::format(R"("list_id":"{}",)", list_a), key_id_16, "5", blob_300);
  // The results mix the two variants and put the tag first, last and last again, so each element
  // has to be read by its own tag without anything carried over from the one before.
  const std::string text = fmt::format(R"({{"results":[{},{{"current":{},"outcome":"conflict"}},{}]}})",
                                       accepted_text("tag first"), current, accepted_text("tag last"));
  auto read = decode<PushResponse>(text);
  ASSERT_TRUE(read.has_value()) << read.error().detail;
  ASSERT_EQ(read->results.size(), 3u);
  const auto &first = std::get<Accepted>(read->results[0]);
  EXPECT_EQ(first.record_id, record_id(record_a));
  EXPECT_EQ(first.version, 4u);
  EXPECT_EQ(first.seq, 17u);
  const auto &conflict = std::get<Conflict>(read->results[1]);
  EXPECT_EQ(conflict.current.version, 5u);
  EXPECT_EQ(conflict.current.list_id, record_id(list_a));
  EXPECT_EQ(conflict.current.blob, counting_blob(300, 3));
  // This outcome was read with its tag last and is written with the tag first: the writer has a
  // fixed order and does not remember that of the input.
  EXPECT_EQ(encode(read->results[2]).value(), accepted_text("tag first"));
  EXPECT_EQ(encode(read->results[1]).value(), fmt::format(R"({{"outcome":"conflict","current":{}}})", current));
  EXPECT_EQ(rewritten<PushResponse>(encode(*read).value()), encode(*read).value());

  struct Case {
    std::string name;
    std::string outcome;
    std::optional<DecodeErrorKind> error;
  };
  // `current` belongs to a conflict only and `seq` and `version` to an accepted outcome only, so
  // each is ignored under the other tag, even when broken or given twice. In "accepted with a
  // broken current before the tag" the value `{"version":"x"}` could not read as a record, and the
  // outcome still reads. Under "conflict" the same value is a type error.
  const std::vector<Case> cases{
      {"Accepted", with(accepted_text("tag first"), "accepted", "Accepted"), DecodeErrorKind::Variant},
      {"no tag", with(accepted_text("tag first"), R"("outcome":"accepted",)", ""), DecodeErrorKind::Missing},
      {"tag twice",
       with(accepted_text("tag last"), R"("outcome":"accepted")", R"("outcome":"accepted","outcome":"accepted")"),
       DecodeErrorKind::Duplicate},
      {"accepted without seq", with(accepted_text("tag last"), R"("seq":17,)", ""), DecodeErrorKind::Missing},
      {"accepted with a broken current before the tag",
       with(accepted_text("tag last"), "{", R"({"current":{"version":"x"},)"),
       {}},
      {"accepted with current twice before the tag",
       with(accepted_text("tag last"), "{", R"({"current":1,"current":2,)"),
       {}},
      {"conflict with a broken current", R"({"current":{"version":"x"},"outcome":"conflict"})", DecodeErrorKind::Type},
      {"conflict with current twice",
       R"({"current":)" + current + R"(,"current":)" + current + R"(,"outcome":"conflict"})",
       DecodeErrorKind::Duplicate},
      {"conflict with current missing a key",
       R"({"outcome":"conflict","current":)" + with(current, R"("seq":41,)", "") + "}", DecodeErrorKind::Missing},
      {"conflict with accepted keys beside it",
       R"({"version":"no","outcome":"conflict","seq":[],"current":)" + current + "}",
       {}},
      {"not an object", R"(["accepted"])", DecodeErrorKind::Type},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto outcome = decode<PushOutcome>(c.outcome);
    // Fatal for the sake of `*c.error` below, which needs a case that names an error.
    ASSERT_EQ(outcome.has_value(), !c.error) << (outcome ? "" : outcome.error().detail);
    if (!outcome) {
      EXPECT_EQ(outcome.error().kind, *c.error) << outcome.error().detail;
    }
    // In a response, one bad outcome fails the whole answer.
    auto response =
        decode<PushResponse>(fmt::format(R"({{"results":[{},{}]}})", accepted_text("tag first"), c.outcome));
    // The accepted outcome ahead of the case is good, so the answer as a whole must follow the
    // case: it reads exactly when the case reads by itself.
    EXPECT_EQ(response.has_value(), !c.error);
  }
  // `result` is skipped as an unknown key, so the error names the key that is absent and not the
  // one that is misspelt. An empty list, on the next line, is a valid answer.
  EXPECT_EQ(refusal<PushResponse>(R"({"result":[]})"), DecodeErrorKind::Missing);
  EXPECT_TRUE(decode<PushResponse>(R"({"results":[]})")->results.empty());
}

TEST(Pushes, RoundTripEveryAnswerAndRequestType) {
  PushResponse response;
  response.results.push_back(Accepted{.record_id = record_id(record_a), .version = 1, .seq = 2});
  // The list id is left out and the version is the largest u64, so the round trip covers null and
  // the top of the range. The conflict's record is used again below, in a page and by itself.
  response.results.push_back(Conflict{.current = StoredRecord{.record_id = record_id(list_a),
                                                              .list_id = std::nullopt,
                                                              .key_id = counting_key_id(7),
                                                              .version = 18446744073709551615u,
                                                              .seq = 0,
                                                              .blob = counting_blob(1081, 9)}});
  const std::string text = encode(response).value();
  auto back = decode<PushResponse>(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(std::get<Accepted>(back->results[0]).seq, 2u);
  EXPECT_EQ(std::get<Conflict>(back->results[1]).current.blob, counting_blob(1081, 9));
  // These message structs define no equality, so their round trips are compared through the
  // written text, backed by a few checks on single members.
  EXPECT_EQ(encode(*back).value(), text);

  PullResponse page =
      PullPage{.records = {std::get<Conflict>(response.results[1]).current}, .cursor = 3, .has_more = true};
  const std::string page_written = encode(page).value();
  EXPECT_EQ(encode(decode<PullResponse>(page_written).value()).value(), page_written);

  // One copy is empty. It must be written as empty text and read back as an empty blob, which is
  // not the same as a missing key.
  WrappedKeys keys{.mk_pw = counting_blob(73, 1), .mk_rk = Blob()};
  EXPECT_EQ(encode(decode<WrappedKeys>(encode(keys).value()).value()).value(), encode(keys).value());
  EXPECT_EQ(decode<WrappedKeys>(encode(keys).value())->mk_rk, Blob());
  // The largest m_kib and a t of 0 go through unchanged, because neither writing nor reading
  // applies limits to the KDF numbers.
  KdfParams kdf{4294967295u, 0, 1};
  EXPECT_EQ(decode<KdfParams>(encode(kdf).value()).value(), kdf);
  StoredRecord stored = std::get<Conflict>(response.results[1]).current;
  EXPECT_EQ(encode(decode<StoredRecord>(encode(stored).value()).value()).value(), encode(stored).value());
  PushRecord pushed{.record_id = record_id(record_a),
                    .list_id = record_id(list_a),
                    .key_id = counting_key_id(1),
                    .base_version = 7,
                    .blob = counting_blob(4153, 2)};
  EXPECT_EQ(encode(decode<PushRecord>(encode(pushed).value()).value()).value(), encode(pushed).value());
  Tokens tokens{.access_token = "\t", .refresh_token = ""};
  // In the raw literal `\t` is a backslash and a letter, so this pins that the writer escapes a
  // tab with the short form. A raw tab inside a JSON string would not be valid.
  EXPECT_EQ(encode(tokens).value(), R"({"access_token":"\t","refresh_token":""})");
  EXPECT_EQ(decode<Tokens>(encode(tokens).value())->access_token, "\t");
}

// ---- Devices and pairing --------------------------------------------------------------------

const std::string key_32 = serialize_bytes(counting_blob(32, 0x40).bytes);
// 313 bytes are 104 groups of three and one byte more, so the base64 is 420 characters and ends in
// "==". The unpadded-name case below relies on this when it cuts off the last two characters.
const std::string name_313 = serialize_bytes(counting_blob(313, 0x50).bytes);

std::string device_info_text(std::string_view platform, std::string_view last_sync_part) {
  // The last part goes in just before the closing brace and so brings its own leading comma.
  // Empty, it leaves the key out; `,"platform":"ios"` makes that key appear twice.
  return fmt::format(R"({{"device_id":"{}","device_index":3,"public_key":"{}","name":"{}","platform":"{}"{}}})",
                     device_text, key_32, name_313, platform, last_sync_part);
}

TEST(Devices, ReadTheListInTheServersOrder) {
  // The four devices share an id and an index and differ in their platforms, which is how the
  // checks tell their order. Repeated ids do not trouble the reader.
  const std::string text = "[" + device_info_text("macos", R"(,"last_sync_ms":1767225600123)") + "," +
                           device_info_text("wear_os", "") + "," +
                           device_info_text("linux", R"(,"last_sync_ms":null)") + "," +
                           device_info_text("ios", R"(,"last_sync_ms":-5,"extra":{"a":[1,2]})") + "]";
  auto list = decode<DeviceList>(text);
  ASSERT_TRUE(list.has_value()) << list.error().detail;
  ASSERT_EQ(list->size(), 4u);
  const DeviceInfo &first = (*list)[0];
  EXPECT_EQ(first.device_id, record_id(device_text));
  EXPECT_EQ(first.device_index, 3);
  EXPECT_EQ(first.public_key, counting_blob(32, 0x40));
  EXPECT_EQ(first.name, counting_blob(313, 0x50));
  EXPECT_EQ(first.platform, Platform::Macos);
  // The value needs more than 32 bits, so a narrower integer on the way would change it.
  EXPECT_EQ(first.last_sync_ms, 1767225600123);
  EXPECT_EQ((*list)[1].platform, Platform::WearOs);
  EXPECT_EQ((*list)[1].last_sync_ms, std::nullopt);  // absent: never
  EXPECT_EQ((*list)[2].platform, Platform::Other);   // an unknown platform
  EXPECT_EQ((*list)[2].last_sync_ms, std::nullopt);  // null: never
  // A negative time reads as it stands. The reader checks the type and not whether the time makes
  // sense.
  EXPECT_EQ((*list)[3].last_sync_ms, -5);

  EXPECT_TRUE(decode<DeviceList>("[]")->empty());
  EXPECT_TRUE(decode<DeviceList>(" [ ] \n")->empty());
}

TEST(Devices, RefuseTheWholeListForOneBadDevice) {
  const std::string good = device_info_text("macos", "");
  struct Case {
    std::string name;
    std::string text;
    DecodeErrorKind error;
  };
  // Several kinds of fault in one device, each of which must sink the list. The first row puts a
  // good device ahead of the bad one. The last row passes a device without the brackets around it,
  // which is refused as the wrong type and not taken as a list of one.
  const std::vector<Case> cases{
      {"no name", "[" + good + "," + with(good, fmt::format(R"("name":"{}",)", name_313), "") + "]",
       DecodeErrorKind::Missing},
      {"device index 65536", "[" + with(good, R"("device_index":3)", R"("device_index":65536)") + "]",
       DecodeErrorKind::Value},
      {"last sync fractional", "[" + device_info_text("macos", R"(,"last_sync_ms":1.5)") + "]", DecodeErrorKind::Type},
      {"last sync as text", "[" + device_info_text("macos", R"(,"last_sync_ms":"1")") + "]", DecodeErrorKind::Type},
      {"unpadded name", "[" + with(good, name_313, name_313.substr(0, name_313.size() - 2)) + "]",
       DecodeErrorKind::Value},
      {"twice the platform", "[" + device_info_text("macos", R"(,"platform":"ios")") + "]", DecodeErrorKind::Duplicate},
      {"an object, not a list", good, DecodeErrorKind::Type},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusal<DeviceList>(c.text), c.error);
  }
}

TEST(Mailbox, ReadsPagesOfSequenceAndPayloadPairs) {
  const std::string payload = serialize_bytes(counting_blob(50, 0x70).bytes);
  // The second number is the largest i64, and the third pair has spaces around its parts, which
  // JSON allows between tokens. Written again, the spaces are gone.
  auto page =
      decode<MailboxPage>(fmt::format(R"([[1,"{}"],[9223372036854775807,""],[ -3 , "{}" ]])", payload, payload));
  ASSERT_TRUE(page.has_value()) << page.error().detail;
  ASSERT_EQ(page->size(), 3u);
  EXPECT_EQ((*page)[0].seq, 1);
  EXPECT_EQ((*page)[0].payload, counting_blob(50, 0x70));
  EXPECT_EQ((*page)[1].seq, 9223372036854775807);
  EXPECT_TRUE((*page)[1].payload.empty());
  EXPECT_EQ((*page)[2].seq, -3);
  EXPECT_EQ(encode(*page).value(), fmt::format(R"([[1,"{}"],[9223372036854775807,""],[-3,"{}"]])", payload, payload));
  EXPECT_TRUE(decode<MailboxPage>("[]")->empty());

  struct Case {
    std::string name;
    std::string text;
    DecodeErrorKind error;
  };
  // A pair must have exactly two elements: none, one and three all give `Length`, and a third
  // element that is itself an array does not change the kind. 9223372036854775808 is 2^63, one
  // beyond an i64, and is still read as an integer, hence `Value`; 1.0 is not one, hence `Type`.
  // In `[1,""]` the outer array is taken as the page, so its first element, a number, stands where
  // a pair should be.
  const std::vector<Case> cases{
      {"three elements", fmt::format(R"([[1,"{}"],[2,"{}",3]])", payload, payload), DecodeErrorKind::Length},
      {"three elements, the third an array", fmt::format(R"([[2,"{}",[3]]])", payload), DecodeErrorKind::Length},
      {"one element", R"([[1]])", DecodeErrorKind::Length},
      {"no element", R"([[]])", DecodeErrorKind::Length},
      {"unpadded payload", R"([[1,"AAE"]])", DecodeErrorKind::Value},
      {"url-safe payload", R"([[1,"-_8="]])", DecodeErrorKind::Value},
      {"sequence as text", R"([["1",""]])", DecodeErrorKind::Type},
      {"sequence fractional", R"([[1.0,""]])", DecodeErrorKind::Type},
      {"sequence beyond i64", R"([[9223372036854775808,""]])", DecodeErrorKind::Value},
      {"a pair as an object", R"([{"seq":1,"payload":""}])", DecodeErrorKind::Type},
      {"a bare pair", R"([1,""])", DecodeErrorKind::Type},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusal<MailboxPage>(c.text), c.error);
  }
}

std::string pair_qr_text() {
  // The keys are in the order in which the writer puts them, because a test below compares this
  // text with a rewritten one.
  return fmt::format(R"({{"v":1,"session":"{}","pairing_key":"{}","device_key":"{}","name":"Mac","platform":"macos"}})",
                     std::string(64, 'a'), serialize_bytes(counting_blob(32, 0xC0).bytes), key_32);
}

TEST(PairQrs, ReadWithExtraKeysButNotWithoutAKeyOrWithShortKeys) {
  // The extra value has a `v` of its own, equal to 2. The check on the next lines that `v` is
  // still 1 shows that keys inside a skipped value are not mistaken for keys of the message.
  auto qr = decode<PairQr>(with(pair_qr_text(), R"("v":1,)", R"("v":1,"extra":[{"v":2}],)"));
  ASSERT_TRUE(qr.has_value()) << qr.error().detail;
  EXPECT_EQ(qr->v, 1);
  EXPECT_EQ(qr->session, std::string(64, 'a'));
  EXPECT_EQ(qr->pairing_key, testing::counting_bytes<32>(0xC0));
  EXPECT_EQ(qr->device_key, testing::counting_bytes<32>(0x40));
  EXPECT_EQ(qr->name, "Mac");
  EXPECT_EQ(qr->platform, Platform::Macos);
  EXPECT_EQ(encode(*qr).value(), pair_qr_text());

  const std::string text = pair_qr_text();
  const std::string short_key = serialize_bytes(counting_blob(31, 0xC0).bytes);
  struct Case {
    std::string name;
    std::string text;
    DecodeErrorKind error;
  };
  // A `v` of 256 does not fit the single byte that holds it and must not wrap round to 0. The keys
  // are tried one byte short and one byte long, so the length has to match exactly and is not just
  // a minimum.
  const std::vector<Case> cases{
      {"no name", with(text, R"(,"name":"Mac")", ""), DecodeErrorKind::Missing},
      {"no v", with(text, R"("v":1,)", ""), DecodeErrorKind::Missing},
      {"v 256", with(text, R"("v":1)", R"("v":256)"), DecodeErrorKind::Value},
      {"a 31-byte pairing key", with(text, serialize_bytes(counting_blob(32, 0xC0).bytes), short_key),
       DecodeErrorKind::Length},
      {"a 33-byte device key", with(text, key_32, serialize_bytes(counting_blob(33, 0x40).bytes)),
       DecodeErrorKind::Length},
      {"not JSON", "gornbrim:pair?v=1", DecodeErrorKind::Syntax},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusal<PairQr>(c.text), c.error);
  }
  // "v" of 2 still reads; pairing refuses it.
  EXPECT_EQ(decode<PairQr>(with(text, R"("v":1)", R"("v":2)"))->v, 2);
}

std::string_view as_text(const Blob &blob) {
  // A view into the blob's own bytes with an explicit length, as they have no NUL at the end. It
  // is good only while the blob lives and is left unchanged.
  return {reinterpret_cast<const char *>(blob.bytes.data()), blob.bytes.size()};
}

TEST(PairPayloads, TravelAsTheBytesOfTheirJsonWithTheTagFirst) {
  // The payload is the JSON text itself as bytes. It becomes base64 only when the mailbox message
  // around it is written, so the checks here can compare plain text.
  auto hello = pair_message(PairHello{.pairing_key = testing::counting_bytes<32>(0xD0)});
  ASSERT_TRUE(hello.has_value());
  EXPECT_EQ(as_text(hello->payload),
            fmt::format(R"({{"t":"hello","pairing_key":"{}"}})", serialize_bytes(counting_blob(32, 0xD0).bytes)));
  auto key = pair_message(PairKey{.wrapped_mk = counting_blob(73, 0xE0), .email = "ana@example.com"});
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(as_text(key->payload), fmt::format(R"({{"t":"key","wrapped_mk":"{}","email":"ana@example.com"}})",
                                               serialize_bytes(counting_blob(73, 0xE0).bytes)));
  // The payload has to become JSON first, so an address that is not UTF-8 fails here, before there
  // is a message to post.
  EXPECT_FALSE(pair_message(PairKey{.email = "\xff"}).has_value());

  auto read_hello = read_pair_payload(hello->payload.span());
  ASSERT_TRUE(read_hello.has_value());
  EXPECT_EQ(std::get<PairHello>(*read_hello).pairing_key, testing::counting_bytes<32>(0xD0));
  auto read_key = read_pair_payload(key->payload.span());
  ASSERT_TRUE(read_key.has_value());
  EXPECT_EQ(std::get<PairKey>(*read_key).wrapped_mk, counting_blob(73, 0xE0));
  EXPECT_EQ(std::get<PairKey>(*read_key).email, "ana@example.com");
}

TEST(PairPayloads, ReadTheTagAnywhereAndRefuseOtherTags) {
  const std::string pairing_key = serialize_bytes(counting_blob(32, 0xD0).bytes);
  const std::string wrapped = serialize_bytes(counting_blob(73, 0xE0).bytes);
  struct Case {
    std::string name;
    std::string text;
    std::optional<DecodeErrorKind> error;
    // The position in `PairPayload`: 0 for `PairHello` and 1 for `PairKey`. It follows the order
    // of the variant's alternatives, so swapping them there breaks these cases.
    std::size_t variant = 0;
  };
  // The third row carries a `pairing_key` beside the "key" tag, and it is skipped because that
  // variant has no such key. The 16-byte case is refused for its length, while the 72-byte wrapped
  // key reads: the first is held in a fixed 32-byte type, the second in a blob of any length.
  const std::vector<Case> cases{
      {"hello, tag last", fmt::format(R"({{"pairing_key":"{}","t":"hello"}})", pairing_key), {}},
      {"key, tag between", fmt::format(R"({{"email":"a@b.c","t":"key","wrapped_mk":"{}"}})", wrapped), {}, 1},
      {"key, extra keys",
       fmt::format(R"({{"pairing_key":"{}","wrapped_mk":"{}","x":1,"email":"","t":"key"}})", pairing_key, wrapped),
       {},
       1},
      {"Hello", fmt::format(R"({{"t":"Hello","pairing_key":"{}"}})", pairing_key), DecodeErrorKind::Variant},
      {"no tag", fmt::format(R"({{"pairing_key":"{}"}})", pairing_key), DecodeErrorKind::Missing},
      {"two tags", fmt::format(R"({{"t":"hello","pairing_key":"{}","t":"hello"}})", pairing_key),
       DecodeErrorKind::Duplicate},
      {"key without email", fmt::format(R"({{"t":"key","wrapped_mk":"{}"}})", wrapped), DecodeErrorKind::Missing},
      // The pairing, not the reader, refuses a wrapped key that does not unwrap.
      {"a 72-byte wrapped key",
       fmt::format(R"({{"t":"key","wrapped_mk":"{}","email":""}})", serialize_bytes(counting_blob(72, 0xE0).bytes)),
       {},
       1},
      {"hello with a 16-byte key",
       fmt::format(R"({{"t":"hello","pairing_key":"{}"}})", serialize_bytes(counting_blob(16, 0).bytes)),
       DecodeErrorKind::Length},
      {"contact exchange text", "ana@example.com says hi", DecodeErrorKind::Syntax},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The span points into the case's own string, which outlives the call, and its length is
    // given, so nothing here depends on a terminator.
    auto read = read_pair_payload(std::span(reinterpret_cast<const std::uint8_t *>(c.text.data()), c.text.size()));
    ASSERT_EQ(read.has_value(), !c.error);
    if (read) {
      EXPECT_EQ(read->index(), c.variant);
    } else {
      EXPECT_EQ(read.error().kind, *c.error);
    }
  }
}

TEST(Revocations, WriteEmptyRetiredKeyIdsAsAnEmptyArray) {
  // Only the keyring's ids are set. Its list id stays absent, which must come out as an explicit
  // null, and the other members are written from their defaults.
  RevokeRequest revoke{.keyring = PushRecord{.record_id = record_id(record_a), .key_id = counting_key_id(1)}};
  const std::string text = encode(revoke).value();
  // Checked at the very end of the text, because the retired ids are the last key written. A
  // `find` would also accept them elsewhere.
  EXPECT_TRUE(text.ends_with(R"(,"retired_key_ids":[]})")) << text;
  EXPECT_NE(text.find(R"("keyring":{"record_id":")" + record_a + R"(","list_id":null,)"), std::string::npos) << text;
  auto back = decode<RevokeRequest>(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_TRUE(back->retired_key_ids.empty());
  // A retired key id of another length than 16 bytes fails the read.
  EXPECT_EQ(
      refusal<RevokeRequest>(with(text, R"("retired_key_ids":[])",
                                  R"("retired_key_ids":[")" + serialize_bytes(counting_blob(15, 0).bytes) + R"("])")),
      DecodeErrorKind::Length);
  // The answer is never read for its content: any object will do.
  EXPECT_TRUE(decode<RevokeResponse>(R"({"ok":true,"revoked":{"at":1}})").has_value());
  // An empty object is enough, since the struct has no members that could be missing.
  EXPECT_TRUE(decode<RevokeResponse>("{}").has_value());
}

// ---- Group relay bodies ----------------------------------------------------------------------

TEST(GroupBodies, AreWrittenExactlyAsPythonsJsonWritesTheSameValuesAndReadBack) {
  const auto written = testing::written_group_bodies();
  const auto expected = testing::expected_group_bodies();
  ASSERT_EQ(written.size(), expected.size());
  // As with the requests, a fixed count notices a sample that is dropped from both lists at once.
  ASSERT_EQ(expected.size(), 13u);
  for (std::size_t i = 0; i < written.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(written[i].name, expected[i].name);
    EXPECT_EQ(written[i].text, expected[i].text);
    // The rewrite is chosen by the sample's name, as the type is not known here. A body type added
    // to the samples needs its place in that helper too.
    EXPECT_EQ(testing::rewritten_group_body(written[i].name, written[i].text), written[i].text);
  }
  // A commit that adds nobody says so with both keys.
  EXPECT_TRUE(expected[6].text.ends_with(R"(,"add":[],"welcome":null})")) << expected[6].text;

  // Samples are picked by position from here on: 11 is a sync response with two messages, 8 a sent
  // position and 6 a commit that adds nobody.
  auto pulled = decode<GroupSyncResponse>(expected[11].text);
  ASSERT_TRUE(pulled.has_value());
  ASSERT_EQ(pulled->messages.size(), 2u);
  const GroupSyncMessage &welcome = pulled->messages[0];
  EXPECT_EQ(welcome.seq, 41);
  EXPECT_EQ(welcome.group, record_id("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"));
  EXPECT_EQ(welcome.sender, record_id("fedcba98-7654-4321-8fed-cba987654321"));
  EXPECT_TRUE(welcome.welcome);
  EXPECT_EQ(welcome.payload, counting_blob(1200, 0x20));
  // The two messages differ in this flag, so a reader that left it at its default would fail on
  // the first and one that set it throughout would fail on this one.
  EXPECT_FALSE(pulled->messages[1].welcome);
  auto sent = decode<GroupMessageSent>(expected[8].text);
  ASSERT_TRUE(sent.has_value());
  // This is 2^53 + 1, the first whole number that a double cannot hold: it would come back as
  // 9007199254740992. The check shows that sequence numbers stay integers the whole way.
  EXPECT_EQ(sent->seq, 9007199254740993);
  auto commit = decode<GroupCommitRequest>(expected[6].text);
  ASSERT_TRUE(commit.has_value());
  EXPECT_EQ(commit->welcome, std::nullopt);
  EXPECT_TRUE(commit->add.empty());
}

TEST(GroupBodies, RefuseAMissingMistypedOrRepeatedKeyAndBytesNotPaddedBase64) {
  const std::string group = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
  // `with` changes the first match, which several cases use: the first "7" is the sequence number,
  // although the group id has one further on, and the first "AAE=" is the payload. Putting the
  // keys in another order could make those cases change the wrong piece.
  const std::string message = R"({"seq":7,"group":")" + group + R"(","sender":")" + std::string(device_text) +
                              R"(","welcome":false,"payload":"AAE="})";
  // `AAE=` is two bytes, 0 and 1, in the shortest text that needs padding of one sign. Without the
  // sign it must be refused.
  const std::string commit = R"({"epoch":1,"commit":"AAE=","add":[],"welcome":null})";
  struct Case {
    std::string_view name;
    std::string body;
    std::string text;
    std::optional<DecodeErrorKind> error;
  };
  // A commit needs its `welcome` key even when the value is null, so leaving it out is `Missing`.
  // This is stricter than the list id of a stored record, where an absent key and null both read
  // as none. The response with one bad message fails as a whole, with the kind of the inner error.
  const std::vector<Case> cases{
      {"a pulled message", "GroupSyncMessage", message, {}},
      {"its keys in another order with one more",
       "GroupSyncMessage",
       R"({"payload":"AAE=","x":[1],"welcome":true,"sender":")" + std::string(device_text) + R"(","group":")" + group +
           R"(","seq":7})",
       {}},
      {"no sender", "GroupSyncMessage", with(message, R"("sender":")" + std::string(device_text) + R"(",)", ""),
       DecodeErrorKind::Missing},
      {"welcome as a text", "GroupSyncMessage", with(message, "false", R"("false")"), DecodeErrorKind::Type},
      {"seq as a fraction", "GroupSyncMessage", with(message, "7", "7.0"), DecodeErrorKind::Type},
      {"the group twice", "GroupSyncMessage", with(message, R"("seq":7,)", R"("seq":7,"group":")" + group + R"(",)"),
       DecodeErrorKind::Duplicate},
      {"a payload without its padding", "GroupSyncMessage", with(message, "AAE=", "AAE"), DecodeErrorKind::Value},
      {"a payload in the URL alphabet", "GroupSyncMessage", with(message, "AAE=", "-_8="), DecodeErrorKind::Value},
      {"a group that is no id", "GroupSyncMessage", with(message, group, "group-1"), DecodeErrorKind::Value},
      {"a page with one bad message", "GroupSyncResponse",
       R"({"messages":[)" + message + "," + with(message, "AAE=", "AAE") + "]}", DecodeErrorKind::Value},
      {"a commit", "GroupCommitRequest", commit, {}},
      {"a commit without welcome", "GroupCommitRequest", with(commit, R"(,"welcome":null)", ""),
       DecodeErrorKind::Missing},
      {"a commit without add", "GroupCommitRequest", with(commit, R"("add":[],)", ""), DecodeErrorKind::Missing},
      {"an unpadded welcome", "GroupCommitRequest", with(commit, "null", R"("AAE")"), DecodeErrorKind::Value},
      {"a negative count", "GroupKeyPackageCount", R"({"count":-1})", DecodeErrorKind::Value},
      {"a count as a text", "GroupKeyPackageCount", R"({"count":"4"})", DecodeErrorKind::Type},
      {"no seq", "GroupMessageSent", "{}", DecodeErrorKind::Missing},
      {"a package that is null", "GroupKeyPackagesClaimed", R"({"packages":[null]})", DecodeErrorKind::Type},
      {"text after the body", "GroupCreateRequest", R"({"id":")" + group + R"("} x)", DecodeErrorKind::Syntax},
  };
  // Brings the differently typed readers under one signature, so a case can name its body as text.
  // A case for another body type needs a row here, because `at` throws on an unknown name.
  std::map<std::string, std::optional<DecodeErrorKind> (*)(std::string_view)> read{
      {"GroupSyncMessage", refusal<GroupSyncMessage>},
      {"GroupSyncResponse", refusal<GroupSyncResponse>},
      {"GroupCommitRequest", refusal<GroupCommitRequest>},
      {"GroupKeyPackageCount", refusal<GroupKeyPackageCount>},
      {"GroupMessageSent", refusal<GroupMessageSent>},
      {"GroupKeyPackagesClaimed", refusal<GroupKeyPackagesClaimed>},
      {"GroupCreateRequest", refusal<GroupCreateRequest>},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Both sides are optional, so one comparison covers both sorts of case: empty against empty
    // for a text that reads, and kind against kind for one that is refused.
    EXPECT_EQ(read.at(c.body)(c.text), c.error) << c.text;
  }
}

// ---- Nothing after the value ------------------------------------------------------------------

// Whether a text reads as one message type.
using Reads = bool (*)(std::string_view);
// Drops the value and the error and keeps only whether the text read. Each message type thereby
// gets a plain function of the same signature, which can be stored in a table beside its text.
template <class M>
bool reads(std::string_view text) {
  return decode<M>(text).has_value();
}
// A pairing payload inside a mailbox message has its own entry point, which takes bytes. This
// adapter lets it go through the same list of endings as the readers of text.
bool reads_pair_payload(std::string_view text) {
  return read_pair_payload({reinterpret_cast<const std::uint8_t *>(text.data()), text.size()}).has_value();
}

TEST(EveryMessage, ReadsOnlyWhiteSpaceAfterItsValueNeitherANulNorAnyOtherByte) {
  struct Message {
    std::string name;
    std::string text;
    Reads read;
  };
  std::vector<Message> messages;
  // Every request the core writes, as it writes it.
  const std::map<std::string, Reads> requests{
      {"RegisterRequest", reads<RegisterRequest>},
      {"LoginRequest", reads<LoginRequest>},
      {"DeviceLoginRequest", reads<DeviceLoginRequest>},
      {"RefreshRequest", reads<RefreshRequest>},
      {"RecoverStartRequest", reads<RecoverStartRequest>},
      {"RecoverRequest", reads<RecoverRequest>},
      {"ChangePassphraseRequest", reads<ChangePassphraseRequest>},
      {"ConfirmPassphraseRequest", reads<ConfirmPassphraseRequest>},
      {"ResetStartRequest", reads<ResetStartRequest>},
      {"ResetPassphraseRequest", reads<ResetPassphraseRequest>},
      {"CancelVaultResetRequest", reads<CancelVaultResetRequest>},
      {"DeleteAccountRequest", reads<DeleteAccountRequest>},
      {"PushRequest", reads<PushRequest>},
      {"PushTokenRequest", reads<PushTokenRequest>},
      {"ApproveDeviceRequest", reads<ApproveDeviceRequest>},
      {"RevokeRequest", reads<RevokeRequest>},
      {"PairQr", reads<PairQr>},
      {"PairMessage", reads<PairMessage>},
  };
  for (const testing::WrittenRequest &written : testing::written_requests()) {
    // A new request sample without a row above stops the test here with its name, so a request
    // type cannot slip past this check unnoticed.
    ASSERT_TRUE(requests.contains(written.name)) << written.name;
    messages.push_back({written.name, written.text, requests.at(written.name)});
  }
  // Every answer and part of one the core reads.
  const StoredRecord stored{.record_id = record_id(record_a),
                            .list_id = record_id(list_a),
                            .key_id = counting_key_id(7),
                            .version = 3,
                            .seq = 9,
                            .blob = counting_blob(313, 1)};
  // Written once and used by itself, inside the conflict and inside the page, so the same record
  // is tried both at the top level and nested.
  const std::string stored_written = encode(stored).value();
  const std::string accepted = accepted_text("tag first");
  const std::string conflict = R"({"outcome":"conflict","current":)" + stored_written + "}";
  const std::string device = device_info_text("macos", R"(,"last_sync_ms":1767225600123)");
  // The pair is read alone as one message and, with brackets added, as a page. The end of the text
  // is thus checked for a value that is an array as well as for objects.
  const std::string mailbox = fmt::format(R"([1,"{}"])", serialize_bytes(counting_blob(50, 0x70).bytes));
  const std::string hello = R"({"t":"hello","pairing_key":")" + key_32 + R"("})";
  const std::vector<Message> answers{
      {"KdfParams", R"({"m_kib":65536,"t":3,"p":1})", reads<KdfParams>},
      {"WrappedKeys", encode(WrappedKeys{counting_blob(73, 1), counting_blob(73, 2)}).value(), reads<WrappedKeys>},
      {"NewDevice",
       encode(NewDevice{testing::counting_bytes<32>(0x40), counting_blob(313, 0x50), Platform::Macos}).value(),
       reads<NewDevice>},
      {"PreloginResponse", encode(PreloginResponse{counting_blob(16, 0x10), KdfParams{65536, 3, 1}}).value(),
       reads<PreloginResponse>},
      {"Session", session_text(), reads<Session>},
      {"Tokens", R"({"access_token":"a","refresh_token":"r"})", reads<Tokens>},
      {"ApiError", R"({"code":"key_retired"})", reads<ApiError>},
      {"PushRecord", encode(PushRecord{.record_id = record_id(record_a), .key_id = counting_key_id(1)}).value(),
       reads<PushRecord>},
      {"StoredRecord", stored_written, reads<StoredRecord>},
      {"PushOutcome accepted", accepted, reads<PushOutcome>},
      {"PushOutcome conflict", conflict, reads<PushOutcome>},
      {"PushResponse", R"({"results":[)" + accepted + "," + conflict + "]}", reads<PushResponse>},
      {"PullResponse records",
       R"({"status":"records","records":[)" + stored_written + R"(],"cursor":9,"has_more":false})",
       reads<PullResponse>},
      {"PullResponse resync_required", R"({"status":"resync_required"})", reads<PullResponse>},
      {"DeviceInfo", device, reads<DeviceInfo>},
      {"DeviceList", "[" + device + "]", reads<DeviceList>},
      {"RevokeResponse", "{}", reads<RevokeResponse>},
      {"MailboxMessage", mailbox, reads<MailboxMessage>},
      {"MailboxPage", "[" + mailbox + "]", reads<MailboxPage>},
      {"PairPayload", hello, reads<PairPayload>},
      {"PairPayload in a mailbox message's bytes", hello, reads_pair_payload},
  };
  messages.insert(messages.end(), answers.begin(), answers.end());

  using namespace std::string_view_literals;
  // The `sv` suffix takes the length from the literal. Without it, a view made from a pointer
  // would stop at the first NUL, and `"\0garbage"` would turn into an empty ending, which is
  // accepted.
  const std::string_view white[] = {""sv, " "sv, "\t\r\n "sv};
  // JSON counts only space, tab, line feed and carriage return as white space. The vertical tab,
  // the form feed and the no-break space (C2 A0 in UTF-8) look like it to other code and must be
  // refused. The endings that begin with a NUL would pass in a reader that took it for the end of
  // the text.
  const std::string_view refused[] = {"\0"sv, "\0garbage"sv, " \0 "sv, "\0{}"sv, "x"sv,        " x"sv,   ","sv,
                                      "{}"sv, " 0"sv,        "\v"sv,   "\f"sv,   "\xC2\xA0"sv, "\x1a"sv, "//"sv};
  for (const Message &m : messages) {
    SCOPED_TRACE(m.name);
    // The good endings include the empty one, which shows that the text reads as it stands. A
    // refusal in the next loop is then due to the ending and not to the text before it.
    for (std::string_view after : white) EXPECT_TRUE(m.read(m.text + std::string(after))) << m.text;
    for (std::string_view after : refused) {
      // The ending is turned into a `std::string` for joining, which keeps its NULs. In the
      // failure message it goes through gtest's printer, which shows unprintable bytes as escapes.
      EXPECT_FALSE(m.read(m.text + std::string(after)))
          << "followed by " << ::testing::PrintToString(std::string(after));
    }
  }
}

}  // namespace
}  // namespace gornbrim::sync::api
