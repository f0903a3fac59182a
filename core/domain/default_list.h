// The two default lists ("personal" and "work"): those marked by their "default_kind" field,
// and unmarked pairs that one device created together with the default names. The account
// join uses this to fold duplicate default lists. Pure functions; they never fail.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/domain/ids.h"
#include "core/domain/record.h"

namespace gornbrim::default_list {

enum class Kind { Personal, Work };

// "personal", "work": the text a list's "default_kind" field holds.
std::string_view name(Kind kind);
// Exactly "personal" or "work" (letter case matters).
std::optional<Kind> parse(std::string_view text);

// The kind of a live List record whose "default_kind" is set and whose name still carries
// the stamp it was created with (a rename, even back to the same name, ends the mark).
std::optional<Kind> marked(const Record &record);

// Every default list among the records: the marked ones, and unmarked lists with a default
// name, icon "list" and a colour set with the name, paired Personal with Work when one device
// made both (same language, same node, names stamped at most 5 s apart). Sorted by id, then
// kind.
std::vector<std::pair<RecordId, Kind>> defaults(std::span<const Record> records);

// The id in the record's "merged_into" field when it holds an Id.
std::optional<RecordId> merged_into(const Record &record);

}  // namespace gornbrim::default_list
