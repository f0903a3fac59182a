// Bytes in server messages: padded standard base64 (RFC 4648, "+" and "/"), nothing else.
// Reading is strict: the text length is a multiple of 4, the padding is there, the unused low
// bits of the last character are zero, and no other character (line breaks, URL-safe letters)
// is taken. So every byte string has exactly one text, and every text read back writes the same.
// Pure functions, any thread.
#pragma once

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/sync/keys/keys.h"

namespace gornbrim::sync {

// A byte string of a message (a sealed envelope, a wrapped key, a sealed name). Its debug text
// gives the length only, never the bytes.
struct Blob {
  std::vector<std::uint8_t> bytes;

  Blob() = default;
  explicit Blob(std::vector<std::uint8_t> b) : bytes(std::move(b)) {}
  explicit Blob(std::span<const std::uint8_t> b) : bytes(b.begin(), b.end()) {}

  std::size_t size() const { return bytes.size(); }
  bool empty() const { return bytes.empty(); }
  std::span<const std::uint8_t> span() const { return bytes; }
  bool operator==(const Blob &) const = default;
};

// "Blob(313 bytes)".
std::string debug_text(const Blob &blob);
inline void PrintTo(const Blob &blob, std::ostream *out) { *out << debug_text(blob); }

// Why a text was not bytes. The texts name what was wrong, for logs and tests; callers report
// every case the same way.
enum class BytesError { NotBase64, Length };
struct BadBytes {
  BytesError kind;
  std::string detail;  // "invalid length 15, expected 16 bytes"
  bool operator==(const BadBytes &) const = default;
};

namespace base64 {

// Characters for n bytes: 4 for every 3 bytes begun.
constexpr std::size_t encoded_size(std::size_t n) { return (n + 2) / 3 * 4; }

// Appends the text of `bytes` to `out`.
void append(std::string &out, std::span<const std::uint8_t> bytes);

// How many bytes `text` holds when it is canonical, else none. Looks at the length and the
// padding only; decode_into checks every character.
std::expected<std::size_t, BadBytes> decoded_size(std::string_view text);

// Decodes a canonical text into exactly decoded_size(text) bytes at `out`.
std::expected<void, BadBytes> decode_into(std::string_view text, std::span<std::uint8_t> out);

}  // namespace base64

// The helpers of plain byte fields.
std::string serialize_bytes(std::span<const std::uint8_t> bytes);
std::expected<std::vector<std::uint8_t>, BadBytes> deserialize_bytes(std::string_view text);

// Fields of a fixed size (a key id, a salt, a public key): exactly N decoded bytes, else Length
// with the detail "invalid length n, expected N bytes".
std::expected<void, BadBytes> deserialize_exact(std::string_view text, std::span<std::uint8_t> out);

// A key id is 16 bytes, so always 24 characters ending in "==".
std::string serialize_key_id(const KeyId &id);
std::expected<KeyId, BadBytes> deserialize_key_id(std::string_view text);

}  // namespace gornbrim::sync

template <>
struct fmt::formatter<gornbrim::sync::Blob> : fmt::formatter<std::string_view> {
  auto format(const gornbrim::sync::Blob &blob, fmt::format_context &ctx) const {
    return fmt::format_to(ctx.out(), "Blob({} bytes)", blob.size());
  }
};
