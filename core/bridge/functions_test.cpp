/*
 * Checks the generated function table against the contract as written out here: names in id order,
 * modes, modules and which functions can fail. Further tests compare the compile-time description
 * of each id with its run-time entry, and decode argument buffers, both spelled out by hand and
 * read from seed files. Ids follow the order of the names, so adding or removing a function shifts
 * the ids after it, and the name list, the id sets and the count 190 must change together.
 */
#include "bridge_core/functions.h"

#include "bridge_core/api.h"
#include "core/bridge/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace gornbrim::bridge {
namespace {

// The function names in id order as the interface contract lists them; the generator computes
// the ids from the names alone, so this table is the check that it orders them as specified.
constexpr std::string_view kNamesInIdOrder = R"(
access_token account_status add_habit backup_kind cancel_revoke cancel_sign_in close_store
complete_habit_reminded complete_reminded connect_answered connect_is_code connect_read connect_start
create_list create_task debug_jump_to_mist_forest debug_open_next_gate debug_pretend_day
debug_pretend_presets debug_set_pretend_day delete_contact delete_habit delete_list delete_split
delete_task devices_from_json edit_habit export_backup export_readable filter_tasks finish_revoke
finish_sign_in finish_sign_in_adding_kept focus_crafts focus_minutes_for_task focus_sessions
generate_db_key get_bank_account get_done_count get_lists get_occurrences get_overdue get_pinned_filters
get_region get_regions get_settings get_starred_tasks get_subtasks get_task get_tasks get_tasks_page
get_upcoming get_world group_add group_clear_task group_commit_accepted group_commit_pending
group_commit_refused group_create group_cursor group_encrypt group_event_bill group_event_cancel
group_event_hello group_event_name group_event_paid group_event_received group_event_rename
group_event_reply group_event_revise group_forget group_key_packages group_leave group_my_device
group_new_id group_receive group_record_own group_set_cursor group_set_task group_task habit_days
habit_tending import_backup init_app kept_data_has_content list_contacts list_edit_dto_default
list_groups list_habits list_splits move_list move_task open_store pair_approve pair_cancel
pair_new_device_receive pair_new_device_start pair_scan parse_bill parse_quick_add
passphrase_rule_report ping prepare_cancel_vault_reset prepare_change_passphrase
prepare_confirm_passphrase prepare_delete_account prepare_login prepare_recover prepare_recover_start
prepare_register prepare_reset_passphrase prepare_reset_start prepare_revoke process_widget_actions
refresh_request_json rekey_with_passphrase resolve_local_data restore run_sync save_contact
save_focus_session save_split save_tokens search_tasks set_bank_account set_habit_day
set_habit_past_day set_pinned_filters set_task_completed set_timezone settings_edit_dto_default
sign_out snooze_task snooze_task_to snoozed_due split_recent_names split_sums
stale_habit_notifications stale_notifications sync_reply task_edit_dto_default task_filter_dto_default
upcoming_reminders upcoming_reminders_with_habits update_list update_settings update_task
vietqr_payload watch_changes week_choose_expedition week_expeditions world_aim_tile world_books
world_build world_check world_check_build world_check_gate world_companion world_day_life world_deco
world_evening_story world_festival world_festival_music world_focus_finish_gain world_gate
world_gate_candidates world_habit_light_gain world_import_prototype world_keepsakes world_light_gain
world_low_water world_memories world_name_landmark world_open_gate world_pick_keepsake
world_place_deco world_receive_gift world_reveal world_reveal_many world_set_enabled
world_set_lantern_style world_story world_take_companion_gift world_today world_unknown_regions
world_week_story world_wild_place world_wilds world_year_map write_widget_snapshot
)";

// Both ends are included: range(54, 80) gives 27 ids. A from above to gives an empty list.
std::vector<int> range(int from, int to) {
  std::vector<int> ids;
  for (int id = from; id <= to; ++id) ids.push_back(id);
  return ids;
}

TEST(FunctionTable, IdsAreTheContractsIdsForAll190Names) {
  std::istringstream names{std::string(kNamesInIdOrder)};
  std::vector<std::string> expected;
  // Extraction with >> skips spaces and line breaks alike, so the wrapping of the name list has no
  // effect on the ids.
  for (std::string name; names >> name;) expected.push_back(name);
  // An ASSERT, because the loop below indexes expected up to 189 and must not run on a shorter
  // list.
  ASSERT_EQ(expected.size(), 190u);
  ASSERT_EQ(function_count, 190);
  for (int id = 1; id <= 190; ++id) {
    const FunctionInfo *info = function_info(id);
    // Stops the test here, since the next lines dereference info.
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->id, id);
    // Ids start at 1 and the vector at 0, so ping, id 102, is expected[101].
    EXPECT_EQ(info->name, expected[static_cast<std::size_t>(id - 1)]) << "id " << id;
  }
  // The ids on either side of the range, and a negative one, give null rather than a neighbouring
  // entry.
  EXPECT_EQ(function_info(0), nullptr);
  EXPECT_EQ(function_info(191), nullptr);
  EXPECT_EQ(function_info(-1), nullptr);
  // "_" sorts before the letters.
  EXPECT_LT(fn::snooze_task_to, fn::snoozed_due);
  // Ties the named constants to the same numbering as the table: ping is the 102nd name in the
  // list.
  EXPECT_EQ(fn::ping, 102);
}

