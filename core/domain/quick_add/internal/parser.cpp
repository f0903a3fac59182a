/*
 * Reads schedule details, namely date, time, repeat, priority and list, from a line of Vietnamese
 * or English words. The readers take a word index and look ahead from it; a successful one yields
 * a value with the number of words it used, and a failed one yields nullopt. best_at() offers the
 * readings found at one index to at(), which keeps the longest one the context does not ignore.
 * Relative dates count from _today, set by the constructor, while list() builds its folded names
 * on first use and keeps them for later calls. tonight() and marker_before() answer separate
 * questions about the words at or before an index.
 */
#include "core/domain/quick_add/internal/parser.h"

#include <algorithm>
#include <array>

namespace gornbrim::quick_add {
namespace {

using namespace std::chrono;
using namespace std::string_view_literals;

// A phrase of one or two words; `second` is empty for one word.
struct Phrase {
  std::string_view first;
  std::string_view second;
  std::size_t size() const { return second.empty() ? 1 : 2; }
};

struct RepeatPhrase {
  Phrase words;
  std::string_view freq;
};

// repeat() tries this table before its other forms, and each entry stands for an interval of 1
// without weekdays or time.
constexpr RepeatPhrase repeat_phrases[] = {
    {{"daily", ""}, "DAILY"},        {{"everyday", ""}, "DAILY"},    {{"every", "day"}, "DAILY"},
    {{"hàng", "ngày"}, "DAILY"},     {{"hằng", "ngày"}, "DAILY"},    {{"mỗi", "ngày"}, "DAILY"},
    {{"weekly", ""}, "WEEKLY"},      {{"every", "week"}, "WEEKLY"},  {{"hàng", "tuần"}, "WEEKLY"},
    {{"hằng", "tuần"}, "WEEKLY"},    {{"mỗi", "tuần"}, "WEEKLY"},    {{"monthly", ""}, "MONTHLY"},
    {{"every", "month"}, "MONTHLY"}, {{"hàng", "tháng"}, "MONTHLY"}, {{"hằng", "tháng"}, "MONTHLY"},
    {{"mỗi", "tháng"}, "MONTHLY"},   {{"yearly", ""}, "YEARLY"},     {{"annually", ""}, "YEARLY"},
    {{"every", "year"}, "YEARLY"},   {{"hàng", "năm"}, "YEARLY"},    {{"hằng", "năm"}, "YEARLY"},
    {{"mỗi", "năm"}, "YEARLY"},
};

// A phrase that fixes both a daily repeat and its hour, so "every morning" gives DAILY at 8:00 in
// one two-word reading.
struct DailyAtPhrase {
  Phrase words;
  TimeOfDay time;
};

constexpr DailyAtPhrase daily_at_phrases[] = {
    {{"every", "morning"}, 8h}, {{"mỗi", "sáng"}, 8h}, {{"every", "evening"}, 20h},
    {{"every", "night"}, 20h},  {{"mỗi", "tối"}, 20h},
};

constexpr Phrase tonight_phrases[] = {{"tối", "nay"}, {"đêm", "nay"}, {"tonight", ""}, {"this", "evening"}};

// Words that introduce a start or a deadline. marker_before() compares them with the words just
// left of an index.
constexpr Phrase marker_phrases[] = {
    {"hạn", ""}, {"hạn", "chót"}, {"deadline", ""}, {"by", ""},    {"before", ""}, {"trước", ""},
    {"sau", ""}, {"after", ""},   {"bắt", "đầu"},   {"start", ""}, {"starts", ""}, {"starting", ""},
    {"từ", ""},  {"from", ""},    {"đến", ""},      {"tới", ""},   {"until", ""},  {"till", ""},
};

struct PriorityWord {
  std::string_view word;
  std::uint8_t priority;
};

constexpr PriorityWord priority_words[] = {
    {"!!!", 3}, {"p1", 3}, {"!cao", 3}, {"!gap", 3},  {"!gấp", 3},  {"!high", 3},   {"!urgent", 3},
    {"!!", 2},  {"p2", 2}, {"!vua", 2}, {"!vừa", 2},  {"!med", 2},  {"!medium", 2}, {"!trung", 2},
    {"!tb", 2}, {"p3", 1}, {"!low", 1}, {"!thap", 1}, {"!thấp", 1},
};

// Words after which "mai" is someone's name or the apricot flower, not tomorrow.
constexpr std::string_view mai_name_words[] = {
    "anh", "cô",  "dì",  "bà",  "cho",  "hoa",  "chi",  "bac", "chu", "ban", "ten",  "voi",  "cay",  "nha", "bác",
    "chú", "tên", "cây", "nhà", "thay", "canh", "quan", "chị", "bạn", "với", "cành", "quán", "thầy", "em",  "co",
};

// Words after which "thứ" counts (the second lesson, the third floor), not names a weekday.
constexpr std::string_view ordinal_thu_words[] = {
    "so",   "ky",   "con",  "xem",   "bai",    "tap",   "lan",    "cai",   "dua",   "muc",  "cau",
    "lop",  "doc",  "hoc",  "bài",   "cái",    "số",    "câu",    "kỳ",    "phan",  "hang", "cuon",
    "tang", "tập",  "lần",  "trang", "mục",    "lớp",   "học",    "nguoi", "quyen", "phần", "hạng",
    "đứa",  "cuốn", "tầng", "đọc",   "chuong", "quyển", "chương", "người",
};

struct WeekdayWord {
  std::string_view word;
  weekday day;
};

constexpr WeekdayWord weekdays_en[] = {
    {"mon", Monday},        {"monday", Monday},       {"tue", Tuesday},   {"tues", Tuesday},      {"tuesday", Tuesday},
    {"wed", Wednesday},     {"wednesday", Wednesday}, {"thu", Thursday},  {"thur", Thursday},     {"thurs", Thursday},
    {"thursday", Thursday}, {"fri", Friday},          {"friday", Friday}, {"saturday", Saturday}, {"sunday", Sunday},
};

// The word after "thứ".
constexpr WeekdayWord weekdays_after_thu[] = {
    {"2", Monday},     {"hai", Monday},    {"3", Tuesday},    {"ba", Tuesday},   {"4", Wednesday},
    {"tư", Wednesday}, {"bốn", Wednesday}, {"5", Thursday},   {"năm", Thursday}, {"6", Friday},
    {"sáu", Friday},   {"7", Saturday},    {"bảy", Saturday},
};

std::optional<weekday> find_weekday(std::span<const WeekdayWord> table, std::string_view word) {
  for (const WeekdayWord &w : table)
    if (same(w.word, word)) return w.day;
  return std::nullopt;
}

std::optional<std::string_view> unit_freq(std::string_view word) {
  if (one_of(word, {"day", "days", "ngày"})) return "DAILY"sv;
  if (one_of(word, {"week", "weeks", "tuần"})) return "WEEKLY"sv;
  if (one_of(word, {"month", "months", "tháng"})) return "MONTHLY"sv;
  if (one_of(word, {"year", "years", "năm"})) return "YEARLY"sv;
  return std::nullopt;
}

// Days since Monday, from 0 for Monday to 6 for Sunday, used to count within a week that starts on
// Monday.
unsigned monday_index(weekday d) { return d.iso_encoding() - 1; }

// The bounds are checked before the casts, so a large year cannot be narrowed into a valid one.
// ok() then rejects zero months or days and dates such as 31 April.
std::optional<Date> make_date(long long y, unsigned m, unsigned d) {
  if (y < static_cast<int>(year::min()) || y > static_cast<int>(year::max()) || m > 12 || d > 31) return std::nullopt;
  Date date{year{static_cast<int>(y)}, std::chrono::month{m}, day{d}};
  if (!date.ok()) return std::nullopt;
  return date;
}

Parser::Reading reading_of(const Parser::DateRead &d) {
  Hit hit;
  hit.date = d.date;
  return {hit, d.words};
}

// extra_words counts the words in front of the time, so "at 8pm" is measured as two words when
// readings are compared by length.
Parser::Reading reading_of(const Parser::TimeRead &t, std::size_t extra_words = 0) {
  Hit hit;
  hit.time = t.time;
  hit.date = t.date;
  return {hit, t.words + extra_words};
}

Parser::Reading reading_of(const Repeat &repeat, std::size_t words) {
  Hit hit;
  hit.repeat = repeat;
  return {hit, words};
}

}  // namespace

Parser::Parser(std::span<const Word> words, const QuickAddContext &context)
    : _words(words), _context(context), _today(context.now.date) {}

// An index past the end gives an empty view, which lets the readers look several words ahead
// without checking the size each time.
std::string_view Parser::lower(std::size_t i) const { return i < _words.size() ? _words[i].lower : ""sv; }

// At most four digits are accepted, so the result is at most 9999 and cannot overflow. Signs,
// mixed text and the empty word past the end give nullopt.
std::optional<std::uint32_t> Parser::num(std::size_t i) const {
  std::string_view w = lower(i);
  if (w.empty() || w.size() > 4 || !std::ranges::all_of(w, is_digit)) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : w) v = v * 10 + static_cast<std::uint32_t>(c - '0');
  return v;
}

