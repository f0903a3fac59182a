// The world map page on a backend the test settles by hand: the four kinds of card, travel, the
// names of regions, and a failing read of the regions.
#include "app/src/world/map/atlas_map.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPointer>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/src/core/dates.h"
#include "app/src/core/testing/fake_gornbrim_api.h"
#include "app/src/ui/kit/navigator.h"
#include "app/src/ui/theme/lantern.h"
#include "app/src/world/state.h"
#include "app/src/world/testing/fake_world_backend.h"
#include "tests/support/screen_test.h"
#include "tests/support/temp_settings.h"

namespace brimgorn {
namespace {

using world_testing::FakeWorldBackend;

// A tiny region of 2 by 2: rows has one string per row, with one letter per column, and must agree
// with width and height.
bridge::RegionDto mapRegion(const QString &id) {
  bridge::RegionDto dto;
  dto.id = id;
  dto.width = 2;
  dto.height = 2;
  dto.rows = {"gg", "gg"};
  dto.freeTiles = {{0, 0}};
  return dto;
}

bridge::WorldDto mapWorld() {
  bridge::WorldDto dto;
  dto.enabled = true;
  return dto;
}

// The fields are id, open, percent and available. With "one" as the current region, the four
// entries give one card of each kind: current, travel, locked and unknown.
QList<bridge::RegionSummaryDto> mapSummaries() {
  return {{"one", true, 30, true}, {"two", true, 12, true}, {"three", false, 0, true}, {"four_a", false, 0, false}};
}

class WorldMap : public testing::ScreenTest {
 protected:
  // A loaded world in region one and the page over a home page; the regions wait.
  void open(const char *language = "en") {
    // Motion, change events, backend, clock and the morning step are all replaced, so nothing
    // moves on until the test settles it. The cast is needed because the provider holds a pointer
    // to the WorldBackend base.
    container = std::make_unique<state::Container>(std::vector<state::Override>{
        testing::stillMotion(), changes->override(),
        worldBackendProvider.overrideWithValue(std::static_pointer_cast<WorldBackend>(fake)),
        dates::clockProvider.overrideWithValue(clock().function()),
        keepMorningProvider.overrideWithValue(
            KeepMorning([](const WorldState &) { return state::Future<void>::ready(); }))});
    container->attach(&window());
    window().setLocale(QLocale(language));
    (void)container->read(worldProvider);
    settle();
    // The region is settled before the world because the world is asked for second; the travel
    // test below shows the same order of calls.
    fake->regionLoads.settle(mapRegion("one"));
    settle();
    fake->worlds.settle(mapWorld());
    settle();
    // Empties the record of calls made while the world was loading, so a test sees just those the
    // page causes.
    fake->take();
    // The empty home page lies beneath the map, which gives the page something to return to when
    // it pops itself.
    navigator = new kit::Navigator(new QWidget);
    show(navigator);
    page = new WorldMapPage;
    (void)navigator->push(page);
    settle();
  }
  // A key with a slash looks inside a card: "region-two/region-title" is the title of that card
  // and not of the first one found.
  QString text(const QString &key) { return find<QLabel>(key)->text(); }

