/*
 * Builds contacts and converts them to and from generic records. Reading checks the kind first and
 * then stops at the first field of a wrong type, so a caller gets a whole contact or one error.
 * Reading and writing name the same four fields, and a name changed in one must change in the
 * other.
 */
#include "core/domain/contact.h"

#include <utility>

namespace gornbrim {

std::expected<Contact, crypto::RandomError> Contact::create(std::string name) {
  auto id = RecordId::new_random();
  if (!id) return std::unexpected(id.error());
  return Contact{.id = *id, .name = std::move(name)};
}

std::expected<Contact, DecodeError> Contact::from_record(const Record &record) {
  if (record.kind != RecordKind::Contact) {
    return std::unexpected(DecodeError::wrong_kind(RecordKind::Contact, record.kind));
  }
  Contact contact{.id = record.id};
  for (auto [field, out] :
       {std::pair{"name", &contact.name}, std::pair{"device", &contact.device}, std::pair{"key", &contact.key}}) {
    // Two layers: the result fails on a wrong type, while the optional inside it is empty for an
    // absent or Null field.
    auto text = record.get_text(field);
    if (!text) return std::unexpected(text.error());
    *out = std::move(*text).value_or("");
  }
  auto deleted = record.get_bool("deleted");
  if (!deleted) return std::unexpected(deleted.error());
  contact.deleted = deleted->value_or(false);
  return contact;
}

Record Contact::to_record(Hlc stamp) const {
  Record record{.id = id, .kind = RecordKind::Contact, .fields = {}};
  record.set("name", name, stamp);
  record.set("device", device, stamp);
  record.set("key", key, stamp);
  record.set("deleted", deleted, stamp);
  return record;
}

std::expected<void, ValidationError> Contact::validate() const { return text::single_line("name", name, 100); }

}  // namespace gornbrim
