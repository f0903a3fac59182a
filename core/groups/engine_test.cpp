/*
 * Runs several engines in one process and passes their bytes from one to another, with the test
 * standing in for the relay. The usual cycle is add_members, merge_pending on the committer,
 * receive of the commit by members already in, and join by the new ones; the helpers and the Trio
 * fixture wrap it. Refusals are often checked twice, by the error returned and by comparing
 * snapshots before and after, which relies on equal state giving equal bytes. Some tests drive
 * mls::Group directly on an engine's storage to make messages the engine itself would not send.
 */
#include "core/groups/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>

#include "core/common/utf8.h"
#include "core/crypto/random.h"
#include "core/groups/engine_parts.h"
#include "core/groups/engine_testing.h"
#include "core/mls/group_testing.h"
#include "core/mls/key_package.h"
#include "core/mls/storage.h"

namespace gornbrim::groups {
namespace engine_test {

using json = nlohmann::json;

// A fixed clock, so lifetimes do not follow the machine's date.
constexpr std::uint64_t now = 1'800'000'000;
std::uint64_t fixed_clock() { return now; }

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }
std::string text_of(const crypto::SecretBuffer &b) { return std::string(b.span().begin(), b.span().end()); }
ByteView view_of(const std::string &text) {
  return ByteView(reinterpret_cast<const std::uint8_t *>(text.data()), text.size());
}

// Every engine has a storage of its own, so tests can reuse this id without meeting each other's
// groups; two engines holding it hold the same group as seen from two devices.
const Bytes group_id = bytes_of("group-1");

Engine make(std::string device) {
  auto e = Engine::create(std::move(device), fixed_clock);
  EXPECT_TRUE(e);
  return std::move(*e);
}

// The contact entry an adder would hold for this engine: add_members compares the identity and key
// of a claimed KeyPackage with such a pair.
Member member_of(const Engine &e) { return Member{e.device(), e.identity_key()}; }

// Changes e, since the private half of the new KeyPackage stays in its storage. Call it before
// taking a snapshot that a later one must equal, not between the two.
Bytes one_key_package(Engine &e) {
  auto kps = e.key_packages(1);
  EXPECT_TRUE(kps);
  return kps->at(0);
}

// Snapshot, restore, snapshot: byte-identical, and the restored engine is the same device.
void expect_snapshot_round_trip(const Engine &e) {
  auto first = e.snapshot();
  ASSERT_TRUE(first);
  // Restoring reads a copy of the state, so e itself is untouched and the calling test can go on
  // using it.
  auto restored = Engine::restore(first->span(), fixed_clock);
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->device(), e.device());
  EXPECT_EQ(restored->identity_key(), e.identity_key());
  auto second = restored->snapshot();
  ASSERT_TRUE(second);
  // Equal bytes also demand that entries are written in an order independent of the unordered map,
  // whose layout may differ between the first engine and the restored one.
  EXPECT_TRUE(std::ranges::equal(first->span(), second->span()));
}

Received::Application expect_application(std::expected<Received, GroupError> got) {
  // ASSERT works only in functions returning void, so this helper records the failure and returns
  // an empty Application; the caller's own comparisons then fail as well instead of reading a
  // value that is not there.
  EXPECT_TRUE(got) << (got ? "" : message(got.error()));
  if (!got || !std::holds_alternative<Received::Application>(got->value)) {
    ADD_FAILURE() << "not an application message";
    return {};
  }
  return std::move(std::get<Received::Application>(got->value));
}

void expect_error(const auto &got, GroupError error) {
  // Ends only this helper, not the test that called it. It also keeps error() from being read on a
  // result that holds a value.
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), error) << message(got.error());
}

// A creates the group and adds the others with the contact check; they join from the Welcome.
// `commit` is A's commit, which the members already in the group process.
void add_and_join(Engine &a, std::vector<Engine *> joiners, std::vector<Engine *> in_group = {}) {
  std::vector<Bytes> kps;
  std::vector<Member> expected;
  for (Engine *j : joiners) {
    kps.push_back(one_key_package(*j));
    // The two lists are matched by position, so expected[i] must describe the device that made
    // kps[i].
    expected.push_back(member_of(*j));
  }
  auto out = a.add_members(group_id, kps, expected);
  ASSERT_TRUE(out) << message(out.error());
  ASSERT_TRUE(out->welcome);
  // add_members only stages the commit. Until this merge A stays in the old epoch and could not
  // read or send with the members who have moved on.
  ASSERT_TRUE(a.merge_pending(group_id));
  // Members already in the group need the commit to reach the new epoch. The joiners are not given
  // it, because the Welcome places them in that epoch directly.
  for (Engine *m : in_group) {
    auto got = m->receive(group_id, out->commit);
    ASSERT_TRUE(got) << message(got.error());
    EXPECT_TRUE(std::holds_alternative<Received::Commit>(got->value));
  }
  for (Engine *j : joiners) {
    auto joined = j->join(*out->welcome);
    ASSERT_TRUE(joined) << message(joined.error());
    EXPECT_EQ(*joined, group_id);
  }
  // Checked after every change of membership, so whatever a commit or a join adds to the state
  // must survive a snapshot and restore.
  expect_snapshot_round_trip(a);
  for (Engine *e : in_group) expect_snapshot_round_trip(*e);
  for (Engine *e : joiners) expect_snapshot_round_trip(*e);
}

// `leaver` leaves; `committer` commits its Remove; the others, and the leaver, process both.
void leave_and_remove(Engine &leaver, Engine &committer, std::vector<Engine *> others) {
  // Leaving is only a proposal: the leaver stays in the group until another member commits it,
  // which is why a separate committer is needed.
  auto proposal = leaver.leave(group_id);
  ASSERT_TRUE(proposal);
  ASSERT_TRUE(committer.receive(group_id, *proposal));
  for (Engine *e : others) ASSERT_TRUE(e->receive(group_id, *proposal));
  auto removal = committer.commit_pending(group_id);
  ASSERT_TRUE(removal && *removal);
  ASSERT_TRUE(committer.merge_pending(group_id));
  // Added only now, since the leaver made the proposal and does not receive it, yet must process
  // the commit to learn that it is out. The vector is a copy, so the caller's list is unchanged.
  others.push_back(&leaver);
  for (Engine *e : others) ASSERT_TRUE(e->receive(group_id, (*removal)->commit));
}

// A group of A, B and C, built as the caller does it.
struct Trio : ::testing::Test {
  Engine a = make("device-a"), b = make("device-b"), c = make("device-c");

  // A creates the group in epoch 0 and one commit adds B and C, so each test starts in epoch 1
  // with the members in the order A, B, C.
  void SetUp() override {
    ASSERT_TRUE(a.create_group(group_id));
    add_and_join(a, {&b, &c});
  }

  // A fresh member added by A, so the epoch moves on.
  Engine advance(std::vector<Engine *> others) {
    // The counter gives each extra member a name of its own for the life of the process. Such a
    // member hears of later commits only if the caller passes it in others; the group moves on
    // without it all the same.
    static int n = 0;
    Engine d = make("device-extra-" + std::to_string(n++));
    add_and_join(a, {&d}, std::move(others));
    return d;
  }
};

// --- identity, storage, snapshot

TEST(Engine, ANewEngineHoldsOnlyItsKeyPairAndIsItsOwnGroupsOnlyMember) {
  Engine e = make("d-1");
  auto snap = e.snapshot();
  ASSERT_TRUE(snap);
  json parsed = json::parse(text_of(*snap));
  EXPECT_EQ(parsed["device"], "d-1");
  // The one entry is the signature key pair. No group and no KeyPackage exist until they are asked
  // for.
  EXPECT_EQ(parsed["values"].size(), 1u);
  EXPECT_EQ(parsed["public"].get<Bytes>(), e.identity_key());
  EXPECT_EQ(e.identity_key().size(), 32u);
  expect_snapshot_round_trip(e);

  ASSERT_TRUE(e.create_group(group_id));
  auto members = e.members(group_id);
  ASSERT_TRUE(members);
  EXPECT_EQ(*members, std::vector<Member>{member_of(e)});
  // The fallback is a number the epoch cannot be here, so an error shows up as a failed
  // comparison. The later value_or calls in these tests work the same way.
  EXPECT_EQ(e.epoch(group_id).value_or(99), 0u);
  EXPECT_TRUE(e.has_group(group_id).value_or(false));
  expect_snapshot_round_trip(e);
}

