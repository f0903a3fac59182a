// Groups move both ways between this library and ts-mls, an independent MLS implementation
// (tools/mls-interop, set up by scripts/setup): it joins our Welcomes and reads our commits and
// messages, and we join its Welcomes and process its commits and messages. Both sides must reach
// the same epoch authenticator and exporter secret after every commit. Skipped only where npm is
// missing, and never under CI.
#include <gtest/gtest.h>

#include <array>
#include <ctime>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/crypto/random.h"
#include "core/mls/group.h"
#include "core/mls/key_package.h"
#include "core/mls/storage.h"
#include "tests/support/programs.h"
#include "tests/support/ts_mls.h"

namespace gornbrim::mls {
namespace {

using json = nlohmann::json;
using gornbrim::testing::ts_mls_missing;
using gornbrim::testing::TsMls;
using gornbrim::testing::unhex;

const CipherSuite suite = CipherSuite::standard();

std::string hex(ByteView bytes) { return gornbrim::testing::lower_hex(bytes); }

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::optional<MlsMessage> message_of(const json &answer, const char *field) {
  if (!answer.contains(field) || !answer[field].is_string()) return std::nullopt;
  auto bytes = unhex(answer[field].get<std::string>());
  if (!bytes) return std::nullopt;
  auto message = decode<MlsMessage>(*bytes);
  if (!message) return std::nullopt;
  return std::move(*message);
}

std::string hex_of(const MlsMessage &message) { return hex(encode(message)); }

// ts-mls's member and ours are in the same epoch with the same secrets and tree size.
void expect_agreement(const Group &ours, const json &theirs) {
  EXPECT_EQ(theirs.value("epoch", -1), static_cast<std::int64_t>(ours.context().epoch));
  EXPECT_EQ(theirs.value("epoch_authenticator", ""), hex(ours.epoch_authenticator()));
  auto exported = ours.export_secret("interop", bytes_of("context"), 32);
  ASSERT_TRUE(exported);
  EXPECT_EQ(theirs.value("exporter", ""), hex(exported->span()));
  EXPECT_EQ(theirs.value("members", -1), static_cast<std::int64_t>(ours.members().size()));
}

SigningKey fresh_signer() {
  std::array<std::uint8_t, 32> seed{};
  EXPECT_TRUE(crypto::random_bytes(seed));
  return SigningKey::from_seed(seed);
}

std::uint64_t now() { return static_cast<std::uint64_t>(std::time(nullptr)); }

GroupConfig config(bool public_handshakes) {
  GroupConfig c;
  c.clock = now;
  c.public_handshakes = public_handshakes;
  c.padding = 24;  // ts-mls must strip our padding as we strip its own
  return c;
}

// Handshakes sent as PrivateMessages (false) or PublicMessages (true), by both sides.
class Interop : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { GB_SKIP_WITHOUT(ts_mls_missing()); }
};
INSTANTIATE_TEST_SUITE_P(PrivateAndPublicHandshakes, Interop, ::testing::Bool());

TEST_P(Interop, TsMlsJoinsOurWelcomeAndReadsOurCommitsAndMessages) {
  TsMls ts;
  GB_ASK(ts, kp_tess, {{"op", "key_package"}, {"name", "tess"}});
  GB_ASK(ts, kp_tom, {{"op", "key_package"}, {"name", "tom"}});
  auto tess_kp = message_of(kp_tess, "key_package");
  auto tom_kp = message_of(kp_tom, "key_package");
  ASSERT_TRUE(tess_kp && tom_kp) << kp_tess.dump();

  SigningKey signer = fresh_signer();
  Credential credential{BasicCredential{bytes_of("ours")}};
  Bytes group_id(16);
  ASSERT_TRUE(crypto::random_bytes(group_id));
  auto group = Group::create(config(GetParam()), group_id, std::move(signer), credential);
  ASSERT_TRUE(group) << message(group.error());

  // Both ts-mls members added in one commit; each joins from the one Welcome.
  auto added = group->commit(
      {Proposal{Add{std::get<KeyPackage>(tess_kp->message)}}, Proposal{Add{std::get<KeyPackage>(tom_kp->message)}}});
  ASSERT_TRUE(added) << message(added.error());
  ASSERT_TRUE(added->welcome);
  ASSERT_TRUE(group->merge_staged_commit());
  for (const char *name : {"tess", "tom"}) {
    GB_ASK(ts, joined, {{"op", "join"}, {"name", name}, {"welcome", hex_of(*added->welcome)}});
    expect_agreement(*group, joined);
  }

  // A commit with a path and no proposals, then one removing tom: tess follows both, and tom
  // learns he is out.
  auto update = group->commit();
  ASSERT_TRUE(update) << message(update.error());
  ASSERT_TRUE(group->merge_staged_commit());
  EXPECT_EQ(update->commit.wire_format(), GetParam() ? WireFormat::public_message : WireFormat::private_message);
  for (const char *name : {"tess", "tom"}) {
    GB_ASK(ts, processed, {{"op", "process"}, {"name", name}, {"message", hex_of(update->commit)}});
    EXPECT_EQ(processed.value("kind", ""), "commit");
    expect_agreement(*group, processed);
  }

  auto hello = group->protect(bytes_of("from the C++ side"), bytes_of("aad"));
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->wire_format(), WireFormat::private_message);
  for (const char *name : {"tess", "tom"}) {
    GB_ASK(ts, read, {{"op", "process"}, {"name", name}, {"message", hex_of(*hello)}});
    EXPECT_EQ(read.value("kind", ""), "application");
    EXPECT_EQ(read.value("data", ""), hex(bytes_of("from the C++ side")));
  }

