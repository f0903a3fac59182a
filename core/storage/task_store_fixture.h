// Helpers the list and task tests of the store share: a store with a few lists and tasks made
// through its own operations, and records put by hand where a test needs exact ids or data
// that no operation would write.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "core/domain/codec.h"
#include "core/storage/store.h"
#include "core/storage/tasks.h"
#include "tests/support/hex.h"
#include "tests/support/temp_store.h"

namespace gornbrim::testing {

inline RecordId new_list(TempStore &ts, std::string name = "Home", const Position &position = Position::end()) {
  auto list = store::create_list(ts.store(), std::move(name), position);
  EXPECT_TRUE(list) << message(list.error());
  return list ? list->id : RecordId{};
}

inline RecordId new_task(TempStore &ts, const RecordId &list_id, std::string title,
                         const std::optional<RecordId> &parent_id = std::nullopt,
                         const Position &position = Position::end()) {
  auto task = store::create_task(ts.store(), list_id, parent_id, std::move(title), position);
  EXPECT_TRUE(task) << message(task.error());
  return task ? task->id : RecordId{};
}

// Stores the records as they are, in one write, without validating them.
inline void put_records(TempStore &ts, const std::vector<Record> &records) {
  auto done = ts->write([&](Writer &w) -> std::expected<void, StoreError> {
    for (const Record &record : records) {
      if (auto put = w.put(record); !put) return put;
    }
    return {};
  });
  ASSERT_TRUE(done) << message(done.error());
}

// The records of views, every field stamped alike (the stamp does not matter to a read).
template <typename View>
std::vector<Record> records_of(std::initializer_list<View> views) {
  std::vector<Record> out;
  for (const View &view : views) out.push_back(view.to_record(Hlc{.ms = 1, .counter = 0, .node = 0}));
  return out;
}

// Replaces a stored record's data by hand, bypassing the write path and its projections: how a
// record that no write would store (one its view cannot read) gets into the table.
inline void overwrite_data(TempStore &ts, const Record &record) {
  std::string hex = to_hex(codec::encode_record(record).value());
  std::erase(hex, ' ');
  ASSERT_EQ(ts.exec("UPDATE records SET data = X'" + hex + "' WHERE record_id = " + sql_blob(record.id)), SQLITE_OK);
}

inline Record stored(TempStore &ts, const RecordId &id, RecordKind kind) {
  auto record = ts->read([&](::gornbrim::Connection &conn) { return store::load(conn, id, kind); });
  EXPECT_TRUE(record) << message(record.error());
  return record ? *record : Record{};
}

// The stamp of one stored field (none when the field is absent: a failure).
inline Hlc stamp_of(TempStore &ts, const RecordId &id, RecordKind kind, std::string_view field) {
  auto record = stored(ts, id, kind);
  auto found = record.fields.find(field);
  EXPECT_NE(found, record.fields.end()) << field;
  return found == record.fields.end() ? Hlc{} : found->second.hlc;
}

inline std::vector<RecordId> ids_of(const std::vector<Task> &tasks) {
  std::vector<RecordId> out;
  for (const Task &task : tasks) out.push_back(task.id);
  return out;
}

}  // namespace gornbrim::testing