TEST(Engine, AnEmptyDeviceTextIsAccepted) {
  auto e = Engine::create("", fixed_clock);
  ASSERT_TRUE(e);
  expect_snapshot_round_trip(*e);
}

TEST(Engine, CreationFailsWhenTheRandomSourceFails) {
  // The source is set outside any engine, so it is put back straight after the call and before the
  // check; otherwise the next thing to need random bytes would fail too.
  crypto::random::set_source_for_testing([](void *, std::size_t) { return -1; });
  auto e = Engine::create("d-1", fixed_clock);
  crypto::random::set_source_for_testing(nullptr);
  expect_error(e, GroupError::Failed);
}

TEST(Engine, RestoreTakesWhatTheFormatAllowsAndRefusesTheRest) {
  Engine e = make("d-1");
  ASSERT_TRUE(e.create_group(group_id));
  std::string text = text_of(*e.snapshot());
  json base = json::parse(text);
  // Removes the key pair's entry, found by the prefix of its key, while "public" goes on naming
  // that key. Restore then has a public key with no pair to sign with and must answer State.
  auto without_key_pair = [&] {
    json j = base;
    json kept = json::array();
    std::string prefix = "mls/signature_key/";
    for (const json &entry : j["values"]) {
      Bytes key = entry[0].get<Bytes>();
      if (!std::equal(prefix.begin(), prefix.end(), key.begin())) kept.push_back(entry);
    }
    j["values"] = kept;
    return j.dump();
  };
  auto with = [&](auto change) {
    json j = base;
    change(j);
    return j.dump();
  };
  struct Case {
    std::string name, text;
    bool restores;
  };
  std::string byte_256 = text, byte_minus = text;
  // The search text is 10 characters long, so the insertion lands just inside the bracket: [7,8
  // would become [256,7,8. The edit counts on a snapshot written without spaces.
  byte_256.replace(byte_256.find("\"public\":[") + 10, 0, "256,");
  // Twelve characters reach past three brackets, those of the list, of its first entry and of that
  // entry's key, so -1 becomes the first byte of the first key.
  byte_minus.replace(byte_minus.find("\"values\":[[[") + 12, 0, "-1,");
  // Each case changes one thing from a text that restores. For two device members, substr(1) drops
  // the opening brace so that a second "device" can go in front. In the last case the exclusive or
  // with 1 keeps the byte between 0 and 255, so the refusal comes from the key not matching its
  // stored pair and not from the range.
  const Case cases[] = {
      {"as written", text, true},
      {"an extra member", with([](json &j) {
         j["extra"] = {{"device", {1, 2}}};
       }),
       true},
      {"another device", with([](json &j) { j["device"] = "someone-else"; }), true},
      {"two device members", "{\"device\":\"x\"," + text.substr(1), false},
      {"a byte 256", byte_256, false},
      {"a byte -1", byte_minus, false},
      {"no key-pair entry", without_key_pair(), false},
      {"empty public and values", R"({"device":"d-1","public":[],"values":[]})", false},
      {"another public key", with([](json &j) { j["public"][0] = j["public"][0].get<int>() ^ 1; }), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto restored = Engine::restore(view_of(c.text), fixed_clock);
    EXPECT_EQ(restored.has_value(), c.restores);
    if (!restored) {
      EXPECT_EQ(restored.error(), GroupError::State);
      EXPECT_EQ(message(restored.error()), "group state could not be read");
    }
  }
  // The device text is taken as it stands and is not compared with the group's leaves: the engine
  // answers to the new name and still holds the group.
  auto other = Engine::restore(view_of(with([](json &j) { j["device"] = "someone-else"; })), fixed_clock);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->device(), "someone-else");
  EXPECT_TRUE(other->has_group(group_id).value_or(false));
}

TEST(Engine, ALaterEntryOfARepeatedKeyWinsAndIsListedOnce) {
  Engine e = make("d-1");
  json j = json::parse(text_of(*e.snapshot()));
  // A key belonging to neither the library nor the engine is carried along by restore, which makes
  // it a plain probe for duplicates: {1} is loaded first, then {2} replaces it.
  j["values"].push_back(json::array({Bytes{9, 9}, Bytes{1}}));
  j["values"].push_back(json::array({Bytes{9, 9}, Bytes{2}}));
  auto restored = Engine::restore(view_of(j.dump()), fixed_clock);
  ASSERT_TRUE(restored);
  json again = json::parse(text_of(*restored->snapshot()));
  int found = 0;
  for (const json &entry : again["values"]) {
    if (entry[0].get<Bytes>() == Bytes{9, 9}) {
      ++found;
      EXPECT_EQ(entry[1].get<Bytes>(), Bytes{2});
    }
  }
  EXPECT_EQ(found, 1);
}

TEST(Engine, ALockLeftUnusableByAFailedWriteGivesState) {
  Engine e = make("d-1");
  // The fault is thrown while the write lock is held, and a writer that leaves that way makes the
  // lock unusable for good.
  EngineTesting::storage(e).set_write_fault_for_testing([] { throw std::runtime_error("fault inside a write"); });
  expect_error(e.create_group(group_id), GroupError::Failed);
  // With the fault gone, the errors that follow can come only from the lock. They differ by path:
  // snapshot answers State, while an operation whose storage access throws is turned into Failed.
  EngineTesting::storage(e).set_write_fault_for_testing(nullptr);
  expect_error(e.snapshot(), GroupError::State);
  EXPECT_EQ(message(GroupError::State), "group state could not be read");
  // Everything else fails too, and nothing throws.
  expect_error(e.has_group(group_id), GroupError::Failed);
  expect_error(e.key_packages(1), GroupError::Failed);
  // These two bytes are refused while decoding, before the storage is needed, so the answer is
  // Malformed even though the lock is unusable.
  expect_error(e.join(Bytes{0, 1}), GroupError::Malformed);
}

// Readers never see an entry half-written while a writer replaces, adds and erases entries.
TEST(Engine, TheStorageServesReadersBesideAWriter) {
  EngineStorage storage;
  const Bytes key{1}, zeros(64, 0), ones(64, 1);
  storage.put(key, zeros);
  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 2; ++r) {
    readers.emplace_back([&] {
      while (!done) {
        auto value = storage.get(key);
        // The writer swaps the value between all zeros and all ones and never erases this key, so
        // an absent value or a mixture of both means a reader saw a write in progress. Readers
        // count such cases in an atomic, and the main thread checks the total at the end.
        if (!value || !(std::ranges::equal(value->span(), zeros) || std::ranges::equal(value->span(), ones))) ++torn;
        auto entries = storage_values(storage);
        if (!entries || entries->empty()) ++torn;
        (void)storage.keys(Bytes{});
      }
    });
  }
  // Each round replaces the value, adds {2, i} and erases the entry of the round before, so the
  // map changes size while it is read. At i = 0 the index -1 becomes 255, whose erase finds
  // nothing; from i = 256 on the byte wraps and old keys are used again, already erased by then.
  for (int i = 0; i < 1000; ++i) {
    storage.put(key, i % 2 ? ones : zeros);
    storage.put(Bytes{2, static_cast<std::uint8_t>(i)}, ones);
    storage.erase(Bytes{2, static_cast<std::uint8_t>(i - 1)});
  }
  // Must be set before the joins, because the readers loop until they see it.
  done = true;
  for (std::thread &t : readers) t.join();
  EXPECT_EQ(torn.load(), 0);
}

// Every block that held a key or a value goes back wiped, when an entry is replaced or the
// engine is dropped.
std::set<const std::uint8_t *> *released = nullptr;
void record_release(const std::uint8_t *block, std::size_t n) {
  // Only a block whose bytes are all zero at this moment is recorded. One given back with content
  // still in it stays out of the set, and the tests then find it absent.
  if (released && std::all_of(block, block + n, [](std::uint8_t b) { return b == 0; })) released->insert(block);
}

