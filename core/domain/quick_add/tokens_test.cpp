/*
 * Checks the word cutter, the accent restorer, the fold, the small readers and the flag set,
 * mostly with tables of input and expected result. The helpers cut and restore run the real
 * functions on one line and copy the outcome into strings of their own, so that it can be compared
 * after the word buffer is gone. The table loops put the input in the failure trace and use
 * EXPECT, so a bad row is named and the remaining rows still run.
 */
#include "core/domain/quick_add/tokens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gornbrim::quick_add {
namespace {

// The outcome for one word. It owns its text, unlike Word, whose views need the line and the
// storage alive.
struct Cut {
  std::string lower;
  std::string span;  // the line's bytes between start and end
  bool operator==(const Cut &) const = default;
};

// GoogleTest finds this by argument-dependent lookup and prints a mismatch with it, so it has to
// stay in the namespace of Cut.
void PrintTo(const Cut &c, std::ostream *os) { *os << "{\"" << c.lower << "\", \"" << c.span << "\"}"; }

// `storage` dies on return, so both texts are copied out. The span is cut from `line` with `start`
// and `end`, which puts the offsets themselves to the test.
std::vector<Cut> cut(std::string_view line) {
  std::string storage;
  std::vector<Cut> out;
  for (const Word &w : cut_words(line, storage)) {
    // `raw` has to be exactly the bytes found at `start`, trailing marks included.
    EXPECT_EQ(line.substr(w.start, w.raw.size()), w.raw);
    out.push_back({std::string(w.lower), std::string(line.substr(w.start, w.end - w.start))});
  }
  return out;
}

// Joins the `lower` texts with single spaces, so expected results are in lowercase even where the
// input has capitals.
std::string restore(std::string_view line) {
  std::string storage;
  std::vector<Word> words = cut_words(line, storage);
  restore_accents(words);
  std::string out;
  for (const Word &w : words) out += (out.empty() ? "" : " ") + std::string(w.lower);
  return out;
}

TEST(CutWords, SplitsAtWhiteSpaceLowercasesAndStopsSpansBeforeTrailingMarks) {
  struct Case {
    std::string_view line;
    std::vector<Cut> words;
  };
  // Each word is given as its `lower` and then its span. The two can part ways: "#Work!" keeps its
  // '!' only in the first, and "..." has an empty `lower` but a span of one byte.
  const Case cases[] = {
      {"Gọi mẹ ngày mai.", {{"gọi", "Gọi"}, {"mẹ", "mẹ"}, {"ngày", "ngày"}, {"mai", "mai"}}},
      {"...", {{"", "."}}},
      {"!!!", {{"!!!", "!!!"}}},
      {"#Work!", {{"#work!", "#Work"}}},
      {"Tomorrow!", {{"tomorrow", "Tomorrow"}}},
      {"p1, !!.", {{"p1", "p1"}, {"!!", "!!"}}},
      {"?!", {{"", "?"}}},
      {"ĐI CHỢ?", {{"đi", "ĐI"}, {"chợ", "CHỢ"}}},
      // Every White_Space character separates words, not only ASCII ones.
      {"\ta\u00A0b\u3000c\u2028d\u0085e  ", {{"a", "a"}, {"b", "b"}, {"c", "c"}, {"d", "d"}, {"e", "e"}}},
      // Full lowercase mapping: İ becomes i and a combining dot; final sigma is ς.
      {"İ ΟΔΟΣ", {{"i\u0307", "İ"}, {"\u03BF\u03B4\u03BF\u03C2", "ΟΔΟΣ"}}},
      // Marks inside a word stay; only trailing ones go.
      {"9:30, a.m.", {{"9:30", "9:30"}, {"a.m", "a.m"}}},
      {"", {}},
      {"   ", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(cut(c.line), c.words);
  }
}

TEST(CutWords, KeepsIllFormedBytesInsideWordsWithoutReadingPastTheEnd) {
  // 0xC3 opens a two-byte character but a space follows, which must still split the words. The
  // line then breaks off two bytes into a three-byte character, so the second word covers bytes 4
  // and 5 of 6.
  std::string line = "ab\xC3 \xE1\xBB";
  std::string storage;
  auto words = cut_words(line, storage);
  // An ASSERT, because the lines below index the words.
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0].raw, "ab\xC3");
  EXPECT_EQ(words[0].lower, "ab\xC3");
  EXPECT_EQ(words[1].start, 4u);
  EXPECT_EQ(words[1].end, line.size());
}

