// The quick-add sheet against the core's real parser and store on the fixed clock (Monday 6 May
// 2024, 09:00): one table of lines, sheet states and picks with the exact edit written and the
// task read back; list hints; chips turned off; one sheet per navigator; Return and Add; the
// follow-up edit written after the sheet or its window closed and taken back with its task when
// it fails; typing kept while a task is added; lists gone; the Vietnamese texts; and screenshots
// in both languages and themes.
#include "app/src/ui/tasks/views/quick_add_sheet.h"

#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QToolButton>

#include "app/src/ui/kit/bottom_sheet.h"
#include "app/src/ui/kit/chip.h"
#include "app/src/ui/tasks/row/tasks_test_support.h"

namespace brimgorn::quick_add_sheet {
namespace {

using namespace tasks::testing_support;
using bridge::DueDto;
using bridge::ListDto;

// What the sheet wrote: every edit, and whether the next one fails.
struct EditLog {
  // Pairs of task id and edit, in call order. An edit made to fail is logged too, so the size
  // counts attempts, not successes.
  std::vector<std::pair<QString, TaskEditDto>> edits;
  // One shot: the overridden editor clears it as it reads it, so a single edit fails and later
  // ones reach the core again.
  bool failNext = false;
};
// Lives outside the fixture because the editor override is handed to the base constructor before
// the fixture's own members exist. It outlasts each test, so the constructor resets it.
EditLog editLog;

// Swaps the task editor for one that logs each edit and then passes it to the real core. Tests can
// thus check both what the sheet wrote and what the store made of it.
class QuickAddTest : public TasksOnCore {
 public:
  QuickAddTest()
      : TasksOnCore({providers::taskEditorProvider.overrideWith([](state::Ref) -> providers::TaskEditor {
          return [](const QString &id, const TaskEditDto &edit) -> state::Future<TaskDto> {
            // Logged before the outcome is known, so an entry here does not yet mean the core has
            // stored the edit; tests that read the task back wait for that separately.
            editLog.edits.emplace_back(id, edit);
            if (std::exchange(editLog.failNext, false)) {
              // The code `invalid` is what the failed-edit test later reads back as the notice
              // about the repeat rule.
              return state::Future<TaskDto>::failed(
                  std::make_exception_ptr(bridge::FfiError(bridge::ErrorCode::invalid, "bad rrule")));
            }
            return bridge::app::updateTask(id, edit);
          };
        })}) {
    editLog = {};
    // Creation order matters: the hint tests expect Home, Work, Personal in this order.
    work = await(bridge::app::createList("Work"));
    personal = await(bridge::app::createList("Personal"));
    page = new QWidget;
    page->setObjectName("page");
    // The base's navigator gives way to one whose root is `page`, the view the sheets are opened
    // from. The pointer dangles after the delete until the next line sets it.
    delete navigator;
    navigator = new kit::Navigator(page);
    show(navigator);
    settle();
  }

  // Typed text is parsed against the lists the sheet has, so a test types only once they are in.
  QuickAddSheet *open(const QuickAddArgs &args = {}) {
    showQuickAdd(page, args);
    settle();
    // The list chip is enabled only while the sheet has lists, so its state tells when they have
    // arrived. Comparing with the core's answer lets this also work when a test has deleted every
    // list; waiting for "enabled" would then never end.
    const bool anyList = !await(bridge::app::getLists()).isEmpty();
    EXPECT_TRUE(eventually([&] { return sheet() && find<kit::Chip>("quick-add-list")->isEnabled() == anyList; }));
    return sheet();
  }
  // Null once the sheet is gone, which is how tests check that it closed.
  QuickAddSheet *sheet() { return findOptional<QuickAddSheet>("quick-add"); }
  QLineEdit *field() { return find<QLineEdit>("quick-add-field"); }
  // The tasks of every list, by title.
  std::optional<TaskDto> task(const QString &title) {
    // The first exact title match wins, so a title must be unique among the three lists. The table
    // test deletes each task it made because titles such as "Buy milk" come up in several cases.
    for (const ListDto &l : {list, work, personal}) {
      const QList<TaskDto> tasks = await(bridge::app::getTasks(l.id));
      for (const TaskDto &t : tasks) {
        if (t.title == title) return t;
      }
    }
    return std::nullopt;
  }
  QStringList hints() {
    QStringList names;
    // A hidden row counts as no hints, whatever chips it still holds.
    if (!find("quickAddListHints")->isVisible()) return names;
    for (auto *chip : find("quickAddListHints")->findChildren<kit::Chip *>()) names << chip->text();
    return names;
  }
  QStringList partChips() {
    QStringList out;
    for (auto *chip : find("quickAddParts")->findChildren<kit::Chip *>()) {
      // The part chips are made once and hidden when unused, so only visible ones count. The 13
      // characters cut off are "quickAddChip.": a chip "quickAddChip.time" showing 17:00 gives
      // "time=17:00".
      if (chip->isVisible()) out << chip->objectName().mid(13) + "=" + chip->text();
    }
    return out;
  }
  bool waitIdle() {
    // A closed sheet counts as idle too, since there is then no busy flag left to ask.
    return eventually([&] { return !sheet() || !sheet()->isBusy(); });
  }

