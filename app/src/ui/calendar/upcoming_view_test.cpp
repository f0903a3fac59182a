// The upcoming view: its rows as a table, then on the real core on a temp store and the fixed
// clock (Monday 6 May 2024, 09:00): day and month headings, occurrences with the one tick a
// repeating task offers, deadlines, "Nothing ahead", the error state with its retry (through the
// fake facade), the heading and date texts against Babel's CLDR for every day of a year, and
// screenshots in both languages and themes.
#include "app/src/ui/calendar/upcoming_view.h"

#include <QAccessible>
#include <QPointer>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <map>

#include "app/src/core/testing/babel_date_texts.h"
#include "app/src/core/testing/fake_gornbrim_api.h"
#include "app/src/ui/calendar/internal/upcoming_rows.h"
#include "app/src/ui/calendar/occurrence_tile.h"
#include "app/src/ui/kit/row_list.h"
#include "app/src/ui/kit/state_panel.h"
#include "app/src/ui/tasks/row/tasks_test_support.h"
#include "app/src/ui/theme/task_tick.h"
#include "tests/support/local_zone.h"

namespace brimgorn::tasks {
namespace {

using namespace testing_support;
using bridge::DueDto;

// The title repeats the task id, so the expected rows can name tasks by their ids. Date and
// occurrence date are the same, which means these helpers describe no occurrence moved away from
// its original day.
OccurrenceDto occurrenceOf(const char *taskId, const char *day, bool repeating, bool done = false) {
  OccurrenceDto o;
  o.taskId = taskId;
  o.title = taskId;
  o.date = day;
  o.occurrenceDate = day;
  o.repeating = repeating;
  o.done = done;
  return o;
}
DeadlineDto deadlineOf(const char *taskId, const char *day) {
  DeadlineDto d;
  d.taskId = taskId;
  d.title = taskId;
  d.deadline = day;
  return d;
}
UpcomingSectionDto sectionOf(const char *start, bool month, QList<OccurrenceDto> occurrences = {},
                             QList<DeadlineDto> deadlines = {}) {
  // Filled by position, so the order must match the fields of UpcomingSectionDto: start, month,
  // occurrences, deadlines.
  return {start, month, std::move(occurrences), std::move(deadlines)};
}

// "[start]" for a heading, "title tick date" for an occurrence (flags when set), "deadline title
// date", "nothing".
QStringList upcomingLayout(const QList<UpcomingSectionDto> &sections) {
  QStringList out;
  // Lays the sections out afresh with upcomingRows and reads no widgets. It therefore proves which
  // rows are decided on, while the tests on the core have to look at the tiles and labels
  // themselves.
  for (const UpcomingRow &r : upcomingRows(sections)) {
    const UpcomingSectionDto &s = sections[r.section];
    const QString date = r.showDate ? " date" : "";
    switch (r.kind) {
      case UpcomingRow::Kind::section:
        out << "[" + s.start + "]";
        break;
      case UpcomingRow::Kind::occurrence: {
        const OccurrenceDto &o = s.occurrences[r.item];
        // The flags come in a fixed order: done, tick, date. An open occurrence of a plain task in
        // a month section reads "m tick date", and a later repeat there reads "r date".
        out << o.title + (o.done ? " done" : "") + (r.canTick ? " tick" : "") + date;
        break;
      }
      case UpcomingRow::Kind::deadline:
        // No tick flag is printed for a deadline, because upcomingRows leaves canTick false for
        // that kind.
        out << "deadline " + s.deadlines[r.item].title + date;
        break;
      case UpcomingRow::Kind::empty:
        out << "nothing";
        break;
    }
  }
  return out;
}

TEST(UpcomingRows, LayOutSectionsAndDecideTicksAndDates) {
  struct Case {
    const char *what;
    QList<UpcomingSectionDto> sections;
    QStringList rows;
  };
  const Case cases[] = {
      {"an empty month is skipped, an empty day keeps its heading",
       {sectionOf("2024-05-07", false), sectionOf("2024-05-08", false, {occurrenceOf("a", "2024-05-08", false)}),
        sectionOf("2024-06-01", true), sectionOf("2024-07-01", true, {}, {deadlineOf("d", "2024-07-04")})},
       {"[2024-05-07]", "nothing", "[2024-05-08]", "a tick", "[2024-07-01]", "deadline d date"}},
      {"of a repeating task only the first open occurrence can be ticked",
       {sectionOf("2024-05-07", false,
                  {occurrenceOf("r", "2024-05-07", true, true), occurrenceOf("x", "2024-05-07", true)}),
        sectionOf("2024-05-08", false, {occurrenceOf("r", "2024-05-08", true), occurrenceOf("x", "2024-05-08", true)}),
        sectionOf("2024-06-01", true, {occurrenceOf("r", "2024-06-05", true)})},
       {"[2024-05-07]", "r done", "x tick", "[2024-05-08]", "r tick", "x", "[2024-06-01]", "r date"}},
      {"an open task without a rule can always be ticked; a done one cannot",
       {sectionOf("2024-05-07", false, {occurrenceOf("n", "2024-05-07", false, true)}),
        sectionOf("2024-06-01", true, {occurrenceOf("m", "2024-06-02", false)})},
       {"[2024-05-07]", "n done tick", "[2024-06-01]", "m tick date"}},
      {"deadlines follow the occurrences and show a date only in months",
       {sectionOf("2024-05-07", false, {occurrenceOf("a", "2024-05-07", false)}, {deadlineOf("d", "2024-05-07")}),
        sectionOf("2024-06-01", true, {}, {deadlineOf("e", "2024-06-15")})},
       {"[2024-05-07]", "a tick", "deadline d", "[2024-06-01]", "deadline e date"}},
  };
  for (const Case &c : cases) {
    // Names the case in any failure message, since the cases share one loop and one expectation.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(upcomingLayout(c.sections), c.rows);
  }
}

// Headings ("yMMMM", "MMMMEEEEd") and deadline dates ("MMMEd"), first letter upper-cased,
// against Babel's CLDR texts of every day of 2024 (written by the dates test's fixture).
TEST(UpcomingTexts, HeadingsAndDeadlineDatesAgreeWithBabelsCldr) {
  int checked = 0;
  for (const testing::BabelDateText &t : testing::readBabelDateTexts(GB_DATE_TEXTS)) {
    QString expected = t.text;
    // Only the first letter is raised, as dates::capitalized is expected to do; the rest has to
    // match the fixture letter for letter.
    expected[0] = expected[0].toUpper();
    const l10n::AppLocalizations &l = l10n::lookupAppLocalizations(QLocale(t.language));
    // The skeleton decides whether the date poses as a month or a day section. The first-row flag
    // stays false below, because it would turn every heading into "Tomorrow".
    const UpcomingSectionDto section{t.day, t.skeleton == u"yMMMM", {}, {}};
    if (t.skeleton == u"yMMMM" || t.skeleton == u"MMMMEEEEd") {
      EXPECT_EQ(headingText(l, section, false), expected) << t.line;
    } else if (t.skeleton == u"MMMEd") {
      EXPECT_EQ(deadlineDate(l, t.day), expected) << t.line;
    } else {
      // Other skeletons in the fixture belong to other tests and are not counted.
      continue;
    }
    ++checked;
  }
  // Two languages, three skeletons and the 366 days of a leap year make 2196 comparisons. Without
  // this count, a fixture that was empty or had lost lines would pass unnoticed.
  EXPECT_EQ(checked, 2 * 3 * 366);
  // The first row takes the word for tomorrow, not the date, in the other language too.
  EXPECT_EQ(headingText(l10n::lookupAppLocalizations(QLocale("vi")), sectionOf("2024-05-07", false), true), "Ngày mai");
}

// ---- on the core ----

class UpcomingViewTest : public TasksOnCore {
 public:
  // The extra overrides are passed on to the base fixture, which lets UpcomingFailureTest swap the
  // core for a fake.
  explicit UpcomingViewTest(std::vector<state::Override> extra = {}) : TasksOnCore(std::move(extra)) {}

