// The occurrence row on its own: its line under the title for each pair of flags, the time
// column, a done occurrence, what the tick sends to the core (counted through the completer,
// which is made to fail once), and opening or selecting its task.
#include "app/src/ui/calendar/occurrence_tile.h"

#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "app/src/core/dates.h"
#include "app/src/core/providers.h"
#include "app/src/state/container.h"
#include "app/src/ui/desktop/wide.h"
#include "app/src/ui/kit/navigator.h"
#include "app/src/ui/kit/notice_bar.h"
#include "app/src/ui/theme/lantern.h"
#include "app/src/ui/theme/task_tick.h"
#include "tests/support/local_zone.h"
#include "tests/support/screen_test.h"

namespace brimgorn::calendar {
namespace {

using bridge::OccurrenceDto;

// 09:30 UTC on Sunday 3 March 2024.
constexpr qint64 kSundayMorning = 1709458200000;

// Builds one occurrence of task "t1" whose day and occurrence key are both 2024-03-03. An untimed
// sample has no due instant at all, which is what makes occurrenceTime() return none.
OccurrenceDto sample(bool repeating, bool timed, bool done = false) {
  OccurrenceDto o;
  o.taskId = "t1";
  o.listId = "l1";
  o.title = "Water plants";
  o.date = "2024-03-03";
  o.occurrenceDate = "2024-03-03";
  if (timed) o.dueAt = kSundayMorning;
  o.repeating = repeating;
  o.done = done;
  return o;
}

const l10n::AppLocalizations &en() { return l10n::lookupAppLocalizations(QLocale("en")); }

// Runs the time through occurrenceTime() before asking for the subtitle, the same two steps as
// bind(), so both functions are checked together.
TEST(OccurrenceSubtitle, SaysDateTimeOrAllDayAsTheFlagsAsk) {
  // The expected "09:30" is a local time, so the zone is pinned for the length of the test.
  testing::ScopedLocalZone utc("UTC0");
  // The date part is CLDR's "MMMEd" (checked against Babel by the dates test).
  const QString sunday = dates::capitalized(dates::formatDay(en(), QDate(2024, 3, 3), dates::Skeleton::MMMEd));
  struct Case {
    bool showDate, repeating, timed;
    QString subtitle;
  };
  // Without a date, a time empties the line whether or not the task repeats. With a date, the
  // second part is always there, as the time or as "All day".
  const Case cases[] = {
      {false, false, false, "All day"},
      {false, false, true, ""},
      {false, true, true, ""},  // the repeat mark alone
      {false, true, false, "All day"},
      {true, false, true, sunday + " · 09:30"},
      {true, true, false, sunday + " · All day"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.showDate << c.repeating << c.timed);
    const OccurrenceDto o = sample(c.repeating, c.timed);
    EXPECT_EQ(occurrenceSubtitle(en(), o, occurrenceTime(o), c.showDate), c.subtitle);
  }
  // The wording follows the localizations passed in, not the machine's language.
  EXPECT_EQ(occurrenceSubtitle(l10n::lookupAppLocalizations(QLocale("vi")), sample(false, false), std::nullopt, false),
            "Cả ngày");
}

// One call to the completer. An empty occurrence records that no key was sent, which the
// comparison keeps apart from a key; the defaulted equality is what lets whole lists be compared.
struct Completion {
  QString taskId;
  std::optional<QString> occurrence;
  bool operator==(const Completion &) const = default;
};
// Kept at file level so that the completer's lambdas can reach it without captures. The fixture's
// constructor resets it and the failure flag, so no test sees the calls of another.
std::vector<Completion> completions;
bool completionFails = false;

class OccurrenceTileTest : public testing::ScreenTest {
 public:
  OccurrenceTileTest() {
    completions.clear();
    completionFails = false;
    container = std::make_unique<state::Container>(std::vector<state::Override>{
        testing::stillMotion(),
        providers::occurrenceCompleterProvider.overrideWith([](state::Ref) -> providers::OccurrenceCompleter {
          // The call is recorded before the failure is decided, so a refused completion is counted
          // too.
          return [](const QString &taskId, const std::optional<QString> &occurrence) {
            completions.push_back({taskId, occurrence});
            if (completionFails) {
              return state::Future<void>::failed(std::make_exception_ptr(std::runtime_error("disk full")));
            }
            return state::Future<void>::ready();
          };
        })});
    // The tiles are mounted in this window and look their container up from the widget, so it is
    // attached before anything is shown. The locale set next decides the English texts the tests
    // expect.
    container->attach(&window());
    window().setLocale(QLocale("en"));
    theme::lantern::applyTheme(&window(), theme::lantern::lanternTheme(theme::Brightness::light));
  }
  // The widgets go before the container, because the tiles in them follow its providers.
  ~OccurrenceTileTest() override {
    delete navigator;
    container.reset();
  }

  // Puts one tile on a fresh navigator and shows it; with wide set, a pane with the calendar slot
  // goes around it, which gives the tile something to be selected in. The old navigator is deleted
  // here, so a tile returned by an earlier mount must not be used after a new one.
  OccurrenceTile *mount(const OccurrenceDto &o, bool canTick, bool showDate, bool wide = false) {
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    auto *tile = new OccurrenceTile(o, canTick, showDate);
    layout->addWidget(tile);
    layout->addStretch(1);
    QWidget *home = column;
    if (wide) home = new desktop::WidePane(desktop::DetailSlot::calendar, column);
    delete navigator;
    navigator = new kit::Navigator(home);
    show(navigator);
    return tile;
  }