TEST(Engine, ReplacedEntriesAndADroppedEngineLeaveNoKeyBehind) {
  std::set<const std::uint8_t *> blocks, freed;
  {
    EngineStorage storage;
    storage.put(Bytes{1}, Bytes{10, 11, 12});
    // Two blocks are noted, the key's and the value's. Replacing the value releases just the
    // second, hence a count of 1 below and not 2.
    storage.visit_blocks_for_testing([&](const std::uint8_t *b, std::size_t) { blocks.insert(b); });
    released = &freed;
    crypto::set_wipe_observer(record_release);
    storage.put(Bytes{1}, Bytes{20});
    crypto::set_wipe_observer(nullptr);
    released = nullptr;
    // The old value's block was wiped as it was replaced.
    EXPECT_EQ(std::ranges::count_if(blocks, [&](auto *b) { return freed.contains(b); }), 1);
  }
  blocks.clear();
  freed.clear();
  {
    auto e = Engine::create("d-1", fixed_clock);
    ASSERT_TRUE(e);
    ASSERT_TRUE(e->create_group(group_id));
    ASSERT_TRUE(e->key_packages(2));
    EngineTesting::storage(*e).visit_blocks_for_testing([&](const std::uint8_t *b, std::size_t) {
      if (b) blocks.insert(b);
    });
    // The key pair, the group and two KeyPackages make at least four entries, each with a key
    // block and a value block, so at least 8.
    EXPECT_GE(blocks.size(), 8u);
    released = &freed;
    crypto::set_wipe_observer(record_release);
    // The storage sits behind a unique_ptr, so neither move shifts its blocks and the noted
    // addresses stay right. The engine dies at the end of the inner scope, while the observer is
    // still set.
    auto dropped = std::move(*e);
    { Engine gone = std::move(dropped); }
  }
  crypto::set_wipe_observer(nullptr);
  released = nullptr;
  // The addresses are only compared here, never read through: the memory behind them has already
  // been released.
  for (const std::uint8_t *b : blocks) EXPECT_TRUE(freed.contains(b));
}

// Identities are checked by the same rule as an independent reader's: every sequence of up to
// four bytes drawn from the bytes where UTF-8's rules change (overlong forms, surrogates, the
// end of Unicode, stray and missing continuation bytes).
TEST(Engine, IdentitiesAreUtf8ByTheRuleOfAnIndependentReader) {
  const std::uint8_t edges[] = {0x00, 0x41, 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbf, 0xc0, 0xc1, 0xc2,
                                0xdf, 0xe0, 0xe1, 0xec, 0xed, 0xee, 0xef, 0xf0, 0xf1, 0xf4, 0xf5, 0xff};
  // nlohmann's dump throws type_error on a string that is not valid UTF-8, which makes it a second
  // opinion that shares no code with utf8::is_valid.
  auto oracle = [](const Bytes &bytes) {
    try {
      (void)json(std::string(bytes.begin(), bytes.end())).dump();
      return true;
    } catch (const json::type_error &) {
      return false;
    }
  };
  int accepted = 0;
  // Walks depth first, checking each sequence before lengthening it. With 24 edge bytes that is 24
  // + 576 + 13824 sequences of one to three bytes, and 5 lead bytes times 13824 of four, 83544 in
  // all. It is a std::function because a plain lambda cannot call itself by its own name.
  std::function<void(Bytes &)> each = [&](Bytes &bytes) {
    if (!bytes.empty()) {
      ASSERT_EQ(utf8::is_valid(bytes), oracle(bytes)) << ::testing::PrintToString(bytes);
      accepted += utf8::is_valid(bytes) ? 1 : 0;
    }
    // Only a lead byte from 0xf0 on starts a four-byte sequence.
    if (bytes.size() == 4 || (bytes.size() == 3 && bytes[0] < 0xf0)) return;
    for (std::uint8_t b : edges) {
      bytes.push_back(b);
      each(bytes);
      bytes.pop_back();
    }
  };
  Bytes bytes;
  each(bytes);
  EXPECT_GT(accepted, 500);  // both answers are well represented
}

TEST(GroupErrors, HaveTheirTextsInOrder) {
  const std::pair<GroupError, std::string_view> cases[] = {
      {GroupError::State, "group state could not be read"},
      {GroupError::NoSuchGroup, "no such group"},
      {GroupError::Malformed, "malformed message"},
      {GroupError::KeyPackageMismatch, "key package does not match the verified contact"},
      {GroupError::Refused, "message refused"},
      {GroupError::Failed, "group operation failed"},
  };
  // The index pins each enumerator's number as well as its text, so an error inserted in the
  // middle of the enum fails here even when every text is right.
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(static_cast<int>(cases[i].first), i);
    EXPECT_EQ(message(cases[i].first), cases[i].second);
  }
  EXPECT_EQ(fail(mls::MlsError::BadSignature), GroupError::Failed);
}

// --- key packages and adding

TEST(Engine, KeyPackagesAreLastResortWithTheConfiguredCapabilitiesAndLifetime) {
  Engine e = make("d-1");
  // Asking for none is a success with an empty list, not an error.
  auto none = e.key_packages(0);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  auto kps = e.key_packages(3);
  ASSERT_TRUE(kps);
  ASSERT_EQ(kps->size(), 3u);
  EXPECT_EQ(std::set<Bytes>(kps->begin(), kps->end()).size(), 3u);
  for (const Bytes &bytes : *kps) {
    auto kp = mls::decode<mls::KeyPackage>(bytes);
    ASSERT_TRUE(kp);
    EXPECT_TRUE(mls::is_last_resort(*kp));
    const mls::LeafNode &leaf = kp->leaf_node;
    // With now at 1800000000 the lifetime runs from 1799996400 to 1807257600, one hour back and 84
    // days ahead. The hour back lets a peer whose clock is up to an hour slow accept a fresh
    // KeyPackage.
    EXPECT_EQ(leaf.lifetime.not_before, now - 3600);
    EXPECT_EQ(leaf.lifetime.not_after, now + 84 * 86400);
    EXPECT_EQ(leaf.capabilities.versions, std::vector<std::uint16_t>{1});
    EXPECT_EQ(leaf.capabilities.cipher_suites, (std::vector<std::uint16_t>{1}));
    // The extension it carries is listed, or RFC 9420's validation refuses it.
    EXPECT_EQ(leaf.capabilities.extensions, std::vector<std::uint16_t>{0x000a});
    EXPECT_TRUE(leaf.capabilities.proposals.empty());
    EXPECT_EQ(leaf.capabilities.credentials, std::vector<std::uint16_t>{1});
    EXPECT_EQ(leaf.credential, credential(bytes_of("d-1"), e.identity_key()).credential);
    EXPECT_EQ(leaf.signature_key, e.identity_key());
    mls::LeafRules rules;
    rules.now = now;
    // Validity is judged at the same fixed time the engine used, so the result does not depend on
    // the day the test runs.
    EXPECT_TRUE(mls::validate_key_package(mls::CipherSuite::standard(), *kp, rules));
  }
  expect_snapshot_round_trip(e);
}

// A KeyPackage of an identity that is no UTF-8 text, signed by its own key.
Bytes foreign_key_package(Bytes identity, std::uint8_t seed_byte, std::uint64_t created = now) {
  std::array<std::uint8_t, 32> seed{};
  // The same seed byte always gives the same key pair, so a test can work out the Member that
  // matches this KeyPackage without asking an engine.
  seed.fill(seed_byte);
  mls::KeyPackageOptions o;
  o.credential.content = mls::BasicCredential{std::move(identity)};
  // The lifetime lasts a day after created. With created two days before now it ended a day ago,
  // which is how the expired case is made.
  o.lifetime = {created - 3600, created + 86400};
  o.last_resort = true;
  auto held = mls::build_key_package(mls::CipherSuite::standard(), mls::SigningKey::from_seed(seed), std::move(o));
  EXPECT_TRUE(held);
  return mls::encode(held->key_package);
}

