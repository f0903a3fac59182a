/*
 * Checks `consistency_problems` against a store that starts out consistent. The fixture writes its
 * records through the store, so rows and outbox entries come from the normal write path; each test
 * then damages the tables with raw SQL through `edit` and compares the exact lines reported. The
 * last test plants records that cannot be read and expects an error in place of lines.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/domain/list.h"
#include "core/domain/settings.h"
#include "core/domain/task.h"
#include "core/storage/consistency.h"
#include "core/storage/store.h"
#include "tests/support/hex.h"
#include "tests/support/temp_store.h"

namespace gornbrim {
namespace {

using testing::sql_blob;
using testing::TempStore;
using testing::test_id;

// A list, two tasks (one deleted, one with a timed due), the settings and a habit, each
// written through the store.
class ConsistencyCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    Task due = task(3);
    // The zone is UTC+7, so 09:05 local is 02:05 UTC. The due and the reminder matter to later
    // cases: `due_at + 1` on a NULL would stay NULL and change nothing, and clearing
    // `has_reminders` shows only on a task that has one.
    due.due = DueDateTime{*parse_local("2026-03-01T09:05:00"), "Asia/Ho_Chi_Minh"};
    due.reminders = {-15};
    Task deleted = task(4);
    deleted.deleted = true;
    ASSERT_TRUE(ts->write([&](Writer &w) -> std::expected<void, StoreError> {
      for (const Record &record :
           {List{.id = test_id(2), .name = "Home"}.to_record(w.stamp()), due.to_record(w.stamp()),
            deleted.to_record(w.stamp()), Settings{}.to_record(w.stamp()), habit(w.stamp())}) {
        // The first failed put ends the write with its error, which the assertion around it then
        // reports.
        if (auto done = w.put(record); !done) return done;
      }
      return {};
    }));
  }

  static Task task(std::uint8_t n) { return Task{.id = test_id(n), .list_id = test_id(2), .title = "Task"}; }
  static Record habit(Hlc stamp) {
    Record habit{.id = test_id(5), .kind = RecordKind::Habit, .fields = {}};
    habit.set("name", std::string("Read"), stamp);
    return habit;
  }
  std::vector<std::string> problems() {
    auto found = store::consistency_problems(ts.store());
    EXPECT_TRUE(found.has_value()) << message(found.error());
    // On a failed check this stand-alone line matches no expected list, so the caller's comparison
    // fails too and no missing value is read.
    return found.value_or(std::vector<std::string>{"check failed"});
  }
  void edit(const std::string &sql) { ASSERT_EQ(ts.exec(sql), SQLITE_OK) << sql; }

  TempStore ts;
};

TEST_F(ConsistencyCheck, FindsNothingInAStoreWrittenThroughItsOperations) {
  EXPECT_EQ(problems(), std::vector<std::string>{});
}

TEST_F(ConsistencyCheck, ReportsAProjectionThatDiffersFromItsRecord) {
  const std::string id = test_id(3).fmt();
  struct Case {
    std::string what, sql;
    std::string problem;
  };
  // The two edits of `lists` need no WHERE, as the fixture writes a single list.
  for (const Case &c : std::initializer_list<Case>{
           {"task row deleted", "DELETE FROM tasks WHERE id = " + sql_blob(test_id(3)),
            "projection mismatch for " + id},
           {"title changed", "UPDATE tasks SET title = 'Other' WHERE id = " + sql_blob(test_id(3)),
            "projection mismatch for " + id},
           {"instant changed", "UPDATE tasks SET due_at = due_at + 1 WHERE id = " + sql_blob(test_id(3)),
            "projection mismatch for " + id},
           {"reminder flag", "UPDATE tasks SET has_reminders = 0 WHERE id = " + sql_blob(test_id(3)),
            "projection mismatch for " + id},
           {"list colour", "UPDATE lists SET color = '#000000'", "projection mismatch for " + test_id(2).fmt()},
           {"list row deleted", "DELETE FROM lists", "projection mismatch for " + test_id(2).fmt()},
       }) {
    SCOPED_TRACE(c.what);
    // Without this the damage of one case would carry into the next and add lines to its result.
    ConsistencyCheck::SetUp();  // the same records again, rows restored
    edit(c.sql);
    EXPECT_EQ(problems(), std::vector<std::string>{c.problem});
  }
}

TEST_F(ConsistencyCheck, ReportsANeverPushedRecordMissingFromTheOutbox) {
  // Three records leave the outbox, but the habit is then given version 5, so two lines are
  // expected: the task and the settings.
  edit("DELETE FROM outbox WHERE record_id IN (" + sql_blob(test_id(3)) + ", " + sql_blob(settings_id) + ", " +
       sql_blob(test_id(5)) + ")");
  edit("UPDATE records SET version = 5 WHERE record_id = " + sql_blob(test_id(5)));
  // In the order the records come; a pushed record (version 5) is not expected to wait.
  auto found = problems();
  // The query over `records` has no ORDER BY, so the lines are sorted first; the expected ones are
  // written in sorted order, the task's id before the settings id.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"unpushed record " + test_id(3).fmt() + " missing from outbox",
                                             "unpushed record " + settings_id.fmt() + " missing from outbox"}));
}

TEST_F(ConsistencyCheck, ListsEachRecordsLinesInOrderThenTheOrphanRows) {
  edit("UPDATE tasks SET title = 'Other' WHERE id = " + sql_blob(test_id(3)));
  edit("DELETE FROM outbox WHERE record_id = " + sql_blob(test_id(3)));
  // Foreign keys are off around the insert so that they cannot refuse a task row whose id has no
  // record. Its list does exist, so the sum of orphans is 1 from `tasks` and 0 from `lists`.
  edit(
      "PRAGMA foreign_keys = OFF; INSERT INTO tasks (id, list_id, title, notes, sort_key, starred, priority, "
      "deleted) VALUES (" +
      sql_blob(test_id(9)) + ", " + sql_blob(test_id(2)) +
      ", 'Orphan', '', 'V', 0, 0, 0); "
      "PRAGMA foreign_keys = ON");
  // The first two lines come from the same record: its projection is compared before its outbox
  // entry is looked up.
  std::vector<std::string> expected{"projection mismatch for " + test_id(3).fmt(),
                                    "unpushed record " + test_id(3).fmt() + " missing from outbox",
                                    "1 projection rows without a record"};
  EXPECT_EQ(problems(), expected);
}

TEST_F(ConsistencyCheck, FailsOnARecordItCannotRead) {
  Record not_a_task = task(6).to_record(Hlc{.ms = 1, .counter = 0, .node = 0});
  // An integer title still encodes and decodes as a record; it fails one step later, when the
  // projection is made from it.
  not_a_task.set("title", std::int64_t{7}, Hlc{.ms = 1, .counter = 0, .node = 0});
  auto document = codec::encode_record(not_a_task);
  ASSERT_TRUE(document.has_value());
  std::string task_document = testing::to_hex(*document);
  // A blob literal X'…' takes hex digits only, so spaces must go.
  std::erase(task_document, ' ');
  struct Case {
    std::string what, data, error;
  };
  for (const Case &c : std::initializer_list<Case>{
           {"not CBOR", "FF00", "stored record has an unreadable encoding"},
           {"a task its view cannot read", task_document,
            "stored record is unreadable: field title has the wrong type"},
       }) {
    SCOPED_TRACE(c.what);
    edit("INSERT INTO records (record_id, kind, data) VALUES (" + sql_blob(test_id(6)) + ", 2, X'" + c.data + "')");
    auto found = store::consistency_problems(ts.store());
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(message(found.error()), c.error);
    // Both cases use id 6, so the row has to go before the next insert.
    edit("DELETE FROM records WHERE record_id = " + sql_blob(test_id(6)));
  }
}

}  // namespace
}  // namespace gornbrim