  QWidget *page;
  ListDto work, personal;
};

// A zone goes with a time only: due("2024-05-07", "17:30") carries kZone, while due("2024-05-07")
// is a whole day without one.
DueDto due(const char *day, std::optional<QString> time = std::nullopt) {
  return DueDto{QString::fromLatin1(day), time, time ? std::optional<QString>(kZone) : std::nullopt};
}

// ---- what Return writes ----

TEST_F(QuickAddTest, ReturnCreatesTheTaskAndWritesExactlyOneEditOfWhatWasRecognisedOrPicked) {
  // One line typed into a fresh sheet, with the arguments it opens with, the steps before Return,
  // and what must then be in the store.
  struct Case {
    const char *name;
    QuickAddArgs args;
    const char *text;
    std::function<void(QuickAddTest &)> before;  // picks and chips turned off, after typing
    const char *title;                           // the task read back; null: nothing added
    std::optional<TaskEditDto> edit;             // the one edit written, none: no edit
    QString listName = "Home";
  };
  // Builds a step that opens a chip's picker and clicks one row in it. The first settle lets the
  // rows appear before the second click; the last lets the pick take effect before Return.
  auto pickRow = [](const char *chip, const char *row) {
    return [chip, row](QuickAddTest &t) {
      t.click(chip);
      t.settle();
      t.click(row);
      t.settle();
    };
  };
  // With the clock on Monday 6 May 2024, "tomorrow" is the 7th and "friday" the 10th. A part that
  // is turned off leaves its words in the title, so picking today for "Call mom tomorrow 9am"
  // keeps the whole line as the title and writes the 6th.
  const std::vector<Case> cases{
      {"nothing recognised, no fallback", {}, "Buy milk", {}, "Buy milk", std::nullopt},
      {"fallback day",
       {.fallbackDate = "2024-05-06"},
       "Buy milk",
       {},
       "Buy milk",
       TaskEditDto{.due = due("2024-05-06")}},
      {"a time with a date",
       {},
       "Call mom tomorrow 17:30",
       {},
       "Call mom",
       TaskEditDto{.due = due("2024-05-07", "17:30"), .reminders = QList<std::int32_t>{0}}},
      {"the caller's Friday beats a recognised date, and sets no evening",
       {.date = "2024-05-10"},
       "Dinner tonight",
       {},
       "Dinner",
       TaskEditDto{.due = due("2024-05-10")}},
      {"a recognised evening",
       {},
       "Dinner tonight",
       {},
       "Dinner",
       TaskEditDto{.due = due("2024-05-06"), .evening = true}},
      // The core's parser recognises nothing rather than leave an empty title.
      {"only words that could be recognised", {}, "tomorrow !!!", {}, "tomorrow !!!", std::nullopt},
      {"a blank line", {}, "   ", {}, nullptr, std::nullopt},
      {"priority and list", {}, "fix bug !!! #work", {}, "fix bug", TaskEditDto{.priority = 3}, "Work"},
      {"the time chip deleted keeps its words",
       {},
       "Call mom at 5pm",
       [](QuickAddTest &t) { t.click("quickAddChip.time-delete"); },
       "Call mom at 5pm",
       std::nullopt},
      {"a date pick turns off date and time",
       {},
       "Call mom tomorrow 9am",
       pickRow("quick-add-date", "due-today"),
       "Call mom tomorrow 9am",
       TaskEditDto{.due = due("2024-05-06")}},
      {"no repeat picked takes the recognised day",
       {},
       "Report on friday",
       pickRow("quick-add-repeat", "repeat-none"),
       "Report",
       TaskEditDto{.due = due("2024-05-10")}},
      {"no repeat picked without a day takes today",
       {},
       "Report",
       pickRow("quick-add-repeat", "repeat-none"),
       "Report",
       TaskEditDto{.due = due("2024-05-06")}},
      {"a repeat picked",
       {},
       "Water plants",
       pickRow("quick-add-repeat", "repeat-weekly"),
       "Water plants",
       TaskEditDto{.due = due("2024-05-06"), .rrule = QString("FREQ=WEEKLY")}},
      {"a list picked",
       {},
       "Read",
       [](QuickAddTest &t) {
         t.click("quick-add-list");
         t.settle();
         // The picker's rows are named after list ids, which exist only at run time, so the step
         // reads the id from the fixture.
         t.click("list-" + t.personal.id);
         t.settle();
       },
       "Read",
       std::nullopt,
       "Personal"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the edits of earlier cases would still be counted in the size checks below.
    editLog = {};
    QuickAddSheet *s = open(c.args);
    ASSERT_TRUE(s);
    // The text is parsed within this call, so the chips that `before` clicks are already there.
    field()->setText(QString::fromUtf8(c.text));
    if (c.before) c.before(*this);
    press(Qt::Key_Return, {}, field());
    ASSERT_TRUE(waitIdle());
    ASSERT_TRUE(sheet()) << "Return keeps the sheet open";
    if (!c.title) {
      EXPECT_EQ(field()->text(), QString::fromUtf8(c.text)) << "nothing added, nothing cleared";
      EXPECT_TRUE(editLog.edits.empty());
    } else {
      // A successful add clears the line and the turned-off parts, so the next line starts with
      // every part recognised again.
      EXPECT_EQ(field()->text(), "");
      EXPECT_TRUE(sheet()->partsOff().empty());
      const std::optional<TaskDto> made = task(QString::fromUtf8(c.title));
      ASSERT_TRUE(made);
      const ListDto &into = c.listName == "Work" ? work : c.listName == "Personal" ? personal : list;
      // The list is checked on the task alone: it is set when the task is created and is not part
      // of the edit. That is why "a list picked" lands in Personal with no edit written.
      EXPECT_EQ(made->listId, into.id);
      if (c.edit) {
        // Asserted before indexing, so a missing edit ends the test instead of reading past the
        // end.
        ASSERT_EQ(editLog.edits.size(), 1u);
        EXPECT_EQ(editLog.edits[0].first, made->id);
        // Compares the whole edit, so a field set without need fails here even if the stored task
        // would look the same.
        EXPECT_EQ(editLog.edits[0].second, *c.edit);
        EXPECT_EQ(made->due, c.edit->due);
        EXPECT_EQ(made->rrule, c.edit->rrule);
        // A field left out of the edit must leave the new task at its default: no reminders, not
        // this evening, priority 0.
        EXPECT_EQ(made->reminders, c.edit->reminders.value_or(QList<std::int32_t>{}));
        EXPECT_EQ(made->evening, c.edit->evening.value_or(false));
        EXPECT_EQ(made->priority, c.edit->priority.value_or(0));
      } else {
        EXPECT_TRUE(editLog.edits.empty());
        EXPECT_FALSE(made->due);
      }
      (void)await(bridge::app::deleteTask(made->id));
    }
    // Each case needs a new sheet. On one still open, showQuickAdd would take over only the text
    // and ignore the next case's list and dates.
    kit::BottomSheet *bottom = find<kit::BottomSheet>("sheet");
    bottom->dismiss();
    settle();
    ASSERT_FALSE(sheet());
  }
}

TEST_F(QuickAddTest, ATimeChipTurnedOffStaysOffUntilReturnAddsAndAddCloses) {
  QuickAddSheet *s = open({.date = "2024-05-10"});
  field()->setText("Call at 5pm");
  EXPECT_EQ(partChips(), (QStringList{"time=17:00"}));
  click("quickAddChip.time-delete");
  EXPECT_EQ(partChips(), QStringList{});
  // A further edit parses the line again; the part turned off before it must stay off.
  field()->setText("Call at 5pm please");
  // A part turned off is absent from the parse result itself, not merely hidden as a chip.
  EXPECT_FALSE(s->lastParse()->time);
  press(Qt::Key_Return, {}, field());
  ASSERT_TRUE(waitIdle());
  EXPECT_TRUE(s->partsOff().empty());
  EXPECT_EQ(s->day(), QDate(2024, 5, 10)) << "the sheet's day stays for the next task";
  field()->setText("Call at 5pm");
  // The same words are recognised again, because the add cleared the turned-off parts.
  EXPECT_TRUE(s->lastParse()->time);
  EXPECT_EQ(find<kit::Chip>("quick-add-date")->text(),
            dates::describeDate(l10n::lookupAppLocalizations(QLocale("en")), "2024-05-10", clock().now().date()));
  click("quick-add-submit");
  ASSERT_TRUE(eventually([&] { return !sheet(); }));
  ASSERT_TRUE(task("Call"));
  // The first task kept its words as "Call at 5pm please", so the exact title "Call" can only be
  // the second. Its due joins the sheet's day, the 10th, with the line's time, 17:00.
  EXPECT_EQ(task("Call")->due, due("2024-05-10", "17:00"));
}

TEST_F(QuickAddTest, WhatIsTypedWhileATaskIsAddedStays) {
  QuickAddSheet *s = open();
  field()->setText("Buy milk");
  // Keys without a turn of the event loop: the core has not answered yet.
  QTest::keyClick(field(), Qt::Key_Return);
  // The core's answer needs a turn of the event loop, so the add is sure to be pending while the
  // next keys arrive.
  ASSERT_TRUE(s->isBusy());
  // Typed at the end of the old line, so the field now reads "Buy milk Call mom".
  QTest::keyClicks(field(), " Call mom");
  QTest::keyClick(field(), Qt::Key_Return);  // finds the sheet busy: nothing is added
  ASSERT_TRUE(waitIdle());
  // Only the added "Buy milk" is cut from the front; the space typed after it stays.
  EXPECT_EQ(field()->text(), " Call mom");
  ASSERT_TRUE(s->lastParse());
  // What is left has been parsed anew, as its own line and without the leading space.
  EXPECT_EQ(s->lastParse()->title, "Call mom");
  ASSERT_TRUE(task("Buy milk"));
  EXPECT_FALSE(task("Buy milk Call mom"));
  EXPECT_FALSE(task("Call mom"));
}

TEST_F(QuickAddTest, AddOnASheetThatIsClosingAddsNothingMore) {
  open();
  field()->setText("Buy milk");
  // Fetched once, for both the click below and the slot. The slot has the button as its context,
  // so the connection ends with the button.
  auto *submit = find<QToolButton>("quick-add-submit");
  // The second click of a double click, landing while the sheet slides away.
  QObject::connect(find<kit::BottomSheet>("sheet"), &kit::BottomSheet::closed, submit, [submit] { submit->click(); });
  click(submit);
  ASSERT_TRUE(eventually([&] { return !sheet(); }));
  settle();
  // No list was picked, so the task goes to Home. A second add would show up here as a second
  // task.
  const QList<TaskDto> tasks = await(bridge::app::getTasks(list.id));
  EXPECT_EQ(tasks.size(), 1);
}

// ---- list hints ----

TEST_F(QuickAddTest, HintsFollowTheTextAfterALoneHash) {
  open();
  struct Case {
    const char *text;
    QStringList hints;
  };
  // A query matches anywhere in a name and ignores case: "#ON" finds "Personal". The hash must
  // start a word, so "a#wo" gives nothing, and a space after the query ends it, so "#wo rk" gives
  // nothing either.
  for (const Case &c : std::vector<Case>{{"#", {"Home", "Work", "Personal"}},
                                         {"Call #", {"Home", "Work", "Personal"}},
                                         {"#wo", {"Work"}},
                                         {"#ON", {"Personal"}},
                                         {"a#wo", {}},
                                         {"#wo rk", {}},
                                         {"plain", {}}}) {
    SCOPED_TRACE(c.text);
    field()->setText(c.text);
    EXPECT_EQ(hints(), c.hints);
  }
}

TEST_F(QuickAddTest, PickingAHintSetsTheListAndLeavesTheTextBeforeTheHash) {
  QuickAddSheet *s = open();
  // The space before the hash stays, so "Buy milk #wo" leaves 9 characters and typing can go on at
  // once.
  for (const auto &[typed, left] :
       std::vector<std::pair<QString, QString>>{{"Buy milk #wo", "Buy milk "}, {"#wo", ""}}) {
    SCOPED_TRACE(typed.toStdString());
    field()->setText(typed);
    click("hint-" + work.id);
    EXPECT_EQ(field()->text(), left);
    EXPECT_EQ(field()->cursorPosition(), left.size());
    EXPECT_EQ(s->listId(), work.id);
    EXPECT_TRUE(s->partsOff().empty());
    EXPECT_EQ(find<kit::Chip>("quick-add-list")->text(), "Work");
  }
}

// While the line names a list, one chip says where the task goes: the list part's; the list
// pick's chip comes back when the part is turned off or no longer typed.
TEST_F(QuickAddTest, ALineThatNamesAListShowsOneListChip) {
  open({.listId = personal.id});
  // Gathers both places that can name a list, marked "pick=" and "list=", so one comparison proves
  // that exactly one of them shows.
  auto listChips = [&] {
    QStringList shown;
    if (find("quick-add-list")->isVisible()) shown << "pick=" + find<kit::Chip>("quick-add-list")->text();
    for (const QString &part : partChips()) {
      if (part.startsWith("list=")) shown << part;
    }
    return shown;
  };
  for (const char *locale : {"en", "vi"}) {
    SCOPED_TRACE(locale);
    window().setLocale(QLocale(locale));
    settle();
    field()->setText("Plan the offsite");
    EXPECT_EQ(listChips(), QStringList{"pick=Personal"});
    field()->setText("Plan the offsite #work");
    EXPECT_EQ(listChips(), QStringList{"list=Work"});
    screenshot(QStringLiteral("named-%1").arg(locale));
  }
  press(Qt::Key_Return, {}, field());
  ASSERT_TRUE(waitIdle());
  field()->setText("Plan the party #work");
  // Turning the part off hands the choice back to the sheet's own pick, which the named list never
  // overwrote.
  click("quickAddChip.list-delete");
  settle();
  EXPECT_EQ(listChips(), QStringList{"pick=Personal"});
  ASSERT_TRUE(task("Plan the offsite"));
  // While the line named Work, that won over the sheet's pick of Personal.
  EXPECT_EQ(task("Plan the offsite")->listId, work.id);
}

TEST_F(QuickAddTest, AListPartWhoseListIsGoneFallsBackAndWithoutListsNothingIsAdded) {
  open({.listId = personal.id});
  field()->setText("Plan #personal");
  EXPECT_EQ(partChips(), QStringList{"list=Personal"});
  (void)await(bridge::app::deleteList(personal.id));
  // The change of lists reaches the sheet through the event loop, hence the wait. The part's list
  // can no longer be found, so its chip falls back to the general word "List".
  ASSERT_TRUE(eventually([&] { return partChips() == QStringList{"list=List"}; }));
  EXPECT_EQ(find<kit::Chip>("quick-add-list")->text(), "Home") << "the sheet's list is gone too";
  press(Qt::Key_Return, {}, field());
  ASSERT_TRUE(waitIdle());
  // With Personal gone, "#personal" names no list, so it stays in the title and the task goes to
  // Home.
  ASSERT_TRUE(task("Plan #personal"));
  EXPECT_EQ(task("Plan #personal")->listId, list.id);

  for (const QString &id : {list.id, work.id}) (void)await(bridge::app::deleteList(id));
  ASSERT_TRUE(eventually([&] { return !find<kit::Chip>("quick-add-list")->isEnabled(); }));
  EXPECT_EQ(find<kit::Chip>("quick-add-list")->text(), "List");
  field()->setText("Buy milk");
  press(Qt::Key_Return, {}, field());
  ASSERT_TRUE(waitIdle());
  // With no list to put the task in, Return does nothing: the text stays, and neither a notice nor
  // an edit follows.
  EXPECT_EQ(field()->text(), "Buy milk");
  EXPECT_EQ(noticeText(), "");
  EXPECT_TRUE(editLog.edits.empty());
}

TEST_F(QuickAddTest, TheSheetSpeaksVietnamese) {
  look(theme::Brightness::light, "vi");
  // Deleted before the sheet opens, so that the list chip shows its translated general word and
  // not the name of a list.
  for (const ListDto &l : {list, work, personal}) (void)await(bridge::app::deleteList(l.id));
  open();
  EXPECT_EQ(field()->placeholderText(), "Bạn cần làm gì?");
  EXPECT_EQ(find<kit::Chip>("quick-add-list")->text(), "Danh sách");
  EXPECT_EQ(find<kit::Chip>("quick-add-date")->text(), "Ngày");
  EXPECT_EQ(find<kit::Chip>("quick-add-repeat")->text(), "Lặp lại");
  EXPECT_EQ(find<QToolButton>("quick-add-submit")->toolTip(), "Thêm");
  field()->setText("Gọi mẹ !!!");
  EXPECT_EQ(partChips(), QStringList{"priority=Cao"});
  EXPECT_EQ(find("quickAddChip.priority-delete")->toolTip(), "Giữ nội dung này trong tên việc");
}

// A change of language or theme keeps the sheet's chips, the text, the cursor and the focus;
// the chips' texts take the new language.
TEST_F(QuickAddTest, ASwitchOfLanguageOrThemeKeepsTheChipsTheTextAndTheFocus) {
  open();
  // "#wo" is not a full list name, so it stays a query with a hint and makes no list part. One
  // line thus fills both the hints row and the parts row.
  const QString line = "Pay rent tomorrow !! #wo";
  field()->setText(line);
  // setText leaves the cursor at the end, so a position inside the text would reveal a switch that
  // sets the text again.
  field()->setCursorPosition(3);
  ASSERT_EQ(partChips(), (QStringList{"date=Tomorrow", "priority=Medium"}));
  ASSERT_EQ(hints(), QStringList{"Work"});
  // These pointers turn null if their chip is destroyed, so a rebuilt row is noticed without
  // touching freed memory.
  const QPointer<kit::Chip> date = find<kit::Chip>("quickAddChip.date");
  const QPointer<kit::Chip> hint = find<kit::Chip>("hint-" + work.id);
  const QPointer<kit::Chip> repeat = find<kit::Chip>("quick-add-repeat");
  for (const char *locale : {"vi", "en"}) {
    for (auto b : {theme::Brightness::dark, theme::Brightness::light}) {
      SCOPED_TRACE(variant(locale, b).toStdString());
      look(b, locale);
      ASSERT_FALSE(date.isNull());
      ASSERT_FALSE(hint.isNull());
      ASSERT_FALSE(repeat.isNull());
      // Looking the chip up by name must give the same object, not a new one of that name beside
      // the old.
      EXPECT_EQ(find<kit::Chip>("quickAddChip.date"), date.data());
      EXPECT_EQ(find<kit::Chip>("hint-" + work.id), hint.data());
      EXPECT_EQ(field()->text(), line);
      EXPECT_EQ(field()->cursorPosition(), 3);
      EXPECT_TRUE(field()->hasFocus());
      const bool vi = std::string_view(locale) == "vi";
      EXPECT_EQ(repeat->text(), QString::fromUtf8(vi ? "Lặp lại" : "Repeat"));
      EXPECT_EQ(find<QToolButton>("quick-add-submit")->toolTip(), QString::fromUtf8(vi ? "Thêm" : "Add"));
    }
  }
  // The loop ends in English, so the first labels must be back.
  EXPECT_EQ(partChips(), (QStringList{"date=Tomorrow", "priority=Medium"}));
}

// ---- one sheet per navigator ----

TEST_F(QuickAddTest, OpeningAgainReplacesOnlyTheTextAndKeepsListAndDay) {
  QuickAddSheet *s = open({.listId = work.id, .date = "2024-05-10", .text = "First"});
  EXPECT_EQ(field()->text(), "First");
  EXPECT_EQ(s->lastParse()->title, "First");
  EXPECT_FALSE(s->listQuery()) << "no list query before the first edit";
  state::Future<void> again = showQuickAdd(page, {.listId = personal.id, .date = "2024-05-20", .text = "Second #"});
  // Settled at once because this call opened no sheet; only the future of the call that opened it
  // waits for the closing.
  EXPECT_TRUE(again.isSettled());
  settle();
  EXPECT_EQ(sheet(), s);
  EXPECT_EQ(field()->text(), "Second #");
  // Replacing the text counts as an edit, so the query is now set, unlike after the first opening.
  EXPECT_EQ(s->listQuery(), "");
  EXPECT_EQ(s->listId(), work.id);
  EXPECT_EQ(s->day(), QDate(2024, 5, 10));
  EXPECT_TRUE(field()->hasFocus());
}

TEST(QuickAddDayFirst, OnlyAnEnglishDeviceInTheUnitedStatesPutsTheMonthFirst) {
  struct Case {
    QLocale::Territory region;
    const char *language;
    bool dayFirst;
  };
  // Both conditions are needed for the month to come first: an English device elsewhere, one
  // without a region, and a Vietnamese one in the United States all put the day first.
  for (const Case &c : std::vector<Case>{{QLocale::UnitedStates, "en", false},
                                         {QLocale::UnitedKingdom, "en", true},
                                         {QLocale::AnyTerritory, "en", true},
                                         {QLocale::UnitedStates, "vi", true},
                                         {QLocale::Vietnam, "vi", true}}) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.region) << " " << c.language);
    EXPECT_EQ(dayFirst(c.region, c.language), c.dayFirst);
  }
  EXPECT_EQ(quickAddNow(QDateTime(QDate(2024, 3, 9), QTime(7, 5))), "2024-03-09T07:05");
}

