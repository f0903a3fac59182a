/*
 * Runs whole groups of members in one process and checks that they stay in step, refuse bad input
 * without changing, and survive being stored. Most tests start from Three, a group of three at
 * epoch 1, and hand the message one member returns straight to another member's process. A
 * committer moves on only when it merges its staged commit, while the others move on by processing
 * it; expect_agreement then compares them. The refusal tests use GroupTesting to sign altered
 * messages with real keys, so that the intended check is the one that fails.
 */
#include "core/mls/group.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/mls/framing.h"
#include "core/mls/group_testing.h"
#include "core/mls/key_schedule.h"

namespace gornbrim::mls {
namespace {

const CipherSuite suite = CipherSuite::standard();
// The time the clock in config returns. Lifetimes are written relative to it, so a package ending
// at now - 1 has expired however late the tests run.
constexpr std::uint64_t now = 1'800'000'000;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }
Bytes bytes_of(ByteView view) { return Bytes(view.begin(), view.end()); }

// Rebuilds the key from its seed. A Group takes its signer over, and the tests still need the
// original to sign altered packages or to store it.
SigningKey copy(const SigningKey &key) { return SigningKey::from_seed(key.seed()); }

struct Person {
  SigningKey signer;
  HeldKeyPackage held;
};

// Fills the 32-byte seed with one value, so the same seed_byte gives the same signature key in
// each test. The default lifetime lies around now; passing {now - 100, now - 1} makes an expired
// package.
Person person(std::uint8_t seed_byte, std::string_view name, Lifetime lifetime = {now - 1000, now + 1000}) {
  std::array<std::uint8_t, 32> seed{};
  seed.fill(seed_byte);
  SigningKey signer = SigningKey::from_seed(seed);
  KeyPackageOptions options;
  options.credential.content = BasicCredential{bytes_of(name)};
  options.lifetime = lifetime;
  auto held = build_key_package(suite, signer, std::move(options));
  EXPECT_TRUE(held);
  return Person{std::move(signer), std::move(*held)};
}

// Sets only what the tests rely on; the other settings keep their defaults. The PSK callback knows
// the id "shared" alone, so another id leads to BadPsk in a commit.
GroupConfig config(bool public_handshakes) {
  GroupConfig c;
  c.clock = [] { return now; };
  c.public_handshakes = public_handshakes;
  c.external_psk = [](ByteView id) -> std::optional<Bytes> {
    if (bytes_of(id) == bytes_of("shared")) return Bytes(32, 0x5a);
    return std::nullopt;
  };
  return c;
}

// Signs the leaf first, because the KeyPackage signature covers the leaf together with its
// signature. In the other order the outer signature would be stale. The empty group id and index 0
// are there because a KeyPackage's leaf belongs to no group yet.
void resign(KeyPackage &kp, const SigningKey &signer) {
  kp.leaf_node.signature = suite.sign_with_label(signer, "LeafNodeTBS", leaf_node_tbs(kp.leaf_node, {}, 0));
  kp.signature = suite.sign_with_label(signer, "KeyPackageTBS", key_package_tbs(kp));
}

// Alice made the group and added Bob and Carol in one commit; both joined from its Welcome.
struct Three {
  Person a = person(1, "alice"), b = person(2, "bob"), c = person(3, "carol");
  std::optional<Group> alice, bob, carol;

  explicit Three(bool public_handshakes) {
    alice.emplace(*Group::create(config(public_handshakes), bytes_of("group"), copy(a.signer),
                                 a.held.key_package.leaf_node.credential));
    // The order of the Adds fixes the leaves the tests use by number: Alice, the creator, is 0,
    // Bob 1 and Carol 2.
    auto out = alice->commit({Proposal{Add{b.held.key_package}}, Proposal{Add{c.held.key_package}}});
    EXPECT_TRUE(out);
    EXPECT_TRUE(out->welcome);
    // Takes Alice from epoch 0 to 1, the epoch in which the two joiners start.
    EXPECT_TRUE(alice->merge_staged_commit());
    const Welcome &welcome = std::get<Welcome>(out->welcome->message);
    const HeldKeyPackage *for_bob[] = {&b.held};
    const HeldKeyPackage *for_carol[] = {&c.held};
    auto joined_bob = Group::join(config(public_handshakes), welcome, for_bob, copy(b.signer));
    auto joined_carol = Group::join(config(public_handshakes), welcome, for_carol, copy(c.signer));
    EXPECT_TRUE(joined_bob) << message(joined_bob.error());
    EXPECT_TRUE(joined_carol) << message(joined_carol.error());
    bob.emplace(std::move(*joined_bob));
    carol.emplace(std::move(*joined_carol));
  }

