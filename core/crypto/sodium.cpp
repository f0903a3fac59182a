#include "core/crypto/sodium.h"

#include <sodium.h>

#include <cstdlib>

namespace gornbrim::crypto::detail {

void sodium_ready() {
  // sodium_init fails only when the system's entropy source cannot be opened; the wrappers never
  // use libsodium's random generator, so the failure is not ours to report.
  [[maybe_unused]] static const int status = sodium_init();
}

}  // namespace gornbrim::crypto::detail
