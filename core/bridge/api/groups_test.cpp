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
#include "core/storage/unchanged_fixture.h"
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

// An expected error is built whole and compared whole, so a test pins both the code and the exact
// text. Changing the wording of an error in the bridge breaks the tests that name it.
FfiError invalid(std::string text) { return FfiError::of(ErrorCode::invalid, std::move(text)); }
const FfiError sign_in_first = invalid("sign in first");
const FfiError not_connected = invalid("not connected to this person");
const FfiError other_device = invalid("group state of another device");
const FfiError no_such_group = FfiError::of(ErrorCode::internal, "no such group");
const FfiError not_open = FfiError::of(ErrorCode::notOpen, "store is not open");
// A well-formed id that the tests give to no contact. It passes parse_id, so delete_contact
// reaches the store and answers not found, where text such as "Bình" stops earlier with "malformed
// id".
const std::string unknown_contact = "00000000-0000-4000-8000-000000000000";

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A failed reply is recorded as a test failure with its description, and the test goes on with an
// empty T. An index into that empty value must therefore be checked: my_package uses at(0), which
// throws when no package came.
template <class T>
T value_of(const Reply<T> &reply) {
  EXPECT_TRUE(reply.ok()) << reply.describe();
  return reply.ok() ? reply.value() : T{};
}
void expect_ok(const Reply<void> &reply) { EXPECT_TRUE(reply.ok()) << reply.describe(); }
// A reply that is not an error becomes an internal error holding the reply's description. The
// comparison with the expected error then fails and shows what was answered instead of reading an
// error that is not there.
template <class T>
FfiError error_of(const Reply<T> &reply) {
  return reply.action() == Action::error ? reply.error() : FfiError::of(ErrorCode::internal, reply.describe());
}

// An engine with no store behind it, standing for another device. Tests also make one under this
// device's own id; engines of the same name are then told apart by their identity keys.
Engine peer(std::string device) {
  auto made = Engine::create(std::move(device));
  EXPECT_TRUE(made);
  return std::move(*made);
}
Bytes key_package(Engine &e) { return e.key_packages(1).value().at(0); }
std::string key_hex(const Engine &e) { return connect::hex(e.identity_key()); }

// The member a key package of this device's engine makes.
Member member_in(const Bytes &package, const std::string &device) {
  // This device's engine lives behind the bridge, so its signature key is read from the leaf node
  // of a package it made. A package that does not decode gives an empty key, which matches no real
  // member.
  auto read = mls::decode<mls::KeyPackage>(package);
  EXPECT_TRUE(read);
  return Member{device, read ? read->leaf_node.signature_key : Bytes{}};
}

GroupEvent event(auto kind) { return GroupEvent{.kind = std::move(kind)}; }
// Writes without the group_event::check that the bridge's builders run first, so what a test puts
// in the log this way is not held to their rules. An event that cannot be written throws here.
std::string body(const GroupEvent &e) { return group_event::write(e).value(); }

class GroupsApi : public BridgeStoreFile {
 protected:
  void SetUp() override {
    // The vault number must be the one `me` is computed from, vault_row(1). With two different
    // numbers the own-sender path of group_receive and the `me` marks of the list would be tested
    // against the wrong device.
    sign_in(ts, 1);
    BridgeStoreFile::SetUp();
  }

  // Saved as a contact connected to the engine's device.
  void connect_to(const Engine &e, std::string name) { save_contact(std::move(name), e.device(), key_hex(e)); }
  // Writes straight to the store and makes a new id each time, so one device can have two
  // contacts, and a key that is not hexadecimal can be stored. The bridge's save_contact would
  // update the first contact of that device instead of adding a second.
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
  // Both group tables as one text: the groups with their left_at, a slash, then the log rows.
  // "g:-/" is group g, not left, with an empty log; "g:1234/g 43 dev hi" is g left at 1234 with
  // one row at seq 43. Each half needs its ifnull, because group_concat over no rows is NULL and
  // NULL joined to text makes the whole value NULL.
  std::string tables() const {
    return ts.value(
        "SELECT ifnull((SELECT group_concat(group_id || ':' || ifnull(left_at, '-'), ',') FROM "
        "(SELECT * FROM group_local ORDER BY group_id)), '') || '/' || ifnull((SELECT group_concat(group_id || ' ' || "
        "seq || ' ' || sender || ' ' || body, '|') FROM (SELECT * FROM group_log ORDER BY group_id, seq)), '')");
  }
  // One group's rows in seq order, as in "1 sender text|2 sender text". The inner query sorts
  // first, so the text follows seq and not the order in which the rows were written.
  std::string log(const std::string &group) const {
    return ts.value(
        "SELECT group_concat(seq || ' ' || sender || ' ' || body, '|') FROM (SELECT * FROM group_log "
        "WHERE group_id = '" +
        group + "' ORDER BY seq)");
  }
  // A second engine restored from the last saved snapshot. It shows what the bridge persisted, not
  // what it holds in memory, and using it does not move the bridge's engine. If the snapshot does
  // not restore, the engine of device "none" stands in, so the comparisons that follow fail rather
  // than crash.
  Engine stored_engine() const {
    auto restored = Engine::restore(from_hex(ts.value("SELECT hex(data) FROM mls_state")));
    EXPECT_TRUE(restored);
    return restored ? std::move(*restored) : peer("none");
  }

  // The sender here is the relay's word. It decides one thing in group_receive: a sender equal to
  // this device takes the receive_own path. For other messages the log gets the sender the engine
  // authenticated.
  Reply<bool> receive(std::int64_t seq, const std::string &group, const std::string &sender, Bytes message) {
    return core().call<fn::group_receive>(
        {.seq = seq, .group_id = group, .sender = sender, .welcome = false, .message = std::move(message)});
  }
  // The seq is 0 and the sender empty because the welcome branch of group_receive reads neither.
  // The group name matters, since the answer is true just when the joined group's id equals it.
  Reply<bool> welcome(const std::string &group, Bytes message) {
    return core().call<fn::group_receive>(
        {.seq = 0, .group_id = group, .sender = "", .welcome = true, .message = std::move(message)});
  }
  // This only stages a commit. The group stays in its epoch until group_commit_accepted merges the
  // commit, or until the commit itself comes back through group_receive with this device as the
  // sender.
  Reply<GroupCommitDto> add(const std::string &group, std::vector<Bytes> packages, std::vector<std::string> devices) {
    return core().call<fn::group_add>(
        {.group_id = group, .key_packages = std::move(packages), .devices = std::move(devices)});
  }
  // This device makes the group and adds the peers, each of them a contact already; they join.
  void make_group(const std::string &group, std::vector<Engine *> peers) {
    // The group starts in epoch 0, the add is staged there, and accepting it moves this device to
    // epoch 1. The peers join that new epoch through the Welcome, so on return they and this
    // device can read each other, and the next commit reports epoch 1.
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
    // join answers the id of the group it joined. A failed join becomes empty bytes, so it shows
    // as a mismatch with the expected id.
    for (Engine *p : peers) EXPECT_EQ(p->join(*commit.welcome).value_or(Bytes{}), bytes_of(group));
  }
  // A key package of this device, with the member it stands for, for another device to add it.
  std::pair<Bytes, Member> my_package() {
    // Asking the bridge for the package stores its private part in this device's engine, which
    // later opens the Welcome made for it. The member, device id and signature key, fits each
    // later package of the same engine too, so a test can keep one member and ask for fresh
    // packages.
    Bytes package = value_of(core().call<fn::group_key_packages>({.count = 1})).at(0);
    return {package, member_in(package, me)};
  }
  std::vector<GroupDto> listed() { return value_of(core().call<fn::list_groups>()); }
  // Read through list_groups, so an empty answer means the group is not listed: left, or not held
  // by the engine. The order is the engine's own member order, and the tests compare it as it is.
  std::vector<std::string> members_of(const std::string &group) {
    for (const GroupDto &g : listed()) {
      if (g.id != group) continue;
      std::vector<std::string> out;
      for (const GroupMemberDto &m : g.members) out.push_back(m.device);
      return out;
    }
    return {};
  }

  // The device id as text, in the form the bridge compares senders with. It is the identity inside
  // this device's engine and the sender of its own log rows.
  const std::string me = RecordId(vault_row(1).device_id).fmt();
  // GoogleTest builds a new fixture object for each test, so these peers start every test with no
  // groups. They are not contacts of this device until a test calls connect_to.
  Engine b = peer("b0b0b0b0-0000-4000-8000-00000000000b"), c = peer("c0c0c0c0-0000-4000-8000-00000000000c");
};

// ---- The engine's holder ----------------------------------------------------------------------

