/*
 * Holds the tile maps, buildings, landmarks and find lists of six regions, and turns a seed into
 * the tiles where a region's finds lie. place_in_vault derives the region's seed from the world
 * seed; internal::place then runs strict attempts until one is complete, or reruns the best one
 * leniently once the cap is reached. An attempt picks the main finds from a copy of the Picker
 * prepared in Start, then works through the pools, which draw from their own salted seeds. Later
 * lists avoid the tiles of earlier ones, so the order of finds and pools is part of the result.
 */
#include "core/world/region.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <deque>
#include <limits>
#include <utility>

#include "core/world/internal/placement.h"
#include "core/world/seeded.h"

namespace gornbrim {
namespace {

// The free block: the 3 × 3 tiles centred on the camp.
constexpr std::array<Tile, 9> block_around(Tile camp) {
  // Filled row by row, with i % 3 as the column and i / 3 as the row: for a camp at {5, 16}, i = 0
  // gives {4, 15}, i = 4 the camp itself and i = 8 {6, 17}. The camp needs x and y of at least 1,
  // since -1 would become 65535 in the cast.
  std::array<Tile, 9> tiles{};
  for (std::uint16_t i = 0; i < 9; ++i) {
    tiles[i] = {static_cast<std::uint16_t>(camp.x - 1 + i % 3), static_cast<std::uint16_t>(camp.y - 1 + i / 3)};
  }
  return tiles;
}

// The tables, region by region: rows north to south; buildings, landmarks and finds in their
// fixed order ("five" has the rows of "four_a"). Every world's finds depend on them.

constexpr std::string_view ROWS_ONE[] = {
    "gggfggggggggggfg", "ggggggggfggggggg", "gfgggggggggggggf", "gggggggggfgggggg", "ggggfgggggggfggg",
    "gggggggggggggggg", "ssssssssssssssss", "wwwwwwwwwwwwwwww", "tttttttttttttttt", "ggggggfggggggggg",
    "gggggggggggggfgg", "gfgggggggggggggg", "eeeeeeeeeeeeeeee", "bbbbbbbbbbbbbbbb", "gggggfgggggggggg",
    "gggggggggfggggfg", "gggggggggggggggg", "gfgggggggggggggg", "gggggggfgggggggg", "gggggggggggggfgg",
    "ggggfggggggggggg", "gggggggggggfgggg", "gfgggggggggggggg", "ggggggggggggfggg", "gggggfgggggggggg",
    "gggggggggggggfgg",
};
// Start keeps finds off a building's tiles, so moving a building changes what the picks can choose
// from. The Cross building's site lies in bridge_row, here row 7, and the same holds in the other
// regions' tables.
constexpr BuildingDef BUILDINGS_ONE[] = {
    {"lighthouse", "lighthouse_plan", {2, 14}, 8, 1, BuildingKind::LanternBonus},
    {"observatory", "observatory_plan", {8, 10}, 6, 2, BuildingKind::SeeFinds},
    {"bridge", "bridge_plan", {6, 7}, 10, 1, BuildingKind::Cross},
    {"rest_camp", "rest_camp_plan", {6, 15}, 6, 1, BuildingKind::RestWelcome},
};
// Order matters: Start counts the first block_landmarks entries towards the first block, and
// cover() counts the rest. Here the first three lie inside the 12 × 20 block, while {14, 3} and
// {9, 23} lie outside it.
constexpr Landmark LANDMARKS_ONE[] = {
    {"pillar", 6, 2}, {"tree", 10, 3}, {"ruin", 1, 11}, {"standing_stone", 14, 3}, {"well", 9, 23}};
// Picked in this order, with one draw for each find placed, so inserting, removing or moving an
// entry shifts the draws of those after it. The NearCamp plan has the smallest zone and goes
// first, before other finds can use up its tiles.
constexpr ZonedFind FINDS_ONE[] = {{"lighthouse_plan", Zone::NearCamp},
                                   {"bridge_plan", Zone::CampSide},
                                   {"observatory_plan", Zone::CampSide},
                                   {"fragment_brim", Zone::CampSide},
                                   {"glowcap"},
                                   {"moonpetal"},
                                   {"mist_crystal"},
                                   {"owl_feather"},
                                   {"duskcap"},
                                   {"fireflower"},
                                   {"moonstone"},
                                   {"fragment_lamp"},
                                   {"old_quill"},
                                   {"ancient_crystal"},
                                   {"moon_mushroom"},
                                   {"dew_leaf"},
                                   {"ember_stone"},
                                   {"river_pearl"},
                                   {"silver_fern"},
                                   {"fragment_ferry"},
                                   {"old_coins"},
                                   {"traveller_chest"},
                                   {"lantern_moth"},
                                   {"starcap"},
                                   {"fox_tuft"}};
// Drawn from the first-block tiles the main finds left, without regard to scores. Zone::Outer
// would find no tile in this list, because attempt() offers a scatter list only first-block sites.
constexpr ZonedFind SCATTER_ONE[] = {{"fragment_owl"},  {"fragment_bridge", Zone::CampSide},
                                     {"fragment_moth"}, {"fragment_gate"},
                                     {"fragment_dawn"}, {"rest_camp_plan", Zone::CampSide}};
// Zone::Outer means columns 12 to 15 and rows 20 to 25 here, what the 12 × 20 block leaves of the
// 16 × 26 map. A try of cover() succeeds only if all the land out there ends up within reach of a
// find or a landmark.
constexpr ZonedFind COVER_ONE[] = {
    {"fragment_stone", Zone::Outer}, {"fragment_well", Zone::Outer}, {"lost_satchel", Zone::Outer},
    {"hermit_chest", Zone::Outer},   {"bluebell", Zone::Outer},      {"sunpetal", Zone::Outer},
    {"frost_crystal", Zone::Outer},  {"dusk_quartz", Zone::Outer},   {"heron_feather", Zone::Outer},
    {"oak_leaf", Zone::Outer},       {"clover", Zone::Outer},        {"puffball", Zone::Outer},
    {"ember_moth", Zone::Outer},     {"well_pearl", Zone::Outer}};

// Row 8, all 'w', is this region's bridge_row, so CampSide starts at row 9. The number and length
// of the rows have to match height and width in REGIONS: letter() checks the rows themselves,
// while the placement counts tiles from width and height.
constexpr std::string_view ROWS_TWO[] = {
    "mmmggmmmgggmmmgg", "mmgggmmggfgmmggg", "mggfggmgggggmmgg", "gggmmgggmmgggggf", "gfgmmmggmmmggmmg",
    "ggggmgggggmggmmg", "mmgggggfgggggggm", "ssssssssssssssss", "wwwwwwwwwwwwwwww", "tttttttttttttttt",
    "gmmggggmmgggggmm", "gmmmgfgmmmgggmmg", "ggmggggggmggfggg", "ggggmmgggggmmggg", "fgggmmmggggmmmgg",
    "eeeeeeeeeeeeeeee", "bbbbbbbbbbbbbbbb", "ggmmggggggggmmgg", "gmmmgggggggmmmgg", "ggmgggggfgggmggf",
    "gggggggggggggggg", "mmggfggmmgggggmm", "mmmggggmmmgggmmm", "gmmgggggmgggggmm",
};
constexpr BuildingDef BUILDINGS_TWO[] = {
    {"lantern_trees", "lantern_trees_plan", {2, 13}, 6, 1, BuildingKind::SeeFinds},
    {"rope_bridge", "rope_bridge_plan", {9, 8}, 10, 1, BuildingKind::Cross},
    {"mist_shrine", "mist_shrine_plan", {12, 20}, 8, 2, BuildingKind::LanternBonus},
};
constexpr Landmark LANDMARKS_TWO[] = {{"mist_gate", 7, 2}, {"hollow_oak", 12, 4}, {"fox_stone", 2, 21}};
constexpr ZonedFind FINDS_TWO[] = {{"lantern_trees_plan", Zone::NearCamp},
                                   {"rope_bridge_plan", Zone::CampSide},
                                   {"mist_shrine_plan", Zone::CampSide},
                                   {"fragment_mist", Zone::CampSide},
                                   {"fragment_fox", Zone::CampSide},
                                   {"fragment_hollow"},
                                   {"fragment_lanterns"},
                                   {"fragment_roots"},
                                   {"fragment_shrine"},
                                   {"fragment_moonpath"},
                                   {"fragment_dawnwood"},
                                   {"mistcap"},
                                   {"silvercap"},
                                   {"lampshroom"},
                                   {"inkcap"},
                                   {"puffcap"},
                                   {"ghost_orchid"},
                                   {"night_lily"},
                                   {"foxglove"},
                                   {"mist_bloom"},
                                   {"fog_crystal"},
                                   {"amber_shard"},
                                   {"root_quartz"},
                                   {"dew_opal"},
                                   {"stone_charm"},
                                   {"owl_quill"},
                                   {"jay_feather"},
                                   {"wren_feather"},
                                   {"fox_whisker"},
                                   {"lantern_beetle"},
                                   {"glow_moth"},
                                   {"dusk_firefly"},
                                   {"amber_drop"},
                                   {"mist_pearl"},
                                   {"spider_silk"},
                                   {"honeycomb"},
                                   {"fern_curl"},
                                   {"birch_leaf"},
                                   {"moss_tuft"},
                                   {"pine_cone"},
                                   {"hazel_leaf"},
                                   {"woodcarver_chest"},
                                   {"lost_lantern"},
                                   {"forest_cache"},
                                   {"hunter_satchel"}};

constexpr std::string_view ROWS_THREE[] = {
    "ggfaawwwaagggggf", "gggaawwwaaggfggg", "gfggaaggggaagggg", "ggggggggfgggaagg", "aaggggaaggggwwaa",
    "wwaaggwwaaggwwaa", "ggfgggaagggggfgg", "ssssssssssssssss", "wwwwwwwwwwwwwwww", "tttttttttttttttt",
    "gggfgggaagggfggg", "aaggggwwaaggggaa", "wwaaggwwaagfggww", "wwaaggaaggggaaww", "aagggggggfggaagg",
    "eeeeeeeeeeeeeeee", "bbbbbbbbbbbbbbbb", "ggaagggggggggaag", "gaawwaggggfaawwa", "gaawwaggggggaawa",
    "ggaaggfgggggggag", "gggggggggggggggg", "aaggfgggaaggfggg", "wwaaggggwwaaggww",
};
constexpr BuildingDef BUILDINGS_THREE[] = {
    {"reed_lanterns", "reed_lanterns_plan", {6, 14}, 6, 1, BuildingKind::SeeFinds},
    {"ferry", "ferry_plan", {9, 8}, 10, 1, BuildingKind::Cross},
    {"moon_pavilion", "moon_pavilion_plan", {12, 21}, 8, 2, BuildingKind::LanternBonus},
};
constexpr Landmark LANDMARKS_THREE[] = {{"moon_gate", 7, 2}, {"ferry_hut", 10, 10}, {"sunken_bell", 3, 21}};
constexpr ZonedFind FINDS_THREE[] = {{"reed_lanterns_plan", Zone::NearCamp},
                                     {"ferry_plan", Zone::CampSide},
                                     {"moon_pavilion_plan", Zone::CampSide},
                                     {"fragment_lake", Zone::CampSide},
                                     {"fragment_ferryman", Zone::CampSide},
                                     {"fragment_tide"},
                                     {"fragment_bell"},
                                     {"fragment_reeds"},
                                     {"fragment_islands"},
                                     {"fragment_pavilion"},
                                     {"fragment_moonset"},
                                     {"water_cap"},
                                     {"reed_cap"},
                                     {"pale_morel"},
                                     {"shore_puff"},
                                     {"lotus"},
                                     {"water_iris"},
                                     {"moon_lily"},
                                     {"marsh_marigold"},
                                     {"sea_thrift"},
                                     {"tide_crystal"},
                                     {"lake_agate"},
                                     {"moon_quartz"},
                                     {"wet_jade"},
                                     {"river_charm"},
                                     {"egret_plume"},
                                     {"kingfisher_feather"},
                                     {"crane_feather"},
                                     {"cormorant_quill"},
                                     {"mayfly"},
                                     {"water_strider"},
                                     {"blue_damselfly"},
                                     {"freshwater_pearl"},
                                     {"moon_pearl"},
                                     {"mussel_shell"},
                                     {"river_snail"},
                                     {"reed_leaf"},
                                     {"lotus_pad"},
                                     {"willow_leaf"},
                                     {"water_fern"},
                                     {"cattail"},
                                     {"ferryman_chest"},
                                     {"drowned_lantern"},
                                     {"island_cache"},
                                     {"fisher_basket"}};

constexpr std::string_view ROWS_FOUR_A[] = {
    "cccggcccgggcccgg", "ccgggccggfgccggg", "cggfggcgggggccgg", "gggccgggccgggggf", "gfgcccggcccggccg",
    "ggggcgggggcggccg", "ccgggggfgggggggc", "ssssssssssssssss", "wwwwwwwwwwwwwwww", "tttttttttttttttt",
    "gccggggccgggggcc", "gcccgfgcccgggccg", "ggcggggggcggfggg", "ggggccgggggccggg", "fgggcccggggcccgg",
    "eeeeeeeeeeeeeeee", "bbbbbbbbbbbbbbbb", "ggccggggggggccgg", "gcccgggggggcccgg", "ggcgggggfgggcggf",
    "gggggggggggggggg", "ccggfggccgggggcc", "cccggggcccgggccc", "gccgggggcgggggcc",
};
constexpr BuildingDef BUILDINGS_FOUR_A[] = {
    {"wind_chimes", "wind_chimes_plan", {2, 13}, 6, 1, BuildingKind::SeeFinds},
    {"rope_span", "rope_span_plan", {9, 8}, 10, 1, BuildingKind::Cross},
    {"ridge_hut", "ridge_hut_plan", {12, 20}, 8, 2, BuildingKind::LanternBonus},
};
constexpr Landmark LANDMARKS_FOUR_A[] = {{"wind_gate", 7, 2}, {"cairn_crown", 12, 4}, {"prayer_stones", 2, 21}};
constexpr ZonedFind FINDS_FOUR_A[] = {{"wind_chimes_plan", Zone::NearCamp},
                                      {"rope_span_plan", Zone::CampSide},
                                      {"ridge_hut_plan", Zone::CampSide},
                                      {"fragment_wind", Zone::CampSide},
                                      {"fragment_cairn", Zone::CampSide},
                                      {"fragment_chimes"},
                                      {"fragment_snowline"},
                                      {"fragment_ridge"},
                                      {"fragment_summit"},
                                      {"snow_cap"},
                                      {"crag_cap"},
                                      {"wind_puff"},
                                      {"ridge_morel"},
                                      {"edelweiss"},
                                      {"gentian"},
                                      {"stone_rose"},
                                      {"alpine_aster"},
                                      {"thistle"},
                                      {"mountain_crystal"},
                                      {"slate_shard"},
                                      {"garnet"},
                                      {"cold_iron"},
                                      {"cairn_charm"},
                                      {"eagle_feather"},
                                      {"kite_feather"},
                                      {"swift_feather"},
                                      {"raven_quill"},
                                      {"snow_moth"},
                                      {"rock_cricket"},
                                      {"wind_beetle"},
                                      {"frost_pearl"},
                                      {"hail_pearl"},
                                      {"fossil_shell"},
                                      {"juniper_sprig"},
                                      {"rowan_leaf"},
                                      {"lichen"},
                                      {"dwarf_pine"},
                                      {"alpine_grass"},
                                      {"climber_pack"},
                                      {"summit_box"},
                                      {"old_rope"},
                                      {"shepherd_chest"},
                                      {"bell_clapper"}};

constexpr std::string_view ROWS_FOUR_B[] = {
    "ggfffgggfffggfff", "gggffgfggffgggff", "ggffgggggfggfggf", "fgggggffgggffggg", "gffggfffggfffgfg",
    "gffggfgggggfgggg", "fgggggggfgggggff", "ssssssssssssssss", "wwwwwwwwwwwwwwww", "tttttttttttttttt",
    "ffgggggffggggffg", "gffgggfffgfgfffg", "gggfggfggggggfgg", "gggffgggggffgggg", "ggfffggggfffgggf",
    "eeeeeeeeeeeeeeee", "bbbbbbbbbbbbbbbb", "ggffggggggggffgg", "ggfffgggggggfffg", "fggfgggfgggggfgg",
    "gggggggggggggggg", "ffgggggffggfggff", "fffgggfffggggfff", "ffgggggfgggggffg",
};
constexpr BuildingDef BUILDINGS_FOUR_B[] = {
    {"paper_lanterns", "paper_lanterns_plan", {13, 13}, 6, 1, BuildingKind::SeeFinds},
    {"lantern_boat", "lantern_boat_plan", {6, 8}, 10, 1, BuildingKind::Cross},
    {"valley_hall", "valley_hall_plan", {2, 20}, 8, 2, BuildingKind::LanternBonus},
};
constexpr Landmark LANDMARKS_FOUR_B[] = {{"lantern_arch", 8, 2}, {"old_mill", 3, 4}, {"float_pier", 13, 21}};
constexpr ZonedFind FINDS_FOUR_B[] = {{"paper_lanterns_plan", Zone::NearCamp},
                                      {"lantern_boat_plan", Zone::CampSide},
                                      {"valley_hall_plan", Zone::CampSide},
                                      {"fragment_valley", Zone::CampSide},
                                      {"fragment_float", Zone::CampSide},
                                      {"fragment_mill"},
                                      {"fragment_paper"},
                                      {"fragment_hall"},
                                      {"fragment_night"},
                                      {"meadow_cap"},
                                      {"field_puff"},
                                      {"honey_cap"},
                                      {"straw_cap"},
                                      {"poppy"},
                                      {"cornflower"},
                                      {"daisy"},
                                      {"peony"},
                                      {"sweet_pea"},
                                      {"rose_quartz"},
                                      {"citrine"},
                                      {"mill_stone"},
                                      {"glass_bead"},
                                      {"wish_charm"},
                                      {"swallow_feather"},
                                      {"lark_feather"},
                                      {"dove_feather"},
                                      {"hoopoe_quill"},
                                      {"honey_bee"},
                                      {"painted_lady"},
                                      {"lantern_fly"},
                                      {"wax_pearl"},
                                      {"honey_drop"},
                                      {"seed_pearl"},
                                      {"clover_four"},
                                      {"mulberry_leaf"},
                                      {"paper_reed"},
                                      {"bamboo_slip"},
                                      {"rice_stalk"},
                                      {"lantern_maker_box"},
                                      {"miller_sack"},
                                      {"festival_trunk"},
                                      {"wish_box"},
                                      {"picnic_basket"}};

constexpr BuildingDef BUILDINGS_FIVE[] = {
    {"watch_lamps", "watch_lamps_plan", {2, 13}, 6, 1, BuildingKind::SeeFinds},
    {"moat_bridge", "moat_bridge_plan", {9, 8}, 10, 1, BuildingKind::Cross},
    {"citadel_hall", "citadel_hall_plan", {12, 20}, 8, 2, BuildingKind::LanternBonus},
};
constexpr Landmark LANDMARKS_FIVE[] = {{"citadel_gate", 7, 2}, {"broken_tower", 12, 4}, {"stone_lion", 2, 21}};
constexpr ZonedFind FINDS_FIVE[] = {{"watch_lamps_plan", Zone::NearCamp},
                                    {"moat_bridge_plan", Zone::CampSide},
                                    {"citadel_hall_plan", Zone::CampSide},
                                    {"fragment_citadel", Zone::CampSide},
                                    {"fragment_walls", Zone::CampSide},
                                    {"fragment_archive"},
                                    {"fragment_tower"},
                                    {"fragment_lion"},
                                    {"fragment_great_hall"},
                                    {"fragment_brim_source"},
                                    {"fragment_morning"},
                                    {"wall_cap"},
                                    {"cellar_cap"},
                                    {"ash_puff"},
                                    {"old_morel"},
                                    {"wall_rose"},
                                    {"courtyard_lily"},
                                    {"ivy_bloom"},
                                    {"ash_poppy"},
                                    {"throne_quartz"},
                                    {"obsidian"},
                                    {"seal_stone"},
                                    {"moat_jade"},
                                    {"gate_charm"},
                                    {"pigeon_quill"},
                                    {"owl_plume"},
                                    {"scribe_quill"},
                                    {"dust_moth"},
                                    {"book_louse"},
                                    {"tile_cricket"},
                                    {"court_pearl"},
                                    {"old_coin"},
                                    {"ivory_token"},
                                    {"ivy_leaf"},
                                    {"pressed_leaf"},
                                    {"moss_pad"},
                                    {"fig_leaf"},
                                    {"bay_leaf"},
                                    {"archive_chest"},
                                    {"guard_locker"},
                                    {"royal_lantern"},
                                    {"kitchen_crate"},
                                    {"map_case"},
                                    {"first_lamp"}};
// The centre repeats the region's camp in REGIONS, so a moved camp has to be changed in both
// places.
constexpr auto FREE_ONE = block_around({5, 16});
constexpr auto FREE_TWO = block_around({5, 19});
constexpr auto FREE_THREE = block_around({8, 20});
constexpr auto FREE_FOUR_A = block_around({5, 19});
constexpr auto FREE_FOUR_B = block_around({10, 19});
constexpr auto FREE_FIVE = block_around({5, 19});

// Scatter goes first, so cover() can count the reach of the scatter finds and mark only what is
// still uncovered. FindIds walks the pools in this order too.
constexpr FindList POOLS_ONE[] = {
    {SCATTER_ONE, seeded::SALT_ONE_SCATTER, false},
    {COVER_ONE, seeded::SALT_ONE_COVER, true},
};

}  // namespace

namespace region {

// constinit makes the compiler reject an initialiser it cannot evaluate at compile time, so the
// table is ready before any dynamic initialisation reads it. internal::place recognises an entry
// by its address and uses its index to find the prepared Start; a copy of an entry is placed by
// the same steps but gets a new Start on each call.
constinit const std::array<RegionDef, 6> REGIONS{{
    {.id = "one",
     .rows = ROWS_ONE,
     .free = FREE_ONE,
     .buildings = BUILDINGS_ONE,
     .landmarks = LANDMARKS_ONE,
     .finds = FINDS_ONE,
     .pools = POOLS_ONE,
     .camp = {5, 16},
     .gift = {7, 16},
     .gate = {6, 2},
     .width = 16,
     .height = 26,
     .bridge_row = 7,
     .block_width = 12,
     .block_height = 20},
    {.id = "two",
     .rows = ROWS_TWO,
     .free = FREE_TWO,
     .buildings = BUILDINGS_TWO,
     .landmarks = LANDMARKS_TWO,
     .finds = FINDS_TWO,
     .camp = {5, 19},
     .gift = {7, 19},
     .gate = {7, 2},
     .width = 16,
     .height = 24,
     .bridge_row = 8,
     .block_width = 16,
     .block_height = 24,
     .cluster = Cluster{'m', 2}},
    {.id = "three",
     .rows = ROWS_THREE,
     .free = FREE_THREE,
     .buildings = BUILDINGS_THREE,
     .landmarks = LANDMARKS_THREE,
     .finds = FINDS_THREE,
     .camp = {8, 20},
     .gift = {10, 20},
     .gate = {7, 2},
     .width = 16,
     .height = 24,
     .bridge_row = 8,
     .block_width = 16,
     .block_height = 24},
    {.id = "four_a",
     .rows = ROWS_FOUR_A,
     .free = FREE_FOUR_A,
     .buildings = BUILDINGS_FOUR_A,
     .landmarks = LANDMARKS_FOUR_A,
     .finds = FINDS_FOUR_A,
     .camp = {5, 19},
     .gift = {7, 19},
     .gate = {7, 2},
     .width = 16,
     .height = 24,
     .bridge_row = 8,
     .block_width = 16,
     .block_height = 24},
    {.id = "four_b",
     .rows = ROWS_FOUR_B,
     .free = FREE_FOUR_B,
     .buildings = BUILDINGS_FOUR_B,
     .landmarks = LANDMARKS_FOUR_B,
     .finds = FINDS_FOUR_B,
     .camp = {10, 19},
     .gift = {8, 19},
     .gate = {8, 2},
     .width = 16,
     .height = 24,
     .bridge_row = 8,
     .block_width = 16,
     .block_height = 24},
    {.id = "five",
     .rows = ROWS_FOUR_A,
     .free = FREE_FIVE,
     .buildings = BUILDINGS_FIVE,
     .landmarks = LANDMARKS_FIVE,
     .finds = FINDS_FIVE,
     .camp = {5, 19},
     .gift = {7, 19},
     .gate = {7, 2},
     .width = 16,
     .height = 24,
     .bridge_row = 8,
     .block_width = 16,
     .block_height = 24},
}};

}  // namespace region

// Lookups.

std::optional<char> RegionDef::letter(std::uint16_t x, std::uint16_t y) const {
  // The row is checked first, since rows[y] must exist before its length can be read. With 26 rows
  // of 16 letters, (15, 25) has a letter, while (16, 25) and (15, 26) give nullopt.
  if (y >= rows.size() || x >= rows[y].size()) return std::nullopt;
  return rows[y][x];
}

bool RegionDef::in_cluster(std::uint16_t x, std::uint16_t y) const {
  // Without a cluster the answer is false. Off the map letter() is empty, which never equals a
  // char, so that is false too.
  return cluster && letter(x, y) == cluster->letter;
}

// The gift tile needs its own test because it lies just outside the 3 × 3 block: with the camp at
// {5, 16} the block ends at x = 6 and the gift is at x = 7.
bool RegionDef::is_free(std::uint16_t x, std::uint16_t y) const {
  const Tile t{x, y};
  return t == gift || in_free_block(t);
}

bool RegionDef::in_free_block(Tile t) const {
  return std::ranges::any_of(free, [t](Tile f) { return f.x == t.x && f.y == t.y; });
}

// Null where no landmark stands. Otherwise the pointer leads into the table the span views, so it
// is valid as long as that table is.
const Landmark *RegionDef::landmark_at(std::uint16_t x, std::uint16_t y) const {
  auto at = std::ranges::find_if(landmarks, [&](const Landmark &l) { return l.x == x && l.y == y; });
  return at == landmarks.end() ? nullptr : &*at;
}

const BuildingDef *RegionDef::building(std::string_view building_id) const {
  auto at = std::ranges::find(buildings, building_id, &BuildingDef::id);
  return at == buildings.end() ? nullptr : &*at;
}

// The ends are exclusive: for region "one" this is columns 0 to 11 and rows 0 to 19. Clamping to
// the map allows a definition whose block is larger than its map.
TileRect RegionDef::first_block() const { return {0, 0, std::min(block_width, width), std::min(block_height, height)}; }

TileRect RegionDef::around(std::uint16_t x, std::uint16_t y) const {
  // The 5 × 5 tiles centred on (x, y), cut at the map's edges, the same square Grid uses as a
  // reach. Testing x < 2 first keeps the unsigned x - 2 from wrapping: at x = 1 on a 16-wide map
  // the columns run from 0 up to but not including 4.
  return {x < 2 ? 0u : x - 2u, y < 2 ? 0u : y - 2u, std::min<std::uint32_t>(x + 3u, width),
          std::min<std::uint32_t>(y + 3u, height)};
}

FindIds::iterator::iterator(const RegionDef *def, std::size_t list, std::size_t index)
    : _def(def), _list(list), _index(index) {
  // Moves a start at an empty list on to the next find, so begin() of a definition with no finds
  // at all lands on the position of end().
  skip_empty();
}

std::span<const ZonedFind> FindIds::iterator::current() const {
  // List 0 is the main finds and list n is pool n - 1, so the valid numbers run from 0 to
  // pools.size(). The number pools.size() + 1 means the end and must not get here, so an end
  // iterator cannot be dereferenced.
  return _list == 0 ? _def->finds : _def->pools[_list - 1].finds;
}

void FindIds::iterator::skip_empty() {
  // Loops because several lists in a row may be empty. The bound is tested before current() is
  // called, so nothing past the last pool is read; the walk comes to rest at list pools.size() +
  // 1, index 0, which is what end() builds.
  while (_list <= _def->pools.size() && _index == current().size()) {
    ++_list;
    _index = 0;
  }
}

const ZonedFind &FindIds::iterator::operator*() const { return current()[_index]; }

FindIds::iterator &FindIds::iterator::operator++() {
  // In region "one" the 25 main finds are list 0: stepping on from index 24 gives 25, the list's
  // size, and skip_empty turns that into list 1, index 0, the first scatter find.
  ++_index;
  skip_empty();
  return *this;
}

FindIds::iterator FindIds::begin() const { return {_def, 0, 0}; }
FindIds::iterator FindIds::end() const { return {_def, _def->pools.size() + 1, 0}; }

std::optional<std::string_view> Region::find_at(std::uint16_t x, std::uint16_t y) const {
  // The placement gives each find a tile of its own, so in a placed region the first match is the
  // only one.
  auto at = std::ranges::find_if(finds, [&](const Find &f) { return f.x == x && f.y == y; });
  if (at == finds.end()) return std::nullopt;
  return at->id;
}

namespace region {
namespace {

// The placement works on tile indices, y × width + x, with sets of tiles as bits, every tile's
// reach as masks over their words, and each tile's score as a 5-bit counter spread over five
// such sets (bit p of every score in plane p): a pick finds the best score and selects among the
// eligible sites a word at a time, and covering a tile lowers the 25 scores around it in a few
// word operations. The tests place tens of thousands of regions, also in builds that inline
// little and instrument every comparison.

// Tries of a cover list before it settles for its last one.
constexpr std::uint32_t cover_tries = 64;
// A reach holds at most 5 × 5 tiles, so a score fits in five bits.
constexpr std::size_t score_bits = 5;

using Bits = std::vector<std::uint64_t>;

// Bit i lives in word i / 64 at position i % 64: tile 70 is bit 6 of word 1. The index must be
// that of a tile on the map, or the write can land outside the vector.
void add(Bits &bits, std::size_t i) { bits[i >> 6] |= std::uint64_t{1} << (i & 63); }
void remove(Bits &bits, std::size_t i) { bits[i >> 6] &= ~(std::uint64_t{1} << (i & 63)); }

std::uint64_t count(const std::uint64_t *bits, std::size_t words) {
  std::uint64_t n = 0;
  for (std::size_t w = 0; w < words; ++w) n += static_cast<std::uint64_t>(std::popcount(bits[w]));
  return n;
}

// The index of the k-th set bit (from 0) of a set that has more than k.
std::size_t nth(const std::uint64_t *bits, std::uint64_t k) {
  // Passes over whole words, taking their number of set bits off k: with 3 bits in word 0, k = 4
  // becomes 1 and the target is the second set bit of word 1. The loop has no end test, which is
  // why the set must hold more than k bits.
  std::size_t w = 0;
  for (;; ++w) {
    const auto n = static_cast<std::uint64_t>(std::popcount(bits[w]));
    if (k < n) break;
    k -= n;
  }
  std::uint64_t word = bits[w];
  // Clearing the lowest set bit k times leaves the wanted one lowest: with bits 1, 4 and 9 set and
  // k = 2, bits 1 and 4 go and countr_zero gives 9.
  for (; k > 0; --k) word &= word - 1;
  return w * 64 + static_cast<std::size_t>(std::countr_zero(word));
}

// The map's size, and every tile's reach as masks over the words of a Bits.
struct Grid {
  // The tiles of one reach that fall in one word. On a 16-wide map a word spans four rows, so the
  // five rows of a reach take at most two parts.
  struct Part {
    std::size_t word;
    std::uint64_t mask;
  };

