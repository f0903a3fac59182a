// Module app's store, list and settings functions, through the shipped library as the
// interface layer calls them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/storage/completion.h"
#include "core/storage/db.h"
#include "core/storage/store.h"
#include "core/storage/tasks.h"
#include "tests/support/bridge_harness.h"
#include "tests/support/hex.h"
#include "tests/support/temp_dir.h"

namespace gornbrim::testing {
namespace {

namespace fn = bridge::fn;
using bridge::ChangeDto;
using bridge::ErrorCode;
using bridge::ListDto;
using bridge::PositionDto;
using bridge::PositionKind;
using bridge::SecretBytes;
using bridge::SettingsDto;
using bridge::SettingsEditDto;
using bridge::ThemeDto;

CoreLibrary &core() { return CoreLibrary::shipped(); }

constexpr std::uint8_t key_fill = 0x42;

// Size and fill can both be varied, so a test can make a key of the wrong length or a wrong key of
// the right length.
SecretBytes key_of(std::size_t size, std::uint8_t fill = key_fill) {
  return SecretBytes(std::vector<std::uint8_t>(size, fill));
}

const FfiError not_open = FfiError::of(ErrorCode::notOpen, "store is not open");

// The order counts. A new list takes the entry at the number of live lists before it, modulo 9.
constexpr std::array<std::string_view, 9> palette = {"#4F7CFF", "#E5484D", "#F76B15", "#FFC53D", "#30A46C",
                                                     "#12A594", "#8E4EC6", "#D6409F", "#8D8D8D"};

// The library holds one open store across tests, so each test closes it at both ends. Closing is
// accepted with nothing open, so a test may also close the store itself.
class App : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(core().call<fn::close_store>().ok()); }
  void TearDown() override { EXPECT_TRUE(core().call<fn::close_store>().ok()); }

  // Returns the reply, because refused opens are part of what is tested here. The path is a
  // parameter since some tests switch between several files.
  Reply<void> open(const std::filesystem::path &path, SecretBytes key = key_of(32), std::string zone = "UTC") {
    return core().call<fn::open_store>({.path = path.string(), .key = std::move(key), .zone = std::move(zone)});
  }
  ListDto create_list(std::string name, std::optional<std::string> kind = std::nullopt) {
    return core().call<fn::create_list>({.name = std::move(name), .kind = std::move(kind)}).value();
  }
  std::vector<ListDto> lists() { return core().call<fn::get_lists>().value(); }

  TempDir dir;
};

// Each call that is wrong in two ways shows which check comes first. The week start is checked
// without a store, while zone names and list ids are not looked at until one is open.
TEST_F(App, DataFunctionsBeforeAnyOpenAnswerNotOpen) {
  EXPECT_EQ(core().call<fn::get_lists>().error(), not_open);
  EXPECT_EQ(core().call<fn::get_settings>().error(), not_open);
  EXPECT_EQ(core().call<fn::create_list>({.name = "Home"}).error(), not_open);
  EXPECT_EQ(core().call<fn::set_timezone>({.zone = "Not/AZone"}).error(), not_open) << "the name is not examined";
  EXPECT_EQ(core().call<fn::update_list>({.list_id = "nope"}).error(), not_open) << "the store comes before the id";
  EXPECT_EQ(core().call<fn::update_settings>({.edit = {.weekStart = 8}}).error(),
            FfiError::of(ErrorCode::invalid, "week_start must be 1 to 7"))
      << "the week start comes before the store";
  // A refused watch still hands back a stream. That stream must be closed, or a reader would wait
  // on it for items that cannot come.
  auto stream = core().open_stream<fn::watch_changes>();
  EXPECT_EQ(stream.started.error(), not_open);
  EXPECT_TRUE(stream.next().closed());
  EXPECT_TRUE(core().call<fn::close_store>().ok()) << "closing nothing is fine";
}