TEST_F(GroupsApi, TheFirstCallStoresANewEngineAndEveryOperationSavesTheSnapshot) {
  // group_cursor reads the store alone. Without a state row it answers 0, and it makes neither an
  // engine nor a row, which the count on the next line confirms.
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
  // The refused encrypt left the held engine as it was, so its snapshot is equal to the first one.
  // The X'00' written from outside is gone because a cycle saves also when its operation fails.
  EXPECT_EQ(state(), first);

  // When that save fails, the store's error is the answer, not the operation's.
  ASSERT_EQ(ts.exec("CREATE TRIGGER refuse BEFORE UPDATE ON mls_state BEGIN SELECT RAISE(ABORT, 'full'); END"),
            SQLITE_OK);
  FfiError refused = error_of(core().call<fn::group_encrypt>({.group_id = "none", .message = "x"}));
  // cycle_answer looks at the failure of access or saving before the operation's own error. The
  // encrypt failed as well, with "no such group", but that error must not hide that nothing could
  // be stored.
  EXPECT_EQ(refused.code, ErrorCode::storage) << refused.message;
  ASSERT_EQ(ts.exec("DROP TRIGGER refuse"), SQLITE_OK);
  EXPECT_EQ(state(), first);
}

TEST_F(GroupsApi, AnotherDevicesStateFailsEveryEngineFunctionWhileTheOthersAnswer) {
  in_process([&](Store &s) {
    const auto snapshot = peer("another device").snapshot().value();
    ASSERT_TRUE(store::save_mls_state(s, snapshot.span()));
    // The cursor is a column of the snapshot's row, so the snapshot must be saved before it. The 7
    // is there to show later that group_cursor still answers while the engine is refused.
    ASSERT_TRUE(store::save_group_cursor(s, 7));
    // list_groups takes the engine once per listed group. With no group in the table its loop
    // would not run and it would answer an empty list instead of the error expected below.
    ASSERT_TRUE(store::add_local_group(s, "g"));
  });
  const std::string before = state();
  struct Call {
    std::string_view name;
    std::function<FfiError()> call;
  };
  // Each call is shaped to get as far as the engine. group_add is given no devices, so its contact
  // check has nothing to refuse, and group_receive appears three times because its welcome, own
  // and foreign paths all take the engine.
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

  // From here on come the functions that use the store or the vault without the engine. They must
  // go on answering when the stored state belongs to another device.
  EXPECT_EQ(value_of(core().call<fn::group_cursor>()), 7);
  expect_ok(core().call<fn::group_set_task>({.request_key = "bill:dev", .task_id = test_id(3).fmt()}));
  EXPECT_EQ(value_of(core().call<fn::group_task>({.request_key = "bill:dev"})), test_id(3).fmt());
  expect_ok(core().call<fn::group_clear_task>({.request_key = "bill:dev"}));
  expect_ok(core().call<fn::group_record_own>({.group_id = "g", .seq = 4, .text = "mine"}));
  EXPECT_EQ(log("g"), "4 " + me + " mine");
  EXPECT_EQ(value_of(core().call<fn::group_my_device>()), me);
  // An id as text is 32 hexadecimal digits and 4 hyphens, 36 characters.
  EXPECT_EQ(value_of(core().call<fn::group_new_id>()).size(), 36u);
}

// The engine belongs to the session and the store it came from: signing out and signing in again
// under the same device id makes a new one rather than writing the removed state back, and a
// store closed or replaced restores what its file holds.
TEST_F(GroupsApi, SigningOutAndClosingOrReplacingTheStoreDropTheHeldEngine) {
  (void)value_of(core().call<fn::group_key_packages>({.count = 1}));
  const Bytes first = stored_engine().identity_key();
  // Signing out clears the vault row. The copy, put back further down, signs the same device id in
  // again, so that the device's name cannot explain a change of identity key.
  ASSERT_EQ(ts.exec("CREATE TABLE session AS SELECT * FROM vault"), SQLITE_OK);
  expect_ok(core().call<fn::sign_out>({.erase = false}));
  EXPECT_EQ(ts.value("SELECT count(*) FROM mls_state"), "0");
  EXPECT_EQ(error_of(core().call<fn::group_key_packages>({.count = 1})), sign_in_first);
  EXPECT_EQ(error_of(core().call<fn::group_set_cursor>({.cursor = 1})), sign_in_first);
  // The cursor went with the state row, so it reads as 0. Unlike the two calls before it,
  // group_cursor does not need a signed-in device.
  EXPECT_EQ(value_of(core().call<fn::group_cursor>()), 0);
  ASSERT_EQ(ts.exec("INSERT INTO vault SELECT * FROM session"), SQLITE_OK);
  (void)value_of(core().call<fn::group_key_packages>({.count = 1}));
  const Bytes second = stored_engine().identity_key();
  // A new key proves a new engine. Had the held one survived the sign-out, this call would have
  // saved it again and the two keys would be equal.
  EXPECT_NE(second, first);

  // The engine carries this device's id, because a state under another name would be refused with
  // other_device. Its identity key is then the one sign that the bridge loaded this state and not
  // its former engine.
  Engine replaced = peer(me);
  in_process([&](Store &s) { ASSERT_TRUE(store::save_mls_state(s, replaced.snapshot().value().span())); });
  (void)value_of(core().call<fn::group_key_packages>({.count = 1}));
  EXPECT_EQ(stored_engine().identity_key(), replaced.identity_key());

  // Opened again over the open store.
  Engine again = peer(me);
  // The file is changed beside the bridge while the bridge still holds an engine. Without the
  // open() that follows, the next operation would write the held state back over this one, as the
  // first test shows.
  ASSERT_EQ(ts.exec("UPDATE mls_state SET data = X'" + connect::hex(again.snapshot().value().span()) + "'"), SQLITE_OK);
  open();
  (void)value_of(core().call<fn::group_key_packages>({.count = 1}));
  EXPECT_EQ(stored_engine().identity_key(), again.identity_key());
}

// ---- Membership, commits and messages -----------------------------------------------------------

TEST_F(GroupsApi, AddingRefusesADeviceThatIsNoConnectedContactBeforeTheEngineMoves) {
  connect_to(c, "Chi");
  save_contact("Odd", "dddddddd-0000-4000-8000-00000000000d", "abc");
  // The text has 64 characters, as a 32-byte key would, but ends in two that are not hexadecimal
  // digits. The contact before it fails in another way, with an odd number of digits.
  save_contact("Not hex", "eeeeeeee-0000-4000-8000-00000000000e", std::string(62, 'a') + "zz");
  expect_ok(core().call<fn::group_create>({.group_id = "g"}));
  const std::string before = state();
  for (const std::string &device : {b.device(), std::string("dddddddd-0000-4000-8000-00000000000d"),
                                    std::string("eeeeeeee-0000-4000-8000-00000000000e")}) {
    SCOPED_TRACE(device);
    // C comes first and is a proper contact, so the refusal must come from the second device. One
    // bad device refuses the whole call, and C is not added alone.
    EXPECT_EQ(error_of(add("g", {key_package(b), key_package(c)}, {c.device(), device})), not_connected);
    EXPECT_EQ(state(), before);
  }
  // Positional: each package is checked against the device at its place.
  connect_to(b, "Bình");
  const std::string connected = state();
  // Both devices are contacts now, so the call passes the contact check and it is the engine that
  // refuses: C's package stands at B's place. The state is compared again because a refused
  // operation still saves a snapshot.
  EXPECT_EQ(error_of(add("g", {key_package(c), key_package(b)}, {b.device(), c.device()})),
            invalid("key package does not match the verified contact"));
  EXPECT_EQ(state(), connected) << "checked before the group moves";
  GroupCommitDto commit = value_of(add("g", {key_package(b), key_package(c)}, {b.device(), c.device()}));
  // The epoch reported is the one the commit was made in, before the group moves. For the first
  // commit of a new group that is 0.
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
  // Encrypting writes no log row, since the seq is not known until the relay gives one. The row is
  // added by group_record_own below, with seq 3.
  Bytes mine = value_of(core().call<fn::group_encrypt>({.group_id = "g", .message = "from me"}));
  auto got = b.receive(g, mine);
  ASSERT_TRUE(got);
  EXPECT_EQ(std::get<groups::Received::Application>(got->value).sender, me);
  expect_ok(core().call<fn::group_record_own>({.group_id = "g", .seq = 3, .text = "from me"}));
  // Seq 2 is logged under C although the call named B as its sender. Storing the relay's sender
  // instead would let it put one member's words under another's name.
  EXPECT_EQ(log("g"), "1 " + b.device() + " from B|2 " + c.device() + " from C|3 " + me + " from me");

  // A commit the relay refused is dropped; the next one is taken.
  Engine d = peer("dddddddd-0000-4000-8000-00000000000d");
  connect_to(d, "Dũng");
  (void)value_of(add("g", {key_package(d)}, {d.device()}));
  // This clears the staged commit. If it stayed, the add two lines below would be refused, because
  // the engine takes one staged commit at a time.
  expect_ok(core().call<fn::group_commit_refused>({.group_id = "g"}));
  EXPECT_TRUE(value_of(receive(4, "g", b.device(), b.encrypt(g, bytes_of("same epoch")).value())));
  GroupCommitDto added = value_of(add("g", {key_package(d)}, {d.device()}));
  // Making the group moved it from epoch 0 to 1. The refused commit did not count, so this one is
  // again made in epoch 1, and accepting it leads to epoch 2.
  EXPECT_EQ(added.epoch, 1);
  expect_ok(core().call<fn::group_commit_accepted>({.group_id = "g"}));
  // Members already in the group follow through the commit, while D, who is new, enters through
  // the Welcome. All must be in epoch 2 before D's message below can be read.
  for (Engine *m : {&b, &c}) ASSERT_TRUE(m->receive(g, added.commit));
  ASSERT_TRUE(d.join(*added.welcome));
  EXPECT_TRUE(value_of(receive(5, "g", d.device(), d.encrypt(g, bytes_of("from D")).value())));

  // B leaves; this device commits its proposal.
  EXPECT_EQ(value_of(core().call<fn::group_commit_pending>({.group_id = "g"})), std::nullopt);
  Bytes proposal = b.leave(g).value();
  // The proposal goes to the other members before the commit that carries it out, because an MLS
  // commit can refer to a proposal by its hash, and a member that has not received the proposal
  // cannot resolve it.
  for (Engine *m : {&c, &d}) ASSERT_TRUE(m->receive(g, proposal));
  // The answer is true although nothing is logged: taken_in counts any message the engine
  // accepted, while log_message writes application messages only. Seq 6 therefore has no row.
  EXPECT_TRUE(value_of(receive(6, "g", b.device(), proposal)));
  std::optional<GroupCommitDto> removal = value_of(core().call<fn::group_commit_pending>({.group_id = "g"}));
  ASSERT_TRUE(removal);
  EXPECT_EQ(removal->epoch, 2);
  // A Welcome is made for members being added. This commit only removes B, so there is nobody to
  // send one to.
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
  // Each case leaves group_receive at another point. An own message with no match answers true
  // before any save; a group not held answers false before the engine reads anything; noise and an
  // empty payload fail inside the engine and answer false. The message spent on "elsewhere" never
  // reaches the ratchet here, so "second" arrives one step ahead, which MLS allows.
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
  // Seq 1 keeps its first text. The second message was decrypted and answered true, but a row
  // already at that seq is not replaced, so taking a seq again cannot rewrite the log.
  EXPECT_EQ(log("g"), "1 " + b.device() + " first");
  // The repeated seq was read by the engine (its ratchet moved and is saved); the others not.
  EXPECT_NE(state(), before_state);
}

