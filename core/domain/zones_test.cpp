/*
 * Checks zone lookup by name and the conversions between instants and wall-clock times against
 * zone files pinned in the source tree, so the results do not depend on the machine's tzdata. The
 * widest check replays a table of conversions in both directions, while smaller tests spell out
 * skipped and repeated hours, refused names and the ends of the Instant range. The tests share the
 * process-wide zone database: a lookup fixes its folder, so the pinned one has to be chosen before
 * any zone is looked up.
 */
#include "core/domain/zones.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/time_text.h"

namespace gornbrim {
namespace {

using namespace std::chrono;

using testing::instant;
using testing::local;

TEST(Zones, FindsExactDatabaseNamesOnly) {
  // Links keep their own names.
  for (std::string_view name :
       {"Europe/Berlin", "Asia/Ho_Chi_Minh", "America/New_York", "US/Eastern", "Etc/UTC", "UTC", "Etc/GMT-14"}) {
    SCOPED_TRACE(name);
    const zones::Zone *z = zones::find(name);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z->name(), name);
    EXPECT_EQ(zones::find(name), z) << "a zone is built once and kept";
  }
  // Near misses in letter case or trailing characters stand beside entries a usual zoneinfo folder
  // has that are no zones: "Europe" is a directory and "zone.tab" a text table.
  for (std::string_view name :
       {"", "europe/berlin", "EUROPE/BERLIN", "Europe/Berlin ", "Mars/Olympus", "localtime", "../../etc/passwd",
        "/usr/share/zoneinfo/UTC", "Europe", "zone.tab", "posixrules", "right/UTC", "Europe/Berlin\n", "+VERSION"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(zones::is_known(name));
  }
}

// Only plain names below the folder: none reaches a file by another path, nor one outside.
TEST(Zones, RefusesNamesThatAreNotPlainPathsBelowTheFolder) {
  // The file copied outside is a real zone file, so if its name were followed it would load; a
  // refusal therefore comes from the path and not from the contents.
  testing::TempDir outside;
  std::filesystem::copy_file(testing::source_path("core/domain/testdata/zoneinfo/Etc/UTC"), outside / "Outside");
  std::filesystem::path folder = testing::source_path("core/domain/testdata/zoneinfo");
  std::string escape = std::filesystem::relative(outside / "Outside", folder).string();
  // If the relative path did not climb out of the folder, the first name below would no longer
  // test an escape.
  ASSERT_EQ(escape.substr(0, 3), "../");
  // Longer than the 255 bytes that common file systems allow for one path component, so the lookup
  // must answer none rather than fail in some other way.
  std::string long_name = "Etc/" + std::string(300, 'A');
  // The explicit length 12 keeps the zero byte and "junk" in the view. Built without it, the view
  // would end after "Etc/UTC", which is a valid name.
  for (std::string_view name :
       {std::string_view(escape), std::string_view("Europe/../Europe/Berlin"), std::string_view("./UTC"),
        std::string_view("Etc/./UTC"), std::string_view("Etc//UTC"), std::string_view("Etc/UTC/"),
        std::string_view("/Etc/UTC"), std::string_view("../zoneinfo/UTC"), std::string_view("Etc/UTC\0junk", 12),
        std::string_view("Etc/.UTC"), std::string_view("Etc/UTC*"), std::string_view(long_name)}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(zones::is_known(name));
  }
}

// This program reads the pinned zone files (tests/support/pinned_zones.cpp): a zone that
// every machine has but that is not pinned is unknown here.
TEST(Zones, TestsReadThePinnedFolderOnly) {
  EXPECT_NE(zones::find("Asia/Ho_Chi_Minh"), nullptr);
  EXPECT_EQ(zones::find("Asia/Saigon"), nullptr);
  EXPECT_EQ(zones::find("Europe/Rome"), nullptr);
}

TEST(Zones, TheFolderCannotChangeOnceAZoneWasLookedUp) {
  ASSERT_NE(zones::find("Etc/UTC"), nullptr);
  EXPECT_FALSE(zones::use_folder_for_testing("/nonexistent"));
  // A zone that still loads after the refused call shows that the folder in use did not change.
  EXPECT_NE(zones::find("Europe/Moscow"), nullptr);
}

// Every wall-clock time near each offset change of the oracle's zones, 2000 to 2040, read
// the same way as Python's zoneinfo on the same (pinned) zone files; and back from UTC.
TEST(Zones, MatchZoneinfoAroundEveryChangeFrom2000To2040) {
  std::ifstream in(testing::source_path("core/domain/testdata/zones_oracle.txt"));
  ASSERT_TRUE(in) << "missing oracle data";
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    // Blank lines and comments are left out of the count checked at the end.
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string kind, name, from, to;
    fields >> kind >> name >> from >> to;
    SCOPED_TRACE(line);
    const zones::Zone *zone = zones::find(name);
    ASSERT_NE(zone, nullptr);
    // An "L" row goes from wall clock to UTC, with "none" for a time that has no result; a "U" row
    // goes from UTC to wall clock.
    if (kind == "L") {
      auto got = zones::to_utc(*zone, local(from));
      if (to == "none") {
        EXPECT_FALSE(got.has_value());
      } else {
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, instant(to));
      }
    } else {
      ASSERT_EQ(kind, "U");
      EXPECT_EQ(format_local(zones::to_local(*zone, instant(from))), to);
    }
    ++checked;
  }
  // Without a lower bound, an empty or truncated table would pass with nothing compared.
  EXPECT_GT(checked, 20000);
}

