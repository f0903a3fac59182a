// The group engine's storage: an unordered map of byte keys to byte values behind one
// reader-writer lock, handed to the MLS library as its persistence. Keys and values live in
// wiping buffers, so a replaced or erased entry and a dropped storage leave no copy behind. A
// writer that leaves by an exception marks the lock unusable for good: from then on every access
// throws StorageUnusable and storage_values answers State. Thread-safe.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/common/guarded.h"
#include "core/crypto/secret.h"
#include "core/groups/group_error.h"
#include "core/mls/storage.h"

namespace gornbrim::groups {

struct StorageUnusable : std::runtime_error {
  StorageUnusable() : std::runtime_error("group storage unusable") {}
};

struct StorageEntry {
  crypto::SecretBuffer key;
  crypto::SecretBuffer value;
};

class EngineStorage final : public mls::Storage {
 public:
  EngineStorage() : _map(Map{}) {}

  std::optional<crypto::SecretBuffer> get(mls::ByteView key) const override;
  // Replaces the value of a key that is there already.
  void put(mls::ByteView key, mls::ByteView value) override;
  void erase(mls::ByteView key) override;
  std::vector<mls::Bytes> keys(mls::ByteView prefix) const override;

  // Every entry, copied under the read lock, in no particular order.
  friend std::expected<std::vector<StorageEntry>, GroupError> storage_values(const EngineStorage &storage);

  // Runs inside every write, under the write lock; a test makes it throw to leave the lock unusable.
  void set_write_fault_for_testing(std::function<void()> fault) { _write_fault = std::move(fault); }
  // Calls `visit` with the blocks holding each key and value, under the read lock.
  void visit_blocks_for_testing(const std::function<void(const std::uint8_t *block, std::size_t n)> &visit) const;

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(mls::ByteView bytes) const {
      return std::hash<std::string_view>{}(
          std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
    }
    std::size_t operator()(const crypto::SecretBuffer &bytes) const { return (*this)(bytes.span()); }
  };
  struct Equal {
    using is_transparent = void;
    static mls::ByteView view(mls::ByteView b) { return b; }
    static mls::ByteView view(const crypto::SecretBuffer &b) { return b.span(); }
    template <class A, class B>
    bool operator()(const A &a, const B &b) const {
      mls::ByteView x = view(a), y = view(b);
      return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin());
    }
  };
  using Map = std::unordered_map<crypto::SecretBuffer, crypto::SecretBuffer, Hash, Equal>;

  mutable SharedGuarded<Map> _map;
  std::function<void()> _write_fault;
};

std::expected<std::vector<StorageEntry>, GroupError> storage_values(const EngineStorage &storage);

}  // namespace gornbrim::groups