TEST_F(App, ClosingTheStoreLeavesItsFileWholeWithoutALog) {
  const std::filesystem::path path = dir / "planner.db";
  ASSERT_TRUE(open(path).ok());
  create_list("Kept");
  // Confirms that the write went through a write-ahead log, so that its absence after closing
  // means something.
  ASSERT_TRUE(std::filesystem::exists(path.string() + "-wal"));
  ASSERT_TRUE(core().call<fn::close_store>().ok());
  // SQLite folds the log into the database and removes both side files when the last connection
  // closes. A connection that outlived close_store would leave them behind.
  EXPECT_FALSE(std::filesystem::exists(path.string() + "-wal"));
  EXPECT_FALSE(std::filesystem::exists(path.string() + "-shm"));
  ASSERT_TRUE(open(path).ok());
  ASSERT_EQ(lists().size(), 1u);
  EXPECT_EQ(lists()[0].name, "Kept");
}

TEST_F(App, OpensOnlyWithAKeyOfThirtyTwoBytesAndTheRightOne) {
  std::filesystem::path path = dir / "planner.db";
  // One byte too few, one too many and none. The length is checked before the file is touched, so
  // none of them may leave a file at the path.
  for (std::size_t size : {31u, 33u, 0u}) {
    EXPECT_EQ(open(path, key_of(size)).error(), FfiError::of(ErrorCode::invalid, "database key must be 32 bytes"))
        << size;
    EXPECT_FALSE(std::filesystem::exists(path)) << "no file for a key of " << size << " bytes";
  }
  ASSERT_TRUE(open(path).ok());
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(core().call<fn::get_settings>().value(),
            (SettingsDto{.theme = ThemeDto::system, .weekStart = 1, .defaultReminderMinutes = 540}));
  EXPECT_TRUE(lists().empty());
  // Marks this store, so the loop below can tell that the one still answering after a refused open
  // is the one opened here.
  create_list("Home");

  // A failed open leaves the store held before in use.
  const FfiError wrong_key =
      FfiError::of(ErrorCode::wrongKey, "database key is wrong or the file is not a Gornbrim database");
  // The stream is a temporary that ends with this statement, so the text is written and the file
  // closed before the library tries to open it.
  std::ofstream(dir / "notes.txt") << "not a database, just some words that fill more than a header would";
  // Covers a real database with another key and a foreign file with the usual key. Both give the
  // same error, so a caller cannot tell the two cases apart.
  for (const std::filesystem::path &other : {path, dir / "notes.txt"}) {
    Reply<void> refused = other == path ? open(path, key_of(32, 0x43)) : open(other);
    EXPECT_EQ(refused.error(), wrong_key) << other;
    EXPECT_EQ(static_cast<std::int32_t>(refused.error().code), 1) << "the code the interface layer acts on";
    EXPECT_EQ(lists().size(), 1u);
  }
}

// Goes from a.db to b.db and back without closing in between. A change stream belongs to the store
// it was opened on, so each switch has to end the stream of the store it replaces.
TEST_F(App, ASecondOpenReplacesTheFirstAndCloseEmptiesTheHandle) {
  ASSERT_TRUE(open(dir / "a.db").ok());
  create_list("In a");
  auto watching_a = core().open_stream<fn::watch_changes>();
  ASSERT_TRUE(watching_a.started.ok());

  ASSERT_TRUE(open(dir / "b.db").ok());
  EXPECT_TRUE(watching_a.next().closed()) << "the replaced store went, and its stream with it";
  EXPECT_TRUE(lists().empty());
  auto watching_b = core().open_stream<fn::watch_changes>();
  ASSERT_TRUE(watching_b.started.ok());

  ASSERT_TRUE(open(dir / "a.db").ok());
  EXPECT_TRUE(watching_b.next().closed());
  ASSERT_EQ(lists().size(), 1u);
  EXPECT_EQ(lists()[0].name, "In a");
  // Reading the list alone would not show that the file can still be written after the switch
  // back.
  create_list("Again in a");
  EXPECT_EQ(lists().size(), 2u) << "the store that replaced one on its own file writes";

  auto watching = core().open_stream<fn::watch_changes>();
  ASSERT_TRUE(core().call<fn::close_store>().ok());
  EXPECT_TRUE(watching.next().closed());
  EXPECT_EQ(core().call<fn::get_lists>().error(), not_open);
}

