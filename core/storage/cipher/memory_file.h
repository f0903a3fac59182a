// The bytes of one temporary file held in memory, in fixed-size chunks so that growing a large
// sort file never copies it. Reads past the end come back as zeros; memory is wiped before it
// is freed, since temporary files hold plaintext. Not thread-safe: one owner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace gornbrim::cipher {

class MemoryFile {
 public:
  MemoryFile() = default;
  ~MemoryFile();
  MemoryFile(const MemoryFile &) = delete;
  MemoryFile &operator=(const MemoryFile &) = delete;

  // Copies `n` bytes at `offset` into `out`; false when the file ends first (the rest is zeros).
  bool read(void *out, std::size_t n, std::uint64_t offset) const;
  // False when memory runs out; the file is then unchanged in size.
  bool write(const void *in, std::size_t n, std::uint64_t offset);
  void truncate(std::uint64_t size);
  std::uint64_t size() const { return _size; }

  static constexpr std::size_t chunk_size = 64 * 1024;

 private:
  std::vector<std::unique_ptr<std::uint8_t[]>> _chunks;  // null: never written, reads as zeros
  std::uint64_t _size = 0;
};

}  // namespace gornbrim::cipher