TEST(Zones, ReadsSkippedAndRepeatedHoursByTheDocumentedRule) {
  const zones::Zone &ny = *zones::find("America/New_York");
  struct Case {
    std::string_view local, utc;
  };
  // For 02:30 on 8 March, stepping back gives 02:15, 02:00 and then 01:45, the first that exists.
  // Its offset is UTC-5, so the result is 07:30 UTC. Skipped 02:00 and existing 03:00 give the
  // same instant, since 03:00 is already read at UTC-4.
  for (const Case &c : std::initializer_list<Case>{
           {"2026-03-08T02:30:00", "2026-03-08T07:30:00"},  // skipped: read at UTC-5
           {"2026-03-08T02:00:00", "2026-03-08T07:00:00"},
           {"2026-03-08T03:00:00", "2026-03-08T07:00:00"},
           {"2026-11-01T01:30:00", "2026-11-01T05:30:00"},  // repeated: the earlier
           {"2026-11-01T00:59:59", "2026-11-01T04:59:59"},
           {"2026-11-01T02:00:00", "2026-11-01T07:00:00"},
           {"2026-11-01T01:30:00.250", "2026-11-01T05:30:00.250"},
       }) {
    SCOPED_TRACE(c.local);
    EXPECT_EQ(zones::to_utc(ny, local(c.local)), instant(c.utc));
  }
  // The way back does not return the skipped 02:30: 07:30 UTC is after the jump and reads as
  // 03:30.
  EXPECT_EQ(format_local(zones::to_local(ny, instant("2026-03-08T07:30:00"))), "2026-03-08T03:30:00");
}

TEST(Zones, LookupCountsHowOftenAWallClockTimeOccurs) {
  const zones::Zone &ny = *zones::find("America/New_York");
  // Puts date and time of day on the local time line without applying an offset; sys_days serves
  // only to count the days. Fractions of a second are dropped because lookup takes whole seconds.
  auto at = [](std::string_view text) {
    LocalDateTime l = local(text);
    return local_seconds{sys_days{l.date}.time_since_epoch() + duration_cast<seconds>(l.time)};
  };
  EXPECT_EQ(ny.lookup(at("2026-03-08T02:30:00")).count, 0);
  EXPECT_EQ(ny.lookup(at("2026-07-01T12:00:00")).count, 1);
  auto twice = ny.lookup(at("2026-11-01T01:30:00"));
  ASSERT_EQ(twice.count, 2);
  EXPECT_EQ(twice.offsets[0], hours{-4});
  EXPECT_EQ(twice.offsets[1], hours{-5});
}

TEST(Zones, RefusesTimesOutsideTheInstantRange) {
  const zones::Zone &utc = zones::utc();
  EXPECT_FALSE(zones::to_utc(utc, local("2300-01-01T00:00:00")).has_value());
  EXPECT_FALSE(zones::to_utc(utc, local("1500-01-01T00:00:00")).has_value());
  // The last year std::chrono::year can hold is about 9.7 * 10^11 seconds after 1970, or 9.7 *
  // 10^20 nanoseconds, far past 64 bits. The range must be checked before scaling to nanoseconds.
  EXPECT_FALSE(zones::to_utc(utc, local("+32767-12-31T23:59:59")).has_value());
  EXPECT_FALSE(zones::to_utc(utc, local("-32767-01-01T00:00:00")).has_value());
  EXPECT_EQ(zones::to_utc(utc, local("2200-01-01T00:00:00")), instant("2200-01-01T00:00:00"));
}

