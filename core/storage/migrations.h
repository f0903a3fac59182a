// The schema as an ordered list of migrations, and the runner that brings a database up to the
// latest of them. The runner keeps one history row per applied migration (version, name, time,
// checksum); it refuses a history that holds a version it does not embed, or a version whose
// checksum differs from the embedded script, before it changes anything. Each migration runs
// in a transaction of its own with its history row, so a failure keeps those before it.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace gornbrim {

struct Migration {
  std::string_view name;  // "V<version>__<word>", as "V1__initial"
  std::string_view sql;   // a batch of statements
};

// The migrations of the database, in version order. A shipped script never changes:
// an edit would make every existing database refuse to open.
std::span<const Migration> migrations();

enum class MigrationError { BadName, Divergent, Missing, Failed };
std::string_view message(MigrationError e);

// The version in a migration's name, or nothing when the name has another form.
std::optional<std::int64_t> migration_version(std::string_view name);
// Lowercase hex SHA-256 of the name, a line feed and the script.
std::string migration_checksum(const Migration &migration);

// Applies, in ascending version order, every migration of `list` that the history lacks, and
// returns how many it applied. `now_ms` stamps the history rows. Nothing is changed when none is
// left to apply.
std::expected<std::size_t, MigrationError> migrate(sqlite3 *db, std::span<const Migration> list,
                                                   const std::function<std::int64_t()> &now_ms);

// A migration that an earlier build ran and this one does not hold. Every build of the schema
// must be able to open every file of it, so its history row goes; what it made stays.
struct RetiredMigration {
  std::int64_t version;
  std::string_view name;
  std::string_view checksum;  // of the script as it shipped (migration_checksum)
};

// The retired migrations: "V12__task_indexes", whose indexes are now made at open
// (`unversioned_indexes`).
std::span<const RetiredMigration> retired_migrations();

// Takes out of the history every row that matches a retired migration in version, name and
// checksum, and runs `keep` (statements that keep what they made), all in one transaction; how
// many rows it took out. Nothing is changed when no row matches (or no history exists yet); a
// row of the same version that differs stays, for `migrate` to refuse.
std::expected<std::size_t, MigrationError> retire(sqlite3 *db, std::span<const RetiredMigration> retired,
                                                  std::string_view keep);

// Indexes outside the history, each "CREATE INDEX IF NOT EXISTS": the task reads that would
// otherwise visit every task row (subtasks and the walks below a task, open tasks counted per
// list, a list's latest completed tasks), the push queue's oldest entries, which a sync
// takes 200 at a time however long the queue, and the focus sessions and habits, which the
// world and the statistics read whole beside thousands of tasks. Made at every open after the
// migrations.
std::string_view unversioned_indexes();

// Tables outside the history, each "CREATE TABLE IF NOT EXISTS", so that every build of the
// schema's eleven migrations still opens the file: the ids of the master keys this device has
// held in each vault, and the newest keyring a pull named under a master key the device lacks
// (sync_support.h). A build without them leaves them alone; each row names its vault. With them
// the indexes that keep the log of refused records at one row per record and reason, its oldest
// rows found first. Made at every open after the migrations.
std::string_view unversioned_tables();

}  // namespace gornbrim
