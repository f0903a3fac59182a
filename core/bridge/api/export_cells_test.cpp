// The readable export's documents built from fixed lists and tasks, and its cell and text
// escapes.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/bridge/api/export.h"
#include "tests/support/temp_dir.h"

namespace gornbrim::api::exporting {
namespace {

using bridge::ExportFormatDto;
using gornbrim::testing::source_path;

// Pads the number to twelve digits, so id(11) ends in 000000000011. Lists and tasks draw on the
// same numbers, which is why the fixture gives lists 1 to 3 and tasks 11 and up.
RecordId id(int n) { return RecordId::from_str(fmt::format("00000000-0000-4000-8000-{:012}", n)).value(); }
Date date(int y, unsigned m, unsigned d) { return Date{std::chrono::year(y), std::chrono::month(m), std::chrono::day(d)}; }
Due timed(Date day, int hour, int minute, std::string zone) {
  return DueDateTime{.local = {.date = day, .time = std::chrono::hours(hour) + std::chrono::minutes(minute)},
                     .tz = std::move(zone)};
}

List list(int n, std::string name) {
  List out;
  out.id = id(n);
  out.name = std::move(name);
  return out;
}
Task task(int n, int list_n, std::string title) {
  Task out;
  out.id = id(n);
  out.list_id = id(list_n);
  out.title = std::move(title);
  return out;
}

// Three lists (the last empty) and tasks in store order: per list, top-level tasks, then subtasks.
struct Fixed {
  // The brackets need escaping in Markdown, and the comma and quotes need quoting in CSV.
  std::vector<List> lists = {list(1, "Home [main]"), list(2, "Work, \"office\""), list(3, "Empty")};
  std::vector<Task> tasks;
  Fixed() {
    // Fills every optional field but the parent and completion. The title begins with = to trigger
    // the formula guard, and the notes hold a line break that CSV quotes and Markdown folds.
    Task a = task(11, 1, "=SUM(A1) plan");
    a.notes = "two\nlines";
    a.due = date(2024, 5, 10);
    a.rrule = "FREQ=WEEKLY";
    a.priority = 2;
    a.starred = true;
    a.estimate_min = 30;
    a.deadline = date(2024, 5, 20);
    Task b = task(12, 1, "Pay \\ bills");
    // Only the presence of this value matters to the documents; the number itself is not written.
    b.completed_at = 1715000000000;
    b.due = timed(date(2024, 5, 11), 9, 30, "Europe/Berlin");
    Task c = task(13, 1, "-5 degrees");
    c.parent_id = a.id;
    c.completed_at = 1715000000000;
    c.due = timed(date(2024, 5, 12), 18, 5, "UTC");
    Task d = task(14, 1, "Sub, \"quoted\"\tü");
    d.parent_id = b.id;
    // Not empty, yet all white space including a no-break space: md_text folds it to nothing,
    // while CSV and JSON keep it.
    d.notes = " \u00a0 ";
    Task orphan = task(15, 1, "Orphan");
    // No task has this id. CSV leaves the parent cell empty, JSON keeps the id and Markdown omits
    // the task.
    orphan.parent_id = id(99);
    // The control character has to be escaped in JSON, while the CSV and Markdown writers pass it
    // through.
    Task f = task(16, 2, "Plain\x01");
    Task g = task(17, 2, "Cross-list child");
    // Its parent is in list 1 but the task is in list 2: Markdown nests it under the parent in
    // list 1, and JSON puts it in list 2.
    g.parent_id = a.id;
    tasks = {a, b, c, d, orphan, f, g};
  }
};

std::string text(const bridge::Bytes &bytes) { return std::string(bytes.begin(), bytes.end()); }

// Binary mode keeps the CRLF line ends of the CSV file. A file that cannot be opened reads as
// empty text, so the comparison fails instead of passing unnoticed.
std::string golden(std::string_view name) {
  std::ifstream in(source_path(std::string("core/bridge/api/testdata/export/") + std::string(name)),
                   std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(Render, FixedListsAndTasksGiveTheGoldenDocuments) {
  Fixed fixed;
  struct Case {
    ExportFormatDto format;
    const char *file;
  };
  for (const Case &c : {Case{ExportFormatDto::csv, "fixed.csv"}, Case{ExportFormatDto::json, "fixed.json"},
                        Case{ExportFormatDto::markdown, "fixed.md"}}) {
    SCOPED_TRACE(c.file);
    auto document = render(c.format, fixed.lists, fixed.tasks);
    ASSERT_TRUE(document);
    EXPECT_EQ(text(*document), golden(c.file));
  }
}

TEST(Render, NoListsGiveTheBareDocuments) {
  auto csv = render(ExportFormatDto::csv, {}, {});
  ASSERT_TRUE(csv);
  // The size is 3 bytes of byte order mark, 92 of column names and commas, and 2 of line end.
  EXPECT_EQ(csv->size(), 97u);
  EXPECT_EQ(text(*csv),
            "\xEF\xBB\xBFlist,title,parent,notes,due_date,due_time,repeat,priority,starred,done,estimate_min,deadline\r\n");
  auto markdown = render(ExportFormatDto::markdown, {}, {});
  ASSERT_TRUE(markdown);
  // Markdown has no header of its own, so without lists there is nothing to write.
  EXPECT_TRUE(markdown->empty());
  auto json = render(ExportFormatDto::json, {}, {});
  ASSERT_TRUE(json);
  // Pins the two-space indent, the key order and the missing final line break.
  EXPECT_EQ(text(*json), "{\n  \"format\": \"brimgorn-export\",\n  \"version\": 1,\n  \"lists\": []\n}");
}

TEST(CsvCell, GuardsFormulasAndQuotesWhatWouldSplitTheRow) {
  struct Case {
    std::string_view in, out;
  };
  // A leading tab gets the apostrophe but no quotes, since a tab does not split the row; a leading
  // CR gets both. The = in x=1 is not the first character and stays as it is.
  for (const Case &c : std::initializer_list<Case>{{"", ""},
                                                   {"plain", "plain"},
                                                   {"=1+2", "'=1+2"},
                                                   {"+1", "'+1"},
                                                   {"-5", "'-5"},
                                                   {"@cmd", "'@cmd"},
                                                   {"\tx", "'\tx"},
                                                   {"\rx", "\"'\rx\""},
                                                   {"a,b", "\"a,b\""},
                                                   {"=a,b", "\"'=a,b\""},
                                                   {"say \"hi\"", "\"say \"\"hi\"\"\""},
                                                   {"two\nlines", "\"two\nlines\""},
                                                   {"x=1", "x=1"},
                                                   {"[a] \\ b", "[a] \\ b"}}) {
    EXPECT_EQ(csv_cell(c.in), c.out) << c.in;
  }
}

TEST(MdText, JoinsWhiteSpaceRunsAndEscapesBackslashesBeforeBrackets) {
  struct Case {
    std::string_view in, out;
  };
  // The no-break space and U+2003 count as white space and fold with their neighbours. Other
  // Markdown marks are not escaped, and the invalid byte \xff is kept.
  for (const Case &c : std::initializer_list<Case>{{"", ""},
                                                   {"  \t\n ", ""},
                                                   {" one\r\n two\u00a0\u2003three  ", "one two three"},
                                                   {"[x]", "\\[x\\]"},
                                                   {"a\\[b", "a\\\\\\[b"},
                                                   {"# *bold* _u_", "# *bold* _u_"},
                                                   {"ü\xff end", "ü\xff end"}}) {
    EXPECT_EQ(md_text(c.in), c.out) << c.in;
  }
}

TEST(DueText, WritesTheStoredWallClockWithoutSeconds) {
  using Texts = std::pair<std::string, std::string>;
  Task t = task(1, 1, "t");
  EXPECT_EQ(due_text(t), Texts("", ""));
  t.due = date(2024, 2, 29);
  EXPECT_EQ(due_text(t), Texts("2024-02-29", ""));
  // The 59 seconds must be dropped, not rounded up, and the hour must stay 7 whatever the zone
  // says.
  t.due = DueDateTime{.local = {.date = date(2024, 3, 1), .time = std::chrono::hours(7) + std::chrono::seconds(59)},
                      .tz = "Asia/Tokyo"};
  EXPECT_EQ(due_text(t), Texts("2024-03-01", "07:00"));
}

}  // namespace
}  // namespace gornbrim::api::exporting