  // Times of day show in the store's zone (Asia/Ho_Chi_Minh, UTC+7 all year).
  testing::ScopedLocalZone zone{"<+07>-7"};

  UpcomingView *mountUpcoming() {
    auto *view = new UpcomingView;
    // The old navigator goes before the new one is shown, so a test may mount several times and
    // lookups by object name do not find widgets of an earlier mount.
    delete navigator;
    navigator = new kit::Navigator(view);
    show(navigator);
    EXPECT_TRUE(eventually([&] {
      settle();
      // Either outcome ends the wait, so a failed read shows up as a failure in the test that
      // follows instead of a timeout here. Callers that dereference sections() still need the
      // answer to have come.
      return view->sections().has_value() || findOptional("upcoming-error");
    }));
    // Once more after the answer, to let the rows get their widgets and geometry before a test
    // looks for them.
    settle();
    return view;
  }
  static DueDto dueOn(const char *day, std::optional<QString> time = std::nullopt) {
    // The zone goes with the time: a due date without a time is a whole day and carries neither.
    return DueDto{QString::fromLatin1(day), time, time ? std::optional<QString>(kZone) : std::nullopt};
  }
  // The rows of the view as upcomingLayout gives them.
  static QStringList shown(const UpcomingView *view) { return upcomingLayout(*view->sections()); }
  // Counts in the row list, where the top gap is row 0, so the result is one more than the row's
  // place in UpcomingView::rows(). Keys use a colon and a slash, unlike the object names with
  // dashes. An unknown key gives -1.
  static int indexOf(const UpcomingView *view, const QString &rowKey) {
    const std::vector<kit::Row> &rows = view->rowList()->rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].key == rowKey) return static_cast<int>(i);
    }
    return -1;
  }
  // The widget of a row, scrolled into view.
  QWidget *rowWidget(UpcomingView *view, const QString &rowKey) {
    const int index = indexOf(view, rowKey);
    if (index < 0) return nullptr;
    // The scroll comes first because a row far from the visible part need not have a widget. It
    // also means that widgets fetched earlier may no longer stand for their rows after a call.
    view->rowList()->scrollTo(view->rowList()->rowModel()->index(index), QAbstractItemView::PositionAtTop);
    settle();
    return view->rowList()->widgetAt(index);
  }
};

