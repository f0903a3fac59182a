// Contact cards: who a device is for the group engine (its device id and public signature key),
// with the connection session the exchange runs under and a display name, carried as text
// ("brimgorn-connect:" and the hexadecimal of a compact JSON object) in a QR code or a paste.
// Both devices of an exchange show a six-digit code computed from the two cards; the same digits
// on both screens mean neither card was swapped on the way. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gornbrim::connect {

inline constexpr std::string_view card_prefix = "brimgorn-connect:";

// The domain separation of the comparison code's hash: the same 24 ASCII bytes on every device
// that must agree on codes, so it never changes (core/groups/testdata pins codes made with it).
inline constexpr std::string_view code_label = "gornbrim/connect-code/v1";
static_assert(code_label.size() == 24);

struct Card {
  std::string device;   // never empty in a card that was read
  std::string key;      // 64 hexadecimal digits of the 32-byte key, lower case when written here
  std::string session;  // may be empty
  std::string name;     // may be empty

  // The card text: the prefix and two lower-case digits per byte of the compact object with the
  // four keys in this order. None when a text is not UTF-8 (texts from the bridge always are).
  std::optional<std::string> encode() const;

  // The card in any text: after the first "brimgorn-connect:" (case-sensitive; text before it
  // allowed), the run of hexadecimal digits in either case up to the first other character or
  // the end, decoded to one JSON object (white space around it allowed) holding the four keys
  // once each as strings, other keys skipped whatever they hold; a device that is not empty and
  // a key of 32 bytes. Texts kept exactly as written, the key's case too. None otherwise.
  static std::optional<Card> decode(std::string_view text);

  // unhex(key).
  std::optional<std::vector<std::uint8_t>> key_bytes() const;

  bool operator==(const Card &) const = default;
};

// Two lower-case digits per byte, in order.
std::string hex(std::span<const std::uint8_t> bytes);
// An even number of ASCII characters, each pair two hexadecimal digits in either case (the
// first the high half); none otherwise. The empty text gives no bytes.
std::optional<std::vector<std::uint8_t>> unhex(std::string_view text);

// The comparison code of an exchange, `shown` being the card of the device that started it and
// `answer` the card that answered (never sorted): SHA-256 over the label, then for each card its
// device and its key text as written, each after its byte length as 8 bytes big-endian; the first
// 8 bytes of the digest read big-endian, modulo 1,000,000, as six digits with leading zeros.
std::string code(const Card &shown, const Card &answer);

}  // namespace gornbrim::connect
