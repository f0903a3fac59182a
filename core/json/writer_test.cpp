/*
 * Pins the exact bytes Writer gives for escapes, for text that is not UTF-8 and for commas between
 * members.
 */
#include "core/json/writer.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace gornbrim::json {
namespace {

TEST(JsonWriter, EscapesOnlyWhatJsonRequires) {
  Writer w;
  // The length of 13 is given because the text holds a NUL byte, at which a plain C string would
  // end.
  ASSERT_TRUE(w.text(std::string("\"\\/\b\f\n\r\t\x00\x1f\x7f\xc3\xa9", 13)));
  EXPECT_EQ(w.out, "\"\\\"\\\\/\\b\\f\\n\\r\\t\\u0000\\u001f\x7f\xc3\xa9\"");
}

TEST(JsonWriter, RefusesTextThatIsNotUtf8OrReplacesEachBadSequence) {
  struct Case {
    std::string_view text, replaced;
  };
  // A sequence cut short by the end of the text gives one U+FFFD, while the three bytes of an
  // encoded surrogate give three. The line feed after them is still escaped.
  for (const Case &c : std::initializer_list<Case>{
           {"a\xff"
            "b",
            "\"a\xEF\xBF\xBD"
            "b\""},
           {"\xc3", "\"\xEF\xBF\xBD\""},
           {"x\xe1\x80", "\"x\xEF\xBF\xBD\""},
           {"\xed\xa0\x80\n", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\\n\""},
       }) {
    SCOPED_TRACE(c.replaced);
    Writer strict;
    EXPECT_FALSE(strict.text(c.text));
    EXPECT_EQ(strict.out, "");
    Writer lenient{.out = {}, .replace_invalid = true};
    EXPECT_TRUE(lenient.text(c.text));
    EXPECT_EQ(lenient.out, c.replaced);
  }
}

TEST(JsonWriter, PutsACommaBeforeEveryMemberButTheFirst) {
  Writer w;
  w.raw("{");
  w.member("a");
  w.integer(std::int64_t{-5});
  w.member("b");
  w.raw("{");
  // The output ends in the inner "{" here, so c gets no comma although the outer object already
  // has members.
  w.member("c");
  w.integer(std::uint8_t{7});
  w.raw("}}");
  EXPECT_EQ(w.out, R"({"a":-5,"b":{"c":7}})");
}

}  // namespace
}  // namespace gornbrim::json
