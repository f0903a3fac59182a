/*
 * Hands out zeroed blocks and wipes them before freeing. The buffer functions turn signed lengths
 * into sizes and go through block_new and block_free. Blocks do not record their size, so callers
 * must pass back the length they were given.
 */
#include "core/bridge/memory.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace gornbrim::bridge {
namespace {

// Only its address matters: all empty blocks share it, and it must never reach std::free.
std::uint8_t placeholder_byte = 0;
std::atomic<FreeObserver> free_observer{nullptr};

std::size_t length_of(std::int32_t length) { return length > 0 ? static_cast<std::size_t>(length) : 0; }

}  // namespace

std::uint8_t *placeholder() { return &placeholder_byte; }

std::uint8_t *block_new(std::size_t n) {
  if (n == 0) return placeholder();
  void *block = std::calloc(n, 1);
  if (block == nullptr) throw std::bad_alloc();
  return static_cast<std::uint8_t *>(block);
}

void block_free(std::uint8_t *block, std::size_t n) {
  if (block == nullptr || block == placeholder() || n == 0) return;
  // A plain memset just before free may be optimised away; OPENSSL_cleanse is not.
  OPENSSL_cleanse(block, n);
  if (FreeObserver observer = free_observer.load(std::memory_order_acquire)) observer(block, n);
  std::free(block);
}

std::uint8_t *buffer_new(std::int32_t length) { return block_new(length_of(length)); }

// The new block is allocated first, so if that throws, the old buffer is still intact and still
// the caller's.
std::uint8_t *buffer_resize(std::uint8_t *buffer, std::int32_t old_length, std::int32_t new_length) {
  std::size_t old_size = length_of(old_length), new_size = length_of(new_length);
  // Never realloc: it may move the bytes and leave the old copy unwiped.
  std::uint8_t *grown = block_new(new_size);
  std::size_t kept = std::min(old_size, new_size);
  if (kept > 0) std::memcpy(grown, buffer, kept);
  block_free(buffer, old_size);
  return grown;
}

void buffer_free(std::uint8_t *buffer, std::int32_t length) { block_free(buffer, length_of(length)); }

void set_free_observer(FreeObserver observer) { free_observer.store(observer, std::memory_order_release); }

}  // namespace gornbrim::bridge
