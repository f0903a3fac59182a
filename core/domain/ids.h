// Record identifiers, record kinds and hybrid logical clock stamps.
// All types here are plain values; HlcClock has no lock of its own (its owner guards it).
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/crypto/random.h"

namespace gornbrim {

// A 16-byte UUID in its standard byte order; ordered bytewise, unsigned.
class RecordId {
 public:
  using Bytes = std::array<std::uint8_t, 16>;

  constexpr RecordId() = default;
  constexpr explicit RecordId(const Bytes &bytes) : _bytes(bytes) {}

  // A version-4 UUID from the system's secure random source.
  static std::expected<RecordId, crypto::RandomError> new_random();

  // Accepts the hyphenated, 32-digit, braced and "urn:uuid:" layouts in either case.
  struct ParseError {
    std::string detail;
    bool operator==(const ParseError &) const = default;
  };
  static std::expected<RecordId, ParseError> from_str(std::string_view text);

  // Lowercase hyphenated 8-4-4-4-12.
  std::string fmt() const;

  const Bytes &bytes() const { return _bytes; }

  auto operator<=>(const RecordId &) const = default;

 private:
  Bytes _bytes{};
};

std::string message(const RecordId::ParseError &e);

enum class RecordKind : std::uint8_t { List, Task, Settings, World, Split, Contact, FocusSession, Habit };

inline constexpr std::uint8_t record_kind_count = 8;

// The text form of a kind ("List", "Task", …), used by the codec and error texts.
std::string_view name(RecordKind kind);
std::optional<RecordKind> record_kind_from_name(std::string_view name);
std::optional<RecordKind> record_kind_from_number(std::uint64_t number);

enum class HlcError { WallTimeTooLarge, RemoteTooFarAhead };
std::string_view message(HlcError e);

// A clock stamp, ordered by ms, then counter, then node. Only the low 48 bits of ms are
// ever written out.
struct Hlc {
  static constexpr std::uint64_t max_ms = (std::uint64_t{1} << 48) - 1;

  std::uint64_t ms = 0;
  std::uint16_t counter = 0;
  std::uint16_t node = 0;

  using Bytes = std::array<std::uint8_t, 10>;
  Bytes to_bytes() const;
  static Hlc from_bytes(const Bytes &bytes);

  // The smallest stamp after `prev` carrying `node`. Refused (WallTimeTooLarge) when that
  // stamp would not fit in 48 bits, since a capped result would sort below `prev`.
  static std::expected<Hlc, HlcError> successor(const Hlc &prev, std::uint16_t node);

  auto operator<=>(const Hlc &) const = default;
};

// One device's clock: issues stamps for local writes that never go backwards, and absorbs
// stamps seen from other devices. Pure computation: the caller supplies the wall time.
class HlcClock {
 public:
  static constexpr std::uint64_t default_max_drift_ms = 86'400'000;

  HlcClock(Hlc last, std::uint64_t max_drift_ms, std::uint16_t node)
      : _last(last), _max_drift_ms(max_drift_ms), _node(node) {}

  // A stamp strictly greater than every stamp issued or observed so far; on failure the
  // clock is unchanged.
  std::expected<Hlc, HlcError> now(std::uint64_t wall_ms);

  // Takes in a remote stamp no more than max_drift_ms ahead of the wall clock.
  std::expected<void, HlcError> observe(const Hlc &remote, std::uint64_t wall_ms);

  const Hlc &last() const { return _last; }
  std::uint64_t max_drift_ms() const { return _max_drift_ms; }
  std::uint16_t node() const { return _node; }

 private:
  Hlc _last;
  std::uint64_t _max_drift_ms;
  std::uint16_t _node;
};

}  // namespace gornbrim

template <>
struct std::hash<gornbrim::RecordId> {
  std::size_t operator()(const gornbrim::RecordId &id) const noexcept {
    std::uint64_t hi = 0, lo = 0;
    for (int i = 0; i < 8; ++i) {
      hi = (hi << 8) | id.bytes()[static_cast<std::size_t>(i)];
      lo = (lo << 8) | id.bytes()[static_cast<std::size_t>(i + 8)];
    }
    return static_cast<std::size_t>(hi ^ (lo * 0x9E3779B97F4A7C15ull));
  }
};
