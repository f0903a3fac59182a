#include "core/sync/keys/recovery.h"

#include <array>
#include <cassert>

#include "core/crypto/hkdf.h"
#include "core/crypto/sha256.h"
#include "core/sync/keys/labels.h"

namespace gornbrim::sync {
namespace {

constexpr std::string_view alphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
// The key bytes, then the 52 checksum bits: 180 bits, 36 symbols, in 23 bytes.
constexpr std::size_t buffer_size = 23;
constexpr std::size_t checksum_bytes = 7;  // bytes 16 … 22; the low four bits of the last stay zero
static_assert(RecoveryKey::symbols * 5 == RecoveryKey::size * 8 + 52);
static_assert((RecoveryKey::size + checksum_bytes) == buffer_size);

// The first 52 bits of SHA-256(checksum label ‖ key), in seven bytes whose last has its low four
// bits cleared.
std::array<std::uint8_t, checksum_bytes> checksum(std::span<const std::uint8_t, RecoveryKey::size> key) {
  crypto::Sha256Digest digest = crypto::Sha256().update(labels::bytes(labels::recovery_checksum)).update(key).finish();
  std::array<std::uint8_t, checksum_bytes> out;
  for (std::size_t i = 0; i < checksum_bytes; ++i) out[i] = digest[i];
  out[checksum_bytes - 1] &= 0xF0;
  crypto::wipe(digest.data(), digest.size());
  return out;
}

// The value of a typed character: a symbol's value, -1 for a skipped separator, -2 for anything
// else.
int symbol_value(char c) {
  if (c == '-' || c == ' ') return -1;
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (c == 'I' || c == 'L') c = '1';
  if (c == 'O') c = '0';
  auto at = alphabet.find(c);
  return at == std::string_view::npos ? -2 : static_cast<int>(at);
}

}  // namespace

std::expected<RecoveryKey, CryptoError> RecoveryKey::generate() {
  crypto::KeyBox<size> bytes;
  if (auto filled = crypto::random::fill(bytes.bytes()); !filled) return std::unexpected(crypto_error(filled.error()));
  return RecoveryKey(std::move(bytes));
}

RecoveryKey RecoveryKey::from_bytes(std::span<std::uint8_t, size> bytes) {
  return RecoveryKey(crypto::KeyBox<size>::take(bytes));
}

crypto::SecretBuffer RecoveryKey::display() const {
  crypto::KeyBox<buffer_size> buffer;
  auto bits = buffer.bytes();
  std::copy(bytes().begin(), bytes().end(), bits.begin());
  auto sum = checksum(bytes());
  std::copy(sum.begin(), sum.end(), bits.begin() + size);
  crypto::wipe(sum.data(), sum.size());

  crypto::SecretBuffer text;
  text.reserve(text_size);
  for (std::size_t i = 0; i < symbols; ++i) {
    if (i > 0 && i % 3 == 0) text.push_back('-');
    unsigned value = 0;
    for (std::size_t bit = 5 * i; bit < 5 * i + 5; ++bit) value = (value << 1) | ((bits[bit / 8] >> (7 - bit % 8)) & 1);
    text.push_back(static_cast<std::uint8_t>(alphabet[value]));
  }
  return text;
}

std::expected<RecoveryKey, CryptoError> RecoveryKey::parse(std::string_view text) {
  crypto::KeyBox<buffer_size> buffer;
  auto bits = buffer.bytes();
  std::size_t count = 0;
  // Bytes at or above 0x80 are never symbols, so reading bytes refuses the same texts as reading
  // scalar values would.
  for (char c : text) {
    int value = symbol_value(c);
    if (value == -1) continue;
    if (value < 0 || count == symbols) return std::unexpected(CryptoError::BadRecoveryKey);
    for (int b = 4; b >= 0; --b) {
      const std::size_t bit = 5 * count + static_cast<std::size_t>(4 - b);
      if ((value >> b) & 1) bits[bit / 8] = static_cast<std::uint8_t>(bits[bit / 8] | (0x80 >> (bit % 8)));
    }
    ++count;
  }
  if (count != symbols) return std::unexpected(CryptoError::BadRecoveryKey);

  auto sum = checksum(bits.first<size>());
  std::uint8_t difference = 0;
  for (std::size_t i = 0; i < checksum_bytes; ++i) difference |= static_cast<std::uint8_t>(sum[i] ^ bits[size + i]);
  crypto::wipe(sum.data(), sum.size());
  if (difference != 0) return std::unexpected(CryptoError::BadRecoveryKey);
  return RecoveryKey(crypto::KeyBox<size>::copy_of(bits.first<size>()));
}

RecoveryKeys RecoveryKey::derive() const {
  crypto::Hkdf hkdf = crypto::Hkdf::extract(labels::bytes(labels::recovery_salt), bytes());
  crypto::KeyBox<key_size> auth, kek;
  [[maybe_unused]] auto a = hkdf.expand(labels::bytes(labels::recovery_auth_key), auth.bytes());
  [[maybe_unused]] auto k = hkdf.expand(labels::bytes(labels::recovery_kek), kek.bytes());
  assert(a.has_value() && k.has_value());  // 32 bytes are far inside HKDF's limit
  return RecoveryKeys{RecoveryAuthKey(std::move(auth)), Kek(std::move(kek))};
}

}  // namespace gornbrim::sync