TEST(Zones, ConcurrentFirstLookupsAgree) {
  std::vector<const zones::Zone *> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // Each thread writes only its own element and the vector keeps its size, so no lock is needed;
    // the joins below make the results visible here.
    threads.emplace_back([&seen, i] { seen[i] = zones::find("Pacific/Chatham"); });
  }
  for (auto &t : threads) t.join();
  for (const zones::Zone *z : seen) EXPECT_EQ(z, seen[0]);
  // Eight null pointers would agree as well.
  ASSERT_NE(seen[0], nullptr);
}

TEST(Zones, UnixMillisecondsRoundTowardThePast) {
  // Truncation toward zero would give 0 here.
  EXPECT_EQ(to_unix_ms(Instant{nanoseconds{-1}}), -1);
  EXPECT_EQ(to_unix_ms(Instant{nanoseconds{1'999'999}}), 1);
  EXPECT_EQ(from_unix_ms(1'700'000'000'123), Instant{milliseconds{1'700'000'000'123}});
}

// Stored milliseconds span far more than an Instant holds; what it cannot hold is none.
TEST(Zones, UnixMillisecondsOutsideTheInstantRangeAreNone) {
  // 2^63 - 1 nanoseconds divided by 10^6 and rounded down. The negative limit has the same digits,
  // because -2^63 lies less than a millisecond beyond -last.
  constexpr std::int64_t last = 9'223'372'036'854;  // 2262-04-11T23:47:16.854 UTC
  EXPECT_EQ(from_unix_ms(last), Instant{milliseconds{last}});
  EXPECT_EQ(from_unix_ms(-last), Instant{milliseconds{-last}});
  // 9.3 * 10^15 ms is 9.3 * 10^21 ns, which wrapped to 64 bits would be about 2.84 * 10^18: a
  // plausible instant, so looking at the sign of the product would not catch it.
  for (std::int64_t ms : {last + 1, -last - 1, std::int64_t{9'300'000'000'000'000},
                          std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()}) {
    SCOPED_TRACE(ms);
    EXPECT_EQ(from_unix_ms(ms), std::nullopt);
  }
}

TEST(Zones, ShiftedStaysInsideTheInstantRange) {
  using std::chrono::seconds;
  Instant t{milliseconds{1'700'000'000'123}};
  EXPECT_EQ(shifted(t, seconds{-3600}), t - std::chrono::hours{1});
  EXPECT_EQ(shifted(Instant::max() - seconds{1}, seconds{1}), Instant::max());
  EXPECT_EQ(shifted(Instant::max(), seconds{1}), std::nullopt);
  EXPECT_EQ(shifted(Instant::min(), seconds{-1}), std::nullopt);
  // More than an Instant holds, yet back inside the range from the other end.
  EXPECT_EQ(shifted(Instant::min(), seconds{10'000'000'000}),
            Instant{nanoseconds{776'627'963'145'224'192}});  // 10^19 - 2^63
  // Here the sum overflows 64 bits even when counted in seconds.
  EXPECT_EQ(shifted(t, seconds{std::numeric_limits<std::int64_t>::max()}), std::nullopt);
}

TEST(Zones, ReadsTheFirstAndLastInstantsOnTheWallClock) {
  // The sign in Etc names is reversed: "Etc/GMT-14" is 14 hours ahead of UTC and "Etc/GMT+5" five
  // behind. Both wall-clock times lie outside Instant's range, so they cannot be computed by
  // shifting the Instant itself.
  EXPECT_EQ(format_local(zones::to_local(*zones::find("Etc/GMT-14"), Instant::max())), "2262-04-12T13:47:16.854775807");
  EXPECT_EQ(format_local(zones::to_local(*zones::find("Etc/GMT+5"), Instant::min())), "1677-09-20T19:12:43.145224192");
}

}  // namespace
}  // namespace gornbrim
