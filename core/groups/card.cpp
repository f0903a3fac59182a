/*
 * Turns a contact card into pasteable text and back, and derives the six digits two devices
 * compare. Encoding runs from the struct through JSON to hexadecimal behind the prefix; decoding
 * undoes those steps and then checks the device and key. The code hashes the texts of both cards
 * directly, so it does not depend on the JSON form.
 */
#include "core/groups/card.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "core/crypto/sha256.h"
#include "core/json/codec.h"

template <>
struct gornbrim::json::Schema<gornbrim::connect::Card> {
  // The order here is the order of the keys in the written object; reading accepts any order.
  static constexpr std::tuple fields{field("device", &connect::Card::device), field("key", &connect::Card::key),
                                     field("session", &connect::Card::session), field("name", &connect::Card::name)};
};

namespace gornbrim::connect {
namespace {

constexpr std::size_t key_size = 32;

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t *>(text.data()), text.size()};
}

// The length as 8 bytes big-endian, then the text.
void add_part(crypto::Sha256 &hash, std::string_view text) {
  // The length marks where each text ends: without it, "ab" then "c" would hash like "a" then
  // "bc". A length of 300 ends in the bytes 01 2C.
  std::array<std::uint8_t, 8> length{};
  std::uint64_t n = text.size();
  for (std::size_t i = length.size(); i-- > 0; n >>= 8) length[i] = static_cast<std::uint8_t>(n & 0xFF);
  hash.update(length);
  hash.update(bytes_of(text));
}

}  // namespace

std::optional<std::string> Card::encode() const {
  auto object = json::encode(*this);
  if (!object) return std::nullopt;
  return std::string(card_prefix) + hex(bytes_of(*object));
}

std::optional<Card> Card::decode(std::string_view text) {
  // Only the first prefix counts; if no valid card follows it, a later one is not tried.
  const std::size_t at = text.find(card_prefix);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view rest = text.substr(at + card_prefix.size());
  const auto run_end = std::ranges::find_if(rest, [](char c) { return digit_value(c) < 0; });
  // An empty run passes unhex as no bytes and is refused by the JSON reader.
  auto object = unhex(rest.substr(0, static_cast<std::size_t>(run_end - rest.begin())));
  if (!object) return std::nullopt;
  auto card = json::decode<Card>(std::string_view(reinterpret_cast<const char *>(object->data()), object->size()),
                                 json::document_depth);
  if (!card || card->device.empty()) return std::nullopt;
  // Valid hexadecimal is not enough: 62 digits decode, but to 31 bytes.
  auto key = card->key_bytes();
  if (!key || key->size() != key_size) return std::nullopt;
  return std::move(*card);
}

std::optional<std::vector<std::uint8_t>> Card::key_bytes() const { return unhex(key); }

std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0x0F]);
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> unhex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = digit_value(text[i]);
    const int low = digit_value(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return out;
}

std::string code(const Card &shown, const Card &answer) {
  crypto::Sha256 hash;
  hash.update(bytes_of(code_label));
  // The key enters as text, so the same key in another letter case gives another code. Session and
  // name do not enter.
  for (const Card *card : {&shown, &answer}) {
    add_part(hash, card->device);
    add_part(hash, card->key);
  }
  const crypto::Sha256Digest digest = hash.finish();
  std::uint64_t first = 0;
  for (std::size_t i = 0; i < 8; ++i) first = first << 8 | digest[i];
  // A remainder of 42 is shown as "000042".
  return fmt::format("{:06}", first % 1'000'000);
}

}  // namespace gornbrim::connect