// ---- the follow-up edit ----

TEST_F(QuickAddTest, TheEditIsWrittenEvenWhenTheSheetClosesWhileTheTaskIsCreated) {
  open();
  field()->setText("Pay rent tomorrow !! every month");
  QTest::keyClick(field(), Qt::Key_Return);  // no turn of the event loop: the core has not answered
  ASSERT_TRUE(sheet()->isBusy());
  find<kit::BottomSheet>("sheet")->dismiss();
  settle();
  ASSERT_FALSE(sheet());
  // The log shows only that the edit was sent. The next wait covers the time until the core has
  // stored it.
  ASSERT_TRUE(eventually([&] { return editLog.edits.size() == 1; }));
  ASSERT_TRUE(eventually([&] { return task("Pay rent") && task("Pay rent")->rrule; }));
  const TaskDto made = *task("Pay rent");
  EXPECT_EQ(made.due, due("2024-05-07"));
  EXPECT_EQ(made.priority, 2);
  EXPECT_EQ(made.rrule, "FREQ=MONTHLY");
}

TEST_F(QuickAddTest, AFailedEditTakesTheTaskBackAndKeepsTheSheetAsItWas) {
  // Both ways of adding: Return would have kept the sheet anyway, while Add must give up closing
  // it when the edit fails.
  for (bool keepOpen : {true, false}) {
    SCOPED_TRACE(keepOpen);
    QuickAddSheet *s = open({.listId = work.id, .date = "2024-05-10"});
    field()->setText("Pay rent tomorrow");
    // Set after opening and typing, so it hits the edit that follows the creation of this task.
    editLog.failNext = true;
    if (keepOpen) {
      press(Qt::Key_Return, {}, field());
    } else {
      click("quick-add-submit");
    }
    ASSERT_TRUE(eventually([&] { return !s->isBusy() && editLog.edits.size() == 1; }));
    ASSERT_TRUE(eventually([&] { return noticeText() == "The repeat rule isn't valid."; }));
    // The task did exist for a moment, since the edit comes after its creation. Taking it back is
    // a separate call to the core, so its end is awaited too.
    ASSERT_TRUE(eventually([&] { return !task("Pay rent"); }));
    settle();
    ASSERT_EQ(sheet(), s);
    EXPECT_EQ(field()->text(), "Pay rent tomorrow");
    EXPECT_EQ(partChips(), QStringList{"date=Tomorrow"});
    EXPECT_EQ(s->listId(), work.id);
    EXPECT_EQ(s->day(), QDate(2024, 5, 10));
    EXPECT_TRUE(find<QToolButton>("quick-add-submit")->isEnabled());
    // A new sheet and an empty log for the second round; a leftover edit would throw off the count
    // of one.
    find<kit::BottomSheet>("sheet")->dismiss();
    settle();
    editLog = {};
  }
}

