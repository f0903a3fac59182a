// Helpers the sync-state and joining tests of the store share: vault rows, sign-in, records
// marked as the server's, and the whole state of the sync tables to compare before and after
// a refused call.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/domain/codec.h"
#include "core/domain/list.h"
#include "core/domain/task.h"
#include "core/storage/join.h"
#include "core/storage/store.h"
#include "core/storage/sync_support.h"
#include "core/storage/task_store_fixture.h"
#include "tests/support/temp_store.h"

namespace gornbrim::testing {

inline VaultId vault_id(std::uint8_t n) {
  VaultId id{};
  id.fill(n);
  return id;
}

// A session of vault `n`; its keys and tokens carry `n` too.
inline VaultRow vault_row(std::uint8_t n) {
  VaultRow row;
  row.server_url = "https://sync.example";
  row.email = "user" + std::to_string(n) + "@example.com";
  row.vault_id = vault_id(n);
  row.device_id.fill(static_cast<std::uint8_t>(n + 100));
  for (auto &b : row.master_key.bytes()) b = n;
  for (auto &b : row.device_key.bytes()) b = static_cast<std::uint8_t>(n + 1);
  row.access_token = sync_support::secret_text("access-" + std::to_string(n));
  row.refresh_token = sync_support::secret_text("refresh-" + std::to_string(n));
  row.keyring_version = 4;
  row.keyring_dirty = false;
  return row;
}

inline void sign_in(TempStore &ts, std::uint8_t vault, std::uint16_t device_index = 1) {
  auto done = store::save_vault(ts.store(), vault_row(vault), device_index);
  ASSERT_TRUE(done) << message(done.error());
}

// Marks the record as accepted by the server at `version`, as a pull or push would.
inline void accept(TempStore &ts, const RecordId &id, std::int64_t version = 1) {
  std::string v = std::to_string(version);
  ASSERT_EQ(
      ts.exec("UPDATE records SET version = " + v + ", max_seen_version = " + v + " WHERE record_id = " + sql_blob(id)),
      SQLITE_OK);
  ASSERT_EQ(ts.exec("DELETE FROM outbox WHERE record_id = " + sql_blob(id)), SQLITE_OK);
}

// Every row of the tables a sync touches, as one text: equal before and after a call that
// must change nothing.
inline std::string sync_tables(TempStore &ts) {
  std::string out;
  for (const char *query :
       {"SELECT group_concat(hex(record_id) || ':' || kind || ':' || hex(data) || ':' || version || ':' || "
        "max_seen_version, ',') FROM (SELECT * FROM records ORDER BY record_id)",
        "SELECT group_concat(hex(record_id) || ':' || enqueued_at, ',') FROM (SELECT * FROM outbox ORDER BY record_id)",
        "SELECT group_concat(hex(id), ',') FROM (SELECT id FROM tasks ORDER BY id)",
        "SELECT group_concat(hex(id), ',') FROM (SELECT id FROM lists ORDER BY id)", "SELECT count(*) FROM task_search",
        "SELECT cursor || ':' || hex(last_hlc) || ':' || device_index || ':' || quote(kept_from_vault) || ':' || "
        "join_pending || ':' || quote(join_hlc) || ':' || quote(join_merge_vault) FROM sync_state",
        "SELECT group_concat(hex(vault_id) || ':' || access_token || ':' || keyring_version || ':' || "
        "quote(pending_master_key), ',') FROM vault",
        "SELECT count(*) FROM list_keys", "SELECT count(*) FROM kept_singletons",
        "SELECT count(*) FROM unknown_records"}) {
    out += ts.value(query);
    out += '\n';
  }
  return out;
}

inline std::string count(TempStore &ts, const std::string &table, const std::string &where = "1") {
  return ts.value("SELECT count(*) FROM " + table + " WHERE " + where);
}

inline std::vector<std::uint8_t> encoded(const Record &record) { return codec::encode_record(record).value(); }

// A task or list record with an exact id, every field stamped at `ms` on node 9 (another
// device).
inline Record task_record(const RecordId &id, const RecordId &list_id, std::string title, std::uint64_t ms) {
  Task task = Task::create(list_id, std::move(title), SortKey::default_key()).value();
  task.id = id;
  return task.to_record(Hlc{.ms = ms, .counter = 0, .node = 9});
}

inline Record list_record(const RecordId &id, std::string name, std::uint64_t ms) {
  List list = List::create(std::move(name), SortKey::default_key()).value();
  list.id = id;
  return list.to_record(Hlc{.ms = ms, .counter = 0, .node = 9});
}

}  // namespace gornbrim::testing
