/*
 * Encrypts a master key under a wrapping key into a fixed-size block, and opens such a block
 * again. Both directions take the field positions from the same offsets and build the associated
 * data from the purpose in the same way, so what one writes the other can read. Wrapping fills in
 * version and nonce before it seals; unwrapping checks length and version before it decrypts. No
 * state is kept between calls.
 */
#include "core/sync/keys/wrap.h"

#include <algorithm>

#include "core/crypto/aead.h"
#include "core/sync/keys/labels.h"

namespace gornbrim::sync::wrap {
namespace {

namespace aead = crypto::aead;

constexpr std::size_t nonce_offset = 1;
// 1 + 24 = 25; with 32 key bytes and a 16-byte tag that makes the 73 bytes asserted below.
constexpr std::size_t sealed_offset = nonce_offset + aead::nonce_size;
static_assert(sealed_offset + key_size + aead::tag_size == wrapped_size);

// The wrap label, then the purpose word: 22 or 24 bytes.
struct AssociatedData {
  std::array<std::uint8_t, 24> bytes{};
  std::size_t size = 0;

  explicit AssociatedData(WrapPurpose purpose) {
    // A purpose other than MkPw and MkRk gets the pairing word, so a new purpose needs its own
    // branch here to stay distinct.
    std::string_view word = purpose == WrapPurpose::MkPw   ? labels::wrap_passphrase
                            : purpose == WrapPurpose::MkRk ? labels::wrap_recovery
                                                           : labels::wrap_pairing;
    auto end = std::copy(labels::wrap.begin(), labels::wrap.end(), bytes.begin());
    end = std::copy(word.begin(), word.end(), end);
    size = static_cast<std::size_t>(end - bytes.begin());
  }
  // Points into this object; a temporary made in a call's arguments lives until that call returns.
  std::span<const std::uint8_t> span() const { return {bytes.data(), size}; }
};

}  // namespace

std::expected<WrappedKey, CryptoError> wrap_master_key(std::span<const std::uint8_t, key_size> wrapping_key,
                                                       const MasterKey &master, WrapPurpose purpose) {
  WrappedKey out{};
  out[0] = version;
  auto nonce = std::span(out).subspan<nonce_offset, aead::nonce_size>();
  if (auto filled = crypto::random::fill(nonce); !filled) return std::unexpected(crypto_error(filled.error()));
  // Encrypted straight from the key's own block into the output: no copy of the key is made.
  if (!aead::seal(std::span(out).subspan<sealed_offset>(), master.bytes(), AssociatedData(purpose).span(), nonce,
                  wrapping_key)) {
    return std::unexpected(CryptoError::Encrypt);
  }
  return out;
}

std::expected<MasterKey, CryptoError> unwrap_master_key(std::span<const std::uint8_t, key_size> wrapping_key,
                                                        std::span<const std::uint8_t> wrapped, WrapPurpose purpose) {
  // The length is tested first, so an empty input never reaches wrapped[0] and the fixed subspans
  // below stay in range.
  if (wrapped.size() != wrapped_size || wrapped[0] != version) return std::unexpected(CryptoError::Malformed);
  // Decrypted straight into the new key's block, which is wiped if the tag fails.
  crypto::KeyBox<key_size> plaintext;
  if (!aead::open(plaintext.bytes(), wrapped.subspan<sealed_offset>(), AssociatedData(purpose).span(),
                  wrapped.subspan<nonce_offset, aead::nonce_size>(), wrapping_key)) {
    return std::unexpected(CryptoError::Decrypt);
  }
  return MasterKey(std::move(plaintext));
}

}  // namespace gornbrim::sync::wrap
