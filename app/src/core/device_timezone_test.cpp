/*
 * Runs DeviceZone against a queue of platform answers and a core that notes each zone it is told.
 * Each read() or sync() takes one answer from the queue, so the order of the answers scripts the
 * test. The last tests cover syncing on return to the foreground and the accepted forms of zone
 * names.
 */
#include "app/src/core/device_timezone.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

#include "app/src/core/app_lifecycle.h"
#include "tests/support/await.h"

namespace brimgorn::bootstrap {
namespace {

using testing::await;

// A platform whose answers the test lines up, and a core that records what it was told.
class DeviceZoneTest : public ::testing::Test {
 protected:
  std::deque<std::optional<QString>> platform;  // nothing: the service fails
  QStringList told;
  bool coreFails = false;
  // Declared last: the callbacks use the members above through this, so those are built before it
  // and destroyed after it.
  std::shared_ptr<DeviceZone> zone = std::make_shared<DeviceZone>(
      [this]() -> std::optional<QString> {
        if (platform.empty()) throw std::runtime_error("no zone service");
        std::optional<QString> next = platform.front();
        platform.pop_front();
        return next;
      },
      [this](const QString &name) {
        // Noted before the failure is decided, so failed calls show up in the list as well.
        told.append(name);
        if (coreFails) return state::Future<void>::failed(std::make_exception_ptr(std::runtime_error("store closed")));
        return state::Future<void>::ready();
      });
};

TEST_F(DeviceZoneTest, FallsBackToTheLastNameTheServiceGaveOrElseUtc) {
  // Six answers for seven reads: the last read finds the queue empty, and the source throws.
  platform = {std::nullopt, "Asia/Ho_Chi_Minh", std::nullopt, "UTC+07:00", "", "Europe/Vienna"};
  EXPECT_EQ(await(zone->read()), "UTC") << "the service fails on the very first call";
  EXPECT_EQ(await(zone->read()), "Asia/Ho_Chi_Minh");
  EXPECT_EQ(await(zone->read()), "Asia/Ho_Chi_Minh") << "a later failure";
  EXPECT_EQ(await(zone->read()), "Asia/Ho_Chi_Minh") << "an id that is no IANA name";
  EXPECT_EQ(await(zone->read()), "Asia/Ho_Chi_Minh") << "an empty id";
  EXPECT_EQ(await(zone->read()), "Europe/Vienna");
  EXPECT_EQ(await(zone->read()), "Europe/Vienna") << "a throwing service counts as failing";
}

TEST_F(DeviceZoneTest, SyncTellsTheCoreOnlyOfAChangeAndRetriesAFailedCall) {
  // One answer for each of the six syncs below.
  platform = {"Europe/Berlin", "Europe/Berlin", "Europe/Berlin", "Asia/Tokyo", "Asia/Tokyo", "Asia/Tokyo"};
  // Before any store was opened nothing was given to the core: it is always told.
  await(zone->sync());
  EXPECT_EQ(told, QStringList{"Europe/Berlin"});
  await(zone->sync());
  EXPECT_EQ(told, QStringList{"Europe/Berlin"}) << "unchanged: no call";

  zone->setGivenToCore("America/New_York");  // a store opened meanwhile with another zone
  await(zone->sync());
  // The platform still says Berlin, but the record now says New York, so Berlin is told a second
  // time.
  EXPECT_EQ(told, (QStringList{"Europe/Berlin", "Europe/Berlin"}));

  coreFails = true;
  await(zone->sync());
  EXPECT_EQ(zone->givenToCore(), "Europe/Berlin") << "a failed call is not remembered";
  coreFails = false;
  await(zone->sync());
  await(zone->sync());
  // Tokyo appears twice, for the failed call and its retry; the last sync adds nothing.
  EXPECT_EQ(told, (QStringList{"Europe/Berlin", "Europe/Berlin", "Asia/Tokyo", "Asia/Tokyo"}));
  EXPECT_EQ(zone->givenToCore(), "Asia/Tokyo");
}

TEST_F(DeviceZoneTest, EveryReturnToTheForegroundSyncs) {
  platform = {"Europe/Paris", "Asia/Bangkok"};
  AppLifecycle lifecycle;
  syncDeviceTimezoneOnResume(lifecycle, zone);
  lifecycle.take("AppLifecycleState.hidden");
  lifecycle.take("AppLifecycleState.inactive");
  // Neither state may sync, which would also use up the first answer.
  EXPECT_TRUE(told.isEmpty());
  lifecycle.take("AppLifecycleState.resumed");
  lifecycle.take("AppLifecycleState.resumed");
  // Nothing is awaited: source and setter answer at once, so both calls are expected by the time
  // take() returns.
  EXPECT_EQ(told, (QStringList{"Europe/Paris", "Asia/Bangkok"}));
}

TEST(IanaZoneName, TakesTheDatabaseFormsAndRefusesWhatElseThePlatformMayReport) {
  for (const char *name : {"UTC", "Asia/Ho_Chi_Minh", "America/Argentina/Buenos_Aires", "Etc/GMT+7", "Etc/GMT-14",
                           "EST5EDT", "America/Port-au-Prince", "Asia/Saigon", "US/Eastern"}) {
    EXPECT_TRUE(isIanaZoneName(QString::fromLatin1(name))) << name;
  }
  for (const char *name :
       {"", "UTC+07:00", "EST5EDT,M3.2.0,M11.1.0", "/etc/localtime", ":Europe/Berlin", "Europe//Berlin", "Europe/",
        "../etc/passwd", "Europe/../Berlin", "Europe/Berl in", "+07", "-Etc/GMT", "Asia/-Tokyo", "Europe/Zürich"}) {
    // Read as UTF-8, since one of these names has a letter outside ASCII.
    EXPECT_FALSE(isIanaZoneName(QString::fromUtf8(name))) << name;
  }
}

}  // namespace
}  // namespace brimgorn::bootstrap