TEST_F(QuickAddTest, TheEditIsWrittenWhenTheWindowGoesWhileTheTaskIsCreated) {
  auto *other = new QWidget;
  // Attached to the test's container, so this window uses the same core and the same logging
  // editor.
  container->attach(other);
  auto *view = new QWidget(other);
  other->resize(600, 500);
  other->show();
  settle();
  showQuickAdd(view);
  settle();
  auto *line = other->findChild<QLineEdit *>("quick-add-field");
  ASSERT_TRUE(line);
  // The lists arrive from the core first; a Return before them adds nothing.
  ASSERT_TRUE(eventually([&] { return other->findChild<kit::Chip *>("quick-add-list")->isEnabled(); }));
  line->setText("Pay rent tomorrow 17:30");
  QTest::keyClick(line, Qt::Key_Return);
  ASSERT_TRUE(other->findChild<QuickAddSheet *>("quick-add")->isBusy());
  // Destroys the sheet with its window while the creation is pending, so the edit must rely on
  // values fixed at Return and on nothing owned by the widget.
  delete other;  // before the core answered
  ASSERT_TRUE(eventually([&] { return editLog.edits.size() == 1; }));
  ASSERT_TRUE(eventually([&] { return task("Pay rent") && task("Pay rent")->due; }));
  EXPECT_EQ(task("Pay rent")->due, due("2024-05-07", "17:30"));
  // A due time brings a reminder at the time itself, 0, and this survives the loss of the window
  // as well.
  EXPECT_EQ(task("Pay rent")->reminders, QList<std::int32_t>{0});
}

