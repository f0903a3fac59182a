/*
 * Table tests that ask the parser for one reading at one word and compare the number of words and
 * the value with a fixed answer, without the scan that builds a whole task. Line prepares the
 * input: it cuts the text, restores accents and hands out a Parser that refers to the words and
 * context it holds, so it must outlive that parser. The hand-written tables start from Tuesday 10
 * March 2026; a data file then repeats the date check over many other days, and the last test goes
 * to the end of the calendar's range.
 */
#include "core/domain/quick_add/internal/parser.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/temp_dir.h"

namespace gornbrim::quick_add {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

Date ymd(int y, unsigned m, unsigned d) { return Date{year{y}, std::chrono::month{m}, day{d}}; }

// One line cut, restored and held by a parser, as parse() does it.
class Line {
 public:
  // A parser from parser() keeps a span of _words and a reference to _context, so it would not
  // follow a copy. Deleting the copy constructor also keeps the compiler from declaring a move.
  Line(const Line &) = delete;
  Line &operator=(const Line &) = delete;
  Line(std::string_view line, Date today, bool day_first = true) : _line(line) {
    _context.now = {today, 14h};
    _context.day_first = day_first;
    // The words are cut from the member _line, not from the argument, whose text need not outlive
    // the constructor call. Accents are restored afterwards, which is why "ngay mai" and "ngày
    // mai" can share one expected reading.
    _words = cut_words(_line, _storage);
    restore_accents(_words);
  }
  Parser parser() const { return Parser(_words, _context); }