TEST_F(App, AnUnknownZoneOpensAsUtcAndOnlyANewZonePublishes) {
  // Opening falls back to UTC for a name it does not know, whereas set_timezone below refuses the
  // same name.
  ASSERT_TRUE(open(dir / "planner.db", key_of(32), "Mars/Olympus_Mons").ok());
  auto changes = core().open_stream<fn::watch_changes>();
  ASSERT_TRUE(changes.started.ok());
  // Nothing may be published here, as the fallback already made UTC the zone. Had the unknown name
  // been kept, this call would count as a change.
  ASSERT_TRUE(core().call<fn::set_timezone>({.zone = "UTC"}).ok());
  EXPECT_EQ(core().call<fn::set_timezone>({.zone = "Mars/Olympus_Mons"}).error(),
            FfiError::of(ErrorCode::invalid, "unknown timezone"));
  ASSERT_TRUE(core().call<fn::set_timezone>({.zone = "Europe/Berlin"}).ok());
  ASSERT_TRUE(core().call<fn::set_timezone>({.zone = "Europe/Berlin"}).ok());
  // This edit serves as an end marker. If its item comes straight after Berlin's, the other calls
  // published nothing, and the test does not have to wait for something that should not arrive.
  ASSERT_TRUE(core().call<fn::update_settings>({.edit = {.theme = ThemeDto::dark}}).ok());
  // UTC was already the zone: the first item is Berlin's, then the theme's.
  EXPECT_EQ(changes.next().value(), (ChangeDto{.tasks = true, .world = true}));
  EXPECT_EQ(changes.next().value(), (ChangeDto{.settings = true}));
}

TEST_F(App, GeneratesThirtyTwoRandomBytesWithoutAStore) {
  std::set<std::vector<std::uint8_t>> keys;
  // The set drops duplicates, so its size of 3 at the end means that no two keys were alike.
  for (int i = 0; i < 3; ++i) {
    auto key = core().call<fn::generate_db_key>();
    ASSERT_EQ(key.value().size(), 32u);
    keys.emplace(key.value().bytes().begin(), key.value().bytes().end());
  }
  EXPECT_EQ(keys.size(), 3u);
}

TEST(PassphraseRuleReport, CountsCharactersWithoutMarksAndLooksForASpecialOne) {
  struct Case {
    std::string passphrase;
    bridge::PassphraseRuleDto report;
  };
  // The first, second and fourth rows show that a passphrase needs both a special character and a
  // length above 6. In the third, the combining accent is a code point of its own but is not
  // counted, so the length is 1.
  for (const Case &c : {
           Case{"abcdef!", {.length = 7, .hasSpecial = true, .acceptable = true}},
           Case{"abcdefgh", {.length = 8, .hasSpecial = false, .acceptable = false}},
           Case{"e\u0301", {.length = 1, .hasSpecial = false, .acceptable = false}},
           Case{"abcde!", {.length = 6, .hasSpecial = true, .acceptable = false}},
           Case{"", {.length = 0, .hasSpecial = false, .acceptable = false}},
       }) {
    EXPECT_EQ(core().call<fn::passphrase_rule_report>({.passphrase = bridge::SecretText(c.passphrase)}).value(),
              c.report)
        << c.passphrase;
  }
}