// Each entry of seq needs a real word in the line, so callers must not pass the empty second half
// of a one-word Phrase.
bool Parser::is(std::size_t i, std::initializer_list<std::string_view> seq) const {
  for (std::string_view s : seq) {
    if (i >= _words.size() || !same(_words[i].lower, s)) return false;
    ++i;
  }
  return true;
}

std::optional<Date> Parser::plus_days(long long n) const { return add_days(_today, n); }

// Weekday subtraction gives 0 to 6 days, so asking for today's own weekday returns today. On a
// Wednesday, Friday is 2 days ahead and Tuesday is 6.
std::optional<Date> Parser::next_weekday(weekday day) const {
  if (!_today.ok()) return std::nullopt;
  return plus_days((day - weekday{sys_days{_today}}).count());
}

// ---- weekdays ----

std::optional<weekday> Parser::weekday_en(std::size_t i, bool short_ok) const {
  // A match with "thu" also proves that i is inside the line, because lower() is empty past the
  // end; the direct use of _words[i] relies on that.
  std::string_view w = lower(i);
  // "Thu" inside a line is more often a name than Thursday.
  if (w == "thu" && i != 0 && _words[i].raw.starts_with('T')) return std::nullopt;
  // "sat" and "sun" are also ordinary English words, so they count only when the caller has seen a
  // leading word such as "on", "every" or "next".
  if (short_ok) {
    if (w == "sat") return Saturday;
    if (w == "sun") return Sunday;
  }
  return find_weekday(weekdays_en, w);
}

