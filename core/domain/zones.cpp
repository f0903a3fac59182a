#include "core/domain/zones.h"

#include <date/tz.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace gornbrim {

using std::chrono::days;
using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;
using std::chrono::sys_days;
using std::chrono::sys_seconds;

std::int64_t to_unix_ms(Instant t) {
  return std::chrono::floor<std::chrono::milliseconds>(t).time_since_epoch().count();
}

std::optional<Instant> from_unix_ms(std::int64_t ms) {
  constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / 1'000'000;
  if (ms > limit || ms < -limit) return std::nullopt;
  return Instant{std::chrono::milliseconds{ms}};
}

std::optional<Instant> shifted(Instant t, seconds d) {
  __int128 out = static_cast<__int128>(t.time_since_epoch().count()) + static_cast<__int128>(d.count()) * 1'000'000'000;
  if (out > std::numeric_limits<std::int64_t>::max() || out < std::numeric_limits<std::int64_t>::min()) {
    return std::nullopt;
  }
  return Instant{std::chrono::nanoseconds{static_cast<std::int64_t>(out)}};
}

namespace zones {
namespace {

constexpr char zone_dir[] = "/usr/share/zoneinfo";

// The date library reads the zone files' transitions but not the rule at their end (the TZ
// string of TZif version 2 and later), so past the last listed transition (2037 in Debian's
// files) it would keep one offset forever. This reads that rule and takes over from there.
class PosixRule {
 public:
  static std::optional<PosixRule> parse(std::string_view text) {
    PosixRule r;
    std::size_t pos = 0;
    if (!name(text, pos) || !offset(text, pos, r._std)) return std::nullopt;
    r._std = -r._std;
    if (pos == text.size()) return std::nullopt;  // no daylight time: the file's last offset holds
    if (!name(text, pos)) return std::nullopt;
    r._dst = r._std + hours{1};
    if (pos < text.size() && text[pos] != ',') {
      if (!offset(text, pos, r._dst)) return std::nullopt;
      r._dst = -r._dst;
    }
    if (pos >= text.size() || text[pos] != ',') return std::nullopt;
    ++pos;
    if (!rule_date(text, pos, r._start) || pos >= text.size() || text[pos] != ',') return std::nullopt;
    ++pos;
    if (!rule_date(text, pos, r._end) || pos != text.size()) return std::nullopt;
    return r;
  }

  Period period_at(sys_seconds t) const {
    int y = static_cast<int>(std::chrono::year_month_day{std::chrono::floor<days>(t)}.year());
    struct Change {
      sys_seconds at;
      seconds offset;
    };
    std::vector<Change> changes;
    for (int year = y - 1; year <= y + 1; ++year) {
      changes.push_back({local_of(_start, year) - _std, _dst});
      changes.push_back({local_of(_end, year) - _dst, _std});
    }
    std::sort(changes.begin(), changes.end(), [](const Change &a, const Change &b) { return a.at < b.at; });
    std::size_t i = 0;
    while (i + 1 < changes.size() && changes[i + 1].at <= t) ++i;
    // changes[0] lies in the year before t, so it is always at or before t.
    return {changes[i].at, i + 1 < changes.size() ? changes[i + 1].at : sys_seconds::max(), changes[i].offset};
  }

 private:
  struct RuleDate {
    enum class Kind { JulianNoLeap, ZeroBased, MonthWeekDay } kind = Kind::MonthWeekDay;
    int month = 1, week = 1, weekday = 0, day = 0;
    seconds time = hours{2};
  };

  static bool name(std::string_view s, std::size_t &pos) {
    std::size_t start = pos;
    if (pos < s.size() && s[pos] == '<') {
      auto close = s.find('>', pos);
      if (close == std::string_view::npos) return false;
      pos = close + 1;
      return close - start >= 4;
    }
    while (pos < s.size() && ((s[pos] >= 'A' && s[pos] <= 'Z') || (s[pos] >= 'a' && s[pos] <= 'z'))) ++pos;
    return pos - start >= 3;
  }

  static bool number(std::string_view s, std::size_t &pos, int max, int &out) {
    std::size_t start = pos;
    out = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && pos - start < 3) out = out * 10 + (s[pos++] - '0');
    return pos > start && out <= max;
  }

