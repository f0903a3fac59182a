// Private to core/crypto: libsodium picks its fastest code paths (SIMD ChaCha20, Argon2 fill)
// in sodium_init; every wrapper on libsodium calls this first. Thread-safe, cheap after the
// first call.
#pragma once

namespace gornbrim::crypto::detail {

void sodium_ready();

}  // namespace gornbrim::crypto::detail
