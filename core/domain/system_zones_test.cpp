// The one test program on the machine's own tzdata (every other reads the pinned zone files):
// the core finds and reads the system's files, on names every tzdata has and on changes long
// past, which no update moves.
#include <gtest/gtest.h>

#include "core/domain/zones.h"
#include "tests/support/time_text.h"

namespace gornbrim {
namespace {

using testing::instant;
using testing::local;

TEST(SystemZones, FindsTheDatabaseNamesAndNothingElseOfTheFolder) {
  for (std::string_view name : {"Etc/UTC", "UTC", "Europe/Berlin", "America/New_York", "Australia/Sydney"}) {
    SCOPED_TRACE(name);
    const zones::Zone *z = zones::find(name);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(z->name(), name);
  }
  // Debian's folder holds all of these, and none is a zone of the database.
  for (std::string_view name :
       {"posix/Europe/Berlin", "right/UTC", "posixrules", "Factory", "zone.tab", "zone1970.tab", "iso3166.tab",
        "tzdata.zi", "leapseconds", "leap-seconds.list", "localtime", "Europe", "Europe/../Europe/Berlin"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(zones::is_known(name));
  }
}

TEST(SystemZones, ReadSettledChangesAsTheyHappened) {
  struct ToUtc {
    std::string_view zone, local, utc;
  };
  for (const ToUtc &c : std::initializer_list<ToUtc>{
           {"America/New_York", "2007-03-11T01:59:59", "2007-03-11T06:59:59"},
           {"America/New_York", "2007-03-11T02:30:00", "2007-03-11T07:30:00"},  // skipped: read at UTC-5
           {"America/New_York", "2007-03-11T03:00:00", "2007-03-11T07:00:00"},
           {"America/New_York", "2010-11-07T01:30:00", "2010-11-07T05:30:00"},  // repeated: the earlier
           {"Europe/Berlin", "1980-04-06T03:00:00", "1980-04-06T01:00:00"},
           {"Europe/Berlin", "1996-10-27T02:30:00", "1996-10-27T00:30:00"},
           {"Europe/Moscow", "2012-07-01T12:00:00", "2012-07-01T08:00:00"},  // +04 all year, 2011 to 2014
           {"Europe/Moscow", "2015-01-01T12:00:00", "2015-01-01T09:00:00"},
           {"Australia/Sydney", "2008-04-06T02:30:00", "2008-04-05T15:30:00"},
           {"Etc/UTC", "1999-12-31T23:59:59", "1999-12-31T23:59:59"},
       }) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::string(c.local));
    const zones::Zone *zone = zones::find(c.zone);
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(zones::to_utc(*zone, local(c.local)), instant(c.utc));
  }
  struct ToLocal {
    std::string_view zone, utc, local;
  };
  for (const ToLocal &c : std::initializer_list<ToLocal>{
           {"Europe/Berlin", "1996-10-27T00:59:59", "1996-10-27T02:59:59"},
           {"Europe/Berlin", "1996-10-27T01:00:00", "1996-10-27T02:00:00"},
           {"Australia/Sydney", "2008-04-05T15:59:59", "2008-04-06T02:59:59"},
           {"Australia/Sydney", "2008-04-05T16:00:00", "2008-04-06T02:00:00"},
           {"America/New_York", "2007-03-11T07:00:00", "2007-03-11T03:00:00"},
       }) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::string(c.utc));
    const zones::Zone *zone = zones::find(c.zone);
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(format_local(zones::to_local(*zone, instant(c.utc))), c.local);
  }
}

}  // namespace
}  // namespace gornbrim
