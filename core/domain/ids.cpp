/*
 * Parses and prints record ids, maps record kinds to names and numbers, and computes hybrid
 * logical clock stamps. Id text goes through from_str, which picks a layout by length and passes
 * the hex part to read_hex. On the clock side, now and observe both work on _last: observe may
 * raise it to a remote stamp, and now steps past it, using Hlc::successor when the wall clock is
 * not ahead. There is no locking here, so calls on one clock must be serialized by its owner.
 */
#include "core/domain/ids.h"

#include <fmt/format.h>

#include <limits>

namespace gornbrim {
namespace {

// Indexed by the numeric value of RecordKind, so the order must match the enum. name() indexes
// without a range check and needs a declared kind.
constexpr std::array<std::string_view, record_kind_count> kind_names = {
    "List", "Task", "Settings", "World", "Split", "Contact", "FocusSession", "Habit"};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Folds ASCII letters only, independent of the locale.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

RecordId::ParseError parse_error(std::string detail) { return RecordId::ParseError{std::move(detail)}; }

// Reads 32 hex digits from `digits`, skipping hyphens exactly where `hyphenated` puts them.
// `offset` is where `digits` starts in the caller's text, for error positions.
std::expected<RecordId, RecordId::ParseError> read_hex(std::string_view digits, bool hyphenated,
                                                       std::size_t offset) {
  // The caller must pass exactly 32 characters, or 36 when hyphenated; either way 32 digits
  // remain, which is what keeps nibble / 2 inside the 16 bytes.
  RecordId::Bytes bytes{};
  std::size_t nibble = 0;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    char c = digits[i];
    bool hyphen_here = hyphenated && (i == 8 || i == 13 || i == 18 || i == 23);
    if (hyphen_here) {
      if (c != '-') {
        return std::unexpected(parse_error(fmt::format("expected '-' at position {}", offset + i)));
      }
      continue;
    }
    int v = hex_value(c);
    if (v < 0) {
      // char may be signed, so the byte is cast before the test against 0x80. Bytes beyond ASCII
      // and control characters are shown in hex to keep the message readable.
      auto shown = static_cast<unsigned char>(c) < 0x80 && c >= 0x20 ? fmt::format("'{}'", c)
                                                                      : fmt::format("byte 0x{:02x}", static_cast<unsigned char>(c));
      return std::unexpected(parse_error(fmt::format("invalid character {} at position {}", shown, offset + i)));
    }
    // Even nibbles fill the high half and odd ones the low half: "8e" first stores 0x80, then ORs
    // in 0x0e.
    bytes[nibble / 2] = static_cast<std::uint8_t>(bytes[nibble / 2] | (v << (nibble % 2 == 0 ? 4 : 0)));
    ++nibble;
  }
  return RecordId(bytes);
}

}  // namespace

std::expected<RecordId, crypto::RandomError> RecordId::new_random() {
  Bytes bytes{};
  if (auto ok = crypto::random_bytes(bytes); !ok) return std::unexpected(ok.error());
  // For example, 0xAB in byte 6 becomes 0x4B and 0xFF in byte 8 becomes 0xBF; the other 122 bits
  // stay random.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 9562 variant
  return RecordId(bytes);
}

std::expected<RecordId, RecordId::ParseError> RecordId::from_str(std::string_view text) {
  // The length in bytes alone selects the layout, so each case can slice the text without further
  // bounds checks.
  switch (text.size()) {
    case 32:
      return read_hex(text, false, 0);
    case 36:
      return read_hex(text, true, 0);
    case 38:
      if (text.front() != '{' || text.back() != '}') {
        return std::unexpected(parse_error("a 38-character id must be enclosed in braces"));
      }
      // The offset of 1 counts the brace, so positions in errors refer to the text the caller
      // passed.
      return read_hex(text.substr(1, 36), true, 1);
    case 45:
      if (!equals_ignoring_case(text.substr(0, 9), "urn:uuid:")) {
        return std::unexpected(parse_error("a 45-character id must start with \"urn:uuid:\""));
      }
      return read_hex(text.substr(9), true, 9);
    default:
      return std::unexpected(
          parse_error(fmt::format("invalid length: expected 32, 36, 38 or 45 characters, found {}", text.size())));
  }
}

