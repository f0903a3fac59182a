/*
 * Turns the core's description of a region into the model the world code queries, and maps find
 * ids to atlas sprites. Region::of copies the description once, resolving buildings and sprites on
 * the way, and the queries then only read the result. Questions about the ground go through
 * letter, which guards the bounds for the water, shoal and cluster tests. clusterTiles builds on
 * the cluster and landmark tests, and leaves further conditions to its caller's accept function.
 */
#include "app/src/world/region.h"

#include <QHash>

#include <initializer_list>

namespace brimgorn {

namespace {

// The lists do not own their strings or arrays. That works because spriteKinds has static storage,
// so the arrays behind its lists live as long as the program; a SpriteKind that stored a list made
// inside a function would be left pointing at a dead array.
struct SpriteKind {
  const char *sprite;
  std::initializer_list<const char *> finds;
};

// Every find of the six regions by its kind: scrolls for story fragments, chests for plans and
// treasure, pearls for small keepsakes and shells, moths for the small creatures.
const SpriteKind spriteKinds[] = {
    {"item_scroll",
     {"fragment_owl",      "fragment_bridge",     "fragment_moth",        "fragment_gate",    "fragment_dawn",
      "fragment_brim",     "fragment_lamp",       "fragment_ferry",       "fragment_stone",   "fragment_well",
      "fragment_mist",     "fragment_citadel",    "fragment_walls",       "fragment_archive", "fragment_tower",
      "fragment_lion",     "fragment_great_hall", "fragment_brim_source", "fragment_morning", "fragment_fox",
      "fragment_hollow",   "fragment_lanterns",   "fragment_roots",       "fragment_shrine",  "fragment_moonpath",
      "fragment_dawnwood", "fragment_lake",       "fragment_ferryman",    "fragment_tide",    "fragment_bell",
      "fragment_reeds",    "fragment_islands",    "fragment_pavilion",    "fragment_moonset", "fragment_wind",
      "fragment_cairn",    "fragment_chimes",     "fragment_snowline",    "fragment_ridge",   "fragment_summit",
      "fragment_valley",   "fragment_float",      "fragment_mill",        "fragment_paper",   "fragment_hall",
      "fragment_night"}},
    {"item_chest",
     {"rest_camp_plan",     "lighthouse_plan",   "observatory_plan", "bridge_plan",         "old_coins",
      "traveller_chest",    "lost_satchel",      "hermit_chest",     "lantern_trees_plan",  "rope_bridge_plan",
      "mist_shrine_plan",   "watch_lamps_plan",  "moat_bridge_plan", "citadel_hall_plan",   "woodcarver_chest",
      "lost_lantern",       "forest_cache",      "hunter_satchel",   "reed_lanterns_plan",  "ferry_plan",
      "moon_pavilion_plan", "ferryman_chest",    "drowned_lantern",  "island_cache",        "fisher_basket",
      "wind_chimes_plan",   "rope_span_plan",    "ridge_hut_plan",   "climber_pack",        "summit_box",
      "old_rope",           "shepherd_chest",    "bell_clapper",     "paper_lanterns_plan", "lantern_boat_plan",
      "valley_hall_plan",   "lantern_maker_box", "miller_sack",      "festival_trunk",      "wish_box",
      "picnic_basket",      "archive_chest",     "guard_locker",     "royal_lantern",       "kitchen_crate",
      "map_case",           "first_lamp"}},
    {"item_mushroom",
     {"glowcap",     "duskcap",    "moon_mushroom", "starcap",    "puffball",   "wall_cap", "cellar_cap",
      "ash_puff",    "old_morel",  "mistcap",       "silvercap",  "lampshroom", "inkcap",   "puffcap",
      "water_cap",   "reed_cap",   "pale_morel",    "shore_puff", "snow_cap",   "crag_cap", "wind_puff",
      "ridge_morel", "meadow_cap", "field_puff",    "honey_cap",  "straw_cap"}},
    {"item_flower",
     {"moonpetal",  "fireflower", "bluebell",   "sunpetal",   "wall_rose",    "courtyard_lily", "ghost_orchid",
      "night_lily", "foxglove",   "mist_bloom", "lotus",      "water_iris",   "moon_lily",      "marsh_marigold",
      "sea_thrift", "edelweiss",  "gentian",    "stone_rose", "alpine_aster", "thistle",        "poppy",
      "cornflower", "daisy",      "peony",      "sweet_pea",  "ivy_bloom",    "ash_poppy"}},
    {"item_crystal",
     {"mist_crystal", "moonstone",   "ancient_crystal",  "ember_stone", "frost_crystal", "dusk_quartz",   "fog_crystal",
      "amber_shard",  "root_quartz", "dew_opal",         "stone_charm", "tide_crystal",  "lake_agate",    "moon_quartz",
      "wet_jade",     "river_charm", "mountain_crystal", "slate_shard", "garnet",        "cold_iron",     "cairn_charm",
      "rose_quartz",  "citrine",     "mill_stone",       "glass_bead",  "wish_charm",    "throne_quartz", "obsidian",
      "seal_stone",   "moat_jade",   "gate_charm"}},
    {"item_feather",
     {"owl_feather",   "old_quill",    "fox_tuft",      "heron_feather",      "owl_quill",       "jay_feather",
      "wren_feather",  "fox_whisker",  "egret_plume",   "kingfisher_feather", "crane_feather",   "cormorant_quill",
      "eagle_feather", "kite_feather", "swift_feather", "raven_quill",        "swallow_feather", "lark_feather",
      "dove_feather",  "hoopoe_quill", "pigeon_quill",  "owl_plume",          "scribe_quill"}},
    {"item_leaf", {"dew_leaf",     "silver_fern",  "oak_leaf",      "clover",     "fern_curl",   "birch_leaf",
                   "moss_tuft",    "pine_cone",    "hazel_leaf",    "reed_leaf",  "lotus_pad",   "willow_leaf",
                   "water_fern",   "cattail",      "juniper_sprig", "rowan_leaf", "lichen",      "dwarf_pine",
                   "alpine_grass", "clover_four",  "mulberry_leaf", "paper_reed", "bamboo_slip", "rice_stalk",
                   "ivy_leaf",     "pressed_leaf", "moss_pad",      "fig_leaf",   "bay_leaf"}},
    {"item_pearl",
     {"river_pearl", "well_pearl", "amber_drop", "mist_pearl", "spider_silk", "honeycomb", "freshwater_pearl",
      "moon_pearl", "mussel_shell", "river_snail", "frost_pearl", "hail_pearl", "fossil_shell", "wax_pearl",
      "honey_drop", "seed_pearl", "court_pearl", "old_coin", "ivory_token"}},
    {"item_moth",
     {"lantern_moth", "ember_moth", "lantern_beetle", "glow_moth", "dusk_firefly", "mayfly", "water_strider",
      "blue_damselfly", "snow_moth", "rock_cricket", "wind_beetle", "honey_bee", "painted_lady", "lantern_fly",
      "dust_moth", "book_louse", "tile_cricket"}},
};

// Turns the lists into a hash on the first call, so a lookup need not scan them. Initialisation of
// a local static runs once even when several threads arrive together, and the table is const
// afterwards, which lets findSprite and hasFindSprite be called from different threads.
const QHash<QString, QString> &spriteTable() {
  static const QHash<QString, QString> table = [] {
    QHash<QString, QString> built;
    for (const SpriteKind &kind : spriteKinds) {
      // insert replaces an existing entry, so an id listed under two kinds would get the sprite of
      // the later one. Ids have to stay Latin-1 for this conversion.
      for (const char *find : kind.finds) built.insert(QString::fromLatin1(find), QString::fromLatin1(kind.sprite));
    }
    return built;
  }();
  return table;
}

}  // namespace

// The answer alone does not tell a real crystal from an unknown id: "dusk_quartz" and
// "nothing_known" both give "item_crystal". hasFindSprite tells them apart.
QString findSprite(const QString &findId) { return spriteTable().value(findId, QStringLiteral("item_crystal")); }

bool hasFindSprite(const QString &findId) { return spriteTable().contains(findId); }

// Starts from the empty region and fills it field by field, so a field added to Region keeps its
// default until it is copied here too.
Region Region::of(const bridge::RegionDto &dto) {
  Region region;
  region.id = dto.id;
  region.width = dto.width;
  region.height = dto.height;
  region.bridgeRow = dto.bridgeRow;
  region.rows = dto.rows;
  for (const bridge::TileDto &tile : dto.freeTiles) region.freeTiles.push_back(tileOf(tile));
  region.camp = tileOf(dto.campTile);
  region.gift = tileOf(dto.giftTile);
  region.gate = tileOf(dto.gateTile);
  for (const bridge::PlacedDto &landmark : dto.landmarks)
    region.landmarks.push_back({landmark.id, {landmark.x, landmark.y}});
  for (const bridge::SiteDto &site : dto.sites) {
    const std::optional<Building> building = buildingOf(site.building);
    // A building name this program does not know drops its site, so sites can be shorter than the
    // core's list and crossing and seeingFinds never report such a building. The order of the rest
    // is kept.
    if (!building) continue;
    region.sites.emplace_back(*building, Site{.tile = {site.x, site.y},
                                              .effect = site.effect,
                                              .size = site.size,
                                              .cost = static_cast<int>(site.cost),
                                              .plan = site.plan});
  }
  for (const bridge::PlacedDto &find : dto.finds)
    region.items.push_back({find.id, findSprite(find.id), {find.x, find.y}});
  // Without a cluster the letter stays empty and the size 0, which makes inCluster false for every
  // tile.
  if (dto.cluster) {
    region.clusterLetter = dto.cluster->letter;
    region.clusterSize = dto.cluster->maxExtra;
  }
  return region;
}

std::optional<QChar> Region::letter(Tile tile) const {
  // The order of the tests matters: inBounds rules out negative coordinates before they are used
  // as indices, and the row must exist before its length is read. The lengths are tested as well
  // as width and height, so a grid with fewer or shorter rows than announced gives nothing instead
  // of reading past its end.
  if (!inBounds(tile) || tile.y >= rows.size() || tile.x >= rows[tile.y].size()) return std::nullopt;
  // Row first, then column: with a third row of "gfwag", tile (3, 2) is "a".
  return rows[tile.y][tile.x];
}

bool Region::inBounds(Tile tile) const { return tile.x >= 0 && tile.x < width && tile.y >= 0 && tile.y < height; }

// An empty optional equals no letter, so a tile outside the grid is simply not water; isShoal
// relies on the same.
bool Region::isWater(Tile tile) const { return letter(tile) == QChar(u'w'); }

bool Region::isShoal(Tile tile) const { return letter(tile) == QChar(u'a'); }

bool Region::inCluster(Tile tile) const {
  // The letter comes as a string of which only the first character counts; front needs a string
  // that is not empty.
  if (!clusterLetter || clusterLetter->isEmpty()) return false;
  const std::optional<QChar> at = letter(tile);
  return at && *at == clusterLetter->front();
}

bool Region::landmarkOn(Tile tile) const {
  for (const Landmark &landmark : landmarks) {
    if (landmark.tile == tile) return true;
  }
  return false;
}

QString Region::gateLandmark() const {
  for (const Landmark &landmark : landmarks) {
    if (landmark.tile == gate) return landmark.id;
  }
  return QStringLiteral("pillar");
}

// Sites are searched in their stored order, so with several crossings the earliest one wins.
std::optional<Building> Region::crossing() const {
  for (const auto &[building, site] : sites) {
    if (site.effect == bridge::EffectDto::cross) return building;
  }
  return std::nullopt;
}

std::vector<Building> Region::seeingFinds() const {
  std::vector<Building> seeing;
  for (const auto &[building, site] : sites) {
    if (site.effect == bridge::EffectDto::seeFinds) seeing.push_back(building);
  }
  return seeing;
}

// The pointer leads into this region's own sites: it is valid only while the region lives and its
// sites are unchanged. Null means the region has no site for the building.
const Site *Region::site(Building building) const {
  // Bound by reference on purpose, since the address of a copy would dangle after the return.
  for (const auto &[at, site] : sites) {
    if (at == building) return &site;
  }
  return nullptr;
}

// Looks one step around the tile and does not spread further, so a neighbour's own neighbours are
// not visited. With the letter on all four sides and a size of 2, tile (1, 1) yields (0, 1) and
// (2, 1); with a landmark on (0, 1) it yields (2, 1) and (1, 0).
std::vector<Tile> clusterTiles(const Region &region, Tile tile,
                               const std::function<bool(Tile, const std::set<Tile> &)> &accept) {
  std::vector<Tile> result;
  // The starting tile is put to accept as well, with an empty set, and a refusal ends the whole
  // cluster.
  if (!region.inCluster(tile) || !accept(tile, {})) return result;
  // The starting tile counts as taken when accept judges the neighbours, though it is not part of
  // the result.
  std::set<Tile> taken{tile};
  // This order decides who gets in when there is room for fewer than four.
  const Tile neighbours[] = {{tile.x - 1, tile.y}, {tile.x + 1, tile.y}, {tile.x, tile.y - 1}, {tile.x, tile.y + 1}};
  for (Tile next : neighbours) {
    // The cast keeps the comparison signed, so a size of 0 or below takes nothing.
    if (static_cast<int>(result.size()) >= region.clusterSize) break;
    // A skipped neighbour uses up no room; the next in order can still take the place.
    if (!region.inCluster(next) || region.landmarkOn(next)) continue;
    if (taken.contains(next) || !accept(next, taken)) continue;
    // Added before the next round, so accept can judge each neighbour by what the reveal already
    // holds.
    taken.insert(next);
    result.push_back(next);
  }
  return result;
}

}  // namespace brimgorn