TEST(FunctionTable, ModesAndModulesAreTheContracts) {
  // Only the exceptions are listed: an id in neither this set nor the next is expected to be
  // async.
  const std::set<int> sync = {11, 99, 100, 101, 102, 137, 148, 152, 163};
  const std::set<int> stream = {119, 149};
  std::map<std::string_view, std::vector<int>> modules = {
      {"account", {1,   2,   5,   6,   26,  31,  32,  33,  85,  103, 104, 105, 106, 107,
                   108, 109, 110, 111, 112, 113, 115, 116, 117, 119, 123, 132, 140}},
      {"app", {4,  7,  8,  9,  14,  15,  23,  25,  28,  37,  39,  40,  41,  42,  46,  47,  48,  49,  50,  51, 52,
               83, 91, 92, 93, 101, 118, 124, 129, 130, 133, 134, 135, 138, 139, 143, 144, 145, 146, 147, 149}},
      {"companion", {158, 183}},
      {"daylife", {159}},
      {"debug", {16, 17, 18, 19, 20}},
      {"deco", {160, 176, 181}},
      {"evening", {152, 161, 179, 186}},
      {"festival", {162, 177}},
      {"festival_music", {163}},
      {"filters", {29, 30, 43, 128, 142}},
      {"focus", {34, 35, 36, 121}},
      {"gate", {157, 165, 166, 174, 185}},
      {"groups", {10, 11, 12, 13, 21, 86, 88, 120}},
      {"habit", {3, 22, 27, 81, 82, 89, 126, 127}},
      {"health", {84, 102}},
      {"keepsake", {169, 175}},
      {"memories", {150, 151, 153, 172, 189}},
      {"pairing", {94, 95, 96, 97, 98}},
      {"places", {182}},
      {"quick_add", {100}},
      {"split", {24, 38, 90, 99, 122, 125, 136, 137, 148}},
      {"today", {184}},
      {"types", {87, 131, 141}},
      {"widget", {114, 190}},
      {"wild", {187, 188}},
      {"world", {44, 45, 53, 154, 155, 156, 164, 167, 168, 170, 171, 173, 178, 180}},
  };
  // The unbroken run from group_add (54) to group_task (80) joins the eight ids listed for groups
  // above.
  for (int id : range(54, 80)) modules["groups"].push_back(id);

  std::map<int, std::string_view> module_of;
  for (const auto &[module, ids] : modules) {
    // emplace leaves an existing entry alone and returns false in second, which catches an id
    // placed in two modules or twice in one.
    for (int id : ids) EXPECT_TRUE(module_of.emplace(id, module).second) << "id " << id << " listed twice";
  }
  // Counts distinct ids, so a new function that was given no module above is noticed here.
  ASSERT_EQ(module_of.size(), 190u);
  for (const FunctionInfo &info : function_table) {
    SCOPED_TRACE(info.name);
    // The two sets share no id, so the order of the tests does not affect the result.
    Mode mode = sync.contains(info.id) ? Mode::sync : stream.contains(info.id) ? Mode::stream : Mode::async;
    EXPECT_EQ(info.mode, mode);
    // For an id missing from the map, operator[] inserts an empty name, so the comparison fails
    // for that function instead of reading something invalid.
    EXPECT_EQ(info.module, module_of[info.id]);
  }
}

TEST(FunctionTable, OnlyTheFunctionsThatCannotFailLackAnErrorReply) {
  // Listed by name, so these entries stay valid when ids shift.
  const std::set<std::string_view> infallible = {"init_app",
                                                 "ping",
                                                 "debug_pretend_day",
                                                 "world_festival_music",
                                                 "connect_is_code",
                                                 "backup_kind",
                                                 "parse_bill",
                                                 "list_edit_dto_default",
                                                 "passphrase_rule_report",
                                                 "settings_edit_dto_default",
                                                 "task_edit_dto_default",
                                                 "task_filter_dto_default",
                                                 "world_aim_tile",
                                                 "group_new_id"};
  for (const FunctionInfo &info : function_table) {
    // Checks both directions: a listed function must not be fallible, and one left off the list
    // must be. A misspelt name therefore shows up as a mismatch on the real function.
    EXPECT_EQ(info.fallible, !infallible.contains(info.name)) << info.name;
  }
}