std::string RecordId::fmt() const {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < _bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(digits[_bytes[i] >> 4]);
    out.push_back(digits[_bytes[i] & 0x0F]);
  }
  return out;
}

std::string message(const RecordId::ParseError &e) { return "invalid record id: " + e.detail; }

std::string_view name(RecordKind kind) { return kind_names[static_cast<std::size_t>(kind)]; }

std::optional<RecordKind> record_kind_from_name(std::string_view text) {
  for (std::uint8_t i = 0; i < record_kind_count; ++i) {
    if (kind_names[i] == text) return static_cast<RecordKind>(i);
  }
  return std::nullopt;
}

std::optional<RecordKind> record_kind_from_number(std::uint64_t number) {
  if (number >= record_kind_count) return std::nullopt;
  return static_cast<RecordKind>(number);
}

std::string_view message(HlcError e) {
  switch (e) {
    case HlcError::WallTimeTooLarge:
      return "wall time does not fit in 48 bits";
    case HlcError::RemoteTooFarAhead:
      return "remote clock is too far ahead of the local clock";
  }
  return "unknown clock error";
}

// Big-endian fields in comparison order make an unsigned bytewise comparison agree with the order
// of Hlc, as long as ms fits in 48 bits.
Hlc::Bytes Hlc::to_bytes() const {
  Bytes out{};
  for (int i = 0; i < 6; ++i) out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(ms >> (40 - 8 * i));
  out[6] = static_cast<std::uint8_t>(counter >> 8);
  out[7] = static_cast<std::uint8_t>(counter);
  out[8] = static_cast<std::uint8_t>(node >> 8);
  out[9] = static_cast<std::uint8_t>(node);
  return out;
}

Hlc Hlc::from_bytes(const Bytes &b) {
  Hlc h;
  for (int i = 0; i < 6; ++i) h.ms = (h.ms << 8) | b[static_cast<std::size_t>(i)];
  h.counter = static_cast<std::uint16_t>((b[6] << 8) | b[7]);
  h.node = static_cast<std::uint16_t>((b[8] << 8) | b[9]);
  return h;
}

std::expected<Hlc, HlcError> Hlc::successor(const Hlc &prev, std::uint16_t node) {
  // While the counter has room, ms is carried over without a check; it is tested only when a full
  // counter forces the next millisecond.
  if (prev.counter < std::numeric_limits<std::uint16_t>::max()) {
    return Hlc{prev.ms, static_cast<std::uint16_t>(prev.counter + 1), node};
  }
  if (prev.ms >= max_ms) return std::unexpected(HlcError::WallTimeTooLarge);
  return Hlc{prev.ms + 1, 0, node};
}

std::expected<Hlc, HlcError> HlcClock::now(std::uint64_t wall_ms) {
  Hlc next;
  if (wall_ms > _last.ms) {
    if (wall_ms > Hlc::max_ms) return std::unexpected(HlcError::WallTimeTooLarge);
    next = Hlc{wall_ms, 0, _node};
  } else {
    // Needed because successor would accept an oversized ms whose counter still has room.
    if (_last.ms > Hlc::max_ms) return std::unexpected(HlcError::WallTimeTooLarge);
    auto step = Hlc::successor(_last, _node);
    if (!step) return std::unexpected(step.error());
    next = *step;
  }
  // Reached only after the refusals above, so a failed call leaves the clock as it was. With last
  // at ms 100, counter 5 and a wall time of 50, the new stamp is ms 100, counter 6.
  _last = next;
  return next;
}

std::expected<void, HlcError> HlcClock::observe(const Hlc &remote, std::uint64_t wall_ms) {
  // Comparing against the maximum minus the drift avoids an addition that could wrap to a small
  // limit and refuse valid stamps.
  std::uint64_t limit = wall_ms > std::numeric_limits<std::uint64_t>::max() - _max_drift_ms
                            ? std::numeric_limits<std::uint64_t>::max()
                            : wall_ms + _max_drift_ms;
  if (remote.ms > limit) return std::unexpected(HlcError::RemoteTooFarAhead);
  // The remote stamp is taken whole, node included. The next now() still carries this clock's own
  // node and stays greater, because it raises the counter or the millisecond first.
  if (remote > _last) _last = remote;
  return {};
}

}  // namespace gornbrim