  // [+-]hh[:mm[:ss]], hours up to 167 as TZif version 3 allows.
  static bool offset(std::string_view s, std::size_t &pos, seconds &out) {
    int sign = 1;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) sign = s[pos++] == '-' ? -1 : 1;
    int h = 0, m = 0, sec = 0;
    if (!number(s, pos, 167, h)) return false;
    if (pos < s.size() && s[pos] == ':') {
      ++pos;
      if (!number(s, pos, 59, m)) return false;
      if (pos < s.size() && s[pos] == ':') {
        ++pos;
        if (!number(s, pos, 59, sec)) return false;
      }
    }
    out = sign * (hours{h} + minutes{m} + seconds{sec});
    return true;
  }

  static bool rule_date(std::string_view s, std::size_t &pos, RuleDate &out) {
    if (pos >= s.size()) return false;
    if (s[pos] == 'J') {
      ++pos;
      out.kind = RuleDate::Kind::JulianNoLeap;
      if (!number(s, pos, 365, out.day) || out.day < 1) return false;
    } else if (s[pos] == 'M') {
      ++pos;
      out.kind = RuleDate::Kind::MonthWeekDay;
      if (!number(s, pos, 12, out.month) || out.month < 1 || pos >= s.size() || s[pos++] != '.') return false;
      if (!number(s, pos, 5, out.week) || out.week < 1 || pos >= s.size() || s[pos++] != '.') return false;
      if (!number(s, pos, 6, out.weekday)) return false;
    } else {
      out.kind = RuleDate::Kind::ZeroBased;
      if (!number(s, pos, 365, out.day)) return false;
    }
    if (pos < s.size() && s[pos] == '/') {
      ++pos;
      if (!offset(s, pos, out.time)) return false;
    }
    return true;
  }

  // The rule's wall-clock moment in `year`, as seconds on a UTC-like scale.
  static sys_seconds local_of(const RuleDate &d, int year) {
    using namespace std::chrono;
    sys_days jan1{std::chrono::year{year} / January / 1};
    sys_days day;
    switch (d.kind) {
      case RuleDate::Kind::JulianNoLeap:
        day = jan1 + days{d.day - 1 + (std::chrono::year{year}.is_leap() && d.day >= 60 ? 1 : 0)};
        break;
      case RuleDate::Kind::ZeroBased:
        day = jan1 + days{d.day};
        break;
      case RuleDate::Kind::MonthWeekDay: {
        auto wd = weekday{static_cast<unsigned>(d.weekday)};
        auto month = std::chrono::month{static_cast<unsigned>(d.month)};
        if (d.week == 5) {
          day = sys_days{std::chrono::year{year} / month / wd[last]};
        } else {
          day = sys_days{std::chrono::year{year} / month / wd[static_cast<unsigned>(d.week)]};
        }
        break;
      }
    }
    return day + d.time;
  }

  seconds _std{0};
  seconds _dst{0};
  RuleDate _start, _end;
};

// The TZ string at the end of a TZif file of version 2 or later, when the file has one.
std::optional<PosixRule> read_footer(const std::string &zone_name) {
  std::ifstream in(std::string(zone_dir) + "/" + zone_name, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 6 || bytes.compare(0, 4, "TZif") != 0 || bytes[4] < '2' || bytes.back() != '\n') {
    return std::nullopt;
  }
  auto start = bytes.rfind('\n', bytes.size() - 2);
  if (start == std::string::npos) return std::nullopt;
  return PosixRule::parse(std::string_view(bytes).substr(start + 1, bytes.size() - start - 2));
}

// Where the date library's last period ends when no later transition is listed.
const sys_seconds open_end = sys_days{std::chrono::year{9999} / 1 / 1};

}  // namespace

class Zone::Impl {
 public:
  Impl(std::string name, const date::time_zone *tz, std::optional<PosixRule> rule)
      : _name(std::move(name)), _tz(tz), _rule(std::move(rule)) {}

  const std::string &name() const { return _name; }

  Period period_at(sys_seconds t) const {
    date::sys_info info = _tz->get_info(t);
    Period p{info.begin, info.end, info.offset};
    if (_rule && p.end >= open_end) {
      Period later = _rule->period_at(t);
      later.begin = std::max(later.begin, p.begin);
      return later;
    }
    return p;
  }

 private:
  std::string _name;
  const date::time_zone *_tz;
  std::optional<PosixRule> _rule;
};