  std::size_t width;
  std::size_t height;
  std::size_t words;               // of a Bits over the map
  std::vector<Part> parts;         // the reaches, tile after tile, each in ascending words
  std::vector<std::size_t> first;  // tile i's reach is parts [first[i], first[i + 1])

  // Works out the reaches once, so that picks and takes need only masks. The word count rounds up:
  // 16 × 26 = 416 tiles need (416 + 63) / 64 = 7 words.
  explicit Grid(const RegionDef &def)
      : width(def.width), height(def.height), words((std::size_t{def.width} * def.height + 63) / 64) {
    first.reserve(size() + 1);
    for (std::size_t y = 0; y < height; ++y) {
      for (std::size_t x = 0; x < width; ++x) {
        // Recorded before the tile's parts are added, because add_part reads first.back() as the
        // start of this tile's own parts.
        first.push_back(parts.size());
        // Clips the reach at the map's sides: on a 16-wide map x = 0 gives columns 0 to 2, and x =
        // 15 gives columns 13 to 15, both with length 3.
        const std::size_t x0 = x < 2 ? 0 : x - 2, length = std::min(x + 3, width) - x0;
        const std::uint64_t run = (std::uint64_t{1} << length) - 1;  // at most 5 bits
        for (std::size_t row = y < 2 ? 0 : y - 2; row < std::min(y + 3, height); ++row) {
          // Tile (5, 5) on a 16-wide map reaches columns 3 to 7 of rows 3 to 7. Row 3 starts at
          // index 51 in word 0; rows 4 to 7 start at 67, 83, 99 and 115, all in word 1, so the
          // reach becomes two parts.
          const std::size_t at = row * width + x0, shift = at & 63;
          add_part(at >> 6, run << shift);
          // A run can cross into the next word on some widths, though not on a width of 16, where
          // four rows fill a word exactly. Since a run has at most 5 bits, shift is at least 60
          // here and the right shift is by 1 to 4, never by 64, which would be undefined.
          if (shift + length > 64) add_part((at >> 6) + 1, run >> (64 - shift));
        }
      }
    }
    // Closes the last tile's range, so first[i + 1] exists for every tile i.
    first.push_back(parts.size());
  }

