// The region model: what Region::of keeps of the core's description, the tile queries, the
// cluster a reveal takes along, and the find sprites.
#include <gtest/gtest.h>

#include "app/src/world/region.h"

namespace brimgorn {
namespace {

// 5 × 3: grass with a ring of "f" around (2, 1), water and shoal on the last row.
bridge::RegionDto clusterDto(std::optional<bridge::ClusterDto> cluster) {
  bridge::RegionDto dto;
  dto.id = "two";
  dto.width = 5;
  dto.height = 3;
  dto.bridgeRow = 2;
  // Read as rows[y][x]: the last row puts water at (2, 2) and shoal at (3, 2).
  dto.rows = {"gffgg", "fffgg", "gfwag"};
  dto.gateTile = {4, 0};
  dto.giftTile = {1, 1};
  dto.cluster = std::move(cluster);
  return dto;
}

TEST(Region, KeepsTheCoresDescriptionAndDropsUnknownSites) {
  bridge::RegionDto dto = clusterDto(std::nullopt);
  dto.freeTiles = {{0, 0}, {1, 0}};
  dto.campTile = {0, 2};
  // Only old_well stands on the gate tile (4, 0), so gateLandmark has to name it and not the tree.
  dto.landmarks = {{"old_well", 4, 0}, {"tree", 3, 1}};
  dto.finds = {{"clover", 0, 1}, {"fragment_owl", 1, 2}, {"a_find_of_no_kind", 3, 2}};
  // The DTO lists building, x, y, size, cost, plan and effect, while Site begins with tile and
  // effect; the ferry has size 2 and cost 10. The tower also claims to cross but names no known
  // building, so three of the four sites remain.
  dto.sites = {{"ferry", 3, 0, 2, 10, "ferry_plan", bridge::EffectDto::cross},
               {"tower_of_nothing", 0, 0, 1, 1, "none", bridge::EffectDto::cross},
               {"reed_lanterns", 1, 1, 1, 6, "reed_lanterns_plan", bridge::EffectDto::seeFinds},
               {"lighthouse", 2, 2, 1, 4, "lighthouse_plan", bridge::EffectDto::seeFinds}};
  const Region region = Region::of(dto);
  EXPECT_EQ(region.id, "two");
  EXPECT_EQ(region.freeTiles, (std::vector<Tile>{{0, 0}, {1, 0}}));
  EXPECT_EQ(region.camp, (Tile{0, 2}));
  // sites[0] is read next, so a wrong count has to stop the test.
  ASSERT_EQ(region.sites.size(), 3u);
  EXPECT_EQ(region.sites[0].first, Building::ferry);
  EXPECT_EQ(region.sites[0].second, (Site{{3, 0}, bridge::EffectDto::cross, 2, 10, "ferry_plan"}));
  EXPECT_EQ(region.crossing(), Building::ferry);
  // Both buildings are reported, in the order of the sites and not by name or tile.
  EXPECT_EQ(region.seeingFinds(), (std::vector<Building>{Building::reedLanterns, Building::lighthouse}));
  EXPECT_EQ(region.items, (std::vector<Item>{{"clover", "item_leaf", {0, 1}},
                                             {"fragment_owl", "item_scroll", {1, 2}},
                                             {"a_find_of_no_kind", "item_crystal", {3, 2}}}));
  EXPECT_EQ(region.gateLandmark(), "old_well");
  // No cluster was described, so both cluster fields keep their defaults.
  EXPECT_EQ(region.clusterSize, 0);
  EXPECT_EQ(region.clusterLetter, std::nullopt);
}

TEST(Region, AnswersTheTileQuestions) {
  const Region region = Region::of(clusterDto(bridge::ClusterDto{"f", 2}));
  struct Case {
    Tile tile;
    bool inBounds, water, shoal, cluster, gift;
  };
  // (5, 0), (-1, 1) and (0, 3) lie one step past the right, left and bottom edges of the 5 by 3
  // grid, where every question must answer no. (1, 1) is cluster and gift at once, as the gift is
  // a position and not a letter.
  const Case cases[] = {{{2, 2}, true, true, false, false, false},   {{3, 2}, true, false, true, false, false},
                        {{1, 1}, true, false, false, true, true},    {{0, 0}, true, false, false, false, false},
                        {{5, 0}, false, false, false, false, false}, {{-1, 1}, false, false, false, false, false},
                        {{0, 3}, false, false, false, false, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(tileKey(c.tile).toStdString());
    EXPECT_EQ(region.inBounds(c.tile), c.inBounds);
    EXPECT_EQ(region.isWater(c.tile), c.water);
    EXPECT_EQ(region.isShoal(c.tile), c.shoal);
    EXPECT_EQ(region.inCluster(c.tile), c.cluster);
    EXPECT_EQ(region.isGift(c.tile), c.gift);
  }
  // No landmark on the gate tile.
  EXPECT_EQ(region.gateLandmark(), "pillar");
  EXPECT_EQ(region.crossing(), std::nullopt);
}

TEST(ClusterTiles, TakesNeighboursLeftRightUpDownUpToTheSize) {
  // Accepts everything, so that only letters, landmarks and the size decide the result.
  const auto all = [](Tile, const std::set<Tile> &) { return true; };
  // (1, 1) has "f" on all four sides: with room for two, left and right.
  EXPECT_EQ(clusterTiles(Region::of(clusterDto(bridge::ClusterDto{"f", 2})), {1, 1}, all),
            (std::vector<Tile>{{0, 1}, {2, 1}}));
  EXPECT_EQ(clusterTiles(Region::of(clusterDto(bridge::ClusterDto{"f", 4})), {1, 1}, all),
            (std::vector<Tile>{{0, 1}, {2, 1}, {1, 0}, {1, 2}}));
  // A landmark on the left neighbour: never taken.
  bridge::RegionDto marked = clusterDto(bridge::ClusterDto{"f", 2});
  // The marked tile is passed over without using up room, so the tile above moves in as the
  // second.
  marked.landmarks = {{"stone", 0, 1}};
  EXPECT_EQ(clusterTiles(Region::of(marked), {1, 1}, all), (std::vector<Tile>{{2, 1}, {1, 0}}));
  // What accept refuses is skipped; it sees the tiles taken so far.
  std::vector<std::set<Tile>> seen;
  // The set is stored by value because clusterTiles goes on adding to the one it passes. Five
  // calls are recorded: the starting tile, then left, right, up and down.
  const auto notUp = [&](Tile t, const std::set<Tile> &taken) {
    seen.push_back(taken);
    return t != Tile{1, 0};
  };
  EXPECT_EQ(clusterTiles(Region::of(clusterDto(bridge::ClusterDto{"f", 4})), {1, 1}, notUp),
            (std::vector<Tile>{{0, 1}, {2, 1}, {1, 2}}));
  // The first call is for the starting tile itself, before anything is taken.
  EXPECT_EQ(seen.front(), std::set<Tile>{});
  // The last call is for the tile below. It sees the start, left and right but not (1, 0), since a
  // refused tile is never added.
  EXPECT_EQ(seen.back(), (std::set<Tile>{{1, 1}, {0, 1}, {2, 1}}));
}

TEST(ClusterTiles, GivesNothingWithoutACluster) {
  const auto all = [](Tile, const std::set<Tile> &) { return true; };
  const Region plain = Region::of(clusterDto(std::nullopt));
  // (1, 1) carries the letter "f" even here, but without a cluster in the description no letter
  // counts as one.
  for (Tile tile : {Tile{1, 1}, Tile{0, 0}, Tile{2, 2}}) EXPECT_TRUE(clusterTiles(plain, tile, all).empty());
  const Region clustered = Region::of(clusterDto(bridge::ClusterDto{"f", 2}));
  EXPECT_TRUE(clusterTiles(clustered, {3, 0}, all).empty());  // not a cluster tile
  // A refusal of the starting tile is enough to give nothing, even with fitting neighbours around
  // it.
  EXPECT_TRUE(clusterTiles(clustered, {1, 1}, [](Tile, const std::set<Tile> &) { return false; }).empty());
}

TEST(FindSprite, NamesASpriteByKindAndCrystalForAnUnknownFind) {
  struct Case {
    const char *find, *sprite;
    bool known;
  };
  // One find for each of the nine sprites, then an id the table lacks. "dusk_quartz" and
  // "nothing_known" share a sprite, so only the known flag separates a listed crystal from the
  // fallback.
  for (const Case &c : {Case{"fragment_morning", "item_scroll", true}, Case{"citadel_hall_plan", "item_chest", true},
                        Case{"moon_mushroom", "item_mushroom", true}, Case{"courtyard_lily", "item_flower", true},
                        Case{"dusk_quartz", "item_crystal", true}, Case{"heron_feather", "item_feather", true},
                        Case{"clover_four", "item_leaf", true}, Case{"well_pearl", "item_pearl", true},
                        Case{"ember_moth", "item_moth", true}, Case{"nothing_known", "item_crystal", false}}) {
    SCOPED_TRACE(c.find);
    EXPECT_EQ(findSprite(c.find), c.sprite);
    EXPECT_EQ(hasFindSprite(c.find), c.known);
  }
}

}  // namespace
}  // namespace brimgorn
