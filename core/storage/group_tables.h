// The device-local state of bill-sharing groups, in four tables no record touches and sync
// never carries: the group engine's snapshot with the relay cursor (mls_state), this device's
// groups (group_local), the log of group messages (group_log) and the task made for each
// payment request (group_tasks). Thread-safe as the store is.
//
// Reads take a pooled connection and no lock. Each write is one statement inside a
// `Store::write` (clock lock, one stamp, "BEGIN IMMEDIATE", last_hlc, COMMIT): the clock and
// last_hlc advance as for a record write, a failure rolls back and leaves both as they were,
// and nothing is published, since no record changes. Each write also exists over a `Writer`,
// so that several go into one write of the caller's. No write reports how many rows changed,
// and none fails with "not found".
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain/ids.h"
#include "core/storage/store_error.h"

namespace gornbrim {
class Store;
class Writer;
}  // namespace gornbrim

namespace gornbrim::store {

// The engine's snapshot (opaque bytes) and the last relay sequence number fetched.
struct MlsState {
  std::vector<std::uint8_t> snapshot;
  std::int64_t cursor = 0;
  bool operator==(const MlsState &) const = default;
};

struct GroupMessage {
  std::string sender;
  std::string body;
  bool operator==(const GroupMessage &) const = default;
};

// Reads.

// None until the first snapshot is saved.
std::expected<std::optional<MlsState>, StoreError> mls_state(const Store &store);
// The groups not left, in byte order of their ids.
std::expected<std::vector<std::string>, StoreError> local_groups(const Store &store);
// The group's messages by sequence number; empty for a group without any.
std::expected<std::vector<GroupMessage>, StoreError> group_messages(const Store &store, std::string_view group_id);
// The task linked to a request key (a bill's id, ":" and a device, formed by the caller); none
// without a link, or for a stored value that is not 16 bytes.
std::expected<std::optional<RecordId>, StoreError> group_task(const Store &store, std::string_view request_key);

// Writes.

// Creates the snapshot's row with cursor 0, or replaces the snapshot and keeps the cursor.
std::expected<void, StoreError> save_mls_state(Store &store, std::span<const std::uint8_t> snapshot);
std::expected<void, StoreError> save_mls_state(Writer &writer, std::span<const std::uint8_t> snapshot);
// Sets the cursor, lower or higher; before the first snapshot it is lost (and succeeds).
std::expected<void, StoreError> save_group_cursor(Store &store, std::int64_t cursor);
std::expected<void, StoreError> save_group_cursor(Writer &writer, std::int64_t cursor);
// Lists the group. A group left before is listed again: a member may add this device back.
std::expected<void, StoreError> add_local_group(Store &store, std::string_view group_id);
std::expected<void, StoreError> add_local_group(Writer &writer, std::string_view group_id);
// Sets or overwrites when the device left (ms since the Unix epoch, as given); an unknown
// group changes nothing.
std::expected<void, StoreError> mark_group_left(Store &store, std::string_view group_id, std::int64_t left_at);
std::expected<void, StoreError> mark_group_left(Writer &writer, std::string_view group_id, std::int64_t left_at);
// Appends a message; a sequence number the group has already keeps its first message.
std::expected<void, StoreError> add_group_message(Store &store, std::string_view group_id, std::int64_t seq,
                                                  std::string_view sender, std::string_view body);
std::expected<void, StoreError> add_group_message(Writer &writer, std::string_view group_id, std::int64_t seq,
                                                  std::string_view sender, std::string_view body);
// Links the request key to the task, replacing an earlier link.
std::expected<void, StoreError> set_group_task(Store &store, std::string_view request_key, const RecordId &task_id);
std::expected<void, StoreError> set_group_task(Writer &writer, std::string_view request_key, const RecordId &task_id);
// Removes the link, when there is one.
std::expected<void, StoreError> clear_group_task(Store &store, std::string_view request_key);
std::expected<void, StoreError> clear_group_task(Writer &writer, std::string_view request_key);

}  // namespace gornbrim::store
