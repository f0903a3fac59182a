// The names of the world's finds in both languages: one row per text-table getter, in table
// order. A row is X(Name, id, English, Vietnamese): the getter is "item" + Name, and Name is the
// find's id in upper camel case. "clover_four" has a row of its own with the texts of "clover".
#pragma once

// clang-format off
#define BRIMGORN_ITEM_NAMES(X) \
  X(FirstLamp, "first_lamp", "The first lamp", "Ngọn đèn đầu tiên") \
  X(MapCase, "map_case", "Map case", "Ống đựng bản đồ") \
  X(KitchenCrate, "kitchen_crate", "Kitchen crate", "Thùng đồ bếp") \
  X(RoyalLantern, "royal_lantern", "Royal lantern", "Đèn lồng hoàng gia") \
  X(GuardLocker, "guard_locker", "Guard's locker", "Tủ đồ lính gác") \
  X(ArchiveChest, "archive_chest", "Archive chest", "Rương văn khố") \
  X(BayLeaf, "bay_leaf", "Bay leaf", "Lá nguyệt quế") \
  X(FigLeaf, "fig_leaf", "Fig leaf", "Lá vả") \
  X(MossPad, "moss_pad", "Wall moss", "Rêu tường") \
  X(PressedLeaf, "pressed_leaf", "Pressed leaf", "Lá ép khô") \
  X(IvyLeaf, "ivy_leaf", "Ivy leaf", "Lá thường xuân") \
  X(IvoryToken, "ivory_token", "Bone token", "Thẻ xương") \
  X(OldCoin, "old_coin", "Old coin", "Đồng xu cổ") \
  X(CourtPearl, "court_pearl", "Court pearl", "Ngọc trai cung đình") \
  X(TileCricket, "tile_cricket", "Roof cricket", "Dế mái ngói") \
  X(BookLouse, "book_louse", "Book beetle", "Bọ sách") \
  X(DustMoth, "dust_moth", "Dust moth", "Bướm đêm bụi") \
  X(ScribeQuill, "scribe_quill", "Scribe's quill", "Bút lông thư lại") \
  X(OwlPlume, "owl_plume", "Tower owl plume", "Lông cú tháp canh") \
  X(PigeonQuill, "pigeon_quill", "Pigeon quill", "Lông vũ bồ câu") \
  X(GateCharm, "gate_charm", "Gate charm", "Bùa cổng thành") \
  X(MoatJade, "moat_jade", "Moat jade", "Ngọc bích dưới hào") \
  X(SealStone, "seal_stone", "Seal stone", "Đá khắc ấn") \
  X(Obsidian, "obsidian", "Obsidian", "Đá vỏ chai") \
  X(ThroneQuartz, "throne_quartz", "Throne quartz", "Thạch anh ngai vàng") \
  X(AshPoppy, "ash_poppy", "Ash poppy", "Anh túc màu tro") \
  X(IvyBloom, "ivy_bloom", "Ivy bloom", "Hoa thường xuân") \
  X(CourtyardLily, "courtyard_lily", "Courtyard lily", "Huệ sân trong") \
  X(WallRose, "wall_rose", "Wall rose", "Hồng leo tường") \
  X(OldMorel, "old_morel", "Old morel", "Nấm bụng dê già") \
  X(AshPuff, "ash_puff", "Ash puff", "Nấm trứng tro") \
  X(CellarCap, "cellar_cap", "Cellar cap", "Nấm hầm rượu") \
  X(WallCap, "wall_cap", "Wall cap", "Nấm chân tường") \
  X(FragmentMorning, "fragment_morning", "Fragment VIII: Morning", "Mảnh truyện VIII: Buổi sáng") \
  X(FragmentBrimSource, "fragment_brim_source", "Fragment VII: Where the mist began", "Mảnh truyện VII: Nơi sương bắt đầu") \
  X(FragmentGreatHall, "fragment_great_hall", "Fragment VI: The great hall", "Mảnh truyện VI: Đại sảnh") \
  X(FragmentLion, "fragment_lion", "Fragment V: The first lamp-keeper", "Mảnh truyện V: Người giữ đèn đầu tiên") \
  X(FragmentTower, "fragment_tower", "Fragment IV: \"Missing one night won't hurt\"", "Mảnh truyện IV: \"Thiếu một tối có sao đâu\"") \
  X(FragmentArchive, "fragment_archive", "Fragment III: The archive", "Mảnh truyện III: Văn khố") \
  X(FragmentWalls, "fragment_walls", "Fragment II: Bringing light", "Mảnh truyện II: Mang ánh sáng về") \
  X(FragmentCitadel, "fragment_citadel", "Fragment I: The great lamp", "Mảnh truyện I: Ngọn đèn lớn") \
  X(CitadelHallPlan, "citadel_hall_plan", "Citadel hall plan", "Bản vẽ đại sảnh") \
  X(MoatBridgePlan, "moat_bridge_plan", "Moat bridge plan", "Bản vẽ cầu qua hào") \
  X(WatchLampsPlan, "watch_lamps_plan", "Watch lamps plan", "Bản vẽ đèn canh") \
  X(PicnicBasket, "picnic_basket", "Picnic basket", "Giỏ dã ngoại") \
  X(WishBox, "wish_box", "Box of wishes", "Hộp điều ước") \
  X(FestivalTrunk, "festival_trunk", "Festival trunk", "Rương lễ hội") \
  X(MillerSack, "miller_sack", "Miller's sack", "Bao tải thợ xay") \
  X(LanternMakerBox, "lantern_maker_box", "Lantern maker's box", "Hộp đồ thợ làm đèn") \
  X(RiceStalk, "rice_stalk", "Rice stalk", "Cọng lúa") \
  X(BambooSlip, "bamboo_slip", "Bamboo slip", "Thẻ tre") \
  X(PaperReed, "paper_reed", "Paper reed", "Cói giấy") \
  X(MulberryLeaf, "mulberry_leaf", "Mulberry leaf", "Lá dâu tằm") \
  X(SeedPearl, "seed_pearl", "Seed pearl", "Hạt ngọc trai") \
  X(HoneyDrop, "honey_drop", "Honey drop", "Giọt mật ong") \
  X(WaxPearl, "wax_pearl", "Wax bead", "Hạt sáp") \
  X(LanternFly, "lantern_fly", "Lantern fly", "Ve sầu đèn lồng") \
  X(PaintedLady, "painted_lady", "Painted lady", "Bướm cánh vẽ") \
  X(HoneyBee, "honey_bee", "Honey bee", "Ong mật") \
  X(HoopoeQuill, "hoopoe_quill", "Hoopoe quill", "Lông vũ chim đầu rìu") \
  X(DoveFeather, "dove_feather", "Dove feather", "Lông chim cu") \
  X(LarkFeather, "lark_feather", "Lark feather", "Lông chim sơn ca") \
  X(SwallowFeather, "swallow_feather", "Swallow feather", "Lông chim én") \
  X(WishCharm, "wish_charm", "Wish charm", "Bùa ước") \
  X(GlassBead, "glass_bead", "Glass bead", "Hạt cườm thủy tinh") \
  X(MillStone, "mill_stone", "Mill chip", "Mảnh đá cối xay") \
  X(Citrine, "citrine", "Citrine", "Thạch anh vàng") \
  X(RoseQuartz, "rose_quartz", "Rose quartz", "Thạch anh hồng") \
  X(SweetPea, "sweet_pea", "Sweet pea", "Hoa đậu thơm") \
  X(Peony, "peony", "Peony", "Hoa mẫu đơn") \
  X(Daisy, "daisy", "Daisy", "Hoa cúc dại") \
  X(Cornflower, "cornflower", "Cornflower", "Hoa cúc lam") \
  X(Poppy, "poppy", "Poppy", "Hoa anh túc") \
  X(StrawCap, "straw_cap", "Straw cap", "Nấm rơm") \
  X(HoneyCap, "honey_cap", "Honey cap", "Nấm mật") \
  X(FieldPuff, "field_puff", "Field puff", "Nấm trứng đồng") \
  X(MeadowCap, "meadow_cap", "Meadow cap", "Nấm đồng cỏ") \
  X(FragmentNight, "fragment_night", "Fragment VI: The last lantern night", "Mảnh truyện VI: Đêm đèn lồng cuối cùng") \
  X(FragmentHall, "fragment_hall", "Fragment V: The last meeting", "Mảnh truyện V: Buổi họp cuối cùng") \
  X(FragmentPaper, "fragment_paper", "Fragment IV: The unfinished lantern", "Mảnh truyện IV: Chiếc đèn lồng dang dở") \
  X(FragmentMill, "fragment_mill", "Fragment III: The mill", "Mảnh truyện III: Cối xay") \
  X(FragmentFloat, "fragment_float", "Fragment II: Floating lanterns", "Mảnh truyện II: Đèn hoa đăng") \
  X(FragmentValley, "fragment_valley", "Fragment I: The lantern village", "Mảnh truyện I: Làng đèn lồng") \
  X(ValleyHallPlan, "valley_hall_plan", "Valley hall plan", "Bản vẽ đình làng") \
  X(LanternBoatPlan, "lantern_boat_plan", "Lantern boat plan", "Bản vẽ thuyền đèn") \
  X(PaperLanternsPlan, "paper_lanterns_plan", "Paper lanterns plan", "Bản vẽ đèn lồng giấy") \
  X(BellClapper, "bell_clapper", "Bell clapper", "Lưỡi chuông") \
  X(ShepherdChest, "shepherd_chest", "Shepherd's chest", "Rương người chăn cừu") \
  X(OldRope, "old_rope", "Old rope coil", "Cuộn dây thừng cũ") \
  X(SummitBox, "summit_box", "Summit box", "Hộp trên đỉnh núi") \
  X(ClimberPack, "climber_pack", "Climber's pack", "Ba lô người leo núi") \
  X(AlpineGrass, "alpine_grass", "Alpine grass", "Cỏ núi cao") \
  X(DwarfPine, "dwarf_pine", "Dwarf pine", "Thông lùn") \
  X(Lichen, "lichen", "Lichen", "Địa y") \
  X(RowanLeaf, "rowan_leaf", "Rowan leaf", "Lá thanh lương trà") \
  X(JuniperSprig, "juniper_sprig", "Juniper sprig", "Nhánh bách xù") \
  X(FossilShell, "fossil_shell", "Fossil shell", "Vỏ sò hóa thạch") \
  X(HailPearl, "hail_pearl", "Hail bead", "Hạt mưa đá") \
  X(FrostPearl, "frost_pearl", "Frost pearl", "Ngọc trai sương giá") \
  X(WindBeetle, "wind_beetle", "Wind beetle", "Bọ gió") \
  X(RockCricket, "rock_cricket", "Rock cricket", "Dế đá") \
  X(SnowMoth, "snow_moth", "Snow moth", "Bướm đêm tuyết") \
  X(RavenQuill, "raven_quill", "Raven quill", "Lông vũ quạ") \
  X(SwiftFeather, "swift_feather", "Swift feather", "Lông chim yến") \
  X(KiteFeather, "kite_feather", "Kite feather", "Lông diều hâu") \
  X(EagleFeather, "eagle_feather", "Eagle feather", "Lông đại bàng") \
  X(CairnCharm, "cairn_charm", "Cairn charm", "Bùa ụ đá") \
  X(ColdIron, "cold_iron", "Cold iron", "Sắt lạnh") \
  X(Garnet, "garnet", "Garnet", "Ngọc hồng lựu") \
  X(SlateShard, "slate_shard", "Slate shard", "Mảnh đá phiến") \
  X(MountainCrystal, "mountain_crystal", "Mountain crystal", "Pha lê núi") \
  X(Thistle, "thistle", "Thistle", "Hoa kế") \
  X(AlpineAster, "alpine_aster", "Alpine aster", "Cúc tây núi cao") \
  X(StoneRose, "stone_rose", "Stone rose", "Sen đá") \
  X(Gentian, "gentian", "Gentian", "Hoa long đởm") \
  X(Edelweiss, "edelweiss", "Edelweiss", "Hoa nhung tuyết") \
  X(RidgeMorel, "ridge_morel", "Ridge morel", "Nấm bụng dê sườn núi") \
  X(WindPuff, "wind_puff", "Wind puff", "Nấm trứng gió") \
  X(CragCap, "crag_cap", "Crag cap", "Nấm vách đá") \
  X(SnowCap, "snow_cap", "Snow cap", "Nấm tuyết") \
  X(FragmentSummit, "fragment_summit", "Fragment VI: The summit", "Mảnh truyện VI: Đỉnh núi") \
  X(FragmentRidge, "fragment_ridge", "Fragment V: The watch hut", "Mảnh truyện V: Chòi canh") \
  X(FragmentSnowline, "fragment_snowline", "Fragment IV: The snow path", "Mảnh truyện IV: Lối tuyết") \
  X(FragmentChimes, "fragment_chimes", "Fragment III: Wind chimes", "Mảnh truyện III: Chuông gió") \
  X(FragmentCairn, "fragment_cairn", "Fragment II: The cairns", "Mảnh truyện II: Những ụ đá") \
  X(FragmentWind, "fragment_wind", "Fragment I: Kite season", "Mảnh truyện I: Mùa thả diều") \
  X(RidgeHutPlan, "ridge_hut_plan", "Ridge hut plan", "Bản vẽ chòi sườn núi") \
  X(RopeSpanPlan, "rope_span_plan", "Rope span plan", "Bản vẽ cầu dây vượt vực") \
  X(WindChimesPlan, "wind_chimes_plan", "Wind chimes plan", "Bản vẽ chuông gió") \
  X(FisherBasket, "fisher_basket", "Fisher's basket", "Giỏ ngư phủ") \
  X(IslandCache, "island_cache", "Island cache", "Đồ giấu trên đảo") \
  X(DrownedLantern, "drowned_lantern", "Drowned lantern", "Đèn lồng chìm") \
  X(FerrymanChest, "ferryman_chest", "Ferryman's chest", "Rương người lái đò") \
  X(Cattail, "cattail", "Cattail", "Cỏ nến") \
  X(WaterFern, "water_fern", "Water fern", "Bèo hoa dâu") \
  X(WillowLeaf, "willow_leaf", "Willow leaf", "Lá liễu") \
  X(LotusPad, "lotus_pad", "Lotus pad", "Lá sen") \
  X(ReedLeaf, "reed_leaf", "Reed leaf", "Lá sậy") \
  X(RiverSnail, "river_snail", "River snail", "Ốc sông") \
  X(MusselShell, "mussel_shell", "Mussel shell", "Vỏ trai") \
  X(MoonPearl, "moon_pearl", "Moon pearl", "Ngọc trai trăng") \
  X(FreshwaterPearl, "freshwater_pearl", "Freshwater pearl", "Ngọc trai nước ngọt") \
  X(BlueDamselfly, "blue_damselfly", "Blue damselfly", "Chuồn chuồn kim xanh") \
  X(WaterStrider, "water_strider", "Water strider", "Con gọng vó") \
  X(Mayfly, "mayfly", "Mayfly", "Con phù du") \
  X(CormorantQuill, "cormorant_quill", "Cormorant quill", "Lông vũ chim cốc") \
  X(CraneFeather, "crane_feather", "Crane feather", "Lông sếu") \
  X(KingfisherFeather, "kingfisher_feather", "Kingfisher feather", "Lông chim bói cá") \
  X(EgretPlume, "egret_plume", "Egret plume", "Chùm lông cò trắng") \
  X(RiverCharm, "river_charm", "River charm", "Bùa sông") \
  X(WetJade, "wet_jade", "Wet jade", "Ngọc bích ướt") \
  X(MoonQuartz, "moon_quartz", "Moon quartz", "Thạch anh trăng") \
  X(LakeAgate, "lake_agate", "Lake agate", "Mã não hồ") \
  X(TideCrystal, "tide_crystal", "Tide crystal", "Pha lê thủy triều") \
  X(SeaThrift, "sea_thrift", "Thrift", "Cẩm chướng biển") \
  X(MarshMarigold, "marsh_marigold", "Marsh marigold", "Mao lương đầm lầy") \
  X(MoonLily, "moon_lily", "Moon lily", "Huệ trăng") \
  X(WaterIris, "water_iris", "Water iris", "Diên vĩ nước") \
  X(Lotus, "lotus", "Lotus", "Hoa sen") \
  X(ShorePuff, "shore_puff", "Shore puff", "Nấm trứng ven bờ") \
  X(PaleMorel, "pale_morel", "Pale morel", "Nấm bụng dê nhạt màu") \
  X(ReedCap, "reed_cap", "Reed cap", "Nấm lau sậy") \
  X(WaterCap, "water_cap", "Water cap", "Nấm bờ nước") \
  X(FragmentMoonset, "fragment_moonset", "Fragment VIII: Moonset", "Mảnh truyện VIII: Trăng lặn") \
  X(FragmentPavilion, "fragment_pavilion", "Fragment VII: The last crossing", "Mảnh truyện VII: Chuyến đò cuối cùng") \
  X(FragmentIslands, "fragment_islands", "Fragment VI: The boats tied up", "Mảnh truyện VI: Thuyền neo bến") \
  X(FragmentReeds, "fragment_reeds", "Fragment V: The reed bed", "Mảnh truyện V: Bãi lau sậy") \
  X(FragmentBell, "fragment_bell", "Fragment IV: The sunken bell", "Mảnh truyện IV: Quả chuông chìm") \
  X(FragmentTide, "fragment_tide", "Fragment III: The lake breathes", "Mảnh truyện III: Hồ đang thở") \
  X(FragmentFerryman, "fragment_ferryman", "Fragment II: The ferryman's ledger", "Mảnh truyện II: Cuốn sổ của người lái đò") \
  X(FragmentLake, "fragment_lake", "Fragment I: The boat market", "Mảnh truyện I: Chợ nổi") \
  X(MoonPavilionPlan, "moon_pavilion_plan", "Moon pavilion plan", "Bản vẽ lầu ngắm trăng") \
  X(FerryPlan, "ferry_plan", "Ferry plan", "Bản vẽ bến đò") \
  X(ReedLanternsPlan, "reed_lanterns_plan", "Reed lantern plan", "Bản vẽ đèn lau sậy") \
  X(HunterSatchel, "hunter_satchel", "Hunter's satchel", "Túi da thợ săn") \
  X(ForestCache, "forest_cache", "Forest cache", "Đồ giấu trong rừng") \
  X(LostLantern, "lost_lantern", "Lost lantern", "Đèn lồng thất lạc") \
  X(WoodcarverChest, "woodcarver_chest", "Woodcarver's chest", "Rương thợ khắc gỗ") \
  X(HazelLeaf, "hazel_leaf", "Hazel leaf", "Lá cây phỉ") \
  X(PineCone, "pine_cone", "Pine cone", "Quả thông") \
  X(MossTuft, "moss_tuft", "Tuft of moss", "Túm rêu") \
  X(BirchLeaf, "birch_leaf", "Birch leaf", "Lá bạch dương") \
  X(FernCurl, "fern_curl", "Fern curl", "Ngọn dương xỉ cuộn") \
  X(Honeycomb, "honeycomb", "Wild honeycomb", "Tổ ong rừng") \
  X(SpiderSilk, "spider_silk", "Spool of spider silk", "Cuộn tơ nhện") \
  X(MistPearl, "mist_pearl", "Mist pearl", "Ngọc trai sương mù") \
  X(AmberDrop, "amber_drop", "Drop of amber", "Giọt hổ phách") \
  X(DuskFirefly, "dusk_firefly", "Dusk firefly", "Đom đóm chạng vạng") \
  X(GlowMoth, "glow_moth", "Glow moth", "Bướm đêm phát sáng") \
  X(LanternBeetle, "lantern_beetle", "Lantern beetle", "Bọ đèn lồng") \
  X(FoxWhisker, "fox_whisker", "Fox whisker", "Ria cáo") \
  X(WrenFeather, "wren_feather", "Wren feather", "Lông chim hồng tước") \
  X(JayFeather, "jay_feather", "Jay feather", "Lông chim giẻ cùi") \
  X(OwlQuill, "owl_quill", "Owl quill", "Lông vũ cú") \
  X(StoneCharm, "stone_charm", "Stone charm", "Bùa đá") \
  X(DewOpal, "dew_opal", "Dew opal", "Đá opal sương") \
  X(RootQuartz, "root_quartz", "Root quartz", "Thạch anh rễ cây") \
  X(AmberShard, "amber_shard", "Amber shard", "Mảnh hổ phách") \
  X(FogCrystal, "fog_crystal", "Fog crystal", "Pha lê sương mù") \
  X(MistBloom, "mist_bloom", "Mist bloom", "Hoa sương mù") \
  X(Foxglove, "foxglove", "Foxglove", "Hoa mao địa hoàng") \
  X(NightLily, "night_lily", "Night lily", "Huệ đêm") \
  X(GhostOrchid, "ghost_orchid", "Ghost orchid", "Lan ma") \
  X(Puffcap, "puffcap", "Puffcap", "Nấm phồng") \
  X(Inkcap, "inkcap", "Inkcap", "Nấm mực") \
  X(Lampshroom, "lampshroom", "Lampshroom", "Nấm đèn lồng") \
  X(Silvercap, "silvercap", "Silvercap", "Nấm bạc") \
  X(Mistcap, "mistcap", "Mistcap", "Nấm sương") \
  X(FragmentDawnwood, "fragment_dawnwood", "Fragment VIII: The lost hunter", "Mảnh truyện VIII: Người thợ săn lạc lối") \
  X(FragmentMoonpath, "fragment_moonpath", "Fragment VII: Leaving the Forest", "Mảnh truyện VII: Rời khỏi Khu Rừng") \
  X(FragmentShrine, "fragment_shrine", "Fragment VI: The book in the shrine", "Mảnh truyện VI: Cuốn sách trong miếu") \
  X(FragmentRoots, "fragment_roots", "Fragment V: The rope in the Forest", "Mảnh truyện V: Sợi dây trong Khu Rừng") \
  X(FragmentLanterns, "fragment_lanterns", "Fragment IV: Lanterns in the branches", "Mảnh truyện IV: Đèn lồng trên cành cây") \
  X(FragmentHollow, "fragment_hollow", "Fragment III: The message in the oak", "Mảnh truyện III: Lời nhắn trong cây sồi") \
  X(FragmentFox, "fragment_fox", "Fragment II: The first lamp-keeper's fox", "Mảnh truyện II: Con cáo của người giữ đèn đầu tiên") \
  X(FragmentMist, "fragment_mist", "Fragment I: Mushroom season", "Mảnh truyện I: Mùa nấm") \
  X(MistShrinePlan, "mist_shrine_plan", "Mist shrine blueprint", "Bản vẽ miếu sương") \
  X(RopeBridgePlan, "rope_bridge_plan", "Rope bridge blueprint", "Bản vẽ cầu dây") \
  X(LanternTreesPlan, "lantern_trees_plan", "Lantern trees blueprint", "Bản vẽ cây treo đèn") \
  X(WellPearl, "well_pearl", "Pearl from the well", "Ngọc trai từ đáy giếng") \
  X(EmberMoth, "ember_moth", "Ember moth wing", "Cánh bướm đêm than hồng") \
  X(Puffball, "puffball", "Puffball", "Nấm trứng") \
  X(Clover, "clover", "Four-leaf clover", "Cỏ bốn lá") \
  X(CloverFour, "clover_four", "Four-leaf clover", "Cỏ bốn lá") \
  X(OakLeaf, "oak_leaf", "Old oak leaf", "Lá sồi già") \
  X(HeronFeather, "heron_feather", "Heron feather", "Lông diệc") \
  X(DuskQuartz, "dusk_quartz", "Dusk quartz", "Thạch anh hoàng hôn") \
  X(FrostCrystal, "frost_crystal", "Frost crystal", "Pha lê sương giá") \
  X(Sunpetal, "sunpetal", "Sunpetal", "Hoa nắng") \
  X(Bluebell, "bluebell", "Bluebell", "Hoa chuông xanh") \
  X(HermitChest, "hermit_chest", "Hermit's chest", "Rương ẩn sĩ") \
  X(LostSatchel, "lost_satchel", "Lost satchel", "Túi đeo thất lạc") \
  X(FragmentWell, "fragment_well", "Fragment X: The road out of the village", "Mảnh truyện X: Con đường rời làng") \
  X(FragmentStone, "fragment_stone", "Fragment IX: Packing up", "Mảnh truyện IX: Thu xếp hành lý") \
  X(FoxTuft, "fox_tuft", "Tuft of fox fur, still warm", "Túm lông cáo, vẫn còn ấm") \
  X(Starcap, "starcap", "Starcap", "Nấm sao") \
  X(LanternMoth, "lantern_moth", "Lantern moth wing", "Cánh bướm đêm đèn lồng") \
  X(TravellerChest, "traveller_chest", "Traveller's chest", "Rương lữ khách") \
  X(OldCoins, "old_coins", "Chest of old coins", "Rương đồng xu cổ") \
  X(FragmentFerry, "fragment_ferry", "Fragment III: The ferry landing", "Mảnh truyện III: Bến đò") \
  X(SilverFern, "silver_fern", "Silver fern", "Dương xỉ bạc") \
  X(RiverPearl, "river_pearl", "River pearl", "Ngọc trai sông") \
  X(EmberStone, "ember_stone", "Ember stone", "Đá than hồng") \
  X(DewLeaf, "dew_leaf", "Dew leaf", "Lá đọng sương") \
  X(MoonMushroom, "moon_mushroom", "Moon mushroom", "Nấm trăng") \
  X(AncientCrystal, "ancient_crystal", "Ancient crystal", "Pha lê cổ") \
  X(OldQuill, "old_quill", "Old quill", "Bút lông cũ") \
  X(FragmentLamp, "fragment_lamp", "Fragment II: Lamp-Lighting time", "Mảnh truyện II: Giờ lên đèn") \
  X(FragmentBrim, "fragment_brim", "Fragment I: The night the mist came", "Mảnh truyện I: Đêm sương xuống") \
  X(FragmentDawn, "fragment_dawn", "Fragment VIII: The last morning", "Mảnh truyện VIII: Buổi sáng cuối cùng") \
  X(FragmentGate, "fragment_gate", "Fragment VII: Names on things", "Mảnh truyện VII: Tên trên đồ vật") \
  X(FragmentMoth, "fragment_moth", "Fragment VI: Moths", "Mảnh truyện VI: Bướm đêm") \
  X(FragmentBridge, "fragment_bridge", "Fragment V: The dismantled bridge", "Mảnh truyện V: Cây cầu bị tháo dỡ") \
  X(FragmentOwl, "fragment_owl", "Fragment IV: The owl on the temple roof", "Mảnh truyện IV: Con cú trên mái đền") \
  X(RestCampPlan, "rest_camp_plan", "Rest camp blueprint", "Bản vẽ trại nghỉ chân") \
  X(BridgePlan, "bridge_plan", "Bridge blueprint", "Bản vẽ cây cầu") \
  X(Moonstone, "moonstone", "Moonstone", "Đá mặt trăng") \
  X(ObservatoryPlan, "observatory_plan", "Observatory blueprint", "Bản vẽ đài thiên văn") \
  X(Fireflower, "fireflower", "Fireflower", "Hoa lửa") \
  X(Duskcap, "duskcap", "Duskcap", "Nấm hoàng hôn") \
  X(OwlFeather, "owl_feather", "Owl feather", "Lông cú") \
  X(LighthousePlan, "lighthouse_plan", "Lighthouse blueprint", "Bản vẽ hải đăng") \
  X(MistCrystal, "mist_crystal", "Mist crystal", "Pha lê sương") \
  X(Moonpetal, "moonpetal", "Moonpetal", "Hoa trăng") \
  X(Glowcap, "glowcap", "Glowcap", "Nấm đèn")
// clang-format on
