// Module groups through the core library as the groups service calls it, on a store file of the
// test's own signed in to a vault; the other devices of a group are plain engines of core/groups
// in the test, and messages go between them as the relay would carry them. Where a call must
// change nothing, the stored engine state and the group tables are compared before and after.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/bridge/api/bridge_store_fixture.h"
#include "core/domain/contact.h"
#include "core/domain/group_event.h"
#include "core/groups/card.h"
#include "core/groups/engine.h"
#include "core/mls/key_package.h"
#include "core/storage/contacts.h"
#include "core/storage/group_tables.h"
#include "core/storage/sync_store_fixture.h"
#include "tests/support/bridge_harness.h"
#include "tests/support/hex.h"
#include "tests/support/temp_store.h"

namespace gornbrim::testing::groups_api {
namespace {

namespace fn = bridge::fn;
using bridge::ErrorCode;
using bridge::GroupBillDto;
using bridge::GroupCommitDto;
using bridge::GroupDto;
using bridge::GroupMemberDto;
using bridge::GroupRequestDto;
using bridge::RequestStatusDto;
using groups::Engine;
using groups::Member;

CoreLibrary &core() { return instrumented_core(); }

FfiError invalid(std::string text) { return FfiError::of(ErrorCode::invalid, std::move(text)); }
const FfiError sign_in_first = invalid("sign in first");
const FfiError not_connected = invalid("not connected to this person");
const FfiError other_device = invalid("group state of another device");
const FfiError no_such_group = FfiError::of(ErrorCode::internal, "no such group");

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

template <class T>
T value_of(const Reply<T> &reply) {
  EXPECT_TRUE(reply.ok()) << reply.describe();
  return reply.ok() ? reply.value() : T{};
}
void expect_ok(const Reply<void> &reply) { EXPECT_TRUE(reply.ok()) << reply.describe(); }
template <class T>
FfiError error_of(const Reply<T> &reply) {
  return reply.action() == Action::error ? reply.error() : FfiError::of(ErrorCode::internal, reply.describe());
}

Engine peer(std::string device) {
  auto made = Engine::create(std::move(device));
  EXPECT_TRUE(made);
  return std::move(*made);
}
Bytes key_package(Engine &e) { return e.key_packages(1).value().at(0); }
std::string key_hex(const Engine &e) { return connect::hex(e.identity_key()); }

// The member a key package of this device's engine makes.
Member member_in(const Bytes &package, const std::string &device) {
  auto read = mls::decode<mls::KeyPackage>(package);
  EXPECT_TRUE(read);
  return Member{device, read ? read->leaf_node.signature_key : Bytes{}};
}

GroupEvent event(auto kind) { return GroupEvent{.kind = std::move(kind)}; }
std::string body(const GroupEvent &e) { return group_event::write(e).value(); }

class GroupsApi : public BridgeStoreFile {
 protected:
  void SetUp() override {
    sign_in(ts, 1);
    BridgeStoreFile::SetUp();
  }

  // Saved as a contact connected to the engine's device.
  void connect_to(const Engine &e, std::string name) { save_contact(std::move(name), e.device(), key_hex(e)); }
  void save_contact(std::string name, std::string device, std::string key) {
    in_process([&](Store &s) {
      Contact contact = Contact::create(std::move(name)).value();
      contact.device = std::move(device);
      contact.key = std::move(key);
      ASSERT_TRUE(store::save_contact(s, contact));
    });
  }

  // Read beside the bridge, which keeps the file open.
  std::string state() const { return ts.value("SELECT hex(data) || ':' || cursor FROM mls_state"); }
  std::string tables() const {
    return ts.value(
        "SELECT ifnull((SELECT group_concat(group_id || ':' || ifnull(left_at, '-'), ',') FROM "
        "(SELECT * FROM group_local ORDER BY group_id)), '') || '/' || ifnull((SELECT group_concat(group_id || ' ' || "
        "seq || ' ' || sender || ' ' || body, '|') FROM (SELECT * FROM group_log ORDER BY group_id, seq)), '')");
  }
  std::string log(const std::string &group) const {
    return ts.value(
        "SELECT group_concat(seq || ' ' || sender || ' ' || body, '|') FROM (SELECT * FROM group_log "
        "WHERE group_id = '" +
        group + "' ORDER BY seq)");
  }
  Engine stored_engine() const {
    auto restored = Engine::restore(from_hex(ts.value("SELECT hex(data) FROM mls_state")));
    EXPECT_TRUE(restored);
    return restored ? std::move(*restored) : peer("none");
  }