  std::size_t size() const { return width * height; }
  bool on_map(Tile t) const { return t.x < width && t.y < height; }
  // Holds only for a tile on the map: with width 16, x = 17 in row 2 would give 49, which is
  // column 1 of row 3.
  std::size_t index(Tile t) const { return t.y * width + t.x; }
  Tile tile(std::size_t i) const {
    return {static_cast<std::uint16_t>(i % width), static_cast<std::uint16_t>(i / width)};
  }
  Bits none() const { return Bits(words); }
  // Adds the reach of tile i to the set.
  void reach(Bits &bits, std::size_t i) const {
    for (std::size_t k = first[i]; k < first[i + 1]; ++k) bits[parts[k].word] |= parts[k].mask;
  }

 private:
  void add_part(std::size_t word, std::uint64_t mask) {
    // Rows arrive in ascending order, so only the last part can share this word. The size test
    // keeps a tile's first part from merging into the last part of the tile before it, which may
    // well be in the same word.
    if (parts.size() > first.back() && parts.back().word == word) {
      parts.back().mask |= mask;
    } else {
      parts.push_back({word, mask});
    }
  }
};

// The sites a pass of picks chooses from, and every tile's score: the number of marked tiles
// (those still to be covered) in its reach. Taking a site covers its reach: each marked tile in
// it is unmarked and the scores of its own reach drop by one (a reach holds u exactly when u's
// reach holds it, so no score goes below zero). The hot loops work on raw words.
class Picker {
 public:
  // `grid` must outlive the picker and its copies.
  Picker(const Grid &grid, const Bits &sites, const Bits &marked) : _grid(&grid), _bits((3 + score_bits) * grid.words) {
    // The vector holds eight sets of this many words: the sites at 0, the marks at 1, the planes
    // at 2 to 6 and the scratch set of pick() at 7. It starts out all zero, so the scores can be
    // counted up in place.
    const std::size_t words = grid.words;
    std::uint64_t *bits = _bits.data(), *marks = bits + words, *planes = bits + 2 * words;
    for (std::size_t w = 0; w < words; ++w) {
      bits[w] = sites[w];
      marks[w] = marked[w];
    }
    for (std::size_t w = 0; w < words; ++w) {
      // Each marked tile adds 1 to the scores of the tiles in its own reach, which by symmetry are
      // exactly the tiles whose reach holds it. left &= left - 1 drops the mark just handled.
      for (std::uint64_t left = marks[w]; left != 0; left &= left - 1) {
        const std::size_t u = w * 64 + static_cast<std::size_t>(std::countr_zero(left));
        ++_remaining;
        for (std::size_t k = grid.first[u]; k < grid.first[u + 1]; ++k) {
          // Raise by 1 the scores of the part's tiles, the carry rippling up the planes.
          std::uint64_t *score = planes + grid.parts[k].word, carry = grid.parts[k].mask;
          for (std::size_t p = 0; p < score_bits; ++p, score += words) {
            // The old bit decides both the sum and the next carry, so it is read before the write.
            // For a score of 3, planes 0 and 1 turn to 0 and the carry sets plane 2, giving 4. A
            // score is at most 25, so no carry leaves the top plane.
            const std::uint64_t bit = *score;
            *score = bit ^ carry;
            carry &= bit;
          }
        }
      }
    }
  }