TEST(Engine, AddingChecksEachKeyPackageAgainstItsContact) {
  Engine a = make("device-a"), b = make("device-b"), c = make("device-c");
  ASSERT_TRUE(a.create_group(group_id));
  Bytes kb = one_key_package(b), kc = one_key_package(c);
  Bytes kb_extra = kb;
  kb_extra.push_back(0);
  Bytes kb_bad_signature = kb;
  // A KeyPackage ends with its signature, so flipping the last bit leaves it decodable and only
  // the verification fails. That separates KeyPackageMismatch here from the Malformed that the
  // extra byte gives.
  kb_bad_signature.back() ^= 1;
  Member mb = member_of(b), mc = member_of(c);
  Member mb_other_identity{"device-x", mb.key}, mb_other_key{mb.identity, mc.key};
  std::array<std::uint8_t, 32> seed{};
  seed.fill(7);
  auto seven = mls::SigningKey::from_seed(seed);
  // This contact agrees with its KeyPackage in both identity and key, so only the text rule can
  // refuse it. The expired member likewise agrees in everything but time.
  Member not_utf8{"\xff", Bytes(seven.public_key().begin(), seven.public_key().end())};
  Member expired_member{"device-old", not_utf8.key};
  struct Case {
    std::string name;
    std::vector<Bytes> kps;
    std::vector<Member> expected;
    GroupError error;
  };
  // A KeyPackage that does not decode is Malformed, and one that decodes but does not fit its
  // contact is a mismatch. Swapped order fails although both devices are expected, because the
  // lists are compared pair by pair. Two empty lists agree with each other but leave nothing to
  // commit, hence Failed.
  const Case cases[] = {
      {"counts differ", {kb, kc}, {mb}, GroupError::KeyPackageMismatch},
      {"another identity", {kb}, {mb_other_identity}, GroupError::KeyPackageMismatch},
      {"another key", {kb}, {mb_other_key}, GroupError::KeyPackageMismatch},
      {"swapped order", {kc, kb}, {mb, mc}, GroupError::KeyPackageMismatch},
      {"one extra byte", {kb_extra}, {mb}, GroupError::Malformed},
      {"not a KeyPackage", {bytes_of("hello")}, {mb}, GroupError::Malformed},
      {"a broken signature", {kb_bad_signature}, {mb}, GroupError::KeyPackageMismatch},
      {"an identity that is no text",
       {foreign_key_package(Bytes{0xff}, 7)},
       {not_utf8},
       GroupError::KeyPackageMismatch},
      {"an expired one",
       {foreign_key_package(bytes_of("device-old"), 7, now - 2 * 86400)},
       {expired_member},
       GroupError::KeyPackageMismatch},
      {"two empty lists", {}, {}, GroupError::Failed},
  };
  for (const Case &kase : cases) {
    SCOPED_TRACE(kase.name);
    auto before = a.snapshot();
    expect_error(a.add_members(group_id, kase.kps, kase.expected), kase.error);
    // A refused add leaves no staged commit and no other trace, which is also what lets the next
    // case start from the same state.
    EXPECT_TRUE(std::ranges::equal(before->span(), a.snapshot()->span()));
  }
  expect_error(a.add_members(bytes_of("no-group"), {kb}, {mb}), GroupError::NoSuchGroup);
  // The same KeyPackages and contacts that failed in wrong combinations pass in the right one. The
  // epoch reported is 0, the one before the merge.
  auto ok = a.add_members(group_id, {kb, kc}, {mb, mc});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->epoch, 0u);
  EXPECT_TRUE(ok->welcome);
}

TEST(Engine, OneStagedCommitAtATimeAndTheCycleAroundIt) {
  Engine a = make("device-a"), b = make("device-b"), c = make("device-c");
  ASSERT_TRUE(a.create_group(group_id));
  // On an operational group both succeed and change nothing.
  auto before = a.snapshot();
  ASSERT_TRUE(a.merge_pending(group_id));
  ASSERT_TRUE(a.clear_pending(group_id));
  EXPECT_TRUE(std::ranges::equal(before->span(), a.snapshot()->span()));
  // Two layers are checked here and below: the expected says whether the operation worked, the
  // optional inside it whether there was anything to commit.
  auto none = a.commit_pending(group_id);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  Bytes kb = one_key_package(b), kc = one_key_package(c);
  ASSERT_TRUE(a.add_members(group_id, {kb}, {member_of(b)}));
  // Fails because a commit is staged already: it must be merged or cleared before another can be
  // made.
  expect_error(a.add_members(group_id, {kc}, {member_of(c)}), GroupError::Failed);
  // Nothing pending: absent even while a commit is staged.
  auto still_none = a.commit_pending(group_id);
  ASSERT_TRUE(still_none);
  EXPECT_FALSE(*still_none);
  // A staged commit does not stop messages of the current epoch.
  ASSERT_TRUE(a.encrypt(group_id, bytes_of("still epoch 0")));
  EXPECT_EQ(a.epoch(group_id).value_or(9), 0u);
  ASSERT_TRUE(a.clear_pending(group_id));
  EXPECT_EQ(a.epoch(group_id).value_or(9), 0u);
  // Clearing dropped the commit that added B without moving the epoch, so C can be added from
  // epoch 0. That is why the final list holds A and C but not B.
  auto again = a.add_members(group_id, {kc}, {member_of(c)});
  ASSERT_TRUE(again);
  ASSERT_TRUE(a.merge_pending(group_id));
  EXPECT_EQ(a.epoch(group_id).value_or(9), 1u);
  ASSERT_TRUE(c.join(*again->welcome));
  auto members = a.members(group_id);
  ASSERT_TRUE(members);
  EXPECT_EQ(*members, (std::vector<Member>{member_of(a), member_of(c)}));
}

TEST(Engine, CreatingAnExistingGroupFailsAndKeepsItForgettingRemovesIt) {
  Engine a = make("device-a"), b = make("device-b");
  ASSERT_TRUE(a.create_group(group_id));
  add_and_join(a, {&b});
  // The existing group must not be overwritten: its epoch and both members are still there
  // afterwards.
  expect_error(a.create_group(group_id), GroupError::Failed);
  EXPECT_EQ(a.epoch(group_id).value_or(9), 1u);
  EXPECT_EQ(a.members(group_id)->size(), 2u);

  expect_error(a.forget(bytes_of("unknown")), GroupError::NoSuchGroup);
  expect_error(a.members(bytes_of("unknown")), GroupError::NoSuchGroup);
  expect_error(a.epoch(bytes_of("unknown")), GroupError::NoSuchGroup);
  EXPECT_FALSE(a.has_group(bytes_of("unknown")).value_or(true));
  // Made so that the count below can show that forget removes the group's entries and leaves
  // KeyPackages alone.
  Bytes kp = one_key_package(a);
  ASSERT_TRUE(a.forget(group_id));
  EXPECT_FALSE(a.has_group(group_id).value_or(true));
  expect_error(a.encrypt(group_id, bytes_of("x")), GroupError::NoSuchGroup);
  // KeyPackages and the key pair stay, and the epoch it left at.
  json j = json::parse(text_of(*a.snapshot()));
  // Three entries remain: the key pair, the KeyPackage made above and the epoch that forget keeps
  // to judge later Welcomes.
  EXPECT_EQ(j["values"].size(), 3u);
  expect_snapshot_round_trip(a);
}

// --- three members

TEST_F(Trio, MembersAgreeAndMessagesCarryTheAuthenticatedSenderAndKey) {
  for (Engine *e : {&a, &b, &c}) {
    auto members = e->members(group_id);
    ASSERT_TRUE(members);
    // The order is part of the check: all three engines list the members by their place in the
    // tree, not in an order of their own.
    EXPECT_EQ(*members, (std::vector<Member>{member_of(a), member_of(b), member_of(c)}));
    EXPECT_EQ(e->epoch(group_id).value_or(9), 1u);
    expect_snapshot_round_trip(*e);
  }
  for (Engine *from : {&a, &b, &c}) {
    std::string text = "hello from " + from->device();
    auto sent = from->encrypt(group_id, bytes_of(text));
    ASSERT_TRUE(sent);
    auto m = mls::decode<mls::MlsMessage>(*sent);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->wire_format(), mls::WireFormat::private_message);
    // The authenticated data of a PrivateMessage travels unencrypted, so anything the engine put
    // there could be read by the relay.
    EXPECT_TRUE(std::get<mls::PrivateMessage>(m->message).authenticated_data.empty());
    expect_snapshot_round_trip(*from);
    for (Engine *to : {&a, &b, &c}) {
      if (to == from) continue;
      // Decrypting uses up the key for this message, so the second receive below finds none and is
      // refused.
      auto got = expect_application(to->receive(group_id, *sent));
      EXPECT_EQ(got.sender, from->device());
      EXPECT_EQ(got.key, from->identity_key());
      EXPECT_EQ(text_of(got.plaintext), text);
      expect_snapshot_round_trip(*to);
      // A replay is refused.
      expect_error(to->receive(group_id, *sent), GroupError::Refused);
    }
    // Its own message, relayed back, is refused.
    expect_error(from->receive(group_id, *sent), GroupError::Refused);
  }
}