// The result carries its word count because a weekday may be written as two words ("thứ 2", "chủ
// nhật") or one ("cn", "t2", "thứ2").
std::optional<Parser::WeekdayRead> Parser::weekday_vi(std::size_t i) const {
  static constexpr std::string_view thu = "thứ";
  std::string_view w = lower(i);
  if (w == thu) {
    if (i + 1 >= size()) return std::nullopt;
    // "thứ 2 của ..." means the second of something, so a following word of this kind rules out
    // Monday.
    if (one_of(lower(i + 2), {"cua", "của", "trong"})) return std::nullopt;
    if (i > 0 && std::ranges::find(ordinal_thu_words, lower(i - 1)) != std::end(ordinal_thu_words)) return std::nullopt;
    // "năm" means both "five" and "year"; it is read as Thursday only here, directly after "thứ".
    if (auto d = find_weekday(weekdays_after_thu, lower(i + 1))) return WeekdayRead{2, *d};
    return std::nullopt;
  }
  if (w == "chủ" && lower(i + 1) == "nhật") return WeekdayRead{2, Sunday};
  if (w == "cn") return WeekdayRead{1, Sunday};
  // "t2" is Monday … "t7" Saturday; weekday{n} counts from Sunday 0.
  if (w.size() == 2 && w[0] == 't' && w[1] >= '2' && w[1] <= '7')
    return WeekdayRead{1, weekday{static_cast<unsigned>(w[1] - '1')}};
  if (w.size() > thu.size() && w.starts_with(thu)) {
    if (auto d = find_weekday(weekdays_after_thu, w.substr(thu.size()))) return WeekdayRead{1, *d};
  }
  return std::nullopt;
}

// ---- dates ----

std::optional<Date> Parser::next_date(unsigned m, unsigned d) const {
  // With no year given, a date still ahead or equal to today stays in this year, and one already
  // past moves to the next.
  if (!_today.ok()) return std::nullopt;
  long long y = static_cast<int>(_today.year());
  if (auto date = make_date(y, m, d)) {
    if (*date >= _today) return date;
    return make_date(y + 1, m, d);
  }
  // Reached when the date does not exist this year, which for a possible date means 29 February.
  // Asked in 2025, it tries 2026 and 2027 and settles on 2028.
  for (long long k = 1; k <= 4; ++k)
    if (auto date = make_date(y + k, m, d)) return date;
  return std::nullopt;
}

// The first member is the number of extra words used. A number outside 2000 to 2100 is not taken
// as a year and stays free for another reading.
std::pair<std::size_t, std::optional<Date>> Parser::with_year(std::size_t i, unsigned m, unsigned d) const {
  if (auto y = num(i); y && *y >= 2000 && *y <= 2100) return {1, make_date(*y, m, d)};
  return {0, next_date(m, d)};
}