  Reply<bool> receive(std::int64_t seq, const std::string &group, const std::string &sender, Bytes message) {
    return core().call<fn::group_receive>(
        {.seq = seq, .group_id = group, .sender = sender, .welcome = false, .message = std::move(message)});
  }
  Reply<bool> welcome(const std::string &group, Bytes message) {
    return core().call<fn::group_receive>(
        {.seq = 0, .group_id = group, .sender = "", .welcome = true, .message = std::move(message)});
  }
  Reply<GroupCommitDto> add(const std::string &group, std::vector<Bytes> packages, std::vector<std::string> devices) {
    return core().call<fn::group_add>(
        {.group_id = group, .key_packages = std::move(packages), .devices = std::move(devices)});
  }
  // This device makes the group and adds the peers, each of them a contact already; they join.
  void make_group(const std::string &group, std::vector<Engine *> peers) {
    expect_ok(core().call<fn::group_create>({.group_id = group}));
    std::vector<Bytes> packages;
    std::vector<std::string> devices;
    for (Engine *p : peers) {
      packages.push_back(key_package(*p));
      devices.push_back(p->device());
    }
    GroupCommitDto commit = value_of(add(group, packages, devices));
    ASSERT_TRUE(commit.welcome);
    expect_ok(core().call<fn::group_commit_accepted>({.group_id = group}));
    for (Engine *p : peers) EXPECT_EQ(p->join(*commit.welcome).value_or(Bytes{}), bytes_of(group));
  }
  // A key package of this device, with the member it stands for, for another device to add it.
  std::pair<Bytes, Member> my_package() {
    Bytes package = value_of(core().call<fn::group_key_packages>({.count = 1})).at(0);
    return {package, member_in(package, me)};
  }
  std::vector<GroupDto> listed() { return value_of(core().call<fn::list_groups>()); }
  std::vector<std::string> members_of(const std::string &group) {
    for (const GroupDto &g : listed()) {
      if (g.id != group) continue;
      std::vector<std::string> out;
      for (const GroupMemberDto &m : g.members) out.push_back(m.device);
      return out;
    }
    return {};
  }