  auto removed = group->commit({Proposal{Remove{2}}});
  ASSERT_TRUE(removed) << message(removed.error());
  ASSERT_TRUE(group->merge_staged_commit());
  GB_ASK(ts, tess_after, {{"op", "process"}, {"name", "tess"}, {"message", hex_of(removed->commit)}});
  expect_agreement(*group, tess_after);
  GB_ASK(ts, tom_after, {{"op", "process"}, {"name", "tom"}, {"message", hex_of(removed->commit)}});
  EXPECT_FALSE(tom_after.value("active", true));
  EXPECT_EQ(group->members().size(), 2u);

  // And back: tess's message and her commit reach us.
  GB_ASK(ts, reply, {{"op", "send"}, {"name", "tess"}, {"data", hex(bytes_of("from ts-mls"))}});
  auto reply_message = message_of(reply, "message");
  ASSERT_TRUE(reply_message);
  auto got = group->process(*reply_message);
  ASSERT_TRUE(got) << message(got.error());
  EXPECT_EQ(got->kind, Received::Kind::application);
  EXPECT_EQ(got->application_data, bytes_of("from ts-mls"));
  EXPECT_EQ(got->sender.index, 1u);
  GB_ASK(ts, tess_update, {{"op", "commit"}, {"name", "tess"}, {"public", GetParam()}});
  auto tess_commit = message_of(tess_update, "commit");
  ASSERT_TRUE(tess_commit);
  got = group->process(*tess_commit);
  ASSERT_TRUE(got) << message(got.error());
  EXPECT_EQ(got->kind, Received::Kind::commit);
  expect_agreement(*group, tess_update);
}

