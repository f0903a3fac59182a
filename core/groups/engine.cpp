/*
 * Creates, saves and restores an Engine: a device name, its signing key and the storage behind its
 * groups. The signing key lives in the storage as well as in the Engine, so a snapshot needs only
 * the device name, the public key and the storage entries, and restoring looks the key up again by
 * its public half. The helpers at the top translate library results into GroupError and lay out
 * the storage keys for the engine's own records.
 */
#include "core/groups/engine.h"

#include <array>
#include <chrono>

#include "core/common/utf8.h"
#include "core/crypto/random.h"
#include "core/groups/engine_parts.h"
#include "core/groups/snapshot.h"

namespace gornbrim::groups {

namespace detail {

std::expected<mls::Group, GroupError> load_group(const mls::Storage &storage, mls::ByteView group_id,
                                                 mls::GroupConfig config) {
  auto group = mls::Group::load(storage, group_id, std::move(config));
  if (group) return std::move(*group);
  // A group missing from the storage is told apart from one that could not be loaded, so callers
  // can treat the two differently.
  return std::unexpected(group.error() == mls::MlsError::WrongGroup ? GroupError::NoSuchGroup : GroupError::Failed);
}

// None for a credential that is not a basic one, as well as for an identity that is not UTF-8.
std::optional<std::string> identity_of(const mls::Credential &credential) {
  const auto *basic = std::get_if<mls::BasicCredential>(&credential.content);
  if (!basic || !utf8::is_valid(basic->identity)) return std::nullopt;
  return std::string(basic->identity.begin(), basic->identity.end());
}

namespace {

Bytes own_key(std::string_view kind, ByteView rest) {
  Bytes out(kind.begin(), kind.end());
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

}  // namespace

// The group id can follow the label without a length because it is the last part of the key.
Bytes staged_key(ByteView group_id) { return own_key("groups/staged/", group_id); }

Bytes sent_prefix(ByteView group_id) {
  Bytes out = own_key("groups/sent/", {});
  const auto n = static_cast<std::uint32_t>(group_id.size());
  // The id's length, as 4 bytes big-endian, keeps one group's prefix from matching another's keys.
  // Without it, the prefix for id "a" would also match the keys of "ab"; with it, they differ at
  // 00 00 00 01 against 00 00 00 02. Changing this layout would orphan stored entries.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(n >> shift));
  out.insert(out.end(), group_id.begin(), group_id.end());
  return out;
}

Bytes sent_key(ByteView group_id, ByteView digest) {
  Bytes out = sent_prefix(group_id);
  out.insert(out.end(), digest.begin(), digest.end());
  return out;
}

Bytes departed_key(ByteView group_id) { return own_key("groups/departed/", group_id); }

}  // namespace detail

CredentialWithKey credential(ByteView identity, ByteView signature_key) {
  return CredentialWithKey{mls::Credential{mls::BasicCredential{Bytes(identity.begin(), identity.end())}},
                           Bytes(signature_key.begin(), signature_key.end())};
}

std::uint64_t Engine::system_clock() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

// The credential is built from the members, since the parameters have already been moved from.
// Members are initialized in the order of their declaration, so `_device` and `_signer` must stay
// declared before `_credential`.
Engine::Engine(std::string device, mls::SigningKey signer, std::unique_ptr<EngineStorage> storage, Clock clock)
    : _device(std::move(device)),
      _signer(std::move(signer)),
      _credential(credential(ByteView(reinterpret_cast<const std::uint8_t *>(_device.data()), _device.size()),
                             _signer.public_key())),
      _storage(std::move(storage)),
      _clock(std::move(clock)) {}

Engine::Engine(Engine &&) noexcept = default;
Engine &Engine::operator=(Engine &&) noexcept = default;
Engine::~Engine() = default;

std::expected<Engine, GroupError> Engine::create(std::string device, Clock clock) {
  return detail::catching(GroupError::Failed, [&]() -> std::expected<Engine, GroupError> {
    crypto::KeyBox<crypto::ed25519::seed_size> seed;
    if (!crypto::random_bytes(seed.bytes())) return std::unexpected(GroupError::Failed);
    mls::SigningKey signer = mls::SigningKey::from_seed(seed.bytes());
    auto storage = std::make_unique<EngineStorage>();
    // Must happen before the first snapshot: restore finds the signer only through the stored
    // entries.
    mls::store_signature_key(*storage, signer);
    return Engine(std::move(device), std::move(signer), std::move(storage), std::move(clock));
  });
}

std::expected<Engine, GroupError> Engine::restore(ByteView snapshot, Clock clock) {
  return detail::catching(GroupError::State, [&]() -> std::expected<Engine, GroupError> {
    auto read = read_snapshot(snapshot);
    if (!read) return std::unexpected(read.error());
    auto storage = std::make_unique<EngineStorage>();
    // The storage has to be filled before the signer is loaded from it below.
    for (const StorageEntry &e : read->values) storage->put(e.key.span(), e.value.span());
    read->values.clear();
    auto signer = mls::load_signature_key(*storage, read->public_key);
    // Both layers are checked: the lookup itself may fail, or it may succeed without finding a key
    // for that public key.
    if (!signer || !*signer) return std::unexpected(GroupError::State);
    return Engine(std::move(read->device), std::move(**signer), std::move(storage), std::move(clock));
  });
}

std::expected<crypto::SecretBuffer, GroupError> Engine::snapshot() const {
  return detail::catching(GroupError::State, [&]() -> std::expected<crypto::SecretBuffer, GroupError> {
    auto entries = storage_values(*_storage);
    if (!entries) return std::unexpected(entries.error());
    return write_snapshot(_device, _signer.public_key(), std::move(*entries));
  });
}

Bytes Engine::identity_key() const { return Bytes(_signer.public_key().begin(), _signer.public_key().end()); }

mls::GroupConfig Engine::config() const {
  mls::GroupConfig c;
  c.window = mls::RatchetWindow{5, 1000};
  c.past_epochs = 5;
  c.resumption_psks = 0;
  c.padding = 0;
  c.public_handshakes = false;
  c.ratchet_tree_in_welcome = true;
  // A leaf whose identity is no UTF-8 text would make `members` fail for good: it never enters.
  c.credential_valid = [](const mls::Credential &credential, ByteView) {
    return detail::identity_of(credential).has_value();
  };
  c.clock = _clock;
  return c;
}

}  // namespace gornbrim::groups