 private:
  std::string _line;
  std::string _storage;
  std::vector<Word> _words;
  QuickAddContext _context;
};

// The weekday matters to the tables: "thứ 3" and "tuesday" must give this very day, while "next
// tuesday" gives 17 March.
const Date tuesday = ymd(2026, 3, 10);

TEST(ParserDate, ReadsEveryDocumentedFormFromATuesday) {
  struct Case {
    std::string_view line;
    // Index of the word where the reading must start; the words before it still count, as in "gọi
    // Mai" at 1.
    std::size_t at = 0;
    std::optional<Parser::DateRead> read;
    bool day_first = true;
  };
  auto r = [](std::size_t words, int y, unsigned m, unsigned d) { return Parser::DateRead{words, ymd(y, m, d)}; };
  // A day and month without a year roll forward: "1/3" has passed on 10 March 2026 and gives 1
  // March 2027, and "29 feb" waits for 2028. Where only one order makes a date the flag gives way,
  // so "3/15" is 15 March under both settings. "next friday" is the coming 13 March, but "thứ 6
  // tuần tới" is the Friday of next week, 20 March.
  const Case cases[] = {
      {"tomorrow", 0, r(1, 2026, 3, 11)},
      {"tmr", 0, r(1, 2026, 3, 11)},
      {"mai", 0, r(1, 2026, 3, 11)},
      {"ngày mai", 0, r(2, 2026, 3, 11)},
      {"ngay mai", 0, r(2, 2026, 3, 11)},
      {"today", 0, r(1, 2026, 3, 10)},
      {"hôm nay", 0, r(2, 2026, 3, 10)},
      {"mốt", 0, r(1, 2026, 3, 12)},
      {"ngày mốt", 0, r(2, 2026, 3, 12)},
      {"ngày kia", 0, r(2, 2026, 3, 12)},
      {"day after tomorrow", 0, r(3, 2026, 3, 12)},
      {"Mai", 0, {}},
      {"gọi Mai", 1, {}},
      {"mai mốt", 0, {}},
      {"mai mốt", 1, {}},
      {"chị mai", 1, {}},
      {"hoa mai", 1, {}},
      {"sáng mai", 0, r(2, 2026, 3, 11)},
      {"tối mai", 0, r(2, 2026, 3, 11)},
      {"thứ 3", 0, r(2, 2026, 3, 10)},
      {"thứ 3 này", 0, r(3, 2026, 3, 10)},
      {"thứ 3 tuần sau", 0, r(4, 2026, 3, 17)},
      {"thứ 6 tuần tới", 0, r(4, 2026, 3, 20)},
      {"thu 6 tuan toi", 0, r(4, 2026, 3, 20)},
      {"thứ 2", 0, r(2, 2026, 3, 16)},
      {"thứ hai", 0, r(2, 2026, 3, 16)},
      {"thứ2", 0, r(1, 2026, 3, 16)},
      {"chủ nhật", 0, r(2, 2026, 3, 15)},
      {"cn", 0, r(1, 2026, 3, 15)},
      {"t7", 0, r(1, 2026, 3, 14)},
      {"lần thứ 2", 1, {}},
      {"thứ 2 của", 0, {}},
      {"chương thứ ba", 1, {}},
      {"tuesday", 0, r(1, 2026, 3, 10)},
      {"this tuesday", 0, r(2, 2026, 3, 10)},
      {"next tuesday", 0, r(2, 2026, 3, 17)},
      {"next friday", 0, r(2, 2026, 3, 13)},
      {"sat", 0, {}},
      {"this sat", 0, r(2, 2026, 3, 14)},
      {"next week", 0, r(2, 2026, 3, 16)},
      {"tuần sau", 0, r(2, 2026, 3, 16)},
      {"this weekend", 0, r(2, 2026, 3, 14)},
      {"cuối tuần", 0, r(2, 2026, 3, 14)},
      {"end of month", 0, r(3, 2026, 3, 31)},
      {"cuối tháng", 0, r(2, 2026, 3, 31)},
      {"in 3 days", 0, r(3, 2026, 3, 13)},
      {"in 2 weeks", 0, r(3, 2026, 3, 24)},
      {"in 400 days", 0, {}},
      {"5 ngày nữa", 0, r(3, 2026, 3, 15)},
      {"2 tuần nữa", 0, r(3, 2026, 3, 24)},
      {"15/3", 0, r(1, 2026, 3, 15)},
      {"3/15", 0, r(1, 2026, 3, 15)},
      {"3/4", 0, r(1, 2026, 4, 3)},
      {"1/3", 0, r(1, 2027, 3, 1)},
      // Month first, 3/4 is 4 March: already past on 10 March, so next year's.
      {"3/4", 0, r(1, 2027, 3, 4), false},
      {"3/15", 0, r(1, 2026, 3, 15), false},
      {"15/3/27", 0, r(1, 2027, 3, 15)},
      {"15/3/2027", 0, r(1, 2027, 3, 15)},
      {"15/3/227", 0, {}},
      {"31/4/2026", 0, {}},
      {"1/2 cup", 0, {}},
      {"ngày 20", 0, r(2, 2026, 3, 20)},
      {"ngày 5", 0, r(2, 2026, 4, 5)},
      {"ngày 31", 0, r(2, 2026, 3, 31)},
      {"ngày 15/3", 0, r(2, 2026, 3, 15)},
      {"ngày 15 tháng 4", 0, r(4, 2026, 4, 15)},
      {"ngày", 0, {}},
      {"ngày đẹp", 0, {}},
      {"15 tháng 4", 0, r(3, 2026, 4, 15)},
      {"15 tháng 4 năm 2030", 0, r(5, 2030, 4, 15)},
      {"15 thang 4 nam 2030", 0, r(5, 2030, 4, 15)},
      {"15 tháng 4 năm 1999", 0, {}},
      {"march 5th", 0, r(2, 2027, 3, 5)},
      {"5 march", 0, r(2, 2027, 3, 5)},
      {"march 15 2026", 0, r(3, 2026, 3, 15)},
      {"29 feb", 0, r(2, 2028, 2, 29)},
      {"may", 0, {}},
      {"feb 30 2026", 0, {}},
      {"2026-03-20", 0, r(1, 2026, 3, 20)},
      {"2026-02-30", 0, {}},
      {"2026-3-200", 0, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.line << " @" << c.at << (c.day_first ? "" : " month first"));
    Line line(c.line, tuesday, c.day_first);
    auto got = line.parser().date(c.at);
    EXPECT_EQ(got.has_value(), c.read.has_value());
    // The values are followed only when both sides hold one, and the dates are compared as text so
    // that a failure prints them readably.
    if (got && c.read) {
      EXPECT_EQ(got->words, c.read->words);
      EXPECT_EQ(format_date(got->date), format_date(c.read->date));
    }
  }
}

TEST(ParserTime, ReadsClockTimesInBothLanguages) {
  struct Case {
    std::string_view line;
    std::size_t at = 0;
    // Stands for an announcing word before `at`: a lone "9" gives nothing without it and 09:00
    // with it.
    bool is_explicit = false;
    std::optional<Parser::TimeRead> read;
  };
  auto r = [](std::size_t words, std::chrono::minutes t, std::optional<Date> d = {}) {
    return Parser::TimeRead{words, t, d};
  };
  // Small bare hours move to the afternoon: "5h" gives 17:00 and "3:30" gives 15:30, while a
  // leading zero, as in "05h" or "03:30", keeps the hour as typed. A word for a part of the day
  // decides instead, even from before the clock time: "tối nay 8 giờ" read at word 2 gives 20:00.
  // Where the two cannot agree, as in "3 giờ tối", nothing is read.
  const Case cases[] = {
      {"9am", 0, false, r(1, 9h)},
      {"12am", 0, false, r(1, 0h)},
      {"12pm", 0, false, r(1, 12h)},
      {"9 pm", 0, false, r(2, 21h)},
      {"9a.m.", 0, false, r(1, 9h)},
      {"9 p.m", 0, false, r(2, 21h)},
      {"13pm", 0, false, {}},
      {"0am", 0, false, {}},
      {"pm", 0, false, {}},
      {"noon", 0, false, r(1, 12h)},
      {"9:30", 0, false, r(1, 9h + 30min)},
      {"3:30", 0, false, r(1, 15h + 30min)},
      {"03:30", 0, false, r(1, 3h + 30min)},
      {"9:60", 0, false, {}},
      {"24:00", 0, false, {}},
      {"5h", 0, false, r(1, 17h)},
      {"9h30", 0, false, r(1, 9h + 30min)},
      {"9h rưỡi", 0, false, r(2, 9h + 30min)},
      {"9h ruoi", 0, false, r(2, 9h + 30min)},
      {"24h", 0, false, {}},
      {"9 giờ", 0, false, r(2, 9h)},
      {"3 giờ", 0, false, r(2, 15h)},
      {"3 giờ chiều", 0, false, r(3, 15h)},
      {"9 giờ 15 phút", 0, false, r(4, 9h + 15min)},
      {"9 giờ 15", 0, false, r(3, 9h + 15min)},
      {"9 giờ rưỡi", 0, false, r(3, 9h + 30min)},
      {"8 giờ tối nay", 0, false, r(4, 20h, tuesday)},
      {"12 giờ đêm", 0, false, r(3, 0h)},
      {"3 giờ tối", 0, false, {}},
      {"9", 0, false, {}},
      {"9", 0, true, r(1, 9h)},
      {"5", 0, true, {}},
      {"0", 0, true, r(1, 0h)},
      {"9 sáng", 0, false, r(2, 9h)},
      {"sáng mai 9h", 2, false, r(1, 9h)},
      {"tối nay 8 giờ", 2, false, r(2, 20h)},
      {"chiều mai 3", 2, true, r(1, 15h)},
      {"tối nay 3 giờ", 2, false, {}},
      {"05h", 0, false, r(1, 5h)},
      {"99", 0, true, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.line << " @" << c.at << (c.is_explicit ? " explicit" : ""));
    Line line(c.line, tuesday);
    auto got = line.parser().time_at(c.at, c.is_explicit);
    // Equality covers the optional date too, so "8 giờ tối nay" must name today and a plain time
    // must name no date.
    EXPECT_EQ(got, c.read);
  }
}

// std::getline yields no field after a final tab, so a row whose last cell is empty comes out one
// field short and fails the size check below.
std::vector<std::string> split_tabs(const std::string &row) {
  std::vector<std::string> out;
  std::istringstream fields(row);
  for (std::string f; std::getline(fields, f, '\t');) out.push_back(f);
  return out;
}

// Calendar arithmetic checked against Python's datetime and dateutil on about 300 days around
// month ends, year ends and a leap day; the table and the script that made it are in testdata/.
TEST(ParserDate, AgreesWithAnIndependentCalendarAcrossMonthAndYearEnds) {
  std::ifstream in(gornbrim::testing::source_path("core/domain/quick_add/testdata/relative_dates.tsv"));
  ASSERT_TRUE(in) << "missing test data";
  std::vector<std::string> phrases;
  std::size_t checked = 0;
  for (std::string row; std::getline(in, row);) {
    if (row.empty() || row[0] == '#') continue;
    auto fields = split_tabs(row);
    if (phrases.empty()) {
      phrases = fields;  // the header: "today", then the phrases
      continue;
    }
    // Cells are matched to phrases by column, so a row of another length would pair phrases with
    // the wrong answers or index past the end.
    ASSERT_EQ(fields.size(), phrases.size()) << row;
    auto today = parse_date(fields[0]);
    ASSERT_TRUE(today) << row;
    for (std::size_t k = 1; k < fields.size(); ++k) {
      Line line(phrases[k], *today);
      auto got = line.parser().date(0);
      EXPECT_EQ(got ? format_date(got->date) : "none", fields[k])
          << "today " << fields[0] << ", \"" << phrases[k] << "\"";
      ++checked;
    }
  }
  // Keeps the test from passing on a table with no rows or only a few.
  EXPECT_GT(checked, 5000u);
}

TEST(ParserDate, GivesNothingRatherThanLeaveTheCalendar) {
  // From 31 December 32767, the last day std::chrono::year can hold, each phrase needs a later
  // date, so date() must return nothing instead of wrapping round.
  for (std::string_view phrase : {"tomorrow", "in 365 days", "next week", "15/3", "ngày 30", "march 5th"}) {
    SCOPED_TRACE(phrase);
    Line line(phrase, ymd(32767, 12, 31));
    EXPECT_EQ(line.parser().date(0), std::nullopt);
  }
  Line line("next friday", Date{});  // not a valid today
  EXPECT_EQ(line.parser().date(0), std::nullopt);
}

}  // namespace
}  // namespace gornbrim::quick_add
