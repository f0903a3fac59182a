/*
 * Checks capture, replay and write against each other: what is kept of a text, how it is written
 * in both key orders, and which texts are refused. Most expectations compare whole output strings,
 * so a change of spacing, escaping or number form shows up here.
 */
#include "core/json/value.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace gornbrim::json {
namespace {

std::string written(const Value &v, KeyOrder order) {
  Writer w;
  write(w, v, order);
  return w.out;
}

TEST(JsonValue, KeepsEveryMemberAndEveryNumberAsWritten) {
  const std::string text =
      R"({"b":1,"a":[123456789012345678901234567890,1.50,-2E-3,-0],"b":{"z":null,"y":true},"\u00e9":"x\/"})";
  auto value = capture(text, document_depth);
  ASSERT_TRUE(value) << value.error().detail;
  ASSERT_EQ(value->members.size(), 4u) << "a repeated key is kept";
  EXPECT_EQ(value->find("b")->text, "1") << "the first of a repeated key";
  EXPECT_EQ(written(*value, KeyOrder::AsRead),
            R"({"b":1,"a":[123456789012345678901234567890,1.50,-2E-3,0],"b":{"z":null,"y":true},"é":"x/"})");
  // Keys are sorted inside the nested object as well. The first UTF-8 byte of é is 0xC3, so it
  // sorts after the ASCII keys.
  EXPECT_EQ(written(*value, KeyOrder::Sorted),
            R"({"a":[123456789012345678901234567890,1.50,-2E-3,0],"b":1,"b":{"y":true,"z":null},"é":"x/"})");
  // An independent reader takes the written text for the same document.
  EXPECT_EQ(nlohmann::json::parse(written(*value, KeyOrder::Sorted))["a"][1].get<double>(), 1.5);
}

TEST(JsonValue, ReplaysTheEventsOfItsText) {
  // The last number is 2^64, one more than a 64-bit unsigned integer holds, so it must survive as
  // text.
  const std::string text = R"([{"k":[1,-2,"s",null,false,{}]},[],"\n",18446744073709551616])";
  auto value = capture(text, document_depth);
  ASSERT_TRUE(value);
  Value again;
  ValueBuilder builder(again);
  ASSERT_TRUE(replay(*value, builder));
  EXPECT_TRUE(builder.done());
  EXPECT_EQ(again, *value);
}

TEST(JsonValue, CaptureKeepsTheNestingLimit) {
  const std::string deep = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(capture(deep, document_depth));
  // One more array around the 127 accepted above makes 128 levels, which is over the limit.
  EXPECT_EQ(capture("[" + deep + "]", document_depth).error().kind, DecodeErrorKind::Depth);
  EXPECT_EQ(capture("[1] 2", document_depth).error().kind, DecodeErrorKind::Syntax);
}

}  // namespace
}  // namespace gornbrim::json