  // The container is declared after the settings and the fakes it uses, so it is destroyed before
  // them.
  testing::TempSettings settings;
  std::shared_ptr<FakeWorldBackend> fake = std::make_shared<FakeWorldBackend>();
  std::shared_ptr<testing::FakeChanges> changes = std::make_shared<testing::FakeChanges>();
  std::unique_ptr<state::Container> container;
  // Guarded pointers: they turn null when the navigator or the page is deleted, and deleting a
  // null one does nothing.
  QPointer<kit::Navigator> navigator;
  QPointer<WorldMapPage> page;
};

TEST_F(WorldMap, ShowsTheFourKindsOfCardInTheCoreOrder) {
  open();
  // Opening the page causes a single read of the regions, which is still waiting here.
  EXPECT_EQ(fake->take(), QStringList{"regions"});
  EXPECT_EQ(find("world-map-list")->findChildren<QAbstractButton *>().size(), 0);  // nothing while loading
  fake->summaries.settle(mapSummaries());
  settle();
  EXPECT_EQ(text("world-map-title"), "The world");

  EXPECT_EQ(text("region-four_a/region-title"), "Unknown land");
  EXPECT_EQ(text("region-four_a/region-subtitle"), "Still under fog. Opens in the next update.");
  auto *faded = qobject_cast<QGraphicsOpacityEffect *>(find("region-four_a")->graphicsEffect());
  ASSERT_NE(faded, nullptr);
  EXPECT_DOUBLE_EQ(faded->opacity(), 0.45);
  EXPECT_EQ(findOptional("region-four_a/region-progress"), nullptr);

  EXPECT_EQ(text("region-three/region-title"), "Moon Lake");
  EXPECT_EQ(text("region-three/region-subtitle"), "Not reached yet");
  EXPECT_EQ(findOptional("region-three/region-progress"), nullptr);

  EXPECT_EQ(text("region-one/region-title"), "Brimed Valley");
  EXPECT_EQ(text("region-one/region-subtitle"), "You are here");
  EXPECT_EQ(text("region-one/region-explored"), "30% explored");
  EXPECT_NE(findOptional("region-one/region-progress"), nullptr);
  EXPECT_EQ(findOptional("region-one/region-chevron"), nullptr);

  EXPECT_EQ(text("region-two/region-title"), "Mist Forest");
  EXPECT_EQ(text("region-two/region-subtitle"), "12% explored");
  EXPECT_NE(findOptional("region-two/region-chevron"), nullptr);
  EXPECT_EQ(find("region-two")->accessibleDescription(), "Travel here");
  // Four cards have three gaps, and neither end gets a mark.
  EXPECT_EQ(find("world-map-list")->findChildren<QWidget *>("region-path").size(), 3);

  // A cloud, a lock and the landscape of reachable regions; the current card's border glows.
  const auto icon = [&](const QString &card) { return find<QLabel>(card + "/region-icon")->pixmap().toImage(); };
  // Compares the drawn pixels, since the icons carry no name to tell them apart.
  EXPECT_NE(icon("region-three"), icon("region-four_a"));
  EXPECT_NE(icon("region-three"), icon("region-two"));
  EXPECT_NE(icon("region-four_a"), icon("region-two"));
  const auto border = [&](const QString &card) {
    const QImage image = find(card)->grab().toImage();
    // Reads the outermost column at half height, well away from the rounded corners. Setting the
    // alpha bits leaves just the colour to compare.
    return image.pixel(0, image.height() / 2) | 0xFF000000u;
  };
  EXPECT_EQ(border("region-one"), 0xFFFFB347u);
  EXPECT_NE(border("region-two"), 0xFFFFB347u);

  // Only a card that travels is announced as a button; each is read by its title.
  for (const auto &[key, role] : {std::pair{"region-two", QAccessible::Button},
                                  std::pair{"region-one", QAccessible::StaticText},
                                  std::pair{"region-three", QAccessible::StaticText},
                                  std::pair{"region-four_a", QAccessible::StaticText}}) {
    SCOPED_TRACE(key);
    QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(find(key));
    // Both the role and the name are read from this interface, so a null one has to stop the test.
    ASSERT_NE(spoken, nullptr);
    EXPECT_EQ(spoken->role(), role);
    EXPECT_EQ(spoken->text(QAccessible::Name), text(QString::fromLatin1(key) + "/region-title"));
  }

  // Neither the current region, nor a locked or unknown one, travels.
  for (const char *key : {"region-one", "region-three", "region-four_a"}) click(key);
  settle();
  // The fake records each request, so an empty record shows that the three clicks asked the
  // backend for nothing.
  EXPECT_TRUE(fake->take().isEmpty());
  EXPECT_EQ(navigator->currentPage(), page);
}

// Settles the journey one request at a time: the regions again, then the new region, then its
// world. The page must stay until the last of them is in.
TEST_F(WorldMap, TappingAnotherOpenRegionTravelsThereThenClosesThePage) {
  open();
  fake->summaries.settle(mapSummaries());
  settle();
  fake->take();
  click("region-two");
  settle();
  EXPECT_EQ(fake->take(), QStringList{"regions"});  // the holder checks it may go
  // The journey reads the regions afresh and does not reuse the page's list, so the same answer
  // has to be given a second time.
  fake->summaries.settle(mapSummaries());
  settle();
  EXPECT_EQ(fake->take(), QStringList{"region two"});
  // The region has been asked for but has not arrived, so the page must still be on top.
  EXPECT_EQ(navigator->currentPage(), page);
  fake->regionLoads.settle(mapRegion("two"));
  settle();
  EXPECT_EQ(fake->take(), QStringList{"world two []"});
  fake->worlds.settle(mapWorld());
  settle();
  EXPECT_EQ(container->read(worldProvider).region.id, "two");
  // A depth of 1 means that just the home page is left: the map closed itself, and closed nothing
  // else.
  EXPECT_EQ(navigator->depth(), 1);
}

// An error empties the list of cards but leaves the bar with its title, so the player can still go
// back.
TEST_F(WorldMap, AFailingReadOfTheRegionsLeavesTheBodyEmpty) {
  open();
  fake->summaries.fail();
  settle();
  EXPECT_EQ(find("world-map-list")->findChildren<QAbstractButton *>().size(), 0);
  EXPECT_EQ(text("world-map-title"), "The world");
}

// Needs no page or container, as the texts are fetched by language. The named ids ignore the
// position, while "six" at position 6 becomes number 7.
TEST(RegionNames, NameTheSixRegionsAndNumberAnyOther) {
  const l10n::WorldTexts &en = l10n::WorldTexts::of(l10n::Language::en);
  const l10n::WorldTexts &vi = l10n::WorldTexts::of(l10n::Language::vi);
  EXPECT_EQ(regionName(en, "six", 6), "Region 7");
  EXPECT_EQ(regionName(vi, "six", 6), "Vùng 7");
  EXPECT_EQ(regionName(en, "four_b", 4), "Valley of Flower Lanterns");
  EXPECT_EQ(regionName(vi, "four_a", 3), "Núi Gió");
  EXPECT_EQ(regionName(vi, "one", 0), "Thung lũng Sương");
}

TEST_F(WorldMap, LooksDeliberateInBothLanguages) {
  for (const char *language : {"en", "vi"}) {
    // Null in the first pass. In the second it removes the previous navigator together with the
    // page on it, before open() builds new ones.
    delete navigator;
    open(language);
    QList<bridge::RegionSummaryDto> regions = mapSummaries();
    // The inserts give the order one, two, three, five, four_b, four_a, six. That puts "six" at
    // position 6, which is why its title below says 7.
    regions.insert(3, {"five", true, 100, true});
    regions.insert(4, {"four_b", false, 0, true});
    regions.push_back({"six", false, 0, true});
    fake->summaries.settle(regions);
    settle();
    EXPECT_EQ(text("region-six/region-title"), language == QLatin1String("en") ? "Region 7" : "Vùng 7");
    screenshot(QString::fromLatin1(language));
    screenshot(QString::fromLatin1(language) + "-list", find("world-map-list"));
    // Drops this pass's container, so the next open() starts from an unloaded world and the
    // backend is asked for everything again.
    container.reset();
  }
}

}  // namespace
}  // namespace brimgorn