// Accepts two or three parts split by "/". Day and month have one or two digits; a year must have
// two or four, so "5/3/27" means 2027 and "5/3/027" is refused.
std::optional<Date> Parser::slash(std::string_view text) const {
  std::array<std::string_view, 3> parts;
  std::size_t n = 0;
  for (std::size_t from = 0;;) {
    auto cut = text.find('/', from);
    // Checked before storing, so a fourth part ends the reading instead of writing past the array.
    if (n == parts.size()) return std::nullopt;
    parts[n++] = text.substr(from, cut == text.npos ? text.npos : cut - from);
    if (cut == text.npos) break;
    from = cut + 1;
  }
  if (n < 2) return std::nullopt;
  std::array<unsigned, 3> value{};
  for (std::size_t k = 0; k < n; ++k) {
    std::string_view p = parts[k];
    std::size_t max = k < 2 ? 2 : 4;
    if (p.empty() || p.size() > max || !std::ranges::all_of(p, is_digit)) return std::nullopt;
    for (char c : p) value[k] = value[k] * 10 + static_cast<unsigned>(c - '0');
  }
  unsigned d = _context.day_first ? value[0] : value[1];
  unsigned m = _context.day_first ? value[1] : value[0];
  // The order in the context is only a preference. With day_first, "3/14" starts as day 3 of month
  // 14 and is swapped to 14 March; "13/14" cannot be rescued and fails later in make_date().
  if (m > 12 && d < 13) std::swap(m, d);
  if (n == 2) return next_date(m, d);
  long long y;
  if (parts[2].size() == 2)
    y = 2000 + value[2];
  else if (parts[2].size() == 4)
    y = value[2];
  else
    return std::nullopt;
  return make_date(y, m, d);
}

std::optional<Parser::DateRead> Parser::day_thang(std::size_t i) const {
  auto d = num(i);
  if (!d || *d < 1 || *d > 31 || lower(i + 1) != "tháng") return std::nullopt;
  auto m = num(i + 2);
  if (!m || *m < 1 || *m > 12) return std::nullopt;
  std::optional<Date> date;
  // Once "năm" follows, a valid year is required. A bad one rejects the whole reading rather than
  // falling back to the next such date.
  if (lower(i + 3) == "năm") {
    auto y = num(i + 4);
    if (!y || *y < 2000 || *y > 2100) return std::nullopt;
    if (!(date = make_date(*y, *m, *d))) return std::nullopt;
    return DateRead{5, *date};
  }
  if (!(date = next_date(*m, *d))) return std::nullopt;
  return DateRead{3, *date};
}

// The limit of 365 applies to the number and not to the days, so "in 2 weeks" gives 14 days and
// "in 365 weeks" is still accepted. The caller counts the match as three words.
std::optional<Date> Parser::relative_en(std::size_t i) const {
  if (lower(i) != "in") return std::nullopt;
  auto n = num(i + 1);
  if (!n || *n < 1 || *n > 365) return std::nullopt;
  std::string_view unit = lower(i + 2);
  if (unit == "day" || unit == "days") return plus_days(*n);
  if (unit == "week" || unit == "weeks") return plus_days(7LL * *n);
  return std::nullopt;
}

std::optional<Date> Parser::weekend() const {
  if (!_today.ok()) return std::nullopt;
  weekday today{sys_days{_today}};
  // During a weekend the answer is today; without this test a Sunday would jump six days to the
  // next Saturday.
  if (today == Saturday || today == Sunday) return _today;
  return next_weekday(Saturday);
}

std::optional<Date> Parser::month_end() const {
  if (!_today.ok()) return std::nullopt;
  return Date{year_month_day_last{_today.year(), month_day_last{_today.month()}}};
}

std::optional<Date> Parser::next_monday() const {
  if (!_today.ok()) return std::nullopt;
  // The result is 1 to 7 days ahead and never today: a Sunday gives 7 - 6 = 1, a Monday gives 7 -
  // 0 = 7.
  return plus_days(7 - monday_index(weekday{sys_days{_today}}));
}

// Walks from this month through eleven more and takes the first date that exists and is not past.
// Day 31 asked on 1 April skips April and gives 31 May.
std::optional<Date> Parser::day_of_month(unsigned d) const {
  if (!_today.ok()) return std::nullopt;
  year_month first{_today.year(), _today.month()};
  for (int k = 0; k < 12; ++k) {
    year_month ym = first + months{k};
    if (!ym.ok()) return std::nullopt;
    Date date{ym.year(), ym.month(), day{d}};
    if (date.ok() && date >= _today) return date;
  }
  return std::nullopt;
}

bool Parser::capital_mai(std::size_t i) const { return i < size() && _words[i].raw.starts_with('M'); }

bool Parser::names_mai(std::size_t i) const {
  return i > 0 && std::ranges::find(mai_name_words, lower(i - 1)) != std::end(mai_name_words);
}