TEST_F(GroupsApi, AWelcomeJoinsTheGroupTheRelayNamesAlsoOneLeftBeforeButNeverInAnOldEpoch) {
  ASSERT_TRUE(b.create_group(bytes_of("g")));
  auto [package, member] = my_package();
  // B's engine checks the package against the member given with it, so the member must carry the
  // signature key that the bridge's engine put in the package.
  auto invite = b.add_members(bytes_of("g"), {package}, {member});
  ASSERT_TRUE(invite);
  ASSERT_TRUE(b.merge_pending(bytes_of("g")));
  EXPECT_TRUE(value_of(welcome("g", *invite->welcome)));
  EXPECT_EQ(members_of("g"), (std::vector<std::string>{b.device(), me}));

  // The relay names another group: joined, but not listed.
  ASSERT_TRUE(b.create_group(bytes_of("h")));
  auto other = b.add_members(bytes_of("h"), {my_package().first}, {member});
  ASSERT_TRUE(other);
  // The engine joins whatever group the Welcome is for, then group_receive compares the joined id,
  // "h", with the name given, "not-h". They differ, so the answer is false and no group row is
  // written.
  EXPECT_FALSE(value_of(welcome("not-h", *other->welcome)));
  EXPECT_TRUE(stored_engine().has_group(bytes_of("h")).value_or(false));
  // One listed group and an empty log: neither "h" nor "not-h" got a row, although the engine now
  // holds "h".
  EXPECT_EQ(tables(), "g:-/");

  // A Welcome that fails to join still saves the engine's state.
  ASSERT_EQ(ts.exec("UPDATE mls_state SET data = X'00'"), SQLITE_OK);
  EXPECT_FALSE(value_of(welcome("g", bytes_of("no welcome"))));
  // The X'00' put in the row is replaced by the held engine's snapshot, which still has g. The
  // join failed, but the cycle saved all the same.
  EXPECT_TRUE(stored_engine().has_group(bytes_of("g")).value_or(false));

  // Left, then added back in a later epoch: listed again; the first Welcome, replayed, is not.
  Bytes leaving = value_of(core().call<fn::group_leave>({.group_id = "g"}));
  expect_ok(core().call<fn::group_forget>({.group_id = "g", .now_ms = 1'700'000'000'000}));
  EXPECT_TRUE(listed().empty());
  // B must take in the leave proposal first. commit_pending commits the proposals received so far,
  // and without this one it would have nothing to commit and return no removal.
  ASSERT_TRUE(b.receive(bytes_of("g"), leaving));
  auto removal = b.commit_pending(bytes_of("g"));
  ASSERT_TRUE(removal && *removal);
  ASSERT_TRUE(b.merge_pending(bytes_of("g")));
  // The engine refuses to join by the first Welcome a second time, so no row is written and the
  // left mark of g stays. Otherwise a replay could put the device back in a list of groups it has
  // left.
  EXPECT_FALSE(value_of(welcome("g", *invite->welcome)));
  EXPECT_TRUE(listed().empty());
  auto back = b.add_members(bytes_of("g"), {my_package().first}, {member});
  ASSERT_TRUE(back);
  ASSERT_TRUE(b.merge_pending(bytes_of("g")));
  EXPECT_TRUE(value_of(welcome("g", *back->welcome)));
  EXPECT_EQ(members_of("g"), (std::vector<std::string>{b.device(), me}));
  // The mark is a dash again: joining anew cleared the left_at that group_forget had set, in the
  // same row, so the group is listed once.
  EXPECT_EQ(tables(), "g:-/");
}

TEST_F(GroupsApi, TheCursorLeavingForgettingAndTaskLinks) {
  EXPECT_EQ(value_of(core().call<fn::group_cursor>()), 0);
  expect_ok(core().call<fn::group_set_cursor>({.cursor = 42}));
  EXPECT_EQ(value_of(core().call<fn::group_cursor>()), 42);
  // Setting the cursor runs an engine cycle with an empty operation. On a fresh store that makes
  // the engine and saves its snapshot in the same transaction, so a cursor never stands in a row
  // without a state.
  EXPECT_EQ(stored_engine().device(), me) << "the cursor only with the snapshot";

  connect_to(b, "Bình");
  make_group("g", {&b});
  EXPECT_TRUE(value_of(receive(43, "g", b.device(), b.encrypt(bytes_of("g"), bytes_of("hi")).value())));
  // Leaving gives back the proposal to send and does no more to the tables. The group stays listed
  // until group_forget marks it, so the caller can first make sure the proposal went out.
  EXPECT_FALSE(value_of(core().call<fn::group_leave>({.group_id = "g"})).empty());
  EXPECT_EQ(listed().size(), 1u) << "listed until forgotten";
  expect_ok(core().call<fn::group_forget>({.group_id = "g", .now_ms = 1234}));
  EXPECT_TRUE(listed().empty());
  EXPECT_EQ(tables(), "g:1234/g 43 " + b.device() + " hi") << "the log stays";
  // Several snapshots were saved since the cursor was set to 42. Saving one must leave the cursor
  // column of the row alone, or the next pull would start again from the beginning.
  EXPECT_EQ(value_of(core().call<fn::group_cursor>()), 42);

  // A group listed that the engine does not hold leaves the list, and forgetting it marks it left.
  in_process([](Store &s) { ASSERT_TRUE(store::add_local_group(s, "ghost")); });
  EXPECT_TRUE(listed().empty());
  // The engine answers NoSuchGroup, which group_forget counts as gone, so the row is marked and
  // the call succeeds. Any other engine error leaves the row unmarked and is returned.
  expect_ok(core().call<fn::group_forget>({.group_id = "ghost", .now_ms = 99}));
  EXPECT_EQ(ts.value("SELECT left_at FROM group_local WHERE group_id = 'ghost'"), "99");

  const std::string key = "bill-1:" + b.device();
  EXPECT_EQ(value_of(core().call<fn::group_task>({.request_key = key})), std::nullopt);
  expect_ok(core().call<fn::group_set_task>({.request_key = key, .task_id = test_id(1).fmt()}));
  // A key holds one link, and the second write replaces the first. The malformed id further down
  // is refused before the store is written, so this second link must survive it.
  expect_ok(core().call<fn::group_set_task>({.request_key = key, .task_id = test_id(2).fmt()}));
  EXPECT_EQ(value_of(core().call<fn::group_task>({.request_key = key})), test_id(2).fmt());
  EXPECT_EQ(error_of(core().call<fn::group_set_task>({.request_key = key, .task_id = "task-2"})),
            invalid("malformed id"));
  EXPECT_EQ(value_of(core().call<fn::group_task>({.request_key = key})), test_id(2).fmt());
  expect_ok(core().call<fn::group_clear_task>({.request_key = key}));
  // Clearing a link that is no longer there succeeds, so a caller may repeat the call without
  // first asking whether the link exists.
  expect_ok(core().call<fn::group_clear_task>({.request_key = key}));
  EXPECT_EQ(value_of(core().call<fn::group_task>({.request_key = key})), std::nullopt);
}

