/*
 * Exercises the record store on a real database file: opening and repair, all-or-nothing writes,
 * loads by kind, zone changes, listeners, takeover and close. Apart from the table of error texts,
 * each test makes its own TempStore, whose wall clock stands still until set_now moves it, so the
 * exact stamps can be foretold. Writes go through ts->write, where a Writer stores records under
 * one stamp; the outcome is then checked through the store and by plain SQL with ts.value. ts.exec
 * alters the file behind the store's back, and ts.reopen puts a new store on the same file.
 */
#include "core/storage/store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <set>
#include <stdexcept>
#include <thread>

#include "core/domain/list.h"
#include "core/domain/settings.h"
#include "core/domain/task.h"
#include "core/storage/consistency.h"
#include "core/storage/internal/rows.h"
#include "core/storage/tasks.h"
#include "tests/support/hex.h"
#include "tests/support/temp_store.h"

namespace gornbrim {
namespace store_test {

using Code = StoreError::Code;
using testing::sql_blob;
using testing::TempStore;
using testing::test_id;

// The default id 2 is also the list_id that a_task gives its tasks. Most tests store such a task
// without this list, which the store accepts.
List a_list(std::uint8_t n = 2) { return List{.id = test_id(n), .name = "Home"}; }
Task a_task(std::uint8_t n = 1, std::string title = "Buy milk") {
  return Task{.id = test_id(n), .list_id = test_id(2), .title = std::move(title)};
}
Record a_habit(std::uint8_t n, Hlc stamp) {
  // Built field by field as a bare Record, with one stamped field; tests use it as a record that
  // has no row in the lists or tasks tables.
  Record habit{.id = test_id(n), .kind = RecordKind::Habit, .fields = {}};
  habit.set("name", std::string("Read"), stamp);
  return habit;
}

std::string hex(const Hlc &hlc) {
  std::string text = testing::to_hex(hlc.to_bytes());
  // The spaces have to go, because the text is compared with what SQLite's hex() returns, which
  // has none.
  std::erase(text, ' ');
  return text;
}

std::expected<void, StoreError> put(TempStore &ts, const Task &task) {
  // Every field of the task gets the one stamp of this write, so a second put of the same task
  // counts as an edit of all its fields.
  return ts->write([&](Writer &w) { return w.put(task.to_record(w.stamp())); });
}

// Everything a failed write must leave as it was, read outside the store.
struct Snapshot {
  // last_hlc is among them because a write that rolls back must leave the clock row unmoved too,
  // not only the records.
  std::string records, projections, search, outbox, last_hlc;
  bool operator==(const Snapshot &) const = default;
};
Snapshot snapshot(const TempStore &ts) {
  return {ts.value("SELECT group_concat(hex(record_id) || hex(data), ',') FROM records"),
          ts.value("SELECT (SELECT group_concat(hex(id) || name, ',') FROM lists) || '/' || "
                   "(SELECT group_concat(rowid || hex(id) || title || deleted, ',') FROM tasks)"),
          ts.value("SELECT group_concat(rowid || text, ',') FROM task_search"),
          ts.value("SELECT group_concat(hex(record_id) || enqueued_at, ',') FROM outbox"),
          ts.value("SELECT hex(last_hlc) FROM sync_state")};
}

TEST(StoreOpen, StartsFromTheStoredClockWithUtcAndNoListeners) {
  TempStore ts;
  // A fresh file holds the zero stamp, which lies before any wall time, so the first write below
  // takes its milliseconds from the clock and starts with counter 0.
  EXPECT_EQ(ts->last_hlc(), Hlc{});
  EXPECT_EQ(ts->outbox_len(), 0u);
  EXPECT_EQ(ts->device_timezone().name(), "UTC");
  EXPECT_EQ(ts->subscriber_count(), 0u);

  ASSERT_TRUE(put(ts, a_task()));
  Hlc written = ts->last_hlc().value();
  EXPECT_EQ(written, (Hlc{.ms = TempStore::start_ms, .counter = 0, .node = 0}));
  ASSERT_TRUE(ts.reopen());
  // The new store has written nothing yet, so this value can only have come from the file.
  EXPECT_EQ(ts->last_hlc(), written);
  // The wall clock has not moved: the next stamp still comes after the stored one.
  ASSERT_TRUE(put(ts, a_task()));
  // With the milliseconds equal, only the counter can set the stamps apart: it goes from 0 to 1. A
  // store that forgot its clock on reopening would give out counter 0 a second time.
  EXPECT_EQ(ts->last_hlc(), (Hlc{.ms = TempStore::start_ms, .counter = 1, .node = 0}));
}

TEST(StoreOpen, ChecksTheClockRow) {
  struct Case {
    std::string_view update;
    std::optional<std::string_view> error;
    std::uint16_t node = 0;
  };
  // The device index becomes the 16-bit node of each stamp. 65535 is the largest that fits; 65536
  // and -1 must be refused, since cutting them to 16 bits would give 0 and 65535, the nodes of
  // other devices. The stamp lengths tried are one byte too short and one too long.
  for (const Case &c : std::initializer_list<Case>{
           {"device_index = 65535", std::nullopt, 65535},
           {"device_index = 65536", "clock error"},
           {"device_index = -1", "clock error"},
           {"last_hlc = zeroblob(9)", "clock error"},
           {"last_hlc = zeroblob(11)", "clock error"},
       }) {
    SCOPED_TRACE(c.update);
    TempStore ts;
    // The table's CHECK would refuse a stamp of another length; a damaged file need not.
    ASSERT_EQ(ts.exec("PRAGMA ignore_check_constraints = ON; UPDATE sync_state SET " + std::string(c.update) +
                      "; PRAGMA ignore_check_constraints = OFF"),
              SQLITE_OK);
    // The damaged row is read when a store opens, so the error comes from reopen and not from a
    // later write.
    auto opened = ts.reopen();
    ASSERT_EQ(opened.has_value(), !c.error);
    if (c.error) {
      EXPECT_EQ(message(opened.error()), *c.error);
      continue;
    }
    ASSERT_TRUE(put(ts, a_task()));
    // The accepted index must reach the stamps unchanged; a write is needed to see it, as the
    // stored stamp still carries the old node.
    EXPECT_EQ(ts->last_hlc()->node, c.node);
  }
}

TEST(StoreOpen, RebuildsASearchIndexOutOfStepWithTheLiveTasks) {
  TempStore ts;
  Task gone = a_task(3, "Deleted one");
  gone.deleted = true;
  for (const Task &task : {a_task(1, "Đi chợ"), gone, a_task(4, "Gọi mẹ")}) ASSERT_TRUE(put(ts, task));
  // The search table is tied to tasks by rowid, so the expected texts are built from the rowids
  // actually given and not from the test ids.
  auto rowid = [&](std::uint8_t n) { return ts.value("SELECT rowid FROM tasks WHERE id = " + sql_blob(test_id(n))); };
  // Two live tasks give two index rows; the deleted one has none. The index keeps titles in lower
  // case and without their marks, so "Đi chợ" is stored as "di cho".
  const std::string index = rowid(1) + ":di cho\n," + rowid(4) + ":goi me\n";
  auto read_index = [&] { return ts.value("SELECT group_concat(rowid || ':' || text, ',') FROM task_search"); };
  ASSERT_EQ(read_index(), index);

  struct Case {
    std::string what, damage;
  };
  // Each damage makes the counts differ, which is what sets off the rebuild: with two live tasks,
  // the lost row leaves one index row and the stray one makes three.
  for (const Case &c : std::initializer_list<Case>{
           {"a row lost", "DELETE FROM task_search WHERE rowid = " + rowid(1)},
           {"a stray row for a deleted task", "INSERT INTO task_search (rowid, text) VALUES (" + rowid(3) + ", 'x')"},
       }) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(ts.exec(c.damage), SQLITE_OK);
    ASSERT_TRUE(ts.reopen());
    EXPECT_EQ(read_index(), index);
  }

