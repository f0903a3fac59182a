/*
 * Pins the key rules with exact texts where the result is known and with order checks where there
 * are many keys. Bounds are written as plain texts and turned into optional keys by a helper, with
 * the empty text as an open end. The exact texts matter: a change to the digit arithmetic that
 * still gives ordered keys fails here too.
 */
#include "core/domain/sort_key.h"

#include <gtest/gtest.h>

namespace gornbrim {
namespace {

// Any text but the empty one must be a well-formed key, as the parse result is dereferenced
// without a check.
std::optional<SortKey> key(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return *SortKey::parse(text);
}

TEST(SortKey, ParseAdmitsOnlyWellFormedKeys) {
  struct Case {
    std::string text;
    bool ok;
  };
  const Case cases[] = {
      {"V", true},       {"1", true},        {"zV", true},      {std::string(1024, 'z'), true},
      {"0", false},      {"10", false},      {"A0", false},     {std::string(1025, 'z'), false},
      {"", false},       {"a-b", false},     {"\xc3\xa9", false}, {"a b", false},
  };
  for (const Case &c : cases) {
    // Cut to 20 characters because some cases are over a thousand long.
    SCOPED_TRACE(c.text.substr(0, 20));
    auto parsed = SortKey::parse(c.text);
    ASSERT_EQ(parsed.has_value(), c.ok);
    if (parsed) {
      EXPECT_EQ(parsed->text(), c.text);
    } else {
      EXPECT_EQ(message(parsed.error()), "sort_key has an invalid format");
    }
    // try_from takes an rvalue, so it gets a copy and c.text stays whole.
    EXPECT_EQ(SortKey::try_from(std::string(c.text)).has_value(), c.ok);
  }
}

TEST(SortKey, BetweenGivesTheDocumentedKeys) {
  struct Case {
    std::string_view lower, upper;  // "" = open end
    std::expected<std::string, SortKeyError> want;
  };
  // In "1" | "1001" the lower bound reads as "1000...", so "100" is shared, the digits 0 and 1
  // leave no room, and the key goes on as "1000V". In "12" | "2" the first digits are adjacent, so
  // 1 is kept and the middle of 2 and 62 is 32, 'W'.
  const Case cases[] = {
      {"", "", "V"},        {"V", "", "k"},        {"", "V", "F"},         {"z", "", "zV"},
      {"zzzz", "", "zzzzV"}, {"", "1", "0V"},      {"", "001", "000V"},    {"1", "2", "1V"},
      {"1", "11", "10V"},   {"1", "12", "11"},     {"1", "21", "2"},       {"12", "2", "1W"},
      {"V", "W", "VV"},     {"A", "a", "N"},       {"1", "1001", "1000V"},
      {"V", "V", std::unexpected(SortKeyError::OutOfOrder)},
      {"W", "V", std::unexpected(SortKeyError::OutOfOrder)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.lower) + " | " + std::string(c.upper));
    auto got = SortKey::between(key(c.lower), key(c.upper));
    ASSERT_EQ(got.has_value(), c.want.has_value());
    if (!got) {
      EXPECT_EQ(got.error(), c.want.error());
      continue;
    }
    EXPECT_EQ(got->text(), *c.want);
    if (!c.lower.empty()) {
      EXPECT_LT(*key(c.lower), *got);
    }
    if (!c.upper.empty()) {
      EXPECT_LT(*got, *key(c.upper));
    }
  }
  EXPECT_EQ(SortKey::between(std::nullopt, std::nullopt)->text(), SortKey::default_key().text());
  EXPECT_EQ(message(SortKeyError::OutOfOrder), "lower bound must sort before upper bound");
  EXPECT_EQ(message(SortKeyError::NeedsRebalance), "sort keys need rebalancing");
}

TEST(SortKey, BetweenStopsAtTheLengthLimit) {
  // Each 'z' leaves no room above it and is copied, then 'V' is added: 1023 characters become
  // exactly 1024, and 1024 would become 1025.
  auto at_limit = SortKey::between(key(std::string(1023, 'z')), std::nullopt);
  ASSERT_TRUE(at_limit);
  EXPECT_EQ(at_limit->text().size(), 1024u);
  EXPECT_EQ(SortKey::between(key(std::string(1024, 'z')), std::nullopt),
            std::unexpected(SortKeyError::NeedsRebalance));
  // Squeezing between adjacent keys runs into the limit too, never past it.
  std::optional<SortKey> lower = key("1"), upper = key("2");
  // There is no end condition: the loop stops when between fails. The upper bound closes in on "1"
  // through "1V", "1F", "17", "13", "11" and then "10V", five keys for each added character, so
  // 500 is passed long before the limit.
  for (int i = 0;; ++i) {
    auto next = SortKey::between(lower, upper);
    if (!next) {
      EXPECT_EQ(next.error(), SortKeyError::NeedsRebalance);
      EXPECT_GT(i, 500);
      break;
    }
    ASSERT_LE(next->text().size(), 1024u);
    ASSERT_LT(*lower, *next);
    ASSERT_LT(*next, *upper);
    upper = *next;
  }
}

TEST(SortKey, BetweenStaysStrictlyInsideForManyRandomPairs) {
  std::vector<SortKey> keys = SortKey::evenly_spaced(300);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // Each key is paired with its direct successor and then with every seventh key after that, so
    // both tight and wide gaps are covered, the same ones on each run.
    for (std::size_t j = i + 1; j < keys.size(); j += 7) {
      auto mid = SortKey::between(keys[i], keys[j]);
      ASSERT_TRUE(mid);
      ASSERT_LT(keys[i], *mid);
      ASSERT_LT(*mid, keys[j]);
      // Order alone would not show a trailing '0'; parsing the result again does.
      ASSERT_TRUE(SortKey::parse(mid->text()));
    }
  }
}

