// The bridge client against the real core library, which the build copies beside this program:
// start-up, synchronous, asynchronous and stream calls, a store read back through the generated
// wrappers, and every account, sync, pairing, groups, world and splits call read by the core.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>

#include "app/src/bridge/call_table.h"
#include "app/src/bridge/core_bridge.h"
#include "app/src/bridge/operations.h"
#include "tests/support/temp_dir.h"

namespace brimgorn::bridge {
namespace {

// Runs the event loop until `done` holds; gives whether it did. Bounded, not a sleep: each round
// waits for the next event (a reply, or a wake-up timer so that a missing reply ends the loop).
bool runUntil(const std::function<bool()> &done) {
  for (int round = 0; round < 400 && !done(); ++round) {
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(25);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return done();
}

template <class T>
const auto &await(const state::Future<T> &future) {
  EXPECT_TRUE(runUntil([&] { return future.isSettled(); })) << "no reply";
  return future.get();
}

FfiError ffiError(const std::function<void()> &call) {
  try {
    call();
  } catch (const FfiError &e) {
    return e;
  }
  ADD_FAILURE() << "no FfiError";
  return FfiError(ErrorCode::internal, "none");
}

template <class T>
FfiError ffiError(const state::Future<T> &future) {
  return ffiError([&] { await(future); });
}

class RealCore : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!CoreBridge::shared().isInitialised()) await(CoreBridge::shared().init());
  }
};

TEST_F(RealCore, StartsFromBesideTheProgramOnceOnly) {
  EXPECT_TRUE(CoreBridge::shared().isInitialised());
  EXPECT_THROW(await(CoreBridge::shared().init()), BridgeStateError);
  EXPECT_EQ(health::ping(), "pong");
}

TEST_F(RealCore, ParsesQuickAddAtOnce) {
  QuickAddDto parsed = quick_add::parseQuickAdd("Gọi mẹ tomorrow 9am", "2024-05-10T08:00", false, {}, {});
  EXPECT_EQ(parsed.title, QString::fromUtf8("Gọi mẹ"));
  EXPECT_EQ(parsed.date, "2024-05-11");
  EXPECT_EQ(parsed.time, "09:00");
  ASSERT_FALSE(parsed.chips.isEmpty());
  // Chip offsets count UTF-16 units, so they index the QString directly.
  QString typed = QString::fromUtf8("Gọi mẹ tomorrow 9am");
  const QuickAddChipDto &first = parsed.chips.front();
  EXPECT_EQ(typed.mid(static_cast<qsizetype>(first.start), static_cast<qsizetype>(first.end - first.start)),
            "tomorrow");

  FfiError refused = ffiError([] { quick_add::parseQuickAdd("x", "2024-05-10 08:00", false, {}, {}); });
  EXPECT_EQ(refused.code(), ErrorCode::invalid);
}

TEST_F(RealCore, AStreamWhoseCallFailsStillEnds) {
  (void)await(app::closeStore());
  Stream<ChangeDto> changes = app::watchChanges();  // no store: the call fails, the core closes the stream
  bool done = false;
  changes.listen([](const ChangeDto &) {}, {}, [&] { done = true; });
  EXPECT_TRUE(runUntil([&] { return done; }));
}