TEST_P(Interop, WeJoinTsMlsWelcomeAndProcessItsCommitsAndMessages) {
  TsMls ts;
  // Our KeyPackage and signature key pair are held in storage, as the application keeps them.
  MemoryStorage storage;
  SigningKey signer = fresh_signer();
  store_signature_key(storage, signer);
  KeyPackageOptions options;
  options.credential.content = BasicCredential{bytes_of("ours")};
  options.lifetime = {now() - 3600, now() + 7 * 86400};  // ts-mls takes no more than a month
  auto held = build_key_package(suite, signer, std::move(options));
  ASSERT_TRUE(held) << message(held.error());
  store_key_package(storage, *held);

  Bytes group_id(16);
  ASSERT_TRUE(crypto::random_bytes(group_id));
  bool public_handshakes = GetParam();
  GB_ASK(ts, kp_tara, {{"op", "key_package"}, {"name", "tara"}});
  GB_ASK(ts, created, {{"op", "create"}, {"name", "tara"}, {"group_id", hex(group_id)}});
  GB_ASK(ts, add_us,
      {{"op", "commit"},
       {"name", "tara"},
       {"add", json::array({hex_of(MlsMessage{mls10, held->key_package})})},
       {"public", public_handshakes}});
  auto welcome = message_of(add_us, "welcome");
  ASSERT_TRUE(welcome) << add_us.dump();
  auto group = Group::join(config(public_handshakes), std::get<Welcome>(welcome->message), storage);
  ASSERT_TRUE(group) << message(group.error());
  expect_agreement(*group, add_us);
  EXPECT_EQ(group->own_leaf(), 1u);
  auto left = load_key_packages(storage);
  ASSERT_TRUE(left);
  EXPECT_TRUE(left->empty()) << "the KeyPackage a Welcome used is deleted";

  // tara adds a third ts-mls member; we process the commit, tina joins from the Welcome.
  GB_ASK(ts, kp_tina, {{"op", "key_package"}, {"name", "tina"}});
  GB_ASK(ts, add_tina,
      {{"op", "commit"},
       {"name", "tara"},
       {"add", json::array({kp_tina["key_package"]})},
       {"public", public_handshakes}});
  auto add_commit = message_of(add_tina, "commit");
  ASSERT_TRUE(add_commit);
  EXPECT_EQ(add_commit->wire_format(), public_handshakes ? WireFormat::public_message : WireFormat::private_message);
  auto got = group->process(*add_commit);
  ASSERT_TRUE(got) << message(got.error());
  EXPECT_EQ(got->kind, Received::Kind::commit);
  expect_agreement(*group, add_tina);
  GB_ASK(ts, tina_joined, {{"op", "join"}, {"name", "tina"}, {"welcome", add_tina["welcome"]}});
  expect_agreement(*group, tina_joined);

  // An update commit by tina, then messages from both.
  GB_ASK(ts, tina_update, {{"op", "commit"}, {"name", "tina"}, {"public", public_handshakes}});
  auto update = message_of(tina_update, "commit");
  ASSERT_TRUE(update);
  got = group->process(*update);
  ASSERT_TRUE(got) << message(got.error());
  EXPECT_EQ(got->sender.index, 2u);
  GB_ASK(ts, tara_follows, {{"op", "process"}, {"name", "tara"}, {"message", tina_update["commit"]}});
  expect_agreement(*group, tara_follows);
  expect_agreement(*group, tina_update);

  for (auto [name, leaf] : {std::pair{"tara", 0u}, std::pair{"tina", 2u}}) {
    GB_ASK(ts, sent,
        {{"op", "send"},
         {"name", name},
         {"data", hex(bytes_of(std::string("hello from ") + name))},
         {"aad", hex(bytes_of("aad"))}});
    auto m = message_of(sent, "message");
    ASSERT_TRUE(m);
    auto read = group->process(*m);
    ASSERT_TRUE(read) << name << ": " << message(read.error());
    EXPECT_EQ(read->kind, Received::Kind::application);
    EXPECT_EQ(read->application_data, bytes_of(std::string("hello from ") + name));
    EXPECT_EQ(read->authenticated_data, bytes_of("aad"));
    EXPECT_EQ(read->sender.index, leaf);
  }

  // Our own commit in the group ts-mls made, followed by both of its members.
  auto ours = group->commit();
  ASSERT_TRUE(ours) << message(ours.error());
  ASSERT_TRUE(group->merge_staged_commit());
  for (const char *name : {"tara", "tina"}) {
    GB_ASK(ts, processed, {{"op", "process"}, {"name", name}, {"message", hex_of(ours->commit)}});
    expect_agreement(*group, processed);
  }
}

}  // namespace
}  // namespace gornbrim::mls
