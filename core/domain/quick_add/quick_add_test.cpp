/*
 * Runs whole lines through parse() and compares each complete result with a table row. Both sides
 * pass through describe, which turns a result into one text, with chips shown as the words they
 * cover and not as offsets. check does this for a table, taking a base context and replacing its
 * switched-off parts row by row. The tables cover documented lines, recurrences, marker words,
 * times, lists and priorities, title clean-up and month-first dates; a last test looks at the raw
 * chip offsets.
 */
#include "core/domain/quick_add/quick_add.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/common/utf8.h"

namespace gornbrim::quick_add {
namespace quick_add_test {

using namespace std::chrono;
using namespace std::chrono_literals;

Date ymd(int y, unsigned m, unsigned d) { return Date{year{y}, std::chrono::month{m}, day{d}}; }

// Tuesday 2026-03-10 14:00, day first, two lists.
QuickAddContext tuesday_afternoon() {
  // The tables depend on these values: without a date in the line, a time up to 14:00 moves to 11
  // March and a later one stays on the 10th. The order of the lists fixes the expected indexes, 0
  // for "#Cá nhân" and 1 for "#cong viec".
  QuickAddContext c;
  c.lists = {"Cá nhân", "Công việc"};
  c.now = {ymd(2026, 3, 10), 14h};
  c.day_first = true;
  return c;
}

// A result written the way a reader checks it: chips as part and covered text.
struct Expected {
  // A field that a row leaves out is expected to be absent, so a row also fails when parse()
  // recognises a part it does not name.
  std::string_view line{};
  std::string_view title{};
  std::optional<Date> date{};
  std::optional<std::string_view> time{};  // "HH:MM"
  std::optional<std::string_view> rrule{};
  std::optional<unsigned> priority{};
  std::optional<std::size_t> list{};
  bool evening = false;
  // Order counts, because the chips are written out one after another: a row lists them as they
  // stand in the line.
  std::vector<std::pair<Part, std::string_view>> chips{};
  // The parts switched off for this row only; check() puts them in place of those in the base
  // context.
  PartSet ignored{};
};

std::string_view name(Part p) {
  // Indexed by the numeric value of Part, so the names must follow the order of its enumerators.
  // Both sides of a comparison use this table.
  static constexpr std::string_view names[] = {"date", "time", "repeat", "priority", "list"};
  return names[static_cast<std::size_t>(p)];
}

// One comparable text per result, so a failing row shows everything that differs at once.
std::string describe(std::string_view title, std::optional<Date> date, std::optional<std::string> time,
                     std::optional<std::string_view> rrule, std::optional<unsigned> priority,
                     std::optional<std::size_t> list, bool evening,
                     const std::vector<std::pair<Part, std::string_view>> &chips) {
  // Absent parts add nothing to the text, so an unexpected part shows up as extra words and a
  // missing one as a gap.
  std::string out = fmt::format("title \"{}\"", title);
  if (date) out += " date " + format_date(*date);
  if (time) out += " time " + *time;
  if (rrule) out += fmt::format(" rrule {}", *rrule);
  if (priority) out += fmt::format(" priority {}", *priority);
  if (list) out += fmt::format(" list {}", *list);
  if (evening) out += " evening";
  for (auto [part, text] : chips) out += fmt::format(" [{} \"{}\"]", name(part), text);
  return out;
}

std::string describe(std::string_view line, const QuickAdd &q) {
  std::vector<std::pair<Part, std::string_view>> chips;
  // Chip offsets count bytes, so `line` must be the very text that was parsed. The pieces are
  // views into it and need it alive until the text is built.
  for (const Chip &c : q.chips) chips.emplace_back(c.part, line.substr(c.start, c.end - c.start));
  std::optional<std::string> time;
  // The count is in seconds: 14:01 is 50460, which gives 50460 / 3600 = 14 and 50460 / 60 % 60 =
  // 841 % 60 = 1. Leftover seconds would not show.
  if (q.time) time = fmt::format("{:02}:{:02}", q.time->count() / 3600, q.time->count() / 60 % 60);
  std::optional<unsigned> priority;
  if (q.priority) priority = *q.priority;
  return describe(q.title, q.date, time, q.rrule, priority, q.list, q.evening, chips);
}

std::string describe(const Expected &e) {
  std::optional<std::string> time;
  if (e.time) time = std::string(*e.time);
  return describe(e.title, e.date, time, e.rrule, e.priority, e.list, e.evening, e.chips);
}

void check(std::span<const Expected> rows, const QuickAddContext &base) {
  for (const Expected &e : rows) {
    SCOPED_TRACE(e.line);
    // A copy for each row, so parts switched off in one row do not carry over to the next.
    QuickAddContext context = base;
    context.ignored_parts = e.ignored;
    // The row's line is passed to describe as well, since the chips of the result can be turned
    // back into words only with it.
    EXPECT_EQ(describe(e.line, parse(e.line, context)), describe(e));
  }
}

using enum Part;

TEST(QuickAddParse, ReadsTheDocumentedLines) {
  // Dates that no word names come from the time and the repeat. In "yoga mỗi thứ 3 và thứ 5 lúc
  // 6h", 06:00 has passed at 14:00, so the search starts on Wednesday the 11th and stops on
  // Thursday the 12th. "standup every monday" has no time, so it starts today and takes six steps
  // to the 16th. "water plants every 3 days" has neither weekdays nor a time, so it begins today.
  // In "run every morning at 7am" the stated time wins over the one that "every morning" brings
  // along.
  const Expected rows[] = {
      {.line = "Gọi mẹ ngày mai 9h sáng",
       .title = "Gọi mẹ",
       .date = ymd(2026, 3, 11),
       .time = "09:00",
       .chips = {{date, "ngày mai"}, {time, "9h sáng"}}},
      {.line = "Họp nhóm thứ 6 lúc 3 giờ chiều #cong viec !!",
       .title = "Họp nhóm",
       .date = ymd(2026, 3, 13),
       .time = "15:00",
       .priority = 2,
       .list = 1,
       .chips = {{date, "thứ 6"}, {time, "lúc 3 giờ chiều"}, {list, "#cong viec"}, {priority, "!!"}}},
      {.line = "hop luc 9 gio sang",
       .title = "hop",
       .date = ymd(2026, 3, 11),
       .time = "09:00",
       .chips = {{time, "luc 9 gio sang"}}},
      {.line = "Nop bao cao cuoi thang",
       .title = "Nop bao cao",
       .date = ymd(2026, 3, 31),
       .chips = {{date, "cuoi thang"}}},
      {.line = "tập thể dục mỗi sáng",
       .title = "tập thể dục",
       .date = ymd(2026, 3, 11),
       .time = "08:00",
       .rrule = "FREQ=DAILY",
       .chips = {{repeat, "mỗi sáng"}}},
      {.line = "run every morning at 7am",
       .title = "run",
       .date = ymd(2026, 3, 11),
       .time = "07:00",
       .rrule = "FREQ=DAILY",
       .chips = {{repeat, "every morning"}, {time, "at 7am"}}},
      {.line = "team sync every monday and wednesday at 10am",
       .title = "team sync",
       .date = ymd(2026, 3, 11),
       .time = "10:00",
       .rrule = "FREQ=WEEKLY;BYDAY=MO,WE",
       .chips = {{repeat, "every monday and wednesday"}, {time, "at 10am"}}},
      {.line = "yoga mỗi thứ 3 và thứ 5 lúc 6h",
       .title = "yoga",
       .date = ymd(2026, 3, 12),
       .time = "06:00",
       .rrule = "FREQ=WEEKLY;BYDAY=TU,TH",
       .chips = {{repeat, "mỗi thứ 3 và thứ 5"}, {time, "lúc 6h"}}},
      {.line = "standup every monday",
       .title = "standup",
       .date = ymd(2026, 3, 16),
       .rrule = "FREQ=WEEKLY;BYDAY=MO",
       .chips = {{repeat, "every monday"}}},
      {.line = "water plants every 3 days",
       .title = "water plants",
       .date = ymd(2026, 3, 10),
       .rrule = "FREQ=DAILY;INTERVAL=3",
       .chips = {{repeat, "every 3 days"}}},
      {.line = "every other week call grandma",
       .title = "call grandma",
       .date = ymd(2026, 3, 10),
       .rrule = "FREQ=WEEKLY;INTERVAL=2",
       .chips = {{repeat, "every other week"}}},
      {.line = "chạy bộ thứ 2 hàng tuần",
       .title = "chạy bộ",
       .date = ymd(2026, 3, 16),
       .rrule = "FREQ=WEEKLY",
       .chips = {{date, "thứ 2"}, {repeat, "hàng tuần"}}},
      {.line = "họp thứ 3 mỗi thứ 5", .title = "họp thứ 3 mỗi thứ 5"},
      {.line = "Họp tối nay", .title = "Họp", .date = ymd(2026, 3, 10), .evening = true, .chips = {{date, "tối nay"}}},
      {.line = "tối nay 8 giờ xem phim",
       .title = "xem phim",
       .date = ymd(2026, 3, 10),
       .time = "20:00",
       .chips = {{date, "tối nay"}, {time, "8 giờ"}}},
      {.line = "Nộp báo cáo trước thứ 6", .title = "Nộp báo cáo trước thứ 6"},
      {.line = "report due friday p1",
       .title = "report",
       .date = ymd(2026, 3, 13),
       .priority = 3,
       .chips = {{date, "due friday"}, {priority, "p1"}}},
      {.line = "dentist 15/3 3pm",
       .title = "dentist",
       .date = ymd(2026, 3, 15),
       .time = "15:00",
       .chips = {{date, "15/3"}, {time, "3pm"}}},
      {.line = "call Thu at 9",
       .title = "call Thu",
       .date = ymd(2026, 3, 11),
       .time = "09:00",
       .chips = {{time, "at 9"}}},
      {.line = "call mom tomorrow, then shop",
       .title = "call mom then shop",
       .date = ymd(2026, 3, 11),
       .chips = {{date, "tomorrow"}}},
      {.line = "#Cá nhân đi chợ", .title = "đi chợ", .list = 0, .chips = {{list, "#Cá nhân"}}},
      {.line = "mua hoa mai", .title = "mua hoa mai"},
      {.line = "gym 7am 8am", .title = "gym 7am 8am"},
      {.line = "tomorrow", .title = "tomorrow"},
      {.line = "  buy milk  ", .title = "buy milk"},
      {.line = "Họp thứ 6", .title = "Họp thứ 6", .ignored = {date}},
      {.line = "#work call Bob", .title = "#work call Bob"},
      {.line = "call before 5pm",
       .title = "call before",
       .date = ymd(2026, 3, 10),
       .time = "17:00",
       .chips = {{time, "5pm"}}},
      {.line = "", .title = ""},
  };
  // Several rows must come back unchanged for different reasons. "gym 7am 8am" has two times, so
  // both hits go and no date is derived either. "họp thứ 3 mỗi thứ 5" pairs a Tuesday with a
  // Thursday repeat, which drops both. In "tomorrow" the only word is recognised, so the title
  // would be empty and the plain line is returned. "#work call Bob" names no list in this context.
  // "chạy bộ thứ 2 hàng tuần" is the counterpart: its repeat has no weekdays, so the date cannot
  // contradict it and both stay.
  check(rows, tuesday_afternoon());
}

TEST(QuickAddParse, RecurrencesInBothLanguages) {
  // The start date follows the weekdays of the rule: from Tuesday the 10th, "every weekday" starts
  // the same day, "every thu and sun" on the 12th and "mỗi t7 va cn" on Saturday the 14th. "mỗi
  // tối" brings 20:00, which is still ahead at 14:00, so that row starts today, unlike "mỗi sáng"
  // in the table above. An interval of 365 days is accepted; 366 is not a repeat and stays in the
  // title.
  const Expected rows[] = {
      {.line = "pay rent monthly",
       .title = "pay rent",
       .date = ymd(2026, 3, 10),
       .rrule = "FREQ=MONTHLY",
       .chips = {{repeat, "monthly"}}},
      {.line = "đóng tiền nhà hằng tháng",
       .title = "đóng tiền nhà",
       .date = ymd(2026, 3, 10),
       .rrule = "FREQ=MONTHLY",
       .chips = {{repeat, "hằng tháng"}}},
      {.line = "đóng bảo hiểm hang nam",
       .title = "đóng bảo hiểm",
       .date = ymd(2026, 3, 10),
       .rrule = "FREQ=YEARLY",
       .chips = {{repeat, "hang nam"}}},
      // "hạn" is a marker: "gia hạn" (renew) keeps the repeat after it in the title.
      {.line = "gia hạn hang nam", .title = "gia hạn hang nam"},
      {.line = "review every weekday",
       .title = "review",
       .date = ymd(2026, 3, 10),
       .rrule = "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR",
       .chips = {{repeat, "every weekday"}}},
      {.line = "tưới cây cách ngày",
       .title = "tưới cây",
       .date = ymd(2026, 3, 10),
       .rrule = "FREQ=DAILY;INTERVAL=2",
       .chips = {{repeat, "cách ngày"}}},
      {.line = "tuoi cay cach ngay",
       .title = "tuoi cay",
       .date = ymd(2026, 3, 10),
       .rrule = "FREQ=DAILY;INTERVAL=2",
       .chips = {{repeat, "cach ngay"}}},
      {.line = "don nha cach tuan",
       .title = "don nha",
       .date = ymd(2026, 3, 10),
       .rrule = "FREQ=WEEKLY;INTERVAL=2",
       .chips = {{repeat, "cach tuan"}}},
      {.line = "backup moi 2 tuan",
       .title = "backup",
       .date = ymd(2026, 3, 10),
       .rrule = "FREQ=WEEKLY;INTERVAL=2",
       .chips = {{repeat, "moi 2 tuan"}}},
      {.line = "check every 365 days",
       .title = "check",
       .date = ymd(2026, 3, 10),
       .rrule = "FREQ=DAILY;INTERVAL=365",
       .chips = {{repeat, "every 365 days"}}},
      {.line = "check every 366 days", .title = "check every 366 days"},
      // Weekdays join with "and"/"và" only; an "and" without a weekday after it stays.
      {.line = "every thu and sun and call",
       .title = "and call",
       .date = ymd(2026, 3, 12),
       .rrule = "FREQ=WEEKLY;BYDAY=TH,SU",
       .chips = {{repeat, "every thu and sun"}}},
      {.line = "every fri, gym",
       .title = "gym",
       .date = ymd(2026, 3, 13),
       .rrule = "FREQ=WEEKLY;BYDAY=FR",
       .chips = {{repeat, "every fri"}}},
      // … so "mon" is read as a date on its own, which no Friday repeat agrees with.
      {.line = "every fri, mon", .title = "every fri, mon"},
      {.line = "mỗi t7 va cn don dep",
       .title = "don dep",
       .date = ymd(2026, 3, 14),
       .rrule = "FREQ=WEEKLY;BYDAY=SA,SU",
       .chips = {{repeat, "mỗi t7 va cn"}}},
      {.line = "đọc sách mỗi tối",
       .title = "đọc sách",
       .date = ymd(2026, 3, 10),
       .time = "20:00",
       .rrule = "FREQ=DAILY",
       .chips = {{repeat, "mỗi tối"}}},
      // A repeat with weekdays agrees with a date on one of them: both stay.
      {.line = "gym next friday every friday",
       .title = "gym",
       .date = ymd(2026, 3, 13),
       .rrule = "FREQ=WEEKLY;BYDAY=FR",
       .chips = {{date, "next friday"}, {repeat, "every friday"}}},
      {.line = "gym next friday every monday at 9am",
       .title = "gym next friday every monday",
       .date = ymd(2026, 3, 11),
       .time = "09:00",
       .chips = {{time, "at 9am"}}},
      // Two repeats are one part recognised twice: neither is kept.
      {.line = "daily weekly", .title = "daily weekly"},
  };
  // The row "gym next friday every monday at 9am" shows the order inside parse(): the date and the
  // repeat contradict each other and are reset before a start date is derived. What is left is
  // 09:00, already past, so the date becomes tomorrow, the 11th, and not a Monday.
  check(rows, tuesday_afternoon());
}

TEST(QuickAddParse, MarkersHoldBackDatesAndRepeatsButNotTimes) {
  // A held-back reading leaves both the marker and the words after it in the title and yields no
  // chip. Only hits with a date or a repeat are held back, so "work until 6pm" keeps its time and,
  // 18:00 being ahead of 14:00, falls on today. "finish before tonight" and "trước tối nay" go
  // through the separate branch for this evening in scan(), which has its own marker check.
  const Expected rows[] = {
      {.line = "deadline 15/3", .title = "deadline 15/3"},
      {.line = "học từ thứ 2", .title = "học từ thứ 2"},
      {.line = "tap gym bat dau thu 2", .title = "tap gym bat dau thu 2"},
      {.line = "han chot ngay 20", .title = "han chot ngay 20"},
      {.line = "pay by friday", .title = "pay by friday"},
      {.line = "finish before tonight", .title = "finish before tonight"},
      {.line = "trước tối nay", .title = "trước tối nay"},
      // The repeat is held back; the scan moves on one word and reads "monday" alone.
      {.line = "starting every monday",
       .title = "starting every",
       .date = ymd(2026, 3, 16),
       .chips = {{date, "monday"}}},
      {.line = "work until 6pm",
       .title = "work until",
       .date = ymd(2026, 3, 10),
       .time = "18:00",
       .chips = {{time, "6pm"}}},
      // A marker only holds back what follows it directly.
      {.line = "from home tomorrow", .title = "from home", .date = ymd(2026, 3, 11), .chips = {{date, "tomorrow"}}},
  };
  check(rows, tuesday_afternoon());
}

TEST(QuickAddParse, TimesPickTheirDayAndEveningFollowsTheLine) {
  // A derived date depends on the clock, a written one does not: "call at 2pm" moves to the 11th
  // because 14:00 is now, "call at 2:01pm" stays on the 10th, and "tomorrow" settles it without
  // the comparison. The evening flag is set for "dinner tonight" but not once "at 7pm" gives a
  // time. In "xem phim 8 giờ tối nay" one hit carries a date and a time, so two chips cover the
  // same words.
  const Expected rows[] = {
      // 14:00 is now: an equal time counts as past.
      {.line = "call at 2pm", .title = "call", .date = ymd(2026, 3, 11), .time = "14:00", .chips = {{time, "at 2pm"}}},
      {.line = "call at 2:01pm",
       .title = "call",
       .date = ymd(2026, 3, 10),
       .time = "14:01",
       .chips = {{time, "at 2:01pm"}}},
      {.line = "call at 2pm tomorrow",
       .title = "call",
       .date = ymd(2026, 3, 11),
       .time = "14:00",
       .chips = {{time, "at 2pm"}, {date, "tomorrow"}}},
      {.line = "dinner tonight",
       .title = "dinner",
       .date = ymd(2026, 3, 10),
       .evening = true,
       .chips = {{date, "tonight"}}},
      {.line = "dinner this evening at 7pm",
       .title = "dinner",
       .date = ymd(2026, 3, 10),
       .time = "19:00",
       .chips = {{date, "this evening"}, {time, "at 7pm"}}},
      {.line = "xem phim 8 giờ tối nay",
       .title = "xem phim",
       .date = ymd(2026, 3, 10),
       .time = "20:00",
       .chips = {{date, "8 giờ tối nay"}, {time, "8 giờ tối nay"}}},
      {.line = "họp vào lúc 9h30",
       .title = "họp",
       .date = ymd(2026, 3, 11),
       .time = "09:30",
       .chips = {{time, "vào lúc 9h30"}}},
      {.line = "họp vào thứ 6", .title = "họp", .date = ymd(2026, 3, 13), .chips = {{date, "vào thứ 6"}}},
      {.line = "party on sat", .title = "party", .date = ymd(2026, 3, 14), .chips = {{date, "on sat"}}},
      {.line = "party on 20/3", .title = "party", .date = ymd(2026, 3, 20), .chips = {{date, "on 20/3"}}},
      // A date twice is ambiguous; the time of a removed hit goes with it.
      {.line = "xem phim 8 giờ tối nay mai", .title = "xem phim 8 giờ tối nay mai"},
  };
  // Announcing words belong to the chip and leave the title with it, as "vào lúc", "vào" and "on"
  // do in these rows.
  check(rows, tuesday_afternoon());
}

TEST(QuickAddParse, ListsPrioritiesAndSwitchedOffParts) {
  QuickAddContext context = tuesday_afternoon();
  // The first name is the beginning of the second, so "#viec nha bep" matches both and tests the
  // choice of the longer one. The expected indexes follow this order.
  context.lists = {"Việc nhà", "Việc nhà bếp", "Công việc", "work"};
  // Names match without regard to case or accents, and a hyphen may stand for the space, as in
  // "#Công-Việc". Punctuation after a word stays outside the chip: in "#WORK: call Bob" the chip
  // is "#WORK", and the colon left alone is dropped from the title. Priorities run from 1 to 3
  // with 3 the highest mark, so "p1" and "!!!" both mean 3 while "P3" means 1; two of them in one
  // line cancel each other.
  const Expected rows[] = {
      // The longest list name that the following words spell wins.
      {.line = "#viec nha bep rua chen", .title = "rua chen", .list = 1, .chips = {{list, "#viec nha bep"}}},
      {.line = "#viec nha quet", .title = "quet", .list = 0, .chips = {{list, "#viec nha"}}},
      {.line = "#WORK: call Bob", .title = "call Bob", .list = 3, .chips = {{list, "#WORK"}}},
      {.line = "#Công-Việc họp", .title = "họp", .list = 2, .chips = {{list, "#Công-Việc"}}},
      {.line = "# work", .title = "# work"},
      {.line = "fix bug !gấp", .title = "fix bug", .priority = 3, .chips = {{priority, "!gấp"}}},
      {.line = "fix bug !TB", .title = "fix bug", .priority = 2, .chips = {{priority, "!TB"}}},
      {.line = "fix bug P3.", .title = "fix bug", .priority = 1, .chips = {{priority, "P3"}}},
      {.line = "fix bug p1 p2", .title = "fix bug p1 p2"},
      {.line = "fix bug !!! #work",
       .title = "fix bug",
       .priority = 3,
       .list = 3,
       .chips = {{priority, "!!!"}, {list, "#work"}},
       .ignored = {}},
      {.line = "fix bug !!! #work",
       .title = "fix bug !!!",
       .list = 3,
       .chips = {{list, "#work"}},
       .ignored = {priority}},
      {.line = "gym every monday 7am",
       .title = "gym every",
       .date = ymd(2026, 3, 16),
       .time = "07:00",
       .chips = {{date, "monday"}, {time, "7am"}},
       .ignored = {repeat}},
      {.line = "dinner tonight", .title = "dinner tonight", .ignored = {date}},
      {.line = "call at 9 tomorrow",
       .title = "call at 9",
       .date = ymd(2026, 3, 11),
       .chips = {{date, "tomorrow"}},
       .ignored = {time}},
      // Off with the time, "8 giờ tối nay" carries a time and is dropped whole; "tối nay" reads on.
      {.line = "8 giờ tối nay",
       .title = "8 giờ",
       .date = ymd(2026, 3, 10),
       .evening = true,
       .chips = {{date, "tối nay"}},
       .ignored = {time}},
  };
  // Switching a part off can let a shorter reading through. With repeats off, "every monday" is no
  // longer read as one, so "monday" becomes a date and "every" stays in the title.
  check(rows, context);
}

TEST(QuickAddParse, TitleKeepsTheTypedTextAroundTheParts) {
  // Take "- buy milk, tomorrow;": with the date cut out, the pieces are "-", "buy", "milk," and
  // ";". The lone semicolon is dropped, the rest is joined to "- buy milk,", and trimming the ends
  // gives "buy milk". The dash goes only because it stands at an end; it is not among the bare
  // punctuation dropped in the middle. "v2.0" keeps its full stop since the piece holds other
  // characters. The no-break space and the ideographic space count as white space, so the title
  // gets plain spaces.
  const Expected rows[] = {
      {.line = "- buy milk, tomorrow;", .title = "buy milk", .date = ymd(2026, 3, 11), .chips = {{date, "tomorrow"}}},
      {.line = "buy milk , eggs tomorrow",
       .title = "buy milk eggs",
       .date = ymd(2026, 3, 11),
       .chips = {{date, "tomorrow"}}},
      {.line = "buy milk ,eggs tomorrow",
       .title = "buy milk,eggs",
       .date = ymd(2026, 3, 11),
       .chips = {{date, "tomorrow"}}},
      {.line = "Mua sữa\u00A0ngày mai\u3000nhé",
       .title = "Mua sữa nhé",
       .date = ymd(2026, 3, 11),
       .chips = {{date, "ngày mai"}}},
      {.line = "tomorrow: buy milk", .title = "buy milk", .date = ymd(2026, 3, 11), .chips = {{date, "tomorrow"}}},
      {.line = "Tomorrow.", .title = "Tomorrow."},
      {.line = " . , ", .title = ". ,"},
      {.line = "tomorrow ...", .title = "tomorrow ..."},
      {.line = "ship v2.0 tomorrow.", .title = "ship v2.0", .date = ymd(2026, 3, 11), .chips = {{date, "tomorrow"}}},
  };
  // Three rows end with an empty title and fall back to the trimmed line: "Tomorrow." and
  // "tomorrow ..." lose their only word and then the bare dots, while " . , " has no hit at all
  // and still keeps its punctuation.
  check(rows, tuesday_afternoon());
}

TEST(QuickAddParse, MonthFirstDatesFollowTheFlag) {
  QuickAddContext context = tuesday_afternoon();
  context.day_first = false;
  // Month first, "3/4" is 4 March, already past on the 10th, so it gives 2027; "4/15" is still
  // ahead and stays in 2026. "1/2" before "cup" is an amount, not a date, under this setting as
  // well.
  const Expected rows[] = {
      {.line = "taxes 4/15", .title = "taxes", .date = ymd(2026, 4, 15), .chips = {{date, "4/15"}}},
      {.line = "taxes 3/4", .title = "taxes", .date = ymd(2027, 3, 4), .chips = {{date, "3/4"}}},
      {.line = "bake 1/2 cup", .title = "bake 1/2 cup"},
  };
  check(rows, context);
}

TEST(QuickAddParse, ChipsCoverWholeCharactersInLineOrder) {
  // The accented letters and the emoji take several bytes each, so offsets counted in characters
  // would cut the wrong text.
  std::string line = "Đi chợ 🛒 ngày mai lúc 9 giờ sáng #Cá nhân !!";
  QuickAdd q = parse(line, tuesday_afternoon());
  // Date, time, list and priority each come from a hit of their own here. ASSERT stops the test at
  // once if the number is wrong.
  ASSERT_EQ(q.chips.size(), 4u);
  std::size_t last_start = 0;
  for (const Chip &c : q.chips) {
    EXPECT_LT(c.start, c.end);
    EXPECT_LE(c.end, line.size());
    // Equal starts are allowed because one hit can produce two chips over the same span.
    EXPECT_GE(c.start, last_start);
    last_start = c.start;
    // A span that began or ended inside a multi-byte character would not be valid UTF-8 on its
    // own.
    EXPECT_TRUE(utf8::is_valid(line.substr(c.start, c.end - c.start)));
  }
  EXPECT_EQ(q.title, "Đi chợ 🛒");
}

}  // namespace quick_add_test
}  // namespace gornbrim::quick_add