// Each unbuilt function decodes its arguments strictly before it answers that it is not
// available, so a wrong id, mode or argument layout would come back as a decoding panic instead.
// When a function is built, its row here changes to its real answer.
TEST_F(RealCore, EveryAccountGroupWorldAndSplitCallIsReadWholeByTheCore) {
  const std::set<std::string> cannot_fail = {"connect_is_code", "group_new_id",         "parse_bill",
                                             "world_aim_tile",  "world_festival_music", "debug_pretend_day"};
  // The functions built so far, with their answer to their row while no store is open (none: a
  // value). A built stream function that fails has closed its stream before its refusal comes,
  // so the stream just ends and the refusal is only logged.
  const FfiError not_open(ErrorCode::notOpen, "store is not open");
  const FfiError malformed(ErrorCode::invalid, "malformed server response");
  const FfiError refused(ErrorCode::invalid, "passphrase needs 7 characters and a special character");
  const FfiError unknown_building(ErrorCode::invalid, "unknown building");
  const FfiError tools_off(ErrorCode::invalid, "developer tools are off");
  const FfiError not_a_code(ErrorCode::invalid, "not a connection code");
  const std::map<std::string, std::optional<FfiError>> built = {
      {"access_token", not_open},
      {"account_status", not_open},
      {"cancel_revoke", not_open},
      {"cancel_sign_in", std::nullopt},
      {"connect_answered", not_a_code},
      {"connect_is_code", std::nullopt},  // false: the prefix is not this system's
      {"connect_read", not_a_code},
      {"connect_start", not_open},
      {"delete_contact", not_open},
      {"delete_split", not_open},
      {"devices_from_json", malformed},
      {"finish_revoke", not_open},
      {"finish_sign_in", malformed},
      {"finish_sign_in_adding_kept", malformed},
      {"get_bank_account", not_open},
      {"get_region", not_open},
      {"get_regions", not_open},
      {"get_world", not_open},
      {"group_add", not_open},
      {"group_clear_task", not_open},
      {"group_commit_accepted", not_open},
      {"group_commit_pending", not_open},
      {"group_commit_refused", not_open},
      {"group_create", not_open},
      {"group_cursor", not_open},
      {"group_encrypt", not_open},
      // the bill's second debt is the payer's own, which no valid bill holds
      {"group_event_bill", FfiError(ErrorCode::invalid, "debt.person is out of range")},
      {"group_event_cancel", std::nullopt},
      {"group_event_hello", std::nullopt},
      {"group_event_name", std::nullopt},
      {"group_event_paid", std::nullopt},
      {"group_event_received", std::nullopt},
      {"group_event_rename", std::nullopt},
      {"group_event_reply", std::nullopt},
      {"group_event_revise", FfiError(ErrorCode::invalid, "amount is out of range")},  // -125000
      {"group_forget", not_open},
      {"group_key_packages", not_open},
      {"group_leave", not_open},
      {"group_my_device", not_open},
      {"group_new_id", std::nullopt},
      {"group_receive", not_open},
      {"group_record_own", not_open},
      {"group_set_cursor", not_open},
      {"group_set_task", not_open},
      {"group_task", not_open},
      {"kept_data_has_content", not_open},
      {"list_contacts", not_open},
      {"list_groups", not_open},
      {"list_splits", not_open},
      {"pair_approve", malformed},
      {"pair_cancel", std::nullopt},
      {"pair_new_device_receive", malformed},
      {"pair_new_device_start", std::nullopt},
      {"pair_scan", FfiError(ErrorCode::invalid, "not a pairing code")},
      {"parse_bill", std::nullopt},
      {"prepare_cancel_vault_reset", not_open},
      {"prepare_change_passphrase", refused},
      {"prepare_confirm_passphrase", malformed},
      {"prepare_delete_account", malformed},
      {"prepare_login", malformed},
      {"prepare_recover", refused},
      {"prepare_recover_start", FfiError(ErrorCode::invalid, "crypto: recovery key is malformed or mistyped")},
      {"prepare_register", refused},
      {"prepare_reset_passphrase", refused},
      {"prepare_reset_start", not_open},
      {"prepare_revoke", malformed},
      {"refresh_request_json", not_open},
      {"rekey_with_passphrase", malformed},
      {"resolve_local_data", not_open},
      {"run_sync", std::nullopt},  // the stream comes back; its failure ends it
      {"save_contact", not_open},
      {"save_split", not_open},
      {"save_tokens", malformed},
      {"set_bank_account", not_open},
      {"sign_out", not_open},
      {"split_recent_names", not_open},
      {"split_sums", std::nullopt},
      {"sync_reply", FfiError(ErrorCode::invalid, "no sync running")},
      {"vietqr_payload", std::nullopt},
      {"world_aim_tile", std::nullopt},
      {"world_build", unknown_building},  // "well" is a landmark
      {"world_check", not_open},
      {"world_check_build", unknown_building},
      {"world_check_gate", not_open},
      {"world_day_life", not_open},
      {"world_evening_story", not_open},
      {"world_focus_finish_gain", not_open},
      {"world_gate", not_open},
      {"world_gate_candidates", not_open},
      {"world_habit_light_gain", not_open},
      {"world_import_prototype", not_open},
      {"world_light_gain", not_open},
      {"world_low_water", not_open},
      {"world_name_landmark", not_open},
      {"world_open_gate", not_open},
      {"world_reveal", not_open},
      {"world_reveal_many", not_open},
      {"world_set_enabled", not_open},
      {"world_story", not_open},
      {"world_today", not_open},
      {"world_unknown_regions", not_open},
      {"world_week_story", not_open},
      // the world's keepsakes, companion, camp, wild boards, memories, festivals, developer tools
      {"debug_jump_to_mist_forest", tools_off},
      {"debug_open_next_gate", tools_off},
      {"debug_pretend_day", std::nullopt},
      {"debug_pretend_presets", tools_off},
      {"debug_set_pretend_day", tools_off},
      {"world_companion", not_open},
      {"world_deco", not_open},
      {"week_choose_expedition", not_open},
      {"week_expeditions", not_open},
      {"world_books", not_open},
      {"world_festival", not_open},
      {"world_festival_music", std::nullopt},
      {"world_keepsakes", not_open},
      {"world_memories", not_open},
      {"world_pick_keepsake", not_open},
      {"world_place_deco", not_open},
      {"world_receive_gift", not_open},
      {"world_set_lantern_style", not_open},
      {"world_take_companion_gift", not_open},
      {"world_wild_place", not_open},
      {"world_wilds", not_open},
      {"world_year_map", not_open},
  };
  (void)await(app::closeStore());
  for (const call_table::Row &row : call_table::rows()) {
    SCOPED_TRACE(row.name);
    call_table::Outcome outcome = row.call();
    ASSERT_TRUE(runUntil([&] { return outcome.settled(); })) << "no answer";
    // A synchronous call fails at once; one that succeeds returns its value.
    EXPECT_EQ(outcome.raisedAtOnce(), outcome.mode() == call_table::Mode::sync && outcome.error() != nullptr);
    QString unavailable = QString::fromUtf8(row.name) + " is not available in this build";
    auto real = built.find(row.name);
    try {
      if (outcome.error()) std::rethrow_exception(outcome.error());
      EXPECT_TRUE(real != built.end() && !real->second) << "a value";
    } catch (const FfiError &e) {
      EXPECT_FALSE(cannot_fail.contains(row.name));
      EXPECT_EQ(e, real != built.end() ? real->second.value_or(FfiError(ErrorCode::internal, "a value"))
                                       : FfiError(ErrorCode::internal, unavailable));
    } catch (const CorePanic &e) {
      EXPECT_TRUE(cannot_fail.contains(row.name)) << e.what();
      EXPECT_EQ(e.text(), unavailable);
    } catch (const std::exception &e) {
      ADD_FAILURE() << e.what();
    }
  }
}

