/*
 * Pads a plaintext to a bucket, seals it and lays out the envelope; opening takes the same steps
 * backwards. seal goes through seal_written to detail::seal, which writes, pads and encrypts in
 * one output buffer, while open compares the key id, decrypts into a SecretBuffer and hands that
 * to unpad. Of the RecordAad only the key id travels in the envelope, so the opener must supply
 * the same fields again.
 */
#include "core/sync/keys/envelope.h"

#include <algorithm>
#include <cstring>

#include "core/crypto/aead.h"
#include "core/sync/keys/labels.h"

namespace gornbrim::sync {

namespace aead = crypto::aead;

// The header's offsets are literals; these checks tie them to the cipher's sizes: 17 + 24 = 41 and
// 41 + 16 = 57.
static_assert(envelope::ciphertext_offset == envelope::nonce_offset + aead::nonce_size);
static_assert(envelope::min_size == envelope::ciphertext_offset + aead::tag_size);
// RecordAad::size is 18 + 4 * 16 + 8 = 90, so a longer label would make to_bytes write past its
// array.
static_assert(labels::record.size() == 18);

std::array<std::uint8_t, RecordAad::size> RecordAad::to_bytes() const {
  std::array<std::uint8_t, size> out{};
  auto at = std::copy(labels::record.begin(), labels::record.end(), out.begin());
  at = std::copy(vault_id.begin(), vault_id.end(), at);
  at = std::copy(record_id.bytes().begin(), record_id.bytes().end(), at);
  // An absent list keeps the array's zeros; the position moves on 16 bytes either way, so the key
  // id stays at offset 66.
  if (list_id) std::copy(list_id->bytes().begin(), list_id->bytes().end(), at);
  at += 16;
  at = std::copy(key_id.bytes().begin(), key_id.bytes().end(), at);
  for (int shift = 56; shift >= 0; shift -= 8) *at++ = static_cast<std::uint8_t>(version >> shift);
  return out;
}

namespace envelope {

std::size_t padded_len(std::size_t n) {
  // Room for the marker: 255 bytes still fit 256, while 256 bytes need 1024.
  std::size_t m = n + 1;
  for (std::size_t bucket : {256u, 1024u, 4096u, 16384u}) {
    if (m <= bucket) return bucket;
  }
  // Rounds up: for n = 16384, m is 16385, (16385 + 16383) / 16384 is 2, and the bucket is 32768.
  return (m + 16383) / 16384 * 16384;
}

std::expected<crypto::SecretBuffer, CryptoError> pad(std::span<const std::uint8_t> plaintext) {
  if (plaintext.size() >= max_padded) return std::unexpected(CryptoError::Encrypt);
  crypto::SecretBuffer padded(padded_len(plaintext.size()));
  std::copy(plaintext.begin(), plaintext.end(), padded.data());
  // unpad finds the end by this marker, so a plaintext that itself ends in zeros comes back whole.
  padded[plaintext.size()] = 0x80;
  return padded;
}

std::expected<crypto::SecretBuffer, CryptoError> unpad(crypto::SecretBuffer padded) {
  std::size_t k = padded.size();
  while (k > 0 && padded[k - 1] == 0x00) --k;
  if (k == 0 || padded[k - 1] != 0x80) return std::unexpected(CryptoError::Malformed);
  --k;
  // Only the bucket pad would choose passes: a marker at index 200 of 1024 bytes is refused, since
  // padded_len(200) is 256.
  if (padded.size() != padded_len(k)) return std::unexpected(CryptoError::Malformed);
  padded.resize(k);  // wipes the marker and the zeros
  return padded;
}

std::expected<KeyId, CryptoError> key_id(std::span<const std::uint8_t> envelope) {
  if (envelope.size() < min_size || envelope[0] != version) return std::unexpected(CryptoError::Malformed);
  KeyId::Bytes id;
  std::copy_n(envelope.begin() + key_id_offset, id.size(), id.begin());
  return KeyId(id);
}

namespace detail {

std::expected<std::vector<std::uint8_t>, CryptoError> seal(std::span<const std::uint8_t, key_size> key,
                                                           const RecordAad &aad, std::size_t size, Writer writer,
                                                           const void *context) {
  // Drawn anew for each seal; a nonce repeated under one key would let two ciphertexts be compared
  // and tags be forged.
  std::array<std::uint8_t, aead::nonce_size> nonce;
  if (auto filled = crypto::random::fill(nonce); !filled) return std::unexpected(crypto_error(filled.error()));
  if (size >= max_padded) return std::unexpected(CryptoError::Encrypt);
  std::size_t padded = padded_len(size);

  std::vector<std::uint8_t> out(ciphertext_offset + padded + aead::tag_size);
  std::span<std::uint8_t> plaintext(out.data() + ciphertext_offset, padded);
  writer(context, plaintext.first(size));
  plaintext[size] = 0x80;  // the zeros after it are the vector's own

  auto aad_bytes = aad.to_bytes();
  // Encrypts in place: the output starts where the plaintext does and runs 16 bytes further for
  // the tag.
  if (!aead::seal(std::span(out).subspan(ciphertext_offset), plaintext, aad_bytes, nonce, key)) {
    crypto::wipe(out.data(), out.size());  // the plaintext is still there in the clear
    return std::unexpected(CryptoError::Encrypt);
  }
  out[0] = version;
  std::copy(aad.key_id.bytes().begin(), aad.key_id.bytes().end(), out.begin() + key_id_offset);
  std::copy(nonce.begin(), nonce.end(), out.begin() + nonce_offset);
  return out;
}

}  // namespace detail

std::expected<std::vector<std::uint8_t>, CryptoError> seal(std::span<const std::uint8_t, key_size> key,
                                                           const RecordAad &aad,
                                                           std::span<const std::uint8_t> plaintext) {
  return seal_written(key, aad, plaintext.size(), [&](std::span<std::uint8_t> place) {
    std::copy(plaintext.begin(), plaintext.end(), place.begin());
  });
}

std::expected<crypto::SecretBuffer, CryptoError> open(std::span<const std::uint8_t, key_size> key, const RecordAad &aad,
                                                      std::span<const std::uint8_t> envelope) {
  auto id = key_id(envelope);
  if (!id) return std::unexpected(id.error());
  // Checked before anything is decrypted or allocated.
  if (*id != aad.key_id) return std::unexpected(CryptoError::Decrypt);

  auto sealed = envelope.subspan(ciphertext_offset);
  // Cannot underflow: key_id has refused anything under 57 bytes, so sealed holds at least a tag.
  crypto::SecretBuffer padded(sealed.size() - aead::tag_size);
  if (!aead::open(padded.span(), sealed, aad.to_bytes(), envelope.subspan<nonce_offset, aead::nonce_size>(), key)) {
    return std::unexpected(CryptoError::Decrypt);
  }
  return unpad(std::move(padded));
}

}  // namespace envelope
}  // namespace gornbrim::sync
