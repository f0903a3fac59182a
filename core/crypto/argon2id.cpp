/*
 * Computes Argon2id with one of two libraries, chosen by lane count. Limits are checked before
 * that choice, so both paths accept the same parameters and Failed is left for errors during the
 * hash itself.
 */
#include "core/crypto/argon2id.h"

#include <argon2.h>
#include <sodium.h>

#include <algorithm>

#include "core/crypto/sodium.h"

namespace gornbrim::crypto::argon2id {
namespace {

// Bounds how many lanes run at once, not how many there are. The lane count is part of the hash,
// so 6 lanes stay 6 and share 4 threads.
constexpr std::uint32_t max_threads = 4;

bool within_argon2_limits(Params params, std::size_t out_size) {
  // Each lane needs 8 KiB, so 2 lanes need 16 and an m_kib of 15 is refused. The output minimum is
  // libsodium's, applied to libargon2 as well.
  return params.t >= ARGON2_MIN_TIME && params.p >= ARGON2_MIN_LANES && params.p <= ARGON2_MAX_LANES &&
         params.m_kib >= 8 && std::uint64_t{params.m_kib} >= std::uint64_t{8} * params.p &&
         out_size >= crypto_pwhash_argon2id_BYTES_MIN && out_size <= ARGON2_MAX_OUTLEN;
}

std::expected<void, Argon2Error> one_lane(std::span<std::uint8_t> out, std::span<const std::uint8_t> password,
                                          std::span<const std::uint8_t, salt_size> salt, Params params) {
  static_assert(salt_size == crypto_pwhash_argon2id_SALTBYTES);
  detail::sodium_ready();
  // crypto_pwhash takes the password as chars; it reads bytes. Its pointer must not be null,
  // which an empty span's may be.
  static constexpr char empty = 0;
  const char *text = password.empty() ? &empty : reinterpret_cast<const char *>(password.data());
  // libsodium takes memory in bytes. The value is widened before multiplying, because 4194304 KiB
  // times 1024 would wrap to 0 in 32 bits.
  if (crypto_pwhash(out.data(), out.size(), text, password.size(), salt.data(), params.t,
                    std::size_t{params.m_kib} * 1024, crypto_pwhash_ALG_ARGON2ID13) != 0) {
    return std::unexpected(Argon2Error::Failed);
  }
  return {};
}

std::expected<void, Argon2Error> lanes(std::span<std::uint8_t> out, std::span<const std::uint8_t> password,
                                       std::span<const std::uint8_t, salt_size> salt, Params params) {
  // Zeroed fields mean no secret, no associated data and libargon2's own allocator.
  argon2_context context{};
  context.out = out.data();
  // The narrowing casts here lose nothing, because hash has already checked both lengths against
  // libargon2's limits.
  context.outlen = static_cast<std::uint32_t>(out.size());
  // libargon2 wants writable pointers; without ARGON2_FLAG_CLEAR_PASSWORD it only reads them.
  context.pwd = const_cast<std::uint8_t *>(password.data());
  context.pwdlen = static_cast<std::uint32_t>(password.size());
  context.salt = const_cast<std::uint8_t *>(salt.data());
  context.saltlen = salt_size;
  context.t_cost = params.t;
  context.m_cost = params.m_kib;
  context.lanes = params.p;
  // A thread per lane, but never thousands because a peer asked for them.
  context.threads = std::min(params.p, max_threads);
  // Must name the same version as the algorithm constant in one_lane, or the two paths would
  // compute different functions.
  context.version = ARGON2_VERSION_13;
  context.flags = ARGON2_DEFAULT_FLAGS;
  if (argon2_ctx(&context, Argon2_id) != ARGON2_OK) return std::unexpected(Argon2Error::Failed);
  return {};
}

}  // namespace

std::string_view message(Argon2Error e) {
  switch (e) {
    case Argon2Error::BadParams:
      return "Argon2id parameters outside Argon2's limits";
    case Argon2Error::Failed:
      return "Argon2id failed";
  }
  return "unknown Argon2id error";
}

std::expected<void, Argon2Error> hash(std::span<std::uint8_t> out, std::span<const std::uint8_t> password,
                                      std::span<const std::uint8_t, salt_size> salt, Params params) {
  if (!within_argon2_limits(params, out.size()) || password.size() > ARGON2_MAX_PWD_LENGTH) {
    return std::unexpected(Argon2Error::BadParams);
  }
  return params.p == 1 ? one_lane(out, password, salt, params) : lanes(out, password, salt, params);
}

}  // namespace gornbrim::crypto::argon2id