TEST(FunctionTable, EachIdsTypesAgreeWithItsTableEntry) {
  int seen = 0;
  for (int id = 1; id <= 190; ++id) {
    // with_function turns the run-time id into a template argument, so the body is compiled once
    // for each id, and returns whether the id is known.
    bool known = with_function(id, [&]<std::int32_t Id>() {
      using F = Function<Id>;
      // Dereferenced unchecked: this relies on each id from 1 to 190 having an entry, which the
      // first test asserts.
      const FunctionInfo &info = *function_info(Id);
      EXPECT_EQ(F::name, info.name);
      EXPECT_EQ(F::module, info.module);
      EXPECT_EQ(F::mode, info.mode);
      EXPECT_EQ(F::fallible, info.fallible);
      // The declared API function takes the decoded arguments and answers the result type, or
      // the result or an FfiError when it can fail.
      using Returned = decltype(call_api<Id>(std::declval<typename F::Args &&>()));
      using Expected = std::conditional_t<F::fallible, std::expected<typename F::Result, FfiError>, typename F::Result>;
      // Evaluated while compiling, so a declaration that disagrees with its table entry stops the
      // build instead of failing a test. call_api appears only inside decltype and is never run
      // here.
      static_assert(std::is_same_v<Returned, Expected>);
      ++seen;
    });
    EXPECT_TRUE(known);
  }
  // Counts the runs of the body, so a with_function that returned true without calling it would
  // not pass.
  EXPECT_EQ(seen, 190);
  // The callback does nothing, so the result depends on the id alone, just below and just above
  // the range.
  EXPECT_FALSE(with_function(0, []<std::int32_t>() {}));
  EXPECT_FALSE(with_function(191, []<std::int32_t>() {}));
}

TEST(FunctionTable, ArgumentsDecodeInTheDeclaredOrder) {
  // vietqr_payload: BIN, account number, amount (8 bytes), note.
  Bytes buffer = {2, 0, 0, 0, '9', '7', 1, 0, 0, 0, '1', 0x10, 0x27, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // The strings carry a four-byte little-endian length: 2 then "97", 1 then "1", and 0 for the
  // empty note. The amount has no length; its bytes 10 27 read as 0x2710, which is 10000.
  auto args = decode_arguments(buffer, buffer.size(), Function<fn::vietqr_payload>::decode);
  ASSERT_TRUE(args) << message(args.error());
  EXPECT_EQ(args->bank_bin, "97");
  EXPECT_EQ(args->bank_account, "1");
  EXPECT_EQ(args->amount, 10000);
  EXPECT_EQ(args->note, "");
  // apply hands the decoded fields to the callable in declared order. The values differ and are
  // joined with slashes, so two swapped strings would change the result.
  auto joined = Function<fn::vietqr_payload>::apply(
      [](std::string bin, std::string account, std::int64_t amount, std::string note) {
        return bin + "/" + account + "/" + std::to_string(amount) + "/" + note;
      },
      std::move(*args));
  EXPECT_EQ(joined, "97/1/10000/");

  // A function without arguments takes an empty buffer, and nothing else.
  Bytes none;
  EXPECT_TRUE(decode_arguments(none, 0, Function<fn::ping>::decode));
  Bytes one = {0};
  // Decoding must use up the whole buffer: a single byte left over is an error even though there
  // was nothing to decode.
  auto extra = decode_arguments(one, 1, Function<fn::ping>::decode);
  ASSERT_FALSE(extra);
  EXPECT_EQ(message(extra.error()), "assertion `left == right` failed\n  left: 1\n right: 0");
}

// The fuzz target's seeds are argument lists written by an encoder of their own
// (fuzz/make_seeds.py): every one decodes whole.
TEST(FunctionTable, ArgumentListsFromAnIndependentEncoderDecode) {
  set_log_sink([](LogLevel, std::string_view) {});  // the stream seed closes with nobody listening
  int seeds = 0;
  for (const auto &entry : std::filesystem::directory_iterator(testing::source_path("core/bridge/fuzz/arguments"))) {
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream in(entry.path(), std::ios::binary);
    Bytes seed{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A seed starts with three bytes ahead of the arguments. Without this check the subtraction
    // below would wrap around for a shorter file.
    ASSERT_GE(seed.size(), 3u);
    // The first two bytes form a little-endian number, reduced to 1 through 190. For example 65 00
    // is 101, and 1 + 101 % 190 gives 102, ping. The file is named after the function its bytes
    // must select.
    int id = 1 + (seed[0] | seed[1] << 8) % function_count;
    EXPECT_EQ(function_info(id)->name, entry.path().filename().string());
    std::span<const std::uint8_t> args(seed.data() + 3, seed.size() - 3);
    with_function(id, [&]<std::int32_t Id>() {
      // The full remaining length is passed, so a seed with bytes left over fails as well as one
      // that is too short.
      auto decoded = decode_arguments(args, args.size(), Function<Id>::decode);
      EXPECT_TRUE(decoded) << message(decoded.error());
    });
    ++seeds;
  }
  // Keeps the test from passing on an empty or nearly empty directory, where the loop would check
  // little or nothing.
  EXPECT_GE(seeds, 10);
  // The sink belongs to the whole process, so without this later tests would log into the silent
  // one.
  set_log_sink(nullptr);
}

}  // namespace
}  // namespace gornbrim::bridge