  // Equal counts are taken on trust: an ordinary open costs two counts, not a scan.
  ASSERT_EQ(ts.exec("UPDATE task_search SET text = 'stale' WHERE rowid = " + rowid(1)), SQLITE_OK);
  // One text is wrong but there are still two rows for two live tasks, so no rebuild happens and
  // the stale text stays.
  ASSERT_TRUE(ts.reopen());
  EXPECT_EQ(read_index(), rowid(1) + ":stale," + rowid(4) + ":goi me\n");
}

// testdata/twelve_migrations.db was written through TempStore (its key) by the build that kept
// the task indexes as a twelfth migration: lists Home and Work, five tasks (a subtask, a
// repeating one, two done). A build holding the schema's eleven refused it; it opens with the
// eleven and keeps the indexes, and so stays open to every build of the schema. A fresh file
// ends the same way.
TEST(StoreOpen, KeepsTheHistoryAtTheElevenMigrationsWithTheTaskIndexes) {
  struct Case {
    const char *file;  // none: a fresh file
    const char *tasks;
  };
  for (const Case &c : {Case{"core/storage/testdata/twelve_migrations.db", "5"}, Case{nullptr, "0"}}) {
    SCOPED_TRACE(c.file ? c.file : "a fresh file");
    TempStore ts;
    if (c.file) {
      // The store is closed before its file is replaced, and its log files go as well: SQLite
      // would otherwise pair a log left from the old database with the copied one.
      ts.close();
      for (const char *extra : {"-wal", "-shm"}) std::filesystem::remove(ts.file().string() + extra);
      std::filesystem::copy_file(testing::source_path(c.file), ts.file(),
                                 std::filesystem::copy_options::overwrite_existing);
    }
    // The second open shows that the first left a file which needs no further change: the history,
    // the indexes and the row counts must come out the same.
    for (int open = 0; open < 2; ++open) {
      SCOPED_TRACE(open == 0 ? "first open" : "second open");
      auto opened = ts.reopen();
      ASSERT_TRUE(opened) << message(opened.error());
      // Count and highest version are checked together: a twelfth row left in the history would
      // give "12 12", and a gap in the numbers would make the two differ.
      EXPECT_EQ(ts.value("SELECT count(*) || ' ' || max(version) FROM schema_history"), "11 11");
      EXPECT_EQ(ts.value("SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE type = 'index'"
                         " AND name IN ('tasks_by_parent', 'tasks_open', 'tasks_done') ORDER BY name)"),
                "tasks_by_parent tasks_done tasks_open");
      EXPECT_EQ(store::consistency_problems(ts.store()).value(), std::vector<std::string>{});
      EXPECT_EQ(ts.value("SELECT count(*) FROM tasks"), c.tasks);
    }
  }
}

TEST(StoreWrite, StoresRecordProjectionOutboxAndClockAndPublishesOneChange) {
  TempStore ts;
  ChangeReceiver changes = ts->subscribe();
  auto written = ts->write([&](Writer &w) -> std::expected<Hlc, StoreError> {
    // w.stamp() gives the same stamp throughout one write, so the list, the task and the habit
    // share it, and the stamp returned at the end is the one they were stored with.
    if (auto done = w.put(a_list().to_record(w.stamp())); !done) return std::unexpected(done.error());
    if (auto done = w.put(a_task().to_record(w.stamp())); !done) return std::unexpected(done.error());
    if (auto done = w.put(a_habit(5, w.stamp())); !done) return std::unexpected(done.error());
    return w.stamp();
  });
  ASSERT_TRUE(written.has_value()) << message(written.error());
  EXPECT_EQ(*written, (Hlc{.ms = TempStore::start_ms, .counter = 0, .node = 0}));
  // The kinds are list 1, task 2 and habit 8, each newly stored with version 0. The inner ORDER BY
  // fixes the order of the joined text.
  EXPECT_EQ(ts.value("SELECT group_concat(kind || ':' || version, ',') FROM (SELECT * FROM records ORDER BY kind)"),
            "1:0,2:0,8:0");
  EXPECT_EQ(ts.value("SELECT hex(last_hlc) FROM sync_state"), hex(*written));
  EXPECT_EQ(ts->last_hlc(), *written);
  EXPECT_EQ(ts->outbox_len(), 3u);
  EXPECT_EQ(ts.value("SELECT count(*) FROM outbox WHERE enqueued_at = " + std::to_string(TempStore::start_ms)), "3");
  // Two counts set side by side, not eleven: one row in lists and one in tasks. The habit adds to
  // neither.
  EXPECT_EQ(ts.value("SELECT (SELECT count(*) FROM lists) || (SELECT count(*) FROM tasks)"), "11");

  // Three puts make one Change with their flags joined, sent once for the whole write; the second
  // try_recv shows that nothing else is waiting.
  EXPECT_EQ(changes.try_recv(), (Change{.lists = true, .tasks = true, .world = true}));
  EXPECT_EQ(changes.try_recv(), std::nullopt);

  // A write that stores nothing publishes nothing, yet its stamp is spent.
  ASSERT_TRUE(ts->write([](Writer &) -> std::expected<void, StoreError> { return {}; }));
  EXPECT_EQ(changes.try_recv(), std::nullopt);
  EXPECT_EQ(ts->last_hlc(), (Hlc{.ms = TempStore::start_ms, .counter = 1, .node = 0}));
}

TEST(StoreWrite, KeepsOneOutboxRowPerRecordWithTheLatestTime) {
  TempStore ts;
  ASSERT_TRUE(put(ts, a_task()));
  ts.set_now(TempStore::start_ms + 5'000);
  // The second put finds the record already queued, so it moves that row's time on by 5000 ms and
  // adds no new row.
  ASSERT_TRUE(put(ts, a_task(1, "Buy oat milk")));
  EXPECT_EQ(ts.value("SELECT count(*) || ' ' || max(enqueued_at) FROM outbox"),
            "1 " + std::to_string(TempStore::start_ms + 5'000));
  // A wall clock beyond what a stamp holds fails the write before anything is queued.
  ts.set_now(Hlc::max_ms + 1);
  EXPECT_EQ(message(put(ts, a_task()).error()), "clock error");
}

// A write whose operation fails after BEGIN leaves everything as it was, and the next write
// gets the stamp the failed one would have had.
TEST(StoreWrite, AFailedOperationRollsBackWholeAndSpendsNoStamp) {
  TempStore ts;
  ASSERT_TRUE(put(ts, a_task()));
  Snapshot before = snapshot(ts);
  ChangeReceiver changes = ts->subscribe();
  auto failed = ts->write([&](Writer &w) -> std::expected<void, StoreError> {
    // This put succeeds, so there is finished work to undo when the task below is refused; failing
    // at the first step would prove less.
    if (auto done = w.put(a_list().to_record(w.stamp())); !done) return done;
    // One character over the limit of 500. The operation validates it itself and returns the
    // error, which write passes on after rolling back.
    Task bad = a_task(1, std::string(501, 'x'));
    if (auto valid = bad.validate(); !valid) return std::unexpected(StoreError::invalid(valid.error()));
    return w.put(bad.to_record(w.stamp()));
  });
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(message(failed.error()), "invalid input: title is longer than 500 characters");
  EXPECT_EQ(snapshot(ts), before);
  EXPECT_EQ(ts->last_hlc(), (Hlc{.ms = TempStore::start_ms, .counter = 0, .node = 0}));
  EXPECT_EQ(changes.try_recv(), std::nullopt);

  ASSERT_TRUE(put(ts, a_task(1, "Buy bread")));
  // Counter 1 follows directly on counter 0 of the first write. Had the failed write used up its
  // stamp, this would be counter 2.
  EXPECT_EQ(ts->last_hlc(), (Hlc{.ms = TempStore::start_ms, .counter = 1, .node = 0}));
}

TEST(StoreWrite, AnInjectedFaultBeforeTheOutboxLeavesEverythingAsItWas) {
  TempStore ts;
  ASSERT_TRUE(put(ts, a_task(1, "Đi chợ")));
  Snapshot before = snapshot(ts);
  Hlc clock_before = ts->last_hlc().value();
  ChangeReceiver changes = ts->subscribe();

  ts->inject_fault_before_outbox(true);
  // The clock moves on so that a leak would show: a stamp or an outbox time kept from the failed
  // writes would differ from the ones in the snapshot.
  ts.set_now(TempStore::start_ms + 1'000);
  Task edited = a_task(1, "Gọi mẹ");
  edited.deleted = true;  // would drop the search row too
  // Both ways into the tables are tried: an edit of a stored task, which would change its row, and
  // a new task, which would add one.
  for (const Task &task : {edited, a_task(9, "A new one")}) {
    auto failed = put(ts, task);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), StoreError::of(Code::InjectedFault));
    EXPECT_EQ(message(failed.error()), "injected fault");
  }
  EXPECT_EQ(snapshot(ts), before);
  EXPECT_EQ(ts->last_hlc(), clock_before);
  EXPECT_EQ(changes.try_recv(), std::nullopt);

  ts->inject_fault_before_outbox(false);
  ASSERT_TRUE(put(ts, edited));
  // The title followed by the deleted flag, 1. A single row comes back, so the new task 9 from the
  // failed writes was not kept.
  EXPECT_EQ(ts.value("SELECT title || deleted FROM tasks"), "Gọi mẹ1");
  EXPECT_EQ(ts.value("SELECT enqueued_at FROM outbox"), std::to_string(TempStore::start_ms + 1'000));
  EXPECT_EQ(changes.try_recv(), Change{.tasks = true});
}

// An exception from the operation is the lock poisoning of the store: the write rolls back,
// the exception passes on, and the clock refuses every later write.
TEST(StoreWrite, AnExceptionRollsBackPoisonsTheClockAndLeavesNoTransactionOpen) {
  TempStore ts;
  ASSERT_TRUE(put(ts, a_task()));
  Snapshot before = snapshot(ts);
  ChangeReceiver changes = ts->subscribe();
  EXPECT_THROW((void)ts->write([&](Writer &w) -> std::expected<void, StoreError> {
    // The list is stored before the throw, so the rollback on the exception path has something to
    // undo.
    if (auto done = w.put(a_list().to_record(w.stamp())); !done) return done;
    throw std::runtime_error("operation failed");
  }),
               std::runtime_error);
  EXPECT_EQ(snapshot(ts), before);
  EXPECT_EQ(changes.try_recv(), std::nullopt);

  std::vector<PooledConnection> all;
  // Each connection is held in the vector while the next is taken, so the loop goes through the
  // whole pool and cannot meet the same one twice. Autocommit off on any of them would mean that
  // the failed write's transaction is still open there.
  for (std::size_t i = 0; i < Database::file_pool_size; ++i) {
    auto conn = ts->database().conn();
    ASSERT_TRUE(conn.has_value());
    EXPECT_TRUE(sqlite3_get_autocommit(conn->handle()));
    all.push_back(std::move(*conn));
  }
  // Hand the connections back first, as the calls below need one from the pool.
  all.clear();

  EXPECT_EQ(message(put(ts, a_task()).error()), "clock error");
  EXPECT_EQ(message(ts->last_hlc().error()), "clock error");
  EXPECT_EQ(ts->outbox_len(), 1u);  // reads take no store lock and go on working
  ts->set_device_timezone(*zones::find("Asia/Ho_Chi_Minh"));
  // Publishing does not depend on the clock, so a zone change still reaches the listeners of a
  // store that refuses writes.
  EXPECT_EQ(changes.try_recv(), (Change{.tasks = true, .world = true}));
}

TEST(StoreWrite, KeepsAnEditAboveTheStampItReplaces) {
  struct Case {
    std::string_view what;
    Hlc stored;
    Hlc lifted;
  };
  constexpr std::uint64_t later = TempStore::start_ms + 60'000;
  // The lifted stamp is the next one after the stored stamp, under this device's node 0: counter 4
  // becomes 5 in the same millisecond. At 0xFFFF the counter has no room left, so the millisecond
  // goes up by one and the counter starts again at 0.
  const Case cases[] = {
      {"a stamp ahead of this write", {.ms = later, .counter = 4, .node = 9}, {.ms = later, .counter = 5, .node = 0}},
      {"a full counter", {.ms = later, .counter = 0xFFFF, .node = 9}, {.ms = later + 1, .counter = 0, .node = 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempStore ts;
    // A record carrying stamps from a device whose clock runs ahead (kept as they are).
    Hlc old{.ms = TempStore::start_ms - 1, .counter = 0, .node = 9};
    // Only the title carries the later stamp; all other fields keep the old one, which lies 1 ms
    // before the start. The edit therefore meets both situations in one record.
    Record stored = a_task().to_record(old);
    stored.set("title", std::string("Theirs"), c.stored);
    ASSERT_TRUE(ts->write([&](Writer &w) { return w.put(stored); }));

    Hlc stamp{};
    ASSERT_TRUE(ts->write([&](Writer &w) {
      // Kept for the check on "starred" below, to tell the write's own stamp from a lifted one.
      stamp = w.stamp();
      Record edit = stored;
      edit.set("title", std::string("Mine"), w.stamp());
      edit.set("starred", true, w.stamp());
      return w.put(edit);
    }));
    auto conn = ts->database().conn();
    ASSERT_TRUE(conn.has_value());
    Record now = store::load(**conn, test_id(1), RecordKind::Task).value();
    // Lifting goes field by field: the title needed it, while "starred" keeps the plain stamp of
    // the write and "notes" is not touched at all.
    EXPECT_EQ(now.fields.at("title"), (Stamped{c.lifted, std::string("Mine")}));
    EXPECT_EQ(now.fields.at("starred").hlc, stamp);  // the stored one was older
    EXPECT_EQ(now.fields.at("notes").hlc, old);      // not set by the edit
  }
}

// Fault mended: an id never changes kind through the write path. Overwriting a list with a
// task would leave a records row whose kind, data and projections disagree.
TEST(StoreWrite, RefusesARecordWhoseIdHoldsAnotherKind) {
  TempStore ts;
  ASSERT_TRUE(ts->write([](Writer &w) { return w.put(a_list(1).to_record(w.stamp())); }));
  Snapshot before = snapshot(ts);
  ChangeReceiver changes = ts->subscribe();
  for (RecordKind kind : {RecordKind::Task, RecordKind::Settings, RecordKind::Habit}) {
    SCOPED_TRACE(name(kind));
    auto failed = ts->write([&](Writer &w) {
      Record other{.id = test_id(1), .kind = kind, .fields = {}};
      other.set("title", std::string("Not a list"), w.stamp());
      other.set("list_id", test_id(2), w.stamp());
      return w.put(other);
    });
    ASSERT_FALSE(failed.has_value());
    // The clash is reported like a missing record: under the asked kind there is no record with
    // this id.
    EXPECT_EQ(message(failed.error()), "not found");
  }
  EXPECT_EQ(snapshot(ts), before);
  EXPECT_EQ(changes.try_recv(), std::nullopt);

  // A kind column that disagrees with the data is refused the same way.
  ASSERT_EQ(ts.exec("UPDATE records SET kind = 2"), SQLITE_OK);
  EXPECT_EQ(message(ts->write([](Writer &w) { return w.put(a_list(1).to_record(w.stamp())); }).error()), "not found");
}

TEST(StoreWrite, RefusesToOverwriteARecordThatDoesNotDecode) {
  TempStore ts;
  ASSERT_TRUE(put(ts, a_task()));
  // A single byte that does not decode as a record. To store an edit, the write has to read the
  // old record first, and that is where it fails.
  ASSERT_EQ(ts.exec("UPDATE records SET data = X'A1'"), SQLITE_OK);
  auto failed = put(ts, a_task());
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().code, Code::BadEncoding);
  EXPECT_EQ(message(failed.error()), "stored record has an unreadable encoding");
  // The unreadable bytes stay as they were; the refused write neither replaces nor drops them.
  EXPECT_EQ(ts.value("SELECT hex(data) FROM records"), "A1");
}

TEST(StoreWrite, ReadsInsideAWriteSeeItAndReadsBesideItDoNot) {
  TempStore ts;
  ASSERT_TRUE(ts->write([&](Writer &w) -> std::expected<void, StoreError> {
    if (auto done = w.put(a_task().to_record(w.stamp())); !done) return done;
    // w.connection() is the connection that holds the open transaction, so the task can be loaded
    // before it is committed.
    EXPECT_TRUE(store::load(w.connection(), test_id(1), RecordKind::Task).has_value());
    EXPECT_EQ(ts->outbox_len(), 0u);  // another connection: the last committed state
    return {};
  }));
  EXPECT_EQ(ts->outbox_len(), 1u);
}

TEST(StoreWrite, RunsConcurrentWritesOneAtATimeWithDistinctStamps) {
  TempStore ts;
  ChangeReceiver changes = ts->subscribe();
  constexpr int threads = 4, writes = 10;
  // Sized before the threads start and not resized after, so each thread can append to its own
  // inner vector without a lock.
  std::vector<std::vector<Hlc>> stamps(threads);
  std::vector<std::thread> writers;
  for (int t = 0; t < threads; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < writes; ++i) {
        auto stamp = ts->write([&](Writer &w) -> std::expected<Hlc, StoreError> {
          // Gives each write its own task: thread 0 takes 1 to 10 and thread 3 takes 31 to 40.
          // Distinct ids are needed, as the outbox count below expects one row for each of the 40
          // writes.
          auto n = static_cast<std::uint8_t>(t * writes + i + 1);
          if (auto done = w.put(a_task(n).to_record(w.stamp())); !done) return std::unexpected(done.error());
          return w.stamp();
        });
        // A failed ASSERT here leaves only this thread's lambda; the totals after the join then
        // fall short as well.
        ASSERT_TRUE(stamp.has_value()) << message(stamp.error());
        stamps[static_cast<std::size_t>(t)].push_back(*stamp);
      }
    });
  }
  for (auto &w : writers) w.join();
  std::set<Hlc> all;
  for (const auto &mine : stamps) {
    // Within a thread the stamps must rise, since each of its writes starts after the one before
    // has ended. The set then shows that no two threads got the same stamp.
    for (std::size_t i = 1; i < mine.size(); ++i) EXPECT_LT(mine[i - 1], mine[i]);
    all.insert(mine.begin(), mine.end());
  }
  EXPECT_EQ(all.size(), std::size_t{threads * writes});
  // The set is ordered, so its last element is the greatest stamp, and the store's clock must
  // stand exactly there.
  EXPECT_EQ(ts->last_hlc(), *all.rbegin());
  EXPECT_EQ(ts->outbox_len(), std::uint64_t{threads * writes});
  int published = 0;
  while (changes.try_recv()) ++published;
  EXPECT_EQ(published, threads * writes);
}

TEST(StoreLoad, ReadsARecordOfTheAskedKindOnly) {
  TempStore ts;
  ASSERT_TRUE(put(ts, a_task()));
  ASSERT_TRUE(ts->write([](Writer &w) { return w.put(a_list(3).to_record(w.stamp())); }));
  // Put in by SQL, as the write path would not store such data. The kind column says task, so the
  // load gets past the kind and fails on the data.
  ASSERT_EQ(ts.exec("INSERT INTO records (record_id, kind, data) VALUES (" + sql_blob(test_id(4)) + ", 2, X'00')"),
            SQLITE_OK);
  auto conn = ts->database().conn();
  ASSERT_TRUE(conn.has_value());
  auto task = store::load(**conn, test_id(1), RecordKind::Task);
  ASSERT_TRUE(task.has_value());
  EXPECT_EQ(Task::from_record(*task)->title, "Buy milk");
  struct Case {
    std::uint8_t id;
    RecordKind kind;
    std::string_view error;
  };
  // A record of another kind (1 and 3) and an id with no row (9) give the same error, so a caller
  // cannot tell them apart. Only id 4 gets as far as decoding.
  for (const Case &c : std::initializer_list<Case>{{1, RecordKind::List, "not found"},
                                                   {3, RecordKind::Task, "not found"},
                                                   {9, RecordKind::Task, "not found"},
                                                   {4, RecordKind::Task, "stored record has an unreadable encoding"}}) {
    SCOPED_TRACE(c.id);
    auto loaded = store::load(**conn, test_id(c.id), c.kind);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(message(loaded.error()), c.error);
  }
}

TEST(WriterIds, ListsTheIdsOfAQueryInRowOrder) {
  TempStore ts;
  // Stored in the order 7, 5, 6, which is neither rising nor falling, so the result 7, 6, 5 can
  // only come from the query's ORDER BY.
  for (std::uint8_t n : {7, 5, 6}) ASSERT_TRUE(put(ts, a_task(n)));
  const std::string by_list = "SELECT id FROM tasks WHERE list_id = ?1 ORDER BY id DESC";
  auto ids = ts->write([&](Writer &w) { return store::ids(w, by_list, test_id(2)); });
  EXPECT_EQ(ids, (std::vector<RecordId>{test_id(7), test_id(6), test_id(5)}));
  // A query without rows is a success with an empty list, not "not found".
  EXPECT_EQ(ts->write([&](Writer &w) { return store::ids(w, by_list, test_id(9)); }), std::vector<RecordId>{});

  // A blob one byte short of an id is refused, and the whole call fails instead of skipping the
  // row. A text column fails earlier, when it is read as a blob, and so gives a database error.
  auto short_id = ts->write(
      [&](Writer &w) { return store::ids(w, "SELECT substr(id, 1, 15) FROM tasks WHERE list_id = ?1", test_id(2)); });
  EXPECT_EQ(message(short_id.error()), "not found");
  auto not_blob =
      ts->write([&](Writer &w) { return store::ids(w, "SELECT title FROM tasks WHERE list_id = ?1", test_id(2)); });
  EXPECT_EQ(message(not_blob.error()), "database error: sqlite error code None");
}

TEST(StoreZone, PublishesOnlyAChangeOfZone) {
  TempStore ts;
  ChangeReceiver changes = ts->subscribe();
  ts->set_device_timezone(*zones::find("UTC"));  // the zone it opened with
  EXPECT_EQ(changes.try_recv(), std::nullopt);
  const zones::Zone &saigon = *zones::find("Asia/Ho_Chi_Minh");
  ts->set_device_timezone(saigon);
  // The addresses are compared: the store hands back the very zone object it was given.
  EXPECT_EQ(&ts->device_timezone(), &saigon);
  EXPECT_EQ(changes.try_recv(), (Change{.tasks = true, .world = true}));
  // Setting the same zone again publishes nothing, so callers may repeat the call freely without
  // waking the listeners.
  ts->set_device_timezone(saigon);
  EXPECT_EQ(changes.try_recv(), std::nullopt);
}

TEST(StoreListeners, AreDroppedAfterTheirReceiverAndClosedWithTheStore) {
  TempStore ts;
  std::optional<ChangeReceiver> kept(ts->subscribe());
  { ChangeReceiver gone = ts->subscribe(); }
  // The store has not yet noticed that one receiver is gone. It finds out when it next publishes:
  // the empty change below is not sent and so leaves the count at 2, while the real one brings it
  // to 1.
  EXPECT_EQ(ts->subscriber_count(), 2u);
  ts->notify({});
  EXPECT_EQ(ts->subscriber_count(), 2u);
  ts->notify({.splits = true});
  EXPECT_EQ(ts->subscriber_count(), 1u);
  EXPECT_EQ(kept->try_recv(), Change{.splits = true});
  ASSERT_TRUE(ts.reopen());  // the old store is dropped first
  // With the store gone, recv ends with nullopt; a listener's loop can take that as its signal to
  // stop.
  EXPECT_EQ(kept->recv(), std::nullopt);
}

TEST(StoreTakeover, ARetiredStoreRefusesWritesSoItsSuccessorKeepsTheOnlyClock) {
  TempStore ts;
  ASSERT_TRUE(put(ts, a_task(1)));
  // From here on no write of this store can move the clock row, which is what lets the successor
  // read its final value.
  auto hold = ts->hold_writes();
  ASSERT_TRUE(hold);
  // The writes of the held store wait meanwhile, so the successor reads the final clock row.
  auto database = ts.open_database();
  ASSERT_TRUE(database);
  auto successor = Store::open_with_clock(std::move(*database), ts.clock());
  ASSERT_TRUE(successor);
  // The write may start before or after the retirement. In the first case it waits for the hold
  // and is then refused, in the second it is refused at once, so the outcome does not depend on
  // timing.
  std::thread waiting([&] {
    auto refused = put(ts, a_task(2));
    ASSERT_FALSE(refused);
    EXPECT_EQ(message(refused.error()), "store is closed");
  });
  // Retire before letting go. In the other order the waiting write could slip in between and use
  // the old clock after the successor had read its starting stamp.
  hold->retire();
  hold.reset();
  waiting.join();

  Snapshot before = snapshot(ts);
  EXPECT_EQ(put(ts, a_task(3)).error().code, Code::Closed);
  EXPECT_EQ(snapshot(ts), before) << "nothing written";
  EXPECT_EQ(store::task(ts.store(), test_id(1))->title, "Buy milk") << "reads go on";

  Hlc retired_last = ts->last_hlc().value();
  auto stamp = successor->write([&](Writer &w) -> std::expected<Hlc, StoreError> {
    if (auto done = w.put(a_task(4).to_record(w.stamp())); !done) return std::unexpected(done.error());
    return w.stamp();
  });
  ASSERT_TRUE(stamp);
  // Both stores share a wall clock that stands still, so a successor that had not read the stored
  // stamp would give out the same one again, and the two would be equal.
  EXPECT_GT(*stamp, retired_last);
}

TEST(StoreTakeover, DroppingAHoldLetsTheWritesGoOn) {
  TempStore ts;
  std::optional<Store::WriteHold> hold = ts->hold_writes();
  ASSERT_TRUE(hold);
  std::thread writer([&] { EXPECT_TRUE(put(ts, a_task(1))); });
  // Dropped without retire, the hold only ends the wait: the writer thread goes on and the store
  // keeps taking writes.
  hold.reset();
  writer.join();
  EXPECT_TRUE(put(ts, a_task(2)));
  EXPECT_EQ(ts->outbox_len(), 2u);
}

TEST(StoreClose, FinishesTheWriteAndTheReadInProgressThenLeavesTheFileWholeWithoutALog) {
  TempStore ts;
  ASSERT_TRUE(put(ts, a_task(1)));
  const std::filesystem::path wal = ts.file().string() + "-wal";
  const std::filesystem::path shm = ts.file().string() + "-shm";
  // Checked now so that its absence at the end is known to come from close, not from a store that
  // keeps no log.
  ASSERT_TRUE(std::filesystem::exists(wal));

  // A write and a read, each stopped halfway until the test lets it go on.
  std::promise<void> writing, reading, finish_write, finish_read;
  std::thread writer([&] {
    // writing tells the test that the operation is running, and finish_write lets it go on. The
    // put comes after the wait, so the write still has all its work to do when the close may
    // already have begun.
    EXPECT_TRUE(ts->write([&](Writer &w) {
      writing.set_value();
      finish_write.get_future().wait();
      return w.put(a_task(2).to_record(w.stamp()));
    }));
  });
  std::thread reader([&] {
    EXPECT_TRUE(ts->read([&](Connection &) -> std::expected<void, StoreError> {
      reading.set_value();
      finish_read.get_future().wait();
      return {};
    }));
  });
  writing.get_future().wait();
  reading.get_future().wait();
  // Runs on a thread of its own because close waits for the read in progress; called here, it
  // would block before the test could let that read finish.
  std::thread closer([&] { EXPECT_TRUE(ts->close()); });
  finish_write.set_value();
  writer.join();
  // Writes stop first; the pool then waits for the read's connection.
  auto nothing = [](Writer &) -> std::expected<void, StoreError> { return {}; };
  while (ts->write(nothing) != std::unexpected(StoreError::of(Code::Closed))) std::this_thread::yield();
  finish_read.set_value();
  reader.join();
  closer.join();

  // SQLite moves the log into the main file and removes both side files when the last connection
  // closes cleanly, so their absence shows that no connection was left open.
  EXPECT_FALSE(std::filesystem::exists(wal));
  EXPECT_FALSE(std::filesystem::exists(shm));
  // After the close, writes and reads fail differently: the store itself refuses a write with
  // Closed, while a read gets no connection and reports a Storage error.
  EXPECT_EQ(put(ts, a_task(3)).error().code, Code::Closed);
  EXPECT_EQ(store::task(ts.store(), test_id(1)).error().code, Code::Storage) << "the pool lends no more";
  EXPECT_TRUE(ts->close()) << "a second close does nothing";

  ASSERT_TRUE(ts.reopen());
  // Task 2 is the write that was halfway when the close began, and it was kept whole. Task 3 came
  // after the close and was never stored.
  EXPECT_EQ(store::task(ts.store(), test_id(2))->title, "Buy milk");
  EXPECT_EQ(store::task(ts.store(), test_id(3)).error().code, Code::Missing);
}

TEST(StoreError, ShowsTheTextsOfEachVariantAndKeepsItsCause) {
  struct Case {
    StoreError error;
    std::string_view text;
  };
  const Case cases[] = {
      {StoreError::sqlite(SqliteError{SqliteCategory::DatabaseBusy}),
       "database error: sqlite error code Some(DatabaseBusy)"},
      {StoreError::sqlite(SqliteError{SqliteCategory::NotADatabase}),
       "database key is wrong or the file is not a Gornbrim database"},
      {StoreError::storage({StorageError::Code::Pool}), "database connection pool failed"},
      {StoreError::invalid({ValidationError::Code::Blank, "title"}), "invalid input: title must not be blank"},
      {StoreError::unreadable(DecodeError::wrong_kind(RecordKind::Task, RecordKind::List)),
       "stored record is unreadable: record is a List, expected Task"},
      {StoreError::bad_encoding({codec::CodecError::Code::Decode}), "stored record has an unreadable encoding"},
      {StoreError::of(Code::Missing), "not found"},
      {StoreError::rebalance(SortKeyError::NeedsRebalance), "sort keys need rebalancing"},
      {StoreError::of(Code::Clock), "clock error"},
      {StoreError::of(Code::Recurrence), "recurrence error"},
      {StoreError::of(Code::InjectedFault), "injected fault"},
      {StoreError::of(Code::RolledBack), "record version rolled back"},
      {StoreError::of(Code::NotSignedIn), "not signed in"},
      {StoreError::of(Code::OtherAccount), "this device holds another account's data"},
      {StoreError::of(Code::Closed), "store is closed"},
  };
  for (const Case &c : cases) EXPECT_EQ(message(c.error), c.text);

  // The cases are picked by their position in the table, so a row added in the middle shifts these
  // numbers: 0 is the busy database, 1 the wrong key, 3 the blank title, 6 the missing record and
  // 7 the rebalance.
  EXPECT_EQ(cause(cases[0].error), StoreErrorCause(SqliteError{SqliteCategory::DatabaseBusy}));
  EXPECT_EQ(cause(cases[1].error), std::nullopt);  // a wrong key has no SQLite error beneath
  EXPECT_EQ(cause(cases[3].error), StoreErrorCause(ValidationError{ValidationError::Code::Blank, "title"}));
  // The cause is kept even where the text does not show it: "sort keys need rebalancing" says
  // nothing of a SortKeyError beneath.
  EXPECT_EQ(cause(cases[7].error), StoreErrorCause(SortKeyError::NeedsRebalance));
  EXPECT_EQ(cause(cases[6].error), std::nullopt);
}

TEST(StoreOutbox, CountsTheRecordsWaitingToBePushed) {
  TempStore ts;
  EXPECT_EQ(ts->outbox_len(), 0u);
  // Three writes but two records: the second write of task 1 finds it already in the outbox.
  for (std::uint8_t n : {1, 2, 1}) ASSERT_TRUE(put(ts, a_task(n)));
  EXPECT_EQ(ts->outbox_len(), 2u);
}

}  // namespace store_test
}  // namespace gornbrim