  // The pointers lead into this Three and are valid only as long as it lives.
  std::vector<Group *> all() { return {&*alice, &*bob, &*carol}; }
};

// Compares each group with the first. The epoch authenticator is derived from the epoch's secrets,
// so equal values show that the key schedules match, while the context and the tree cover the
// public side.
void expect_agreement(std::initializer_list<const Group *> groups) {
  const Group *first = *groups.begin();
  for (const Group *g : groups) {
    EXPECT_EQ(bytes_of(g->epoch_authenticator()), bytes_of(first->epoch_authenticator())) << "leaf " << g->own_leaf();
    EXPECT_EQ(g->context(), first->context()) << "leaf " << g->own_leaf();
    EXPECT_EQ(g->tree(), first->tree()) << "leaf " << g->own_leaf();
  }
}

// Commits with `by`, merges, and has each other member process the commit.
void commit_and_deliver(Group &by, std::vector<Group *> others, std::vector<Proposal> proposals = {}) {
  // A failing ASSERT returns from this helper only, and the calling test carries on after it. The
  // caller leaves out the committer, and also a member the commit removes when it should not see
  // the commit.
  auto out = by.commit(std::move(proposals));
  ASSERT_TRUE(out) << message(out.error());
  ASSERT_TRUE(by.merge_staged_commit());
  for (Group *g : others) {
    auto got = g->process(out->commit);
    ASSERT_TRUE(got) << "leaf " << g->own_leaf() << ": " << message(got.error());
  }
}

// The parameter becomes public_handshakes in config, so each of these tests runs once with
// handshakes sent as PrivateMessage and once as PublicMessage.
class Handshakes : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(PublicAndPrivate, Handshakes, ::testing::Bool());

TEST_P(Handshakes, TwoMembersAddedInOneCommitJoinAndEveryCommitKeepsThemInStep) {
  Three g(GetParam());
  expect_agreement({&*g.alice, &*g.bob, &*g.carol});
  EXPECT_EQ(g.alice->context().epoch, 1u);
  EXPECT_EQ(g.bob->members(), (std::vector<std::uint32_t>{0, 1, 2}));
  EXPECT_EQ(g.bob->own_leaf(), 1u);
  EXPECT_EQ(g.carol->own_leaf(), 2u);

  commit_and_deliver(*g.bob, {&*g.alice, &*g.carol});
  expect_agreement({&*g.alice, &*g.bob, &*g.carol});
  // An extension no member lists is refused; a default one goes in.
  EXPECT_EQ(g.carol->commit({Proposal{GroupContextExtensions{{{0xff01, {1, 2}}}}}}).error(),
            MlsError::InvalidProposals);
  // The value is itself an encoded byte string: the length 2, then the two characters.
  Extensions app_id = {{extension_type::application_id, {0x02, 'i', 'd'}}};
  commit_and_deliver(*g.carol, {&*g.alice, &*g.bob}, {Proposal{GroupContextExtensions{app_id}}});
  expect_agreement({&*g.alice, &*g.bob, &*g.carol});
  // Epoch 1 came from the Adds, 2 from Bob's commit and 3 from Carol's. The refused commit in
  // between did not count.
  EXPECT_EQ(g.alice->context().epoch, 3u);
  EXPECT_EQ(g.bob->context().extensions, app_id);

  auto hello = g.carol->protect(bytes_of("hello"), bytes_of("aad"));
  ASSERT_TRUE(hello);
  for (Group *reader : {&*g.alice, &*g.bob}) {
    auto got = reader->process(*hello);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->kind, Received::Kind::application);
    EXPECT_EQ(got->application_data, bytes_of("hello"));
    EXPECT_EQ(got->authenticated_data, bytes_of("aad"));
    EXPECT_EQ(got->sender.index, 2u);
  }
  // The exporter depends on the epoch's secrets, the label and the context, so two members in the
  // same epoch get the same 32 bytes without exchanging a message.
  auto a = g.alice->export_secret("test", bytes_of("ctx"), 32);
  auto c = g.carol->export_secret("test", bytes_of("ctx"), 32);
  EXPECT_EQ(bytes_of(a->span()), bytes_of(c->span()));
}

TEST_P(Handshakes, ARemoveProposedByOneIsCommittedByAnotherAndTheRemovedReadsNothingAfter) {
  Three g(GetParam());
  auto proposal = g.bob->propose_remove(2);
  ASSERT_TRUE(proposal);
  // Carol needs the proposal as well, although it removes her. Alice's commit names it by
  // reference, and a member that does not hold it refuses the commit.
  for (Group *m : {&*g.alice, &*g.carol}) ASSERT_TRUE(m->process(*proposal));
  EXPECT_EQ(g.alice->pending_proposals(), 1u);
  auto out = g.alice->commit();
  ASSERT_TRUE(out);
  ASSERT_TRUE(g.alice->merge_staged_commit());
  ASSERT_TRUE(g.bob->process(out->commit));
  // For the removed member this is a success with its own kind, not an error. Its group turns
  // inactive but still exists.
  auto removed = g.carol->process(out->commit);
  ASSERT_TRUE(removed) << message(removed.error());
  EXPECT_EQ(removed->kind, Received::Kind::removed);
  EXPECT_FALSE(g.carol->active());
  expect_agreement({&*g.alice, &*g.bob});
  EXPECT_EQ(g.alice->members(), (std::vector<std::uint32_t>{0, 1}));
  // Three members need a tree four leaves wide. With leaf 2 gone the right half is blank, so the
  // tree is cut back to two.
  EXPECT_EQ(g.alice->tree().leaf_count(), 2u);

  auto secret = g.alice->protect(bytes_of("not for carol"));
  ASSERT_TRUE(secret);
  // Carol's state stays at epoch 1 and the message belongs to epoch 2. Her own commit fails for a
  // different reason: she is no longer a member.
  EXPECT_EQ(g.carol->process(*secret).error(), MlsError::WrongEpoch);
  EXPECT_EQ(g.carol->commit().error(), MlsError::UnknownSender);
  EXPECT_EQ(g.bob->process(*secret)->application_data, bytes_of("not for carol"));
  commit_and_deliver(*g.bob, {&*g.alice});
  expect_agreement({&*g.alice, &*g.bob});
}

// The messages come from epoch 1. After two commits Alice is at epoch 3 and still keeps epoch 1;
// the third takes her to 4 and epoch 1 is dropped. The config does not set past_epochs, so this
// also pins its default.
TEST(Group, AMessageTwoEpochsLateIsReadInItsOwnEpochAndThreeLateIsNot) {
  Three g(false);
  auto late = g.bob->protect(bytes_of("two epochs late"));
  // A second message is needed for the last check. Processing the first one again could fail
  // because its key was used, which would say nothing about the epoch.
  auto later = g.bob->protect(bytes_of("three epochs late"));
  auto handshake = g.bob->propose_remove(2);
  ASSERT_TRUE(late && later && handshake);
  commit_and_deliver(*g.alice, {&*g.bob, &*g.carol});
  commit_and_deliver(*g.carol, {&*g.alice, &*g.bob});
  auto got = g.alice->process(*late);
  ASSERT_TRUE(got) << message(got.error());
  EXPECT_EQ(got->application_data, bytes_of("two epochs late"));
  EXPECT_EQ(got->epoch, 1u);
  // Handshakes of a past epoch are refused even while it is kept.
  EXPECT_EQ(g.alice->process(*handshake).error(), MlsError::WrongEpoch);
  commit_and_deliver(*g.bob, {&*g.alice, &*g.carol});
  EXPECT_EQ(g.alice->process(*later).error(), MlsError::WrongEpoch);
}

// Receiving and committing apply different rules. Alice keeps all three proposals as pending, even
// the one that removes her, and only commit sorts out which of them can go in.
TEST(Group, CommitsLeaveOutWhatMayNotBeCommittedAndRefuseAPresentClient) {
  Three g(false);
  // Bob proposes removing Alice (the committer) and Carol; Carol proposes removing herself.
  for (auto proposal : {g.bob->propose_remove(0), g.bob->propose_remove(2), g.carol->propose_remove(2)}) {
    ASSERT_TRUE(proposal);
    for (Group *m : g.all()) {
      // A sender cannot read its own PrivateMessage: its key is used.
      if (auto got = m->process(*proposal); !got) {
        EXPECT_EQ(got.error(), MlsError::KeyUsed);
      }
    }
  }
  EXPECT_EQ(g.alice->pending_proposals(), 3u);
  // A client already present is refused and nothing is staged.
  EXPECT_EQ(g.alice->commit({Proposal{Add{g.b.held.key_package}}}).error(), MlsError::InvalidProposals);
  EXPECT_FALSE(g.alice->has_staged_commit());
  auto out = g.alice->commit();
  ASSERT_TRUE(out);
  ASSERT_TRUE(g.alice->merge_staged_commit());
  ASSERT_TRUE(g.bob->process(out->commit));
  // Two pending proposals remove leaf 2, but a commit may remove a leaf only once. That Bob
  // accepts the commit and Carol is removed shows that one of them was taken.
  EXPECT_EQ(g.carol->process(out->commit)->kind, Received::Kind::removed);
  EXPECT_EQ(g.alice->members(), (std::vector<std::uint32_t>{0, 1}));
  expect_agreement({&*g.alice, &*g.bob});
}

TEST(Group, AnUpdateProposedByOneMemberAndCommittedByAnotherGivesItsNewKey) {
  Three g(false);
  // A copy, because the commit replaces Bob's leaf.
  Bytes old_key = g.bob->tree().leaf(1)->encryption_key;
  // Bob has to keep the new private key aside until someone commits the proposal. When he
  // processes Alice's commit, his leaf changes to the new key and he must find the matching
  // private one.
  auto update = g.bob->propose_update();
  ASSERT_TRUE(update);
  for (Group *m : {&*g.alice, &*g.carol}) ASSERT_TRUE(m->process(*update));
  commit_and_deliver(*g.alice, {&*g.bob, &*g.carol});
  EXPECT_NE(g.bob->tree().leaf(1)->encryption_key, old_key);
  expect_agreement({&*g.alice, &*g.bob, &*g.carol});
  // Bob's new key decrypts the next path sent to him.
  commit_and_deliver(*g.carol, {&*g.alice, &*g.bob});
  expect_agreement({&*g.alice, &*g.bob, &*g.carol});
}

// A nonce has to be as long as the suite's hash, 32 bytes here. The size is a parameter so that a
// test can make one that is too short.
PreSharedKeyId external_psk(std::string_view id, std::size_t nonce_size = 32) {
  PreSharedKeyId psk;
  psk.psktype = PskType::external;
  psk.psk_id = bytes_of(id);
  psk.psk_nonce = Bytes(nonce_size, 1);
  return psk;
}

TEST(Group, CommitsWithBothKindsOfPsk) {
  Three g(false);
  PreSharedKeyId external = external_psk("shared");
  PreSharedKeyId resumption;
  resumption.psktype = PskType::resumption;
  resumption.psk_group_id = bytes_of("group");
  // All three members were in epoch 1. Bob commits this in epoch 2, after Alice's commit, so each
  // member must find the PSK it kept from the earlier epoch.
  resumption.psk_epoch = 1;
  resumption.psk_nonce = Bytes(32, 2);
  commit_and_deliver(*g.alice, {&*g.bob, &*g.carol}, {Proposal{PreSharedKey{external}}});
  commit_and_deliver(*g.bob, {&*g.alice, &*g.carol}, {Proposal{PreSharedKey{resumption}}});
  expect_agreement({&*g.alice, &*g.bob, &*g.carol});
  // Alice's own commit looks the PSK up through the callback, which has nothing under this id, so
  // the commit fails before it is sent.
  PreSharedKeyId unknown = external;
  unknown.psk_id = bytes_of("unknown");
  EXPECT_EQ(g.alice->commit({Proposal{PreSharedKey{unknown}}}).error(), MlsError::BadPsk);
}

// --- refusals

MlsMessage forged_commit(const Group &by, Commit commit, Bytes tag = Bytes(32, 7)) {
  // Signs with the real key of by and uses the real membership key, so the message passes those
  // checks and the commit's proposals are what gets judged. The default confirmation tag is a
  // filler; the cases below expect errors that are raised before it is compared.
  FramedContent content{
      by.context().group_id, by.context().epoch, Sender{SenderType::member, by.own_leaf()}, {}, std::move(commit)};
  EpochView view{suite, by.context(), GroupTesting::membership_key(by), {}};
  auto m = protect_public(view, std::move(content), tag, GroupTesting::signer(by));
  EXPECT_TRUE(m);
  return MlsMessage{mls10, std::move(*m)};
}

// Recomputes the membership tag after a change to the content or the authentication data. Without
// it a damaged signature would be reported as BadMac, since the tag is checked first. It fits
// commits only, because the content type is fixed.
void retag(PublicMessage &m, const Group &by) {
  Bytes tbs = framed_content_tbs(WireFormat::public_message, m.content, encode(by.context()));
  m.membership_tag =
      suite.mac(GroupTesting::membership_key(by), authenticated_content_tbm(tbs, m.auth, ContentType::commit));
}

// Bob receives every bad commit on the same Group, so a refusal that changed his state would show
// up in a later case, in the authenticator compared at the end, or when he processes the real
// commit.
TEST(Group, RefusedCommitsLeaveTheStateAsItWas) {
  Three g(true);
  Person d = person(4, "dave");
  // Changes a fresh copy of Dave's KeyPackage and adds it in a commit without a path. Such a
  // commit may leave the path out when it only adds, so the missing path is not what gets it
  // refused.
  auto with_d = [&](std::function<void(KeyPackage &)> change) {
    KeyPackage kp = d.held.key_package;
    change(kp);
    return Commit{{ProposalOrRef{Proposal{Add{kp}}}}, std::nullopt};
  };
  // Taken from the tree before the cases run, to be reused as a second leaf's encryption key.
  Bytes bob_key = g.bob->tree().leaf(1)->encryption_key;
  struct Case {
    const char *name;
    Commit commit;
    MlsError expected;
  };
  // Each case breaks one rule, which pins the expected error. Alice sends them all, so Remove{0}
  // is the committer removing herself, while Remove{2} without a path is refused because a removal
  // needs one.
  const Case cases[] = {
      {"removes its committer", Commit{{ProposalOrRef{Proposal{Remove{0}}}}, std::nullopt}, MlsError::InvalidProposals},
      {"removes a leaf twice",
       Commit{{ProposalOrRef{Proposal{Remove{2}}}, ProposalOrRef{Proposal{Remove{2}}}}, std::nullopt},
       MlsError::InvalidProposals},
      {"removes without a path", Commit{{ProposalOrRef{Proposal{Remove{2}}}}, std::nullopt},
       MlsError::InvalidProposals},
      {"adds a present client", Commit{{ProposalOrRef{Proposal{Add{g.c.held.key_package}}}}, std::nullopt},
       MlsError::InvalidProposals},
      {"adds a duplicate encryption key", with_d([&](KeyPackage &kp) {
         kp.leaf_node.encryption_key = bob_key;
         // Signed again in this and the similar cases, or the outcome would be BadSignature and
         // the rule under test would not be reached.
         resign(kp, d.signer);
       }),
       MlsError::DuplicateKey},
      {"adds another suite", with_d([&](KeyPackage &kp) {
         kp.cipher_suite = 2;
         resign(kp, d.signer);
       }),
       MlsError::InvalidKeyPackage},
      {"adds a badly signed key package", with_d([](KeyPackage &kp) { kp.signature[1] ^= 1; }), MlsError::BadSignature},
      {"adds init key = encryption key", with_d([&](KeyPackage &kp) {
         kp.init_key = kp.leaf_node.encryption_key;
         resign(kp, d.signer);
       }),
       MlsError::InvalidKeyPackage},
      {"adds a wrong source", with_d([&](KeyPackage &kp) {
         // A leaf that comes in by an Add must name the KeyPackage as its source.
         kp.leaf_node.leaf_node_source = LeafNodeSource::update;
         resign(kp, d.signer);
       }),
       MlsError::InvalidLeafNode},
      {"adds an unlisted extension", with_d([&](KeyPackage &kp) {
         // The leaf's capabilities do not list this extension type, and a KeyPackage may carry
         // only extensions its own leaf supports.
         kp.extensions.push_back({0xff02, {}});
         resign(kp, d.signer);
       }),
       MlsError::InvalidKeyPackage},
      {"adds an expired key package", with_d([&](KeyPackage &kp) {
         // Ends one second before the fixed clock.
         kp.leaf_node.lifetime = {now - 100, now - 1};
         resign(kp, d.signer);
       }),
       MlsError::InvalidLeafNode},
      {"names an unknown proposal", Commit{{ProposalOrRef{Bytes(32, 0)}}, std::nullopt}, MlsError::InvalidProposals},
      {"carries a ReInit", Commit{{ProposalOrRef{Proposal{ReInit{bytes_of("new"), mls10, 1, {}}}}}, std::nullopt},
       MlsError::UnsupportedContent},
      {"carries an ExternalInit", Commit{{ProposalOrRef{Proposal{ExternalInit{Bytes(32, 9)}}}}, std::nullopt},
       MlsError::UnsupportedContent},
  };
  Bytes before = bytes_of(g.bob->epoch_authenticator());
  for (const auto &c : cases) {
    auto got = g.bob->process(forged_commit(*g.alice, c.commit));
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error(), c.expected) << c.name << ": " << message(got.error());
  }