// ---- Mended faults ------------------------------------------------------------------------------

// The ratchet's step and the log row are stored together or not at all, and the held engine is
// dropped when they are not: the next pull takes the message.
TEST_F(GroupsApi, AFailedLogWriteLeavesTheMessageForTheNextPull) {
  connect_to(b, "Bình");
  make_group("g", {&b});
  // The same ciphertext is delivered twice below. A message key is used up by decrypting, so the
  // second delivery can succeed only if the first one's ratchet step was thrown away together with
  // the failed row.
  const Bytes message = b.encrypt(bytes_of("g"), bytes_of("kept")).value();
  const std::string before = state();
  ASSERT_EQ(ts.exec("CREATE TRIGGER refuse BEFORE INSERT ON group_log BEGIN SELECT RAISE(ABORT, 'disk full'); END"),
            SQLITE_OK);
  EXPECT_EQ(error_of(receive(1, "g", b.device(), message)).code, ErrorCode::storage);
  // The stored state is as it was before the call. The log insert failed inside the transaction
  // that also holds the snapshot, so both were rolled back.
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
  // This message is in the log before it comes back, the usual course. The other one is never
  // recorded, as if the relay's answer with its seq had been lost.
  expect_ok(core().call<fn::group_record_own>({.group_id = "g", .seq = 2, .text = "recorded"}));
  EXPECT_TRUE(value_of(receive(1, "g", me, lost)));
  EXPECT_TRUE(value_of(receive(2, "g", me, recorded)));
  // The second return of the same message answers true again and adds no row. A pull may hand back
  // what was already taken without harm.
  EXPECT_TRUE(value_of(receive(1, "g", me, lost)));
  EXPECT_EQ(log("g"), "1 " + me + " answer lost|2 " + me + " recorded");

  Engine d = peer("dddddddd-0000-4000-8000-00000000000d"), e = peer("eeeeeeee-0000-4000-8000-00000000000e");
  connect_to(d, "Dũng");
  connect_to(e, "Em");
  GroupCommitDto added = value_of(add("g", {key_package(d)}, {d.device()}));
  // The commit comes back without group_commit_accepted having been called. receive_own finds that
  // it is the staged one and merges it, so this device reaches epoch 2 by this path alone.
  EXPECT_TRUE(value_of(receive(3, "g", me, added.commit)));
  ASSERT_TRUE(b.receive(g, added.commit));
  ASSERT_TRUE(d.join(*added.welcome));
  EXPECT_EQ(members_of("g"), (std::vector<std::string>{me, b.device(), d.device()}));
  // D joined in epoch 2, so reading its message proves that this device merged its own commit and
  // did not merely answer true.
  EXPECT_TRUE(value_of(receive(4, "g", d.device(), d.encrypt(g, bytes_of("in epoch 2")).value())));

  (void)value_of(add("g", {key_package(e)}, {e.device()}));
  EXPECT_EQ(error_of(add("g", {key_package(e)}, {e.device()})).message, "group operation failed");
  // The staged commit for E is dropped first as never returned. Then there is no proposal left to
  // commit, so the answer is empty, and the add below is possible again.
  EXPECT_EQ(value_of(core().call<fn::group_commit_pending>({.group_id = "g"})), std::nullopt);
  GroupCommitDto again = value_of(add("g", {key_package(e)}, {e.device()}));
  // Still epoch 2: the dropped commit never moved the group, so the new one is made from the same
  // epoch.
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
  // Left groups are not among those list_groups goes through, so its loop never runs and the
  // engine is never taken. Reading the list alone must not create a state row.
  EXPECT_EQ(ts.value("SELECT count(*) FROM mls_state"), "0");
}