std::vector<std::string> texts(const std::vector<SortKey> &keys) {
  std::vector<std::string> out;
  for (const auto &k : keys) out.push_back(k.text());
  return out;
}

TEST(SortKey, EvenlySpacedExamples) {
  using V = std::vector<std::string>;
  EXPECT_EQ(texts(SortKey::evenly_spaced(0)), V{});
  EXPECT_EQ(texts(SortKey::evenly_spaced(1)), V{"V"});
  EXPECT_EQ(texts(SortKey::evenly_spaced(2)), (V{"K", "f"}));
  EXPECT_EQ(texts(SortKey::evenly_spaced(3)), (V{"F", "V", "k"}));
  // The values are j * 62 / 6 rounded down: 10, 20, 31, 41 and 51.
  EXPECT_EQ(texts(SortKey::evenly_spaced(5)), (V{"A", "K", "V", "f", "p"}));

  auto n61 = texts(SortKey::evenly_spaced(61));
  ASSERT_EQ(n61.size(), 61u);
  EXPECT_EQ(n61.front(), "1");
  EXPECT_EQ(n61.back(), "z");

  // These sizes lie around the changes of width: 62 is the first to need two digits, 3843 the last
  // that fits in two, and 3844 needs three.
  for (std::uint64_t n : {62u, 3843u, 3844u}) {
    SCOPED_TRACE(n);
    auto keys = SortKey::evenly_spaced(n);
    ASSERT_EQ(keys.size(), n);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      ASSERT_TRUE(SortKey::parse(keys[i].text()));
      if (i > 0) {
        ASSERT_LT(keys[i - 1], keys[i]);
      }
    }
  }
  // Here the values are j * 3844 / 63: 61 is "0z", 122 is "1y", and the last, 3782, is 61 * 62
  // with a zero digit that is cut, leaving "z".
  auto n62 = texts(SortKey::evenly_spaced(62));
  EXPECT_EQ((V{n62[0], n62[1], n62[2]}), (V{"0z", "1y", "2x"}));
  EXPECT_EQ((V{n62[60], n62[61]}), (V{"y1", "z"}));
}

}  // namespace
}  // namespace gornbrim