  // Staged but not merged. The tampering below takes the context and membership key from Alice,
  // and they have to be those of epoch 1, where Bob still is.
  auto real = g.alice->commit();
  ASSERT_TRUE(real);
  const PublicMessage &good = std::get<PublicMessage>(real->commit.message);
  struct Tamper {
    const char *name;
    std::function<void(PublicMessage &)> change;
    MlsError expected;
  };
  // Where a change is made without a new tag, the expected error shows the order of the checks:
  // the epoch and the kind of sender are looked at before the membership tag.
  const Tamper tampers[] = {
      {"wrong epoch", [](PublicMessage &m) { m.content.epoch += 1; }, MlsError::WrongEpoch},
      {"membership tag", [](PublicMessage &m) { m.membership_tag[0] ^= 1; }, MlsError::BadMac},
      {"signature",
       [&](PublicMessage &m) {
         m.auth.signature[0] ^= 1;
         // The new membership tag lets the message get as far as the signature check.
         retag(m, *g.alice);
       },
       MlsError::BadSignature},
      {"confirmation tag",
       [&](PublicMessage &m) {
         m.auth.confirmation_tag[0] ^= 1;
         // The membership tag covers the confirmation tag, so it is renewed. The BadMac expected
         // here then comes from the confirmation tag itself.
         retag(m, *g.alice);
       },
       MlsError::BadMac},
      {"parent hash of the committer's leaf",
       [&](PublicMessage &m) {
         // Everything around the parent hash has to be made valid again: the leaf's signature,
         // which covers the group id and leaf index 0, and then the signature and tag of the whole
         // message, which cover the path. Only the hash is left wrong.
         LeafNode &leaf = std::get<Commit>(m.content.content).path->leaf_node;
         leaf.parent_hash[0] ^= 1;
         leaf.signature = suite.sign_with_label(GroupTesting::signer(*g.alice), "LeafNodeTBS",
                                                leaf_node_tbs(leaf, bytes_of("group"), 0));
         EpochView view{suite, g.alice->context(), GroupTesting::membership_key(*g.alice), {}};
         m = *protect_public(view, m.content, m.auth.confirmation_tag, GroupTesting::signer(*g.alice));
       },
       MlsError::BadParentHash},
      {"external committer",
       [](PublicMessage &m) {
         m.content.sender = Sender{SenderType::new_member_commit, 0};
       },
       MlsError::UnsupportedContent},
  };
  for (const auto &t : tampers) {
    // A copy for each case, so the changes do not add up.
    PublicMessage m = good;
    t.change(m);
    auto got = g.bob->process(MlsMessage{mls10, m});
    ASSERT_FALSE(got) << t.name;
    EXPECT_EQ(got.error(), t.expected) << t.name << ": " << message(got.error());
  }
  EXPECT_EQ(bytes_of(g.bob->epoch_authenticator()), before);
  EXPECT_EQ(g.bob->context().epoch, 1u);
  // The real commit still goes through afterwards.
  ASSERT_TRUE(g.alice->merge_staged_commit());
  ASSERT_TRUE(g.bob->process(real->commit));
  expect_agreement({&*g.alice, &*g.bob});
}