TEST_F(UpcomingViewTest, HeadsDaysAndMonthsAndOffersOneTickPerRepeatingTask) {
  // Weekly from 7 May puts one occurrence in the day sections, which run from the 7th to the 13th,
  // and the next one, on the 14th, in a month section.
  const TaskDto water = make("Water plants", {.due = dueOn("2024-05-07"), .rrule = QStringLiteral("FREQ=WEEKLY")});
  const TaskDto dentist = make("Dentist", {.due = dueOn("2024-05-08", "14:00")});
  const TaskDto report = make("Report", {.deadline = QStringLiteral("2024-05-10")});
  const TaskDto taxes = make("Taxes", {.deadline = QStringLiteral("2024-06-15")});
  UpcomingView *view = mountUpcoming();
  const QList<UpcomingSectionDto> &sections = *view->sections();
  // Seven days and at least one month; the lines below index into the list.
  ASSERT_GE(sections.size(), 8);
  const l10n::AppLocalizations &en = l10n::lookupAppLocalizations(QLocale("en"));

  // The first heading is "Tomorrow"; the other days read as full weekday dates, months by name.
  EXPECT_EQ(find<QLabel>("heading-2024-05-07")->text(), "Tomorrow");
  // Section 1 is the second day. The comparison ties the label to headingText, and the weekday
  // check after it ties headingText to the real calendar, as 6 May is a Monday.
  EXPECT_EQ(find<QLabel>("heading-2024-05-08")->text(), headingText(en, sections[1], false));
  EXPECT_TRUE(find<QLabel>("heading-2024-05-08")->text().startsWith("Wednesday"));
  // Goes through Qt's own lookup, so it fails if the factory was not installed or does not
  // recognise the class name.
  QAccessibleInterface *heading = QAccessible::queryAccessibleInterface(find("heading-2024-05-08"));
  ASSERT_TRUE(heading);
  EXPECT_EQ(heading->role(), QAccessible::Heading);
  EXPECT_EQ(heading->text(QAccessible::Name), find<QLabel>("heading-2024-05-08")->text());

  // Days without anything say so; the water plants repeat weekly, and only the first can be ticked.
  const QStringList rows = shown(view);
  // Eleven rows are six headings and the content of the first five days, covering an occurrence, a
  // deadline and empty days.
  EXPECT_EQ(rows.mid(0, 11),
            (QStringList{"[2024-05-07]", "Water plants tick", "[2024-05-08]", "Dentist tick", "[2024-05-09]", "nothing",
                         "[2024-05-10]", "deadline Report", "[2024-05-11]", "nothing", "[2024-05-12]"}));
  // The count matches whole strings, so a tick wrongly given to a month's row, which would end in
  // "tick date", is not caught here but by the check on the 14 May tile below.
  EXPECT_EQ(rows.count("Water plants tick"), 1);
  EXPECT_TRUE(rows.contains("Water plants date"));
  EXPECT_TRUE(rows.contains("deadline Taxes date"));

  auto *first = find<calendar::OccurrenceTile>("occurrence-" + water.id + "-2024-05-07");
  EXPECT_TRUE(first->tick()->isEnabled());
  // The 14th lies in a month section and the 7th is still open, so this tile must show its date
  // and refuse the tick.
  auto *next = qobject_cast<calendar::OccurrenceTile *>(rowWidget(view, "occurrence:" + water.id + "/2024-05-14"));
  ASSERT_TRUE(next);
  EXPECT_FALSE(next->tick()->isEnabled());
  EXPECT_TRUE(next->showsDate());
  // A deadline of a month names its date under the title; one of the first days does not.
  auto *june = qobject_cast<upcoming::DeadlineRow *>(rowWidget(view, "deadline:" + taxes.id + "/2024-06-15"));
  ASSERT_TRUE(june);
  EXPECT_EQ(june->findChild<QLabel *>("deadline-title")->text(), "Deadline: Taxes");
  EXPECT_EQ(june->findChild<QLabel *>("deadline-date")->text(), deadlineDate(en, "2024-06-15"));
  auto *soon = qobject_cast<upcoming::DeadlineRow *>(rowWidget(view, "deadline:" + report.id + "/2024-05-10"));
  ASSERT_TRUE(soon);
  // rowWidget has just scrolled the row into view, so the label can be invisible only because bind
  // hid it.
  EXPECT_FALSE(soon->findChild<QLabel *>("deadline-date")->isVisible());

  // Ticking the first open occurrence makes the next one the tickable one after the re-read.
  first = qobject_cast<calendar::OccurrenceTile *>(rowWidget(view, "occurrence:" + water.id + "/2024-05-07"));
  ASSERT_TRUE(first);
  // The tile was fetched again just before this, since the calls to rowWidget in between scrolled
  // the list and may have given the old widget to another row.
  click(first->tick());
  // The tick goes to the core and the sections are read again later, so the change has to be
  // waited for. Once the 7th is done it no longer claims the task's place, and the 14th becomes
  // the first open occurrence: "Water plants tick date".
  ASSERT_TRUE(eventually([&] {
    settle();
    return shown(view).contains("Water plants date tick") || shown(view).contains("Water plants tick date");
  })) << shown(view).join(", ").toStdString();
  next = qobject_cast<calendar::OccurrenceTile *>(rowWidget(view, "occurrence:" + water.id + "/2024-05-14"));
  ASSERT_TRUE(next);
  EXPECT_TRUE(next->tick()->isEnabled());
  (void)dentist;
}