TEST_F(Trio, MessagesOfUpToFiveEpochsBackDecryptAndSixDoNot) {
  // All three are encrypted in epoch 1. B reads the first in epoch 3, two back, and the second in
  // epoch 6, five back. The third is tried in epoch 7, six back, which is one more than is kept.
  auto two = a.encrypt(group_id, bytes_of("two epochs late"));
  auto five = a.encrypt(group_id, bytes_of("five epochs late"));
  auto six = a.encrypt(group_id, bytes_of("six epochs late"));
  ASSERT_TRUE(two && five && six);
  std::vector<Engine> extra;
  for (int i = 0; i < 2; ++i) extra.push_back(advance({&b, &c}));
  EXPECT_EQ(text_of(expect_application(b.receive(group_id, *two)).plaintext), "two epochs late");
  for (int i = 0; i < 3; ++i) extra.push_back(advance({&b, &c}));
  EXPECT_EQ(text_of(expect_application(b.receive(group_id, *five)).plaintext), "five epochs late");
  extra.push_back(advance({&b, &c}));
  expect_error(c.receive(group_id, *six), GroupError::Refused);
  EXPECT_EQ(b.epoch(group_id).value_or(0), 7u);
  expect_snapshot_round_trip(b);
}

TEST_F(Trio, OneSendersRatchetAcceptsFiveBehindAndAThousandAhead) {
  std::vector<Bytes> sent;
  // Makes 1002 messages in one epoch, generations 0 to 1001, of which B has received none.
  for (int i = 0; i <= 1001; ++i) {
    auto m = a.encrypt(group_id, bytes_of("generation " + std::to_string(i)));
    ASSERT_TRUE(m);
    sent.push_back(std::move(*m));
  }
  // Counted from the first generation not yet received.
  auto fresh = b.snapshot();
  // Reaching 1001 from generation 0 is 1001 steps ahead, one over the limit of 1000.
  expect_error(b.receive(group_id, sent[1001]), GroupError::Refused);
  // Starts again from B as it was before the refusal, so the next result does not depend on what
  // that attempt did to B's state.
  auto b2 = Engine::restore(fresh->span(), fixed_clock);
  ASSERT_TRUE(b2);
  EXPECT_EQ(text_of(expect_application(b2->receive(group_id, sent[1000])).plaintext), "generation 1000");
  // After generation 1000 the older ones still open down to 1000 - 5 = 995, so 994 is refused.
  // Generation 1000 itself is refused the second time because its key is spent.
  EXPECT_EQ(text_of(expect_application(b2->receive(group_id, sent[995])).plaintext), "generation 995");
  expect_error(b2->receive(group_id, sent[994]), GroupError::Refused);
  expect_error(b2->receive(group_id, sent[1000]), GroupError::Refused);
  EXPECT_EQ(text_of(expect_application(b2->receive(group_id, sent[1001])).plaintext), "generation 1001");
  expect_snapshot_round_trip(*b2);
}

TEST_F(Trio, ALeaverIsRemovedByTheNextCommitOfAnother) {
  // Kept from epoch 1 and delivered at the end, after C's removal, to both C and B.
  auto before_leaving = a.encrypt(group_id, bytes_of("sent while C was a member"));
  ASSERT_TRUE(before_leaving);
  auto proposal = c.leave(group_id);
  ASSERT_TRUE(proposal);
  // Its own Remove is not for it to commit.
  auto own = c.commit_pending(group_id);
  ASSERT_TRUE(own);
  EXPECT_FALSE(*own);
  // Its own pending Remove blocks C's messages, just as the received one blocks A's and B's below.
  expect_error(c.encrypt(group_id, bytes_of("x")), GroupError::Failed);
  for (Engine *e : {&a, &b}) {
    auto got = e->receive(group_id, *proposal);
    ASSERT_TRUE(got) << message(got.error());
    EXPECT_TRUE(std::holds_alternative<Received::Proposal>(got->value));
    // Pending proposals stop messages until they are committed.
    expect_error(e->encrypt(group_id, bytes_of("x")), GroupError::Failed);
    expect_snapshot_round_trip(*e);
  }
  auto commit = a.commit_pending(group_id);
  ASSERT_TRUE(commit);
  ASSERT_TRUE(*commit);
  // A Welcome comes only with an Add, and this commit does nothing but remove C.
  EXPECT_FALSE((*commit)->welcome);
  EXPECT_EQ((*commit)->epoch, 1u);
  ASSERT_TRUE(a.merge_pending(group_id));
  for (Engine *e : {&b, &c}) {
    auto got = e->receive(group_id, (*commit)->commit);
    ASSERT_TRUE(got) << message(got.error());
    EXPECT_TRUE(std::holds_alternative<Received::Commit>(got->value));
    expect_snapshot_round_trip(*e);
  }
  for (Engine *e : {&a, &b}) EXPECT_EQ(*e->members(group_id), (std::vector<Member>{member_of(a), member_of(b)}));
  // C is inactive: it cannot send, reads nothing new, and cannot leave or merge.
  expect_error(c.encrypt(group_id, bytes_of("x")), GroupError::Failed);
  expect_error(c.merge_pending(group_id), GroupError::Failed);
  expect_error(c.leave(group_id), GroupError::Failed);
  // Clearing succeeds on an inactive group with nothing staged, unlike merging, so a caller can
  // tidy up without first asking whether it is still a member.
  ASSERT_TRUE(c.clear_pending(group_id));
  auto later = a.encrypt(group_id, bytes_of("after C left"));
  ASSERT_TRUE(later);
  expect_error(c.receive(group_id, *later), GroupError::Refused);
  // Nothing more is taken in by a removed member, not even a message of an epoch it was in.
  expect_error(c.receive(group_id, *before_leaving), GroupError::Refused);
  // B is in epoch 2 and reads this one epoch late, which shows that C was refused for being
  // removed and not for the age of the message.
  EXPECT_EQ(text_of(expect_application(b.receive(group_id, *before_leaving)).plaintext), "sent while C was a member");
  EXPECT_EQ(expect_application(b.receive(group_id, *later)).sender, "device-a");
  ASSERT_TRUE(c.forget(group_id));
}

TEST_F(Trio, PendingProposalsWaitWhileACommitIsStaged) {
  Engine d = make("device-d");
  ASSERT_TRUE(a.add_members(group_id, {one_key_package(d)}, {member_of(d)}));
  auto proposal = c.leave(group_id);
  ASSERT_TRUE(proposal);
  // A proposal can be received while a commit is staged. It waits beside the commit and is not
  // part of it.
  ASSERT_TRUE(a.receive(group_id, *proposal));
  // With a proposal waiting, the staged commit makes this fail. With none waiting the same call
  // succeeds and gives nothing, as the test of the staged-commit cycle shows.
  expect_error(a.commit_pending(group_id), GroupError::Failed);
  // Drops the staged Add of D but keeps C's proposal, so the next commit removes C and D never
  // enters.
  ASSERT_TRUE(a.clear_pending(group_id));
  auto both = a.commit_pending(group_id);
  ASSERT_TRUE(both && *both);
  EXPECT_FALSE((*both)->welcome);
  ASSERT_TRUE(a.merge_pending(group_id));
  EXPECT_EQ(*a.members(group_id), (std::vector<Member>{member_of(a), member_of(b)}));
}