TEST(Group, RefusesProposalsItCannotCommitAndPublicHandshakesWhenNotAllowed) {
  Three g(true);
  Person d = person(4, "dave", {now - 100, now - 1});
  // Alice's config has a clock, so her own calls already refuse the package, both as a proposal
  // and directly in a commit.
  EXPECT_EQ(g.alice->propose_add(d.held.key_package).error(), MlsError::InvalidLeafNode);
  EXPECT_EQ(g.alice->commit({Proposal{Add{d.held.key_package}}}).error(), MlsError::InvalidLeafNode);
  auto proposal = g.alice->propose_remove(2);
  ASSERT_TRUE(proposal);
  // This group has the same id and is at the same epoch, so Bob's refusal comes from the public
  // framing and not from WrongGroup or WrongEpoch.
  Three private_only(false);
  EXPECT_EQ(private_only.bob->process(*proposal).error(), MlsError::ContentNotAllowed);
}

TEST(Group, ReceivedAddsAndUpdatesThatCouldNeverBeCommittedAreRefused) {
  Three g(false);
  // Carol's own state, loaded without a clock, proposes a KeyPackage that expired.
  MemoryStorage storage;
  g.carol->save(storage);
  // The stored state holds no callbacks, so an empty config really leaves this copy without a
  // clock and it accepts the expired package.
  auto carol = Group::load(storage, bytes_of("group"), GroupConfig{});
  ASSERT_TRUE(carol);
  Person d = person(4, "dave", {now - 100, now - 1});
  auto add = carol->propose_add(d.held.key_package);
  ASSERT_TRUE(add);
  EXPECT_EQ(g.alice->process(*add).error(), MlsError::InvalidLeafNode);
  EXPECT_EQ(g.alice->pending_proposals(), 0u);
  // An Update whose credential Alice's validator refuses.
  g.alice->save(storage);
  GroupConfig strict = config(false);
  // Refuses a single identity, so Bob's Update is turned down while the rest of the group still
  // loads.
  strict.credential_valid = [](const Credential &c, ByteView) {
    return std::get<BasicCredential>(c.content).identity != bytes_of("bob");
  };
  auto alice = Group::load(storage, bytes_of("group"), strict);
  ASSERT_TRUE(alice);
  auto update = g.bob->propose_update();
  ASSERT_TRUE(update);
  EXPECT_EQ(alice->process(*update).error(), MlsError::InvalidLeafNode);
  EXPECT_EQ(alice->pending_proposals(), 0u);
  // The same message is accepted by the Alice without the validator, which shows that the
  // validator caused the refusal. The loaded copy has its own secret tree, so its attempt did not
  // use up the key here.
  EXPECT_TRUE(g.alice->process(*update));
  EXPECT_EQ(g.alice->pending_proposals(), 1u);
}