  // Draws once and picks among the sites of `zone` whose score lies from low(best) to the best,
  // in index order; none (and no draw) when the zone has no site.
  std::optional<std::size_t> pick(const Bits &zone, seeded::Draws &draws, std::size_t (*low)(std::size_t)) {
    // Only the scratch set is written. The chosen tile stays a site and the scores stay as they
    // are until the caller passes the result to take().
    const std::size_t words = _grid->words;
    const std::uint64_t *sites = _bits.data(), *planes = sites + 2 * words, *in_zone = zone.data();
    std::uint64_t *kept = _bits.data() + (2 + score_bits) * words;  // scratch
    std::uint64_t any = 0;
    for (std::size_t w = 0; w < words; ++w) {
      kept[w] = sites[w] & in_zone[w];
      any |= kept[w];
    }
    if (!any) return std::nullopt;
    // The best score, a bit at a time from the top, keeping the sites that reach it.
    std::size_t best = 0;
    // With scores 3, 5 and 6 in the zone, planes 4 and 3 are empty, plane 2 drops the 3 and makes
    // best 4, plane 1 drops the 5 and makes it 6, and plane 0 changes nothing.
    for (std::size_t p = score_bits; p-- > 0;) {
      const std::uint64_t *plane = planes + p * words;
      std::uint64_t reached = 0;
      for (std::size_t w = 0; w < words; ++w) reached |= kept[w] & plane[w];
      // No remaining site has this bit, so it is 0 in the best score too, and masking with the
      // plane would empty the set.
      if (!reached) continue;
      best |= std::size_t{1} << p;
      for (std::size_t w = 0; w < words; ++w) kept[w] &= plane[w];
    }
    // The eligible: score >= from, compared bit by bit from the top.
    const std::size_t from = low(best);
    for (std::size_t w = 0; w < words; ++w) {
      // equal marks tiles whose bits so far match those of from, and greater marks tiles already
      // above it. With from = 4, a score of 6 becomes greater at plane 1, a 4 stays equal to the
      // end, and a 3 drops out at plane 2.
      std::uint64_t greater = 0, equal = ~std::uint64_t{0};
      for (std::size_t p = score_bits; p-- > 0;) {
        const std::uint64_t bit = planes[p * words + w];
        if ((from >> p) & 1) {
          equal &= bit;
        } else {
          greater |= equal & bit;
          equal &= ~bit;
        }
      }
      // Masked with the sites and the zone again, because the search for the best score narrowed
      // kept to the top scorers and the planes also hold scores for tiles that are not sites.
      kept[w] = (greater | equal) & sites[w] & in_zone[w];
    }
    // Both low functions return at most the best score, so the best sites are still in kept. The
    // count is therefore not zero, and the remainder is a rank that nth() can find.
    return nth(kept, draws.next() % count(kept, words));
  }