TEST_F(Trio, AnotherMembersCommitWinsOverAStagedOne) {
  Engine d = make("device-d"), e = make("device-e");
  Bytes kd = one_key_package(d), ke = one_key_package(e);
  ASSERT_TRUE(a.add_members(group_id, {kd}, {member_of(d)}));
  auto bs = b.add_members(group_id, {ke}, {member_of(e)});
  ASSERT_TRUE(bs);
  ASSERT_TRUE(b.merge_pending(group_id));
  // A and B both committed from epoch 1. Taking B's commit moves A to epoch 2 and discards its own
  // staged one, which was built on an epoch that is over.
  auto got = a.receive(group_id, bs->commit);
  ASSERT_TRUE(got) << message(got.error());
  EXPECT_TRUE(std::holds_alternative<Received::Commit>(got->value));
  // A's staged commit is gone: both succeed and change nothing.
  auto before = a.snapshot();
  ASSERT_TRUE(a.merge_pending(group_id));
  ASSERT_TRUE(a.clear_pending(group_id));
  EXPECT_TRUE(std::ranges::equal(before->span(), a.snapshot()->span()));
  EXPECT_EQ(a.epoch(group_id).value_or(0), 2u);
  ASSERT_TRUE(c.receive(group_id, bs->commit));
  ASSERT_TRUE(e.join(*bs->welcome));
  // A adds D again in the new epoch.
  add_and_join(a, {&d}, {&b, &c, &e});
  auto members = d.members(group_id);
  ASSERT_TRUE(members);
  for (Engine *m : {&a, &b, &c, &e}) EXPECT_EQ(*m->members(group_id), *members);
  EXPECT_EQ(members->size(), 5u);
}

TEST_F(Trio, TheRefusedCommitPathClearsProcessesTheOtherAndAddsAgain) {
  Engine d = make("device-d"), e = make("device-e");
  Bytes kd = one_key_package(d);
  auto staged = a.add_members(group_id, {kd}, {member_of(d)});
  ASSERT_TRUE(staged);
  // B's commit reached the relay first.
  auto other = b.add_members(group_id, {one_key_package(e)}, {member_of(e)});
  ASSERT_TRUE(other);
  ASSERT_TRUE(b.merge_pending(group_id));
  ASSERT_TRUE(c.receive(group_id, other->commit));
  ASSERT_TRUE(e.join(*other->welcome));
  // The relay refused A's: clear, take B's, add again.
  ASSERT_TRUE(a.clear_pending(group_id));
  EXPECT_EQ(a.epoch(group_id).value_or(0), 1u);
  ASSERT_TRUE(a.receive(group_id, other->commit));
  EXPECT_EQ(a.epoch(group_id).value_or(0), 2u);
  // D's KeyPackage can be used again, since no Welcome for it has been joined; only the commit has
  // to be rebuilt, now from epoch 2.
  auto again = a.add_members(group_id, {kd}, {member_of(d)});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->epoch, 2u);
  ASSERT_TRUE(a.merge_pending(group_id));
  for (Engine *m : {&b, &c, &e}) ASSERT_TRUE(m->receive(group_id, again->commit));
  ASSERT_TRUE(d.join(*again->welcome));
  // E stands before D because E's Add took effect first and took the next free leaf.
  const std::vector<Member> all{member_of(a), member_of(b), member_of(c), member_of(e), member_of(d)};
  for (Engine *m : {&a, &b, &c, &d, &e}) EXPECT_EQ(*m->members(group_id), all);
  auto hi = d.encrypt(group_id, bytes_of("hi"));
  ASSERT_TRUE(hi);
  EXPECT_EQ(expect_application(e.receive(group_id, *hi)).sender, "device-d");
  // A's first Welcome, from the refused commit, admits D to nothing.
  Engine d2 = make("device-d2");
  // This engine has made no KeyPackage, so it has no private key that could open the Welcome.
  expect_error(d2.join(*staged->welcome), GroupError::Refused);
}

TEST_F(Trio, ARestartedEngineGoesOnReceivingEncryptingAndCommitting) {
  auto snap = b.snapshot();
  ASSERT_TRUE(snap);
  { Engine dropped = std::move(b); }
  // The first B is destroyed before the restored one starts, so everything from here on rests on
  // the snapshot alone. Two live copies of one device would both send from the same ratchet
  // position.
  auto restarted = Engine::restore(snap->span(), fixed_clock);
  ASSERT_TRUE(restarted);
  Engine &b2 = *restarted;
  auto from_a = a.encrypt(group_id, bytes_of("to the restarted"));
  ASSERT_TRUE(from_a);
  EXPECT_EQ(text_of(expect_application(b2.receive(group_id, *from_a)).plaintext), "to the restarted");
  auto from_b = b2.encrypt(group_id, bytes_of("back again"));
  ASSERT_TRUE(from_b);
  EXPECT_EQ(expect_application(c.receive(group_id, *from_b)).sender, "device-b");
  Engine d = make("device-d");
  auto added = b2.add_members(group_id, {one_key_package(d)}, {member_of(d)});
  ASSERT_TRUE(added);
  ASSERT_TRUE(b2.merge_pending(group_id));
  ASSERT_TRUE(a.receive(group_id, added->commit));
  ASSERT_TRUE(c.receive(group_id, added->commit));
  ASSERT_TRUE(d.join(*added->welcome));
  EXPECT_EQ(d.members(group_id)->size(), 4u);
}

// --- receiving and joining

TEST_F(Trio, ReceivingDecodesFirstThenLoadsTheGroup) {
  auto sent = a.encrypt(group_id, bytes_of("x"));
  ASSERT_TRUE(sent);
  Engine d = make("device-d");
  auto welcome_out = a.add_members(group_id, {one_key_package(d)}, {member_of(d)});
  ASSERT_TRUE(welcome_out);
  Bytes extra = *sent;
  extra.push_back(0);
  // A Welcome is a well-formed message of the wrong kind for receive, and it is answered like
  // bytes that do not decode.
  expect_error(b.receive(group_id, *welcome_out->welcome), GroupError::Malformed);
  expect_error(b.receive(group_id, one_key_package(d)), GroupError::Malformed);
  // Both the bytes and the group are wrong here, and Malformed wins, so decoding comes first. The
  // same unknown group with a real message gives NoSuchGroup two lines down.
  expect_error(b.receive(bytes_of("unknown"), bytes_of("random bytes")), GroupError::Malformed);
  expect_error(b.receive(group_id, extra), GroupError::Malformed);
  expect_error(b.receive(bytes_of("unknown"), *sent), GroupError::NoSuchGroup);
  expect_error(b.join(*sent), GroupError::Malformed);
  expect_error(b.join(welcome_out->commit), GroupError::Malformed);
  expect_error(b.join(bytes_of("random")), GroupError::Malformed);
  // The message is still unread after all that.
  EXPECT_EQ(text_of(expect_application(b.receive(group_id, *sent)).plaintext), "x");
  // A Welcome for none of its KeyPackages.
  Engine stranger = make("device-s");
  (void)one_key_package(stranger);
  // The stranger holds a KeyPackage, but the Welcome is addressed to D's, so none of its keys
  // fits.
  expect_error(stranger.join(*welcome_out->welcome), GroupError::Refused);
  EXPECT_FALSE(stranger.has_group(group_id).value_or(true));
}

TEST(Engine, TwoWelcomesFromOneKeyPackageBothJoin) {
  Engine a = make("device-a"), b = make("device-b");
  Bytes kb = one_key_package(b);
  const Bytes first = bytes_of("first"), second = bytes_of("second");
  // Both groups are joined with the same KeyPackage bytes. That works because it is a last-resort
  // one, whose private key must outlive the first join.
  for (const Bytes &id : {first, second}) {
    ASSERT_TRUE(a.create_group(id));
    auto out = a.add_members(id, {kb}, {member_of(b)});
    ASSERT_TRUE(out);
    ASSERT_TRUE(a.merge_pending(id));
    auto joined = b.join(*out->welcome);
    ASSERT_TRUE(joined) << message(joined.error());
    EXPECT_EQ(*joined, id);
  }
  EXPECT_TRUE(b.has_group(first).value_or(false));
  EXPECT_TRUE(b.has_group(second).value_or(false));
}

