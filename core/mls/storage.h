// Where MLS state is kept: a map of byte keys to byte values (get, put, erase, keys by prefix)
// that the application backs, and the entries this library writes into it: groups by id
// (group.h), KeyPackages with their private keys by KeyPackageRef, signature key pairs by scheme
// and public key. Values are versioned TLS-codec encodings, read strictly (a version this build
// does not know, a short or long value, a key of the wrong size are refused); values that hold
// private keys only pass through wiping buffers. A storage is used by one thread at a time.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <vector>

#include "core/crypto/secret.h"
#include "core/mls/error.h"
#include "core/mls/key_package.h"
#include "core/mls/suite.h"
#include "core/mls/tls_codec.h"

namespace gornbrim::mls {

class Storage {
 public:
  virtual ~Storage() = default;
  virtual std::optional<crypto::SecretBuffer> get(ByteView key) const = 0;
  virtual void put(ByteView key, ByteView value) = 0;
  virtual void erase(ByteView key) = 0;
  // Every key starting with `prefix`, in ascending byte order.
  virtual std::vector<Bytes> keys(ByteView prefix) const = 0;
};

// The in-memory map the application snapshots; values are kept in wiping buffers.
class MemoryStorage : public Storage {
 public:
  std::optional<crypto::SecretBuffer> get(ByteView key) const override;
  void put(ByteView key, ByteView value) override;
  void erase(ByteView key) override;
  std::vector<Bytes> keys(ByteView prefix) const override;
  std::size_t size() const { return _entries.size(); }

 private:
  std::map<Bytes, crypto::SecretBuffer, std::less<>> _entries;
};

namespace storage_key {
Bytes group(ByteView group_id);
Bytes key_package(ByteView ref);
Bytes signature_key(std::uint16_t scheme, ByteView public_key);
inline constexpr std::uint16_t ed25519 = 0x0807;
}  // namespace storage_key

void store_signature_key(Storage &storage, const SigningKey &key);
// The Ed25519 key pair whose public key is given; none when absent, refused when unreadable.
std::expected<std::optional<SigningKey>, MlsError> load_signature_key(const Storage &storage, ByteView public_key);

void store_key_package(Storage &storage, const HeldKeyPackage &held);
std::expected<std::optional<HeldKeyPackage>, MlsError> load_key_package(const Storage &storage, ByteView ref);
// Every KeyPackage held; an unreadable entry refuses the whole list.
std::expected<std::vector<HeldKeyPackage>, MlsError> load_key_packages(const Storage &storage);
void erase_key_package(Storage &storage, ByteView ref);

// The stored forms, for the fuzz targets.
crypto::SecretBuffer encode_held_key_package(const HeldKeyPackage &held);
std::expected<HeldKeyPackage, MlsError> decode_held_key_package(ByteView bytes);

}  // namespace gornbrim::mls