  // Takes the site (when it is one) and covers its reach.
  void take(std::size_t i) {
    const Grid &g = *_grid;
    const std::size_t words = g.words;
    std::uint64_t *sites = _bits.data(), *marks = sites + words, *planes = sites + 2 * words;
    // Clearing a bit that is not set changes nothing, so attempt() can also take cover finds,
    // which may lie outside the first block and then are not sites of the main picker.
    sites[i >> 6] &= ~(std::uint64_t{1} << (i & 63));
    for (std::size_t k = g.first[i]; k < g.first[i + 1]; ++k) {
      const std::size_t w = g.parts[k].word;
      // Has to be read before the marks are cleared. Only tiles still marked may lower scores;
      // otherwise a tile in the reach of two takes would be subtracted twice.
      std::uint64_t newly = marks[w] & g.parts[k].mask;
      marks[w] &= ~g.parts[k].mask;
      for (; newly != 0; newly &= newly - 1) {
        const std::size_t u = w * 64 + static_cast<std::size_t>(std::countr_zero(newly));
        --_remaining;
        for (std::size_t j = g.first[u]; j < g.first[u + 1]; ++j) {
          // Lower by 1 the scores of the part's tiles, the borrow rippling up the planes (all
          // five always, which costs less than the branch it would save).
          std::uint64_t *score = planes + g.parts[j].word, borrow = g.parts[j].mask;
          for (std::size_t p = 0; p < score_bits; ++p, score += words) {
            // The borrow moves on where the old bit was 0: a score of 4 gets 1 in planes 0 and 1
            // and 0 in plane 2, giving 3.
            const std::uint64_t bit = *score;
            *score = bit ^ borrow;
            borrow &= ~bit;
          }
        }
      }
    }
  }