// Tries the forms in a fixed order and returns at the first that applies, so longer or more
// specific forms must stand before the shorter ones they contain.
std::optional<Parser::DateRead> Parser::date(std::size_t i) const {
  if (i >= size()) return std::nullopt;
  auto found = [](std::size_t words, std::optional<Date> d) -> std::optional<DateRead> {
    if (!d) return std::nullopt;
    return DateRead{words, *d};
  };
  std::string_view w = lower(i);

  if (one_of(w, {"tmr", "tmrw", "tomorrow"})) return found(1, plus_days(1));
  if (w == "today") return found(1, plus_days(0));
  if (is(i, {"hôm", "nay"})) return found(2, plus_days(0));
  if (is(i, {"day", "after", "tomorrow"})) return found(3, plus_days(2));

  // "Mai" the name and "mai mốt" (some day) are no dates; only the counted forms below remain.
  bool not_a_day = false;
  if (w == "mai") {
    if (capital_mai(i) || lower(i + 1) == "mốt" || names_mai(i))
      not_a_day = true;
    else
      return found(1, plus_days(1));
  }
  if (!not_a_day) {
    if (is(i, {"ngày", "mai"})) return found(2, plus_days(1));
    if (is(i, {"ngày", "mốt"}) || is(i, {"ngày", "kia"})) return found(2, plus_days(2));
    if (w == "mốt") {
      // Stops the second word of "mai mốt" from being read by itself as the day after tomorrow
      // when the line is read from that index.
      if (i > 0 && lower(i - 1) == "mai")
        not_a_day = true;
      else
        return found(1, plus_days(2));
    }
  }
  if (!not_a_day) {
    // Only the date is taken from these two words. time_at() looks back at the same pair to place
    // a later hour in the right part of the day.
    if (part_of_day(w) && lower(i + 1) == "mai") return found(2, plus_days(1));
    if (auto d = relative_en(i)) return found(3, d);
    if (is(i, {"end", "of", "month"})) return found(3, month_end());
    if (is(i, {"this", "weekend"}) || is(i, {"cuối", "tuần"})) return found(2, weekend());
    if (is(i, {"next", "week"}) || is(i, {"tuần", "sau"}) || is(i, {"tuần", "tới"})) return found(2, next_monday());
    if (w == "this" || w == "next") {
      if (auto day = weekday_en(i + 1, true)) {
        auto d = next_weekday(*day);
        // "next" adds a week only when the weekday is today. On a Wednesday, "next friday" is
        // still 2 days away, while "next wednesday" is 7.
        if (w == "next" && d == _today) d = plus_days(7);
        return found(2, d);
      }
    }
    if (is(i, {"cuối", "tháng"})) return found(2, month_end());
  }

  if (auto n = num(i); n && *n >= 1 && *n <= 365 && lower(i + 2) == "nữa") {
    if (lower(i + 1) == "ngày") return found(3, plus_days(*n));
    if (lower(i + 1) == "tuần") return found(3, plus_days(7LL * *n));
  }

  if (auto vi = weekday_vi(i)) {
    std::size_t k = vi->words;
    if (lower(i + k) == "này") return found(k + 1, next_weekday(vi->day));
    if (lower(i + k) == "tuần" && (lower(i + k + 1) == "sau" || lower(i + k + 1) == "tới")) {
      if (!_today.ok()) return std::nullopt;
      // Counts from the coming Monday rather than adding 7 to the nearest match. On a Wednesday,
      // "thứ 4 tuần sau" is 5 days to Monday plus 2, so 7 days ahead.
      long long to_next_monday = 7 - monday_index(weekday{sys_days{_today}});
      return found(k + 2, plus_days(to_next_monday + monday_index(vi->day)));
    }
    return found(k, next_weekday(vi->day));
  }

  if (auto day = weekday_en(i, false)) return found(1, next_weekday(*day));

  // "1/2 cup": a fraction, unless it ends the line.
  bool fraction = one_of(w, {"1/2", "1/3", "2/3", "1/4", "3/4"}) && i + 1 < size();
  if (!fraction) {
    if (auto d = slash(w)) return DateRead{1, *d};
    // After "ngày" the fuller forms go first; otherwise "ngày 5 tháng 3" would stop at day 5 and
    // lose its month.
    if (w == "ngày") {
      if (i + 1 >= size()) return std::nullopt;
      if (auto d = slash(lower(i + 1))) return DateRead{2, *d};
      if (auto dt = day_thang(i + 1)) return DateRead{dt->words + 1, dt->date};
      if (auto n = num(i + 1); n && *n >= 1 && *n <= 31) return found(2, day_of_month(*n));
      return std::nullopt;
    }
    if (w.size() == 10 && w[4] == '-' && w[7] == '-') {
      bool all = true;
      // Checks each digit position around the two hyphens before parse_date() is called, so other
      // ten-character words with hyphens there are left alone.
      for (std::size_t k : {0, 1, 2, 3, 5, 6, 8, 9}) all = all && is_digit(w[k]);
      if (auto d = all ? parse_date(w) : std::nullopt) return DateRead{1, *d};
    }
  }

  if (auto dt = day_thang(i)) return dt;

  auto month_day = [&](std::optional<unsigned> m, std::optional<unsigned> d) -> std::optional<DateRead> {
    if (!m || !d) return std::nullopt;
    // Month and day take two words in either order, so a possible year is at i + 2 for both "march
    // 5 2027" and "5 march 2027".
    auto [year_words, date] = with_year(i + 2, *m, *d);
    return found(2 + year_words, date);
  };
  if (auto m = month(w)) return month_day(m, ordinal(lower(i + 1)));
  if (auto d = ordinal(w)) return month_day(month(lower(i + 1)), d);
  return std::nullopt;
}

