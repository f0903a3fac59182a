/*
 * Splits the time after today into day sections and month sections. window fixes the first and
 * last day; section_of and sections both build on it and share the seven-day limit, so a date's
 * section is one that the list contains.
 */
#include "core/domain/upcoming.h"

namespace gornbrim::upcoming {
namespace {

using std::chrono::months;

constexpr long long day_sections = 7;

Date first_of_month(Date date) { return date.year() / date.month() / 1; }

// The first day of the month `n` months after `first`'s; none past the calendar's range.
std::optional<Date> months_later(Date first, int n) {
  Date out = first + months{n};
  if (!out.ok()) return std::nullopt;
  return out;
}

}  // namespace

std::optional<Window> window(Date today) {
  auto first = add_days(today, 1);
  // The last day is found as the day before the fourth month: for 2026-12-15, 2027-04-01 less one
  // day. That fourth month must itself lie in the calendar.
  auto after_last = months_later(first_of_month(today), 4);
  if (!first || !after_last) return std::nullopt;
  auto last = add_days(*after_last, -1);
  if (!last) return std::nullopt;
  return Window{*first, *last};
}

std::optional<Section> section_of(Date today, Date date) {
  auto w = window(today);
  if (!w || date < w->first || date > w->last) return std::nullopt;
  if (day_number(date) - day_number(w->first) < day_sections) return Section{Section::Kind::Day, date};
  return Section{Section::Kind::Month, first_of_month(date)};
}

std::vector<Section> sections(Date today) {
  std::vector<Section> out;
  auto w = window(today);
  if (!w) return out;
  for (long long i = 0; i < day_sections; ++i) {
    auto day = add_days(w->first, i);
    if (!day || *day > w->last) break;
    out.push_back({Section::Kind::Day, *day});
  }
  auto after_days = add_days(w->first, day_sections);
  if (!after_days) return out;
  // Starts at the eighth day's month, so a month that the seven days use up gets no section.
  for (std::optional<Date> m = first_of_month(*after_days); m && *m <= w->last; m = months_later(*m, 1)) {
    out.push_back({Section::Kind::Month, *m});
  }
  return out;
}

}  // namespace gornbrim::upcoming
