/*
 * Keeps list keys in one vector whose order carries meaning: new entries go to the end, and the
 * current key of a list is found by searching from the back. create_key and insert are the two
 * ways to add a single entry, and absorb merges through insert so that known key ids are skipped.
 * seal writes the vector into an envelope in a fixed layout and open reads it back entry by entry,
 * so a change to the layout has to be made in both.
 */
#include "core/sync/keys/keyring.h"

#include <algorithm>
#include <array>

namespace gornbrim::sync {
namespace {

constexpr std::array<std::uint8_t, 4> magic = {'G', 'B', 'K', 'R'};
constexpr std::uint8_t format_version = 0x01;
// 4 bytes of magic, 1 of version and 2 of count.
constexpr std::size_t header_size = 7;
// 16 bytes of list id, 16 of key id and 32 of key.
constexpr std::size_t entry_size = 64;
constexpr std::size_t max_count = 0xFFFF;

}  // namespace

// Id and key are both generated before the vector is touched, so a failure of either leaves the
// keyring as it was.
std::expected<KeyId, CryptoError> Keyring::create_key(const RecordId &list_id) {
  if (_entries.size() >= max_created) return std::unexpected(CryptoError::Encrypt);
  auto key_id = KeyId::generate();
  if (!key_id) return std::unexpected(key_id.error());
  auto key = ListKey::generate();
  if (!key) return std::unexpected(key.error());
  _entries.push_back({list_id, *key_id, std::move(*key)});
  return *key_id;
}

// The pointer leads into the vector: adding an entry may reallocate it and leave the pointer
// dangling. The same holds for the key in Current.
const ListKey *Keyring::get(const KeyId &key_id) const {
  auto it = std::ranges::find(_entries, key_id, &KeyringEntry::key_id);
  return it == _entries.end() ? nullptr : &it->key;
}

std::optional<Keyring::Current> Keyring::current(const RecordId &list_id) const {
  auto it = std::ranges::find(_entries.rbegin(), _entries.rend(), list_id, &KeyringEntry::list_id);
  if (it == _entries.rend()) return std::nullopt;
  return Current{it->key_id, &it->key};
}

bool Keyring::insert(const RecordId &list_id, const KeyId &key_id, ListKey key) {
  if (get(key_id) != nullptr) return false;  // `key` is wiped as it goes out of scope
  _entries.push_back({list_id, key_id, std::move(key)});
  return true;
}

// A key id repeated within `other` is added and counted once, since insert already sees the first
// one. Added entries land at the end and so become current for their lists.
std::size_t Keyring::absorb(Keyring other) {
  std::size_t added = 0;
  for (KeyringEntry &entry : other._entries) {
    if (insert(entry.list_id, entry.key_id, std::move(entry.key))) ++added;
  }
  return added;
}

std::expected<std::vector<std::uint8_t>, CryptoError> Keyring::seal(const MasterKey &master,
                                                                    const RecordAad &aad) const {
  // Guards the two-byte count. From 768 entries up to this limit, the refusal comes from the
  // envelope's padding instead.
  if (_entries.size() > max_count) return std::unexpected(CryptoError::Encrypt);
  std::size_t size = header_size + entry_size * _entries.size();
  // Written straight into the envelope: no plaintext buffer of its own.
  return envelope::seal_written(master.bytes(), aad, size, [this](std::span<std::uint8_t> out) {
    // The writes must add up to exactly `size`. The count goes high byte first: 767 is 0x02FF,
    // written as 02 FF.
    auto at = std::copy(magic.begin(), magic.end(), out.begin());
    *at++ = format_version;
    *at++ = static_cast<std::uint8_t>(_entries.size() >> 8);
    *at++ = static_cast<std::uint8_t>(_entries.size());
    for (const KeyringEntry &entry : _entries) {
      at = std::copy(entry.list_id.bytes().begin(), entry.list_id.bytes().end(), at);
      at = std::copy(entry.key_id.bytes().begin(), entry.key_id.bytes().end(), at);
      at = std::copy(entry.key.bytes().begin(), entry.key.bytes().end(), at);
    }
  });
}

std::expected<Keyring, CryptoError> Keyring::open(const MasterKey &master, const RecordAad &aad,
                                                  std::span<const std::uint8_t> envelope) {
  auto opened = envelope::open(master.bytes(), aad, envelope);
  if (!opened) return std::unexpected(opened.error());
  std::span<const std::uint8_t> plaintext = opened->span();
  // The length test comes first, so that neither the magic comparison nor plaintext[4] reads past
  // a short plaintext.
  if (plaintext.size() < header_size || !std::equal(magic.begin(), magic.end(), plaintext.begin()) ||
      plaintext[4] != format_version) {
    return std::unexpected(CryptoError::Malformed);
  }
  std::size_t count = std::size_t{plaintext[5]} << 8 | plaintext[6];
  // Requires an exact length, 71 bytes for a count of 1. The loop below relies on it: whole
  // entries only, so each subspan stays in range and the last one ends empty.
  if (plaintext.size() != header_size + entry_size * count) return std::unexpected(CryptoError::Malformed);

  Keyring keyring;
  keyring._entries.reserve(count);
  for (auto entry = plaintext.subspan(header_size); !entry.empty(); entry = entry.subspan(entry_size)) {
    RecordId::Bytes list_id;
    KeyId::Bytes key_id;
    std::copy_n(entry.begin(), 16, list_id.begin());
    std::copy_n(entry.begin() + 16, 16, key_id.begin());
    // Appended directly and not through insert, which would drop repeated key ids; what was opened
    // therefore seals back to the same plaintext.
    keyring._entries.push_back(
        {RecordId(list_id), KeyId(key_id), ListKey(crypto::KeyBox<key_size>::copy_of(entry.subspan<32, key_size>()))});
  }
  return keyring;  // the plaintext buffer is wiped as it goes
}

}  // namespace gornbrim::sync