// ---- times ----

std::optional<Parser::TimeRead> Parser::time_at(std::size_t i, bool is_explicit) const {
  if (i >= size()) return std::nullopt;
  std::string_view w = lower(i);
  if (w == "noon") return TimeRead{1, 12h, std::nullopt};

  enum class Suffix { none, am, pm };
  Suffix suffix = Suffix::none;
  std::string_view t = w;
  for (auto [text, kind] :
       {std::pair{"am"sv, Suffix::am}, {"a.m"sv, Suffix::am}, {"pm"sv, Suffix::pm}, {"p.m"sv, Suffix::pm}}) {
    // The word must be longer than the suffix, so a lone "am" is not stripped down to an empty
    // hour.
    if (t.size() > text.size() && t.ends_with(text)) {
      suffix = kind;
      t.remove_suffix(text.size());
      break;
    }
  }

  std::size_t count = 1;
  unsigned hour = 0, minute = 0;
  // Marks a plain number with neither a suffix nor "giờ". It is not refused at once, because the
  // next word may still make it a time, as in "8 pm".
  bool bare = false;
  auto colon = t.find(':');
  // The position test comes first and also excludes npos, so the substr() calls stay in range.
  // Exactly two minute digits are needed: "8:30" fits this form and "8:5" does not.
  if ((colon == 1 || colon == 2) && t.size() == colon + 3 && std::ranges::all_of(t.substr(colon + 1), is_digit) &&
      digits(t.substr(0, colon))) {
    hour = *digits(t.substr(0, colon));
    minute = static_cast<unsigned>((t[colon + 1] - '0') * 10 + (t[colon + 2] - '0'));
  } else if (auto h = hg(t)) {
    hour = h->hour;
    if (h->minutes) {
      minute = *h->minutes;
    } else if (lower(i + 1) == "rưỡi") {
      minute = 30;
      count = 2;
    }
  } else if (auto n = digits(t)) {
    hour = *n;
    // "8 giờ" uses two words, "8 giờ rưỡi" or "8 giờ 30" three, and "8 giờ 30 phút" four. count
    // must match, since the lookahead below starts at i + count.
    if (suffix == Suffix::none && lower(i + 1) == "giờ") {
      count = 2;
      if (lower(i + 2) == "rưỡi") {
        minute = 30;
        count = 3;
      } else if (auto m = num(i + 2); m && *m < 60) {
        minute = *m;
        count = lower(i + 3) == "phút" ? 4 : 3;
      }
    } else {
      bare = suffix == Suffix::none;
    }
  } else {
    return std::nullopt;
  }
  if (hour > 23 || minute > 59) return std::nullopt;

  auto make = [&](unsigned h, std::optional<Date> date = std::nullopt) {
    return TimeRead{count, hours{h} + minutes{minute}, date};
  };
  // Only hours 1 to 12 make sense here: 12am becomes 0, 12pm stays 12, 3pm becomes 15, and "15pm"
  // is refused.
  auto twelve_hour = [&](Suffix s) -> std::optional<TimeRead> {
    if (hour == 0 || hour > 12) return std::nullopt;
    if (s == Suffix::am) return make(hour == 12 ? 0 : hour);
    return make(hour == 12 ? 12 : hour + 12);
  };

  if (suffix != Suffix::none) return twelve_hour(suffix);

  if (count + i < size()) {
    std::string_view next = lower(i + count);
    if (next == "am" || next == "a.m" || next == "pm" || next == "p.m") {
      ++count;
      return twelve_hour(next[0] == 'a' ? Suffix::am : Suffix::pm);
    }
    if (auto part = part_of_day(next)) {
      auto h = vi_part(hour, *part);
      if (!h) return std::nullopt;
      ++count;
      std::optional<Date> date;
      // "nay" after the part of the day ties the time to today, so this reading carries a date as
      // well and uses one more word.
      if (lower(i + count) == "nay") {
        date = _today;
        ++count;
      }
      return make(*h, date);
    }
  }

  // Without an announcing word, a plain number is more likely a quantity. This comes after the
  // am/pm and part-of-day checks so that those can still accept it.
  if (bare && !is_explicit) return std::nullopt;

  // Handles the part of the day standing before the time, as in "sáng mai 8h". Only the hour is
  // adjusted, since date() reads the earlier words. The test on i keeps i - 2 from wrapping.
  if (i >= 2 && (lower(i - 1) == "mai" || lower(i - 1) == "nay")) {
    if (auto part = part_of_day(lower(i - 2))) {
      auto h = vi_part(hour, *part);
      if (!h) return std::nullopt;
      return make(*h);
    }
  }

  if (bare) {
    // Even after "at", a plain 1 to 7 could be morning or evening, so no time is given; "at 9" is
    // accepted as 9:00.
    if (hour >= 1 && hour <= 7) return std::nullopt;
    return make(hour);
  }
  // Early hours without a part of the day are taken as afternoon: "3h" becomes 15:00. A leading
  // zero keeps the morning, so "03:00" stays 3:00, and "6h" is outside the range.
  if (hour >= 1 && hour <= 5 && !w.starts_with('0')) return make(hour + 12);
  return make(hour);
}

