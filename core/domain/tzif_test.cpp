/*
 * Checks that a time zone file becomes a gapless run of periods, each with one offset, and that a
 * malformed file is refused as a whole. A test fills a File, turns it into bytes, hands them to
 * ZoneRules::from_tzif and asks period_at for the begin, end and offset around chosen instants.
 * Three sources have to join up: time type 0 before the first transition, the listed transitions,
 * and the footer rule after the last one. The closing tests read real zone files and try the
 * footer's rule parser on its own.
 */
#include "core/domain/tzif.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "tests/support/temp_dir.h"
#include "tests/support/time_text.h"

namespace gornbrim::zones {
namespace {

using namespace std::chrono;

using testing::instant;

// A TZif file written field by field, so that a test can state any content, well-formed or not.
struct File {
  // The byte as it goes into the header. NUL, not the digit 1, marks version 1 and makes bytes()
  // write a single block with four-byte times and no footer.
  char version = '2';
  // Runs in parallel with type_of: from times[i] on, offsets[type_of[i]] applies. Nothing here
  // checks the pairing, so a test can break it.
  std::vector<std::int64_t> times;
  std::vector<std::uint8_t> type_of;
  std::vector<std::int32_t> offsets;  // one time type each
  std::string designations{"X", 2};   // "X\0"
  std::uint32_t indicators = 0;       // isutcnt and isstdcnt
  std::uint32_t leaps = 0;
  std::string footer;

  std::string bytes() const {
    std::string out;
    if (version == 0) {
      block(out, 4);
      return out;
    }
    // A minimal version 1 block, as zic's "slim" output writes it.
    header(out, 0, 0, 0, 1, 1);
    // The body the header's counts promise: a four-byte offset, a daylight flag, a designation
    // index and one NUL as the designation. With the 44-byte header this makes 51 bytes, so the
    // second header starts at index 51, which RefusesMalformedFilesWhole relies on.
    put(out, 4, 0);
    out += std::string("\0\0\0", 3);
    block(out, 8);
    // Both newlines are written even around an empty footer, because the format frames it with
    // them.
    out += "\n" + footer + "\n";
    return out;
  }