  // Marked tiles no take has covered yet.
  std::size_t remaining() const { return _remaining; }
  // The sites not taken.
  Bits sites() const { return {_bits.begin(), _bits.begin() + static_cast<std::ptrdiff_t>(_grid->words)}; }

 private:
  const Grid *_grid;
  std::vector<std::uint64_t> _bits;  // the sites, the marked tiles, the five score planes, a scratch set
  std::size_t _remaining = 0;
};

// The eligible scores of a main find: within 2 of the best. Of a cover find: the best, or from
// 1 within 2 of it (a zero only when the best is zero).
std::size_t main_low(std::size_t best) { return best < 2 ? 0 : best - 2; }
// A best of 5 admits 3 to 5, a best of 2 admits 1 and 2, and a best of 0 admits only zeros. The
// floor of 1 makes each cover find reach at least one uncovered tile as long as some site of its
// zone can.
std::size_t cover_low(std::size_t best) { return best == 0 ? 0 : std::max<std::size_t>(best < 2 ? 0 : best - 2, 1); }

bool in_zone(const RegionDef &def, Zone zone, Tile t) {
  switch (zone) {
    case Zone::Anywhere:
      return true;
    case Zone::CampSide:
      // Strictly south of the bridge row: rows count from the north, so with bridge_row 7 this
      // side begins at row 8.
      return t.y > def.bridge_row;
    case Zone::NearCamp:
      // Distance counts on each axis separately, giving a 7 × 7 square: for a camp at {5, 16},
      // columns 2 to 8 and rows 13 to 19.
      return std::abs(int{t.x} - int{def.camp.x}) <= 3 && std::abs(int{t.y} - int{def.camp.y}) <= 3;
    case Zone::Outer:
      // Empty when the first block fills the map, as in every table but "one"; a find of this zone
      // would then have no tile to go to.
      return t.x < def.width && t.y < def.height && !def.first_block().contains(t);
  }
  // Reached only by a value that is none of the four zones above.
  return false;
}

// What every attempt starts from. Not to be moved once made: its pickers point at its grid.
struct Start {
  Grid grid;
  Bits land;                   // every tile but water
  Bits fixed;                  // free and gift tiles, buildings, landmarks: never a find's
  Bits covered;                // the reach of the first-block landmarks
  Bits outer;                  // land outside the first block, which a cover list covers
  // Indexed by the numeric value of Zone, so the zones must be numbered 0 to 3. A further zone
  // needs a larger array here, another empty set in the constructor and a case in in_zone().
  std::array<Bits, 4> zones;   // the tiles of each zone
  // Each attempt works on a copy, so the must-cover tiles are scored only once for a definition.
  // It is an optional because it can be built only after the constructor body has filled the sets
  // it takes.
  std::optional<Picker> main;  // first-block sites, scored by the must-cover tiles

