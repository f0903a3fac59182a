// The store's contacts: ordinary synced records of kind Contact, listed by name, saved by a
// field-wise merge and deleted by a tombstone (the record stays, for sync and a later save).
// Thread-safe as the store is.
#pragma once

#include <expected>
#include <vector>

#include "core/domain/contact.h"
#include "core/domain/ids.h"
#include "core/storage/store_error.h"

namespace gornbrim {
class Store;
}  // namespace gornbrim

namespace gornbrim::store {

// The live contacts, ordered by their names lower-cased (full Unicode mapping) and compared as
// UTF-8 bytes; equal keys keep the order the unordered query returned. A record that does not
// read as a contact (a field of the wrong type from another device) is left out, so it cannot
// hide every other contact; one that does not decode fails the listing. Reads only.
std::expected<std::vector<Contact>, StoreError> contacts(const Store &store);

// Validates (the first failure is "invalid input: …", nothing locked), then writes all four
// fields with one stamp, merged into the stored record of its id: a save with `deleted` false
// brings a deleted contact back, and fields the stored record alone has stay. "not found"
// when a record of another kind holds the id.
std::expected<void, StoreError> save_contact(Store &store, const Contact &contact);

// Marks the contact deleted, every other field as stored. "not found" when no contact has the
// id. Deleting a deleted contact writes the mark again.
std::expected<void, StoreError> delete_contact(Store &store, const RecordId &id);

}  // namespace gornbrim::store
