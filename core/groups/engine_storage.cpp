/*
 * Implements the byte map with one lock held for the whole of each read or write of it. Bytes are
 * copied in and copied out, so what a caller receives stays valid after the lock is released and
 * after later writes. An access that finds the lock unusable throws StorageUnusable, except the
 * whole-map copy, which returns State, and the test visit, which returns without calling visit.
 */
#include "core/groups/engine_storage.h"

#include <algorithm>

namespace gornbrim::groups {
namespace {

crypto::SecretBuffer copy_of(mls::ByteView bytes) {
  crypto::SecretBuffer out;
  out.reserve(bytes.size());
  out.append(bytes);
  return out;
}

bool starts_with(mls::ByteView bytes, mls::ByteView prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

}  // namespace

std::optional<crypto::SecretBuffer> EngineStorage::get(mls::ByteView key) const {
  auto map = _map.read();
  if (!map) throw StorageUnusable();
  auto it = (*map)->find(key);
  if (it == (*map)->end()) return std::nullopt;
  return copy_of(it->second.span());
}

void EngineStorage::put(mls::ByteView key, mls::ByteView value) {
  auto map = _map.write();
  if (!map) throw StorageUnusable();
  // Called before the map is touched, so a fault that throws leaves the entries as they were and
  // spoils just the lock.
  if (_write_fault) _write_fault();
  auto it = (*map)->find(key);
  if (it != (*map)->end()) {
    // The old value's block is wiped as it is released.
    it->second = copy_of(value);
    return;
  }
  (*map)->emplace(copy_of(key), copy_of(value));
}

void EngineStorage::erase(mls::ByteView key) {
  auto map = _map.write();
  if (!map) throw StorageUnusable();
  if (_write_fault) _write_fault();
  auto it = (*map)->find(key);
  if (it != (*map)->end()) (*map)->erase(it);
}

std::vector<mls::Bytes> EngineStorage::keys(mls::ByteView prefix) const {
  std::vector<mls::Bytes> out;
  {
    auto map = _map.read();
    if (!map) throw StorageUnusable();
    for (const auto &[key, value] : **map) {
      if (starts_with(key.span(), prefix)) out.emplace_back(key.span().begin(), key.span().end());
    }
  }
  // The map has no order of its own, so the sort gives the same list for the same keys. It works
  // on copies, with the lock already released.
  std::ranges::sort(out);
  return out;
}

std::expected<std::vector<StorageEntry>, GroupError> storage_values(const EngineStorage &storage) {
  auto map = storage._map.read();
  if (!map) return std::unexpected(GroupError::State);
  std::vector<StorageEntry> out;
  out.reserve((*map)->size());
  for (const auto &[key, value] : **map) out.push_back(StorageEntry{copy_of(key.span()), copy_of(value.span())});
  return out;
}

void EngineStorage::visit_blocks_for_testing(
    const std::function<void(const std::uint8_t *block, std::size_t n)> &visit) const {
  auto map = _map.read();
  if (!map) return;
  for (const auto &[key, value] : **map) {
    visit(key.data(), key.capacity());
    visit(value.data(), value.capacity());
  }
}

}  // namespace gornbrim::groups
