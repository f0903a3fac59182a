// What the typed reading adds to the server messages' use of it (core/sync/protocol's tests
// cover the rest): members with defaults, types read from arrays of their values, values held
// whole, and a typed value read out of a larger document's events.
#include "core/json/codec.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace gornbrim::json {
namespace {

struct Pair {
  // Listed with field in the schema and not optional, so a pair without it is refused: [[]] as
  // pairs fails, while [[1]] gives left 1. Its 8 bits also set the range that the 256 in the
  // held-value test goes past.
  std::uint8_t left = 0;
  // A pair that leaves right out keeps this 9, so [1] is written back as {"left":1,"right":9}.
  // Being non-zero, it shows that the initializer survives the reading.
  std::uint32_t right = 9;
};
struct Card {
  std::string name;
  std::vector<Pair> pairs;
  bool flag = false;
  // Listed with field, not defaulted, yet it may be absent: the optional stays empty and is
  // written as null.
  std::optional<std::int64_t> total;
  Value extra;
};

}  // namespace

template <>
struct Schema<Pair> {
  static constexpr bool also_array = true;
  static constexpr std::tuple fields{field("left", &Pair::left), defaulted("right", &Pair::right)};
};
template <>
struct Schema<Card> {
  static constexpr bool also_array = true;
  // The order here is both the position of each value in the array form and the order of writing,
  // so an object that gives total before name still comes out with name first.
  static constexpr std::tuple fields{field("name", &Card::name), defaulted("pairs", &Card::pairs),
                                     defaulted("flag", &Card::flag), field("total", &Card::total),
                                     defaulted("extra", &Card::extra)};
};

namespace {

TEST(JsonTyped, ReadsAnObjectOrAnArrayOfItsValuesWithTrailingDefaults) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> written;  // none: refused
  };
  // Absent and null differ for a defaulted member: leaving flag or pairs out is accepted, a null
  // for either is refused. An unknown key such as zzz is skipped whole, so the name inside it does
  // not count as a second name.
  for (const Case &c : std::initializer_list<Case>{
           {R"({"name":"a"})", R"({"name":"a","pairs":[],"flag":false,"total":null,"extra":null})"},
           {R"(["a"])", R"({"name":"a","pairs":[],"flag":false,"total":null,"extra":null})"},
           {R"(["a",[[1],{"left":2,"right":3},[4,5]],true,-7,{"x":[1]}])",
            R"({"name":"a","pairs":[{"left":1,"right":9},{"left":2,"right":3},{"left":4,"right":5}],)"
            R"("flag":true,"total":-7,"extra":{"x":[1]}})"},
           {R"(["a",[],false,null])", R"({"name":"a","pairs":[],"flag":false,"total":null,"extra":null})"},
           {R"({"total":5,"zzz":[{"name":1}],"name":"b"})",
            R"({"name":"b","pairs":[],"flag":false,"total":5,"extra":null})"},
           {R"([])", std::nullopt},
           {R"(["a",[],false,null,1,2])", std::nullopt},
           {R"(["a",[[1,2,3]]])", std::nullopt},
           {R"(["a",[[]]])", std::nullopt},
           {R"({"name":"a","flag":null})", std::nullopt},
           {R"({"name":"a","pairs":null})", std::nullopt},
           {R"({"name":"a","name":"a"})", std::nullopt},
           {R"({"name":"a","extra":1,"extra":2})", std::nullopt},
           {R"("a")", std::nullopt},
       }) {
    SCOPED_TRACE(c.text);
    auto read = decode<Card>(c.text, document_depth);
    // Must stop the case on a mismatch, because the comparison below dereferences c.written
    // whenever the read succeeded.
    ASSERT_EQ(read.has_value(), c.written.has_value()) << (read ? "" : read.error().detail);
    if (read) {
      EXPECT_EQ(encode(*read), *c.written);
    }
  }
  // Too few values are reported by the first required member left without one, too many (six for
  // five members) as Length.
  EXPECT_EQ(decode<Card>("[]", document_depth).error().detail, "missing field `name`");
  EXPECT_EQ(decode<Card>(R"(["a",[],false,null,1,2])", document_depth).error().kind, DecodeErrorKind::Length);
}

TEST(JsonTyped, AHeldValueReadsAsItsTextDoes) {
  for (std::string_view text :
       {R"({"name":"a","pairs":[[1,2]],"flag":true})", R"({"name":"a","name":"b"})", R"(["a",[],false,1.5])",
        R"({"name":"a","pairs":[[256]]})", R"({"name":"a","total":-9223372036854775808})",
        R"({"name":"a","total":9223372036854775808})"}) {
    SCOPED_TRACE(text);
    auto direct = decode<Card>(text, document_depth);
    auto held = capture(text, document_depth);
    // Capturing has to succeed for every text here, even those the typed reading refuses, such as
    // a repeated name or 256 for left; the refusal must come from the replay.
    ASSERT_TRUE(held);
    auto replayed = decode<Card>(*held);
    ASSERT_EQ(replayed.has_value(), direct.has_value());
    if (direct) {
      EXPECT_EQ(encode(*replayed), encode(*direct));
    }
  }
}

// A hand-written reader of {"cards":[...]} that hands each card to a typed reader.
class CardList : public Handler {
 public:
  std::vector<Card> cards;
  std::expected<void, DecodeError> event(Event &e) override {
    if (_card) {
      if (auto fed = _card->event(e); !fed) return fed;
      // The reader is dropped on the event that completes its card, so the next event is judged by
      // this handler again.
      if (_card->done()) {
        cards.push_back(_card->take());
        _card.reset();
      }
      return {};
    }
    // Counts only events outside a card that is under way, plus the one that opens each card.
    ++_events;
    // The events before the first card: "{", the key, "["; then each card starts one.
    if (_events > 3 && e.kind != Event::Kind::EndArray && e.kind != Event::Kind::EndObject) {
      _card.emplace();
      // The event that revealed the card is its own first token, so it goes round again, now into
      // the new reader.
      return event(e);
    }
    return {};
  }

 private:
  std::optional<Reader<Card>> _card;
  int _events = 0;
};

TEST(JsonTyped, ReadsAValueOutOfALargerDocumentCountingItsDepth) {
  CardList list;
  ASSERT_TRUE(parse(R"({"cards":[{"name":"a"},["b",[[1]]]]})", list, document_depth));
  ASSERT_EQ(list.cards.size(), 2u);
  EXPECT_EQ(list.cards[1].pairs[0].left, 1);

  // 125 levels in the card's skipped key: 127 from the document's start.
  const auto card = [](std::size_t depth) {
    // The card's object is one level itself, so card(126) reaches 127 when read alone. Inside the
    // list the outer object and array add two: card(124) gives 2 + 1 + 124 = 127, and card(125)
    // gives 128.
    return R"({"name":"a","x":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
  };
  EXPECT_TRUE(decode<Card>(card(126), document_depth));
  CardList fits, deeper;
  EXPECT_TRUE(parse(R"({"cards":[)" + card(124) + "]}", fits, document_depth));
  auto refused = parse(R"({"cards":[)" + card(125) + "]}", deeper, document_depth);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, DecodeErrorKind::Depth);

  CardList bad;
  // The parser passes repeated keys on, so this error is the card reader's, handed back through
  // CardList and parse with its kind intact.
  EXPECT_EQ(parse(R"({"cards":[{"name":"a","name":"b"}]})", bad, document_depth).error().kind,
            DecodeErrorKind::Duplicate);
}

}  // namespace
}  // namespace gornbrim::json
