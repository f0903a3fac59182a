/*
 * Drives the four device-local group tables through their public reads and writes, with a fresh
 * temporary database for each test. The writes mostly go through the `Store` overloads, so each
 * one commits alone, and the result is read back with the matching read, or with raw SQL where no
 * read shows it, such as a row count or a leaving time. The last two tests check what the writes
 * share: the clock moves, nothing is published, and a refused statement changes nothing.
 */
#include "core/storage/group_tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/storage/task_store_fixture.h"
#include "core/storage/unchanged_fixture.h"

namespace gornbrim {
namespace {

using namespace gornbrim::testing;

// Copies the text's bytes with no terminator, so comparing a snapshot read back also checks its
// exact length.
std::vector<std::uint8_t> snapshot_text(std::string_view text) { return {text.begin(), text.end()}; }

// Runs one local write and requires it to succeed.
void local(const std::expected<void, StoreError> &done) { ASSERT_TRUE(done) << message(done.error()); }

TEST(GroupTables, ANewDatabaseHoldsNothing) {
  TempStore ts;
  // An `expected` equals a plain value only when it holds one, so a read that fails also fails
  // these checks instead of passing for an empty result.
  EXPECT_EQ(store::mls_state(ts.store()), std::nullopt);
  EXPECT_EQ(store::local_groups(ts.store()), std::vector<std::string>{});
  EXPECT_EQ(store::group_messages(ts.store(), "g"), std::vector<store::GroupMessage>{});
  EXPECT_EQ(store::group_task(ts.store(), "bill:device"), std::nullopt);
}

TEST(GroupTables, KeepsOneSnapshotWithItsCursor) {
  TempStore ts;
  // The cursor lives in the snapshot's row. With no row yet the write finds nothing to set and
  // still succeeds.
  local(store::save_group_cursor(ts.store(), 7));
  EXPECT_EQ(store::mls_state(ts.store()), std::nullopt) << "a cursor before any snapshot is lost";
  local(store::save_mls_state(ts.store(), snapshot_text("{\"a\":1}")));
  // The new row starts at cursor 0, not at the 7 given too early.
  EXPECT_EQ(store::mls_state(ts.store()), (store::MlsState{snapshot_text("{\"a\":1}"), 0}));
  local(store::save_group_cursor(ts.store(), 42));
  local(store::save_mls_state(ts.store(), snapshot_text("{\"b\":2}")));
  EXPECT_EQ(store::mls_state(ts.store()), (store::MlsState{snapshot_text("{\"b\":2}"), 42}));
  // A lower cursor is taken as given: 42 becomes 10.
  local(store::save_group_cursor(ts.store(), 10));
  EXPECT_EQ(store::mls_state(ts.store())->value().cursor, 10);
}

// A group left and joined again (a member added this device back) is listed again.
TEST(GroupTables, ListsTheGroupsNotLeftInByteOrder) {
  TempStore ts;
  // Four adds but three groups: the second "g-a" finds its row and adds none.
  for (std::string_view group : {"g-b", "g-a", "g-B", "g-a"}) local(store::add_local_group(ts.store(), group));
  EXPECT_EQ(ts.value("SELECT count(*) FROM group_local"), "3");
  // Byte order puts "B" (0x42) before "a" (0x61), which an order ignoring case would not.
  EXPECT_EQ(store::local_groups(ts.store()), (std::vector<std::string>{"g-B", "g-a", "g-b"}));

  local(store::mark_group_left(ts.store(), "g-a", 1'000));
  // An unknown group is no error and gets no row either, as the count of 3 at the end confirms.
  local(store::mark_group_left(ts.store(), "g-unknown", 1'000));
  EXPECT_EQ(store::local_groups(ts.store()), (std::vector<std::string>{"g-B", "g-b"}));
  local(store::mark_group_left(ts.store(), "g-a", 2'000));
  // The left group keeps its row, now with the second time, and only the listing hides it.
  EXPECT_EQ(ts.value("SELECT group_concat(group_id || '=' || left_at) FROM group_local WHERE left_at IS NOT NULL"),
            "g-a=2000");
  local(store::add_local_group(ts.store(), "g-a"));
  EXPECT_EQ(store::local_groups(ts.store()), (std::vector<std::string>{"g-B", "g-a", "g-b"}));
  EXPECT_EQ(ts.value("SELECT count(*) FROM group_local"), "3");
}

TEST(GroupTables, KeepsEachGroupsMessagesBySequenceTheFirstOfASequenceNumber) {
  TempStore ts;
  // Added as 10, 2, 5, so the expected order can only come from the sequence numbers.
  local(store::add_group_message(ts.store(), "g1", 10, "dev-a", "ten"));
  local(store::add_group_message(ts.store(), "g1", 2, "dev-b", "two"));
  local(store::add_group_message(ts.store(), "g1", 5, "dev-a", "five"));
  // The repeated number 5 succeeds but is dropped: "five" stays.
  local(store::add_group_message(ts.store(), "g1", 5, "dev-c", "five again"));
  // The same number 2 in another group is no duplicate, since numbers count per group.
  local(store::add_group_message(ts.store(), "g2", 2, "dev-c", "other group"));
  EXPECT_EQ(store::group_messages(ts.store(), "g1"),
            (std::vector<store::GroupMessage>{{"dev-b", "two"}, {"dev-a", "five"}, {"dev-a", "ten"}}));
  EXPECT_EQ(store::group_messages(ts.store(), "g2"), (std::vector<store::GroupMessage>{{"dev-c", "other group"}}));
  EXPECT_EQ(store::group_messages(ts.store(), "g3"), std::vector<store::GroupMessage>{});
}

TEST(GroupTables, LinksARequestToOneTask) {
  TempStore ts;
  local(store::set_group_task(ts.store(), "bill:dev", test_id(1)));
  local(store::set_group_task(ts.store(), "bill:dev", test_id(2)));
  EXPECT_EQ(store::group_task(ts.store(), "bill:dev"), test_id(2));
  EXPECT_EQ(store::group_task(ts.store(), "bill:other"), std::nullopt);
  local(store::clear_group_task(ts.store(), "bill:dev"));
  EXPECT_EQ(store::group_task(ts.store(), "bill:dev"), std::nullopt);
  // Clearing a link already gone succeeds as well.
  local(store::clear_group_task(ts.store(), "bill:dev"));
  // Raw SQL is needed here, because `set_group_task` takes a whole `RecordId` and cannot store two
  // bytes.
  ASSERT_EQ(ts.exec("INSERT INTO group_tasks VALUES ('short', X'0102')"), SQLITE_OK);
  EXPECT_EQ(store::group_task(ts.store(), "short"), std::nullopt);
}

// No record changes, so nothing is published; the clock still moves, as for a record write.
TEST(GroupTables, EveryWriteAdvancesTheClockAndPublishesNothing) {
  TempStore ts;
  auto changes = ts->subscribe();
  // The order matters: "g" is added and then left, so the final listing shows only "g2".
  const std::function<std::expected<void, StoreError>(Store &)> writes[] = {
      [](Store &s) { return store::save_mls_state(s, snapshot_text("{}")); },
      [](Store &s) { return store::save_group_cursor(s, 3); },
      [](Store &s) { return store::add_local_group(s, "g"); },
      [](Store &s) { return store::mark_group_left(s, "g", 5); },
      [](Store &s) { return store::add_group_message(s, "g", 1, "d", "b"); },
      [](Store &s) { return store::set_group_task(s, "k", test_id(1)); },
      [](Store &s) { return store::clear_group_task(s, "k"); },
  };
  Hlc last = ts->last_hlc().value();
  for (const auto &write : writes) {
    local(write(ts.store()));
    const Hlc now = ts->last_hlc().value();
    EXPECT_GT(now, last);
    std::string hex = to_hex(now.to_bytes());
    // SQLite's hex() writes no spaces, so they are removed before the stored clock is compared
    // with the one in memory.
    std::erase(hex, ' ');
    EXPECT_EQ(ts.value("SELECT hex(last_hlc) FROM sync_state"), hex);
    last = now;
  }
  EXPECT_EQ(changes.try_recv(), std::nullopt);
  EXPECT_EQ(ts->outbox_len(), 0u);

  // Several in one write of the caller's: one stamp.
  local(ts->write([](Writer &w) -> std::expected<void, StoreError> {
    // Returning the first failure makes the whole write roll back.
    if (auto done = store::add_local_group(w, "g2"); !done) return done;
    return store::add_group_message(w, "g2", 1, "d", "hello");
  }));
  // Two statements move the counter by one; a stamp for each would have moved it by two.
  EXPECT_EQ(ts->last_hlc().value(), (Hlc{.ms = last.ms, .counter = static_cast<std::uint16_t>(last.counter + 1)}));
  EXPECT_EQ(store::local_groups(ts.store()), (std::vector<std::string>{"g2"}));
}

TEST(GroupTables, AFailingStatementLeavesTheClockAndTheTables) {
  TempStore ts;
  local(store::save_mls_state(ts.store(), snapshot_text("{}")));
  local(store::add_local_group(ts.store(), "g"));
  local(store::add_group_message(ts.store(), "g", 1, "d", "first"));
  local(store::set_group_task(ts.store(), "k", test_id(1)));
  // From here on each insert into group_log aborts, while the rows stored above remain for the
  // failed write to damage.
  ASSERT_EQ(ts.exec("CREATE TRIGGER refuse_log BEFORE INSERT ON group_log BEGIN SELECT RAISE(ABORT, 'refused'); "
                    "END"),
            SQLITE_OK);
  const FailingWrite writes[] = {
      {"a refused message", false, [](Store &s) { return outcome(store::add_group_message(s, "g", 2, "d", "second")); },
       "database error: sqlite error code Some(ConstraintViolation)"},
  };
  expect_nothing_written(ts, writes);
}

}  // namespace
}  // namespace gornbrim