  explicit Start(const RegionDef &def)
      : grid(def),
        land(grid.none()),
        fixed(grid.none()),
        covered(grid.none()),
        outer(grid.none()),
        zones{grid.none(), grid.none(), grid.none(), grid.none()} {
    const auto fix = [&](std::size_t x, std::size_t y) {
      // A tile off the map is dropped; its index could otherwise name a tile of another row or lie
      // past the end of the set.
      if (x < grid.width && y < grid.height) add(fixed, y * grid.width + x);
    };
    for (Tile t : def.free) fix(t.x, t.y);
    fix(def.gift.x, def.gift.y);
    for (const BuildingDef &b : def.buildings) {
      // A building runs east from its site: a size of 2 at {8, 10} would fix (8, 10) and (9, 10).
      for (std::size_t i = 0; i < b.size; ++i) fix(b.site.x + i, b.site.y);
    }
    for (const Landmark &l : def.landmarks) fix(l.x, l.y);
    // The min keeps first() within the span when a definition has fewer landmarks than
    // block_landmarks.
    for (const Landmark &l : def.landmarks.first(std::min<std::size_t>(def.block_landmarks, def.landmarks.size()))) {
      if (grid.on_map({l.x, l.y})) grid.reach(covered, grid.index({l.x, l.y}));
    }

    Bits sites = grid.none(), must = grid.none();
    for (std::size_t i = 0; i < grid.size(); ++i) {
      const Tile t = grid.tile(i);
      // Skipped before any set below is filled, so land, outer, sites and the zones hold no water,
      // and a pick needs no water test of its own.
      if (def.is_water(t.x, t.y)) continue;
      add(land, i);
      const bool in_block = def.first_block().contains(t);
      if (!in_block) add(outer, i);
      // Main finds and scatter lists can go only to these tiles: first-block land that is not
      // fixed.
      if (in_block && !((fixed[i >> 6] >> (i & 63)) & 1)) add(sites, i);
      for (std::size_t z = 0; z < zones.size(); ++z) {
        if (in_zone(def, static_cast<Zone>(z), t)) add(zones[z], i);
      }
    }
    // Tiles a first-block landmark already reaches neither raise a score nor count as uncovered.
    // The others are added by index with no map test, so must_cover() has to name tiles on the
    // map.
    for (Tile t : def.must_cover()) {
      if (!((covered[grid.index(t) >> 6] >> (grid.index(t) & 63)) & 1)) add(must, grid.index(t));
    }
    // Comes last, when both sets are complete. The picker copies their words, so the two local
    // sets may go, but it keeps the address of this object's grid.
    main.emplace(grid, sites, must);
  }
  Start(const Start &) = delete;
  Start &operator=(const Start &) = delete;
};

// A cover list: tries until one places every find and covers all outer land; otherwise the
// last try's finds.
std::vector<Find> cover(const RegionDef &def, const Start &start, std::span<const Find> placed, const FindList &list,
                        std::uint64_t list_seed) {
  const Grid &grid = start.grid;
  Bits reached = start.covered, sites = grid.none(), marked = grid.none();
  // Unlike the main picker, this one starts from the land of the whole map; the zone of each find
  // is what confines it.
  for (std::size_t w = 0; w < grid.words; ++w) sites[w] = start.land[w] & ~start.fixed[w];
  // A find already placed counts twice: its tile is no longer a site, and the outer land in its
  // reach needs no further cover.
  for (const Find &f : placed) {
    grid.reach(reached, grid.index({f.x, f.y}));
    remove(sites, grid.index({f.x, f.y}));
  }
  // Landmarks after the first block_landmarks count here and not in Start, so they help to cover
  // outer land without easing the demand on the main finds.
  for (const Landmark &l : def.landmarks.subspan(std::min<std::size_t>(def.block_landmarks, def.landmarks.size()))) {
    if (grid.on_map({l.x, l.y})) grid.reach(reached, grid.index({l.x, l.y}));
  }
  for (std::size_t w = 0; w < grid.words; ++w) marked[w] = start.outer[w] & ~reached[w];
  // Scored once and copied for each try, so every try starts from the same sites and marks without
  // counting them again.
  const Picker fresh(grid, sites, marked);

  std::vector<Find> kept;
  for (std::uint32_t t = 0; t < cover_tries; ++t) {
    // The multiplication binds before ^, so try 0 runs on list_seed itself and later tries mix in
    // a multiple of SPREAD.
    seeded::Draws draws(t * seeded::SPREAD ^ list_seed);
    Picker picker = fresh;
    kept.clear();
    bool all_placed = true;
    for (const ZonedFind &f : list.finds) {
      const auto i = picker.pick(start.zones[static_cast<std::size_t>(f.zone)], draws, cover_low);
      if (!i) {
        all_placed = false;
        // One find without a tile ends the try, but the finds before it stay in kept. If this
        // happens on the last try, the returned list is shorter than the definition's.
        break;
      }
      picker.take(*i);
      const Tile tile = grid.tile(*i);
      kept.push_back({f.id, tile.x, tile.y});
    }
    // Placing every find is not enough: outer tiles still marked lead to another try. After the
    // last try kept is returned as it stands.
    if (all_placed && picker.remaining() == 0) break;
  }
  return kept;
}

// The two counts describe the main finds alone, and internal::place ranks incomplete attempts by
// them. When a strict attempt fails, the region holds just the finds taken up to that point.
struct Attempt {
  Region region;
  std::size_t main_placed = 0;
  std::size_t uncovered = 0;  // must-cover tiles left out of reach by the main finds
  bool complete = false;
};

// One attempt. A strict attempt stops at its first failure; a lenient one (the best attempt
// once the cap is reached) leaves out each find that has no tile and goes on.
Attempt attempt(const RegionDef &def, const Start &start, std::uint64_t seed, bool lenient) {
  const Grid &grid = start.grid;
  Attempt out;
  // A copy, because start is shared by all attempts and must keep its untouched sites and scores.
  Picker main = *start.main;
  // Taking the tile and recording the find belong together: main.sites() then leaves out the tile,
  // and the region's finds stay in the order they were placed.
  const auto take = [&](std::string_view id, std::size_t i) {
    main.take(i);
    const Tile t = grid.tile(i);
    out.region.finds.push_back({id, t.x, t.y});
  };

  bool failed = false;
  seeded::Draws draws(seed);
  for (const ZonedFind &f : def.finds) {
    const auto i = main.pick(start.zones[static_cast<std::size_t>(f.zone)], draws, main_low);
    if (!i) {
      failed = true;
      // The failed pick used no draw, so the next find gets the draw this one would have had.
      if (lenient) continue;
      break;
    }
    take(f.id, *i);
    ++out.main_placed;
  }
  // Read before the pools are placed, so a scatter or cover find cannot make up for a must-cover
  // tile the main finds left out.
  out.uncovered = main.remaining();
  if (out.uncovered > 0) failed = true;
  if (failed && !lenient) return out;

  for (const FindList &list : def.pools) {
    std::vector<Find> kept;
    if (list.cover) {
      // The salted seed gives the list its own draws, so its number of tries does not shift the
      // draws of any other list. The finds passed in include those of the pools before it.
      kept = cover(def, start, out.region.finds, list, list.salt ^ seed);
    } else {
      seeded::Draws scatter(list.salt ^ seed);
      // Starts from the first-block sites that no earlier find has taken. The scores play no part
      // from here on: a draw simply selects among the free tiles of the zone in index order.
      Bits free = main.sites(), candidates = grid.none();
      for (const ZonedFind &f : list.finds) {
        const Bits &zone = start.zones[static_cast<std::size_t>(f.zone)];
        // Rebuilt for each find, because free shrinks with each placement and the next find may
        // have another zone.
        for (std::size_t w = 0; w < grid.words; ++w) candidates[w] = free[w] & zone[w];
        const std::uint64_t n = count(candidates.data(), grid.words);
        if (n == 0) {
          failed = true;
          if (lenient) continue;
          return out;
        }
        const std::size_t i = nth(candidates.data(), scatter.next() % n);
        // take() runs only after the whole list, so the tile has to leave free here, or a later
        // find of the same list could land on it.
        remove(free, i);
        const Tile tile = grid.tile(i);
        kept.push_back({f.id, tile.x, tile.y});
      }
    }
    // Passes the list on to the main picker and the region: a later scatter list then avoids these
    // tiles, and a later cover() counts their reach.
    for (const Find &k : kept) take(k.id, grid.index({k.x, k.y}));
  }
  // What makes an attempt incomplete is a main or scatter find without a tile, or a must-cover
  // tile left uncovered. A cover list that settled for its last try does not.
  out.complete = !failed;
  return out;
}

}  // namespace

namespace internal {

// Makes up to cap strict attempts, and at least one even when cap is 0. The shared Starts are
// built on the first call, which the language guards against concurrent callers, and are only read
// afterwards. A deque can hold them because it builds each element in place, while a Start can be
// neither copied nor moved.
Placement place(const RegionDef &def, std::uint64_t region_seed, std::uint32_t cap) {
  // The tables' own starts are made once; any other definition (the tests') makes its own.
  static const std::deque<Start> tables(REGIONS.begin(), REGIONS.end());
  // Declared at this level so that a Start built for another definition lives until the function
  // returns; start refers to it.
  std::optional<Start> own;
  // Compares addresses, not ids: a changed copy of a table keeps the id but must not use the Start
  // prepared for the original.
  const auto table = std::ranges::find(REGIONS, &def, [](const RegionDef &d) { return &d; });
  const Start &start =
      table != REGIONS.end() ? tables[static_cast<std::size_t>(table - REGIONS.begin())] : own.emplace(def);
  struct Best {
    std::uint32_t number = 0;
    std::size_t main_placed = 0;
    // Starts at the maximum so that an attempt that placed no main find can still replace the
    // initial values.
    std::size_t uncovered = std::numeric_limits<std::size_t>::max();
  } best;
  for (std::uint32_t a = 0; a < std::max<std::uint32_t>(cap, 1); ++a) {
    // Attempt 0 runs on region_seed itself, and later ones mix in a multiple of SPREAD. The number
    // a is therefore enough to repeat an attempt.
    Attempt tried = attempt(def, start, a * seeded::SPREAD ^ region_seed, false);
    if (tried.complete) return {std::move(tried.region), a, true};
    // More main finds win, then fewer uncovered tiles. Both tests are strict, so the earliest of
    // equal attempts stays: against 24 placed and 3 uncovered, a later 24 and 2 wins, but a later
    // 24 and 3 does not.
    if (tried.main_placed > best.main_placed ||
        (tried.main_placed == best.main_placed && tried.uncovered < best.uncovered)) {
      best = {a, tried.main_placed, tried.uncovered};
    }
  }
  // Only the number of the best attempt was kept, so it is run again from the same seed. It
  // repeats the same picks up to the point of failure and then carries on past it, into the pools
  // as well.
  return {attempt(def, start, best.number * seeded::SPREAD ^ region_seed, true).region, best.number, false};
}

}  // namespace internal

// Null for an id that is not in REGIONS. Otherwise the pointer is valid for the whole run of the
// program, and it is the address internal::place recognises as a table entry.
const RegionDef *by_id(std::string_view id) {
  auto at = std::ranges::find(REGIONS, id, &RegionDef::id);
  return at == REGIONS.end() ? nullptr : &*at;
}

std::uint64_t region_seed(std::uint64_t world_seed, std::string_view id) {
  // Region "one" uses the world seed unchanged; hashing it as well would move its finds in
  // existing worlds. For the others the id feeds the hash, so renaming a region moves its finds.
  if (id == "one") return world_seed;
  return seeded::splitmix64(world_seed ^ seeded::fnv1a64(id));
}

Region place(const RegionDef &def, std::uint64_t region_seed) {
  // Drops the attempt's number and whether it was complete, so the caller cannot tell a full
  // placement from the best incomplete one.
  return internal::place(def, region_seed, seeded::ATTEMPT_CAP).region;
}

Region place_in_vault(const RegionDef &def, std::uint64_t world_seed) {
  // Expects the world seed, where place() expects the region's own. A region seed passed in here
  // would be hashed a second time for any region but "one".
  return place(def, region_seed(world_seed, def.id));
}

}  // namespace region
}  // namespace gornbrim
