#include "core/crypto/random.h"

#include <sys/random.h>

#include <cerrno>

namespace gornbrim::crypto {

std::string_view message(RandomError e) {
  switch (e) {
    case RandomError::Unavailable:
      return "the system's secure random source is unavailable";
  }
  return "unknown random error";
}

std::expected<void, RandomError> random_bytes(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // Blocks until the kernel's pool is initialised; large requests may return short.
    ssize_t got = ::getrandom(out.data() + done, out.size() - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(RandomError::Unavailable);
    }
    done += static_cast<std::size_t>(got);
  }
  return {};
}

}  // namespace gornbrim::crypto
