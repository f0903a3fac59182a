/*
 * Makes and checks position keys by treating each text as the digits of a base-62 fraction.
 * Outside text enters through parse or try_from, which share one check; between, evenly_spaced and
 * default_key build their texts directly and must keep the same invariant themselves. Both
 * builders therefore end each key in a nonzero digit.
 */
#include "core/domain/sort_key.h"

namespace gornbrim {
namespace {

// The digits stand in ascending byte order, so comparing texts bytewise compares their values.
// digit_of must stay the inverse of this table.
constexpr std::string_view alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr int base = 62;

int digit_of(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= 'a' && c <= 'z') return c - 'a' + 36;
  return -1;
}

// A final '0' is refused because no key fits between "1" and "10": "10" is the very next text
// after "1".
bool well_formed(std::string_view text) {
  if (text.empty() || text.size() > SortKey::max_length || text.back() == '0') return false;
  for (char c : text) {
    if (digit_of(c) < 0) return false;
  }
  return true;
}

ValidationError invalid() { return {ValidationError::Code::InvalidFormat, "sort_key"}; }

}  // namespace

std::string_view message(SortKeyError e) {
  switch (e) {
    case SortKeyError::OutOfOrder:
      return "lower bound must sort before upper bound";
    case SortKeyError::NeedsRebalance:
      return "sort keys need rebalancing";
  }
  return "sort key error";
}

std::expected<SortKey, ValidationError> SortKey::parse(std::string_view text) {
  if (!well_formed(text)) return std::unexpected(invalid());
  return SortKey(std::string(text));
}

// The text is moved from only after the check, so a refused one is left unchanged.
std::expected<SortKey, ValidationError> SortKey::try_from(std::string &&text) {
  if (!well_formed(text)) return std::unexpected(invalid());
  return SortKey(std::move(text));
}

SortKey SortKey::default_key() { return SortKey("V"); }

std::expected<SortKey, SortKeyError> SortKey::between(const std::optional<SortKey> &lower,
                                                      const std::optional<SortKey> &upper) {
  if (lower && upper && !(*lower < *upper)) return std::unexpected(SortKeyError::OutOfOrder);

  std::string_view lo = lower ? std::string_view(lower->_text) : std::string_view();
  std::string_view hi = upper ? std::string_view(upper->_text) : std::string_view();
  // Lower reads as followed by endless zeros; digits outside the alphabet cannot occur in a key.
  auto lower_digit = [&](std::size_t i) { return i < lo.size() ? digit_of(lo[i]) : 0; };

  std::string out;
  std::size_t i = 0;
  // The shared prefix is kept. It ends before the upper bound does, since upper is greater than
  // lower and does not end in '0'.
  if (upper) {
    while (i < hi.size() && digit_of(hi[i]) == lower_digit(i)) out.push_back(hi[i++]);
  }
  bool upper_in_force = upper.has_value();
  for (;;) {
    if (out.size() > max_length) return std::unexpected(SortKeyError::NeedsRebalance);
    int l = lower_digit(i);
    int h = upper_in_force && i < hi.size() ? digit_of(hi[i]) : base;
    // With a gap of two or more, the middle digit lies strictly between and is not zero: 1 and 62
    // give 31, 'V'.
    if (h - l >= 2) {
      out.push_back(alphabet[static_cast<std::size_t>(l + (h - l) / 2)]);
      break;
    }
    // The upper bound has more digits, so its text cut after this one is a proper prefix and sorts
    // below it: "1" and "21" give "2".
    if (upper_in_force && hi.size() - i >= 2) {
      out.push_back(alphabet[static_cast<std::size_t>(h)]);
      break;
    }
    // Taking the lower digit already puts the key below the upper bound, whatever follows, so from
    // here only the lower bound counts: "1" and "2" give "1V".
    out.push_back(alphabet[static_cast<std::size_t>(l)]);
    ++i;
    upper_in_force = false;
  }
  if (out.size() > max_length) return std::unexpected(SortKeyError::NeedsRebalance);
  return SortKey(std::move(out));
}

std::vector<SortKey> SortKey::evenly_spaced(std::uint64_t n) {
  std::vector<SortKey> keys;
  if (n == 0) return keys;
  using u128 = unsigned __int128;
  unsigned width = 1;
  // The smallest power of 62 above n is used, so neighbouring values are at least 1 apart and the
  // first is not 0.
  u128 space = base;
  while (space <= n) {
    space *= base;
    ++width;
  }
  keys.reserve(n);
  std::string digits(width, '0');
  for (std::uint64_t j = 1; j <= n; ++j) {
    u128 v = static_cast<u128>(j) * space / (static_cast<u128>(n) + 1);
    for (unsigned k = width; k-- > 0;) {
      digits[k] = alphabet[static_cast<std::size_t>(v % base)];
      v /= base;
    }
    // Cutting trailing zeros keeps the order, as the value of the fraction is unchanged: "z0"
    // becomes "z".
    std::size_t end = digits.find_last_not_of('0');
    keys.push_back(SortKey(digits.substr(0, end + 1)));
  }
  return keys;
}

}  // namespace gornbrim
