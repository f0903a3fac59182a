// The contact view of a record of kind Contact: a person the user shares bills with, by display
// name, and once the two devices are connected, the other device's identity and public key
// (opaque texts here). Plain value; pure functions, any thread.
#pragma once

#include <expected>
#include <string>

#include "core/crypto/random.h"
#include "core/domain/errors.h"
#include "core/domain/ids.h"
#include "core/domain/record.h"

namespace gornbrim {

struct Contact {
  RecordId id{};
  std::string name{};    // as the caller gave it, not trimmed
  std::string device{};  // empty until connected
  std::string key{};     // hexadecimal, as the connection card carries it; empty until connected
  bool deleted = false;

  // A new contact with a fresh random version-4 id, no device or key. Does not validate.
  static std::expected<Contact, crypto::RandomError> create(std::string name);

  // Does not validate: a synced contact whose name breaks the rules still reads. An absent or
  // Null field reads as empty (false for "deleted"); WrongType for another value.
  static std::expected<Contact, DecodeError> from_record(const Record &record);

  // "name", "device", "key" and "deleted", always all four, each stamped with `stamp`.
  Record to_record(Hlc stamp) const;

  // The name is one line of at most 100 characters; device and key are not checked.
  std::expected<void, ValidationError> validate() const;

  bool operator==(const Contact &) const = default;
};

}  // namespace gornbrim
