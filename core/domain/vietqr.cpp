/*
 * Builds the text of a payment QR code from nested fields, each a tag, a two-digit length and a
 * value. payload checks the account and the amount before it writes anything, assembles inner
 * fields first because the outer length counts them, and ends with a checksum over all that
 * precedes it.
 */
#include "core/domain/vietqr.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/domain/bill.h"
#include "core/domain/utf8.h"

namespace gornbrim::vietqr {
namespace {

constexpr std::uint64_t max_amount = 1'000'000'000'000;
constexpr std::size_t max_note = 25;

// Takes char32_t so that it serves decoded scalars and plain bytes alike; a byte of a multi-byte
// UTF-8 character converts to a value outside these ranges and fails.
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_alnum(char32_t c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Every value is below 100 bytes, so two length digits suffice.
void field(std::string &out, std::string_view id, std::string_view value) {
  out += id;
  out += fmt::format("{:02}", value.size());
  out += value;
}

std::string folded_note(std::string_view note) {
  std::string words;
  bool gap = false;
  const std::string folded = bill::fold(note);
  for (char32_t c : utf8::Scalars(folded)) {
    if (!is_ascii_alnum(c)) {
      // A gap is only remembered here and becomes a space when the next letter or digit arrives.
      // Runs therefore shrink to one space, and none stands at the start or the end.
      gap = !words.empty();
      continue;
    }
    if (gap) words.push_back(' ');
    gap = false;
    words.push_back(static_cast<char>(c));
  }
  // The text is pure ASCII by now, so cutting bytes can't split a character. The cut may fall just
  // after a space, which the next line drops.
  if (words.size() > max_note) words.resize(max_note);
  while (!words.empty() && words.back() == ' ') words.pop_back();
  return words;
}

// CRC-16/CCITT-FALSE: polynomial 0x1021, initial 0xFFFF, not reflected, no final XOR.
std::uint16_t crc16(std::string_view bytes) {
  std::uint16_t crc = 0xFFFF;
  for (char byte : bytes) {
    // Without the cast through unsigned char, a negative char would spread its sign bits over the
    // upper byte.
    crc ^= static_cast<std::uint16_t>(static_cast<unsigned char>(byte) << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021) : static_cast<std::uint16_t>(crc << 1);
    }
  }
  return crc;
}

}  // namespace

std::expected<void, ValidationError> validate_account(std::string_view bin, std::string_view account) {
  if (bin.size() != 6 || !std::ranges::all_of(bin, is_ascii_digit)) {
    return std::unexpected(ValidationError{ValidationError::Code::InvalidFormat, "bank_bin"});
  }
  if (account.empty() || account.size() > 19 || !std::ranges::all_of(account, is_ascii_alnum)) {
    return std::unexpected(ValidationError{ValidationError::Code::InvalidFormat, "bank_account"});
  }
  return {};
}

std::expected<std::string, ValidationError> payload(std::string_view bin, std::string_view account,
                                                    std::uint64_t amount, std::string_view note) {
  if (auto valid = validate_account(bin, account); !valid) return std::unexpected(valid.error());
  if (amount < 1 || amount > max_amount) {
    return std::unexpected(ValidationError{ValidationError::Code::OutOfRange, "amount"});
  }
  std::string beneficiary;
  field(beneficiary, "00", bin);
  field(beneficiary, "01", account);
  std::string merchant;
  field(merchant, "00", "A000000727");
  field(merchant, "01", beneficiary);
  field(merchant, "02", "QRIBFTTA");

  std::string out;
  field(out, "00", "01");
  field(out, "01", "12");
  field(out, "38", merchant);
  field(out, "53", "704");
  field(out, "54", fmt::format("{}", amount));
  field(out, "58", "VN");
  // A note that folds to nothing leaves out field 62 entirely instead of writing it with length
  // zero.
  if (const std::string note_text = folded_note(note); !note_text.empty()) {
    std::string additional;
    field(additional, "08", note_text);
    field(out, "62", additional);
  }
  // The checksum covers its own tag and length, so these four characters must be in place before
  // crc16 runs. Its value is padded to four hex digits, as in 00C6.
  out += "6304";
  out += fmt::format("{:04X}", crc16(out));
  return out;
}

}  // namespace gornbrim::vietqr
