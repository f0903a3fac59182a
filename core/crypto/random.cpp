/*
 * Fills buffers from a source held in one atomic function pointer, which starts out as getentropy
 * and can be swapped by tests.
 */
#include "core/crypto/random.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace gornbrim::crypto {
namespace {

int system_source(void *buffer, std::size_t length) { return ::getentropy(buffer, length); }

std::atomic<random::Source> source{system_source};

}  // namespace

std::string_view message(RandomError e) {
  switch (e) {
    case RandomError::Unavailable:
      return "the system's secure random source is unavailable";
  }
  return "unknown random error";
}

namespace random {

std::expected<void, RandomError> fill(std::span<std::uint8_t> out) {
  // Loaded once, so a single fill keeps to one source even if another thread swaps it meanwhile.
  Source draw = source.load(std::memory_order_acquire);
  for (std::size_t done = 0; done < out.size();) {
    // The last request takes what is left: 600 bytes are drawn as 256, 256 and 88.
    std::size_t n = std::min(max_request, out.size() - done);
    // getentropy blocks until the kernel's pool is initialised and retries interrupted reads.
    if (draw(out.data() + done, n) != 0) return std::unexpected(RandomError::Unavailable);
    done += n;
  }
  return {};
}

void set_source_for_testing(Source replacement) {
  source.store(replacement != nullptr ? replacement : system_source, std::memory_order_release);
}

}  // namespace random
}  // namespace gornbrim::crypto