// ---- whole-line readings ----

std::size_t Parser::tonight(std::size_t i) const {
  // Returns the length of the phrase found at i, or 0 when there is none.
  for (const Phrase &p : tonight_phrases)
    if (p.second.empty() ? is(i, {p.first}) : is(i, {p.first, p.second})) return p.size();
  return 0;
}

bool Parser::marker_before(std::size_t i) const {
  for (const Phrase &p : marker_phrases) {
    std::size_t n = p.size();
    // Skips phrases longer than the text before i, which also keeps i - 1 and i - 2 from wrapping
    // below zero.
    if (n > i) continue;
    if (n == 1 ? lower(i - 1) == p.first : lower(i - 2) == p.first && lower(i - 1) == p.second) return true;
  }
  return false;
}

std::optional<Parser::Reading> Parser::list(std::size_t i) const {
  std::string_view w = lower(i);
  if (w.size() <= 1 || w[0] != '#' || _context.lists.empty()) return std::nullopt;
  // The folded names are joined in one string and _folded_ends holds where each one stops, so name
  // k runs from the previous end to its own. Both must keep the order of _context.lists, because
  // the matched position becomes the list index.
  if (!_lists_folded) {
    std::size_t bytes = 0;
    for (const std::string &name : _context.lists) bytes += name.size();
    _folded_lists.reserve(bytes + bytes / 2);
    _folded_ends.reserve(_context.lists.size());
    for (const std::string &name : _context.lists) {
      append_fold(name, _folded_lists);
      _folded_ends.push_back(_folded_lists.size());
    }
    _lists_folded = true;
  }
  std::string key;
  auto match = [&]() -> std::optional<std::size_t> {
    std::size_t from = 0;
    for (std::size_t k = 0; k < _folded_ends.size(); ++k) {
      // If two lists fold to the same text, the first one wins.
      if (std::string_view(_folded_lists).substr(from, _folded_ends[k] - from) == key) return k;
      from = _folded_ends[k];
    }
    return std::nullopt;
  };
  std::optional<Reading> found;
  auto note = [&](std::size_t words) {
    if (auto k = match()) {
      Hit hit;
      hit.list = *k;
      found = Reading{hit, words};
    }
  };
  append_fold(w.substr(1), key);
  note(1);
  // A name may continue over up to three more words, added to the key without a separator here.
  // Each match replaces the previous one, so the longest name wins and a failed longer try leaves
  // the shorter match in place.
  for (std::size_t k = 1; k <= 3 && i + k < size(); ++k) {
    append_fold(lower(i + k), key);
    note(k + 1);
  }
  return found;
}

std::optional<Parser::Reading> Parser::priority(std::size_t i) const {
  std::string_view w = lower(i);
  for (const PriorityWord &p : priority_words) {
    if (same(p.word, w)) {
      Hit hit;
      hit.priority = p.priority;
      return Reading{hit, 1};
    }
  }
  return std::nullopt;
}

