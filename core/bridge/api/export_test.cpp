// The readable export through the testing library, read back by Python's csv and json parsers.
#include <fstream>
#include <string>
#include <vector>

#include "core/bridge/api/dated_fixture.h"
#include "core/storage/tasks.h"
#include "tests/support/python.h"

namespace gornbrim::testing {
namespace {

using bridge::ExportFormatDto;

using ReadableExport = Dated;

Reply<bridge::Bytes> exported(ExportFormatDto format) { return core().call<fn::export_readable>({.format = format}); }

// The output of the read-back script, one line per task; empty when it fails.
std::string read_back(const std::filesystem::path &csv, const std::filesystem::path &json) {
  return python_output("core/bridge/api/testdata/export/read_back.py", {csv.string(), json.string()}).value_or("");
}

// Binary mode leaves the line ends as exported. The temporary stream is closed at the end of the
// statement, so the file is complete before the script opens it.
void save(const std::filesystem::path &path, const bridge::Bytes &bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

TEST_F(ReadableExport, NeedsTheOpenStoreAndRefusesAnUnknownFormat) {
  // Must come before any open(), since it checks the answer given without a store.
  EXPECT_EQ(exported(ExportFormatDto::csv).error(), not_open);
  // 3 is no format: the call ends in a panic before anything is read.
  Port port = core().open_port();
  // The four bytes are the number 3 in little-endian order. They are sent raw because the typed
  // call takes an enum value, not an arbitrary number.
  core().dispatch_async(fn::export_readable, port.id(), std::vector<std::uint8_t>{3, 0, 0, 0});
  auto reply = port.next_reply<bridge::Bytes>(true);
  EXPECT_EQ(reply.panic(), "internal error: entered unreachable code: Invalid variant for ExportFormatDto: 3");
}

// Builds the data through the bridge, patches one parent link directly in the store, then compares
// the parsed CSV and JSON and looks into the raw JSON and Markdown.
TEST_F(ReadableExport, CsvAndJsonReadBackByPythonGiveTheStoredTasks) {
  open();
  std::string home = new_list("Home, sweet");
  // Title and notes together need the formula guard, doubled quotes and a quoted line break, so a
  // mistake in any of them shows up in the read-back.
  TaskDto formula = task(home, "=SUM(A1:A3)",
                         {.notes = "line one\nline \"two\"",
                          .starred = true,
                          .priority = 3,
                          .due = on("2024-05-10"),
                          .rrule = "FREQ=WEEKLY;BYDAY=FR",
                          .estimateMin = 45,
                          .deadline = "2024-06-01"});
  TaskDto timed = task(home, "Call [mum] \\ now", {.due = at("2024-05-11", "09:30", "Europe/Berlin")});
  complete(timed.id);
  // The title starts with a minus sign, which the CSV guard also covers, and its é checks that
  // UTF-8 survives the round trip.
  TaskDto child = core()
                      .call<fn::create_task>({.list_id = home,
                                              .parent_id = formula.id,
                                              .title = "-1 négatif",
                                              .position = {.kind = bridge::PositionKind::end, .anchor = {}}})
                      .value();
  std::string gone = new_list("Gone");
  TaskDto orphan_parent = task(gone, "Parent elsewhere");
  // A subtask of a task in another list is not made through the bridge; a sync can bring one.
  TaskDto orphan = task(home, "Orphan");
  // Deleting the list after its task was made takes that task out of the export, while its id can
  // still be stored as a parent below.
  ASSERT_TRUE(core().call<fn::delete_list>({.list_id = gone}).ok());
  // The bridge gives up the store before in_process edits it directly, and opens it again before
  // exporting.
  close();
  in_process([&](Store &store) {
    // Starts from the stored task and changes only the parent, so list and title stay as the
    // bridge wrote them.
    Task stored = store::task(store, RecordId::from_str(orphan.id).value()).value();
    stored.parent_id = RecordId::from_str(orphan_parent.id).value();
    put_unchecked(store, stored);
  });
  open();

  auto csv = exported(ExportFormatDto::csv);
  auto json = exported(ExportFormatDto::json);
  ASSERT_TRUE(csv.ok()) << csv.describe();
  ASSERT_TRUE(json.ok()) << json.describe();
  save(dir / "out.csv", csv.value());
  save(dir / "out.json", json.value());
  // The values follow the CSV column order. The child names its parent by title, while the
  // orphan's parent cell is empty because that parent is not exported. No line comes from the
  // deleted list.
  EXPECT_EQ(read_back(dir / "out.csv", dir / "out.json"),
            "[\"Home, sweet\", \"=SUM(A1:A3)\", \"\", \"line one\\nline \\\"two\\\"\", \"2024-05-10\", \"\", "
            "\"FREQ=WEEKLY;BYDAY=FR\", 3, true, false, 45, \"2024-06-01\"]\n"
            "[\"Home, sweet\", \"Call [mum] \\\\ now\", \"\", \"\", \"2024-05-11\", \"09:30\", null, 0, false, true, "
            "null, null]\n"
            "[\"Home, sweet\", \"-1 négatif\", \"=SUM(A1:A3)\", \"\", \"\", \"\", null, 0, false, false, null, null]\n"
            "[\"Home, sweet\", \"Orphan\", \"\", \"\", \"\", \"\", null, 0, false, false, null, null]\n");

  // The orphan's parent lives in a deleted list: JSON keeps its id, Markdown leaves it out.
  std::string json_text(json.value().begin(), json.value().end());
  EXPECT_NE(json_text.find("\"parent\": \"" + orphan_parent.id + "\""), std::string::npos);
  auto markdown = exported(ExportFormatDto::markdown);
  ASSERT_TRUE(markdown.ok()) << markdown.describe();
  std::string md(markdown.value().begin(), markdown.value().end());
  // The child is nested under its parent here, although the read-back above lists it after the
  // timed task. The two line breaks at the end show that the list stops after the timed task.
  EXPECT_NE(md.find("# Home, sweet\n\n"
                    "- [ ] =SUM(A1:A3) (2024-05-10)\n"
                    "  line one line \"two\"\n"
                    "  - [ ] -1 négatif\n"
                    "- [x] Call \\[mum\\] \\\\ now (2024-05-11 09:30)\n\n"),
            std::string::npos)
      << md;
  // Searches the whole document, so the orphan may not turn up under another heading either.
  EXPECT_EQ(md.find("Orphan"), std::string::npos) << md;
  (void)child;
}

}  // namespace
}  // namespace gornbrim::testing