// The empty edits a caller builds on need no store: the action byte 0, then one 0 byte per field
// (absent, or a clearing flag left false).
TEST(EditDefaults, AnswerEveryFieldAbsentAndEveryFlagFalse) {
  // These three functions are called by number, so the check of the name makes sure that the
  // number still belongs to the intended function.
  auto list = core().call<87>();
  EXPECT_EQ(Function<87>::name, "list_edit_dto_default");
  EXPECT_EQ(to_hex(list.bytes()), "00 00 00 00");
  EXPECT_EQ(list.value(), bridge::ListEditDto{});

  auto settings = core().call<131>();
  EXPECT_EQ(Function<131>::name, "settings_edit_dto_default");
  EXPECT_EQ(to_hex(settings.bytes()), "00 00 00 00");
  EXPECT_EQ(settings.value(), SettingsEditDto{});

  auto task = core().call<141>();
  EXPECT_EQ(Function<141>::name, "task_edit_dto_default");
  // The action byte and 15 fields make 16 bytes. A field added to the edit makes this text longer,
  // while the two edits above have three fields each.
  EXPECT_EQ(to_hex(task.bytes()), "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
  EXPECT_EQ(task.value(), bridge::TaskEditDto{});
}

// Both streams are opened before the first write and read after the last, so each must keep all
// six items until they are asked for.
TEST_F(App, EveryWriteIsOneItemOnEveryStreamInOrder) {
  ASSERT_TRUE(open(dir / "planner.db").ok());
  auto first = core().open_stream<fn::watch_changes>();
  auto second = core().open_stream<fn::watch_changes>();
  ASSERT_TRUE(first.started.ok() && second.started.ok());

  ListDto home = create_list("Home");
  ListDto work = create_list("Work");  // its palette colour is part of its one write
  EXPECT_EQ(work.color, "#E5484D");
  ASSERT_TRUE(core().call<fn::update_list>({.list_id = home.id, .edit = {.name = "House"}}).ok());
  ASSERT_TRUE(
      core().call<fn::move_list>({.list_id = work.id, .position = {.kind = PositionKind::start, .anchor = {}}}).ok());
  ASSERT_TRUE(core().call<fn::update_settings>({.edit = {.theme = ThemeDto::light}}).ok());
  ASSERT_TRUE(core().call<fn::delete_list>({.list_id = home.id}).ok());

  const ChangeDto lists_item{.lists = true};
  const ChangeDto settings_item{.settings = true};
  // The first stream is read to its end before the second is touched. Items taken from one must
  // therefore still be there on the other.
  for (auto *stream : {&first, &second}) {
    // In the order of the calls: two creations, a rename, a move, the theme and a deletion. A
    // write that published two items would shift everything after it.
    for (const ChangeDto &expected : {lists_item, lists_item, lists_item, lists_item, settings_item, lists_item}) {
      EXPECT_EQ(stream->next().value(), expected);
    }
  }
  ASSERT_TRUE(core().call<fn::close_store>().ok());
  EXPECT_TRUE(first.next().closed());
  EXPECT_TRUE(second.next().closed());
}

TEST_F(App, NewListsTakeTheirColourFromThePaletteByTheNumberOfLiveLists) {
  ASSERT_TRUE(open(dir / "planner.db").ok());
  std::vector<ListDto> made;
  // Eleven lists are two more than the palette has colours, so indexes 9 and 10 wrap round to
  // entries 0 and 1. The fifth list has a kind, which changes neither its colour nor its icon.
  for (int i = 0; i < 11; ++i) {
    made.push_back(
        create_list("List " + std::to_string(i), i == 4 ? std::optional<std::string>("work") : std::nullopt));
    EXPECT_EQ(made.back().color, palette[i % 9]) << i;
    EXPECT_EQ(made.back().icon, "list");
    EXPECT_EQ(made.back().openCount, 0u);
  }
  EXPECT_EQ(lists(), made) << "in the order they were made";

  ASSERT_TRUE(core().call<fn::delete_list>({.list_id = made[3].id}).ok());
  // One of eleven lists is deleted, so ten are live and 10 % 9 picks entry 1. Counting every list
  // ever made would give 11 % 9 and pick entry 2.
  EXPECT_EQ(create_list("After a delete", "Work").color, palette[10 % 9]) << "ten live lists before it";
}

// A store file made before the bridge opens it, with tasks the bridge cannot make yet.
struct Filled {
  std::string list, empty_list;
  std::vector<std::string> tasks;  // of list: two open, one done, one open subtask
};

// Uses the same key bytes as key_of(32), so the library can open the file afterwards. The store is
// local and goes away on return, before the test opens the same path.
Filled fill(const std::filesystem::path &path) {
  std::vector<std::uint8_t> bytes(32, key_fill);
  auto database = Database::open(path, DbKey::from_bytes(std::span<std::uint8_t, 32>(bytes.data(), 32)));
  auto store = Store::open(std::move(database.value()));
  RecordId list = store::create_list(*store, "Home", Position::end()).value().id;
  RecordId empty_list = store::create_list(*store, "Done", Position::end()).value().id;
  Filled out{list.fmt(), empty_list.fmt(), {}};
  std::vector<RecordId> tasks;
  for (const char *title : {"One", "Two", "Three"}) {
    tasks.push_back(store::create_task(*store, list, std::nullopt, title, Position::end()).value().id);
  }
  // Index 2 is "Three", the last title of the loop above. The order of the titles therefore
  // decides which task is done.
  EXPECT_TRUE(store::set_completed(*store, tasks[2], true));
  tasks.push_back(store::create_task(*store, list, tasks[0], "Under one", Position::end()).value().id);
  // Left out of the returned tasks because it is in the other list, which must outlive the
  // deletion of the first.
  RecordId finished = store::create_task(*store, empty_list, std::nullopt, "Finished", Position::end()).value().id;
  EXPECT_TRUE(store::set_completed(*store, finished, true));
  for (const RecordId &t : tasks) out.tasks.push_back(t.fmt());
  return out;
}

TEST_F(App, ListsCountTheirOpenTopLevelTasksAndDeleteWithEverythingInThem) {
  Filled filled = fill(dir / "planner.db");
  ASSERT_TRUE(open(dir / "planner.db").ok());
  std::vector<ListDto> shown = lists();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].id, filled.list);
  // "One" and "Two" are counted. "Three" is done and "Under one" is a subtask, so neither adds to
  // the number.
  EXPECT_EQ(shown[0].openCount, 2u);
  EXPECT_EQ(shown[1].openCount, 0u);
  // The answer to an edit shows 0 although two tasks are open, so the real count has to be taken
  // from get_lists.
  EXPECT_EQ(core().call<fn::update_list>({.list_id = filled.list, .edit = {.color = "#12a594"}}).value().openCount, 0u)
      << "an edit does not count";

  std::vector<std::string> deleted = core().call<fn::delete_list>({.list_id = filled.list}).value();
  // Has to stop the test when it fails, because the lines after it read the first element and step
  // one past begin().
  ASSERT_FALSE(deleted.empty());
  EXPECT_EQ(deleted[0], filled.list);
  EXPECT_EQ(std::count(deleted.begin(), deleted.end(), filled.list), 1);
  // Compared as sets because the order of the tasks is not fixed here and a subtask may be named
  // more than once, on its own and through its parent.
  EXPECT_EQ(std::set<std::string>(deleted.begin() + 1, deleted.end()),
            std::set<std::string>(filled.tasks.begin(), filled.tasks.end()))
      << "a subtask met after its parent is named twice";
  EXPECT_EQ(lists().size(), 1u);
}

