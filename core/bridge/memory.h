// The memory of every byte block that crosses the bridge: call buffers, replies and the holders
// of secrets. Any of them may carry a database key, a passphrase or a password, so every block
// is overwritten with zeros before it goes back to the allocator, and a block that moves
// (a buffer that grows or shrinks) wipes its old place. Thread-safe: no shared state apart
// from the test observer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gornbrim::bridge {

// A block of n bytes, all zero. n == 0 gives the placeholder: not null, owns nothing.
std::uint8_t *block_new(std::size_t n);
// Wipes the n bytes and frees the block; does nothing for the placeholder or n == 0.
void block_free(std::uint8_t *block, std::size_t n);
// The pointer that stands for an empty block.
std::uint8_t *placeholder();

// Call buffers, as the entry points hand them out and take them back. A negative length
// counts as 0.
std::uint8_t *buffer_new(std::int32_t length);
// Keeps the first min(old, new) bytes and zeroes the added ones; the old block is wiped.
// new_length 0 frees the block and gives the placeholder.
std::uint8_t *buffer_resize(std::uint8_t *buffer, std::int32_t old_length, std::int32_t new_length);
void buffer_free(std::uint8_t *buffer, std::int32_t length);

// For tests: called with each block after it was wiped and before it is freed.
using FreeObserver = void (*)(const std::uint8_t *block, std::size_t n);
void set_free_observer(FreeObserver observer);

}  // namespace gornbrim::bridge