// One store, every rule of the list at once: group order, names by contact then greeting, the
// bills of the fold with their requests and items, and the entries the fold skips.
TEST_F(GroupsApi, ListsEachGroupFoldedFromItsLogWithNamesAndItems) {
  Engine d = peer("dddddddd-0000-4000-8000-00000000000d");
  connect_to(b, "Zed");
  connect_to(b, "bình");  // the same device: first by lower-case name gives the name
  // The groups are made in the reverse of their listed order: z-group first here, a-group first in
  // the expected list. The order comes from the ids, not from the time of making.
  make_group("z-group", {&b});
  make_group("a-group", {&b});
  // B adds C and D; neither is a contact, and only C greets.
  auto joined = b.add_members(bytes_of("a-group"), {key_package(c), key_package(d)},
                              {Member{c.device(), c.identity_key()}, Member{d.device(), d.identity_key()}});
  ASSERT_TRUE(joined);
  ASSERT_TRUE(b.merge_pending(bytes_of("a-group")));
  // B's commit is taken in at seq 1 without a log row. It brings C and D into this device's member
  // list, which comes from the engine and not from the log.
  EXPECT_TRUE(value_of(receive(1, "a-group", b.device(), joined->commit)));

  SplitBody shared;
  shared.people = {{.name = "Me", .me = false},
                   {.name = "B", .me = true},
                   {.name = "C", .me = false},
                   {.name = "B again", .me = false}};
  shared.payer = 1;
  // The debts follow from these shares. Phở, 100,000 in 3 units, is 66,667 for person 0 with two
  // units and 33,333 for C. Bánh, 30,000 in 2 units, adds 15,000, so C owes 48,333. Person 0 is
  // named in two shares of Phở, yet the item must be listed for that debtor once.
  shared.items = {{.name = "Phở", .qty = 2, .amount = 100'000, .shares = {{0, 1}, {0, 1}, {2, 1}}},
                  {.name = "Trà", .qty = 1, .amount = 10'000, .shares = {{1, 1}}},
                  {.name = "Bánh", .qty = 1, .amount = 30'000, .shares = {{3, 1}, {2, 1}}}};
  shared.debts = {{.person = 0, .amount = 66'667, .adjusted = false, .task_id = std::nullopt},
                  {.person = 2, .amount = 48'333, .adjusted = false, .task_id = std::nullopt}};
  // A bill with a debt and no items. Its request has an empty item list, and its total comes to
  // 6,000 once the revise below replaces the 5,000.
  SplitBody plain;
  plain.people = {{.name = "Me", .me = true}, {.name = "C", .me = false}};
  plain.debts = {{.person = 1, .amount = 5'000, .adjusted = false, .task_id = std::nullopt}};
  const Date day{std::chrono::year{2026}, std::chrono::December, std::chrono::day{15}};
  // The order is the order of the fold. B's greeting "Bee" loses to the contact name. Blanks and
  // line ends around an event are accepted, so the taxi bill counts, but " x" after an event makes
  // it unreadable, so the name stays "Trip". The revise raises the taxi request to revision 2, and
  // C's reply rejects revision 1 of the dinner.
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
    // Two rows that must not be listed, for different reasons: "m-ghost" is unknown to the engine
    // and is skipped in the loop, and "b-left" carries a left mark.
    ASSERT_TRUE(store::add_local_group(s, "m-ghost"));
    ASSERT_TRUE(store::add_local_group(s, "b-left"));
    ASSERT_TRUE(store::mark_group_left(s, "b-left", 1));
  });

  const std::string B = b.device(), C = c.device(), D = d.device();
  // D is neither a contact nor greeted, so its name is empty, and so is this device's own, which
  // the screen can replace through the `me` flag. C sits at place 2 of the dinner's devices and
  // has shares in Phở and Bánh but not in Trà, which is B's alone.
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
  // The argument layout is pinned byte by byte. Integers go lowest byte first, 4 bytes for a count
  // and 8 for a cursor; a string is a 4-byte length and its bytes, so "g" is 01 00 00 00 67. Both
  // sides of the bridge must agree on this, as nothing in the bytes names the fields.
  EXPECT_EQ(to_hex(encode_args<fn::group_key_packages>({.count = 10})), "0A 00 00 00");
  EXPECT_EQ(to_hex(encode_args<fn::group_set_cursor>({.cursor = 0x0102030405060708})), "08 07 06 05 04 03 02 01");
  EXPECT_EQ(to_hex(encode_args<fn::group_forget>({.group_id = "g", .now_ms = 2})),
            "01 00 00 00 67 02 00 00 00 00 00 00 00");
  EXPECT_EQ(to_hex(encode_args<fn::group_record_own>({.group_id = "g", .seq = 3, .text = "t"})),
            "01 00 00 00 67 03 00 00 00 00 00 00 00 01 00 00 00 74");
  EXPECT_EQ(to_hex(encode_args<fn::group_receive>(
                {.seq = 4, .group_id = "g", .sender = "s", .welcome = true, .message = {0xAB}})),
            "04 00 00 00 00 00 00 00 01 00 00 00 67 01 00 00 00 73 01 01 00 00 00 AB");
  // Empty strings and payloads keep their length fields: 8 bytes of seq, 4 and 4 for the two
  // strings, 1 for the flag and 4 for the payload make 21 bytes.
  EXPECT_EQ(
      to_hex(encode_args<fn::group_receive>({.seq = 4, .group_id = "", .sender = "", .welcome = false, .message = {}})),
      "04 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");

  // The first byte is 0 for success and the value follows, here an 8-byte cursor of 0. A function
  // with no value answers the single byte, as group_create does below.
  EXPECT_EQ(to_hex(core().call<fn::group_cursor>().bytes()), "00 00 00 00 00 00 00 00 00");
  EXPECT_EQ(to_hex(core().call<fn::group_create>({.group_id = "g"}).bytes()), "00");
  EXPECT_EQ(core().call<fn::group_key_packages>({.count = 0}).value().size(), 0u);
  close();
  EXPECT_EQ(value_of(core().call<fn::group_new_id>()).size(), 36u) << "also with no store";
}

// ---- Group event texts ----------------------------------------------------------------------

using bridge::SplitDto;

const std::string task_of_mine = "0f0e0d0c-0b0a-4908-8706-050403020100";

// An paid 100,000 for hot pot with Bình, whose debt is linked to a task of An's.
SplitDto hot_pot_split() {
  // The split holds what must not go out: its own id, a linked task, an uncertain item and a debt
  // state. hot_pot_body is the same bill without them, and the two must be changed together.
  return SplitDto{.id = "11111111-1111-4111-8111-111111111111",
                  .title = "Lẩu",
                  .date = "2024-05-10",
                  .people = {{.name = "An", .me = true}, {.name = "Bình", .me = false}},
                  .payer = 0,
                  .items = {{.name = "Lẩu bò",
                             .qty = 1,
                             .amount = 100'000,
                             .shares = {{.person = 0, .units = 1}, {.person = 1, .units = 1}},
                             .uncertain = true}},
                  .vat = 0,
                  .service = 0,
                  .discount = 0,
                  .bill_total = std::nullopt,
                  .debts = {{.person = 1,
                             .amount = 50'000,
                             .adjusted = false,
                             .task_id = task_of_mine,
                             .state = bridge::DebtStateDto::open}}};
}

// The same bill as it goes out: no task id, nothing uncertain.
SplitBody hot_pot_body() {
  // The fields not set here, the payer, the charges and the bill total, are left at SplitBody's
  // defaults, which have to equal the zeros and the empty total of hot_pot_split.
  SplitBody body;
  body.people = {{.name = "An", .me = true}, {.name = "Bình", .me = false}};
  body.items = {{.name = "Lẩu bò", .qty = 1, .amount = 100'000, .shares = {{0, 1}, {1, 1}}}};
  body.debts = {{.person = 1, .amount = 50'000, .adjusted = false, .task_id = std::nullopt}};
  return body;
}

// The default devices are one for each of the two people, in the same order. The event refuses a
// device list whose length differs from the number of people.
Reply<std::string> bill_event(SplitDto split, std::vector<std::string> devices = {"dev-an", "dev-binh"}) {
  return core().call<fn::group_event_bill>({.split = std::move(split), .devices = std::move(devices)});
}

TEST(GroupEventTexts, EachBuilderWritesAnEventTheReaderGivesBack) {
  struct Case {
    std::string_view kind;
    std::function<Reply<std::string>()> build;
    GroupEvent expected;
  };
  // The texts also show what is kept as given: the blanks around " An " are not trimmed, and a
  // rename may carry an empty title. The bill's expected id is empty because the real one is
  // random; it is cleared after its own check.
  const std::vector<Case> cases = {
      {"hello", [] { return core().call<fn::group_event_hello>({.name = " An "}); }, event(GroupEvent::Hello{" An "})},
      {"group_name", [] { return core().call<fn::group_event_name>({.name = "Nhà trọ"}); },
       event(GroupEvent::GroupName{"Nhà trọ"})},
      {"bill", [] { return bill_event(hot_pot_split()); },
       event(GroupEvent::Bill{.id = "",
                              .title = "Lẩu",
                              .date = Date{std::chrono::year{2024}, std::chrono::May, std::chrono::day{10}},
                              .devices = {"dev-an", "dev-binh"},
                              .body = hot_pot_body()})},
      {"rename", [] { return core().call<fn::group_event_rename>({.bill_id = "b1", .title = ""}); },
       event(GroupEvent::Rename{"b1", ""})},
      {"revise",
       [] { return core().call<fn::group_event_revise>({.bill_id = "b1", .debtor = "dev-binh", .amount = 40'000}); },
       event(GroupEvent::Revise{"b1", "dev-binh", 40'000})},
      {"reply",
       [] { return core().call<fn::group_event_reply>({.bill_id = "b1", .rev = 2, .accept = false, .reason = "Sai"}); },
       event(GroupEvent::Reply{"b1", 2, false, "Sai"})},
      {"paid", [] { return core().call<fn::group_event_paid>({.bill_id = "b1"}); }, event(GroupEvent::Paid{"b1"})},
      {"received", [] { return core().call<fn::group_event_received>({.bill_id = "b1", .debtor = "dev-binh"}); },
       event(GroupEvent::Received{"b1", "dev-binh"})},
      {"cancel", [] { return core().call<fn::group_event_cancel>({.bill_id = "b1", .debtor = "dev-binh"}); },
       event(GroupEvent::Cancel{"b1", "dev-binh"})},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string text = value_of(c.build());
    EXPECT_TRUE(text.starts_with(R"({"t":")" + std::string(c.kind) + "\",")) << text;
    auto read = group_event::read(text);
    ASSERT_TRUE(read) << text;
    if (auto *bill = std::get_if<GroupEvent::Bill>(&read->kind)) {
      // The id is parsed and written again, and must come out the same. An id that does not parse
      // becomes the default record id, whose text differs from it, so it fails here.
      EXPECT_EQ(RecordId::from_str(bill->id).value_or(RecordId{}).fmt(), bill->id) << "a new record id";
      bill->id.clear();
    }
    EXPECT_EQ(*read, c.expected) << text;
  }
}

TEST(GroupEventTexts, GoldenTextsKeepKeyOrderEscapesAndIdsAsTheyAre) {
  EXPECT_EQ(value_of(core().call<fn::group_event_rename>({.bill_id = "b1", .title = R"(Lẩu "bò" \ gà)"})),
            R"({"t":"rename","bill":"b1","title":"Lẩu \"bò\" \\ gà"})");
  // Ids are not checked: a line break, U+0001 and U+007F go out as the JSON escapes write them.
  const std::string odd = "b\n\x01\x7f";
  // The line break and U+0001 are escaped, while U+007F goes out as a raw byte, since JSON
  // requires escapes only below U+0020.
  EXPECT_EQ(value_of(core().call<fn::group_event_cancel>({.bill_id = odd, .debtor = odd})),
            "{\"t\":\"cancel\",\"bill\":\"b\\n\\u0001\x7f\",\"debtor\":\"b\\n\\u0001\x7f\"}");
  EXPECT_EQ(value_of(core().call<fn::group_event_received>({.bill_id = odd, .debtor = "d"})),
            "{\"t\":\"received\",\"bill\":\"b\\n\\u0001\x7f\",\"debtor\":\"d\"}");
  EXPECT_EQ(value_of(core().call<fn::group_event_reply>({.bill_id = "b1", .rev = 1, .accept = true, .reason = ""})),
            R"({"t":"reply","bill":"b1","rev":1,"accept":true,"reason":""})");
  EXPECT_EQ(value_of(core().call<fn::group_event_revise>({.bill_id = "b1", .debtor = "d", .amount = 1})),
            R"({"t":"revise","bill":"b1","debtor":"d","amount":1})");
  EXPECT_EQ(value_of(core().call<fn::group_event_paid>({.bill_id = odd})),
            "{\"t\":\"paid\",\"bill\":\"b\\n\\u0001\x7f\"}");

  const std::string first = value_of(bill_event(hot_pot_split()));
  // The same split is sent twice, and the two texts must carry different ids. Sharing one bill
  // again therefore makes a second bill in the group and does not collide with the first.
  const std::string second = value_of(bill_event(hot_pot_split()));
  EXPECT_TRUE(first.starts_with(R"({"t":"bill","id":")")) << first;
  EXPECT_NE(first.find(R"(","title":"Lẩu","date":"2024-05-10","devices":["dev-an","dev-binh"],"body":{"v":1,)"),
            std::string::npos)
      << first;
  EXPECT_NE(first.find(R"("debts":[{"person":1,"amount":50000,"adjusted":false,"task_id":null}])"), std::string::npos)
      << "every task id null: " << first;
  EXPECT_EQ(first.find(task_of_mine), std::string::npos);
  EXPECT_EQ(first.find("11111111-1111"), std::string::npos) << "the split's own id is not used";
  EXPECT_NE(std::get<GroupEvent::Bill>(group_event::read(first)->kind).id,
            std::get<GroupEvent::Bill>(group_event::read(second)->kind).id);
}

// A bill is read as the splits read it; its own failures come first, unchanged.
TEST(GroupEventTexts, ABillsDateAndConversionFailures) {
  // The four are refused for different reasons: 2023 has no 29 February, there is no month 13, the
  // order and separators are wrong, and the text is empty.
  for (std::string_view day : {"2023-02-29", "2024-13-01", "10/05/2024", ""}) {
    SplitDto split = hot_pot_split();
    split.date = day;
    EXPECT_EQ(error_of(bill_event(split)), invalid("malformed date")) << day;
  }
  SplitDto split = hot_pot_split();
  // Both the task id and the date are wrong. group_event_bill converts the whole body before it
  // parses the date, and although it then drops the task ids, a malformed one has already failed
  // the conversion.
  split.debts[0].task_id = "not an id";
  split.date = "2024-02-30";
  EXPECT_EQ(error_of(bill_event(split)), invalid("malformed id")) << "the conversion's error, before the date";
}

// Events that every fold, the sender's own included, would drop are refused with the rule they
// break, so that no screen says "Sent to the group" for them.
TEST(GroupEventTexts, EventsEveryFoldWouldDropAreRefused) {
  struct Case {
    std::string_view what;
    std::function<Reply<std::string>()> build;
    std::string error;
  };
  // Gives a builder that starts from a fresh hot-pot bill, applies one change and sends it, so the
  // cases cannot affect each other. The change is captured by copy, because the builder runs after
  // this call has returned.
  auto bill_with = [](std::function<void(SplitDto &, std::vector<std::string> &)> change) {
    return [change] {
      SplitDto split = hot_pot_split();
      std::vector<std::string> devices = {"dev-an", "dev-binh"};
      change(split, devices);
      return bill_event(split, devices);
    };
  };
  const std::vector<Case> cases = {
      {"31 people", bill_with([](SplitDto &s, std::vector<std::string> &d) {
         s.people.resize(31, {.name = "Khách", .me = false});
         // The devices grow along with the people. Otherwise the lengths would differ as well, and
         // the case would no longer break just the limit on people.
         d.resize(31, "dev-guest");
       }),
       "body.people is out of range"},
      {"1001 units", bill_with([](SplitDto &s, auto &) { s.items[0].shares[1].units = 1001; }),
       "item.shares is out of range"},
      {"a quantity of 1001", bill_with([](SplitDto &s, auto &) { s.items[0].qty = 1001; }), "item.qty is out of range"},
      {"101 lines", bill_with([](SplitDto &s, auto &) { s.items.resize(101, s.items[0]); }),
       "body.items is out of range"},
      {"a body over 49152 bytes", bill_with([](SplitDto &s, std::vector<std::string> &d) {
         // Each of 100 lines shared by 30 people, every one of them at 1000 units.
         s.people.resize(30, {.name = "Khách", .me = false});
         d.resize(30, "dev-guest");
         s.items[0].shares.clear();
         // Each single limit is met exactly, 30 people, 100 lines and 1000 units, so only the size
         // of the whole is left to fail. There are 3,000 shares, and 17 bytes of text for each
         // already exceed 49152.
         for (std::uint8_t p = 0; p < 30; ++p) s.items[0].shares.push_back({.person = p, .units = 1000});
         // The first item is copied into the other 99 lines, so its shares must be filled in
         // before this resize.
         s.items.resize(100, s.items[0]);
       }),
       "body is longer than 49152 characters"},
      {"a 201-character title", bill_with([](SplitDto &s, auto &) { s.title = std::string(201, 't'); }),
       "title is longer than 200 characters"},
      {"a tab in the title", bill_with([](SplitDto &s, auto &) { s.title = "Lẩu\tbò"; }),
       "title contains control characters"},
      {"a device fewer than people", bill_with([](auto &, std::vector<std::string> &d) { d.pop_back(); }),
       "devices has an invalid format"},
      {"a device more than people", bill_with([](auto &, std::vector<std::string> &d) { d.push_back("dev-x"); }),
       "devices has an invalid format"},
      {"a revise of 0",
       [] { return core().call<fn::group_event_revise>({.bill_id = "b", .debtor = "d", .amount = 0}); },
       "amount is out of range"},
      {"a revise below 0",
       [] { return core().call<fn::group_event_revise>({.bill_id = "b", .debtor = "d", .amount = -125'000}); },
       "amount is out of range"},
      {"a revise of 13 nines",
       [] { return core().call<fn::group_event_revise>({.bill_id = "b", .debtor = "d", .amount = 9'999'999'999'999}); },
       "amount is out of range"},
      {"an accepting reply with a 201-character reason",
       [] {
         // The reason is checked on an accepting reply too, although a reason belongs to a
         // refusal, because the rule looks at the field and not at the answer.
         return core().call<fn::group_event_reply>(
             {.bill_id = "b", .rev = 1, .accept = true, .reason = std::string(201, 'r')});
       },
       "reason is longer than 200 characters"},
      {"a rejecting reply with a line break",
       [] {
         return core().call<fn::group_event_reply>({.bill_id = "b", .rev = 1, .accept = false, .reason = "Sai\nrồi"});
       },
       "reason contains control characters"},
      {"a rename to 201 characters",
       [] { return core().call<fn::group_event_rename>({.bill_id = "b", .title = std::string(201, 't')}); },
       "title is longer than 200 characters"},
      {"a rename with U+0085", [] { return core().call<fn::group_event_rename>({.bill_id = "b", .title = "a\u0085"}); },
       "title contains control characters"},
      {"a blank hello", [] { return core().call<fn::group_event_hello>({.name = " \u3000 "}); },
       "name must not be blank"},
      {"an empty hello", [] { return core().call<fn::group_event_hello>({.name = ""}); }, "name must not be blank"},
      {"a 101-character group name", [] { return core().call<fn::group_event_name>({.name = std::string(101, 'n')}); },
       "name is longer than 100 characters"},
      {"a group name with a line break", [] { return core().call<fn::group_event_name>({.name = "Nhà\ntrọ"}); },
       "name contains control characters"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(error_of(c.build()), invalid(c.error));
  }
  // Their edges still go out.
  EXPECT_TRUE(core().call<fn::group_event_revise>({.bill_id = "b", .debtor = "d", .amount = 1'000'000'000'000}).ok());
  // The name and title limits are pinned from both sides: 100 characters pass where 101 were
  // refused, and 200 pass where 201 were refused. An amount of 1,000,000,000,000 passes where
  // thirteen nines did not.
  EXPECT_TRUE(core().call<fn::group_event_name>({.name = std::string(100, 'n')}).ok());
  EXPECT_TRUE(core().call<fn::group_event_rename>({.bill_id = "b", .title = std::string(200, 't')}).ok());
  SplitDto untitled = hot_pot_split();
  untitled.title = "";
  EXPECT_TRUE(bill_event(untitled).ok());
}

// ---- Contacts -----------------------------------------------------------------------------------

class Contacts : public GroupsApi {
 protected:
  // This goes through the bridge and so follows its matching rules, unlike the fixture's
  // save_contact, which writes a new row directly.
  Reply<bridge::ContactDto> save(std::optional<std::string> id, std::string name, std::string device, std::string key) {
    return core().call<fn::save_contact>(
        {.contact_id = std::move(id), .name = std::move(name), .device = std::move(device), .key = std::move(key)});
  }
  std::vector<bridge::ContactDto> contacts() { return value_of(core().call<fn::list_contacts>()); }
};

TEST_F(Contacts, SavingMatchesByIdTextOrByDevice) {
  // The key "k1" is not hexadecimal and is saved all the same. Saving does not look at the key's
  // form; group_add does, when the contact is to be added to a group.
  const bridge::ContactDto binh = value_of(save(std::nullopt, "Bình", "dev-binh", "k1"));
  EXPECT_EQ(RecordId::from_str(binh.id).value_or(RecordId{}).fmt(), binh.id);
  EXPECT_EQ(binh, (bridge::ContactDto{binh.id, "Bình", "dev-binh", "k1"}));
  const bridge::ContactDto chi = value_of(save(std::nullopt, "chi", "", "dropped"));
  EXPECT_EQ(chi, (bridge::ContactDto{chi.id, "chi", "", ""})) << "no device: no key";

  // No id, a device a contact has: that contact, name, device and key.
  EXPECT_EQ(value_of(save(std::nullopt, "Bình Lê", "dev-binh", "k2")),
            (bridge::ContactDto{binh.id, "Bình Lê", "dev-binh", "k2"}));
  // A known id and no device: the name only.
  EXPECT_EQ(value_of(save(binh.id, " Bình ", "", "k3")), (bridge::ContactDto{binh.id, " Bình ", "dev-binh", "k2"}));
  // An id no contact has, no device: a new contact under a new id.
  const bridge::ContactDto an = value_of(save(unknown_contact, "An", "", "k4"));
  EXPECT_NE(an.id, unknown_contact);
  EXPECT_EQ(an, (bridge::ContactDto{an.id, "An", "", ""}));
  // The id is matched as text, not parsed: the upper-case form is no contact's.
  std::string upper = chi.id;
  for (char &ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // Neither the upper-case id nor the new device matches a contact, so a fourth one is made. Its
  // id is new, and the id passed is not used for it.
  const bridge::ContactDto other = value_of(save(upper, "Chi Lê", "dev-chi", "k5"));
  EXPECT_NE(other.id, chi.id);
  // A known id and another contact's device: the first of the two in name order.
  EXPECT_EQ(value_of(save(chi.id, "Binh", "dev-binh", "k6")).id, binh.id);

  // The order ignores case, so "chi" comes before "Chi Lê", where a comparison of plain bytes
  // would put the capital first. The contact " Bình " has become "Binh", with the new device's
  // key, by the last save.
  EXPECT_EQ(contacts(), (std::vector<bridge::ContactDto>{{an.id, "An", "", ""},
                                                         {binh.id, "Binh", "dev-binh", "k6"},
                                                         {chi.id, "chi", "", ""},
                                                         {other.id, "Chi Lê", "dev-chi", "k5"}}));
}

TEST_F(Contacts, AnInvalidNameOrIdStoresNothing) {
  const bridge::ContactDto binh = value_of(save(std::nullopt, "Bình", "dev-binh", "k1"));
  const StoredRows before = stored_rows(ts);
  struct Case {
    std::optional<std::string> id;
    std::string name;
    std::string device;
    std::string error;
  };
  // The store makes these checks, and its texts carry "invalid input: " in front, which the event
  // builders' texts do not. In the third row an existing contact is matched and changed in memory
  // before the save is refused, so the stored row must still hold the old name.
  for (const Case &row : std::initializer_list<Case>{
           {std::nullopt, std::string(101, 'n'), "", "invalid input: name is longer than 100 characters"},
           {std::nullopt, "  ", "dev-chi", "invalid input: name must not be blank"},
           {binh.id, "", "", "invalid input: name must not be blank"},
           {std::nullopt, "Bình\n", "dev-binh", "invalid input: name contains control characters"},
       }) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(error_of(save(row.id, row.name, row.device, "k")), invalid(row.error));
  }
  EXPECT_EQ(error_of(core().call<fn::delete_contact>({.contact_id = "Bình"})), invalid("malformed id"));
  EXPECT_EQ(error_of(core().call<fn::delete_contact>({.contact_id = unknown_contact})),
            FfiError::of(ErrorCode::notFound, "not found"));
  EXPECT_EQ(stored_rows(ts), before);

  expect_ok(core().call<fn::delete_contact>({.contact_id = binh.id}));
  EXPECT_TRUE(contacts().empty());
  close();
  EXPECT_EQ(error_of(core().call<fn::list_contacts>()), not_open);
  EXPECT_EQ(error_of(save(std::nullopt, "An", "", "")), not_open);
  // delete_contact parses the id before it asks for the store. A well-formed id is needed to see
  // the closed store's error and not "malformed id".
  EXPECT_EQ(error_of(core().call<fn::delete_contact>({.contact_id = binh.id})), not_open);
  open();
}

// ---- The contact exchange -----------------------------------------------------------------------

const std::string session_of_a = "c0123456789abcdef0123456789abcdef";

TEST_F(Contacts, TheExchangeGivesBothSidesTheSameCode) {
  // Device A is an engine of this test; this process is B.
  const std::string card_a = connect::Card{b.device(), key_hex(b), session_of_a, "An"}.encode().value();
  // The card stands inside a message with text before and after it, as a user would paste it. It
  // must be found there and end at the line break.
  const std::string pasted = "Kết bạn với mình nhé: https://x.example/c?t=" + card_a + "\nCảm ơn!";
  EXPECT_TRUE(value_of(core().call<fn::connect_is_code>({.text = pasted})));
  const bridge::ConnectPeerDto read = value_of(core().call<fn::connect_read>({.card = pasted}));
  EXPECT_EQ(read.device, b.device());
  EXPECT_EQ(read.key, key_hex(b));
  EXPECT_EQ(read.name, "An");
  EXPECT_EQ(read.session, session_of_a);
  EXPECT_EQ(read.code.size(), 6u);
  // Reading the card ran an engine cycle for this device's own card, so the state row exists by
  // now and holds the key that the answer must carry.
  const std::string mine = connect::hex(stored_engine().identity_key());
  EXPECT_EQ(connect::Card::decode(read.card), (connect::Card{me, mine, session_of_a, ""}))
      << "the answer names no one and carries A's session";

  // The other side's step: given its own card and the answer, it learns this device and gets the
  // same code. The last field is empty because nothing is left to send back, and the name is empty
  // because the answer carries none.
  const bridge::ConnectPeerDto answered =
      value_of(core().call<fn::connect_answered>({.card = card_a, .answer = read.card}));
  EXPECT_EQ(answered, (bridge::ConnectPeerDto{me, mine, "", read.code, session_of_a, ""}));
  // The code is computed again straight from the two decoded cards, first card first, so both
  // bridge calls are held to connect::code and not just to each other.
  EXPECT_EQ(read.code, connect::code(*connect::Card::decode(card_a), *connect::Card::decode(read.card)));
  // The order is A then B on both sides; the other order is another code.
  EXPECT_NE(value_of(core().call<fn::connect_answered>({.card = read.card, .answer = card_a})).code, read.code);
}

TEST_F(Contacts, CardsAreMadeFromTheEngineAndRefusedWhereTheyCannotBe) {
  const bridge::ConnectStartDto first = value_of(core().call<fn::connect_start>({.name = "Bình"}));
  const bridge::ConnectStartDto second = value_of(core().call<fn::connect_start>({.name = ""}));
  for (const bridge::ConnectStartDto &started : {first, second}) {
    EXPECT_EQ(started.session.size(), 33u);
    EXPECT_TRUE(started.session.starts_with('c'));
    // The search starts after the "c". Lower-case digits alone may follow, so the hyphens of the
    // id must have been taken out: 36 characters less 4, plus the "c", give the 33 above.
    EXPECT_EQ(started.session.find_first_not_of("0123456789abcdef", 1), std::string::npos) << started.session;
  }
  EXPECT_NE(first.session, second.session);
  const std::string mine = connect::hex(stored_engine().identity_key());
  EXPECT_EQ(connect::Card::decode(first.card), (connect::Card{me, mine, first.session, "Bình"}));

  const FfiError not_a_code = invalid("not a connection code");
  // The prefix is matched with its case, so the capital B fails, and the last text has the prefix
  // but an odd number of digits. Each text is tried as the card and as the answer, since
  // connect_answered must refuse either.
  for (std::string_view text : {"", "hello", "Brimgorn-connect:00", "brimgorn-connect:abc"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(error_of(core().call<fn::connect_read>({.card = std::string(text)})), not_a_code);
    EXPECT_FALSE(value_of(core().call<fn::connect_is_code>({.text = std::string(text)})));
    EXPECT_EQ(error_of(core().call<fn::connect_answered>({.card = std::string(text), .answer = first.card})),
              not_a_code);
    EXPECT_EQ(error_of(core().call<fn::connect_answered>({.card = first.card, .answer = std::string(text)})),
              not_a_code);
  }
  // A card naming this device is refused, so that a user who pastes their own code is told so and
  // does not become their own contact.
  EXPECT_EQ(error_of(core().call<fn::connect_read>({.card = first.card})), invalid("this is your own code"));

  // Signed out, no engine is made and nothing is written.
  expect_ok(core().call<fn::sign_out>({.erase = false}));
  const StoredRows before = stored_rows(ts);
  EXPECT_EQ(error_of(core().call<fn::connect_start>({.name = "Bình"})), sign_in_first);
  const std::string card_a = connect::Card{b.device(), key_hex(b), session_of_a, "An"}.encode().value();
  EXPECT_EQ(error_of(core().call<fn::connect_read>({.card = card_a})), sign_in_first);
  EXPECT_EQ(stored_rows(ts), before);
  EXPECT_EQ(ts.value("SELECT count(*) FROM mls_state"), "0");
  EXPECT_TRUE(core().call<fn::connect_answered>({.card = card_a, .answer = first.card}).ok()) << "needs no engine";
}

// ---- Every group and contact binding -------------------------------------------------------------

struct GroupBinding {
  std::int32_t id;
  std::string_view name;
  bridge::Mode mode;
  bool fallible;
  bool operator==(const GroupBinding &) const = default;
};

template <std::int32_t... Ids>
std::vector<GroupBinding> group_bindings() {
  // The expansion makes one row per id, in the order of the list, from what the bindings declare
  // at compile time. The expected table must therefore keep the same order.
  return {GroupBinding{Ids, Function<Ids>::name, Function<Ids>::mode, Function<Ids>::fallible}...};
}

// The 35 numbers, as the interface layer's bridge client numbers them.
#define GROUP_FUNCTIONS                                                                                                \
  fn::connect_answered, fn::connect_is_code, fn::connect_read, fn::connect_start, fn::delete_contact, fn::group_add,   \
      fn::group_clear_task, fn::group_commit_accepted, fn::group_commit_pending, fn::group_commit_refused,             \
      fn::group_create, fn::group_cursor, fn::group_encrypt, fn::group_event_bill, fn::group_event_cancel,             \
      fn::group_event_hello, fn::group_event_name, fn::group_event_paid, fn::group_event_received,                     \
      fn::group_event_rename, fn::group_event_reply, fn::group_event_revise, fn::group_forget, fn::group_key_packages, \
      fn::group_leave, fn::group_my_device, fn::group_new_id, fn::group_receive, fn::group_record_own,                 \
      fn::group_set_cursor, fn::group_set_task, fn::group_task, fn::list_contacts, fn::list_groups, fn::save_contact

TEST(GroupBindings, NumbersModesAndWhichCanFail) {
  using enum bridge::Mode;
  // The numbers are written out and not taken from fn::, so a function that is renumbered fails
  // here. Callers send these numbers, and a changed one would reach another function.
  const std::vector<std::pair<std::int32_t, std::string_view>> numbers = {
      {10, "connect_answered"},     {11, "connect_is_code"},
      {12, "connect_read"},         {13, "connect_start"},
      {21, "delete_contact"},       {54, "group_add"},
      {55, "group_clear_task"},     {56, "group_commit_accepted"},
      {57, "group_commit_pending"}, {58, "group_commit_refused"},
      {59, "group_create"},         {60, "group_cursor"},
      {61, "group_encrypt"},        {62, "group_event_bill"},
      {63, "group_event_cancel"},   {64, "group_event_hello"},
      {65, "group_event_name"},     {66, "group_event_paid"},
      {67, "group_event_received"}, {68, "group_event_rename"},
      {69, "group_event_reply"},    {70, "group_event_revise"},
      {71, "group_forget"},         {72, "group_key_packages"},
      {73, "group_leave"},          {74, "group_my_device"},
      {75, "group_new_id"},         {76, "group_receive"},
      {77, "group_record_own"},     {78, "group_set_cursor"},
      {79, "group_set_task"},       {80, "group_task"},
      {86, "list_contacts"},        {88, "list_groups"},
      {120, "save_contact"}};
  std::vector<GroupBinding> expected;
  for (auto [id, name] : numbers) {
    const bool sync_one = id == 11;
    // Number 11, connect_is_code, is the one synchronous function. It and 75, group_new_id,
    // declare no error; group_new_id throws if the random source fails.
    expected.push_back({id, name, sync_one ? sync : async, id != 11 && id != 75});
  }
  EXPECT_EQ((group_bindings<GROUP_FUNCTIONS>()), expected);
}

// Each asynchronous call waits at the gate on a worker, its reply not yet posted, while the
// dispatching thread has gone on.
template <std::int32_t Id>
void queues_on_a_worker() {
  // The synchronous function is passed over at compile time, since it has no worker and no port to
  // wait on. The whole list can thus be given to each_queues_on_a_worker.
  if constexpr (Function<Id>::mode == Mode::async) {
    SCOPED_TRACE(Function<Id>::name);
    Gate gate;
    Port port = core().open_port();
    port.hold_call(gate);
    core().send<Id>(port);
    // The order makes the proof. Once the call has arrived at the gate it is running on a worker,
    // and no reply can be pending yet. The gate must open before next(), which would otherwise
    // wait for a reply that cannot come.
    EXPECT_TRUE(gate.wait_for_arrivals(1));
    EXPECT_EQ(port.pending(), 0u);
    gate.open();
    // Any reply will do here, an error included, because the calls are sent without meaningful
    // arguments. What they answer is tested elsewhere.
    EXPECT_TRUE(port.next().has_value());
  }
}
template <std::int32_t... Ids>
void each_queues_on_a_worker() {
  (queues_on_a_worker<Ids>(), ...);
}

TEST_F(GroupsApi, OnlyConnectIsCodeAnswersOnTheCallingThreadAndTwoNeverFail) {
  each_queues_on_a_worker<GROUP_FUNCTIONS>();
  const std::string card = value_of(core().call<fn::connect_start>({.name = "An"})).card;
  // A success byte and then the flag as one byte. Text that is no code answers "00 00" below, a
  // plain false and not an error, since this function cannot fail.
  EXPECT_EQ(to_hex(core().dispatch_sync(fn::connect_is_code, encode_args<fn::connect_is_code>({.text = card}))),
            "00 01");
  for (std::string_view text : {"", "brimgorn-connect:", "brimgorn-connect:7b7d", "\xF0\x9F\x98\x80"}) {
    EXPECT_EQ(to_hex(core().dispatch_sync(fn::connect_is_code,
                                          encode_args<fn::connect_is_code>({.text = std::string(text)}))),
              "00 00")
        << text;
  }
  expect_ok(core().call<fn::sign_out>({.erase = false}));
  EXPECT_EQ(value_of(core().call<fn::group_new_id>()).size(), 36u) << "signed out";
  close();
  EXPECT_EQ(value_of(core().call<fn::group_new_id>()).size(), 36u) << "no store";
  open();
}

TEST_F(GroupsApi, EventAndContactBindingsLayOutTheirFields) {
  // The highest bit of the revision is set to show that all 32 bits are carried: 0x80000001 goes
  // out as 01 00 00 80. The next 01 is the accept flag, and four zeros are the length of the empty
  // reason.
  EXPECT_EQ(
      to_hex(encode_args<fn::group_event_reply>({.bill_id = "b", .rev = 0x80000001, .accept = true, .reason = ""})),
      "01 00 00 00 62 01 00 00 80 01 00 00 00 00");
  EXPECT_EQ(
      value_of(core().call<fn::group_event_reply>({.bill_id = "b", .rev = 0xFFFFFFFF, .accept = false, .reason = "x"})),
      R"({"t":"reply","bill":"b","rev":4294967295,"accept":false,"reason":"x"})");
  // The encoding carries a negative amount unchanged, as two's complement: -2 is FE followed by
  // seven FF. Refusing it is left to the event's own rule, not to the binding.
  EXPECT_EQ(to_hex(encode_args<fn::group_event_revise>({.bill_id = "b", .debtor = "d", .amount = -2})),
            "01 00 00 00 62 01 00 00 00 64 FE FF FF FF FF FF FF FF");
  EXPECT_EQ(to_hex(encode_args<fn::group_event_revise>({.bill_id = "b", .debtor = "d", .amount = 0x0102030405})),
            "01 00 00 00 62 01 00 00 00 64 05 04 03 02 01 00 00 00");
  // An optional value starts with a presence byte. Absent, it is 00 and the name follows at once;
  // present, as in the next check, it is 01 and then an ordinary string.
  EXPECT_EQ(to_hex(encode_args<fn::save_contact>({.contact_id = std::nullopt, .name = "n", .device = "", .key = ""})),
            "00 01 00 00 00 6E 00 00 00 00 00 00 00 00");
  EXPECT_EQ(to_hex(encode_args<fn::save_contact>({.contact_id = "i", .name = "", .device = "d", .key = "k"})),
            "01 01 00 00 00 69 00 00 00 00 01 00 00 00 64 01 00 00 00 6B");
  // Saved with an empty device and key, answered with them empty.
  const bridge::ContactDto saved =
      value_of(core().call<fn::save_contact>({.contact_id = std::nullopt, .name = "n", .device = "", .key = ""}));
  EXPECT_EQ(saved.device + saved.key, "");

  // A failure's reply is an error frame with the function's FfiError as it was.
  Reply<bridge::ConnectPeerDto> refused = core().call<fn::connect_read>({.card = "no card"});
  // This must stop the test when it fails, because the next line reads the first byte.
  ASSERT_FALSE(refused.bytes().empty());
  // The first byte tells the two frames apart: 1 for an error, where the successful replies above
  // begin with 0.
  EXPECT_EQ(refused.bytes()[0], 1);
  EXPECT_EQ(refused.error(), invalid("not a connection code"));
  Reply<void> missing = core().call<fn::delete_contact>({.contact_id = unknown_contact});
  EXPECT_EQ(missing.error(), FfiError::of(ErrorCode::notFound, "not found"));
}

#undef GROUP_FUNCTIONS

}  // namespace
}  // namespace gornbrim::testing::groups_api
