// Secrets in memory. One wiping primitive, and the two holders every key, passphrase and
// decrypted plaintext of the core lives in: a fixed-size key box (one heap allocation, moved,
// never copied) and a growable byte buffer that never leaves a copy behind. Every block either
// holder gives back is overwritten with zeros first, and a buffer's bytes beyond its size are
// always zeros. Thread-safe: no shared state apart from the test observer.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

namespace gornbrim::crypto {

// Overwrites n bytes with zeros in a way the compiler cannot drop (libsodium's sodium_memzero).
void wipe(void *bytes, std::size_t n);

// For tests: called with every block a key box or secret buffer frees, after it was wiped and
// before it goes back to the allocator. nullptr stops observing.
using WipeObserver = void (*)(const std::uint8_t *block, std::size_t n);
void set_wipe_observer(WipeObserver observer);

namespace detail {
// A block of n zero bytes (n > 0); throws std::bad_alloc like any allocation.
std::uint8_t *secret_allocate(std::size_t n);
// Wipes, shows the observer, frees. Null does nothing.
void secret_release(std::uint8_t *block, std::size_t n);
}  // namespace detail

// N secret bytes in a heap block of their own, zeros until written. A moved-from box holds
// nothing and must not be read.
template <std::size_t N>
class KeyBox {
 public:
  static constexpr std::size_t size = N;

  KeyBox() : _bytes(detail::secret_allocate(N)) {}
  ~KeyBox() { detail::secret_release(_bytes, N); }
  KeyBox(KeyBox &&other) noexcept : _bytes(std::exchange(other._bytes, nullptr)) {}
  KeyBox &operator=(KeyBox &&other) noexcept {
    if (this != &other) {
      detail::secret_release(_bytes, N);
      _bytes = std::exchange(other._bytes, nullptr);
    }
    return *this;
  }
  KeyBox(const KeyBox &) = delete;
  KeyBox &operator=(const KeyBox &) = delete;

  // Moves the caller's bytes into a new box and overwrites them with zeros.
  static KeyBox take(std::span<std::uint8_t, N> source) {
    KeyBox box;
    for (std::size_t i = 0; i < N; ++i) box._bytes[i] = source[i];
    wipe(source.data(), N);
    return box;
  }
  static KeyBox copy_of(std::span<const std::uint8_t, N> source) {
    KeyBox box;
    for (std::size_t i = 0; i < N; ++i) box._bytes[i] = source[i];
    return box;
  }

  std::span<std::uint8_t, N> bytes() {
    assert(_bytes != nullptr);
    return std::span<std::uint8_t, N>(_bytes, N);
  }
  std::span<const std::uint8_t, N> bytes() const {
    assert(_bytes != nullptr);
    return std::span<const std::uint8_t, N>(_bytes, N);
  }

 private:
  std::uint8_t *_bytes;
};

// A byte buffer for secrets. Unlike std::vector it never leaves a copy behind: growing moves the
// bytes into a new block and wipes the old one, shrinking wipes the bytes cut off, and the whole
// block (spare capacity included) is wiped when it is released. Not thread-safe.
class SecretBuffer {
 public:
  SecretBuffer() = default;
  // n zero bytes, in a block of exactly that size.
  explicit SecretBuffer(std::size_t n);
  ~SecretBuffer();
  SecretBuffer(SecretBuffer &&other) noexcept;
  SecretBuffer &operator=(SecretBuffer &&other) noexcept;
  SecretBuffer(const SecretBuffer &) = delete;
  SecretBuffer &operator=(const SecretBuffer &) = delete;

  std::uint8_t *data() { return _data; }
  const std::uint8_t *data() const { return _data; }
  std::size_t size() const { return _size; }
  std::size_t capacity() const { return _capacity; }
  bool empty() const { return _size == 0; }
  std::span<std::uint8_t> span() { return {_data, _size}; }
  std::span<const std::uint8_t> span() const { return {_data, _size}; }
  std::uint8_t &operator[](std::size_t i) { return _data[i]; }
  const std::uint8_t &operator[](std::size_t i) const { return _data[i]; }

  // Growing adds zero bytes (a new block of exactly n bytes when the capacity is short);
  // shrinking keeps the block and wipes the bytes beyond n.
  void resize(std::size_t n);
  // At least n bytes of capacity; a new block wipes the old one.
  void reserve(std::size_t n);
  void append(std::span<const std::uint8_t> bytes);
  void push_back(std::uint8_t byte);
  // Wipes every byte and keeps the block.
  void clear() { resize(0); }

 private:
  void move_to_block_of(std::size_t capacity);

  std::uint8_t *_data = nullptr;
  std::size_t _size = 0;
  std::size_t _capacity = 0;
};

}  // namespace gornbrim::crypto
