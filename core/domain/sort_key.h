// Position keys for lists and sibling tasks: base-62 texts compared bytewise, so a new or
// moved item gets a key strictly between its neighbours and nothing else is rewritten.
// Invariant: 1 to 1024 characters from [0-9A-Za-z], never ending in "0". Plain value.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain/errors.h"

namespace gornbrim {

enum class SortKeyError { OutOfOrder, NeedsRebalance };
std::string_view message(SortKeyError e);

class SortKey {
 public:
  static constexpr std::size_t max_length = 1024;

  // InvalidFormat for "sort_key" on any fault.
  static std::expected<SortKey, ValidationError> parse(std::string_view text);
  static std::expected<SortKey, ValidationError> try_from(std::string &&text);

  // "V", the key between two open ends.
  static SortKey default_key();

  // A key strictly between the bounds; an absent bound is an open end.
  static std::expected<SortKey, SortKeyError> between(const std::optional<SortKey> &lower,
                                                      const std::optional<SortKey> &upper);

  // n ascending, distinct keys spread over the whole key space.
  static std::vector<SortKey> evenly_spaced(std::uint64_t n);

  const std::string &text() const { return _text; }

  auto operator<=>(const SortKey &) const = default;

 private:
  explicit SortKey(std::string text) : _text(std::move(text)) {}
  std::string _text;
};

}  // namespace gornbrim
