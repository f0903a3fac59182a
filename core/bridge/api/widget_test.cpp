// The home-screen widget files through the testing library: the snapshot and the "done" actions.
#include <sys/stat.h>

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "core/bridge/api/dated_fixture.h"

namespace gornbrim::testing {
namespace {

namespace fs = std::filesystem;

// The folder lies two levels below the fixture's own, and neither level is made here, so a
// snapshot has to create both.
class Widget : public Dated {
 protected:
  fs::path folder() const { return dir / "shared" / "widget"; }
  fs::path actions() const { return folder() / "actions"; }

  // The generation time and language are fixed, so that whole files can be compared.
  Reply<void> snapshot(std::string date, bool titles_hidden = false) {
    return core().call<fn::write_widget_snapshot>({.folder = folder().string(),
                                                   .date = std::move(date),
                                                   .generated_ms = 1715331600000,
                                                   .titles_hidden = titles_hidden,
                                                   .lang = "de"});
  }
  Reply<std::uint32_t> process() { return core().call<fn::process_widget_actions>({.folder = folder().string()}); }

  bool done(const std::string &id) { return core().call<fn::get_task>({.task_id = id}).value().done; }

  static std::string read(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
  }
  static void write(const fs::path &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  // Trailing spaces leave the JSON valid, so the padding brings a file to an exact size without
  // changing its meaning.
  static std::string done_action(const std::string &task, std::size_t padded_to = 0) {
    std::string text = "{\"type\":\"done\",\"task\":\"" + task + "\"}";
    if (text.size() < padded_to) text.append(padded_to - text.size(), ' ');
    return text;
  }
};

// Every id replaced by "task <n>" (its place in `tasks`), so the golden file does not depend
// on the random ids.
std::string named(std::string text, const std::vector<TaskDto> &tasks) {
  for (std::size_t n = 0; n < tasks.size(); ++n) {
    const std::string &id = tasks[n].id;
    // Each pass removes one occurrence and the inserted text holds no id, so the search comes to
    // an end.
    for (std::size_t at = text.find(id); at != std::string::npos; at = text.find(id)) {
      text.replace(at, id.size(), fmt::format("task {}", n));
    }
  }
  return text;
}

// lstat reports the entry itself, so a link would not pass with its target's mode.
unsigned mode(const fs::path &path) {
  struct stat info{};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

// With the store closed, a malformed date is still reported as such and only a good one gets the
// store's error; neither call may leave a folder behind.
TEST_F(Widget, SnapshotChecksTheDateBeforeTheStore) {
  EXPECT_EQ(snapshot("10.05.2024").error(), invalid("malformed date"));
  EXPECT_EQ(snapshot("2024-05-10").error(), not_open);
  EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(Widget, SnapshotMatchesTheGoldenFileAndIsPrivate) {
  core().fix_clock(ms("2024-05-10T06:00:00"));
  open();
  std::string list = new_list();
  // The place in this list becomes the "task <n>" of the golden file. The later overdue task is
  // created first, so creation order differs from order by day, and the quotes in the second title
  // need escaping.
  std::vector<TaskDto> tasks = {
      task(list, "Later overdue", {.priority = 1, .due = on("2024-05-08")}),
      task(list, "Earlier \"overdue\"", {.starred = true, .due = at("2024-05-01", "08:15", "UTC")}),
      task(list, "Stretch", {.due = on("2024-05-01"), .rrule = "FREQ=DAILY"}),
      task(list, "Call at nine", {.priority = 3, .due = at("2024-05-10", "09:00", "UTC")}),
      task(list, "Finished today", {.due = on("2024-05-10")}),
      task(list, "Tomorrow", {.due = on("2024-05-11")}),
  };
  // Index 4 is "Finished today", which should add to the done count and get no entry.
  complete(tasks[4].id);

  ASSERT_TRUE(snapshot("2024-05-10").ok());
  std::string written = read(folder() / "snapshot.json");
  // A comparison byte for byte, so member order and spacing count as well as the values.
  EXPECT_EQ(named(written, tasks), read(source_path("core/bridge/api/testdata/widget/snapshot.json")));
  EXPECT_EQ(mode(dir / "shared"), 0700u);
  EXPECT_EQ(mode(folder()), 0700u);
  EXPECT_EQ(mode(actions()), 0700u);
  EXPECT_EQ(mode(folder() / "snapshot.json"), 0600u);

  // An actions folder that others could write to is made private again.
  fs::permissions(actions(), fs::perms::all);
  ASSERT_TRUE(snapshot("2024-05-10", true).ok());
  EXPECT_EQ(mode(actions()), 0700u);
  std::string hidden = read(folder() / "snapshot.json");
  EXPECT_EQ(hidden.find("Stretch"), std::string::npos) << hidden;
  // This is the entry of "Call at nine": 1715331600000 is 09:00 UTC on 2024-05-10. It must still
  // be there, with null in place of its title.
  EXPECT_NE(hidden.find("\"title\":null,\"date\":\"2024-05-10\",\"at_ms\":1715331600000"), std::string::npos)
      << hidden;
}

TEST_F(Widget, SnapshotKeepsTenEntriesButCountsAllOpenOnes) {
  core().fix_clock(ms("2024-05-20T06:00:00"));
  open();
  std::string list = new_list();
  // Created from the latest day back to the first, so the ascending titles expected below can only
  // come from sorting by day.
  for (int day = 12; day >= 1; --day) task(list, fmt::format("Overdue {:02}", day), {.due = on(fmt::format("2024-05-{:02}", day))});
  for (int n = 0; n < 3; ++n) task(list, fmt::format("Today {}", n), {.due = on("2024-05-20")});

  ASSERT_TRUE(snapshot("2024-05-20").ok());
  nlohmann::json doc = nlohmann::json::parse(read(folder() / "snapshot.json"));
  // 12 overdue and 3 due today make 15 open tasks, though the ten places go to the overdue ones of
  // days 01 to 10.
  EXPECT_EQ(doc["open"], 15);
  EXPECT_EQ(doc["done"], 0);
  ASSERT_EQ(doc["tasks"].size(), 10u);
  for (int n = 0; n < 10; ++n) {
    EXPECT_EQ(doc["tasks"][n]["title"], fmt::format("Overdue {:02}", n + 1));
    EXPECT_EQ(doc["tasks"][n]["overdue"], true);
  }
}

TEST_F(Widget, SnapshotWriteClearsStaleTemporaryFilesOnly) {
  core().fix_clock(ms("2024-05-10T06:00:00"));
  open();
  fs::create_directories(folder());
  // The first two names match the pattern. "other.tmp" has the wrong start and "snapshot.tmpx" the
  // wrong end, so both must survive, and "snapshot.json" is replaced by the write.
  for (const char *name : {"snapshot.4242.7.tmp", "snapshot.1.0.tmp", "snapshot.json", "other.tmp", "snapshot.tmpx"}) {
    write(folder() / name, "old");
  }
  ASSERT_TRUE(snapshot("2024-05-10").ok());
  std::vector<std::string> left;
  for (const auto &entry : fs::directory_iterator(folder())) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"actions", "other.tmp", "snapshot.json", "snapshot.tmpx"}));
  // With no tasks the list is an empty array, not null or absent.
  EXPECT_EQ(read(folder() / "snapshot.json"),
            "{\"v\":1,\"date\":\"2024-05-10\",\"generated_ms\":1715331600000,\"lang\":\"de\",\"titles_hidden\":false,"
            "\"open\":0,\"done\":0,\"tasks\":[]}");
}

TEST_F(Widget, ActionsAreAppliedOrDroppedAndStrangeEntriesLeftAlone) {
  EXPECT_EQ(process().value(), 0u);  // no actions folder yet
  open();
  std::string list = new_list();
  TaskDto first = task(list, "First");
  TaskDto big = task(list, "Too big");
  TaskDto after_dir = task(list, "After a folder");
  TaskDto linked = task(list, "Linked");
  fs::create_directories(actions());
  // This file and the next sit on both sides of the size limit: 4096 bytes are applied, 4097 are
  // dropped although the JSON is valid.
  write(actions() / "01.json", done_action(first.id, 4096));
  write(actions() / "02.json", done_action(big.id, 4097));
  write(actions() / "03.json", "{\"task\":\"" + first.id + "\",\"type\":\"undone\"}");
  write(actions() / "04.json", "{\"type\":\"done\"}");
  // A well-formed action for a task the store does not have: it must be removed without ending the
  // run.
  write(actions() / "05.json", done_action(unknown_id));
  // The second value after the object makes the whole text invalid, so the task must stay open.
  write(actions() / "06.json", done_action(linked.id) + " {}");
  // Neither this upper-case extension nor ".txt" is taken for an action, so both files remain.
  write(actions() / "07.JSON", done_action(linked.id));
  write(actions() / "08.txt", done_action(linked.id));
  fs::create_directories(actions() / "09.json" / "inside");  // not removable as a file
  // The link to this file must be neither followed nor removed; otherwise "Linked" would end up
  // done.
  write(dir / "outside.json", done_action(linked.id));
  fs::create_symlink(dir / "outside.json", actions() / "10.json");
  // Surrounding whitespace, a null occurrence and an unknown member are all accepted, and `at`
  // becomes the completion time checked below.
  write(actions() / "11.json", "\n {\"at\": 1715331600000, \"occurrence\": null, \"type\": \"done\", \"task\": \"" +
                                   after_dir.id + "\", \"extra\": [1]}\n");

  // The two are 01 and 11. That 11 is applied shows that the folder 09 and the link 10 did not
  // stop the run.
  EXPECT_EQ(process().value(), 2u);
  EXPECT_TRUE(done(first.id));
  EXPECT_FALSE(done(big.id));
  EXPECT_TRUE(done(after_dir.id));
  EXPECT_EQ(core().call<fn::get_task>({.task_id = after_dir.id}).value().completedAt, 1715331600000);
  EXPECT_FALSE(done(linked.id));
  std::vector<std::string> left;
  for (const auto &entry : fs::directory_iterator(actions())) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  // 02 to 06 were dropped without effect, 01 and 11 were applied and removed, and the entries that
  // are no action files stay.
  EXPECT_EQ(left, (std::vector<std::string>{"07.JSON", "08.txt", "09.json", "10.json"}));
  EXPECT_TRUE(fs::exists(dir / "outside.json"));
}

// The error of a closed store is passing, so the file must outlive the failed run and be applied
// once the store is open again.
TEST_F(Widget, AClosedStoreStopsTheRunAndKeepsTheAction) {
  open();
  TaskDto t = task(new_list(), "Later");
  close();
  fs::create_directories(actions());
  write(actions() / "a.json", done_action(t.id));
  EXPECT_EQ(process().error(), not_open);
  EXPECT_TRUE(fs::exists(actions() / "a.json"));
  open();
  EXPECT_EQ(process().value(), 1u);
  EXPECT_TRUE(done(t.id));
  EXPECT_FALSE(fs::exists(actions() / "a.json"));
}

TEST_F(Widget, ADoneActionWithAnOccurrenceCompletesOnlyThatDay) {
  core().fix_clock(ms("2024-05-10T06:00:00"));
  open();
  // The series starts two days before the completed one, so the action has to reach the named day
  // and not simply the first occurrence.
  TaskDto daily = task(new_list(), "Stretch", {.due = on("2024-05-08"), .rrule = "FREQ=DAILY"});
  fs::create_directories(actions());
  write(actions() / "a.json",
        "{\"type\":\"done\",\"task\":\"" + daily.id + "\",\"occurrence\":\"2024-05-10\",\"at\":null}");
  EXPECT_EQ(process().value(), 1u);
  auto days = core().call<fn::get_occurrences>({.first_day = "2024-05-10", .last_day = "2024-05-11"}).value();
  ASSERT_EQ(days.size(), 2u);
  EXPECT_TRUE(days[0].done);
  EXPECT_FALSE(days[1].done);
}

}  // namespace
}  // namespace gornbrim::testing
