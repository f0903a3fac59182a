// The grammar of the quick-add line: the readings that can start at one word (dates, clock
// times, recurrences, priorities, list names, announced times) over the restored words of
// one line. One Parser serves one call of parse(); it is not shared between threads. Internal
// to quick_add: callers go through quick_add.h.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/domain/civil_time.h"
#include "core/domain/quick_add/quick_add.h"
#include "core/domain/quick_add/tokens.h"

namespace gornbrim::quick_add {

class Parser {
 public:
  // `words` and `context` must outlive the parser.
  Parser(std::span<const Word> words, const QuickAddContext &context);

  struct DateRead {
    std::size_t words;
    Date date;
    bool operator==(const DateRead &) const = default;
  };
  struct TimeRead {
    std::size_t words;
    TimeOfDay time;
    std::optional<Date> date;  // "8 giờ tối nay" also names today
    bool operator==(const TimeRead &) const = default;
  };
  struct WeekdayRead {
    std::size_t words;
    std::chrono::weekday day;
  };
  // A candidate reading: a hit and the number of words it covers.
  struct Reading {
    Hit hit;
    std::size_t words;
  };

  std::size_t size() const { return _words.size(); }
  const Date &today() const { return _today; }

  // --- dates and times ---
  std::optional<DateRead> date(std::size_t i) const;
  // `is_explicit`: a word announcing a time ("lúc", "vào", "at") came before word i.
  std::optional<TimeRead> time_at(std::size_t i, bool is_explicit) const;
  // `short_ok` admits "sat" and "sun", which alone are too often other words.
  std::optional<std::chrono::weekday> weekday_en(std::size_t i, bool short_ok) const;
  std::optional<WeekdayRead> weekday_vi(std::size_t i) const;
  std::optional<Date> slash(std::string_view text) const;
  std::optional<DateRead> day_thang(std::size_t i) const;
  // The first date on or after today with that month and day (within four years).
  std::optional<Date> next_date(unsigned month, unsigned day) const;
  // A year word at i (2000 … 2100) or, without one, next_date; first is the year words read.
  std::pair<std::size_t, std::optional<Date>> with_year(std::size_t i, unsigned month, unsigned day) const;
  std::optional<Date> relative_en(std::size_t i) const;
  std::optional<Date> weekend() const;
  std::optional<Date> month_end() const;
  std::optional<Date> next_monday() const;
  std::optional<Date> day_of_month(unsigned day) const;
  // "Mai" is a name when capitalised or after a word that introduces a person or a flower.
  bool capital_mai(std::size_t i) const;
  bool names_mai(std::size_t i) const;

  // --- whole-line readings ---
  std::optional<Reading> list(std::size_t i) const;
  std::optional<Reading> priority(std::size_t i) const;
  std::optional<Reading> repeat(std::size_t i) const;
  std::optional<Reading> announced(std::size_t i) const;
  // The longest reading at word i among those not switched off; earlier offers win ties.
  std::optional<Reading> best_at(std::size_t i) const;
  // Keeps `candidate` over `kept` when it carries no ignored part and covers more words.
  void at(std::optional<Reading> &kept, std::optional<Reading> candidate) const;
  // A word such as "before" or "từ" ends right before word i.
  bool marker_before(std::size_t i) const;
  // "tonight", "tối nay", …: the number of words, or 0.
  std::size_t tonight(std::size_t i) const;

  // --- small readers ---
  // Word i as 1 to 4 ASCII digits.
  std::optional<std::uint32_t> num(std::size_t i) const;
  bool is(std::size_t i, std::initializer_list<std::string_view> seq) const;
  // The lowercase text of word i, empty past the end.
  std::string_view lower(std::size_t i) const;

 private:
  std::optional<Date> next_weekday(std::chrono::weekday day) const;
  std::optional<Date> plus_days(long long days) const;
  std::optional<std::chrono::weekday> weekday_en_at(std::size_t i, bool short_ok) const;
  std::optional<Reading> weekday_list(std::size_t i) const;
  std::optional<Reading> time_reading(std::size_t skip, std::size_t i) const;

  std::span<const Word> _words;
  const QuickAddContext &_context;
  Date _today;
  // List names folded on the first "#" word, one after another, with their end offsets.
  mutable std::string _folded_lists;
  mutable std::vector<std::size_t> _folded_ends;
  mutable bool _lists_folded = false;
};

}  // namespace gornbrim::quick_add
