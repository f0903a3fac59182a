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

}  // namespace gornbrim