TEST(Group, ReceivedProposalsThatNoCommitCouldTakeAreRefused) {
  Three g(false);
  Person d = person(4, "dave");
  // This Add stays pending with Alice on purpose. It gives the case of a client added twice
  // something to clash with, and it accounts for the count of 1 checked after each case.
  auto add_dave = g.bob->propose_add(d.held.key_package);
  ASSERT_TRUE(add_dave);
  for (Group *m : {&*g.alice, &*g.carol}) ASSERT_TRUE(m->process(*add_dave));
  struct Case {
    const char *name;
    Proposal proposal;
  };
  // Members hold leaves 0 to 2, so leaf 3 is blank. The short nonce uses the known id "shared", so
  // only its 31 bytes are at fault.
  const Case cases[] = {
      {"a Remove of a blank leaf", Proposal{Remove{3}}},
      {"an Add of a present client", Proposal{Add{g.c.held.key_package}}},
      {"a client added twice", Proposal{Add{d.held.key_package}}},
      {"an external PSK not held", Proposal{PreSharedKey{external_psk("unknown")}}},
      {"a PSK nonce of the wrong size", Proposal{PreSharedKey{external_psk("shared", 31)}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Framed directly in Carol's name, so that proposals nobody could commit still reach Alice
    // correctly signed.
    auto framed = GroupTesting::frame_proposal(*g.carol, c.proposal);
    ASSERT_TRUE(framed);
    EXPECT_FALSE(g.alice->process(*framed));
    EXPECT_EQ(g.alice->pending_proposals(), 1u);
  }
  // What was taken still commits.
  commit_and_deliver(*g.alice, {&*g.bob, &*g.carol});
  // The three members and Dave, whose Add was the one proposal left to commit.
  EXPECT_EQ(g.alice->members().size(), 4u);
}

// commit only prepares epoch 2. Until it is merged, protect has to keep using epoch 1, since Bob
// has not seen the commit and could not read anything newer.
TEST(Group, AMemberEncryptsInTheCurrentEpochWhileItsCommitIsStaged) {
  Three g(false);
  auto staged = g.alice->commit();
  ASSERT_TRUE(staged);
  auto hello = g.alice->protect(bytes_of("still epoch 1"));
  ASSERT_TRUE(hello);
  auto got = g.bob->process(*hello);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->epoch, 1u);
  // process returns the sender's credential and key along with the data. Alice's group was created
  // with the same signer and credential as her KeyPackage, so the two can be compared.
  EXPECT_EQ(got->sender_credential, g.a.held.key_package.leaf_node.credential);
  EXPECT_EQ(got->sender_key, g.a.held.key_package.leaf_node.signature_key);
}

TEST(Group, ALateMessageNamesTheLeafOfItsOwnEpoch) {
  Three g(false);
  // Sent from leaf 2 in epoch 1. Epoch 2 removes Carol and epoch 3 gives the leaf to Dave, so
  // looking up leaf 2 in the current tree would credit Dave with her message.
  auto late = g.carol->protect(bytes_of("from carol"));
  ASSERT_TRUE(late);
  // Carol is left out of the delivery, as nothing more is needed from her.
  commit_and_deliver(*g.alice, {&*g.bob}, {Proposal{Remove{2}}});
  // Dave takes Carol's leaf.
  Person d = person(4, "dave");
  commit_and_deliver(*g.alice, {&*g.bob}, {Proposal{Add{d.held.key_package}}});
  ASSERT_EQ(g.bob->tree().leaf(2)->credential, d.held.key_package.leaf_node.credential);
  // Read from Bob's stored state, so the kept epoch's leaves pass through the encoding.
  MemoryStorage storage;
  g.bob->save(storage);
  auto bob = Group::load(storage, bytes_of("group"), config(false));
  ASSERT_TRUE(bob);
  auto got = bob->process(*late);
  ASSERT_TRUE(got) << message(got.error());
  EXPECT_EQ(got->sender.index, 2u);
  EXPECT_EQ(got->sender_credential, g.c.held.key_package.leaf_node.credential);
  EXPECT_EQ(got->sender_key, g.c.held.key_package.leaf_node.signature_key);
}

// --- joining

struct Opened {
  GroupInfo info;
  GroupSecrets secrets;
  crypto::SecretBuffer psk_secret;
};

// Re-seals a Welcome for `held` around a changed GroupInfo.
Welcome reseal(const Welcome &welcome, const HeldKeyPackage &held, const std::function<void(GroupInfo &)> &change) {
  // Opens the Welcome with the receiver's own KeyPackage to get at the GroupInfo and the secrets.
  // The change has to sign the GroupInfo again itself unless a bad signature is the point, since
  // nothing here does.
  const HeldKeyPackage *list[] = {&held};
  auto opened = open_welcome(welcome, list, {});
  EXPECT_TRUE(opened);
  change(opened->group_info);
  // The joiner and PSK secrets are unchanged, so the key and nonce derived from them are the ones
  // the receiver will derive too.
  auto ws = welcome_secret(suite, opened->secrets.joiner_secret.span(), opened->psk_secret.span());
  auto kn = welcome_key_nonce(suite, ws->span());
  Welcome out;
  out.cipher_suite = 1;
  // Has to be encrypted first, because its ciphertext is the context under which the group secrets
  // are sealed below.
  out.encrypted_group_info = *suite.seal(kn->key.span(), kn->nonce.span(), {}, encode(opened->group_info));
  auto sealed = suite.encrypt_with_label(held.key_package.init_key, "Welcome", out.encrypted_group_info,
                                         encode_secret(opened->secrets).span());
  out.secrets.push_back({held.ref, {sealed->enc, sealed->ciphertext}});
  return out;
}

TEST(Group, RefusesWelcomesItCannotTrust) {
  Person a = person(1, "alice"), b = person(2, "bob"), c = person(3, "carol");
  Group alice =
      *Group::create(config(false), bytes_of("group"), copy(a.signer), a.held.key_package.leaf_node.credential);
  // Alice does not merge here. The joins need only the Welcome and her signature key.
  auto out = alice.commit({Proposal{Add{b.held.key_package}}});
  ASSERT_TRUE(out && out->welcome);
  const Welcome &welcome = std::get<Welcome>(out->welcome->message);
  const HeldKeyPackage *carols[] = {&c.held};
  // The Welcome holds secrets for Bob's KeyPackage only, so Carol finds no entry that fits hers.
  EXPECT_EQ(Group::join(config(false), welcome, carols, copy(c.signer)).error(), MlsError::NoKeyPackage);

  const HeldKeyPackage *bobs[] = {&b.held};
  // A reseal that changes nothing must join. This shows that the refusals below come from the
  // changes and not from the resealing. The same KeyPackage can serve repeatedly because this form
  // of join has no storage to erase it from.
  ASSERT_TRUE(Group::join(config(false), reseal(welcome, b.held, [](GroupInfo &) {}), bobs, copy(b.signer)));
  const SigningKey &alice_key = GroupTesting::signer(alice);
  struct Case {
    const char *name;
    std::function<void(GroupInfo &)> change;
    MlsError expected;
  };
  const Case cases[] = {
      {"signature", [](GroupInfo &i) { i.signature[0] ^= 1; }, MlsError::BadSignature},
      {"tree hash",
       [&](GroupInfo &i) {
         i.group_context.tree_hash[0] ^= 1;
         // A fresh signature by Alice gets the altered GroupInfo past the signature check, so the
         // tree hash is what fails. The cases after it do the same.
         i.signature = suite.sign_with_label(alice_key, "GroupInfoTBS", group_info_tbs(i));
       },
       MlsError::InvalidTree},
      {"confirmation tag",
       [&](GroupInfo &i) {
         i.confirmation_tag[0] ^= 1;
         i.signature = suite.sign_with_label(alice_key, "GroupInfoTBS", group_info_tbs(i));
       },
       MlsError::BadMac},
      {"no tree",
       [&](GroupInfo &i) {
         // The ratchet tree travels as an extension, so clearing them leaves Bob without one.
         i.extensions.clear();
         i.signature = suite.sign_with_label(alice_key, "GroupInfoTBS", group_info_tbs(i));
       },
       MlsError::InvalidTree},
  };
  for (const auto &bad : cases) {
    auto joined = Group::join(config(false), reseal(welcome, b.held, bad.change), bobs, copy(b.signer));
    ASSERT_FALSE(joined) << bad.name;
    EXPECT_EQ(joined.error(), bad.expected) << bad.name << ": " << message(joined.error());
  }
  // The tree may come apart from the Welcome.
  GroupConfig apart = config(false);
  apart.ratchet_tree_in_welcome = false;
  Group alice2 = *Group::create(apart, bytes_of("group2"), copy(a.signer), a.held.key_package.leaf_node.credential);
  auto out2 = alice2.commit({Proposal{Add{b.held.key_package}}});
  ASSERT_TRUE(alice2.merge_staged_commit());
  const Welcome &welcome2 = std::get<Welcome>(out2->welcome->message);
  EXPECT_EQ(Group::join(apart, welcome2, bobs, copy(b.signer)).error(), MlsError::InvalidTree);
  // Taken after the merge, because the Welcome describes the tree of the new epoch. Before it, the
  // tree would lack Bob and its hash would not match.
  RatchetTree tree = alice2.tree().to_wire();
  auto bob2 = Group::join(apart, welcome2, bobs, copy(b.signer), &tree);
  ASSERT_TRUE(bob2);
  expect_agreement({&alice2, &*bob2});
}

// What the group requires holds for every leaf of its tree (RFC 9420 sections 7.3, 12.1.7 and
// 12.4.3.1). Alice's own leaf, made at creation, lists only the non-default extensions the group
// carries; Bob's KeyPackage lists the one the group requires.
TEST(Group, ATreeWithALeafLackingARequiredCapabilityIsRefused) {
  const std::uint16_t needed = 0xff00;
  // The three lists are extensions, proposals and credentials. Only an extension is required here.
  const RequiredCapabilitiesExtension required{{needed}, {}, {}};
  Person a = person(1, "alice");
  std::array<std::uint8_t, 32> seed{};
  seed.fill(2);
  // Built by hand instead of with person, which has no way to set the capabilities.
  SigningKey bob_signer = SigningKey::from_seed(seed);
  KeyPackageOptions options;
  options.credential.content = BasicCredential{bytes_of("bob")};
  options.lifetime = {now - 1000, now + 1000};
  options.capabilities.extensions = {needed};
  HeldKeyPackage bob_held = *build_key_package(suite, bob_signer, std::move(options));

  for (bool alice_lists_it : {false, true}) {
    SCOPED_TRACE(alice_lists_it ? "every leaf lists it" : "the creator's leaf lacks it");
    Extensions extensions = {{extension_type::required_capabilities, encode(required)}};
    if (alice_lists_it) extensions.push_back({needed, {}});
    auto alice = Group::create(config(false), bytes_of("group"), copy(a.signer),
                               a.held.key_package.leaf_node.credential, extensions);
    ASSERT_TRUE(alice);
    // Succeeds in both rounds, even when Alice's own leaf falls short. It is Bob who checks every
    // leaf as he joins, so the refusal is his.
    auto out = alice->commit({Proposal{Add{bob_held.key_package}}});
    ASSERT_TRUE(out && out->welcome);
    MemoryStorage storage;
    store_signature_key(storage, bob_signer);
    store_key_package(storage, bob_held);
    auto bob = Group::join(config(false), std::get<Welcome>(out->welcome->message), storage);
    if (alice_lists_it) {
      ASSERT_TRUE(bob) << message(bob.error());
      // Joined: the ordinary KeyPackage went with its Welcome.
      EXPECT_TRUE(load_key_packages(storage)->empty());
      continue;
    }
    ASSERT_FALSE(bob);
    EXPECT_EQ(bob.error(), MlsError::InvalidLeafNode);
    // Nothing stored: the KeyPackage is still held and no group is.
    EXPECT_EQ(load_key_packages(storage)->size(), 1u);
    EXPECT_FALSE(storage.get(storage_key::group(bytes_of("group"))));
  }

  // A commit that would require what a member lacks is refused, and nothing is staged.
  Three g(false);
  Extensions stricter = {{extension_type::required_capabilities, encode(required)}};
  EXPECT_EQ(g.carol->commit({Proposal{GroupContextExtensions{stricter}}}).error(), MlsError::InvalidProposals);
  EXPECT_FALSE(g.carol->has_staged_commit());
  EXPECT_EQ(g.carol->context().epoch, 1u);
}

}  // namespace
}  // namespace gornbrim::mls