  // Declared first, so the zone is set before the container exists and is restored after the other
  // members are gone.
  testing::ScopedLocalZone zone{"UTC0"};
  std::unique_ptr<state::Container> container;
  kit::Navigator *navigator = nullptr;
};

// Binds one tile to three occurrences in turn, so it also checks that nothing of the previous row
// is left behind.
TEST_F(OccurrenceTileTest, ShowsTimeColumnOrDateAndTheRepeatMark) {
  OccurrenceTile *tile = mount(sample(true, true), true, false);
  EXPECT_EQ(find<QLabel>("agenda-time-t1")->text(), "09:30");
  EXPECT_FALSE(find("occurrence-subtitle")->isVisible());
  EXPECT_TRUE(find("occurrence-repeat")->isVisible());
  EXPECT_FALSE(find("occurrence-star")->isVisible());

  // From repeating and timed to untimed and starred: the time text must empty while its column
  // stays, the repeat mark must go and the star must appear.
  OccurrenceDto starred = sample(false, false);
  starred.starred = true;
  tile->setOccurrence(starred, true, false);
  settle();
  EXPECT_EQ(find<QLabel>("agenda-time-t1")->text(), "");
  EXPECT_TRUE(find("agenda-time-t1")->isVisible());
  EXPECT_EQ(find<QLabel>("occurrence-subtitle")->text(), "All day");
  EXPECT_FALSE(find("occurrence-repeat")->isVisible());
  EXPECT_TRUE(find("occurrence-star")->isVisible());

  // With the date shown, the column hides and the time moves to the end of the subtitle.
  tile->setOccurrence(sample(false, true), true, true);
  settle();
  EXPECT_FALSE(find("agenda-time-t1")->isVisible());
  EXPECT_TRUE(find<QLabel>("occurrence-subtitle")->text().endsWith(" · 09:30"));
}

// Ticking is allowed here, yet the done state wins: the tick is disabled and a click on it reaches
// no completer.
TEST_F(OccurrenceTileTest, ADoneOccurrenceIsStruckThroughAndItsTickDoesNothing) {
  OccurrenceTile *tile = mount(sample(true, false, true), true, false);
  EXPECT_TRUE(tile->tick()->isDone());
  EXPECT_FALSE(tile->tick()->isEnabled());
  EXPECT_EQ(tile->tick()->accessibleName(), "Done");
  EXPECT_TRUE(find<QLabel>("occurrence-title")->font().strikeOut());
  click(tile->tick());
  EXPECT_TRUE(completions.empty());
}

// Each case mounts its own tile, clicks the tick once and compares the full list of calls, so an
// extra call fails as surely as a missing one.
TEST_F(OccurrenceTileTest, TheTickCompletesOnlyThisOccurrence) {
  struct Case {
    const char *what;
    bool repeating, canTick;
    std::vector<Completion> sent;
  };
  const Case cases[] = {
      {"a repeat sends its occurrence key", true, true, {{"t1", QStringLiteral("2024-03-03")}}},
      {"a single task sends none", false, true, {{"t1", std::nullopt}}},
      {"a later repeat cannot be ticked", true, false, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The fixture clears the list once per test, not per case, so it is emptied here.
    completions.clear();
    OccurrenceTile *tile = mount(sample(c.repeating, false), c.canTick, false);
    EXPECT_EQ(tile->tick()->isEnabled(), c.canTick);
    EXPECT_EQ(tile->tick()->accessibleName(), "Mark as done");
    click(tile->tick());
    // The completion runs as a future, so pending work is let through before the calls are
    // compared.
    settle();
    EXPECT_EQ(completions, c.sent);
  }
  // A refused completion says so; the row stays as it was until the core tells otherwise.
  completionFails = true;
  OccurrenceTile *tile = mount(sample(false, false), true, false);
  click(tile->tick());
  settle();
  // Stops the test if there is no notice, since the next line reads its text through the pointer.
  ASSERT_TRUE(kit::NoticeHost::of(&window())->current());
  EXPECT_EQ(kit::NoticeHost::of(&window())->current()->text(), "Something went wrong, please try again.");
  EXPECT_FALSE(tile->tick()->isDone());
}

TEST_F(OccurrenceTileTest, ATapOpensTheTaskOrSelectsItInTheSlot) {
  // Outside a pane the task opens as a page of its own: the depth goes from 1 to 2, and the new
  // page carries the task id.
  mount(sample(false, true), true, false);
  click("occurrence-t1-2024-03-03");
  ASSERT_EQ(navigator->depth(), 2);
  EXPECT_EQ(navigator->currentPage()->property("taskId").toString(), "t1");

  // Inside the pane the same tap leaves the depth at 1 and writes the id to the calendar slot. The
  // tile watches that slot, so it then shows itself as selected.
  OccurrenceTile *tile = mount(sample(false, true), true, false, true);
  EXPECT_FALSE(tile->isSelected());
  click(tile);
  EXPECT_EQ(navigator->depth(), 1);
  EXPECT_EQ(container->read(desktop::wide::selectedTaskProvider(desktop::DetailSlot::calendar)), "t1");
  EXPECT_TRUE(tile->isSelected());
}

}  // namespace
}  // namespace brimgorn::calendar