  const std::string me = RecordId(vault_row(1).device_id).fmt();
  Engine b = peer("b0b0b0b0-0000-4000-8000-00000000000b"), c = peer("c0c0c0c0-0000-4000-8000-00000000000c");
};

// ---- The engine's holder ----------------------------------------------------------------------

TEST_F(GroupsApi, TheFirstCallStoresANewEngineAndEveryOperationSavesTheSnapshot) {
  EXPECT_EQ(value_of(core().call<fn::group_cursor>()), 0) << "no state yet";
  EXPECT_EQ(ts.value("SELECT count(*) FROM mls_state"), "0");
  // The engine is made and stored before its operation, which fails here.
  EXPECT_EQ(error_of(core().call<fn::group_encrypt>({.group_id = "none", .message = "x"})), no_such_group);
  EXPECT_EQ(ts.value("SELECT cursor FROM mls_state"), "0");
  EXPECT_EQ(stored_engine().device(), me);
  const std::string first = state();

  // Held from now on: a stored state that no longer reads is not looked at, and the next
  // operation, refused as it is, writes the held state back.
  ASSERT_EQ(ts.exec("UPDATE mls_state SET data = X'00'"), SQLITE_OK);
  EXPECT_EQ(error_of(core().call<fn::group_encrypt>({.group_id = "none", .message = "x"})), no_such_group);
  EXPECT_EQ(state(), first);

  // When that save fails, the store's error is the answer, not the operation's.
  ASSERT_EQ(ts.exec("CREATE TRIGGER refuse BEFORE UPDATE ON mls_state BEGIN SELECT RAISE(ABORT, 'full'); END"),
            SQLITE_OK);
  FfiError refused = error_of(core().call<fn::group_encrypt>({.group_id = "none", .message = "x"}));
  EXPECT_EQ(refused.code, ErrorCode::storage) << refused.message;
  ASSERT_EQ(ts.exec("DROP TRIGGER refuse"), SQLITE_OK);
  EXPECT_EQ(state(), first);
}

TEST_F(GroupsApi, AnotherDevicesStateFailsEveryEngineFunctionWhileTheOthersAnswer) {
  in_process([&](Store &s) {
    const auto snapshot = peer("another device").snapshot().value();
    ASSERT_TRUE(store::save_mls_state(s, snapshot.span()));
    ASSERT_TRUE(store::save_group_cursor(s, 7));
    ASSERT_TRUE(store::add_local_group(s, "g"));
  });
  const std::string before = state();
  struct Call {
    std::string_view name;
    std::function<FfiError()> call;
  };
  const std::vector<Call> engine_backed{
      {"group_create", [] { return error_of(core().call<fn::group_create>({.group_id = "h"})); }},
      {"group_add", [&] { return error_of(add("g", {}, {})); }},
      {"group_commit_pending", [] { return error_of(core().call<fn::group_commit_pending>({.group_id = "g"})); }},
      {"group_commit_accepted", [] { return error_of(core().call<fn::group_commit_accepted>({.group_id = "g"})); }},
      {"group_commit_refused", [] { return error_of(core().call<fn::group_commit_refused>({.group_id = "g"})); }},
      {"group_key_packages", [] { return error_of(core().call<fn::group_key_packages>({.count = 1})); }},
      {"group_encrypt", [] { return error_of(core().call<fn::group_encrypt>({.group_id = "g", .message = "x"})); }},
      {"group_receive", [&] { return error_of(receive(1, "g", b.device(), bytes_of("x"))); }},
      {"group_receive (own)", [&] { return error_of(receive(1, "g", me, bytes_of("x"))); }},
      {"group_receive (welcome)", [&] { return error_of(welcome("g", bytes_of("x"))); }},
      {"group_set_cursor", [] { return error_of(core().call<fn::group_set_cursor>({.cursor = 9})); }},
      {"group_leave", [] { return error_of(core().call<fn::group_leave>({.group_id = "g"})); }},
      {"group_forget", [] { return error_of(core().call<fn::group_forget>({.group_id = "g", .now_ms = 1})); }},
      {"list_groups", [] { return error_of(core().call<fn::list_groups>()); }},
  };
  for (const Call &call : engine_backed) {
    SCOPED_TRACE(call.name);
    EXPECT_EQ(call.call(), other_device);
  }
  EXPECT_EQ(state(), before) << "the row stays";

  EXPECT_EQ(value_of(core().call<fn::group_cursor>()), 7);
  expect_ok(core().call<fn::group_set_task>({.request_key = "bill:dev", .task_id = test_id(3).fmt()}));
  EXPECT_EQ(value_of(core().call<fn::group_task>({.request_key = "bill:dev"})), test_id(3).fmt());
  expect_ok(core().call<fn::group_clear_task>({.request_key = "bill:dev"}));
  expect_ok(core().call<fn::group_record_own>({.group_id = "g", .seq = 4, .text = "mine"}));
  EXPECT_EQ(log("g"), "4 " + me + " mine");
  EXPECT_EQ(value_of(core().call<fn::group_my_device>()), me);
  EXPECT_EQ(value_of(core().call<fn::group_new_id>()).size(), 36u);
}

// The engine belongs to the session and the store it came from: signing out and signing in again
// under the same device id makes a new one rather than writing the removed state back, and a
// store closed or replaced restores what its file holds.
TEST_F(GroupsApi, SigningOutAndClosingOrReplacingTheStoreDropTheHeldEngine) {
  (void)value_of(core().call<fn::group_key_packages>({.count = 1}));
  const Bytes first = stored_engine().identity_key();
  ASSERT_EQ(ts.exec("CREATE TABLE session AS SELECT * FROM vault"), SQLITE_OK);
  expect_ok(core().call<fn::sign_out>({.erase = false}));
  EXPECT_EQ(ts.value("SELECT count(*) FROM mls_state"), "0");
  EXPECT_EQ(error_of(core().call<fn::group_key_packages>({.count = 1})), sign_in_first);
  EXPECT_EQ(error_of(core().call<fn::group_set_cursor>({.cursor = 1})), sign_in_first);
  EXPECT_EQ(value_of(core().call<fn::group_cursor>()), 0);
  ASSERT_EQ(ts.exec("INSERT INTO vault SELECT * FROM session"), SQLITE_OK);
  (void)value_of(core().call<fn::group_key_packages>({.count = 1}));
  const Bytes second = stored_engine().identity_key();
  EXPECT_NE(second, first);

  Engine replaced = peer(me);
  in_process([&](Store &s) { ASSERT_TRUE(store::save_mls_state(s, replaced.snapshot().value().span())); });
  (void)value_of(core().call<fn::group_key_packages>({.count = 1}));
  EXPECT_EQ(stored_engine().identity_key(), replaced.identity_key());

  // Opened again over the open store.
  Engine again = peer(me);
  ASSERT_EQ(ts.exec("UPDATE mls_state SET data = X'" + connect::hex(again.snapshot().value().span()) + "'"), SQLITE_OK);
  open();
  (void)value_of(core().call<fn::group_key_packages>({.count = 1}));
  EXPECT_EQ(stored_engine().identity_key(), again.identity_key());
}

// ---- Membership, commits and messages -----------------------------------------------------------

TEST_F(GroupsApi, AddingRefusesADeviceThatIsNoConnectedContactBeforeTheEngineMoves) {
  connect_to(c, "Chi");
  save_contact("Odd", "dddddddd-0000-4000-8000-00000000000d", "abc");
  save_contact("Not hex", "eeeeeeee-0000-4000-8000-00000000000e", std::string(62, 'a') + "zz");
  expect_ok(core().call<fn::group_create>({.group_id = "g"}));
  const std::string before = state();
  for (const std::string &device : {b.device(), std::string("dddddddd-0000-4000-8000-00000000000d"),
                                    std::string("eeeeeeee-0000-4000-8000-00000000000e")}) {
    SCOPED_TRACE(device);
    EXPECT_EQ(error_of(add("g", {key_package(b), key_package(c)}, {c.device(), device})), not_connected);
    EXPECT_EQ(state(), before);
  }
  // Positional: each package is checked against the device at its place.
  connect_to(b, "Bình");
  const std::string connected = state();
  EXPECT_EQ(error_of(add("g", {key_package(c), key_package(b)}, {b.device(), c.device()})),
            invalid("key package does not match the verified contact"));
  EXPECT_EQ(state(), connected) << "checked before the group moves";
  GroupCommitDto commit = value_of(add("g", {key_package(b), key_package(c)}, {b.device(), c.device()}));
  EXPECT_EQ(commit.epoch, 0);
  ASSERT_TRUE(commit.welcome);
  expect_ok(core().call<fn::group_commit_accepted>({.group_id = "g"}));
  EXPECT_TRUE(b.join(*commit.welcome));
  EXPECT_EQ(members_of("g"), (std::vector<std::string>{me, b.device(), c.device()}));
}

TEST_F(GroupsApi, TheCommitCycleAndMessagesBothWaysKeepTheAuthenticatedSender) {
  connect_to(b, "Bình");
  connect_to(c, "Chi");
  make_group("g", {&b, &c});
  const Bytes g = bytes_of("g");

  EXPECT_TRUE(value_of(receive(1, "g", b.device(), b.encrypt(g, bytes_of("from B")).value())));
  // The relay says B sent it; the group says C did.
  EXPECT_TRUE(value_of(receive(2, "g", b.device(), c.encrypt(g, bytes_of("from C")).value())));
  Bytes mine = value_of(core().call<fn::group_encrypt>({.group_id = "g", .message = "from me"}));
  auto got = b.receive(g, mine);
  ASSERT_TRUE(got);
  EXPECT_EQ(std::get<groups::Received::Application>(got->value).sender, me);
  expect_ok(core().call<fn::group_record_own>({.group_id = "g", .seq = 3, .text = "from me"}));
  EXPECT_EQ(log("g"), "1 " + b.device() + " from B|2 " + c.device() + " from C|3 " + me + " from me");

  // A commit the relay refused is dropped; the next one is taken.
  Engine d = peer("dddddddd-0000-4000-8000-00000000000d");
  connect_to(d, "Dũng");
  (void)value_of(add("g", {key_package(d)}, {d.device()}));
  expect_ok(core().call<fn::group_commit_refused>({.group_id = "g"}));
  EXPECT_TRUE(value_of(receive(4, "g", b.device(), b.encrypt(g, bytes_of("same epoch")).value())));
  GroupCommitDto added = value_of(add("g", {key_package(d)}, {d.device()}));
  EXPECT_EQ(added.epoch, 1);
  expect_ok(core().call<fn::group_commit_accepted>({.group_id = "g"}));
  for (Engine *m : {&b, &c}) ASSERT_TRUE(m->receive(g, added.commit));
  ASSERT_TRUE(d.join(*added.welcome));
  EXPECT_TRUE(value_of(receive(5, "g", d.device(), d.encrypt(g, bytes_of("from D")).value())));

  // B leaves; this device commits its proposal.
  EXPECT_EQ(value_of(core().call<fn::group_commit_pending>({.group_id = "g"})), std::nullopt);
  Bytes proposal = b.leave(g).value();
  for (Engine *m : {&c, &d}) ASSERT_TRUE(m->receive(g, proposal));
  EXPECT_TRUE(value_of(receive(6, "g", b.device(), proposal)));
  std::optional<GroupCommitDto> removal = value_of(core().call<fn::group_commit_pending>({.group_id = "g"}));
  ASSERT_TRUE(removal);
  EXPECT_EQ(removal->epoch, 2);
  EXPECT_FALSE(removal->welcome);
  expect_ok(core().call<fn::group_commit_accepted>({.group_id = "g"}));
  for (Engine *m : {&c, &d}) ASSERT_TRUE(m->receive(g, removal->commit));
  EXPECT_EQ(members_of("g"), (std::vector<std::string>{me, c.device(), d.device()})) << "B's place is empty";
  EXPECT_TRUE(value_of(receive(7, "g", c.device(), c.encrypt(g, bytes_of("after B")).value())));
  EXPECT_EQ(log("g").substr(log("g").rfind('|') + 1), "7 " + c.device() + " after B");
}

TEST_F(GroupsApi, OwnSenderGroupsNotHeldAndRepeatedSeqsChangeNothing) {
  connect_to(b, "Bình");
  make_group("g", {&b});
  const Bytes g = bytes_of("g");
  EXPECT_TRUE(value_of(receive(1, "g", b.device(), b.encrypt(g, bytes_of("first")).value())));
  const std::string before_state = state(), before_tables = tables();

  struct Case {
    std::string_view name;
    std::function<Reply<bool>()> call;
    bool taken;
  };
  const std::vector<Case> cases{
      {"this device's with nothing to match", [&] { return receive(2, "g", me, bytes_of("not sent here")); }, true},
      {"a group not held", [&] { return receive(3, "elsewhere", b.device(), b.encrypt(g, bytes_of("x")).value()); },
       false},
      {"a repeated seq", [&] { return receive(1, "g", b.device(), b.encrypt(g, bytes_of("second")).value()); }, true},
      {"no MLS message", [&] { return receive(4, "g", b.device(), bytes_of("noise")); }, false},
      {"an empty payload", [&] { return receive(5, "g", b.device(), {}); }, false},
  };
  for (const Case &each : cases) {
    SCOPED_TRACE(each.name);
    EXPECT_EQ(value_of(each.call()), each.taken);
    EXPECT_EQ(tables(), before_tables);
  }
  EXPECT_EQ(log("g"), "1 " + b.device() + " first");
  // The repeated seq was read by the engine (its ratchet moved and is saved); the others not.
  EXPECT_NE(state(), before_state);
}

TEST_F(GroupsApi, AWelcomeJoinsTheGroupTheRelayNamesAlsoOneLeftBeforeButNeverInAnOldEpoch) {
  ASSERT_TRUE(b.create_group(bytes_of("g")));
  auto [package, member] = my_package();
  auto invite = b.add_members(bytes_of("g"), {package}, {member});
  ASSERT_TRUE(invite);
  ASSERT_TRUE(b.merge_pending(bytes_of("g")));
  EXPECT_TRUE(value_of(welcome("g", *invite->welcome)));
  EXPECT_EQ(members_of("g"), (std::vector<std::string>{b.device(), me}));

  // The relay names another group: joined, but not listed.
  ASSERT_TRUE(b.create_group(bytes_of("h")));
  auto other = b.add_members(bytes_of("h"), {my_package().first}, {member});
  ASSERT_TRUE(other);
  EXPECT_FALSE(value_of(welcome("not-h", *other->welcome)));
  EXPECT_TRUE(stored_engine().has_group(bytes_of("h")).value_or(false));
  EXPECT_EQ(tables(), "g:-/");

  // A Welcome that fails to join still saves the engine's state.
  ASSERT_EQ(ts.exec("UPDATE mls_state SET data = X'00'"), SQLITE_OK);
  EXPECT_FALSE(value_of(welcome("g", bytes_of("no welcome"))));
  EXPECT_TRUE(stored_engine().has_group(bytes_of("g")).value_or(false));

  // Left, then added back in a later epoch: listed again; the first Welcome, replayed, is not.
  Bytes leaving = value_of(core().call<fn::group_leave>({.group_id = "g"}));
  expect_ok(core().call<fn::group_forget>({.group_id = "g", .now_ms = 1'700'000'000'000}));
  EXPECT_TRUE(listed().empty());
  ASSERT_TRUE(b.receive(bytes_of("g"), leaving));
  auto removal = b.commit_pending(bytes_of("g"));
  ASSERT_TRUE(removal && *removal);
  ASSERT_TRUE(b.merge_pending(bytes_of("g")));
  EXPECT_FALSE(value_of(welcome("g", *invite->welcome)));
  EXPECT_TRUE(listed().empty());
  auto back = b.add_members(bytes_of("g"), {my_package().first}, {member});
  ASSERT_TRUE(back);
  ASSERT_TRUE(b.merge_pending(bytes_of("g")));
  EXPECT_TRUE(value_of(welcome("g", *back->welcome)));
  EXPECT_EQ(members_of("g"), (std::vector<std::string>{b.device(), me}));
  EXPECT_EQ(tables(), "g:-/");
}

TEST_F(GroupsApi, TheCursorLeavingForgettingAndTaskLinks) {
  EXPECT_EQ(value_of(core().call<fn::group_cursor>()), 0);
  expect_ok(core().call<fn::group_set_cursor>({.cursor = 42}));
  EXPECT_EQ(value_of(core().call<fn::group_cursor>()), 42);
  EXPECT_EQ(stored_engine().device(), me) << "the cursor only with the snapshot";

  connect_to(b, "Bình");
  make_group("g", {&b});
  EXPECT_TRUE(value_of(receive(43, "g", b.device(), b.encrypt(bytes_of("g"), bytes_of("hi")).value())));
  EXPECT_FALSE(value_of(core().call<fn::group_leave>({.group_id = "g"})).empty());
  EXPECT_EQ(listed().size(), 1u) << "listed until forgotten";
  expect_ok(core().call<fn::group_forget>({.group_id = "g", .now_ms = 1234}));
  EXPECT_TRUE(listed().empty());
  EXPECT_EQ(tables(), "g:1234/g 43 " + b.device() + " hi") << "the log stays";
  EXPECT_EQ(value_of(core().call<fn::group_cursor>()), 42);

  // A group listed that the engine does not hold leaves the list, and forgetting it marks it left.
  in_process([](Store &s) { ASSERT_TRUE(store::add_local_group(s, "ghost")); });
  EXPECT_TRUE(listed().empty());
  expect_ok(core().call<fn::group_forget>({.group_id = "ghost", .now_ms = 99}));
  EXPECT_EQ(ts.value("SELECT left_at FROM group_local WHERE group_id = 'ghost'"), "99");

  const std::string key = "bill-1:" + b.device();
  EXPECT_EQ(value_of(core().call<fn::group_task>({.request_key = key})), std::nullopt);
  expect_ok(core().call<fn::group_set_task>({.request_key = key, .task_id = test_id(1).fmt()}));
  expect_ok(core().call<fn::group_set_task>({.request_key = key, .task_id = test_id(2).fmt()}));
  EXPECT_EQ(value_of(core().call<fn::group_task>({.request_key = key})), test_id(2).fmt());
  EXPECT_EQ(error_of(core().call<fn::group_set_task>({.request_key = key, .task_id = "task-2"})),
            invalid("malformed id"));
  EXPECT_EQ(value_of(core().call<fn::group_task>({.request_key = key})), test_id(2).fmt());
  expect_ok(core().call<fn::group_clear_task>({.request_key = key}));
  expect_ok(core().call<fn::group_clear_task>({.request_key = key}));
  EXPECT_EQ(value_of(core().call<fn::group_task>({.request_key = key})), std::nullopt);
}

// ---- Mended faults ------------------------------------------------------------------------------

// The ratchet's step and the log row are stored together or not at all, and the held engine is
// dropped when they are not: the next pull takes the message.
TEST_F(GroupsApi, AFailedLogWriteLeavesTheMessageForTheNextPull) {
  connect_to(b, "Bình");
  make_group("g", {&b});
  const Bytes message = b.encrypt(bytes_of("g"), bytes_of("kept")).value();
  const std::string before = state();
  ASSERT_EQ(ts.exec("CREATE TRIGGER refuse BEFORE INSERT ON group_log BEGIN SELECT RAISE(ABORT, 'disk full'); END"),
            SQLITE_OK);
  EXPECT_EQ(error_of(receive(1, "g", b.device(), message)).code, ErrorCode::storage);
  EXPECT_EQ(state(), before);
  ASSERT_EQ(ts.exec("DROP TRIGGER refuse"), SQLITE_OK);
  EXPECT_TRUE(value_of(receive(1, "g", b.device(), message)));
  EXPECT_EQ(log("g"), "1 " + b.device() + " kept");
}

// What this device sent comes back from the relay: a message whose answer was lost still enters
// the log at its seq, its staged commit is merged, and after a complete pull a staged commit that
// never came back no longer blocks the next one.
TEST_F(GroupsApi, OwnMessagesComingBackAreMatchedToWhatThisDeviceSent) {
  connect_to(b, "Bình");
  make_group("g", {&b});
  const Bytes g = bytes_of("g");
  Bytes lost = value_of(core().call<fn::group_encrypt>({.group_id = "g", .message = "answer lost"}));
  Bytes recorded = value_of(core().call<fn::group_encrypt>({.group_id = "g", .message = "recorded"}));
  expect_ok(core().call<fn::group_record_own>({.group_id = "g", .seq = 2, .text = "recorded"}));
  EXPECT_TRUE(value_of(receive(1, "g", me, lost)));
  EXPECT_TRUE(value_of(receive(2, "g", me, recorded)));
  EXPECT_TRUE(value_of(receive(1, "g", me, lost)));
  EXPECT_EQ(log("g"), "1 " + me + " answer lost|2 " + me + " recorded");

  Engine d = peer("dddddddd-0000-4000-8000-00000000000d"), e = peer("eeeeeeee-0000-4000-8000-00000000000e");
  connect_to(d, "Dũng");
  connect_to(e, "Em");
  GroupCommitDto added = value_of(add("g", {key_package(d)}, {d.device()}));
  EXPECT_TRUE(value_of(receive(3, "g", me, added.commit)));
  ASSERT_TRUE(b.receive(g, added.commit));
  ASSERT_TRUE(d.join(*added.welcome));
  EXPECT_EQ(members_of("g"), (std::vector<std::string>{me, b.device(), d.device()}));
  EXPECT_TRUE(value_of(receive(4, "g", d.device(), d.encrypt(g, bytes_of("in epoch 2")).value())));

  (void)value_of(add("g", {key_package(e)}, {e.device()}));
  EXPECT_EQ(error_of(add("g", {key_package(e)}, {e.device()})).message, "group operation failed");
  EXPECT_EQ(value_of(core().call<fn::group_commit_pending>({.group_id = "g"})), std::nullopt);
  GroupCommitDto again = value_of(add("g", {key_package(e)}, {e.device()}));
  EXPECT_EQ(again.epoch, 2);
  expect_ok(core().call<fn::group_commit_accepted>({.group_id = "g"}));
  EXPECT_EQ(members_of("g").size(), 4u);
}

// ---- The group list ------------------------------------------------------------------------------

TEST_F(GroupsApi, ASignedInDeviceWithOnlyLeftGroupsListsNoneAndMakesNoEngine) {
  EXPECT_TRUE(listed().empty());
  in_process([](Store &s) {
    ASSERT_TRUE(store::add_local_group(s, "left"));
    ASSERT_TRUE(store::mark_group_left(s, "left", 5));
    ASSERT_TRUE(store::add_group_message(s, "left", 1, "x", "{}"));
  });
  EXPECT_TRUE(listed().empty());
  EXPECT_EQ(ts.value("SELECT count(*) FROM mls_state"), "0");
}

// One store, every rule of the list at once: group order, names by contact then greeting, the
// bills of the fold with their requests and items, and the entries the fold skips.
TEST_F(GroupsApi, ListsEachGroupFoldedFromItsLogWithNamesAndItems) {
  Engine d = peer("dddddddd-0000-4000-8000-00000000000d");
  connect_to(b, "Zed");
  connect_to(b, "bình");  // the same device: first by lower-case name gives the name
  make_group("z-group", {&b});
  make_group("a-group", {&b});
  // B adds C and D; neither is a contact, and only C greets.
  auto joined = b.add_members(bytes_of("a-group"), {key_package(c), key_package(d)},
                              {Member{c.device(), c.identity_key()}, Member{d.device(), d.identity_key()}});
  ASSERT_TRUE(joined);
  ASSERT_TRUE(b.merge_pending(bytes_of("a-group")));
  EXPECT_TRUE(value_of(receive(1, "a-group", b.device(), joined->commit)));

  SplitBody shared;
  shared.people = {{.name = "Me", .me = false},
                   {.name = "B", .me = true},
                   {.name = "C", .me = false},
                   {.name = "B again", .me = false}};
  shared.payer = 1;
  shared.items = {{.name = "Phở", .qty = 2, .amount = 100'000, .shares = {{0, 1}, {0, 1}, {2, 1}}},
                  {.name = "Trà", .qty = 1, .amount = 10'000, .shares = {{1, 1}}},
                  {.name = "Bánh", .qty = 1, .amount = 30'000, .shares = {{3, 1}, {2, 1}}}};
  shared.debts = {{.person = 0, .amount = 66'667, .adjusted = false, .task_id = std::nullopt},
                  {.person = 2, .amount = 48'333, .adjusted = false, .task_id = std::nullopt}};
  SplitBody plain;
  plain.people = {{.name = "Me", .me = true}, {.name = "C", .me = false}};
  plain.debts = {{.person = 1, .amount = 5'000, .adjusted = false, .task_id = std::nullopt}};
  const Date day{std::chrono::year{2026}, std::chrono::December, std::chrono::day{15}};
  const std::vector<std::pair<std::string, std::string>> entries{
      {c.device(), body(event(GroupEvent::Hello{"Chi"}))},
      {b.device(), body(event(GroupEvent::Hello{"Bee"}))},
      {me, body(event(GroupEvent::GroupName{"Trip"}))},
      {b.device(), body(event(GroupEvent::Bill{.id = "bill-b",
                                               .title = "Dinner",
                                               .date = day,
                                               .devices = {me, b.device(), c.device(), b.device()},
                                               .body = shared}))},
      {me, " \t" +
               body(event(GroupEvent::Bill{
                   .id = "bill-me", .title = "Taxi", .date = day, .devices = {me, c.device()}, .body = plain})) +
               "\r\n"},
      {me, body(event(GroupEvent::Revise{.bill = "bill-me", .debtor = c.device(), .amount = 6'000}))},
      {me, body(event(GroupEvent::GroupName{"Ignored"})) + " x"},
      {me, "not an event"},
      {c.device(), body(event(GroupEvent::Reply{.bill = "bill-b", .rev = 1, .accept = false, .reason = "too much"}))},
  };
  in_process([&](Store &s) {
    std::int64_t seq = 10;
    for (const auto &[sender, text] : entries) ASSERT_TRUE(store::add_group_message(s, "a-group", seq++, sender, text));
    ASSERT_TRUE(store::add_local_group(s, "m-ghost"));
    ASSERT_TRUE(store::add_local_group(s, "b-left"));
    ASSERT_TRUE(store::mark_group_left(s, "b-left", 1));
  });

  const std::string B = b.device(), C = c.device(), D = d.device();
  const std::vector<GroupDto> expected{
      {.id = "a-group",
       .name = "Trip",
       .members = {{me, "", true}, {B, "bình", false}, {C, "Chi", false}, {D, "", false}},
       .bills = {{.id = "bill-b",
                  .title = "Dinner",
                  .date = "2026-12-15",
                  .creator = B,
                  .creator_name = "bình",
                  .mine = false,
                  .total = 140'000,
                  .requests = {{me, "", 66'667, 1, RequestStatusDto::pending, "", {"Phở"}},
                               {C, "Chi", 48'333, 1, RequestStatusDto::rejected, "too much", {"Phở", "Bánh"}}}},
                 {.id = "bill-me",
                  .title = "Taxi",
                  .date = "2026-12-15",
                  .creator = me,
                  .creator_name = "",
                  .mine = true,
                  .total = 6'000,
                  .requests = {{C, "Chi", 6'000, 2, RequestStatusDto::pending, "", {}}}}}},
      {.id = "z-group", .name = "", .members = {{me, "", true}, {B, "bình", false}}, .bills = {}},
  };
  EXPECT_EQ(listed(), expected);
}

// ---- Bindings -----------------------------------------------------------------------------------

TEST_F(GroupsApi, BindingsLayOutTheirFixedWidthFieldsAndAnswerInTheirFrames) {
  EXPECT_EQ(to_hex(encode_args<fn::group_key_packages>({.count = 10})), "0A 00 00 00");
  EXPECT_EQ(to_hex(encode_args<fn::group_set_cursor>({.cursor = 0x0102030405060708})), "08 07 06 05 04 03 02 01");
  EXPECT_EQ(to_hex(encode_args<fn::group_forget>({.group_id = "g", .now_ms = 2})),
            "01 00 00 00 67 02 00 00 00 00 00 00 00");
  EXPECT_EQ(to_hex(encode_args<fn::group_record_own>({.group_id = "g", .seq = 3, .text = "t"})),
            "01 00 00 00 67 03 00 00 00 00 00 00 00 01 00 00 00 74");
  EXPECT_EQ(to_hex(encode_args<fn::group_receive>(
                {.seq = 4, .group_id = "g", .sender = "s", .welcome = true, .message = {0xAB}})),
            "04 00 00 00 00 00 00 00 01 00 00 00 67 01 00 00 00 73 01 01 00 00 00 AB");
  EXPECT_EQ(
      to_hex(encode_args<fn::group_receive>({.seq = 4, .group_id = "", .sender = "", .welcome = false, .message = {}})),
      "04 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");

  EXPECT_EQ(to_hex(core().call<fn::group_cursor>().bytes()), "00 00 00 00 00 00 00 00 00");
  EXPECT_EQ(to_hex(core().call<fn::group_create>({.group_id = "g"}).bytes()), "00");
  EXPECT_EQ(core().call<fn::group_key_packages>({.count = 0}).value().size(), 0u);
  close();
  EXPECT_EQ(value_of(core().call<fn::group_new_id>()).size(), 36u) << "also with no store";
}

}  // namespace
}  // namespace gornbrim::testing::groups_api