// One valid list is made first, and every refused call runs against it or against an unknown id.
// The comparison near the end then shows whether any of them left a trace.
TEST_F(App, ListCallsRefuseBadIdsPositionsAndValuesAndWriteNothing) {
  ASSERT_TRUE(open(dir / "planner.db").ok());
  ListDto home = create_list("Home");
  const std::string unknown = "00000000-0000-4000-8000-000000000000";
  auto at = [](PositionKind kind, std::optional<std::string> anchor) {
    return PositionDto{.kind = kind, .anchor = std::move(anchor)};
  };
  auto invalid = [](std::string text) { return FfiError::of(ErrorCode::invalid, std::move(text)); };
  const FfiError not_found = FfiError::of(ErrorCode::notFound, "not found");

  EXPECT_EQ(core().call<fn::update_list>({.list_id = "nope", .edit = {}}).error(), invalid("malformed id"));
  EXPECT_EQ(core().call<fn::move_list>({.list_id = "nope", .position = at(PositionKind::before, {})}).error(),
            invalid("malformed id"))
      << "the id comes before the position";
  EXPECT_EQ(core().call<fn::delete_list>({.list_id = "nope"}).error(), invalid("malformed id"));
  EXPECT_EQ(core().call<fn::move_list>({.list_id = home.id, .position = at(PositionKind::before, {})}).error(),
            invalid("position needs an anchor id"));
  EXPECT_EQ(core().call<fn::move_list>({.list_id = home.id, .position = at(PositionKind::after, "x")}).error(),
            invalid("malformed id"));
  EXPECT_EQ(core().call<fn::move_list>({.list_id = home.id, .position = at(PositionKind::after, unknown)}).error(),
            not_found);
  EXPECT_TRUE(core().call<fn::move_list>({.list_id = home.id, .position = at(PositionKind::end, "x")}).ok())
      << "an anchor the kind does not use is not looked at";
  EXPECT_EQ(core().call<fn::update_list>({.list_id = unknown, .edit = {.name = "X"}}).error(), not_found);
  EXPECT_EQ(core().call<fn::delete_list>({.list_id = unknown}).error(), not_found);

  struct Case {
    std::string name;
    std::string text;
  };
  // 201 characters is one past the limit, and the last line of the test shows that 200 is
  // accepted. Creating and renaming must refuse each name with the same text.
  for (const Case &c : {Case{std::string(201, 'a'), "invalid input: name is longer than 200 characters"},
                        Case{"   ", "invalid input: name must not be blank"},
                        Case{"two\nlines", "invalid input: name contains control characters"}}) {
    EXPECT_EQ(core().call<fn::create_list>({.name = c.name}).error(), invalid(c.text));
    EXPECT_EQ(core().call<fn::update_list>({.list_id = home.id, .edit = {.name = c.name}}).error(), invalid(c.text));
  }
  EXPECT_EQ(core().call<fn::update_list>({.list_id = home.id, .edit = {.color = "red"}}).error(),
            invalid("invalid input: color has an invalid format"));
  EXPECT_EQ(core().call<fn::update_list>({.list_id = home.id, .edit = {.icon = "Big"}}).error(),
            invalid("invalid input: icon has an invalid format"));
  // Compares the whole entry, so neither a changed name, colour or icon nor an extra list would
  // pass.
  EXPECT_EQ(lists(), std::vector<ListDto>{home});
  EXPECT_EQ(create_list(std::string(200, 'a')).name.size(), 200u);
}