TEST(RestoreAccents, GivesUnaccentedKeywordsTheirDiacriticsFromTheirNeighbours) {
  struct Case {
    std::string_view line;
    std::string_view restored;
  };
  // Many rows need one rewrite to enable the next. In "8 gio toi" the 8 turns "gio" into "giờ",
  // which then counts as a time and turns "toi" into "tối". "Han chot" shows the reverse: the
  // capital blocks the first word, and the second stays with it. Rows with a lone word, such as
  // "ngay" or "sang", check that nothing changes without a fitting neighbour.
  const Case cases[] = {
      {"thu 2", "thứ 2"},
      {"Thu 2", "thứ 2"},  // the digit rule ignores capitals
      {"gặp Thu", "gặp thu"},
      {"Thu ba", "thu ba"},  // the word rule does not
      {"thu ba", "thứ ba"},
      {"thu2", "thứ2"},
      {"thu tu", "thứ tư"},
      {"tu nay", "từ nay"},
      {"va", "và"},
      {"moi 2 tuan", "mỗi 2 tuần"},
      {"moi", "moi"},
      {"3 ngay nua", "3 ngày nữa"},
      {"ngay 15/3", "ngày 15/3"},
      {"ngay", "ngay"},
      {"8 gio toi", "8 giờ tối"},
      {"toi nay", "tối nay"},
      {"tuan toi", "tuần tới"},
      {"thu sau", "thứ sáu"},
      {"thu bay", "thứ bảy"},
      {"moi thang", "mỗi tháng"},
      {"cuoi thang", "cuối tháng"},
      {"9 gio ruoi", "9 giờ rưỡi"},
      {"bat dau", "bắt đầu"},
      {"han chot", "hạn chót"},
      {"Han chot", "han chot"},
      {"Tuan", "tuan"},
      {"chu nhat", "chủ nhật"},
      {"hom nay", "hôm nay"},
      {"ngay mot", "ngày mốt"},
      {"ngay mai", "ngày mai"},
      {"thu 6 nay", "thứ 6 này"},
      {"vao luc 9h", "vào lúc 9h"},
      {"9h30 sang", "9h30 sáng"},
      {"sang mai", "sáng mai"},
      {"trua mai", "trưa mai"},
      {"3 chieu", "3 chiều"},
      {"3:30 chieu", "3:30 chiều"},
      {"12 gio dem", "12 giờ đêm"},
      {"lam den 5", "lam đến 5"},
      {"truoc", "trước"},
      {"cach ngay", "cách ngày"},  // "ngay" after "cách" too, or "every other day" would need accents
      {"cach tuan", "cách tuần"},
      {"hang nam", "hàng năm"},
      {"moi nam", "mỗi năm"},
      {"15 thang 4 nam 2030", "15 tháng 4 năm 2030"},
      {"5 phut", "5 phút"},
      {"dem nay", "đêm nay"},
      {"moi sang", "mỗi sáng"},
      {"moi toi", "mỗi tối"},
      {"sang", "sang"},
      {"toi", "toi"},
      {"cac ngay", "cac ngay"},  // "các" needs its accent to count
      {"hang ngay", "hàng ngày"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(restore(c.line), c.restored);
  }
}

TEST(RestoreAccents, NeverTouchesRawOrSpans) {
  std::string line = "Thu 2 luc 9h";
  std::string storage;
  auto words = cut_words(line, storage);
  // Copies the views, not the text. That is enough, because restore_accents points `lower`
  // elsewhere and does not write to `storage`.
  auto before = words;
  restore_accents(words);
  ASSERT_EQ(words.size(), before.size());
  for (std::size_t i = 0; i < words.size(); ++i) {
    EXPECT_EQ(words[i].raw, before[i].raw);
    EXPECT_EQ(words[i].start, before[i].start);
    EXPECT_EQ(words[i].end, before[i].end);
  }
  // Proves that a rewrite took place, without which the comparisons above would say little: "thu"
  // stands before "2" and "luc" before "9h".
  EXPECT_EQ(words[0].lower, "thứ");
  EXPECT_EQ(words[2].lower, "lúc");
}

TEST(Fold, LowercasesDropsSeparatorsAndStripsVietnameseMarks) {
  struct Case {
    std::string_view text;
    std::string_view folded;
  };
  const Case cases[] = {
      {"Cá nhân", "canhan"},
      {"ĐI CHỢ", "dicho"},
      {"Công việc", "congviec"},
      {"cong viec", "congviec"},
      {"cong-viec", "congviec"},
      {"CONG_VIEC", "congviec"},
      {"Ấn Độ\u00A0Ỹ", "andoy"},
      {"Ưu tiên", "uutien"},
      {"Straße über", "straßeüber"},  // only the Vietnamese letters lose their marks
      {"", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(fold(c.text), c.folded);
  }
}

TEST(Readers, DigitsOrdinalsMonthsAndHourForms) {
  EXPECT_EQ(digits("7"), 7u);
  EXPECT_EQ(digits("07"), 7u);
  EXPECT_EQ(digits("123"), std::nullopt);
  EXPECT_EQ(digits(""), std::nullopt);
  EXPECT_EQ(digits("-1"), std::nullopt);
  // This digit takes two bytes in UTF-8, so it gets past the length limit and is refused by the
  // ASCII test.
  EXPECT_EQ(digits("٣"), std::nullopt);  // other digits are never accepted

  // "0" and "32" sit just outside the range and "31" on its edge. "123" has too many digits, and
  // "th" has none once the suffix is gone.
  struct OrdinalCase {
    std::string_view text;
    std::optional<unsigned> day;
  };
  for (const OrdinalCase &c : std::initializer_list<OrdinalCase>{{"5th", 5},
                                                                 {"31", 31},
                                                                 {"0", {}},
                                                                 {"32", {}},
                                                                 {"123", {}},
                                                                 {"2st", 2},
                                                                 {"1st", 1},
                                                                 {"th", {}},
                                                                 {"22nd", 22}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ordinal(c.text), c.day);
  }

  EXPECT_EQ(month("jan"), 1u);
  EXPECT_EQ(month("sept"), 9u);
  EXPECT_EQ(month("may"), 5u);
  EXPECT_EQ(month("december"), 12u);
  // A prefix shared by "mar", "march" and "may" is not enough.
  EXPECT_EQ(month("ma"), std::nullopt);

  struct HgCase {
    std::string_view text;
    std::optional<HourMinutes> value;
  };
  // The refused rows fail at different steps: "h30" has no hour, "123h" has three hour digits, "9"
  // has no letter, and "9h3" and "9h30x" leave something other than two digits.
  for (const HgCase &c : std::initializer_list<HgCase>{
           {"9h", HourMinutes{9, {}}},
           {"9g30", HourMinutes{9, 30}},
           {"9h30phút", HourMinutes{9, 30}},
           {"9h30p", HourMinutes{9, 30}},
           {"9hp", HourMinutes{9, {}}},
           {"9h3", {}},
           {"24h", HourMinutes{24, {}}},  // callers reject it
           {"h30", {}},
           {"123h", {}},
           {"9", {}},
           {"9h30x", {}},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(hg(c.text), c.value);
  }
}

TEST(Readers, PartsOfTheDayConvertTwelveHourReadings) {
  EXPECT_EQ(part_of_day("sáng"), PartOfDay::morning);
  EXPECT_EQ(part_of_day("trưa"), PartOfDay::noon);
  EXPECT_EQ(part_of_day("chiều"), PartOfDay::afternoon);
  EXPECT_EQ(part_of_day("tối"), PartOfDay::evening);
  EXPECT_EQ(part_of_day("đêm"), PartOfDay::night);
  EXPECT_EQ(part_of_day("sang"), std::nullopt);  // accented forms only

  // Every hour 0 … 23 in every part, against the table written out as rows of results.
  using P = PartOfDay;
  // The position in `result` is the hour passed in. -1 can stand for no result because 0 is a real
  // one: 12 at night gives 0.
  struct Row {
    P part;
    std::array<int, 24> result;  // -1: none
  };
  const Row rows[] = {
      {P::morning, {-1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
      {P::noon, {-1, 13, 14, -1, -1, -1, -1, -1, -1, -1, -1, 11, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
      {P::afternoon, {-1, 13, 14, 15, 16, 17, 18, -1, -1, -1, -1, -1, -1, 13, 14, 15, 16, 17, 18, -1, -1, -1, -1, -1}},
      {P::evening, {-1, -1, -1, -1, -1, -1, 18, 19, 20, 21, 22, 23, -1, -1, -1, -1, -1, -1, 18, 19, 20, 21, 22, 23}},
      {P::night, {-1, 1, 2, 3, 4, -1, -1, -1, -1, 21, 22, 23, 0, -1, -1, -1, -1, -1, -1, -1, -1, 21, 22, 23}},
  };
  for (const Row &row : rows) {
    for (unsigned h = 0; h < 24; ++h) {
      // The part is shown as its number, counted from morning = 0, since a scoped enum has no
      // stream output of its own.
      SCOPED_TRACE(::testing::Message() << static_cast<int>(row.part) << " " << h);
      auto got = vi_part(h, row.part);
      EXPECT_EQ(got ? static_cast<int>(*got) : -1, row.result[h]);
    }
  }
}

TEST(FlagSet, IteratesInNumberOrder) {
  using namespace std::chrono;
  // Sunday is given first and Wednesday twice. Each day is one bit, so the repeat vanishes, and
  // Sunday, at index 6, comes out last.
  WeekdaySet days{Sunday, Wednesday, Monday, Wednesday};
  std::vector<unsigned> order;
  for (weekday d : days) order.push_back(d.iso_encoding());
  EXPECT_EQ(order, (std::vector<unsigned>{1, 3, 7}));
  EXPECT_FALSE(days.contains(Tuesday));

  // The fields are set with the list first, yet the parts come out in number order. List index 0
  // must count as present, because parts() asks whether a value is held and not whether it is
  // nonzero.
  Hit hit;
  hit.list = 0;
  hit.time = std::chrono::hours{9};
  hit.date = Date{year{2026} / 3 / 10};
  PartSet set = hit.parts();
  std::vector<Part> parts(set.begin(), set.end());
  EXPECT_EQ(parts, (std::vector<Part>{Part::date, Part::time, Part::list}));
}

}  // namespace
}  // namespace gornbrim::quick_add