TEST_F(UpcomingViewTest, ADeadlineOrAnOccurrenceOpensItsTask) {
  const TaskDto report = make("Report", {.deadline = QStringLiteral("2024-05-09")});
  const TaskDto call = make("Call", {.due = dueOn("2024-05-07", "10:00")});
  UpcomingView *view = mountUpcoming();
  click(rowWidget(view, "deadline:" + report.id + "/2024-05-09"));
  // The view is the navigator's first page, so depth 2 means that exactly one page was opened on
  // top of it.
  ASSERT_EQ(navigator->depth(), 2);
  EXPECT_EQ(navigator->currentPage()->property("taskId").toString(), report.id);
  // Back to the list before the second click; otherwise the depth check after it would prove
  // nothing.
  navigator->pop();
  settle();
  click(rowWidget(view, "occurrence:" + call.id + "/2024-05-07"));
  ASSERT_EQ(navigator->depth(), 2);
  EXPECT_EQ(navigator->currentPage()->property("taskId").toString(), call.id);
}

// A change of language or theme keeps the rows' widgets, the focused row and the scroll
// position; headings take the new language, and the rows' inks the new theme (the pictures).
TEST_F(UpcomingViewTest, ASwitchOfLanguageOrThemeKeepsTheRowsTheFocusAndTheScroll) {
  make("Water plants", {.due = dueOn("2024-05-07"), .rrule = QStringLiteral("FREQ=WEEKLY")});
  const TaskDto dentist = make("Dentist", {.starred = true, .priority = 3, .due = dueOn("2024-05-08", "14:00")});
  const TaskDto report = make("Write the report", {.deadline = QStringLiteral("2024-05-10")});
  UpcomingView *view = mountUpcoming();
  kit::RowList *rows = view->rowList();
  // A QPointer turns null when its widget is destroyed, so a list that rebuilt its rows on a
  // switch is caught without touching a dead pointer.
  const QPointer<QWidget> occurrence = rowWidget(view, "occurrence:" + dentist.id + "/2024-05-08");
  ASSERT_TRUE(occurrence);
  const QPointer<QWidget> deadline = rowWidget(view, "deadline:" + report.id + "/2024-05-10");
  ASSERT_TRUE(deadline);
  rows->verticalScrollBar()->setValue(40);
  settle();
  const int offset = rows->verticalScrollBar()->value();
  // Makes sure the list is long enough to scroll this far. With an offset of 0 the later
  // comparison would pass even if the position had been lost.
  ASSERT_EQ(offset, 40);
  occurrence->setFocus();
  settle();
  // Dark comes before light in each language, so going from the Vietnamese light look to the
  // English dark one changes language and theme in one step, while the steps within a language
  // change the theme alone.
  for (const char *locale : {"vi", "en"}) {
    for (auto b : {theme::Brightness::dark, theme::Brightness::light}) {
      SCOPED_TRACE(variant(locale, b).toStdString());
      look(b, locale);
      ASSERT_FALSE(occurrence.isNull());
      ASSERT_FALSE(deadline.isNull());
      // Being alive is not enough: the same widget must still belong to the same row, not have
      // been handed to another one.
      EXPECT_EQ(rows->widgetAt(indexOf(view, "occurrence:" + dentist.id + "/2024-05-08")), occurrence.data());
      EXPECT_EQ(rows->widgetAt(indexOf(view, "deadline:" + report.id + "/2024-05-10")), deadline.data());
      EXPECT_TRUE(occurrence->hasFocus());
      EXPECT_EQ(rows->verticalScrollBar()->value(), offset);
      EXPECT_EQ(find<QLabel>("heading-2024-05-07")->text(),
                QString::fromUtf8(std::string_view(locale) == "vi" ? "Ngày mai" : "Tomorrow"));
      EXPECT_EQ(deadline->findChild<QLabel *>("deadline-title")->text(),
                QString::fromUtf8(std::string_view(locale) == "vi" ? "Hạn chót: Write the report"
                                                                   : "Deadline: Write the report"));
      screenshot("switched-" + variant(locale, b));
    }
  }
}

