// Store::consistency_problems: a diagnostic read over every record; it repairs nothing.
#include "core/storage/consistency.h"

#include <fmt/format.h>

#include "core/storage/projection.h"
#include "core/storage/sql.h"
#include "core/storage/store.h"

namespace gornbrim::store {

// Walks `records` on one connection, compares the projection each decoded record gives with the
// rows stored for it, and then looks the record up in the outbox. A breach adds a line and the
// walk goes on; a failed read or an unreadable record ends the check with an error and drops the
// lines gathered so far. An empty vector means no breach was found.
std::expected<std::vector<std::string>, StoreError> consistency_problems(const Store &store) {
  auto fail = [](const SqliteError &e) { return std::unexpected(StoreError::sqlite(e)); };
  auto conn = store.database().conn();
  if (!conn) return std::unexpected(StoreError::storage(conn.error()));
  std::vector<std::string> problems;
  {
    auto records = sql::Statement::prepare(**conn, "SELECT record_id, kind, data, version FROM records");
    if (!records) return fail(records.error());
    for (;;) {
      auto found = records->step();
      if (!found) return fail(found.error());
      if (!*found) break;
      auto record_id = records->blob(0);
      if (!record_id) return fail(record_id.error());
      // The value itself is not needed: the read is there so that a kind that cannot be read as an
      // integer fails the check.
      if (auto kind = records->integer(1); !kind) return fail(kind.error());
      auto data = records->blob(2);
      if (!data) return fail(data.error());
      auto version = records->integer(3);
      if (!version) return fail(version.error());

      auto record = codec::decode_record(*data);
      if (!record) return std::unexpected(StoreError::bad_encoding(record.error()));
      auto expected = store::projection(*record);
      if (!expected) return std::unexpected(expected.error());
      auto stored = store::read_projection(**conn, *record);
      if (!stored) return std::unexpected(stored.error());
      if (*expected != *stored) problems.push_back(fmt::format("projection mismatch for {}", record->id.fmt()));

      auto queued = sql::Statement::prepare(**conn, "SELECT 1 FROM outbox WHERE record_id = ?1");
      if (!queued) return fail(queued.error());
      queued->bind_blob(1, *record_id);
      auto in_outbox = queued->step();
      if (!in_outbox) return fail(in_outbox.error());
      // Version 0 marks a record never pushed; one at version 5, say, may be absent from the
      // outbox.
      if (*version == 0 && !*in_outbox) {
        problems.push_back(fmt::format("unpushed record {} missing from outbox", record->id.fmt()));
      }
    }
  }
  // The walk starts from records, so it cannot see rows that have none. Both tables go into one
  // sum: no such list and one such task give 1.
  auto orphans = sql::single_integer(
      **conn,
      "SELECT (SELECT count(*) FROM lists WHERE id NOT IN (SELECT record_id FROM records)) + (SELECT count(*) FROM "
      "tasks WHERE id NOT IN (SELECT record_id FROM records))");
  if (!orphans) return fail(orphans.error());
  if (*orphans > 0) problems.push_back(fmt::format("{} projection rows without a record", *orphans));
  return problems;
}

}  // namespace gornbrim::store
