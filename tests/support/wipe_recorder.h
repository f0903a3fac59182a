// Records every block the secret holders of core/crypto free (after their wipe, before the
// free), for tests that prove a key, passphrase or plaintext was overwritten on every path.
// One recorder at a time; not for tests that free secrets on other threads meanwhile.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/crypto/secret.h"

namespace gornbrim::testing {

class WipeRecorder {
 public:
  struct Block {
    std::size_t size;
    bool zeroed;
  };

  WipeRecorder() {
    blocks().clear();
    crypto::set_wipe_observer(&observe);
  }
  ~WipeRecorder() { crypto::set_wipe_observer(nullptr); }
  WipeRecorder(const WipeRecorder &) = delete;
  WipeRecorder &operator=(const WipeRecorder &) = delete;

  const std::vector<Block> &freed() const { return blocks(); }
  std::size_t count(std::size_t size) const {
    return std::count_if(blocks().begin(), blocks().end(), [&](const Block &b) { return b.size == size; });
  }
  bool all_zeroed() const {
    return std::all_of(blocks().begin(), blocks().end(), [](const Block &b) { return b.zeroed; });
  }
  void reset() { blocks().clear(); }

 private:
  static std::vector<Block> &blocks() {
    static std::vector<Block> recorded;
    return recorded;
  }
  static void observe(const std::uint8_t *block, std::size_t n) {
    blocks().push_back({n, std::all_of(block, block + n, [](std::uint8_t b) { return b == 0; })});
  }
};

}  // namespace gornbrim::testing