// Reads the weekdays after "every" in English and after any other first word in Vietnamese, and
// joins them into one weekly repeat: "every mon and wed" covers four words.
std::optional<Parser::Reading> Parser::weekday_list(std::size_t i) const {
  bool english = lower(i) == "every";
  auto one = [&](std::size_t j) -> std::optional<WeekdayRead> {
    if (!english) return weekday_vi(j);
    if (auto d = weekday_en(j, true)) return WeekdayRead{1, *d};
    return std::nullopt;
  };
  auto first = one(i + 1);
  if (!first) return std::nullopt;
  WeekdaySet days{first->day};
  std::size_t end = i + 1 + first->words;
  // end moves only after a weekday has been read, so in "every monday and call" the "and" stays
  // outside the reading.
  while (lower(end) == "và" || lower(end) == "and") {
    auto next = one(end + 1);
    if (!next) break;
    days.insert(next->day);
    end += 1 + next->words;
  }
  return reading_of(Repeat{"WEEKLY", 1, days, std::nullopt}, end - i);
}

std::optional<Parser::Reading> Parser::repeat(std::size_t i) const {
  for (const RepeatPhrase &p : repeat_phrases) {
    if (p.words.second.empty() ? is(i, {p.words.first}) : is(i, {p.words.first, p.words.second}))
      return reading_of(Repeat{p.freq, 1, {}, std::nullopt}, p.words.size());
  }
  std::string_view w = lower(i);
  if (w != "every" && w != "mỗi" && w != "cách") return std::nullopt;
  for (const DailyAtPhrase &p : daily_at_phrases) {
    if (is(i, {p.words.first, p.words.second})) return reading_of(Repeat{"DAILY", 1, {}, p.time}, 2);
  }
  if (w == "every" && (lower(i + 1) == "weekday" || lower(i + 1) == "weekdays"))
    return reading_of(Repeat{"WEEKLY", 1, {Monday, Tuesday, Wednesday, Thursday, Friday}, std::nullopt}, 2);
  if (w == "cách") {
    if (lower(i + 1) == "ngày") return reading_of(Repeat{"DAILY", 2, {}, std::nullopt}, 2);
    if (lower(i + 1) == "tuần") return reading_of(Repeat{"WEEKLY", 2, {}, std::nullopt}, 2);
    return std::nullopt;
  }
  // "every 3 days" gives DAILY with interval 3 and "every other week" gives WEEKLY with interval
  // 2. A number outside 1 to 365 falls through to the weekday reading.
  if (auto freq = unit_freq(lower(i + 2))) {
    if (lower(i + 1) == "other") return reading_of(Repeat{*freq, 2, {}, std::nullopt}, 3);
    if (auto n = num(i + 1); n && *n >= 1 && *n <= 365) return reading_of(Repeat{*freq, *n, {}, std::nullopt}, 3);
  }
  return weekday_list(i);
}

// Passes true to time_at() because an announcing word was seen, which allows plain hours such as
// "at 9". skip is the number of those words.
std::optional<Parser::Reading> Parser::time_reading(std::size_t skip, std::size_t i) const {
  if (auto t = time_at(i, true)) return reading_of(*t, skip);
  return std::nullopt;
}

std::optional<Parser::Reading> Parser::announced(std::size_t i) const {
  std::string_view w = lower(i);
  auto date_after = [&]() -> std::optional<Reading> {
    if (auto d = date(i + 1)) return reading_of(DateRead{d->words + 1, d->date});
    return std::nullopt;
  };
  if (w == "lúc" || w == "at") return time_reading(1, i + 1);
  if (w == "vào") {
    if (lower(i + 1) == "lúc") {
      if (auto r = time_reading(2, i + 2)) return r;
    }
    // The time is tried before the date, so "vào" can introduce either one.
    if (auto r = time_reading(1, i + 1)) return r;
    return date_after();
  }
  if (w == "due") return date_after();
  if (w == "on") {
    // Tried before the general date reading because only this call accepts the short "sat" and
    // "sun".
    if (auto day = weekday_en(i + 1, true)) {
      if (auto d = next_weekday(*day)) return reading_of(DateRead{2, *d});
    }
    return date_after();
  }
  return std::nullopt;
}

// Ignored parts are filtered before lengths are compared, so a long reading that touches one
// cannot push out a shorter usable one.
void Parser::at(std::optional<Reading> &kept, std::optional<Reading> candidate) const {
  if (!candidate || candidate->hit.parts().intersects(_context.ignored_parts)) return;
  // The comparison is strict, so at equal length the reading offered first stays, and the call
  // order in best_at() decides ties.
  if (!kept || candidate->words > kept->words) kept = std::move(candidate);
}

std::optional<Parser::Reading> Parser::best_at(std::size_t i) const {
  std::optional<Reading> kept;
  at(kept, list(i));
  at(kept, priority(i));
  at(kept, repeat(i));
  if (auto d = date(i)) at(kept, reading_of(*d));
  // Passes false because nothing announced a time here; a plain number needs help from the word
  // after it.
  if (auto t = time_at(i, false)) at(kept, reading_of(*t));
  at(kept, announced(i));
  return kept;
}

}  // namespace gornbrim::quick_add