TEST(Engine, AWelcomeAgainForALiveGroupIsRefusedAndAnInactiveOneMayBeReplaced) {
  Engine a = make("device-a"), b = make("device-b");
  ASSERT_TRUE(a.create_group(group_id));
  Bytes kb = one_key_package(b);
  auto out = a.add_members(group_id, {kb}, {member_of(b)});
  ASSERT_TRUE(out);
  ASSERT_TRUE(a.merge_pending(group_id));
  ASSERT_TRUE(b.join(*out->welcome));
  Engine c = make("device-c");
  add_and_join(a, {&c}, {&b});
  auto before = b.snapshot();
  // The group is held and active, so the old Welcome must not throw B back from epoch 2 to epoch
  // 1.
  expect_error(b.join(*out->welcome), GroupError::Refused);
  EXPECT_TRUE(std::ranges::equal(before->span(), b.snapshot()->span()));
  EXPECT_EQ(b.epoch(group_id).value_or(0), 2u);

  // Removed, then invited back under the same group id.
  leave_and_remove(b, a, {&c});
  expect_error(b.encrypt(group_id, bytes_of("x")), GroupError::Failed);
  // The removal made epoch 3 and this commit makes epoch 4. B still holds the group, but inactive
  // and at an earlier epoch, so the new Welcome may replace it.
  auto back = a.add_members(group_id, {kb}, {member_of(b)});
  ASSERT_TRUE(back);
  ASSERT_TRUE(a.merge_pending(group_id));
  ASSERT_TRUE(c.receive(group_id, back->commit));
  ASSERT_TRUE(b.join(*back->welcome));
  EXPECT_EQ(b.epoch(group_id).value_or(0), 4u);
  auto hi = b.encrypt(group_id, bytes_of("back"));
  ASSERT_TRUE(hi);
  EXPECT_EQ(expect_application(c.receive(group_id, *hi)).sender, "device-b");
}

// An old Welcome, replayed, never brings a group back in an epoch its members have left behind:
// not after a removal, not after forgetting; a Welcome of a later epoch still joins.
TEST(Engine, AWelcomeAtOrBelowTheEpochLeftIsRefused) {
  Engine a = make("device-a"), b = make("device-b"), c = make("device-c");
  ASSERT_TRUE(a.create_group(group_id));
  Bytes kb = one_key_package(b);
  auto first = a.add_members(group_id, {kb}, {member_of(b)});
  ASSERT_TRUE(first);
  ASSERT_TRUE(a.merge_pending(group_id));
  ASSERT_TRUE(b.join(*first->welcome));
  add_and_join(a, {&c}, {&b});
  leave_and_remove(b, a, {&c});
  auto removed = b.snapshot();
  // This Welcome leads to epoch 1. C's arrival made epoch 2 and B's removal epoch 3, so it lies
  // below the epoch at which B went out.
  expect_error(b.join(*first->welcome), GroupError::Refused);
  EXPECT_TRUE(std::ranges::equal(removed->span(), b.snapshot()->span()));

  // Back in epoch 4, out again (forgotten at 4), and invited once more in epoch 6.
  auto second = a.add_members(group_id, {kb}, {member_of(b)});
  ASSERT_TRUE(second);
  ASSERT_TRUE(a.merge_pending(group_id));
  ASSERT_TRUE(c.receive(group_id, second->commit));
  ASSERT_TRUE(b.join(*second->welcome));
  EXPECT_EQ(b.epoch(group_id).value_or(0), 4u);
  ASSERT_TRUE(b.forget(group_id));
  // B forgot the group in epoch 4. The Welcomes for epochs 1 and 4 are both refused, the second
  // because the kept epoch itself counts as left.
  for (const Bytes &old : {*first->welcome, *second->welcome}) expect_error(b.join(old), GroupError::Refused);
  EXPECT_FALSE(b.has_group(group_id).value_or(true));
  // The epoch left is part of the snapshot, so a restart does not open the way for the old
  // Welcome.
  auto restored = Engine::restore(b.snapshot()->span(), fixed_clock);
  ASSERT_TRUE(restored);
  expect_error(restored->join(*second->welcome), GroupError::Refused);

  // A removes B, whose engine never hears of it, and adds it back.
  std::vector<mls::Proposal> remove_b;
  // A copy of A's group, changed outside the engine because the engine has no call to remove
  // another member. The changes reach A only through the save below.
  auto a_group = a.group(group_id);
  ASSERT_TRUE(a_group);
  for (std::uint32_t leaf : a_group->members()) {
    if (detail::identity_of(a_group->tree().leaf(leaf)->credential) == "device-b") {
      remove_b.push_back(mls::Proposal{mls::Remove{leaf}});
    }
  }
  ASSERT_EQ(remove_b.size(), 1u);
  auto out = a_group->commit(std::move(remove_b));
  ASSERT_TRUE(out);
  ASSERT_TRUE(a_group->merge_staged_commit());
  a_group->save(EngineTesting::storage(a));
  ASSERT_TRUE(c.receive(group_id, mls::encode(out->commit)));
  auto third = a.add_members(group_id, {kb}, {member_of(b)});
  ASSERT_TRUE(third);
  ASSERT_TRUE(a.merge_pending(group_id));
  EXPECT_EQ(third->epoch, 5u);
  // B holds no group now and remembers epoch 4. The removal it never saw made epoch 5 and this Add
  // epoch 6, which is later, so it joins.
  ASSERT_TRUE(b.join(*third->welcome));
  EXPECT_EQ(b.epoch(group_id).value_or(0), 6u);
}

// This device's messages come back from the relay: its staged commit is merged, a message it
// encrypted gives its plaintext once, and nothing else is taken for its own.
TEST_F(Trio, OwnMessagesComeBackMatchedOnceAndNothingElseMatches) {
  auto sent = a.encrypt(group_id, bytes_of("from A"));
  ASSERT_TRUE(sent);
  auto from_b = b.encrypt(group_id, bytes_of("from B"));
  ASSERT_TRUE(from_b);
  auto before = a.snapshot();
  // Another member's message, bytes that are no message and an empty one all give none. That is a
  // success, not an error, and the snapshot below shows that nothing was used up.
  for (const Bytes &other : {*from_b, bytes_of("random"), Bytes{}}) {
    auto none = a.receive_own(group_id, other);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
  }
  auto unknown_group = a.receive_own(bytes_of("unknown"), *sent);
  ASSERT_TRUE(unknown_group);
  EXPECT_FALSE(*unknown_group);
  EXPECT_TRUE(std::ranges::equal(before->span(), a.snapshot()->span()));

  // Kept across a restart.
  auto restored = Engine::restore(before->span(), fixed_clock);
  ASSERT_TRUE(restored);
  // Each engine has its own copy of the kept plaintext, so each gives it once and then forgets it.
  for (Engine *e : {&a, &*restored}) {
    auto own = e->receive_own(group_id, *sent);
    ASSERT_TRUE(own && *own);
    const auto &app = std::get<Received::Application>((*own)->value);
    EXPECT_EQ(app.sender, "device-a");
    EXPECT_EQ(app.key, a.identity_key());
    EXPECT_EQ(text_of(app.plaintext), "from A");
    auto again = e->receive_own(group_id, *sent);
    ASSERT_TRUE(again);
    EXPECT_FALSE(*again);
  }

  Engine d = make("device-d");
  auto added = a.add_members(group_id, {one_key_package(d)}, {member_of(d)});
  ASSERT_TRUE(added);
  // The Welcome was made with the staged commit, but only the commit's own bytes match, so this
  // neither merges nor clears anything.
  auto welcome_back = a.receive_own(group_id, *added->welcome);
  ASSERT_TRUE(welcome_back);
  EXPECT_FALSE(*welcome_back);
  // Does the work of merge_pending on the evidence that the relay took the commit. The epoch goes
  // from 1 to 2, and the same bytes match nothing a second time.
  auto merged = a.receive_own(group_id, added->commit);
  ASSERT_TRUE(merged && *merged);
  EXPECT_TRUE(std::holds_alternative<Received::Commit>((*merged)->value));
  EXPECT_EQ(a.epoch(group_id).value_or(0), 2u);
  auto twice = a.receive_own(group_id, added->commit);
  ASSERT_TRUE(twice);
  EXPECT_FALSE(*twice);
  for (Engine *m : {&b, &c}) ASSERT_TRUE(m->receive(group_id, added->commit));
  ASSERT_TRUE(d.join(*added->welcome));
  auto hi = a.encrypt(group_id, bytes_of("in epoch 2"));
  ASSERT_TRUE(hi);
  EXPECT_EQ(text_of(expect_application(d.receive(group_id, *hi)).plaintext), "in epoch 2");
}

