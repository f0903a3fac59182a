/*
 * Checks card texts, hexadecimal and comparison codes against a table made with Python's json and
 * hashlib, and against hand-made texts that must be read or refused. The table fixes the exact
 * output, so a change that reads its own texts back but would disagree with other devices still
 * fails. The hand-made cases start from one known card and alter one thing at a time, so a wrong
 * result points to the rule it breaks.
 */
#include "core/groups/card.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "core/json/value.h"

namespace gornbrim::connect {
namespace {

const std::string device_an = "c62fd516-1d6e-413b-b575-00e5c04e8a63";
const std::string key_an = "f97f3d39ba4d2e302193ce59f547b6e2c05e735d75269adf29e7cbdaaca5ec5a";

Card an_card() { return {.device = device_an, .key = key_an, .session = "s-1", .name = "An"}; }

// A card text around any JSON text.
std::string card_text(std::string_view object) {
  // Does not look at the JSON, so malformed objects can be wrapped in valid hexadecimal and reach
  // the JSON step of decode.
  return std::string(card_prefix) + hex({reinterpret_cast<const std::uint8_t *>(object.data()), object.size()});
}

std::string upper(std::string text) {
  // The cast to unsigned char is needed because std::toupper is undefined for negative values,
  // which a plain char can hold for non-ASCII bytes.
  for (char &c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// One row of testdata/connect_codes.jsonl (make_connect_codes.py: Python's json and hashlib).
struct Row {
  // `code_ab` has `a` as the shown card and `b` as the answer; `code_ba` swaps the roles.
  Card a, b;
  std::string text_a, text_b, code_ab, code_ba;
};

std::vector<Row> oracle_rows() {
  std::ifstream in(GB_SOURCE_DIR "/core/groups/testdata/connect_codes.jsonl");
  // The ASSERT macros return without a value and cannot be used in a function that returns rows.
  // EXPECT records the failure, and empty texts or cards stand in for what could not be read.
  EXPECT_TRUE(in) << "make_connect_codes.py writes the table";
  std::vector<Row> rows;
  auto text = [](const json::Value &object, std::string_view key) {
    const json::Value *found = object.find(key);
    EXPECT_TRUE(found && found->kind == json::Value::Kind::String) << key;
    return found ? found->text : std::string();
  };
  auto card = [&](const json::Value *object) {
    EXPECT_TRUE(object);
    if (!object) return Card{};
    return Card{.device = text(*object, "device"),
                .key = text(*object, "key"),
                .session = text(*object, "session"),
                .name = text(*object, "name")};
  };
  for (std::string line; std::getline(in, line);) {
    auto row = json::capture(line, json::document_depth);
    EXPECT_TRUE(row) << line;
    if (!row) continue;
    rows.push_back({.a = card(row->find("a")),
                    .b = card(row->find("b")),
                    .text_a = text(*row, "text_a"),
                    .text_b = text(*row, "text_b"),
                    .code_ab = text(*row, "code_ab"),
                    .code_ba = text(*row, "code_ba")});
  }
  return rows;
}

TEST(ConnectCode, MatchesPythonsHashlibInBothOrders) {
  const std::vector<Row> rows = oracle_rows();
  // Keeps the loop below from passing because the table is empty or was not found.
  ASSERT_GE(rows.size(), 5u);
  // These record whether the table holds the rows that tell a right result from a nearly right
  // one: a key in capitals shows that its case is hashed as written, a device outside ASCII that
  // lengths count bytes, and a leading zero that the code is padded.
  bool upper_key = false, non_ascii = false, leading_zero = false;
  for (const Row &row : rows) {
    SCOPED_TRACE(row.code_ab);
    EXPECT_EQ(code(row.a, row.b), row.code_ab);
    EXPECT_EQ(code(row.b, row.a), row.code_ba);
    EXPECT_NE(code(row.a, row.b), code(row.b, row.a)) << "the shown card comes first, never sorted";
    EXPECT_EQ(row.code_ab.size(), 6u);
    upper_key = upper_key || std::ranges::any_of(row.b.key, [](char c) { return c >= 'A' && c <= 'F'; });
    // In UTF-8 each byte of a character outside ASCII has its top bit set.
    non_ascii = non_ascii || std::ranges::any_of(row.a.device, [](char c) { return c & 0x80; });
    leading_zero = leading_zero || row.code_ab[0] == '0' || row.code_ba[0] == '0';
  }
  EXPECT_TRUE(upper_key && non_ascii && leading_zero) << "the table covers what it must";
}

TEST(ConnectCard, TextsMatchPythonsJsonAndReadBack) {
  for (const Row &row : oracle_rows()) {
    SCOPED_TRACE(row.code_ab);
    // Comparing whole texts fixes key order, spacing and escaping, which reading back alone would
    // not.
    EXPECT_EQ(row.a.encode(), row.text_a);
    EXPECT_EQ(row.b.encode(), row.text_b);
    EXPECT_EQ(Card::decode(row.text_a), row.a);
    EXPECT_EQ(Card::decode(row.text_b), row.b) << "the key's case kept";
  }
  Card odd = an_card();
  odd.session = "";
  // Quotes, a backslash, control characters and characters of two to four bytes must all survive
  // the JSON escaping.
  odd.name = "\"Chị\" \\ An\n\x01\x7F Phở 😀";
  EXPECT_EQ(Card::decode(odd.encode().value()), odd);
  // A lead byte with no continuation byte after it.
  odd.name = "\xC3";
  EXPECT_EQ(odd.encode(), std::nullopt) << "not UTF-8";
}

TEST(ConnectCard, ReadsOutOfAnyTextOrNotAtAll) {
  const std::string text = an_card().encode().value();
  const std::string object =
      R"({"device":")" + device_an + R"(","key":")" + key_an + R"(","session":"s-1","name":"An"})";
  // The variants below are edits of this hand-written object, so it must first equal what encode
  // writes.
  ASSERT_EQ(text, card_text(object));
  const std::string digits = text.substr(card_prefix.size());
  struct Case {
    std::string_view what;
    std::string text;
    std::optional<Card> card;
  };
  auto with = [&](std::string_view replaced, std::string_view by) {
    std::string changed = object;
    // `replaced` must occur in the object: otherwise find gives npos and replace throws
    // std::out_of_range. Only the first occurrence changes.
    changed.replace(changed.find(replaced), replaced.size(), by);
    return card_text(changed);
  };
  const Card an = an_card();
  Card unnamed = an, shouting = an;
  unnamed.name = "";
  shouting.key = upper(key_an);
  // The prefix is 17 characters long, so a space at 40 leaves 23 digits, refused as an odd run,
  // while one at 41 leaves 24, which decode to 12 bytes of unfinished JSON. In the same way the
  // 62-digit key fails on its size, and the one starting with "zz" keeps 64 characters and fails
  // on its digits.
  const std::vector<Case> cases = {
      {"as written", text, an},
      {"among words", "Mở liên kết: " + text + "\nrồi so mã", an},
      {"followed by a letter past f", text + "g00", an},
      {"upper-case digits", std::string(card_prefix) + upper(digits), an},
      {"white space around the object", card_text(" \n" + object + "\t"), an},
      {"an empty name", with(R"("name":"An")", R"("name":"")"), unnamed},
      {"another key", with(R"("name":"An")", R"("name":"An","v":[1,{"x":null}])"), an},
      {"the keys in another order",
       card_text(R"({"name":"An","session":"s-1","key":")" + key_an + R"(","device":")" + device_an + R"("})"), an},
      {"an upper-case key, kept as written", with(key_an, upper(key_an)), shouting},
      {"the prefix in capitals", "BRIMGORN-CONNECT:" + digits, std::nullopt},
      {"no colon", "brimgorn-connect" + digits, std::nullopt},
      {"no prefix", digits, std::nullopt},
      {"an odd number of digits", text.substr(0, text.size() - 1), std::nullopt},
      {"digits broken by a space, an odd run", text.substr(0, 40) + " " + text.substr(40), std::nullopt},
      {"digits broken by a space, an even run", text.substr(0, 41) + " " + text.substr(41), std::nullopt},
      {"no digits", std::string(card_prefix), std::nullopt},
      {"no name", with(R"(,"name":"An")", ""), std::nullopt},
      {"a name twice", with(R"("name":"An")", R"("name":"An","name":"An")"), std::nullopt},
      {"a number for a name", with(R"("name":"An")", R"("name":1)"), std::nullopt},
      {"null for a session", with(R"("session":"s-1")", R"("session":null)"), std::nullopt},
      {"an empty device", with(device_an, ""), std::nullopt},
      {"a key of 62 digits", with(key_an, key_an.substr(2)), std::nullopt},
      {"a key of 64 characters not all digits", with(key_an, "zz" + key_an.substr(2)), std::nullopt},
      {"text after the object", card_text(object + "x"), std::nullopt},
      {"an array", card_text("[" + object + "]"), std::nullopt},
      {"not UTF-8", card_text("{\"device\":\"\xFF\"}"), std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Comparing optionals covers both outcomes: a refused text equals only nullopt, and a card
    // must match in all four fields.
    EXPECT_EQ(Card::decode(c.text), c.card);
  }
}

TEST(ConnectHex, BothWays) {
  const std::vector<std::uint8_t> bytes = {0x00, 0xAB};
  EXPECT_EQ(hex(bytes), "00ab");
  EXPECT_EQ(unhex("00AB"), bytes);
  EXPECT_EQ(unhex("00ab"), bytes);
  EXPECT_EQ(unhex(""), std::vector<std::uint8_t>{}) << "no bytes is a success";
  // "0" fails on its odd length. The others have an even number of bytes, "é" being two in UTF-8,
  // so they fail on a bad digit in the high or low half.
  for (std::string_view bad : {"0", "0g", "g0", " 0", "é"}) EXPECT_EQ(unhex(bad), std::nullopt) << bad;
  EXPECT_EQ(an_card().key_bytes()->size(), 32u);
  EXPECT_EQ(hex(*an_card().key_bytes()), key_an);
}

}  // namespace
}  // namespace gornbrim::connect
