/*
 * Maps byte offsets onto a table of separately allocated 64 KiB chunks, so offset 70000 is byte
 * 4464 of chunk 1. Writes allocate the chunks they touch and raise the size; shrinking wipes what
 * it drops. Reads depend on the bytes beyond the size in a kept chunk being zero already, which
 * zeroed allocation and truncate together ensure.
 */
#include "core/storage/cipher/memory_file.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace gornbrim::cipher {

// Goes through truncate because the unique_ptrs would free the chunks without clearing them.
MemoryFile::~MemoryFile() { truncate(0); }

bool MemoryFile::read(void *out, std::size_t n, std::uint64_t offset) const {
  auto *dst = static_cast<std::uint8_t *>(out);
  // Testing the offset first matters: `_size - offset` is unsigned and would wrap for a read that
  // starts past the end.
  std::size_t available = offset >= _size ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(n, _size - offset));
  std::size_t done = 0;
  while (done < available) {
    std::uint64_t at = offset + done;
    std::size_t index = static_cast<std::size_t>(at / chunk_size);
    std::size_t within = static_cast<std::size_t>(at % chunk_size);
    std::size_t take = std::min(available - done, chunk_size - within);
    // The table may be shorter than the size, since growing by truncate adds no chunks.
    if (index < _chunks.size() && _chunks[index]) {
      std::memcpy(dst + done, _chunks[index].get() + within, take);
    } else {
      std::memset(dst + done, 0, take);
    }
    done += take;
  }
  std::memset(dst + available, 0, n - available);
  return available == n;
}

bool MemoryFile::write(const void *in, std::size_t n, std::uint64_t offset) {
  // An empty write must not raise the size, and `offset + n - 1` would wrap at offset 0.
  if (n == 0) return true;
  const auto *src = static_cast<const std::uint8_t *>(in);
  std::size_t last = static_cast<std::size_t>((offset + n - 1) / chunk_size);
  try {
    if (_chunks.size() <= last) _chunks.resize(last + 1);
  } catch (const std::bad_alloc &) {
    return false;
  }
  // Allocate every chunk first, so that a failure leaves the contents as they were.
  for (std::size_t index = static_cast<std::size_t>(offset / chunk_size); index <= last; ++index) {
    if (!_chunks[index]) {
      _chunks[index].reset(new (std::nothrow) std::uint8_t[chunk_size]());
      if (!_chunks[index]) return false;
    }
  }
  std::size_t done = 0;
  while (done < n) {
    std::uint64_t at = offset + done;
    std::size_t within = static_cast<std::size_t>(at % chunk_size);
    std::size_t take = std::min(n - done, chunk_size - within);
    std::memcpy(_chunks[static_cast<std::size_t>(at / chunk_size)].get() + within, src + done, take);
    done += take;
  }
  _size = std::max<std::uint64_t>(_size, offset + n);
  return true;
}

void MemoryFile::truncate(std::uint64_t size) {
  if (size >= _size) {
    _size = size;
    return;
  }
  // Rounds up: 65537 bytes keep two chunks, 65536 keep one, 0 keep none.
  std::size_t keep = static_cast<std::size_t>((size + chunk_size - 1) / chunk_size);
  for (std::size_t index = keep; index < _chunks.size(); ++index) {
    if (_chunks[index]) OPENSSL_cleanse(_chunks[index].get(), chunk_size);
  }
  if (keep < _chunks.size()) _chunks.resize(keep);
  // Bytes past the new end inside the last chunk must read as zeros if the file grows again.
  std::size_t within = static_cast<std::size_t>(size % chunk_size);
  if (within != 0 && keep > 0 && _chunks[keep - 1]) {
    OPENSSL_cleanse(_chunks[keep - 1].get() + within, chunk_size - within);
  }
  _size = size;
}

}  // namespace gornbrim::cipher