// ---- screenshots ----

TEST_F(QuickAddTest, Screenshots) {
  for (const char *locale : {"en", "vi"}) {
    for (theme::Brightness b : {theme::Brightness::light, theme::Brightness::dark}) {
      look(b, locale);
      open();
      field()->setText("Plan #");
      settle();
      screenshot("hints-" + variant(locale, b));
      // Both lines hold the same parts: Friday, 15:00, weekly, the list Work and the middle
      // priority, so the pictures can be compared across languages.
      field()->setText(QString::fromUtf8(std::string_view(locale) == "vi"
                                             ? "Họp nhóm thứ 6 lúc 3 giờ chiều hàng tuần #work !!"
                                             : "Team sync friday at 3pm every week #work !!"));
      settle();
      screenshot("parts-" + variant(locale, b));
      // While the line names "#work", the list pick's chip is hidden; clearing the line brings it
      // back for the click below.
      field()->clear();
      click("quick-add-list");
      settle();
      click("list-" + work.id);
      settle();
      click("quick-add-repeat");
      settle();
      click("repeat-weekly");
      settle();
      screenshot("picks-" + variant(locale, b));
      // The picks stay with an open sheet, so it is closed to let the next variant start without
      // them.
      find<kit::BottomSheet>("sheet")->dismiss();
      settle();
    }
  }
}

}  // namespace
}  // namespace brimgorn::quick_add_sheet
