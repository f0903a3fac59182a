/*
 * Lists, saves and deletes contacts on top of the store's `read` and `write`. The listing filters
 * and sorts in memory, since the order depends on a lower-cased key made here and not in SQL.
 * Saving and deleting each do all their work on records inside a single `write` call, and a
 * failure at any step is returned to the caller.
 */
#include "core/storage/contacts.h"

#include <algorithm>
#include <string>
#include <utility>

#include "core/domain/lowercase.h"
#include "core/storage/internal/rows.h"
#include "core/storage/store.h"

namespace gornbrim::store {

std::expected<std::vector<Contact>, StoreError> contacts(const Store &store) {
  return store.read([](Connection &conn) -> std::expected<std::vector<Contact>, StoreError> {
    // Each key is made once, not once per comparison.
    std::vector<std::pair<std::string, Contact>> keyed;
    auto done = each_row(conn, "SELECT data FROM records WHERE kind = 6", {},
                         [&](const sql::Statement &row) -> std::expected<void, StoreError> {
                           auto record = read_record(row, 0);
                           if (!record) return std::unexpected(record.error());
                           auto contact = Contact::from_record(*record);
                           // An empty success skips this row and lets the listing go on, whereas
                           // the decoding error above ends it.
                           if (!contact || contact->deleted) return {};
                           // Made before the contact is moved away. By key "anna" sorts before
                           // "Bob"; by raw bytes "Bob" would come first.
                           std::string key = text::lower(contact->name);
                           keyed.emplace_back(std::move(key), std::move(*contact));
                           return {};
                         });
    if (!done) return std::unexpected(done.error());
    // std::string compares bytes as unsigned values, as the keys must be compared.
    std::ranges::stable_sort(keyed, {}, &std::pair<std::string, Contact>::first);
    std::vector<Contact> out;
    out.reserve(keyed.size());
    for (auto &[key, contact] : keyed) out.push_back(std::move(contact));
    return out;
  });
}

std::expected<void, StoreError> save_contact(Store &store, const Contact &contact) {
  if (auto valid = contact.validate(); !valid) return std::unexpected(StoreError::invalid(valid.error()));
  return store.write([&](Writer &w) { return put_merged(w, contact.to_record(w.stamp())); });
}

std::expected<void, StoreError> delete_contact(Store &store, const RecordId &id) {
  return store.write([&](Writer &w) -> std::expected<void, StoreError> {
    auto record = load(w.connection(), id, RecordKind::Contact);
    if (!record) return std::unexpected(record.error());
    // Only this field takes a new stamp; the others go back with the stamps they were loaded with.
    record->set("deleted", true, w.stamp());
    return w.put(*record);
  });
}

}  // namespace gornbrim::store
