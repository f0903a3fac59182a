// Two stores of one vault, synced through a server the test plays: it keeps the latest copy
// and version of each record with the sequence number of its last accepted push, answers a
// pull with the latest copy of every record pushed after the cursor, and answers a push on an
// old version with its own copy, as the sync engine sees it.
#include <gtest/gtest.h>

#include <map>

#include "core/storage/sync_store_fixture.h"
#include "core/storage/sync_support.h"
#include "core/storage/tasks.h"

namespace gornbrim {
namespace {

using namespace gornbrim::testing;

class PlayedServer {
 public:
  // One sync of `ts`: every page after its cursor, then the queue in rounds of 200.
  void sync(TempStore &ts) {
    pull(ts);
    push(ts);
  }

  void pull(TempStore &ts) {
    std::uint64_t cursor = store::cursor(ts.store()).value();
    std::vector<Pulled> page;
    for (const auto &[seq, id] : _pushed) {
      if (seq > cursor) page.push_back({_latest[id].first, _latest[id].second});
    }
    auto pulled = store::apply_remote(ts.store(), vault_id(1), page, _seq);
    ASSERT_TRUE(pulled) << message(pulled.error());
  }

  void push(TempStore &ts) {
    for (int round = 0; round < 10; ++round) {
      auto pending = store::pending_pushes(ts.store(), 200).value();
      if (pending.empty()) return;
      for (const Pending &p : pending) {
        auto &[record, version] = _latest[p.record.id];
        if (p.version != version) {
          ++conflicts;
          const Pulled conflict[] = {{record, version}};
          ASSERT_TRUE(store::apply_remote(ts.store(), vault_id(1), conflict, std::nullopt));
          continue;
        }
        record = p.record;
        ++version;
        std::erase_if(_pushed, [&](const auto &entry) { return entry.second == p.record.id; });
        _pushed.emplace(++_seq, p.record.id);
        ASSERT_TRUE(store::mark_pushed(ts.store(), vault_id(1), p.record.id, encoded(p.record), version));
      }
    }
    FAIL() << "the queue did not settle";
  }

  int conflicts = 0;

 private:
  std::map<RecordId, std::pair<Record, std::uint64_t>> _latest;
  std::map<std::uint64_t, RecordId> _pushed;  // the last push of each record, by sequence
  std::uint64_t _seq = 0;
};

TEST(TwoStores, ConvergeFieldByFieldWithTheLaterStampWinning) {
  TempStore a, b;
  b.set_now(a.now() + 100);
  sign_in(a, 1, 1);
  sign_in(b, 1, 2);
  PlayedServer server;
  RecordId list = new_list(a, "Shared");
  RecordId task = new_task(a, list, "Original");
  server.sync(a);
  server.sync(b);
  EXPECT_EQ(stored(b, task, RecordKind::Task), stored(a, task, RecordKind::Task));

  // Different fields on both sides, and the title on both: B writes it later.
  a.set_now(a.now() + 3000);
  b.set_now(b.now() + 4000);
  ASSERT_TRUE(store::update_task(a.store(), task, TaskEdit{.title = "A's title", .notes = "A's notes"}));
  ASSERT_TRUE(store::update_task(b.store(), task, TaskEdit{.title = "B's title", .starred = true}));
  server.sync(a);
  server.sync(b);
  server.sync(a);
  EXPECT_EQ(server.conflicts, 0);
  Record in_a = stored(a, task, RecordKind::Task);
  EXPECT_EQ(in_a, stored(b, task, RecordKind::Task));
  EXPECT_EQ(std::get<std::string>(in_a.fields.at("title").value), "B's title");
  EXPECT_EQ(std::get<std::string>(in_a.fields.at("notes").value), "A's notes");
  EXPECT_EQ(in_a.fields.at("starred").value, FieldValue(true));
  EXPECT_EQ(a->outbox_len().value(), 0u);
  EXPECT_EQ(b->outbox_len().value(), 0u);
  EXPECT_EQ(store::task(a.store(), task).value().title, "B's title") << "the projection follows";

  // B pulls before A pushes and pushes after: the server answers with its copy, which B merges
  // and pushes again on top of it.
  a.set_now(a.now() + 3000);
  b.set_now(b.now() + 3000);
  ASSERT_TRUE(store::update_task(a.store(), task, TaskEdit{.title = "A again"}));
  ASSERT_TRUE(store::update_task(b.store(), task, TaskEdit{.notes = "B's notes"}));
  server.pull(b);
  server.sync(a);
  server.push(b);
  EXPECT_EQ(server.conflicts, 1);
  server.sync(a);
  server.sync(b);
  Record merged = stored(a, task, RecordKind::Task);
  EXPECT_EQ(merged, stored(b, task, RecordKind::Task));
  EXPECT_EQ(std::get<std::string>(merged.fields.at("title").value), "A again");
  EXPECT_EQ(std::get<std::string>(merged.fields.at("notes").value), "B's notes");
}

}  // namespace
}  // namespace gornbrim
