/*
 * Implements the wiping primitive, the block functions behind both secret holders, and the
 * growable buffer. Blocks come from secret_allocate already zeroed and go back through
 * secret_release, which wipes them before freeing. The buffer relies on that to keep the bytes
 * between its size and its capacity zero.
 */
#include "core/crypto/secret.h"

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace gornbrim::crypto {
namespace {

std::atomic<WipeObserver> wipe_observer{nullptr};

}  // namespace

void wipe(void *bytes, std::size_t n) {
  if (n > 0) sodium_memzero(bytes, n);
}

void set_wipe_observer(WipeObserver observer) { wipe_observer.store(observer, std::memory_order_release); }

namespace detail {

std::uint8_t *secret_allocate(std::size_t n) {
  void *block = std::calloc(n, 1);
  if (block == nullptr) throw std::bad_alloc();
  return static_cast<std::uint8_t *>(block);
}

void secret_release(std::uint8_t *block, std::size_t n) {
  if (block == nullptr) return;
  wipe(block, n);
  // Runs between the wipe and the free, while the block can still be read.
  if (WipeObserver observer = wipe_observer.load(std::memory_order_acquire)) observer(block, n);
  std::free(block);
}

}  // namespace detail

SecretBuffer::SecretBuffer(std::size_t n) {
  // A zero size allocates nothing and leaves the null defaults, because secret_allocate needs n >
  // 0.
  if (n == 0) return;
  _data = detail::secret_allocate(n);
  _size = _capacity = n;
}

SecretBuffer::~SecretBuffer() { detail::secret_release(_data, _capacity); }

SecretBuffer::SecretBuffer(SecretBuffer &&other) noexcept
    : _data(std::exchange(other._data, nullptr)),
      _size(std::exchange(other._size, 0)),
      _capacity(std::exchange(other._capacity, 0)) {}

SecretBuffer &SecretBuffer::operator=(SecretBuffer &&other) noexcept {
  // Without this check a self-move would free the block it is about to keep.
  if (this != &other) {
    detail::secret_release(_data, _capacity);
    _data = std::exchange(other._data, nullptr);
    _size = std::exchange(other._size, 0);
    _capacity = std::exchange(other._capacity, 0);
  }
  return *this;
}

// The capacity must be at least _size, since all current bytes are copied. Allocation comes first,
// so if it throws the buffer is unchanged.
void SecretBuffer::move_to_block_of(std::size_t capacity) {
  // Never realloc: it may move the bytes and leave the old copy unwiped.
  std::uint8_t *block = detail::secret_allocate(capacity);
  if (_size > 0) std::memcpy(block, _data, _size);
  detail::secret_release(_data, _capacity);
  _data = block;
  _capacity = capacity;
}

void SecretBuffer::reserve(std::size_t n) {
  if (n > _capacity) move_to_block_of(n);
}

void SecretBuffer::resize(std::size_t n) {
  if (n > _capacity) move_to_block_of(n);
  // Wiping the cut bytes now is what lets a later growth within the block skip writing zeros.
  if (n < _size) wipe(_data + n, _size - n);
  // Bytes beyond the size are zeros already, so growing within the block needs no writing.
  _size = n;
}

void SecretBuffer::append(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  std::size_t needed = _size + bytes.size();
  // Doubling keeps repeated appends cheap: 4 bytes plus 3 in a block of 4 gives max(7, 8) = 8. An
  // empty buffer gets exactly what it needs.
  if (needed > _capacity) move_to_block_of(std::max(needed, _capacity * 2));
  std::memcpy(_data + _size, bytes.data(), bytes.size());
  _size = needed;
}

void SecretBuffer::push_back(std::uint8_t byte) { append(std::span<const std::uint8_t>(&byte, 1)); }

}  // namespace gornbrim::crypto
