// The database key: 32 random bytes from the core, kept as base64 text (44 characters) in the
// item "gornbrim.db_key.v1" of the secret store, created on the first start and read at every
// later one. An existing database is never paired with a new key: when the file is there and
// its key is not, loading fails with DatabaseKeyLost and nothing is generated or written.
//
// The key bytes go from loadOrCreate to the core's open call and nowhere else; the caller wipes
// them (assign an empty SecretBytes) once the core has them. Nothing is logged.
// Event-loop thread only; a manager may be dropped while one of its calls is pending.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>

#include "app/src/bridge/codec.h"
#include "app/src/core/install_marker.h"
#include "app/src/core/secret_store.h"
#include "app/src/state/future.h"

namespace brimgorn {

// The database file exists but the unlocked keyring holds no key for it.
class DatabaseKeyLost : public std::runtime_error {
 public:
  DatabaseKeyLost() : std::runtime_error("The database key is missing from secure storage.") {}
};

// The key's item is there but holds no key (not base64 of the standard form).
class BadKeyText : public std::runtime_error {
 public:
  BadKeyText() : std::runtime_error("the stored database key is not valid base64") {}
};

// One copy of the key, shared so that whoever holds it last can wipe it.
using DbKey = std::shared_ptr<bridge::SecretBytes>;

class KeyManager {
 public:
  // 32 fresh random bytes (the core's generateDbKey unless a test says otherwise).
  using Generate = std::function<state::Future<bridge::SecretBytes>()>;

  KeyManager(std::shared_ptr<SecretStore> store, std::shared_ptr<InstallMarker> marker, bool freshInstallCheck,
             Generate generate = {});

  // The key of the database; `databaseExists` tells whether its file is there. Fails with
  // DatabaseKeyLost, with the store's failure (SecretStoreUnavailable, SecretStoreError), with a
  // stored text that is not base64, or with the generator's or the write's failure.
  //
  // With the fresh-install check on and the marker not set, an existing item is replaced by a
  // new key, unless the database file exists: a database is never left without its key.
  state::Future<DbKey> loadOrCreate(bool databaseExists) const;
  // Deletes the key item and its legacy copy.
  state::Future<void> forget() const;

 private:
  state::Future<DbKey> create() const;

  std::shared_ptr<SecretStore> _store;
  std::shared_ptr<InstallMarker> _marker;
  bool _freshInstallCheck;
  Generate _generate;
};

// The key's stored form and back. The decode refuses anything but standard base64 with its
// padding.
bridge::SecretText keyText(const bridge::SecretBytes &key);
bridge::SecretBytes keyFromText(const bridge::SecretText &text);

}  // namespace brimgorn
