/*
 * Keeps entries in an ordered map and turns signature keys and KeyPackages into versioned records
 * and back. A record's key is a text prefix for its kind followed by its identifier, so one kind
 * sorts together and can be listed by prefix. Loading decodes the value through a Reader, then
 * checks that the result matches the identifier asked for. An absent entry gives an empty
 * optional, an unreadable one an error.
 */
#include "core/mls/storage.h"

#include <algorithm>

namespace gornbrim::mls {
namespace {

// First byte of both record kinds. Raising it makes entries already stored fail with
// UnsupportedVersion unless the decoders also accept the old value.
constexpr std::uint8_t version = 1;

Bytes prefixed(std::string_view prefix, ByteView rest) {
  Bytes out(prefix.begin(), prefix.end());
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

}  // namespace

// Returns a copy, so the result outlives a later put or erase. A stored empty value gives an empty
// buffer, not nullopt.
std::optional<crypto::SecretBuffer> MemoryStorage::get(ByteView key) const {
  auto it = _entries.find(Bytes(key.begin(), key.end()));
  if (it == _entries.end()) return std::nullopt;
  crypto::SecretBuffer out;
  out.append(it->second.span());
  return out;
}

void MemoryStorage::put(ByteView key, ByteView value) {
  crypto::SecretBuffer v;
  v.append(value);
  _entries.insert_or_assign(Bytes(key.begin(), key.end()), std::move(v));
}

void MemoryStorage::erase(ByteView key) { _entries.erase(Bytes(key.begin(), key.end())); }

std::vector<Bytes> MemoryStorage::keys(ByteView prefix) const {
  std::vector<Bytes> out;
  // Keys sharing a prefix are contiguous in the map's order, so the scan starts at the first key
  // not below the prefix and stops at the first mismatch. The size test comes first because
  // std::equal reads prefix.size() bytes of the key.
  for (auto it = _entries.lower_bound(Bytes(prefix.begin(), prefix.end())); it != _entries.end(); ++it) {
    if (it->first.size() < prefix.size() || !std::equal(prefix.begin(), prefix.end(), it->first.begin())) break;
    out.push_back(it->first);
  }
  return out;
}

namespace storage_key {
Bytes group(ByteView group_id) { return prefixed("mls/group/", group_id); }
Bytes key_package(ByteView ref) { return prefixed("mls/key_package/", ref); }
Bytes signature_key(std::uint16_t scheme, ByteView public_key) {
  Bytes out = prefixed("mls/signature_key/", {});
  // The scheme takes exactly two bytes, high byte first: ed25519 gives 08 07, then the public key.
  out.push_back(static_cast<std::uint8_t>(scheme >> 8));
  out.push_back(static_cast<std::uint8_t>(scheme));
  out.insert(out.end(), public_key.begin(), public_key.end());
  return out;
}
}  // namespace storage_key

void store_signature_key(Storage &storage, const SigningKey &key) {
  Writer w;
  w.u8(version);
  // Only the seed is stored; loading derives the public key from it again.
  w.opaque(key.seed());
  storage.put(storage_key::signature_key(storage_key::ed25519, key.public_key()), w.finish_secret().span());
}

std::expected<std::optional<SigningKey>, MlsError> load_signature_key(const Storage &storage, ByteView public_key) {
  auto value = storage.get(storage_key::signature_key(storage_key::ed25519, public_key));
  if (!value) return std::optional<SigningKey>{};
  Reader r(value->span());
  // Reader keeps its first error, so an empty value still reports the failed read and not the
  // version. The reads that follow a failure are harmless, and finish() catches them all.
  if (r.u8() != version) r.fail(MlsError::UnsupportedVersion);
  crypto::SecretBuffer seed = r.opaque_secret();
  if (r.ok() && seed.size() != crypto::ed25519::seed_size) r.fail(MlsError::BadLength);
  if (!r.finish()) return std::unexpected(r.error());
  // The size check and finish() have passed, so the seed really holds the 32 bytes this view
  // claims.
  SigningKey key = SigningKey::from_seed(std::span<const std::uint8_t, 32>(seed.data(), 32));
  if (!std::ranges::equal(key.public_key(), public_key)) return std::unexpected(MlsError::Malformed);
  return std::optional<SigningKey>(std::move(key));
}

crypto::SecretBuffer encode_held_key_package(const HeldKeyPackage &held) {
  Writer w;
  // The field order must match decode_held_key_package. The ref is left out because decoding
  // computes it from the KeyPackage.
  w.u8(version);
  write(w, held.key_package);
  w.opaque(held.init_private.bytes());
  w.opaque(held.encryption_private.bytes());
  return w.finish_secret();
}

std::expected<HeldKeyPackage, MlsError> decode_held_key_package(ByteView bytes) {
  Reader r(bytes);
  if (r.u8() != version) r.fail(MlsError::UnsupportedVersion);
  KeyPackage kp;
  read(r, kp);
  crypto::SecretBuffer init = r.opaque_secret();
  crypto::SecretBuffer encryption = r.opaque_secret();
  if (r.ok() && (init.size() != 32 || encryption.size() != 32)) r.fail(MlsError::BadLength);
  if (!r.finish()) return std::unexpected(r.error());
  auto suite = CipherSuite::make(kp.cipher_suite);
  if (!suite) return std::unexpected(suite.error());
  // Must be computed before the return statement, which moves kp away.
  Bytes ref = key_package_ref(*suite, kp);
  return HeldKeyPackage{std::move(kp), std::move(ref),
                        crypto::KeyBox<32>::copy_of(std::span<const std::uint8_t, 32>(init.data(), 32)),
                        crypto::KeyBox<32>::copy_of(std::span<const std::uint8_t, 32>(encryption.data(), 32))};
}

void store_key_package(Storage &storage, const HeldKeyPackage &held) {
  storage.put(storage_key::key_package(held.ref), encode_held_key_package(held).span());
}

std::expected<std::optional<HeldKeyPackage>, MlsError> load_key_package(const Storage &storage, ByteView ref) {
  auto value = storage.get(storage_key::key_package(ref));
  if (!value) return std::optional<HeldKeyPackage>{};
  auto held = decode_held_key_package(value->span());
  if (!held) return std::unexpected(held.error());
  // The entry must be the one its key names.
  if (!std::ranges::equal(held->ref, ref)) return std::unexpected(MlsError::Malformed);
  return std::optional<HeldKeyPackage>(std::move(*held));
}

std::expected<std::vector<HeldKeyPackage>, MlsError> load_key_packages(const Storage &storage) {
  std::vector<HeldKeyPackage> out;
  Bytes prefix = storage_key::key_package({});
  for (const Bytes &key : storage.keys(prefix)) {
    // Cutting off the prefix leaves the ref: a 48-byte key minus the 16 bytes of
    // "mls/key_package/" is a 32-byte ref.
    auto held = load_key_package(storage, ByteView(key).subspan(prefix.size()));
    if (!held) return std::unexpected(held.error());
    if (*held) out.push_back(std::move(**held));
  }
  return out;
}

void erase_key_package(Storage &storage, ByteView ref) { storage.erase(storage_key::key_package(ref)); }

}  // namespace gornbrim::mls