 private:
  // Writes the low `width` bytes of v, highest first. Negative values arrive cast to unsigned, so
  // their two's complement survives: -100 in four bytes is FF FF FF 9C.
  static void put(std::string &out, int width, std::uint64_t v) {
    for (int i = width - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  void header(std::string &out, std::uint32_t ind, std::uint32_t leap, std::uint32_t time, std::uint32_t type,
              std::uint32_t chars) const {
    out += "TZif";
    out += version;
    out += std::string(15, '\0');
    // The format fixes this order. The transition count is the fourth, so it starts at byte 20 + 3
    // * 4 = 32 of the header.
    for (std::uint32_t count : {ind, ind, leap, time, type, chars}) put(out, 4, count);
  }
  void block(std::string &out, int width) const {
    header(out, indicators, leaps, static_cast<std::uint32_t>(times.size()), static_cast<std::uint32_t>(offsets.size()),
           static_cast<std::uint32_t>(designations.size()));
    for (std::int64_t t : times) put(out, width, static_cast<std::uint64_t>(t));
    for (std::uint8_t i : type_of) out += static_cast<char>(i);
    for (std::int32_t o : offsets) {
      put(out, 4, static_cast<std::uint32_t>(o));
      out += std::string("\0\0", 2);  // standard time, designation 0
    }
    out += designations;
    // A leap second record is a time of `width` bytes and a four-byte correction: 8 bytes in
    // version 1, 12 bytes in later versions.
    for (std::uint32_t i = 0; i < leaps; ++i) {
      put(out, width, 0);
      put(out, 4, 0);
    }
    out += std::string(2 * indicators, '\0');
  }
};

sys_seconds at(std::string_view utc) { return floor<seconds>(instant(utc)); }
sys_seconds unix(std::int64_t s) { return sys_seconds{seconds{s}}; }

// 2030-03-31T01:00:00Z and 2030-10-27T01:00:00Z, central Europe's changes that year.
constexpr std::int64_t spring_2030 = 1901149200, autumn_2030 = 1919293200;

TEST(ZoneRules, ReadsTypeZeroThenTheListedChangesThenTheFooterRule) {
  File f;
  f.offsets = {3208, 3600, 7200};  // LMT, CET, CEST
  f.times = {-2422054408, spring_2030, autumn_2030};
  f.type_of = {1, 2, 1};
  // The rule gives the same instants as the listed changes: 02:00 CET on the last Sunday of March
  // and 03:00 CEST on the last Sunday of October are both 01:00 UTC.
  f.footer = "CET-1CEST,M3.5.0,M10.5.0/3";
  auto z = ZoneRules::from_tzif(f.bytes());
  ASSERT_TRUE(z.has_value());

  Period before = z->period_at(unix(-3'000'000'000));
  EXPECT_EQ(before.begin, sys_seconds::min());
  EXPECT_EQ(before.end, unix(-2422054408));
  EXPECT_EQ(before.offset, seconds{3208});

  Period summer = z->period_at(at("2030-07-01T00:00:00"));
  EXPECT_EQ(summer.begin, unix(spring_2030));
  EXPECT_EQ(summer.end, unix(autumn_2030));
  EXPECT_EQ(summer.offset, hours{2});

  // After the last listed change the rule takes over; its first winter joins the listed one.
  Period winter = z->period_at(at("2031-01-15T00:00:00"));
  EXPECT_EQ(winter.begin, unix(autumn_2030));
  EXPECT_EQ(winter.end, at("2031-03-30T01:00:00"));
  EXPECT_EQ(winter.offset, hours{1});
  // Seventy years past the last listed change, both ends of the period can only come from the
  // rule.
  Period far = z->period_at(at("2100-07-01T00:00:00"));
  EXPECT_EQ(far.begin, at("2100-03-28T01:00:00"));
  EXPECT_EQ(far.end, at("2100-10-31T01:00:00"));
  EXPECT_EQ(far.offset, hours{2});

  // The listed summer before: its end is where the rule's winter starts.
  EXPECT_EQ(z->period_at(unix(autumn_2030 - 1)).end, unix(autumn_2030));
}

TEST(ZoneRules, TimeTypeZeroHoldsBeforeTheFirstTransitionEvenWhenNoTransitionUsesIt) {
  File f;
  // The listed changes name only types 2 and 1, so the five hours behind UTC can only come from
  // type 0 holding at the start.
  f.offsets = {-18000, 3600, 7200};
  f.times = {0, 1000};
  f.type_of = {2, 1};
  auto z = ZoneRules::from_tzif(f.bytes());
  ASSERT_TRUE(z.has_value());
  EXPECT_EQ(z->period_at(unix(-1)).offset, hours{-5});
  EXPECT_EQ(z->period_at(unix(0)).offset, hours{2});
  Period last = z->period_at(unix(5000));
  EXPECT_EQ(last.offset, hours{1});
  EXPECT_EQ(last.begin, unix(1000));
  EXPECT_EQ(last.end, sys_seconds::max()) << "without a footer rule the last offset holds";
}

TEST(ZoneRules, NeighbouringChangesThatKeepTheOffsetAreOnePeriod) {
  File f;
  f.offsets = {0, 3600, 3600, 7200};  // two types of one offset: a renamed standard time
  f.times = {100, 200, 300};
  f.type_of = {1, 2, 3};
  auto z = ZoneRules::from_tzif(f.bytes());
  ASSERT_TRUE(z.has_value());
  // The change at 200 goes from type 1 to type 2, both one hour ahead, so the period around 250
  // reaches from 100 to 300.
  Period p = z->period_at(unix(250));
  EXPECT_EQ(p.begin, unix(100));
  EXPECT_EQ(p.end, unix(300));
  EXPECT_EQ(p.offset, hours{1});

  // The same across the seam with the footer rule: a last transition that only renames winter.
  File seam;
  seam.offsets = {3208, 3600, 7200, 3600};
  seam.times = {-2422054408, spring_2030, autumn_2030, autumn_2030 + 86400};
  seam.type_of = {1, 2, 1, 3};
  seam.footer = "CET-1CEST,M3.5.0,M10.5.0/3";
  auto joined = ZoneRules::from_tzif(seam.bytes());
  ASSERT_TRUE(joined.has_value());
  // One hour after the change, at the renaming itself, and in a year that only the rule covers:
  // all three instants must report the same winter.
  for (sys_seconds t : {unix(autumn_2030 + 3600), unix(autumn_2030 + 86400), at("2031-01-15T00:00:00")}) {
    Period winter = joined->period_at(t);
    EXPECT_EQ(winter.begin, unix(autumn_2030));
    EXPECT_EQ(winter.end, at("2031-03-30T01:00:00"));
    EXPECT_EQ(winter.offset, hours{1});
  }
}

TEST(ZoneRules, WithoutTransitionsTheFooterRuleHoldsThroughout) {
  File f;
  f.offsets = {-18000};
  f.footer = "EST5EDT,M3.2.0,M11.1.0";
  auto z = ZoneRules::from_tzif(f.bytes());
  ASSERT_TRUE(z.has_value());
  EXPECT_EQ(z->period_at(at("1990-07-01T00:00:00")).offset, hours{-4});
  EXPECT_EQ(z->period_at(at("1990-12-01T00:00:00")).offset, hours{-5});
  // The first Sunday of November 1990 is the 4th, and 02:00 at four hours behind UTC is 06:00 UTC.
  // The rule reaches back in time as well as forward.
  EXPECT_EQ(z->period_at(at("1990-12-01T00:00:00")).begin, at("1990-11-04T06:00:00"));
}

TEST(ZoneRules, AFooterWithoutDaylightTimeKeepsTheLastOffset) {
  File f;
  f.offsets = {25200, 28800};
  f.times = {1000};
  f.type_of = {1};
  // PosixRule::parse refuses a text without daylight time, such as EST5 below, yet a file with
  // such a footer is still well-formed.
  f.footer = "<+08>-8";
  auto z = ZoneRules::from_tzif(f.bytes());
  ASSERT_TRUE(z.has_value());
  EXPECT_EQ(z->period_at(at("2200-01-01T00:00:00")).offset, hours{8});
}

TEST(ZoneRules, ReadsVersionOneFilesAndSkipsLeapSecondRecords) {
  File f;
  f.version = 0;
  f.offsets = {0, 3600};
  f.times = {-100, 2000};
  f.type_of = {1, 0};
  f.leaps = 2;
  // The format allows either no indicators or one for each time type, hence two here.
  f.indicators = 2;
  auto z = ZoneRules::from_tzif(f.bytes());
  ASSERT_TRUE(z.has_value());
  EXPECT_EQ(z->period_at(unix(0)).offset, hours{1});
  EXPECT_EQ(z->period_at(unix(2000)).offset, seconds{0});
  // The same content again, now with eight-byte times and the longer leap second records.
  f.version = '3';
  ASSERT_TRUE(ZoneRules::from_tzif(f.bytes()).has_value());
  EXPECT_EQ(ZoneRules::from_tzif(f.bytes())->period_at(unix(0)).offset, hours{1});
}

TEST(ZoneRules, RefusesMalformedFilesWhole) {
  File good;
  good.offsets = {3208, 3600, 7200};
  good.times = {-2422054408, spring_2030, autumn_2030};
  good.type_of = {1, 2, 1};
  good.footer = "CET-1CEST,M3.5.0,M10.5.0/3";
  const std::string bytes = good.bytes();
  ASSERT_TRUE(ZoneRules::from_tzif(bytes).has_value());
  // Covers all shorter prefixes, from the empty one to the one that lacks just the final newline.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    EXPECT_FALSE(ZoneRules::from_tzif(std::string_view(bytes).substr(0, n)).has_value()) << "cut at " << n;
  }
  EXPECT_FALSE(ZoneRules::from_tzif(bytes + "x").has_value()) << "a byte after the footer";

  struct Case {
    std::string_view what;
    void (*change)(File &);
  };
  // Each change puts one defect into a fresh copy of the good file, so a refusal can only come
  // from that defect. Two equal times count as out of order, because transitions must strictly
  // rise. The value -2^31 has no positive counterpart in 32 bits, so a range check that negates it
  // first would overflow.
  for (const Case &c : std::initializer_list<Case>{
           {"an unknown version", [](File &f) { f.version = '5'; }},
           {"no time type",
            [](File &f) {
              f.offsets.clear();
              f.type_of.clear();
              f.times.clear();
            }},
           {"no designation", [](File &f) { f.designations.clear(); }},
           {"indicators for some types only", [](File &f) { f.indicators = 1; }},
           {"a time type out of range", [](File &f) { f.type_of[1] = 3; }},
           {"transitions out of order", [](File &f) { f.times[2] = f.times[1]; }},
           {"an offset of a whole day", [](File &f) { f.offsets[2] = 86400; }},
           {"an offset of minus a whole day", [](File &f) { f.offsets[0] = -86400; }},
           {"an offset of -2^31", [](File &f) { f.offsets[0] = std::numeric_limits<std::int32_t>::min(); }},
           {"a footer rule a day ahead", [](File &f) { f.footer = "AAA-24BBB,M3.5.0,M10.5.0/3"; }},
           {"a footer rule's daylight time a day ahead", [](File &f) { f.footer = "AAA-23BBB-24,M3.5.0,M10.5.0"; }},
           {"a footer with a newline", [](File &f) { f.footer = "CET-1CEST,M3.5.0,\nM10.5.0/3"; }},
       }) {
    SCOPED_TRACE(c.what);
    File f = good;
    c.change(f);
    EXPECT_FALSE(ZoneRules::from_tzif(f.bytes()).has_value());
  }

  std::string bad_magic = bytes;
  bad_magic[51] = 'X';  // the second header
  EXPECT_FALSE(ZoneRules::from_tzif(bad_magic).has_value());
  // A count far beyond the file is refused before anything is sized by it.
  std::string huge = bytes;
  // Makes the count 2^32 - 1; at eight bytes each, the times alone would need about 34 GB.
  for (std::size_t i = 51 + 32; i < 51 + 36; ++i) huge[i] = '\xFF';  // timecnt
  EXPECT_FALSE(ZoneRules::from_tzif(huge).has_value());
}

// The pinned files of real zones, read whole: LMT before the first change, the listed changes,
// the footer far ahead.
TEST(ZoneRules, ReadsRealZoneFiles) {
  auto read = [](std::string_view name) {
    // Binary mode keeps newline bytes as they are. A file that can't be opened reads as empty,
    // which from_tzif refuses, so the assertion after the call reports it.
    std::ifstream in(testing::source_path("core/domain/testdata/zoneinfo/" + std::string(name)), std::ios::binary);
    return ZoneRules::from_tzif(std::string(std::istreambuf_iterator<char>(in), {}));
  };
  auto berlin = read("Europe/Berlin");
  ASSERT_TRUE(berlin.has_value());
  EXPECT_EQ(berlin->period_at(at("1850-01-01T00:00:00")).offset, seconds{3208});
  EXPECT_EQ(berlin->period_at(at("1990-07-01T00:00:00")).offset, hours{2});
  EXPECT_EQ(berlin->period_at(at("2250-07-01T00:00:00")).offset, hours{2});
  EXPECT_EQ(berlin->period_at(at("2250-01-01T00:00:00")).offset, hours{1});
  auto chatham = read("Pacific/Chatham");
  ASSERT_TRUE(chatham.has_value());
  // In the southern hemisphere January falls in daylight time: 12:45 plus one hour.
  EXPECT_EQ(chatham->period_at(at("2200-01-01T00:00:00")).offset, hours{13} + minutes{45});
}

TEST(PosixRule, ReadsTheFormsOfTheRuleDates) {
  struct Case {
    std::string_view rule, t;
    seconds offset;
  };
  // The pairs of instants probe the last second before a change and the change itself. In the
  // -10:30 rule daylight time starts in October and ends in April, so January lies inside it
  // across the turn of the year. With /-1 the change comes an hour before midnight: 25 March 2028
  // at 23:00, two hours behind UTC, is 01:00 UTC on the 26th. With /26 it comes on the day after
  // the fourth Thursday: 26 March 2027 at 02:00, two hours ahead, is 00:00 UTC.
  for (const Case &c : std::initializer_list<Case>{
           {"EST5EDT,M3.2.0,M11.1.0", "2027-03-14T06:59:59", hours{-5}},
           {"EST5EDT,M3.2.0,M11.1.0", "2027-03-14T07:00:00", hours{-4}},
           {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", "2027-01-01T00:00:00", hours{11}},
           {"AAA3BBB,J60/0,J300/0", "2028-03-01T02:59:59", hours{-3}},  // J60 is 1 March, even in a leap year
           {"AAA3BBB,J60/0,J300/0", "2028-03-01T03:00:00", hours{-2}},
           {"AAA3BBB,59/0,300/0", "2028-02-29T03:00:00", hours{-2}},  // zero-based: day 59 is 29 February
           {"AAA3BBB,59/0,300/0", "2028-02-29T02:59:59", hours{-3}},
           {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", "2028-03-26T00:59:59", hours{-2}},  // v3: negative times
           {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", "2028-03-26T01:00:00", hours{-1}},
           {"IST-2IDT,M3.4.4/26,M10.5.0", "2027-03-26T00:00:00", hours{3}},  // v3: hours past 24
       }) {
    SCOPED_TRACE(std::string(c.rule) + " at " + std::string(c.t));
    auto rule = PosixRule::parse(c.rule);
    ASSERT_TRUE(rule.has_value());
    EXPECT_EQ(rule->period_at(at(c.t)).offset, c.offset);
  }
  // Unlike a zone file's footer, a rule must have daylight time and both dates. The rest step just
  // outside a limit: a name of two letters, month 13, week 6, weekday 7, day J0, a trailing comma
  // and an offset of 168 hours.
  for (std::string_view bad : {"", "EST", "EST5", "ES5EDT,M3.2.0,M11.1.0", "EST5EDT", "EST5EDT,M3.2.0",
                               "EST5EDT,M13.2.0,M11.1.0", "EST5EDT,M3.6.0,M11.1.0", "EST5EDT,M3.2.7,M11.1.0",
                               "EST5EDT,J0,J300", "EST5EDT,M3.2.0,M11.1.0,", "EST168EDT,M3.2.0,M11.1.0"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(PosixRule::parse(bad).has_value());
  }
}

}  // namespace
}  // namespace gornbrim::zones
