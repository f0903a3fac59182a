// seal::open on arbitrary stored records: the input after its first byte is sealed as a record's
// plaintext under fixed secrets, so the identity checks and the record decoder see arbitrary
// bytes. The first byte picks the key (bit 0: the list key, else the settings key) and whether
// the stored record names that list (bit 1). Whatever opens must be bound to where it is stored.
#include <cstdint>
#include <cstdlib>

#include "core/sync/run/seal.h"

using gornbrim::Record;
using gornbrim::RecordId;
using gornbrim::RecordKind;
using gornbrim::UnknownRecord;
using gornbrim::VaultId;
using namespace gornbrim::sync;

namespace {

// The id of the seed documents, so seeds open as far as the identity checks.
constexpr RecordId stored_id{
    RecordId::Bytes{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff}};
constexpr RecordId list_id{
    RecordId::Bytes{0x4c, 0x4c, 0x4c, 0x4c, 0x4c, 0x4c, 0x40, 0x4c, 0x8c, 0x4c, 0x4c, 0x4c, 0x4c, 0x4c, 0x4c, 0x4c}};

const VaultSecrets &fixed_secrets() {
  static const VaultSecrets secrets = [] {
    std::array<std::uint8_t, key_size> master;
    master.fill(0x4d);
    std::array<std::uint8_t, key_size> list;
    list.fill(0x4c);
    Keyring keyring;
    keyring.insert(list_id, KeyId(KeyId::Bytes{0x4c}), ListKey::from_storage(list));
    VaultId vault{};
    vault.fill(0x56);
    return VaultSecrets::create(vault, MasterKey::from_bytes(master), std::move(keyring)).value();
  }();
  return secrets;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  const VaultSecrets &secrets = fixed_secrets();
  const bool list_key = (data[0] & 1) != 0;
  api::StoredRecord stored;
  stored.record_id = stored_id;
  if (data[0] & 2) stored.list_id = list_id;
  stored.key_id = list_key ? KeyId(KeyId::Bytes{0x4c}) : secrets.settings_key_id();
  stored.version = 3;
  stored.seq = 9;
  std::span<const std::uint8_t> plaintext(data + 1, size - 1);
  const std::span<const std::uint8_t, key_size> key =
      list_key ? secrets.keyring().get(stored.key_id)->bytes() : secrets.settings_key().bytes();
  auto blob =
      envelope::seal(key, RecordAad{secrets.vault_id(), stored.record_id, stored.list_id, stored.key_id, 3}, plaintext);
  if (!blob) return 0;  // too large to pad
  stored.blob = Blob(std::move(*blob));

  auto opened = seal::open(secrets, stored);
  if (!opened) return 0;
  if (const auto *record = std::get_if<Record>(&*opened)) {
    const bool in_list = record->kind == RecordKind::List || record->kind == RecordKind::Task;
    if (record->id != stored_id || record->list_id() != stored.list_id || in_list != list_key) std::abort();
  } else {
    const auto &unknown = std::get<UnknownRecord>(*opened);
    if (list_key || stored.list_id || unknown.id != stored_id || unknown.version != 3 ||
        !std::ranges::equal(unknown.data, plaintext)) {
      std::abort();
    }
  }
  return 0;
}
