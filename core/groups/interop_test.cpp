// The group engine against ts-mls, an independent MLS implementation (tools/mls-interop, set up
// by scripts/setup): ts-mls members join a group the engine creates and the engine joins one
// ts-mls creates; commits, messages and senders cross both ways, and both sides
// reach the same epoch authenticator and exporter secret. Skipped only where npm is missing,
// and never under CI.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/crypto/random.h"
#include "core/groups/engine.h"
#include "tests/support/programs.h"
#include "tests/support/ts_mls.h"

namespace gornbrim::groups {
namespace groups_interop_test {
namespace {

using json = nlohmann::json;
using gornbrim::testing::lower_hex;
using gornbrim::testing::TsMls;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }
std::string text_of(const crypto::SecretBuffer &b) { return std::string(b.span().begin(), b.span().end()); }

// Gives nothing for a missing or non-string member, so the caller's ASSERT_TRUE reports it. The
// contains check has to come first: operator[] on a const json has no defined result for a key
// that is absent.
std::optional<Bytes> field(const json &answer, const char *name) {
  if (!answer.contains(name) || !answer[name].is_string()) return std::nullopt;
  return gornbrim::testing::unhex(answer[name].get<std::string>());
}

// ts-mls hands KeyPackages out as MLSMessages; the engine takes the KeyPackage itself.
std::optional<mls::KeyPackage> key_package_of(const json &answer) {
  auto bytes = field(answer, "key_package");
  if (!bytes) return std::nullopt;
  auto m = mls::decode<mls::MlsMessage>(*bytes);
  // An answer that decodes to some other message kind gives nothing, just as undecodable bytes do,
  // so std::get below cannot throw.
  if (!m || !std::holds_alternative<mls::KeyPackage>(m->message)) return std::nullopt;
  return std::get<mls::KeyPackage>(m->message);
}

// Compares the group as the engine's storage holds it now with one ts-mls answer, so the engine
// must already have merged or received the commit that led to that answer. The defaults -1 and ""
// make a field missing from the answer a mismatch. A failed ASSERT in here returns from this
// helper alone; the calling test goes on.
void expect_agreement(const Engine &ours, const Bytes &group_id, const json &theirs) {
  auto g = ours.group(group_id);
  ASSERT_TRUE(g) << message(g.error());
  EXPECT_EQ(theirs.value("epoch", -1), static_cast<std::int64_t>(g->context().epoch));
  EXPECT_EQ(theirs.value("epoch_authenticator", ""), lower_hex(g->epoch_authenticator()));
  // Label, context and length all go into the exported secret, so ts-mls has to use these same
  // three or the values differ even within one epoch.
  auto exported = g->export_secret("interop", bytes_of("context"), 32);
  ASSERT_TRUE(exported);
  EXPECT_EQ(theirs.value("exporter", ""), lower_hex(exported->span()));
  EXPECT_EQ(theirs.value("members", -1), static_cast<std::int64_t>(g->members().size()));
}

// ASSERT macros return void and so cannot stand in a function that returns Bytes; a failure here
// is recorded with EXPECT and the test runs on.
Bytes random_id() {
  Bytes id(16);
  EXPECT_TRUE(crypto::random_bytes(id));
  return id;
}

class GroupsInterop : public ::testing::Test {
 protected:
  // GoogleTest does not run the test body after a skip in SetUp, so neither test gets to start
  // ts-mls when it is missing.
  void SetUp() override { GB_SKIP_WITHOUT(gornbrim::testing::ts_mls_missing()); }
};

// The engine leads here. The epoch is 0 at creation, 1 once tess is added, 2 after her own commit
// and 3 once tom is added, and the two sides are compared after each change. The steps build on
// one another and cannot be reordered.
TEST_F(GroupsInterop, TsMlsMembersJoinOurGroupAndTalkBothWays) {
  TsMls ts;
  auto engine = Engine::create("device-ours");
  ASSERT_TRUE(engine);
  Bytes group_id = random_id();
  ASSERT_TRUE(engine->create_group(group_id));

  GB_ASK(ts, kp_tess, {{"op", "key_package"}, {"name", "tess"}});
  auto tess = key_package_of(kp_tess);
  ASSERT_TRUE(tess);
  // add_members checks this identity and key against the KeyPackage at the same position. The same
  // value later tells whether the engine names the right sender.
  Member tess_member{"tess", tess->leaf_node.signature_key};
  auto added = engine->add_members(group_id, {mls::encode(*tess)}, {tess_member});
  ASSERT_TRUE(added) << message(added.error());
  // add_members only stages its commit. Without this merge the stored group would still be in
  // epoch 0 while tess, joining by the Welcome, is in epoch 1.
  ASSERT_TRUE(engine->merge_pending(group_id));
  GB_ASK(ts, joined, {{"op", "join"}, {"name", "tess"}, {"welcome", lower_hex(*added->welcome)}});
  expect_agreement(*engine, group_id, joined);

  auto ours = engine->encrypt(group_id, bytes_of("from the engine"));
  ASSERT_TRUE(ours);
  GB_ASK(ts, read, {{"op", "process"}, {"name", "tess"}, {"message", lower_hex(*ours)}});
  EXPECT_EQ(read.value("kind", ""), "application");
  EXPECT_EQ(read.value("data", ""), lower_hex(bytes_of("from the engine")));

  GB_ASK(ts, sent, {{"op", "send"}, {"name", "tess"}, {"data", lower_hex(bytes_of("from ts-mls"))}});
  auto theirs = field(sent, "message");
  ASSERT_TRUE(theirs);
  auto got = engine->receive(group_id, *theirs);
  ASSERT_TRUE(got) << message(got.error());
  ASSERT_TRUE(std::holds_alternative<Received::Application>(got->value));
  const auto &app = std::get<Received::Application>(got->value);
  // Sender and key come from tess's leaf in the engine's own tree, not from anything in the ts-mls
  // answer, so this checks how the engine ties a message to a member.
  EXPECT_EQ(app.sender, "tess");
  EXPECT_EQ(app.key, tess_member.key);
  EXPECT_EQ(text_of(app.plaintext), "from ts-mls");

  // tess commits with a path; the engine follows, then adds tom, whom tess follows.
  GB_ASK(ts, update, {{"op", "commit"}, {"name", "tess"}});
  auto update_commit = field(update, "commit");
  ASSERT_TRUE(update_commit);
  // A commit by another member takes effect within receive, so no merge_pending follows, unlike
  // after the engine's own commits.
  auto merged = engine->receive(group_id, *update_commit);
  ASSERT_TRUE(merged) << message(merged.error());
  EXPECT_TRUE(std::holds_alternative<Received::Commit>(merged->value));
  expect_agreement(*engine, group_id, update);

  GB_ASK(ts, kp_tom, {{"op", "key_package"}, {"name", "tom"}});
  auto tom = key_package_of(kp_tom);
  ASSERT_TRUE(tom);
  auto add_tom = engine->add_members(group_id, {mls::encode(*tom)}, {Member{"tom", tom->leaf_node.signature_key}});
  ASSERT_TRUE(add_tom) << message(add_tom.error());
  ASSERT_TRUE(engine->merge_pending(group_id));
  // One add goes out in two forms: tess, already a member, processes the commit, while tom, who
  // has no earlier state, joins by the Welcome. Both must end in the epoch the engine has merged.
  GB_ASK(ts, tess_follows, {{"op", "process"}, {"name", "tess"}, {"message", lower_hex(add_tom->commit)}});
  EXPECT_EQ(tess_follows.value("kind", ""), "commit");
  expect_agreement(*engine, group_id, tess_follows);
  GB_ASK(ts, tom_joined, {{"op", "join"}, {"name", "tom"}, {"welcome", lower_hex(*add_tom->welcome)}});
  expect_agreement(*engine, group_id, tom_joined);
  auto members = engine->members(group_id);
  ASSERT_TRUE(members);
  // Members are listed in leaf order: the creator holds leaf 0 and each add takes the leftmost
  // free leaf, so tess has 1 and tom 2. It also shows that tess kept her signature key through her
  // commit.
  EXPECT_EQ(*members, (std::vector<Member>{Member{"device-ours", engine->identity_key()}, tess_member,
                                           Member{"tom", tom->leaf_node.signature_key}}));
}

TEST_F(GroupsInterop, TheEngineJoinsATsMlsGroupAndFollowsIt) {
  TsMls ts;
  auto engine = Engine::create("device-ours");
  ASSERT_TRUE(engine);
  // The private part stays in this engine's storage, where join looks for it, so the same engine
  // must make the KeyPackage and take the Welcome.
  auto kps = engine->key_packages(1);
  ASSERT_TRUE(kps);
  auto kp = mls::decode<mls::KeyPackage>(kps->at(0));
  ASSERT_TRUE(kp);
  // It offers only the suite this build runs, and ts-mls still takes it.
  EXPECT_EQ(kp->leaf_node.capabilities.cipher_suites, std::vector<std::uint16_t>{0x0001});
  Bytes group_id = random_id();
  GB_ASK(ts, kp_tara, {{"op", "key_package"}, {"name", "tara"}});
  GB_ASK(ts, created, {{"op", "create"}, {"name", "tara"}, {"group_id", lower_hex(group_id)}});
  // The engine gives out a bare KeyPackage, which is wrapped in an MLSMessage for ts-mls. Tina's,
  // further down, comes from ts-mls already wrapped and is passed on as it is.
  GB_ASK(ts, add_us,
         {{"op", "commit"},
          {"name", "tara"},
          {"add", json::array({lower_hex(mls::encode(mls::MlsMessage{mls::mls10, *kp}))})}});
  auto welcome = field(add_us, "welcome");
  ASSERT_TRUE(welcome) << add_us.dump();
  auto joined = engine->join(*welcome);
  ASSERT_TRUE(joined) << message(joined.error());
  EXPECT_EQ(*joined, group_id);
  expect_agreement(*engine, group_id, add_us);

  // tara adds tina; the engine follows and reads both.
  GB_ASK(ts, kp_tina, {{"op", "key_package"}, {"name", "tina"}});
  GB_ASK(ts, add_tina, {{"op", "commit"}, {"name", "tara"}, {"add", json::array({kp_tina["key_package"]})}});
  auto add_commit = field(add_tina, "commit");
  ASSERT_TRUE(add_commit);
  // The engine has to take this commit before the messages below, which are sent in the epoch it
  // opens; tina is in the tree only from then on.
  auto got = engine->receive(group_id, *add_commit);
  ASSERT_TRUE(got) << message(got.error());
  EXPECT_TRUE(std::holds_alternative<Received::Commit>(got->value));
  GB_ASK(ts, tina_joined, {{"op", "join"}, {"name", "tina"}, {"welcome", add_tina["welcome"]}});
  expect_agreement(*engine, group_id, tina_joined);
  for (const char *name : {"tara", "tina"}) {
    GB_ASK(ts, sent, {{"op", "send"}, {"name", name}, {"data", lower_hex(bytes_of(std::string("hi from ") + name))}});
    auto m = field(sent, "message");
    ASSERT_TRUE(m);
    auto read = engine->receive(group_id, *m);
    ASSERT_TRUE(read) << name << ": " << message(read.error());
    ASSERT_TRUE(std::holds_alternative<Received::Application>(read->value));
    EXPECT_EQ(std::get<Received::Application>(read->value).sender, name);
  }

  // The engine's own commit, adding a third ts-mls member, followed by both.
  GB_ASK(ts, kp_tia, {{"op", "key_package"}, {"name", "tia"}});
  auto tia = key_package_of(kp_tia);
  ASSERT_TRUE(tia);
  // The engine commits in a group it did not create, moving it from epoch 2 to 3 with four
  // members.
  auto add_tia = engine->add_members(group_id, {mls::encode(*tia)}, {Member{"tia", tia->leaf_node.signature_key}});
  ASSERT_TRUE(add_tia) << message(add_tia.error());
  ASSERT_TRUE(engine->merge_pending(group_id));
  for (const char *name : {"tara", "tina"}) {
    GB_ASK(ts, processed, {{"op", "process"}, {"name", name}, {"message", lower_hex(add_tia->commit)}});
    expect_agreement(*engine, group_id, processed);
  }
  GB_ASK(ts, tia_joined, {{"op", "join"}, {"name", "tia"}, {"welcome", lower_hex(*add_tia->welcome)}});
  expect_agreement(*engine, group_id, tia_joined);
}

}  // namespace
}  // namespace groups_interop_test
}  // namespace gornbrim::groups
