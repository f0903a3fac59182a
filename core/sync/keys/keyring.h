// The keyring: every list key of a vault, as entries of list id, key id and key in the order
// they were added. A list's current key is its last entry; older entries stay so that records
// sealed before a new key was made still open. The keyring travels to the account's other
// devices as one envelope under the master key, whose plaintext is "GBKR", version 0x01, a
// 16-bit big-endian count, then 64 bytes an entry (list id, key id, key). A failed operation
// leaves the keyring unchanged. A plain value, owned by one sync run, not shared between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "core/domain/ids.h"
#include "core/sync/keys/crypto_error.h"
#include "core/sync/keys/envelope.h"
#include "core/sync/keys/keys.h"

namespace gornbrim::sync {

struct KeyringEntry {
  RecordId list_id;
  KeyId key_id;
  ListKey key;  // wiped when the entry is dropped
};

class Keyring {
 public:
  // The largest keyring whose sealed plaintext (7 + 64 × 767 = 49095 bytes) fits the largest
  // padding bucket; create_key stops here.
  static constexpr std::size_t max_created = 767;

  struct Current {
    KeyId key_id;
    const ListKey *key;
  };

  Keyring() = default;
  Keyring(Keyring &&) noexcept = default;
  Keyring &operator=(Keyring &&) noexcept = default;

  // A new random key for the list, now its current one, whatever the list had before. Encrypt
  // when the keyring holds 767 entries or more; Rng.
  std::expected<KeyId, CryptoError> create_key(const RecordId &list_id);

  // The key of the first entry with this id, or null.
  const ListKey *get(const KeyId &key_id) const;
  // The last entry of the list.
  std::optional<Current> current(const RecordId &list_id) const;

  // Adds the entry unless its key id is known already (whatever list that entry is for); then
  // the offered key is dropped and wiped and the answer is false. No limit applies.
  bool insert(const RecordId &list_id, const KeyId &key_id, ListKey key);
  // Inserts every entry of `other` in its order; how many were added.
  std::size_t absorb(Keyring other);

  // The envelope of the keyring under the master key: Encrypt beyond 767 entries (or 65535,
  // the count's limit), Rng.
  std::expected<std::vector<std::uint8_t>, CryptoError> seal(const MasterKey &master, const RecordAad &aad) const;
  // As envelope::open, then Malformed unless the plaintext is "GBKR", 0x01, a count n and exactly
  // n entries. Repeated key ids inside one sealed keyring are kept.
  static std::expected<Keyring, CryptoError> open(const MasterKey &master, const RecordAad &aad,
                                                  std::span<const std::uint8_t> envelope);

  std::size_t size() const { return _entries.size(); }
  const std::vector<KeyringEntry> &entries() const { return _entries; }

 private:
  std::vector<KeyringEntry> _entries;
};

inline void PrintTo(const Keyring &keyring, std::ostream *out) { *out << "Keyring(" << keyring.size() << " entries)"; }

}  // namespace gornbrim::sync
