/*
 * Holds a fixed table of calls into the core, each with its id, its name and a closure that makes
 * the call. The constants and small helpers at the top supply the arguments, and the ROW macro
 * wraps each call so that neither it nor its arguments are evaluated until the row is invoked.
 * Outcome::of then runs the call and records a value, a throw, a future or a stream in the same
 * form. Rows share arguments but never results: no row reads what an earlier one returned.
 */
#include "app/src/bridge/call_table.h"

#include "app/src/bridge/core_bridge.h"
#include "app/src/bridge/operations.h"

namespace brimgorn::bridge::call_table {
namespace {

// A constant in place of the clock, so the rows that take a time send the same argument on every
// run.
constexpr std::int64_t now = 1715392800000;
// Goes with the passphrase in the rows that sign in, confirm, change, revoke, rekey, delete the
// account or approve a pairing. The closures read this and the other strings here when they run,
// not when the table is built, so a row must not be called before this file's static objects are
// initialised.
const QString prelogin = R"({"salt":"c2FsdA","kdf":{"m":65536,"t":3,"p":4}})";
// Goes to the rows that recover, revoke and rekey, next to a recovery key, a passphrase or both.
const QString wrapped = R"({"wrapped":"a2V5cw","nonce":"bm9uY2U"})";
// Serves wherever a row needs an id of this form, so deleteContact and saveContact get it too, not
// only the calls about tasks.
const QString taskId = "7d444840-9dc0-41d0-a6c3-9b9d8b6b5a10";
// The group task rows append ":device-binh" to this, which makes one key out of a split and a
// device.
const QString splitId = "0b1c7d2e-4f5a-4b6c-8d7e-9f0a1b2c3d4e";
const QString groupId = "group-4b6c8d7e";
// Dates travel as year-month-day text. The bill and the first debt task use this same day.
const QString day = "2024-05-10";

// Reads the literal as UTF-8, which matters for the new passphrase with its Vietnamese letters.
// Each use builds its own SecretText, so no two rows share one.
SecretText secret(const char *text) { return SecretText(QString::fromUtf8(text)); }
// The two days just before the fixed day, the 8th and 9th against the 10th, in rising order.
QList<QString> simulated() { return {"2024-05-08", "2024-05-09"}; }
QList<QString> devices() { return {"device-an", "device-binh"}; }
QList<QString> finds() { return {"shell", "feather"}; }
// The second tile's x of 300 is more than one byte can hold, so a coordinate cut down to a byte
// would show.
QList<TileDto> tiles() { return {TileDto{.x = 5, .y = 16}, TileDto{.x = 300, .y = 2}}; }
// Looks the shared bridge up on each use and keeps no reference, so a row works with the instance
// that is shared when it runs.
CoreBridgeApi &api() { return CoreBridge::shared().api(); }

// A split whose figures add up: items of 130000 and 10000, plus 11200 VAT, less the 5000 discount,
// give the billTotal of 146200. Person numbers count from 0 in the order of people, so 1 is Bình.
// His plain share of the items is 65000 + 10000 = 75000; the debt of 80600 is a set figure, marked
// adjusted. The two debts differ on purpose of coverage: one is open and has a task id, the other
// is settled and has none. Keep the sums and both cases when changing a number.
SplitDto bill() {
  return SplitDto{
      .id = splitId,
      .title = QString::fromUtf8("Phở Thìn"),
      .date = day,
      .people = {{.name = "An", .me = true}, {.name = QString::fromUtf8("Bình"), .me = false}},
      .payer = 0,
      .items = {{.name = QString::fromUtf8("Phở bò"),
                 .qty = 2,
                 .amount = 130000,
                 .shares = {{.person = 0, .units = 1}, {.person = 1, .units = 1}},
                 .uncertain = false},
                {.name = "Quẩy", .qty = 1, .amount = 10000, .shares = {{.person = 1, .units = 1}}, .uncertain = true}},
      .vat = 11200,
      .service = 0,
      .discount = 5000,
      .billTotal = 146200,
      .debts = {{.person = 1, .amount = 80600, .adjusted = true, .taskId = taskId, .state = DebtStateDto::open},
                {.person = 0, .amount = 0, .adjusted = false, .taskId = std::nullopt, .state = DebtStateDto::settled}}};
}

// Matches the debts of bill(), with which it is saved: the first title repeats Bình's 80600. One
// task has a due date and the other has none, so both forms of the optional are sent.
QList<DebtTaskDto> debtTasks() {
  return {{.person = 1, .title = QString::fromUtf8("Bình owes 80,600 đ"), .notes = "Phở", .due = day},
          {.person = 0, .title = "Settle up", .notes = "", .due = std::nullopt}};
}

// Two lines that agree with bill(): 2 x 65.000 is the first item's 130000, and 146.200 is the
// total, the dot parting the thousands. Positions and sizes are fractions between 0 and 1, and
// conf is a float while the others are written as doubles.
QList<OcrLineDto> receiptLines() {
  return {{.text = QString::fromUtf8("Phở bò 2 x 65.000"), .x = 0.1, .y = 0.2, .w = 0.6, .h = 0.04, .conf = 0.93f},
          {.text = QString::fromUtf8("TỔNG CỘNG 146.200"), .x = 0.1, .y = 0.8, .w = 0.7, .h = 0.05, .conf = 0.88f}};
}

}  // namespace

// Takes id and name from the same word, so they can't drift apart: ROW(pair_cancel, ...) gives
// fn::pair_cancel and "pair_cancel". The call is variadic because braces don't shield commas from
// the preprocessor, and an argument such as TileDto{.x = 5, .y = 6} inside bare braces would
// otherwise be split. The outer lambda puts the work off until the row is called. The inner one
// hands Outcome::of something to run inside its try block, so a throw while the arguments are
// built is caught as well. Returning the expression also works for calls that give void.
#define ROW(function, ...)                                                          \
  Row {                                                                             \
    fn::function, #function, [] { return Outcome::of([] { return __VA_ARGS__; }); } \
  }

// Some arguments are picked to expose a wrong width or sign. The request number of sync_reply ends
// in FFFE and would read as -2 if taken as signed, the 1LL << 40 of group_receive doesn't fit in
// 32 bits, and group_set_cursor and group_event_revise send negative numbers. Byte arrays are
// given with their length because they may start with a zero byte, which would otherwise end the
// literal: "\x00MLS\xff" has to arrive as 5 bytes. A new row needs its entry in fn under exactly
// the name given to ROW.
const std::vector<Row> &rows() {
  static const std::vector<Row> all = {
      // accounts and sync
      ROW(access_token, account::accessToken()),
      ROW(account_status, account::accountStatus()),
      ROW(cancel_revoke, account::cancelRevoke()),
      ROW(cancel_sign_in, account::cancelSignIn()),
      ROW(devices_from_json, account::devicesFromJson(R"({"devices":[{"id":"d1"},{"id":"d2"}]})")),
      ROW(finish_revoke, account::finishRevoke()),
      ROW(finish_sign_in, account::finishSignIn("https://sync.example.org", R"({"access":"a","refresh":"r"})")),
      ROW(finish_sign_in_adding_kept,
          account::finishSignInAddingKept("https://sync.example.org", R"({"access":"a","refresh":"r"})")),
      ROW(kept_data_has_content, account::keptDataHasContent()),
      ROW(prepare_cancel_vault_reset, account::prepareCancelVaultReset(now)),
      ROW(prepare_change_passphrase,
          account::prepareChangePassphrase(secret("old horse battery"), prelogin, secret("mới ngựa pin"))),
      ROW(prepare_confirm_passphrase, account::prepareConfirmPassphrase(secret("old horse battery"), prelogin)),
      ROW(prepare_delete_account, account::prepareDeleteAccount(secret("old horse battery"), prelogin)),
      ROW(prepare_login, account::prepareLogin("an@example.org", secret("old horse battery"), prelogin)),
      ROW(prepare_recover, account::prepareRecover(secret("ABCD-EFGH-JKLM"), wrapped, secret("mới ngựa pin"))),
      ROW(prepare_recover_start, account::prepareRecoverStart("an@example.org", secret("ABCD-EFGH-JKLM"))),
      ROW(prepare_register, account::prepareRegister("an@example.org", secret("old horse battery"), "042917")),
      ROW(prepare_reset_passphrase, account::prepareResetPassphrase("042917", secret("mới ngựa pin"), now)),
      ROW(prepare_reset_start, account::prepareResetStart(now)),
      ROW(prepare_revoke,
          account::prepareRevoke(secret("old horse battery"), secret("ABCD-EFGH-JKLM"), prelogin, wrapped)),
      ROW(refresh_request_json, account::refreshRequestJson(now)),
      ROW(rekey_with_passphrase, account::rekeyWithPassphrase(secret("old horse battery"), prelogin, wrapped)),
      ROW(resolve_local_data, account::resolveLocalData(true)),
      ROW(run_sync, account::runSync()),
      ROW(save_tokens, account::saveTokens(R"({"access":"a","refresh":"r","expires":3600})")),
      ROW(sign_out, account::signOut(true)),
      ROW(sync_reply, account::syncReply(0xFFFF'FFFF'FFFF'FFFEull, 409, R"({"cursor":12})")),
      // pairing
      ROW(pair_approve, api().pairApprove(secret("old horse battery"), prelogin)),
      ROW(pair_cancel, pairing::pairCancel()),
      ROW(pair_new_device_receive, pairing::pairNewDeviceReceive(R"({"messages":[]})", now)),
      ROW(pair_new_device_start, pairing::pairNewDeviceStart()),
      ROW(pair_scan, api().pairScan("gornbrim-pair:AAECAw")),
      // groups and contacts
      ROW(connect_answered, groups::connectAnswered("card-an", "answer-binh")),
      ROW(connect_is_code, groups::connectIsCode("gornbrim-connect:AAECAw")),
      ROW(connect_read, groups::connectRead("card-binh")),
      ROW(connect_start, groups::connectStart(QString::fromUtf8("Bình"))),
      ROW(delete_contact, groups::deleteContact(taskId)),
      ROW(group_add, groups::groupAdd(groupId, {QByteArray("\x00\x01\x02", 3), QByteArray("\xff\xfe", 2)}, devices())),
      ROW(group_clear_task, groups::groupClearTask(splitId + ":device-binh")),
      ROW(group_commit_accepted, groups::groupCommitAccepted(groupId)),
      ROW(group_commit_pending, groups::groupCommitPending(groupId)),
      ROW(group_commit_refused, groups::groupCommitRefused(groupId)),
      ROW(group_create, groups::groupCreate(groupId)),
      ROW(group_cursor, groups::groupCursor()),
      ROW(group_encrypt, groups::groupEncrypt(groupId, R"({"type":"hello","name":"An"})")),
      ROW(group_event_bill, groups::groupEventBill(bill(), devices())),
      ROW(group_event_cancel, groups::groupEventCancel(splitId, "device-binh")),
      ROW(group_event_hello, groups::groupEventHello("An")),
      ROW(group_event_name, groups::groupEventName(QString::fromUtf8("Nhà trọ"))),
      ROW(group_event_paid, groups::groupEventPaid(splitId)),
      ROW(group_event_received, groups::groupEventReceived(splitId, "device-binh")),
      ROW(group_event_rename, api().groupEventRename(splitId, "Lunch")),
      ROW(group_event_reply, groups::groupEventReply(splitId, 3, true, "ok")),
      ROW(group_event_revise, groups::groupEventRevise(splitId, "device-binh", -125000)),
      ROW(group_forget, groups::groupForget(groupId, now)),
      ROW(group_key_packages, groups::groupKeyPackages()),
      ROW(group_leave, groups::groupLeave(groupId)),
      ROW(group_my_device, groups::groupMyDevice()),
      ROW(group_new_id, groups::groupNewId()),
      ROW(group_receive, groups::groupReceive(1LL << 40, groupId, "device-binh", true, QByteArray("\x00MLS\xff", 5))),
      ROW(group_record_own, groups::groupRecordOwn(groupId, 41, R"({"type":"paid"})")),
      ROW(group_set_cursor, groups::groupSetCursor(-1)),
      ROW(group_set_task, groups::groupSetTask(splitId + ":device-binh", taskId)),
      ROW(group_task, groups::groupTask(splitId + ":device-binh")),
      ROW(list_contacts, groups::listContacts()),
      ROW(list_groups, groups::listGroups()),
      ROW(save_contact, groups::saveContact(QString::fromUtf8("Bình"), "device-binh", "key-binh", taskId)),
      // the world
      ROW(get_region, world::getRegion(std::nullopt)),
      ROW(get_regions, world::getRegions()),
      ROW(get_world, world::getWorld(simulated(), "two")),
      ROW(world_build, world::worldBuild("well", simulated(), std::nullopt)),
      ROW(world_check, api().worldCheck(5, 16, tiles(), simulated(), "one")),
      ROW(world_check_build, api().worldCheckBuild("well", simulated(), std::nullopt)),
      ROW(world_focus_finish_gain, world::worldFocusFinishGain(taskId, day, 25)),
      ROW(world_habit_light_gain, world::worldHabitLightGain(taskId, day, simulated())),
      ROW(world_import_prototype, world::worldImportPrototype(tiles(), finds(), {"well", "hut"}, "Old Pillar")),
      ROW(world_light_gain, world::worldLightGain(taskId, simulated())),
      ROW(world_low_water, world::worldLowWater()),
      ROW(world_name_landmark, api().worldNameLandmark("pillar", "Old Pillar", "one")),
      ROW(world_reveal, world::worldReveal(7, 300, simulated(), "one")),
      ROW(world_set_enabled, world::worldSetEnabled(false)),
      ROW(world_check_gate, api().worldCheckGate(taskId, std::nullopt)),
      ROW(world_gate, gate::worldGate("one")),
      ROW(world_gate_candidates, gate::worldGateCandidates(std::nullopt)),
      ROW(world_open_gate, gate::worldOpenGate(taskId, "one")),
      ROW(world_unknown_regions, gate::worldUnknownRegions()),
      ROW(world_deco, deco::worldDeco(std::nullopt)),
      ROW(world_place_deco,
          deco::worldPlaceDeco("slot-2", DecoItemDto{.kind = DecoKindDto::kept, .region = "one", .id = "lantern"},
                               "one")),
      ROW(world_set_lantern_style, deco::worldSetLanternStyle("paper", std::nullopt)),
      ROW(world_wild_place, wild::worldWildPlace("marsh", 3, 4, 2, day)),
      ROW(world_wilds, wild::worldWilds(day)),
      ROW(world_keepsakes, keepsake::worldKeepsakes("one")),
      ROW(world_pick_keepsake, keepsake::worldPickKeepsake(TileDto{.x = 5, .y = 6}, std::nullopt)),
      ROW(world_companion, companion::worldCompanion(simulated())),
      ROW(world_take_companion_gift, companion::worldTakeCompanionGift()),
      ROW(world_festival, festival::worldFestival(simulated())),
      ROW(world_receive_gift, festival::worldReceiveGift("one", simulated())),
      ROW(world_festival_music, festival_music::worldFestivalMusic("2025-01-29")),
      ROW(world_aim_tile, evening::worldAimTile(AimDto::west)),
      ROW(world_evening_story, evening::worldEveningStory("2024-05-03", 12, finds(), simulated())),
      ROW(world_reveal_many, evening::worldRevealMany(TileDto{.x = 0, .y = 16}, simulated())),
      ROW(world_week_story, evening::worldWeekStory(day, 40, finds(), simulated())),
      ROW(world_story, places::worldStory(simulated())),
      ROW(world_today, today::worldToday(simulated())),
      ROW(world_day_life, daylife::worldDayLife("one")),
      ROW(week_choose_expedition, memories::weekChooseExpedition(day, "lantern")),
      ROW(week_expeditions, memories::weekExpeditions(day)),
      ROW(world_books, memories::worldBooks()),
      ROW(world_memories, memories::worldMemories()),
      ROW(world_year_map, api().worldYearMap()),
      ROW(debug_jump_to_mist_forest, debug::debugJumpToMistForest()),
      ROW(debug_open_next_gate, debug::debugOpenNextGate()),
      ROW(debug_pretend_day, api().debugPretendDay()),
      ROW(debug_pretend_presets, debug::debugPretendPresets()),
      ROW(debug_set_pretend_day, debug::debugSetPretendDay("2024-02-10", true)),
      // splits
      ROW(delete_split, split::deleteSplit(splitId)),
      ROW(get_bank_account, split::getBankAccount()),
      ROW(list_splits, split::listSplits()),
      ROW(parse_bill, split::parseBill(receiptLines())),
      ROW(save_split, split::saveSplit(bill(), "Debts", debtTasks())),
      ROW(set_bank_account, split::setBankAccount(BankAccountDto{.bankBin = "970436", .bankAccount = "0011004455667"})),
      ROW(split_recent_names, split::splitRecentNames()),
      ROW(split_sums, split::splitSums(bill())),
      ROW(vietqr_payload, split::vietqrPayload("970436", "0011004455667", 150000, QString::fromUtf8("Phở Thìn"))),
  };
  // The vector is built on the first call and lives until the program ends, so callers may keep
  // the reference. Building it calls nothing in the core.
  return all;
}

#undef ROW

}  // namespace brimgorn::bridge::call_table
