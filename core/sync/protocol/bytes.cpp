#include "core/sync/protocol/bytes.h"

#include <sodium.h>

namespace gornbrim::sync {
namespace {

BadBytes not_base64() { return {BytesError::NotBase64, "invalid base64: expected padded standard base64 text"}; }

BadBytes wrong_length(std::size_t found, std::size_t expected) {
  return {BytesError::Length, fmt::format("invalid length {}, expected {} bytes", found, expected)};
}

}  // namespace

std::string debug_text(const Blob &blob) { return fmt::format("{}", blob); }

namespace base64 {

// libsodium's base64 codec keeps no state, so it needs no sodium_init.
void append(std::string &out, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;  // libsodium takes no null pointers
  const std::size_t start = out.size();
  const std::size_t length = encoded_size(bytes.size());
  out.resize(start + length + 1);  // sodium writes a closing NUL
  sodium_bin2base64(out.data() + start, length + 1, bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
}

std::expected<std::size_t, BadBytes> decoded_size(std::string_view text) {
  if (text.size() % 4 != 0) return std::unexpected(not_base64());
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  return text.size() / 4 * 3 - padding;
}

std::expected<void, BadBytes> decode_into(std::string_view text, std::span<std::uint8_t> out) {
  // libsodium 1.0.18 reads a byte of 0x80 or above as "/" (it compares signed chars): such a
  // byte is refused here first. One OR over the text, which the compiler vectorises.
  unsigned char high = 0;
  for (char c : text) high |= static_cast<unsigned char>(c);
  if (high & 0x80) return std::unexpected(not_base64());
  if (text.empty()) return out.empty() ? std::expected<void, BadBytes>() : std::unexpected(not_base64());
  std::size_t written = 0;
  const char *end = nullptr;
  // sodium_base642bin stops after the first padding and still succeeds ("Zg==Zg==" reads four
  // characters), so the end it reached must be the end of the text.
  const int status = sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &written, &end,
                                       sodium_base64_VARIANT_ORIGINAL);
  if (status != 0 || end != text.data() + text.size() || written != out.size()) return std::unexpected(not_base64());
  return {};
}

}  // namespace base64

std::string serialize_bytes(std::span<const std::uint8_t> bytes) {
  std::string out;
  base64::append(out, bytes);
  return out;
}

std::expected<std::vector<std::uint8_t>, BadBytes> deserialize_bytes(std::string_view text) {
  auto size = base64::decoded_size(text);
  if (!size) return std::unexpected(size.error());
  std::vector<std::uint8_t> bytes(*size);
  if (auto done = base64::decode_into(text, bytes); !done) return std::unexpected(done.error());
  return bytes;
}

std::expected<void, BadBytes> deserialize_exact(std::string_view text, std::span<std::uint8_t> out) {
  auto size = base64::decoded_size(text);
  if (!size) return std::unexpected(size.error());
  if (*size != out.size()) {
    // Only a canonical text has a length worth naming.
    if (auto bytes = deserialize_bytes(text); !bytes) return std::unexpected(bytes.error());
    return std::unexpected(wrong_length(*size, out.size()));
  }
  return base64::decode_into(text, out);
}

std::string serialize_key_id(const KeyId &id) { return serialize_bytes(id.bytes()); }

std::expected<KeyId, BadBytes> deserialize_key_id(std::string_view text) {
  KeyId::Bytes bytes;
  if (auto done = deserialize_exact(text, bytes); !done) return std::unexpected(done.error());
  return KeyId(bytes);
}

}  // namespace gornbrim::sync