TEST_F(RealCore, OpensAStoreAndReadsBackAListAndItsTasks) {
  gornbrim::testing::TempDir dir;
  SecretBytes key = await(app::generateDbKey());
  ASSERT_EQ(key.size(), 32u);
  EXPECT_EQ(ffiError(app::getLists()).code(), ErrorCode::notOpen);
  await(app::openStore(QString::fromStdString((dir / "planner.db").string()), key, "Asia/Ho_Chi_Minh"));

  Stream<ChangeDto> changes = app::watchChanges();
  ListDto list = await(app::createList("Errands"));
  EXPECT_EQ(list.name, "Errands");

  // Kept until a listener comes.
  ASSERT_TRUE(runUntil([&] { return changes.buffered() > 0; }));
  std::vector<ChangeDto> seen;
  changes.listen([&](const ChangeDto &c) { seen.push_back(c); });
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(seen.front().lists);

  TaskDto task = await(app::createTask(list.id, "Buy milk"));
  EXPECT_EQ(task.listId, list.id);
  EXPECT_EQ(task.parentId, std::nullopt);
  EXPECT_FALSE(task.done);
  TaskDto sub = await(app::createTask(list.id, "Oat milk", task.id));
  EXPECT_EQ(sub.parentId, task.id);

  QList<TaskDto> tasks = await(app::getTasks(list.id));
  ASSERT_EQ(tasks.size(), 1);
  EXPECT_EQ(tasks[0].title, "Buy milk");
  EXPECT_EQ(tasks[0].subtaskCount, 1u);

  TaskEditDto edit;
  edit.due = DueDto{.date = "2024-05-11", .time = "09:00", .timezone = "Asia/Ho_Chi_Minh"};
  edit.reminders = QList<std::int32_t>{0, -30};
  (void)await(app::updateTask(task.id, edit));
  TaskDto read = await(app::getTask(task.id));
  ASSERT_TRUE(read.due.has_value());
  EXPECT_EQ(read.due->timezone, "Asia/Ho_Chi_Minh");
  EXPECT_EQ(read.reminders, (QList<std::int32_t>{0, -30}));
  EXPECT_EQ(read.dueAt, 1715392800000);  // 09:00 at UTC+7

  QList<ListDto> lists = await(app::getLists());
  auto found = std::find_if(lists.begin(), lists.end(), [&](const ListDto &l) { return l.id == list.id; });
  ASSERT_NE(found, lists.end());
  EXPECT_EQ(found->openCount, 1u);

  EXPECT_EQ(ffiError(app::getTask("00000000-0000-4000-8000-000000000000")).code(), ErrorCode::notFound);
  EXPECT_EQ(ffiError(app::getTask("nope")).code(), ErrorCode::invalid);

  ASSERT_TRUE(runUntil([&] { return seen.size() >= 3; }));
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const ChangeDto &c) { return c.tasks; }));
  (void)await(app::closeStore());
}

}  // namespace
}  // namespace brimgorn::bridge