TEST_F(App, SettingsKeepTheWeekStartAndReminderTimeInBounds) {
  ASSERT_TRUE(open(dir / "planner.db").ok());
  auto update = [](SettingsEditDto edit) { return core().call<fn::update_settings>({.edit = edit}); };
  // The two neighbours of the range 1 to 7 and the largest value the type can hold.
  for (std::uint8_t week_start : {0, 8, 255}) {
    EXPECT_EQ(update({.weekStart = week_start}).error(), FfiError::of(ErrorCode::invalid, "week_start must be 1 to 7"));
  }
  // Sets the highest accepted value of both numbers. 1439 is one less than the 1,440 minutes of a
  // day, and 1440 is refused on the next call.
  EXPECT_EQ(update({.theme = ThemeDto::dark, .weekStart = 7, .defaultReminderMinutes = 1439}).value(),
            (SettingsDto{.theme = ThemeDto::dark, .weekStart = 7, .defaultReminderMinutes = 1439}));
  EXPECT_EQ(update({.defaultReminderMinutes = 1440}).error(),
            FfiError::of(ErrorCode::invalid, "invalid input: default_reminder_minutes is out of range"));
  SettingsDto kept{.theme = ThemeDto::dark, .weekStart = 7, .defaultReminderMinutes = 1439};
  // Also shows that the refused edit just before changed nothing.
  EXPECT_EQ(update({}).value(), kept) << "an empty edit answers the current settings";
  // Only the week start is given, so the read that follows must still show the dark theme and
  // 1439.
  EXPECT_EQ(update({.weekStart = 1}).value().weekStart, 1);
  EXPECT_EQ(core().call<fn::get_settings>().value(),
            (SettingsDto{.theme = ThemeDto::dark, .weekStart = 1, .defaultReminderMinutes = 1439}));
}

}  // namespace
}  // namespace gornbrim::testing