// After a complete pull, what did not come back was never relayed: it is dropped, and the group
// can commit again. A staged commit another member's commit replaced matches nothing.
TEST_F(Trio, WhatNeverCameBackIsDroppedAndAReplacedStagedCommitMatchesNothing) {
  Engine d = make("device-d"), e = make("device-e");
  auto lost = a.encrypt(group_id, bytes_of("lost on the way"));
  auto staged = a.add_members(group_id, {one_key_package(d)}, {member_of(d)});
  ASSERT_TRUE(lost && staged);
  // Drops both kinds of record at once: the kept plaintext of the lost message and the staged
  // commit with its digest.
  ASSERT_TRUE(a.drop_unreturned(group_id));
  EXPECT_FALSE(a.group(group_id)->has_staged_commit());
  for (const Bytes &message : {*lost, staged->commit}) {
    auto none = a.receive_own(group_id, message);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
  }
  expect_error(a.drop_unreturned(bytes_of("unknown")), GroupError::NoSuchGroup);
  json j = json::parse(text_of(*a.snapshot()));
  for (const json &entry : j["values"]) {
    std::string key;
    // A snapshot writes a key as a list of numbers, so the text is rebuilt byte by byte before its
    // prefix can be tested. No key under groups/ may remain after the drop.
    for (const json &byte : entry[0]) key.push_back(static_cast<char>(byte.get<int>()));
    EXPECT_FALSE(key.starts_with("groups/")) << key;
  }

  // Would fail if the dropped commit were still staged, since only one may be at a time.
  auto again = a.add_members(group_id, {one_key_package(d)}, {member_of(d)});
  ASSERT_TRUE(again);
  auto other = b.add_members(group_id, {one_key_package(e)}, {member_of(e)});
  ASSERT_TRUE(other);
  ASSERT_TRUE(b.merge_pending(group_id));
  ASSERT_TRUE(a.receive(group_id, other->commit));
  auto replaced = a.receive_own(group_id, again->commit);
  ASSERT_TRUE(replaced);
  EXPECT_FALSE(*replaced);
  // Epoch 2 comes from B's commit. Had A's replaced commit been merged as well, this would be 3.
  EXPECT_EQ(a.epoch(group_id).value_or(0), 2u);
}

// A late message counts only from a member the group still holds: one from a member removed
// since is refused, while its leaf stands blank and once another device holds it; a late one from
// a member still there is credited to it.
TEST_F(Trio, ALateMessageFromAMemberRemovedSinceIsRefused) {
  // Both messages belong to epoch 1, where C was a member, so age alone would not stop either of
  // them.
  auto from_c = c.encrypt(group_id, bytes_of("sent before leaving"));
  auto from_a = a.encrypt(group_id, bytes_of("sent before C left"));
  ASSERT_TRUE(from_c && from_a);
  leave_and_remove(c, a, {&b});
  auto before = b.snapshot();
  expect_error(b.receive(group_id, *from_c), GroupError::Refused);
  EXPECT_TRUE(std::ranges::equal(before->span(), b.snapshot()->span()));
  // D takes C's former leaf.
  Engine d = make("device-d");
  add_and_join(a, {&d}, {&b});
  auto members = b.members(group_id);
  ASSERT_TRUE(members);
  EXPECT_EQ(*members, (std::vector<Member>{member_of(a), member_of(b), member_of(d)}));
  // The message names its sender by leaf, and that leaf now holds D. Looking only at whether the
  // leaf is filled would let C's message through.
  expect_error(b.receive(group_id, *from_c), GroupError::Refused);
  // The group is in epoch 3, so this message is two epochs late and still within reach.
  auto got = expect_application(b.receive(group_id, *from_a));
  EXPECT_EQ(got.sender, "device-a");
  EXPECT_EQ(got.key, a.identity_key());
}

// The engine's group configuration without its rules, to send what no engine would.
mls::GroupConfig without_rules() {
  mls::GroupConfig c;
  // The same 5 and 1000 that the ratchet test measures on an engine, so a group loaded with this
  // configuration opens messages alike.
  c.window = mls::RatchetWindow{5, 1000};
  return c;
}

// A leaf whose identity is no text never enters: not through a received Add, nor a Welcome.
TEST_F(Trio, ALeafWhoseIdentityIsNoTextIsRefusedWhereItWouldEnter) {
  Bytes bad = foreign_key_package(Bytes{0xc3, 0x28}, 9);
  // B's own group state, driven without the engine's rules, commits an Add of it.
  const mls::GroupConfig bare = without_rules();
  // Works on a copy loaded from B's storage and never saved, so the engine B itself does not
  // change.
  auto b_group = mls::Group::load(EngineTesting::storage(b), group_id, bare);
  ASSERT_TRUE(b_group);
  auto kp = mls::decode<mls::KeyPackage>(bad);
  ASSERT_TRUE(kp);
  auto commit = b_group->commit({mls::Proposal{mls::Add{*kp}}});
  ASSERT_TRUE(commit);
  auto before = a.snapshot();
  expect_error(a.receive(group_id, mls::encode(commit->commit)), GroupError::Refused);
  EXPECT_TRUE(std::ranges::equal(before->span(), a.snapshot()->span()));
  EXPECT_EQ(a.members(group_id)->size(), 3u);
  // Proposed alone, it is refused on arrival, so nothing is left pending to block A.
  b_group->discard_staged_commit();
  auto proposal = b_group->propose_add(*kp);
  ASSERT_TRUE(proposal);
  expect_error(a.receive(group_id, mls::encode(*proposal)), GroupError::Refused);
  // Encrypting fails while a proposal is pending, so success here shows that the refused one was
  // not kept.
  ASSERT_TRUE(a.encrypt(group_id, bytes_of("nothing pending")));
  auto nothing = a.commit_pending(group_id);
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(*nothing);

  // A group made by such a member, welcoming this engine.
  std::array<std::uint8_t, 32> seed{};
  seed.fill(3);
  // The creator's own leaf carries the identity that is no text. The KeyPackage of E added below
  // is a good one, so a refusal can come only from the tree the Welcome brings.
  auto outsider = mls::Group::create(bare, bytes_of("their-group"), mls::SigningKey::from_seed(seed),
                                     mls::Credential{mls::BasicCredential{Bytes{0xff, 0xfe}}});
  ASSERT_TRUE(outsider);
  Engine e = make("device-e");
  auto e_kp = mls::decode<mls::KeyPackage>(one_key_package(e));
  ASSERT_TRUE(e_kp);
  auto invite = outsider->commit({mls::Proposal{mls::Add{*e_kp}}});
  ASSERT_TRUE(invite && invite->welcome);
  expect_error(e.join(mls::encode(*invite->welcome)), GroupError::Refused);
  EXPECT_FALSE(e.has_group(bytes_of("their-group")).value_or(true));
}

// A member's proposal that no commit could take is refused on arrival: kept pending, it would
// stop this engine's messages and make every commit of it fail until another member committed.
TEST_F(Trio, AProposalNoCommitCouldTakeIsRefusedAndNothingIsLeftPending) {
  auto b_group = mls::Group::load(EngineTesting::storage(b), group_id, without_rules());
  ASSERT_TRUE(b_group);
  mls::PreSharedKeyId external;
  external.psktype = mls::PskType::external;
  external.psk_id = bytes_of("no engine holds it");
  // Thirty-two bytes is the hash length of the cipher suite in use, so the id is well formed and
  // the refusal rests on the secret being unknown.
  external.psk_nonce = Bytes(32, 1);
  // The group has three members, so leaf 7 does not exist. The second proposal names a secret that
  // no engine holds, so nobody could compute the next epoch from it.
  for (mls::Proposal p : {mls::Proposal{mls::Remove{7}}, mls::Proposal{mls::PreSharedKey{external}}}) {
    auto framed = mls::GroupTesting::frame_proposal(*b_group, std::move(p));
    ASSERT_TRUE(framed);
    // Taken anew for each proposal, so each refusal is shown by itself to leave A unchanged.
    auto before = a.snapshot();
    expect_error(a.receive(group_id, mls::encode(*framed)), GroupError::Refused);
    EXPECT_TRUE(std::ranges::equal(before->span(), a.snapshot()->span()));
  }
  ASSERT_TRUE(a.encrypt(group_id, bytes_of("nothing pending")));
  auto nothing = a.commit_pending(group_id);
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(*nothing);
}

}  // namespace engine_test
}  // namespace gornbrim::groups