namespace gornbrim::mls {
namespace {

// An unnamed namespace opened again in the same source file is the same one, so this adds an
// overload to the two above, and Three, person and config stay usable here.
Bytes bytes_of(const crypto::SecretBuffer &b) { return Bytes(b.span().begin(), b.span().end()); }

TEST(GroupStorage, AStoredGroupReloadsWithTheSameEncodingAndCarriesOn) {
  Three g(false);
  // State worth keeping: a late message, a pending proposal, a staged commit, past epochs.
  auto late = g.carol->protect(bytes_of("late"));
  commit_and_deliver(*g.carol, {&*g.alice, &*g.bob});
  // Processed by Bob but not by Alice. It becomes his one pending proposal, and Alice's later
  // commit does not carry it.
  auto proposal = g.carol->propose_update();
  ASSERT_TRUE(late && proposal);
  ASSERT_TRUE(g.bob->process(*proposal));
  // Left unmerged, so that the stored state contains a staged epoch. Bob himself stays at epoch 2.
  ASSERT_TRUE(g.bob->commit());

  MemoryStorage storage;
  g.bob->save(storage);
  EXPECT_EQ(storage.size(), 2u);  // the group and bob's signature key pair
  auto loaded = Group::load(storage, bytes_of("group"), config(false));
  ASSERT_TRUE(loaded) << message(loaded.error());
  // Equal bytes cover the whole stored state at once, including the parts no accessor shows.
  EXPECT_EQ(bytes_of(loaded->encode_state()), bytes_of(g.bob->encode_state()));
  EXPECT_TRUE(loaded->has_staged_commit());
  EXPECT_EQ(loaded->pending_proposals(), 1u);
  // Sent in epoch 1 and read in epoch 2, so the past epoch's secret tree and sender data secret
  // must have survived the reload.
  EXPECT_EQ(loaded->process(*late)->application_data, bytes_of("late"));

  // The reloaded member drops its staged commit and follows Alice's.
  loaded->discard_staged_commit();
  auto out = g.alice->commit();
  ASSERT_TRUE(out);
  ASSERT_TRUE(g.alice->merge_staged_commit());
  ASSERT_TRUE(loaded->process(out->commit));
  ASSERT_TRUE(g.carol->process(out->commit));
  expect_agreement({&*g.alice, &*loaded, &*g.carol});
  auto hi = loaded->protect(bytes_of("hi"));
  EXPECT_EQ(g.carol->process(*hi)->application_data, bytes_of("hi"));
  // Nothing is stored under this id, which is reported as WrongGroup and not as a damaged state.
  EXPECT_EQ(Group::load(storage, bytes_of("other"), config(false)).error(), MlsError::WrongGroup);
}

TEST(GroupStorage, StoredStatesAreReadStrictly) {
  Three g(false);
  MemoryStorage storage;
  g.alice->save(storage);
  crypto::SecretBuffer state = g.alice->encode_state();
  Bytes bytes = bytes_of(state);
  ASSERT_TRUE(Group::decode_state(bytes, storage, config(false)));
  // Tries every seventh prefix, beginning with the empty one. Each must be refused, whichever
  // field the cut falls in.
  for (std::size_t cut = 0; cut < bytes.size(); cut += 7) {
    EXPECT_FALSE(Group::decode_state(ByteView(bytes).first(cut), storage, config(false))) << cut;
  }
  Bytes longer = bytes;
  // One byte too many is refused as well, so a state must be consumed to its end.
  longer.push_back(0);
  EXPECT_FALSE(Group::decode_state(longer, storage, config(false)));
  Bytes other_version = bytes;
  // The version is the first byte, and a wrong one has its own error, so a state in another format
  // can be told from a damaged one.
  other_version[0] = 2;
  EXPECT_EQ(Group::decode_state(other_version, storage, config(false)).error(), MlsError::UnsupportedVersion);
  MemoryStorage no_signer;
  // The bytes are well formed here; only the signature key pair they refer to is absent.
  EXPECT_EQ(Group::decode_state(bytes, no_signer, config(false)).error(), MlsError::UnknownSender);

  crypto::SecretBuffer held = encode_held_key_package(g.b.held);
  ASSERT_TRUE(decode_held_key_package(held.span()));
  for (std::size_t cut = 0; cut < held.size(); ++cut) EXPECT_FALSE(decode_held_key_package(held.span().first(cut)));
}

TEST(GroupStorage, JoiningFromStorageUsesUpAKeyPackageUnlessItIsALastResort) {
  Person a = person(1, "alice"), b = person(2, "bob");
  KeyPackageOptions options;
  options.credential.content = BasicCredential{bytes_of("bob")};
  options.lifetime = {now - 10, now + 10};
  options.last_resort = true;
  // Uses the same signer as the ordinary package, so a single stored signature key serves both.
  HeldKeyPackage reusable = *build_key_package(suite, b.signer, std::move(options));

  MemoryStorage storage;
  store_signature_key(storage, b.signer);
  store_key_package(storage, b.held);
  store_key_package(storage, reusable);
  ASSERT_EQ(load_key_packages(storage)->size(), 2u);

  for (const char *group : {"one", "two", "three"}) {
    Group alice =
        *Group::create(config(false), bytes_of(group), copy(a.signer), a.held.key_package.leaf_node.credential);
    // The first group uses up the ordinary package. The second and third both add the last-resort
    // one, so the third join works only if the second left it in place.
    const KeyPackage &kp = std::string_view(group) == "one" ? b.held.key_package : reusable.key_package;
    auto out = alice.commit({Proposal{Add{kp}}});
    ASSERT_TRUE(out && alice.merge_staged_commit());
    // Bob is not told which package to use; join finds it by opening the Welcome with those in
    // storage.
    auto bob = Group::join(config(false), std::get<Welcome>(out->welcome->message), storage);
    ASSERT_TRUE(bob) << group << ": " << message(bob.error());
    expect_agreement({&alice, &*bob});
  }
  // The ordinary KeyPackage went with its Welcome; the last-resort one stays.
  auto left = load_key_packages(storage);
  ASSERT_EQ(left->size(), 1u);
  EXPECT_EQ((*left)[0].ref, reusable.ref);
  // Erasing a KeyPackage must leave the signature key alone, as the remaining package still
  // depends on it.
  EXPECT_TRUE(load_signature_key(storage, b.signer.public_key())->has_value());
}

}  // namespace
}  // namespace gornbrim::mls