Zone::Zone(std::unique_ptr<Impl> impl) : _impl(std::move(impl)) {}
Zone::~Zone() = default;

const std::string &Zone::name() const { return _impl->name(); }

Period Zone::period_at(sys_seconds t) const { return _impl->period_at(t); }

LocalLookup Zone::lookup(std::chrono::local_seconds local) const {
  // Every candidate instant is local - offset with |offset| < 1 day, so the periods that
  // cover the day on either side of the local reading hold all answers.
  sys_seconds as_utc{local.time_since_epoch()};
  LocalLookup out;
  Period p = period_at(as_utc - days{1});
  while (true) {
    sys_seconds candidate = as_utc - p.offset;
    if (p.begin <= candidate && candidate < p.end && out.count < 2) {
      out.offsets[static_cast<std::size_t>(out.count++)] = p.offset;
    }
    if (p.end > as_utc + days{1} || p.end == sys_seconds::max()) break;
    p = period_at(p.end);
  }
  // Earlier instant first: the larger offset gives the earlier instant.
  if (out.count == 2 && out.offsets[1] > out.offsets[0]) std::swap(out.offsets[0], out.offsets[1]);
  return out;
}

namespace {

struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

class Registry {
 public:
  const Zone *find(std::string_view name) {
    {
      std::shared_lock lock(_mutex);
      auto it = _zones.find(name);
      if (it != _zones.end()) return it->second.get();
    }
    auto zone = build(name);
    if (!zone) return nullptr;
    std::unique_lock lock(_mutex);
    auto [it, inserted] = _zones.try_emplace(std::string(name), std::move(zone));
    return it->second.get();
  }

 private:
  static std::unique_ptr<Zone> build(std::string_view name) {
    // "localtime" is this machine's own link to its zone, not a name of the database.
    if (name.empty() || name == "localtime") return nullptr;
    try {
      const date::time_zone *tz = date::locate_zone(name);
      // Reading the file happens on first use; a file that fails is no zone.
      (void)tz->get_info(sys_seconds{});
      return std::make_unique<Zone>(
          std::make_unique<Zone::Impl>(std::string(tz->name()), tz, read_footer(std::string(name))));
    } catch (const std::exception &) {
      return nullptr;
    }
  }

  std::shared_mutex _mutex;
  std::unordered_map<std::string, std::unique_ptr<Zone>, NameHash, std::equal_to<>> _zones;
};

Registry &registry() {
  static Registry r;
  return r;
}

constexpr std::int64_t nanos_per_second = 1'000'000'000;

}  // namespace

const Zone *find(std::string_view name) { return registry().find(name); }

const Zone &utc() {
  static const Zone *zone = find("Etc/UTC");
  return *zone;
}

std::optional<Instant> to_utc(const Zone &zone, const LocalDateTime &local) {
  if (!local.date.ok()) return std::nullopt;
  auto whole = std::chrono::floor<seconds>(local.time);
  auto fraction = local.time - whole;
  std::chrono::local_seconds wall{sys_days{local.date}.time_since_epoch() + whole};
  // Instant counts nanoseconds in 64 bits; refuse what it cannot hold.
  constexpr std::int64_t limit = std::numeric_limits<std::int64_t>::max() / nanos_per_second - 2 * 86'400;
  std::int64_t wall_secs = wall.time_since_epoch().count();
  if (wall_secs > limit || wall_secs < -limit) return std::nullopt;
  LocalLookup found = zone.lookup(wall);
  seconds offset;
  if (found.count > 0) {
    offset = found.offsets[0];
  } else {
    int step = 1;
    for (; step <= 16; ++step) {
      LocalLookup earlier = zone.lookup(wall - minutes{15 * step});
      if (earlier.count > 0) {
        offset = earlier.offsets[0];
        break;
      }
    }
    if (step > 16) return std::nullopt;
  }
  return Instant{wall.time_since_epoch() - offset} + fraction;
}

LocalDateTime to_local(const Zone &zone, Instant t) {
  // Whole seconds first: near the ends of Instant's range, adding the offset in nanoseconds
  // would overflow.
  auto whole = std::chrono::floor<seconds>(t);
  auto local = whole + zone.offset_at(whole);
  auto day = std::chrono::floor<days>(local);
  return {Date{day}, (local - day) + (t - whole)};
}

}  // namespace zones
}  // namespace gornbrim
