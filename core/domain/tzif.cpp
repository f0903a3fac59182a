#include "core/domain/tzif.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

namespace gornbrim::zones {

using std::chrono::days;
using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;
using std::chrono::sys_days;
using std::chrono::sys_seconds;

namespace {

// --- the footer's TZ string (POSIX.1-2017 section 8.3, with TZif version 3's wider hours) ---

bool tz_name(std::string_view s, std::size_t &pos) {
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

bool tz_number(std::string_view s, std::size_t &pos, int max, int &out) {
  std::size_t start = pos;
  out = 0;
  while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && pos - start < 3) out = out * 10 + (s[pos++] - '0');
  return pos > start && out <= max;
}

// [+-]hh[:mm[:ss]], hours up to 167 as TZif version 3 allows.
bool tz_offset(std::string_view s, std::size_t &pos, seconds &out) {
  int sign = 1;
  if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) sign = s[pos++] == '-' ? -1 : 1;
  int h = 0, m = 0, sec = 0;
  if (!tz_number(s, pos, 167, h)) return false;
  if (pos < s.size() && s[pos] == ':') {
    ++pos;
    if (!tz_number(s, pos, 59, m)) return false;
    if (pos < s.size() && s[pos] == ':') {
      ++pos;
      if (!tz_number(s, pos, 59, sec)) return false;
    }
  }
  out = sign * (hours{h} + minutes{m} + seconds{sec});
  return true;
}

bool tz_rule_date(std::string_view s, std::size_t &pos, PosixRule::RuleDate &out) {
  using Kind = PosixRule::RuleDate::Kind;
  if (pos >= s.size()) return false;
  if (s[pos] == 'J') {
    ++pos;
    out.kind = Kind::JulianNoLeap;
    if (!tz_number(s, pos, 365, out.day) || out.day < 1) return false;
  } else if (s[pos] == 'M') {
    ++pos;
    out.kind = Kind::MonthWeekDay;
    if (!tz_number(s, pos, 12, out.month) || out.month < 1 || pos >= s.size() || s[pos++] != '.') return false;
    if (!tz_number(s, pos, 5, out.week) || out.week < 1 || pos >= s.size() || s[pos++] != '.') return false;
    if (!tz_number(s, pos, 6, out.weekday)) return false;
  } else {
    out.kind = Kind::ZeroBased;
    if (!tz_number(s, pos, 365, out.day)) return false;
  }
  if (pos < s.size() && s[pos] == '/') {
    ++pos;
    if (!tz_offset(s, pos, out.time)) return false;
  }
  return true;
}

// The rule's wall-clock moment in `year`, as seconds on a UTC-like scale.
sys_seconds local_of(const PosixRule::RuleDate &d, int year) {
  using namespace std::chrono;
  using Kind = PosixRule::RuleDate::Kind;
  sys_days jan1{std::chrono::year{year} / January / 1};
  sys_days day;
  switch (d.kind) {
    case Kind::JulianNoLeap:
      day = jan1 + days{d.day - 1 + (std::chrono::year{year}.is_leap() && d.day >= 60 ? 1 : 0)};
      break;
    case Kind::ZeroBased:
      day = jan1 + days{d.day};
      break;
    case Kind::MonthWeekDay: {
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

// --- the TZif body ---

// Big-endian fields read from the front of the bytes; any read past the end fails them all.
class Bytes {
 public:
  explicit Bytes(std::string_view b) : _b(b) {}

  std::size_t left() const { return _b.size() - _pos; }
  bool at_end() const { return _pos == _b.size(); }

  bool skip(std::size_t n) {
    if (n > left()) return false;
    _pos += n;
    return true;
  }
  bool literal(std::string_view text) {
    if (_b.substr(_pos, text.size()) != text) return false;
    _pos += text.size();
    return true;
  }
  bool byte(std::uint8_t &out) {
    if (left() < 1) return false;
    out = static_cast<std::uint8_t>(_b[_pos++]);
    return true;
  }
  bool u32(std::uint32_t &out) {
    std::uint64_t v;
    if (!unsigned_be(4, v)) return false;
    out = static_cast<std::uint32_t>(v);
    return true;
  }
  // A signed time of 4 or 8 bytes.
  bool time(std::size_t width, std::int64_t &out) {
    std::uint64_t v;
    if (!unsigned_be(width, v)) return false;
    out = width == 4 ? static_cast<std::int64_t>(static_cast<std::int32_t>(v)) : static_cast<std::int64_t>(v);
    return true;
  }
  // The text up to the next newline, which is consumed too.
  bool line(std::string_view &out) {
    auto end = _b.find('\n', _pos);
    if (end == std::string_view::npos) return false;
    out = _b.substr(_pos, end - _pos);
    _pos = end + 1;
    return true;
  }

 private:
  bool unsigned_be(std::size_t width, std::uint64_t &out) {
    if (left() < width) return false;
    out = 0;
    for (std::size_t i = 0; i < width; ++i) out = (out << 8) | static_cast<std::uint8_t>(_b[_pos++]);
    return true;
  }

  std::string_view _b;
  std::size_t _pos = 0;
};

struct Header {
  char version = 0;
  std::uint32_t isutcnt = 0, isstdcnt = 0, leapcnt = 0, timecnt = 0, typecnt = 0, charcnt = 0;

  // The data block's length with times of `width` bytes; counts are below 2^32, so no overflow.
  std::uint64_t block_size(std::uint64_t width) const {
    return std::uint64_t{timecnt} * (width + 1) + std::uint64_t{typecnt} * 6 + charcnt +
           std::uint64_t{leapcnt} * (width + 4) + isstdcnt + isutcnt;
  }
};

bool read_header(Bytes &in, Header &h) {
  std::uint8_t version;
  if (!in.literal("TZif") || !in.byte(version)) return false;
  if (version != 0 && version != '2' && version != '3' && version != '4') return false;
  h.version = static_cast<char>(version);
  if (!in.skip(15)) return false;
  if (!in.u32(h.isutcnt) || !in.u32(h.isstdcnt) || !in.u32(h.leapcnt) || !in.u32(h.timecnt) || !in.u32(h.typecnt) ||
      !in.u32(h.charcnt)) {
    return false;
  }
  if (h.typecnt == 0 || h.charcnt == 0) return false;
  return (h.isutcnt == 0 || h.isutcnt == h.typecnt) && (h.isstdcnt == 0 || h.isstdcnt == h.typecnt);
}

struct Block {
  std::vector<std::int64_t> times;
  std::vector<std::uint8_t> type_of;
  std::vector<std::int32_t> offsets;  // by time type
};

bool read_block(Bytes &in, const Header &h, std::size_t width, Block &out) {
  if (h.block_size(width) > in.left()) return false;
  out.times.resize(h.timecnt);
  out.type_of.resize(h.timecnt);
  out.offsets.resize(h.typecnt);
  for (std::uint32_t i = 0; i < h.timecnt; ++i) {
    if (!in.time(width, out.times[i])) return false;
    if (i > 0 && out.times[i] <= out.times[i - 1]) return false;
  }
  for (std::uint32_t i = 0; i < h.timecnt; ++i) {
    if (!in.byte(out.type_of[i]) || out.type_of[i] >= h.typecnt) return false;
  }
  for (std::uint32_t i = 0; i < h.typecnt; ++i) {
    std::uint32_t utoff;
    std::uint8_t isdst, desigidx;
    if (!in.u32(utoff) || !in.byte(isdst) || !in.byte(desigidx)) return false;
    out.offsets[i] = static_cast<std::int32_t>(utoff);
    if (out.offsets[i] < -max_offset.count() || out.offsets[i] > max_offset.count()) return false;
    if (isdst > 1 || desigidx >= h.charcnt) return false;
  }
  // Abbreviations, leap-second records and the standard/UT indicators say nothing about offsets.
  return in.skip(h.charcnt + std::size_t{h.leapcnt} * (width + 4) + h.isstdcnt + h.isutcnt);
}

bool within_bounds(seconds offset) { return offset >= -max_offset && offset <= max_offset; }

}  // namespace

std::optional<PosixRule> PosixRule::parse(std::string_view text) {
  PosixRule r;
  std::size_t pos = 0;
  if (!tz_name(text, pos) || !tz_offset(text, pos, r._std)) return std::nullopt;
  r._std = -r._std;
  if (pos == text.size()) return std::nullopt;  // no daylight time: the file's last offset holds
  if (!tz_name(text, pos)) return std::nullopt;
  r._dst = r._std + hours{1};
  if (pos < text.size() && text[pos] != ',') {
    if (!tz_offset(text, pos, r._dst)) return std::nullopt;
    r._dst = -r._dst;
  }
  if (pos >= text.size() || text[pos] != ',') return std::nullopt;
  ++pos;
  if (!tz_rule_date(text, pos, r._start) || pos >= text.size() || text[pos] != ',') return std::nullopt;
  ++pos;
  if (!tz_rule_date(text, pos, r._end) || pos != text.size()) return std::nullopt;
  return r;
}

Period PosixRule::period_at(sys_seconds t) const {
  int y = static_cast<int>(std::chrono::year_month_day{std::chrono::floor<days>(t)}.year());
  struct Change {
    sys_seconds at;
    seconds offset;
  };
  // A rule's moment may lie up to a week off its date (TZif version 3 allows times of +-167
  // hours), so the years around t are read two either way.
  std::array<Change, 10> changes;
  std::size_t n = 0;
  for (int year = y - 2; year <= y + 2; ++year) {
    changes[n++] = {local_of(_start, year) - _std, _dst};
    changes[n++] = {local_of(_end, year) - _dst, _std};
  }
  std::sort(changes.begin(), changes.end(), [](const Change &a, const Change &b) { return a.at < b.at; });
  std::size_t i = 0;
  while (i + 1 < n && changes[i + 1].at <= t) ++i;
  // changes[0] lies more than a year before t, so it is always at or before t.
  return {changes[i].at, i + 1 < n ? changes[i + 1].at : sys_seconds::max(), changes[i].offset};
}

std::optional<ZoneRules> ZoneRules::from_tzif(std::string_view bytes) {
  Bytes in(bytes);
  Header h;
  if (!read_header(in, h)) return std::nullopt;
  Block block;
  std::string_view footer;
  if (h.version == 0) {
    if (!read_block(in, h, 4, block)) return std::nullopt;
  } else {
    // Version 2 and later repeat everything with 64-bit times after the version 1 block, then
    // end with the footer: a newline, the TZ string, a newline.
    if (!in.skip(h.block_size(4))) return std::nullopt;
    Header h2;
    if (!read_header(in, h2) || !read_block(in, h2, 8, block)) return std::nullopt;
    if (!in.literal("\n") || !in.line(footer)) return std::nullopt;
  }
  if (!in.at_end()) return std::nullopt;

  ZoneRules z;
  // Time type 0 holds before the first transition (and throughout when none is listed and the
  // footer has no rule).
  z._initial = seconds{block.offsets[0]};
  seconds last = z._initial;
  for (std::size_t i = 0; i < block.times.size(); ++i) {
    seconds offset{block.offsets[block.type_of[i]]};
    if (offset != last) z._changes.push_back({sys_seconds{seconds{block.times[i]}}, offset});
    last = offset;
  }
  if (!footer.empty()) {
    if (auto rule = PosixRule::parse(footer)) {
      if (!within_bounds(rule->standard_offset()) || !within_bounds(rule->daylight_offset())) return std::nullopt;
      z._rule = std::move(rule);
      z._rule_from = block.times.empty() ? sys_seconds::min() : sys_seconds{seconds{block.times.back()}};
    }
  }
  return z;
}

Period ZoneRules::listed_period_at(sys_seconds t) const {
  auto next =
      std::upper_bound(_changes.begin(), _changes.end(), t, [](sys_seconds at, const Change &c) { return at < c.at; });
  Period p{sys_seconds::min(), sys_seconds::max(), _initial};
  if (next != _changes.begin()) {
    p.begin = std::prev(next)->at;
    p.offset = std::prev(next)->offset;
  }
  if (next != _changes.end()) p.end = next->at;
  return p;
}

Period ZoneRules::period_at(sys_seconds t) const {
  if (!_rule) return listed_period_at(t);
  if (t >= _rule_from) {
    // The footer's rule from the last transition on; its first period there joins the listed
    // one before it when both keep the same offset.
    Period p = _rule->period_at(t);
    if (p.begin <= _rule_from) {
      p.begin = _rule_from;
      if (_rule_from != sys_seconds::min()) {
        Period before = listed_period_at(_rule_from - seconds{1});
        if (before.offset == p.offset) p.begin = before.begin;
      }
    }
    return p;
  }
  Period p = listed_period_at(t);
  if (p.end > _rule_from) {
    Period after = _rule->period_at(_rule_from);
    p.end = after.offset == p.offset ? after.end : _rule_from;
  }
  return p;
}

}  // namespace gornbrim::zones