// WCAG's contrast ratio of two opaque colours.
double contrast(const QColor &a, const QColor &b) {
  auto luminance = [](const QColor &c) {
    // Undoes the sRGB curve, because luminance is a weighted sum of linear light.
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double x = luminance(a), y = luminance(b);
  // The lighter colour goes on top, so the order of the arguments does not matter and the result
  // is at least 1. Black on white gives 1.05 / 0.05 = 21.
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}
// The commonest colour of an area (its background) and the best contrast any pixel there makes
// with it (its ink: a glyph's stem or a ring holds fully inked pixels).
std::pair<QColor, double> inkContrast(const QImage &area) {
  std::map<QRgb, int> counts;
  for (int y = 0; y < area.height(); ++y) {
    // Alpha is forced to opaque, so pixels that differ in nothing else count as one colour. The
    // area must hold at least one pixel, or there is no commonest colour to take below.
    for (int x = 0; x < area.width(); ++x) ++counts[area.pixel(x, y) | 0xFF000000u];
  }
  const QColor background = QColor::fromRgb(
      std::max_element(counts.begin(), counts.end(), [](auto &a, auto &b) { return a.second < b.second; })->first);
  // A colour has a ratio of 1 with itself, so an area of one plain colour returns 1 and fails any
  // readability limit. Antialiased edge pixels score lower than full ink and do not affect the
  // maximum.
  double best = 1;
  for (const auto &[pixel, n] : counts) best = std::max(best, contrast(QColor::fromRgb(pixel), background));
  return {background, best};
}

// A task selected in the detail column marks its rows with the selection colour; their title,
// subtitle and tick stay readable on it (the rows of a weekly task fill the months).
TEST_F(UpcomingViewTest, ASelectedTasksRowsKeepTheirTextAndTickReadable) {
  const TaskDto water =
      make("Water plants", {.priority = 0, .due = dueOn("2024-05-07"), .rrule = QStringLiteral("FREQ=WEEKLY")});
  // As the program's frame gives a theme: to the application, then to the window.
  auto frameTheme = [&](theme::Brightness b, const char *locale) {
    theme::lantern::applyTheme(theme::lantern::lanternTheme(b));
    look(b, locale);
  };
  for (const char *locale : {"en", "vi"}) {
    // The theme is in place before the view is built, so the first round checks rows created under
    // it and the dark round checks rows that were switched to it.
    frameTheme(theme::Brightness::light, locale);
    auto *view = new UpcomingView;
    delete navigator;
    navigator = new kit::Navigator(new desktop::WidePane(desktop::DetailSlot::tasks, view));
    show(navigator);
    ASSERT_TRUE(eventually([&] {
      settle();
      return view->sections().has_value();
    }));
    select(water.id);
    // The selection stays while the theme changes.
    for (theme::Brightness b : {theme::Brightness::light, theme::Brightness::dark}) {
      SCOPED_TRACE(variant(locale, b).toStdString());
      // Once more, as the frame does whenever it shows (a window restored): after the selection
      // changed, nothing may take the rows' inks back.
      for (int again = 0; again < 2; ++again) frameTheme(b, locale);
      // One row from the day sections and one from a month, which also carries a date. Weekly from
      // 7 May, the fourth repeat falls on 4 June.
      for (const char *day : {"2024-05-07", "2024-06-04"}) {
        SCOPED_TRACE(day);
        auto *tile = qobject_cast<calendar::OccurrenceTile *>(rowWidget(view, "occurrence:" + water.id + "/" + day));
        ASSERT_TRUE(tile);
        // Without the selection the checks below would measure an ordinary row.
        ASSERT_TRUE(tile->isSelected());
        const QImage row = tile->grab().toImage();
        const QColor selection = theme::lantern::lanternTheme(b).colors.secondaryContainer;
        for (const char *part : {"occurrence-title", "occurrence-subtitle"}) {
          auto *label = tile->findChild<QLabel *>(part);
          if (!label->isVisible()) continue;
          // The label's place is mapped to the tile, whose picture is being cut. The cut is made
          // in image pixels, so the numbers fit at a device pixel ratio of 1.
          const QRect at(label->mapTo(tile, QPoint(0, 0)), label->size());
          const auto [background, ink] = inkContrast(row.copy(at));
          // The commonest colour under the text has to be the selection colour itself; good
          // contrast against some other background would not show that the row is marked.
          EXPECT_EQ(background.rgb(), selection.rgb()) << part;
          // 4.5 is WCAG's AA minimum for normal text; the tick is a graphic, for which the minimum
          // is 3.
          EXPECT_GE(ink, 4.5) << part;
        }
        const QRect tickAt(tile->tick()->mapTo(tile, QPoint(0, 0)), tile->tick()->size());
        EXPECT_GE(inkContrast(row.copy(tickAt)).second, 3.0) << "tick";
      }
      screenshot("selected-" + variant(locale, b));
    }
    // Clears the selection, so the next language starts with a new view and nothing selected.
    select(std::nullopt);
  }
}

TEST_F(UpcomingViewTest, NothingDatedShowsNothingAhead) {
  // Neither due date nor deadline, so the task appears in no section, all sections are empty and
  // render chooses the empty state over a list of empty days.
  make("Someday");
  mountUpcoming();
  auto *empty = find<kit::StatePanel>("upcoming-empty");
  EXPECT_EQ(empty->title(), "Nothing ahead");
  EXPECT_EQ(empty->message(), "Tasks with a date in the next three months show up here, repeats included.");
  look(theme::Brightness::light, "vi");
  // Mounted again after the switch, so this checks a state built in Vietnamese, not one whose
  // texts were replaced in place.
  mountUpcoming();
  EXPECT_EQ(find<kit::StatePanel>("upcoming-empty")->title(), "Phía trước còn trống");
}

// ---- a failed read, through the fake facade ----

std::shared_ptr<testing::FakeGornbrimApi> upcomingApi;

class UpcomingFailureTest : public UpcomingViewTest {
 public:
  // The override captures nothing and reads the global when the provider is built. That is why it
  // can be registered here, before SetUp has created the fake.
  UpcomingFailureTest()
      : UpcomingViewTest({providers::apiProvider.overrideWith(
            [](state::Ref) -> std::shared_ptr<providers::GornbrimApi> { return upcomingApi; })}) {}
  void SetUp() override {
    upcomingApi = std::make_shared<testing::FakeGornbrimApi>();
    upcomingApi->upcoming = {sectionOf("2024-05-07", false, {occurrenceOf("a", "2024-05-07", false)})};
  }
  ~UpcomingFailureTest() override {
    // The container goes first, so the providers are gone before the global gives up its fake.
    container.reset();
    upcomingApi.reset();
  }
  void failUpcoming() {
    ASSERT_TRUE(eventually([&] {
      settle();
      // The count keeps growing within a test, so from the second mount on it is already above
      // zero and the pending call is what is really waited for.
      return upcomingApi->count("getUpcoming") > 0 && !upcomingApi->pending().empty();
    }));
    for (std::size_t i : upcomingApi->pending()) {
      // The pending entries are indexes into calls. Just the read of the sections is failed; other
      // calls stay pending.
      if (upcomingApi->calls[i].name == "getUpcoming") {
        upcomingApi->fail(i, std::make_exception_ptr(bridge::FfiError(bridge::ErrorCode::internal, "down")));
      }
    }
    settle();
  }
  UpcomingView *mountFailing() {
    // Drops any earlier result, so that mounting starts a new read that can be failed.
    // ErrorScreenshots mounts four times in one container and depends on this.
    container->invalidate(providers::upcomingProvider);
    auto *view = new UpcomingView;
    delete navigator;
    navigator = new kit::Navigator(view);
    show(navigator);
    failUpcoming();
    return view;
  }
};

TEST_F(UpcomingFailureTest, TryAgainReadsTheSectionsAgain) {
  UpcomingView *view = mountFailing();
  auto *error = find<kit::StatePanel>("upcoming-error");
  EXPECT_EQ(error->title(), "The lamp went out");
  ASSERT_TRUE(error->action());
  // One read so far: the failure did not start another by itself, so the second one counted below
  // comes from the button.
  EXPECT_EQ(upcomingApi->count("getUpcoming"), 1);
  click(error->action());
  ASSERT_TRUE(eventually([&] {
    settle();
    return upcomingApi->count("getUpcoming") == 2;
  }));
  // Answers the retry with the section prepared in SetUp, whose single open task gives a heading
  // and one tickable row.
  upcomingApi->settleAll();
  settle();
  // render detaches the error state and deletes it later; settling first lets that deletion happen
  // before the lookup.
  EXPECT_FALSE(findOptional("upcoming-error"));
  EXPECT_EQ(shown(view), (QStringList{"[2024-05-07]", "a tick"}));
}

// ---- screenshots ----

TEST_F(UpcomingViewTest, Screenshots) {
  // One task for each look a row can have: a weekly repeat, a starred one with a time, deadlines
  // in a day and in a month, and a title with Vietnamese letters.
  make("Water plants", {.due = dueOn("2024-05-07"), .rrule = QStringLiteral("FREQ=WEEKLY")});
  make("Dentist", {.starred = true, .priority = 3, .due = dueOn("2024-05-08", "14:00")});
  make("Write the report", {.deadline = QStringLiteral("2024-05-10")});
  make("Pay the taxes", {.deadline = QStringLiteral("2024-06-15")});
  make("Trip to Đà Lạt", {.due = dueOn("2024-07-20", "08:30")});
  for (const char *locale : {"en", "vi"}) {
    for (theme::Brightness b : {theme::Brightness::light, theme::Brightness::dark}) {
      look(b, locale);
      UpcomingView *view = mountUpcoming();
      screenshot("days-" + variant(locale, b));
      // Called for its scrolling alone. Section 7 is the first after the seven days, and the
      // weekly task fills that month; were it empty, it would have no heading to scroll to.
      rowWidget(view, "heading:" + view->sections()->at(7).start);
      screenshot("months-" + variant(locale, b));
    }
  }
}

TEST_F(UpcomingViewTest, EmptyScreenshots) {
  for (const char *locale : {"en", "vi"}) {
    for (theme::Brightness b : {theme::Brightness::light, theme::Brightness::dark}) {
      look(b, locale);
      // No task is created in this test, so each mount ends in the empty state.
      mountUpcoming();
      screenshot("nothing-ahead-" + variant(locale, b));
    }
  }
}

TEST_F(UpcomingFailureTest, ErrorScreenshots) {
  for (const char *locale : {"en", "vi"}) {
    for (theme::Brightness b : {theme::Brightness::light, theme::Brightness::dark}) {
      look(b, locale);
      mountFailing();
      // Stops before a picture of the loading state, or of a list, could be saved under the name
      // of an error.
      ASSERT_TRUE(findOptional("upcoming-error"));
      screenshot("error-" + variant(locale, b));
    }
  }
}

}  // namespace
}  // namespace brimgorn::tasks
