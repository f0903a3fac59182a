// Text layer of the quick-add line: the words of the line with their byte spans, the
// restorer that gives unaccented Vietnamese keywords their diacritics back, the fold that
// compares list names, and the small readers the grammar shares. Pure functions, thread-safe.
// Keyword tests are exact byte comparisons against precomposed forms; nothing is normalised.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain/civil_time.h"

namespace gornbrim::quick_add {

// The kinds of thing a line can carry. The numbers are those of the bridge's wire format.
enum class Part : std::uint8_t { date = 0, time = 1, repeat = 2, priority = 3, list = 4 };

template <typename T>
struct FlagIndex;
template <>
struct FlagIndex<Part> {
  static constexpr unsigned size = 5;
  static constexpr unsigned index(Part p) { return static_cast<unsigned>(p); }
  static constexpr Part value(unsigned i) { return static_cast<Part>(i); }
};
// Weekdays are numbered Monday 0 … Sunday 6.
template <>
struct FlagIndex<std::chrono::weekday> {
  static constexpr unsigned size = 7;
  static constexpr unsigned index(std::chrono::weekday d) { return d.iso_encoding() - 1; }
  static constexpr std::chrono::weekday value(unsigned i) { return std::chrono::weekday{i + 1}; }
};

// A set of parts or weekdays; iterates in number order (dates first, Monday first).
template <typename T>
class FlagSet {
 public:
  constexpr FlagSet() = default;
  constexpr FlagSet(std::initializer_list<T> values) {
    for (T v : values) insert(v);
  }

  constexpr void insert(T v) { _bits = static_cast<std::uint8_t>(_bits | bit(v)); }
  constexpr bool contains(T v) const { return (_bits & bit(v)) != 0; }
  constexpr bool empty() const { return _bits == 0; }
  constexpr bool intersects(FlagSet other) const { return (_bits & other._bits) != 0; }
  constexpr bool operator==(const FlagSet &) const = default;

  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = T;

    constexpr iterator() = default;
    constexpr iterator(std::uint8_t bits, unsigned i) : _bits(bits), _i(i) { skip(); }
    constexpr T operator*() const { return FlagIndex<T>::value(_i); }
    constexpr iterator &operator++() {
      ++_i;
      skip();
      return *this;
    }
    constexpr iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    constexpr bool operator==(const iterator &other) const { return _i == other._i; }

   private:
    constexpr void skip() {
      while (_i < FlagIndex<T>::size && !(_bits & (1u << _i))) ++_i;
    }
    std::uint8_t _bits = 0;
    unsigned _i = 0;
  };
  constexpr iterator begin() const { return {_bits, 0}; }
  constexpr iterator end() const { return {_bits, FlagIndex<T>::size}; }

 private:
  static constexpr unsigned bit(T v) { return 1u << FlagIndex<T>::index(v); }
  std::uint8_t _bits = 0;
};

using PartSet = FlagSet<Part>;
using WeekdaySet = FlagSet<std::chrono::weekday>;

// Seconds since midnight, 0 … 86399; the parser never sets a sub-second part.
using TimeOfDay = std::chrono::seconds;

// A recurrence recognised in the line.
struct Repeat {
  std::string_view freq;  // "DAILY", "WEEKLY", "MONTHLY" or "YEARLY"
  std::uint32_t interval = 1;
  WeekdaySet by_day;
  std::optional<TimeOfDay> time;  // a time the phrase implies ("every morning" is 08:00)

  bool operator==(const Repeat &) const = default;
};

// One reading of a run of consecutive words.
struct Hit {
  std::optional<std::size_t> list;  // index into the caller's list names
  std::optional<Repeat> repeat;
  std::optional<TimeOfDay> time;
  std::optional<Date> date;
  std::optional<std::uint8_t> priority;  // 1 low, 2 medium, 3 high
  bool evening = false;                  // this evening, without a clock time

  PartSet parts() const;
  bool operator==(const Hit &) const = default;
};

// One recognised part of the line: byte offsets [start, end) of the words of its hit.
struct Chip {
  std::size_t start = 0;
  std::size_t end = 0;
  Part part = Part::date;

  bool operator==(const Chip &) const = default;
};

// One white-space-separated word of the line.
struct Word {
  std::string_view lower;  // lowercase, trailing punctuation removed; may be rewritten by restore_accents
  std::string_view raw;    // exactly as typed
  std::size_t start = 0;   // byte offset of raw in the line
  std::size_t end = 0;     // end of the word's span: before trailing punctuation, > start
};

// Byte equality, quicker than memcmp for the short words of a line.
inline bool same(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k)
    if (a[k] != b[k]) return false;
  return true;
}

// An ASCII digit.
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether `s` is one of `set`.
inline bool one_of(std::string_view s, std::initializer_list<std::string_view> set) {
  for (std::string_view k : set)
    if (same(s, k)) return true;
  return false;
}

// A byte range [start, end) of a text.
struct Span {
  std::size_t start = 0;
  std::size_t end = 0;
};
// The next maximal run of characters other than Unicode white space at or after `pos`, or
// none at the end of the text; moves `pos` past it. Ill-formed bytes count as characters.
std::optional<Span> next_run(std::string_view text, std::size_t &pos);

// Cuts `line` at runs of Unicode white space. The lowercase texts are written to `storage`,
// which must outlive the words and stay unchanged while they are used.
std::vector<Word> cut_words(std::string_view line, std::string &storage);

// Gives unaccented Vietnamese keywords their diacritics back from their neighbours. Rewrites
// `lower` only, with texts that live for the whole program.
void restore_accents(std::span<Word> words);

// Comparison key for list names: lowercase, white space, "-" and "_" dropped, Vietnamese
// letters stripped of their marks ("Công việc" and "cong-viec" both give "congviec").
std::string fold(std::string_view text);
// The same, appended to `out`.
void append_fold(std::string_view text, std::string &out);

// 1 or 2 ASCII digits.
std::optional<std::uint32_t> digits(std::string_view text);
// A day of the month 1 … 31, with or without "st", "nd", "rd", "th".
std::optional<unsigned> ordinal(std::string_view text);
// An English month name or its abbreviation, 1 … 12.
std::optional<unsigned> month(std::string_view text);

enum class PartOfDay { morning, noon, afternoon, evening, night };
// "sáng", "trưa", "chiều", "tối", "đêm".
std::optional<PartOfDay> part_of_day(std::string_view text);
// The 24-hour hour that a 12-hour reading means in that part of the day.
std::optional<unsigned> vi_part(unsigned hour, PartOfDay part);

struct HourMinutes {
  unsigned hour = 0;
  std::optional<unsigned> minutes;
  bool operator==(const HourMinutes &) const = default;
};
// The Vietnamese hour forms "9h", "9g", "9h30", "9g30", "9h30p", "9h30phút". No range checks.
std::optional<HourMinutes> hg(std::string_view text);

}  // namespace gornbrim::quick_add
