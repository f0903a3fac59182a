#include "core/domain/recurrence.h"

#include <libical/ical.h>

#include <algorithm>
#include <string>
#include <vector>

namespace gornbrim {

using std::chrono::days;
using std::chrono::local_seconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;
using std::chrono::sys_days;

std::string_view message(RecurrenceError e) {
  switch (e) {
    case RecurrenceError::InvalidRule:
      return "rrule is not a valid RFC 5545 recurrence rule";
    case RecurrenceError::UnknownZone:
      return "due has an unknown IANA timezone";
    case RecurrenceError::DateOutOfRange:
      return "date is outside the supported range";
  }
  return "recurrence error";
}

Date occurrence_date(const Occurrence &occurrence) {
  if (const Date *d = std::get_if<Date>(&occurrence)) return *d;
  return std::get<TimedOccurrence>(occurrence).local.date;
}

struct recurrence::RuleSet::Parsed {
  icalrecurrencetype rule;
};

namespace recurrence {
namespace {

bool has(const short *by) { return by[0] != ICAL_RECURRENCE_ARRAY_MAX; }

// The number at the front of a part's value as libical reads it (blanks, a sign, digits), held
// wide enough that no written value wraps; none without digits.
std::optional<std::int64_t> leading_number(std::string_view text) {
  std::size_t i = text.find_first_not_of(" \t\v\f");
  if (i == std::string_view::npos) return std::nullopt;
  bool negative = text[i] == '-';
  if (text[i] == '+' || text[i] == '-') ++i;
  std::size_t start = i;
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = std::min<std::int64_t>(value * 10 + (text[i] - '0'), 1'000'000'000'000);
  }
  if (i == start) return std::nullopt;
  return negative ? -value : value;
}

// libical stops reading at an empty part ("FREQ=DAILY;;COUNT=2" loses its COUNT) and keeps
// INTERVAL, COUNT and BYDAY ordinals in narrow integers (INTERVAL=65537 reads as 1). A rule
// it reads as another rule than the text says is refused.
bool read_as_written(std::string_view text, const icalrecurrencetype &r) {
  bool after_empty = false;
  while (!text.empty()) {
    std::size_t end = std::min(text.find(';'), text.size());
    std::string_view part = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (part.empty()) {
      after_empty = true;
      continue;
    }
    if (after_empty) return false;
    std::size_t eq = part.find('=');
    if (eq == std::string_view::npos) continue;
    std::string name(part.substr(0, eq));
    for (char &c : name) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    std::string_view value = part.substr(eq + 1);
    if (name == "INTERVAL" || name == "COUNT") {
      auto n = leading_number(value);
      if (n && *n != (name == "COUNT" ? r.count : r.interval)) return false;
    } else if (name == "BYDAY") {
      // libical sorts the days by weekday, so the ordinals are compared as sorted lists.
      std::vector<std::int64_t> written, read;
      while (!value.empty()) {
        std::size_t comma = std::min(value.find(','), value.size());
        written.push_back(leading_number(value.substr(0, comma)).value_or(0));
        value.remove_prefix(std::min(comma + 1, value.size()));
      }
      for (std::size_t i = 0; i < ICAL_BY_DAY_SIZE && r.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
        read.push_back(icalrecurrencetype_day_position(r.by_day[i]));
      }
      std::sort(written.begin(), written.end());
      std::sort(read.begin(), read.end());
      if (written != read) return false;
    }
  }
  return true;
}

// Parts that only filter a sub-daily rule make libical step through every second, minute or
// hour they skip, inside one call and up to the year 2582; such rules are refused. What is
// left adds occurrences within each interval (BYMINUTE, BYSECOND), so every step yields one.
bool sub_daily_within_bounds(const icalrecurrencetype &r) {
  bool any_day_part = has(r.by_month) || has(r.by_week_no) || has(r.by_year_day) || has(r.by_month_day) ||
                      has(r.by_day) || has(r.by_set_pos);
  switch (r.freq) {
    case ICAL_SECONDLY_RECURRENCE:
      return !any_day_part && !has(r.by_hour) && !has(r.by_minute) && !has(r.by_second);
    case ICAL_MINUTELY_RECURRENCE:
      return !any_day_part && !has(r.by_hour) && !has(r.by_minute);
    case ICAL_HOURLY_RECURRENCE:
      return !any_day_part && !has(r.by_hour);
    default:
      return true;
  }
}

bool several(const short *by) { return has(by) && by[1] != ICAL_RECURRENCE_ARRAY_MAX; }

// libical 3.0 puts BYWEEKNO occurrences on wrong days (even on the wrong weekday), and picks
// BYSETPOS positions among the days of an interval, keeping every time of a picked day; such
// rules are refused instead of yielding wrong dates.
bool expander_handles(const icalrecurrencetype &r) {
  bool times_per_day = several(r.by_hour) || several(r.by_minute) || several(r.by_second);
  return !has(r.by_week_no) && !(has(r.by_set_pos) && times_per_day);
}

// A rule whose month days exist in none of its months never matches, and libical searches
// for a match month by month until the year 2582 (half a second) on every expansion.
bool month_days_exist(const icalrecurrencetype &r) {
  if (!has(r.by_month_day)) return true;
  static constexpr int longest[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (int month = 1; month <= 12; ++month) {
    bool month_in_rule = !has(r.by_month);
    for (std::size_t i = 0; !month_in_rule && i < ICAL_BY_MONTH_SIZE && r.by_month[i] != ICAL_RECURRENCE_ARRAY_MAX;
         ++i) {
      month_in_rule = icalrecurrencetype_month_month(r.by_month[i]) == month;
    }
    if (!month_in_rule) continue;
    for (std::size_t i = 0; i < ICAL_BY_MONTHDAY_SIZE && r.by_month_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
      int day = r.by_month_day[i] < 0 ? -r.by_month_day[i] : r.by_month_day[i];
      if (day >= 1 && day <= longest[month - 1]) return true;
    }
  }
  return false;
}

bool has_ordinal_days(const icalrecurrencetype &r) {
  for (std::size_t i = 0; i < ICAL_BY_DAY_SIZE && r.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
    if (icalrecurrencetype_day_position(r.by_day[i]) != 0) return true;
  }
  return false;
}

bool has_by_parts(const icalrecurrencetype &r) {
  return has(r.by_second) || has(r.by_minute) || has(r.by_hour) || has(r.by_day) || has(r.by_month_day) ||
         has(r.by_year_day) || has(r.by_week_no) || has(r.by_month) || has(r.by_set_pos);
}

// The length of one interval of a rule whose periods have a fixed length, or none.
std::optional<seconds> fixed_period(const icalrecurrencetype &r) {
  switch (r.freq) {
    case ICAL_SECONDLY_RECURRENCE:
      return seconds{1};
    case ICAL_MINUTELY_RECURRENCE:
      return seconds{60};
    case ICAL_HOURLY_RECURRENCE:
      return seconds{3600};
    case ICAL_DAILY_RECURRENCE:
      return seconds{86'400};
    case ICAL_WEEKLY_RECURRENCE:
      return seconds{604'800};
    default:
      return std::nullopt;
  }
}

icaltimetype to_ical(local_seconds t) {
  auto day = std::chrono::floor<days>(t);
  std::chrono::year_month_day date{sys_days{day.time_since_epoch()}};
  std::chrono::hh_mm_ss<seconds> time{t - day};
  icaltimetype out = icaltime_null_time();
  out.year = static_cast<int>(date.year());
  out.month = static_cast<int>(static_cast<unsigned>(date.month()));
  out.day = static_cast<int>(static_cast<unsigned>(date.day()));
  out.hour = static_cast<int>(time.hours().count());
  out.minute = static_cast<int>(time.minutes().count());
  out.second = static_cast<int>(time.seconds().count());
  out.is_date = 0;
  out.zone = nullptr;  // floating: wall-clock time in no zone
  return out;
}

std::optional<local_seconds> from_ical(const icaltimetype &t) {
  Date date{std::chrono::year{t.year}, std::chrono::month{static_cast<unsigned>(t.month)},
            std::chrono::day{static_cast<unsigned>(t.day)}};
  if (!date.ok()) return std::nullopt;
  seconds time = t.is_date ? seconds{0} : seconds{t.hour * 3600 + t.minute * 60 + t.second};
  return local_seconds{sys_days{date}.time_since_epoch()} + time;
}

local_seconds as_wall(Instant t) { return local_seconds{std::chrono::floor<seconds>(t).time_since_epoch()}; }

LocalDateTime to_local_date_time(local_seconds t) {
  auto day = std::chrono::floor<days>(t);
  return {Date{sys_days{day.time_since_epoch()}}, t - day};
}

// The least and greatest offsets the zone keeps from a day before `from` to a day after `to`;
// a day either way when the range holds too many changes to walk.
std::pair<seconds, seconds> offset_bounds(const zones::Zone &zone, Instant from, Instant to) {
  auto t = std::chrono::floor<seconds>(from) - days{1};
  auto end = std::chrono::floor<seconds>(to) + days{1};
  zones::Period p = zone.period_at(t);
  seconds least = p.offset, most = p.offset;
  for (int walked = 0; p.end <= end; ++walked) {
    if (walked == 10'000) return {-days{1}, days{1}};
    p = zone.period_at(p.end);
    least = std::min(least, p.offset);
    most = std::max(most, p.offset);
  }
  return {least, most};
}

}  // namespace

std::expected<Instant, RecurrenceError> local_to_utc(const LocalDateTime &local, const zones::Zone &zone) {
  auto at = zones::to_utc(zone, local);
  if (!at) return std::unexpected(RecurrenceError::DateOutOfRange);
  return *at;
}

std::expected<RuleSet, RecurrenceError> rule_set(std::string_view text, const Due &due) {
  if (text.find_first_of("\r\n:") != std::string_view::npos) return std::unexpected(RecurrenceError::InvalidRule);
  std::string rule_text(text);
  if (rule_text.find('\0') != std::string::npos) return std::unexpected(RecurrenceError::InvalidRule);
  // RSCALE (RFC 7529, other calendars) is no part of an RFC 5545 rule, and libical leaks the
  // text it copies for it.
  std::string upper = rule_text;
  for (char &c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  if (upper.find("RSCALE") != std::string::npos) return std::unexpected(RecurrenceError::InvalidRule);
  icalrecurrencetype parsed = icalrecurrencetype_from_string(rule_text.c_str());
  if (parsed.freq == ICAL_NO_RECURRENCE || parsed.interval <= 0 || !read_as_written(rule_text, parsed)) {
    return std::unexpected(RecurrenceError::InvalidRule);
  }
  if (!sub_daily_within_bounds(parsed) || !expander_handles(parsed) || !month_days_exist(parsed)) {
    return std::unexpected(RecurrenceError::InvalidRule);
  }
  if (parsed.freq == ICAL_YEARLY_RECURRENCE && has(parsed.by_month_day) && !has(parsed.by_month) &&
      !has_ordinal_days(parsed)) {
    // A yearly rule's month days fall in every month; libical would keep only DTSTART's
    // month. Naming all twelve changes nothing else while no BYDAY counts within a period.
    for (short month = 1; month <= 12; ++month) parsed.by_month[month - 1] = month;
    parsed.by_month[12] = ICAL_RECURRENCE_ARRAY_MAX;
  }

  RuleSet set;
  Instant start;
  if (const Date *date = std::get_if<Date>(&due)) {
    set._all_day = true;
    set._zone = &zones::utc();
    auto at = local_to_utc(LocalDateTime{*date, {}}, *set._zone);
    if (!at) return std::unexpected(at.error());
    start = *at;
  } else {
    const DueDateTime &timed = std::get<DueDateTime>(due);
    set._zone = zones::find(timed.tz);
    if (!set._zone) return std::unexpected(RecurrenceError::UnknownZone);
    auto at = local_to_utc(timed.local, *set._zone);
    if (!at) return std::unexpected(at.error());
    start = *at;
  }
  LocalDateTime wall = zones::to_local(*set._zone, start);
  auto whole = std::chrono::floor<seconds>(wall.time);
  set._start = local_seconds{sys_days{wall.date}.time_since_epoch()} + whole;
  set._start_fraction = wall.time - whole;

  if (!icaltime_is_null_time(parsed.until)) {
    auto until = from_ical(parsed.until);
    if (!until) return std::unexpected(RecurrenceError::InvalidRule);
    if (parsed.until.is_date) {
      // An UNTIL date keeps every occurrence on that day, whatever its time; libical alone
      // would drop even one at 00:00.
      parsed.until = to_ical(*until + days{1} - seconds{1});
    } else if (icaltime_is_utc(parsed.until)) {
      // Past the ends of Instant's range an UNTIL keeps everything, or nothing.
      constexpr auto limit = std::chrono::floor<seconds>(Instant::max()).time_since_epoch() - days{2};
      if (until->time_since_epoch() < -limit) {
        set._until = Instant::min();
      } else if (until->time_since_epoch() <= limit) {
        set._until = Instant{until->time_since_epoch()};
      }
    }
  }

  icalrecur_iterator *check = icalrecur_iterator_new(parsed, to_ical(set._start));
  if (!check) return std::unexpected(RecurrenceError::InvalidRule);
  icalrecur_iterator_free(check);

  // The due is the first occurrence. libical, like other expanders, leaves out a start that
  // the rule does not produce and counts COUNT from the first match; such a due is added here
  // and counted, so the rule owes one occurrence fewer.
  set._first_at = start;
  if (set._all_day) {
    set._first = wall.date;
  } else {
    set._first = TimedOccurrence{wall, start};
  }
  icalrecurrencetype probe = parsed;
  probe.count = 0;
  probe.until = to_ical(set._start);
  icalrecur_iterator *first = icalrecur_iterator_new(probe, to_ical(set._start));
  if (!first) return std::unexpected(RecurrenceError::InvalidRule);
  bool produced = from_ical(icalrecur_iterator_next(first)) == set._start;
  icalrecur_iterator_free(first);
  if (!produced && parsed.count == 1) {
    set._only_first = true;
  } else if (!produced && parsed.count > 1) {
    parsed.count -= 1;
  }

  set._rule = std::make_shared<const RuleSet::Parsed>(RuleSet::Parsed{parsed});
  return set;
}

std::expected<void, RecurrenceError> validate_rrule(std::string_view rule, const Due &due) {
  auto set = rule_set(rule, due);
  if (!set) return std::unexpected(set.error());
  return {};
}

std::expected<Occurrence, RecurrenceError> single_occurrence(const Due &due) {
  if (const Date *date = std::get_if<Date>(&due)) return Occurrence{*date};
  const DueDateTime &timed = std::get<DueDateTime>(due);
  const zones::Zone *zone = zones::find(timed.tz);
  if (!zone) return std::unexpected(RecurrenceError::UnknownZone);
  auto at = local_to_utc(timed.local, *zone);
  if (!at) return std::unexpected(at.error());
  return Occurrence{TimedOccurrence{timed.local, *at}};
}

RuleSet::Expansion RuleSet::expand(Instant from, Instant to, std::size_t limit) const {
  Expansion out;
  if (from >= to || limit == 0) return out;
  if (from <= _first_at && _first_at < to) out.occurrences.push_back(_first);
  if (_only_first || out.occurrences.size() >= limit) return out;
  icalrecurrencetype rule = _rule->rule;
  // An occurrence's instant is its wall-clock time less an offset the zone keeps near the
  // range (or just before a skipped hour), so only these wall-clock times can land in it.
  auto [least, most] = offset_bounds(*_zone, from, to);
  local_seconds low = as_wall(from) + least;
  local_seconds high = as_wall(to) + most + seconds{1};
  if (_until) {
    // libical would compare UTC with wall-clock time; it gets a wall-clock bound a day late
    // and the exact comparison happens on instants below.
    high = std::min(high, as_wall(*_until) + days{1});
    rule.until = to_ical(as_wall(*_until) + days{1});
  }
  if (rule.count == 0) {
    // Without COUNT nothing past the range matters, and an UNTIL there lets libical stop
    // searching for a match it would otherwise look for until its last year.
    auto until = icaltime_is_null_time(rule.until) ? std::nullopt : from_ical(rule.until);
    rule.until = to_ical(until ? std::min(*until, high) : high);
  }
  local_seconds start = _start;
  // Move a fixed-period rule forward by whole intervals to just before the range: from the
  // new start on it yields exactly what it yielded before. With COUNT this holds only when
  // every interval yields one occurrence, its start (no BY parts), which is then counted off.
  auto period = fixed_period(rule);
  if (period && !has(rule.by_set_pos) && (rule.count == 0 || !has_by_parts(rule)) && low > start) {
    seconds step = *period * rule.interval;
    std::int64_t skip = (low - start) / step;
    if (rule.count > 0) {
      if (skip >= rule.count) return out;
      rule.count -= static_cast<int>(skip);
    }
    start += step * skip;
  }
  if (start >= high) return out;

  icalrecur_iterator *it = icalrecur_iterator_new(rule, to_ical(start));
  if (!it) return out;
  while (out.steps < max_steps) {
    icaltimetype next = icalrecur_iterator_next(it);
    ++out.steps;
    if (icaltime_is_null_time(next)) break;
    auto wall = from_ical(next);
    if (!wall || *wall >= high) break;
    if (*wall < low || *wall == _start) continue;  // the due is in already, whatever UNTIL says
    LocalDateTime local = to_local_date_time(*wall);
    local.time += _start_fraction;
    auto at = zones::to_utc(*_zone, local);
    if (!at || *at < from || *at >= to || (_until && *at > *_until)) continue;
    if (_all_day) {
      out.occurrences.emplace_back(zones::to_local(*_zone, *at).date);
    } else {
      out.occurrences.emplace_back(TimedOccurrence{zones::to_local(*_zone, *at), *at});
    }
    if (out.occurrences.size() >= limit) break;
  }
  icalrecur_iterator_free(it);
  // Wall-clock order is time order except around a skipped hour; ties keep expander order.
  auto instant_of = [](const Occurrence &o) {
    if (const auto *t = std::get_if<TimedOccurrence>(&o)) return t->at;
    return Instant{sys_days{std::get<Date>(o)}.time_since_epoch()};
  };
  std::vector<std::pair<Instant, std::size_t>> order;
  order.reserve(out.occurrences.size());
  for (std::size_t i = 0; i < out.occurrences.size(); ++i) order.emplace_back(instant_of(out.occurrences[i]), i);
  if (!std::is_sorted(order.begin(), order.end())) {
    std::sort(order.begin(), order.end());
    std::vector<Occurrence> sorted;
    sorted.reserve(order.size());
    for (const auto &[at, i] : order) sorted.push_back(std::move(out.occurrences[i]));
    out.occurrences = std::move(sorted);
  }
  return out;
}

}  // namespace recurrence
}  // namespace gornbrim
