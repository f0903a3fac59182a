/*
 * Drives the page over a fake backend inside the app's test container, then checks the pure
 * helpers and, last, the real core backend. The fake replaces the page's source through
 * memoriesBackendProvider, so a test sets the fake's lists, opens the page and looks up widgets by
 * object name. The providers cannot see a change to those lists, so a test that edits them after
 * opening has to call reload(). A choice made by clicking needs no reload(), because the page
 * invalidates the offers itself.
 */
#include "app/src/ui/memories/memories_page.h"

#include <QAbstractButton>
#include <QLabel>

#include <gtest/gtest.h>

#include "app/src/ui/tasks/row/tasks_test_support.h"

namespace brimgorn::memories {
namespace {

using bridge::ChallengeKindDto;
using testing::await;

// Answers from its lists; a choice marks the challenge chosen (or fails when told to).
class FakeMemories final : public MemoriesBackend {
 public:
  QList<MemoryDto> memories;
  QList<BookDto> books;
  QList<ChallengeDto> offers;
  QStringList chosen;  // "id day" of every choice
  bool refuse = false;

  state::Future<QList<MemoryDto>> worldMemories() override { return state::Future<QList<MemoryDto>>::ready(memories); }
  state::Future<QList<BookDto>> worldBooks() override { return state::Future<QList<BookDto>>::ready(books); }
  state::Future<QList<ChallengeDto>> weekExpeditions(const QString &) override {
    return state::Future<QList<ChallengeDto>>::ready(offers);
  }
  state::Future<void> weekChooseExpedition(const QString &id, const QString &day) override {
    // Recorded before the refusal, so a refused choice is listed too.
    chosen << id + " " + day;
    if (refuse) return state::Future<void>::failed(std::make_exception_ptr(std::runtime_error("not on offer")));
    // Marks the match and clears the others, so at most one offer is chosen. The page sees it only
    // when it reads the offers again.
    for (ChallengeDto &c : offers) c.chosen = c.id == id;
    return state::Future<void>::ready();
  }
};

QList<ChallengeDto> threeOffers() {
  return {{ChallengeKindDto::milestone, "m1", "Move house", false, false},
          {ChallengeKindDto::habit, "h1", "Run", false, false},
          {ChallengeKindDto::lantern, "lantern", "", false, false}};
}

class Memories : public tasks::testing_support::TasksOnCore {
 public:
  // The base class is built before the member `backend`, so the override cannot capture that
  // member. It asks the static fake() when the provider is first built, by which time SetUp() has
  // filled it.
  Memories()
      : TasksOnCore({memoriesBackendProvider.overrideWith(
            [](state::Ref) -> std::shared_ptr<MemoriesBackend> { return fake(); })}) {}
  static std::shared_ptr<FakeMemories> &fake() {
    static std::shared_ptr<FakeMemories> one;
    return one;
  }
  void SetUp() override { fake() = backend; }
  // The static would otherwise keep this test's backend alive into the next one.
  void TearDown() override { fake().reset(); }

  void open() {
    // Lets a test open the page again from a fresh navigator. The page is pushed over an empty
    // first page.
    delete navigator;
    navigator = new kit::Navigator(new QWidget);
    show(navigator);
    (void)navigator->push(new MemoriesPage);
    settle();
  }
  // Reads the backend again, as a change of the data would.
  void reload() {
    // The fake's lists are not tied to the version counters the providers watch, so each read is
    // invalidated by hand.
    container->invalidate(worldMemoriesProvider);
    container->invalidate(booksProvider);
    container->invalidate(expeditionsProvider);
    settle();
  }
  QAbstractButton *tile(const char *kind) { return find<QAbstractButton>(QStringLiteral("expedition-") + kind); }

  std::shared_ptr<FakeMemories> backend = std::make_shared<FakeMemories>();
};

TEST_F(Memories, TheExpeditionTilesFollowChoosingAndMeeting) {
  backend->offers = threeOffers();
  // Locking takes an offer that is both chosen and kept, so the tiles below must still be enabled.
  backend->offers[1].kept = true;  // met without being chosen
  open();
  EXPECT_TRUE(find("memories-hint")->isVisible());
  EXPECT_EQ(find("memories-hint")->property("text").toString(),
            "Pick one for this week. They all give the same reward.");
  for (const char *kind : {"milestone", "habit", "lantern"}) {
    EXPECT_TRUE(tile(kind)->isEnabled()) << kind;
    EXPECT_FALSE(tile(kind)->isChecked()) << kind;
  }
  EXPECT_EQ(tile("milestone")->text(), "Finish “Move house”");
  EXPECT_EQ(tile("habit")->text(), "Meet your goal for “Run”");
  EXPECT_EQ(tile("lantern")->text(), "Finish your Lantern task on any 3 days this week");
  screenshot("choose");

  click(tile("milestone"));
  settle();
  // The entry is the id and then the day, so this also checks that the page sends the current day
  // and does not swap the two strings.
  EXPECT_EQ(backend->chosen, QStringList{"m1 2024-05-06"});
  EXPECT_FALSE(find("memories-hint")->isVisible());
  EXPECT_TRUE(tile("milestone")->isChecked());
  // Chosen but not yet kept: the choice can still be changed.
  for (const char *kind : {"milestone", "habit", "lantern"}) EXPECT_TRUE(tile(kind)->isEnabled()) << kind;
  screenshot("chosen");

  // Tapping the chosen one again sends the same choice.
  click(tile("milestone"));
  settle();
  EXPECT_EQ(backend->chosen.size(), 2);

  // The earlier click already marked this offer chosen in the fake; with `kept` set as well, the
  // whole row locks.
  backend->offers[0].kept = true;
  reload();
  for (const char *kind : {"milestone", "habit", "lantern"}) EXPECT_FALSE(tile(kind)->isEnabled()) << kind;
  // A disabled tile emits no click, so the count of choices stays at 2.
  click(tile("habit"));
  settle();
  EXPECT_EQ(backend->chosen.size(), 2);
  screenshot("met");
}

TEST_F(Memories, ARefusedChoiceSaysSo) {
  backend->offers = threeOffers();
  backend->refuse = true;
  open();
  click(tile("habit"));
  ASSERT_TRUE(eventually([&] { return noticeText().startsWith("Something went wrong"); }));
  // The click does not tick the tile by itself, and a refused choice changes no offer, so the tile
  // stays unchecked.
  EXPECT_FALSE(tile("habit")->isChecked());
}

TEST_F(Memories, PlacesShowTheDayTheirGateOpened) {
  open();
  EXPECT_TRUE(find("memories-places-empty")->isVisible());
  // The second place has no date, so its line must be hidden, not left blank.
  backend->memories = {{"meadow", "gate", "Riverside", QStringLiteral("2024-05-07")},
                       {"meadow", "well", "Old well", std::nullopt}};
  reload();
  EXPECT_FALSE(find("memories-places-empty")->isVisible());
  EXPECT_EQ(find<QLabel>("memory-0/memory-name")->text(), "Riverside");
  EXPECT_EQ(find<QLabel>("memory-0/memory-opened")->text(),
            "Opened on " + QLocale("en").toString(QDate(2024, 5, 7), QLocale::LongFormat));
  EXPECT_FALSE(find("memory-1/memory-opened")->isVisible());
}

TEST_F(Memories, TheShelfCountsItsBooksAndColoursTheirSpines) {
  open();
  EXPECT_EQ(find<QLabel>("memories-shelf-heading")->text(), "The shelf is empty");
  // The language changes here without a reload(): the heading is written again from the books the
  // page already holds.
  look(theme::Brightness::light, "vi");
  EXPECT_EQ(find<QLabel>("memories-shelf-heading")->text(), "Kệ sách còn trống");
  backend->books = {{2024, 19, 1}};
  reload();
  EXPECT_EQ(find<QLabel>("memories-shelf-heading")->text(), "1 cuốn trên kệ");
  look(theme::Brightness::light, "en");
  EXPECT_EQ(find<QLabel>("memories-shelf-heading")->text(), "1 book on the shelf");
  // One day: 16 + 2 * 1 = 18.
  EXPECT_EQ(find("book-2024-19")->height(), 18);
  EXPECT_EQ(find("book-2024-19")->toolTip(), "Week 19, 2024");
  backend->books = {{2024, 19, 1}, {2024, 20, 7}};
  reload();
  EXPECT_EQ(find<QLabel>("memories-shelf-heading")->text(), "2 books on the shelf");
  // Seven days: 16 + 2 * 7 = 30, the tallest a spine gets.
  EXPECT_EQ(find("book-2024-20")->height(), 30);
  EXPECT_EQ(find("book-2024-20")->width(), 8);
}

TEST(Spines, RunFromBrownToGoldByTheDaysOfTheWeek) {
  // At 7 days the mix is complete, so the colour is the gold end itself with no rounding.
  EXPECT_EQ(spineColor(7), QColor::fromRgb(0xE0, 0xA0, 0x30));
  // One seventh of the way, rounded: 122 + 102 / 7 = 136.6, 90 + 70 / 7 = 100, 66 − 18 / 7 = 63.4.
  EXPECT_EQ(spineColor(1), QColor::fromRgb(137, 100, 63));
  EXPECT_EQ(spineHeight(1), 18);
  EXPECT_EQ(spineHeight(7), 30);
}

TEST(MemoriesCondition, ThereIsSomethingToRememberWithAMemoryABookOrAChosenExpedition) {
  using Mem = state::AsyncValue<QList<MemoryDto>>;
  using Books = state::AsyncValue<QList<BookDto>>;
  using Offers = state::AsyncValue<QList<ChallengeDto>>;
  QList<ChallengeDto> offers = threeOffers();
  // Three offers with none chosen are nothing to look back on.
  EXPECT_FALSE(anythingToRemember(Mem::data({}), Books::data({}), Offers::data(offers)));
  EXPECT_TRUE(anythingToRemember(Mem::data({{"r", "l", "Gate", std::nullopt}}), Books::data({}), Offers::data({})));
  EXPECT_TRUE(anythingToRemember(Mem::data({}), Books::data({{2024, 1, 2}}), Offers::data({})));
  // The last offer is the chosen one, so the check has to go through the whole list.
  offers[2].chosen = true;
  EXPECT_TRUE(anythingToRemember(Mem::data({}), Books::data({}), Offers::data(offers)));
  // Loading and failed reads count as empty lists.
  EXPECT_FALSE(anythingToRemember(Mem::loading(), Books::error(std::make_exception_ptr(std::runtime_error("x"))),
                                  Offers::loading()));
}

TEST_F(Memories, Screenshots) {
  backend->offers = threeOffers();
  backend->offers[0].chosen = true;
  backend->memories = {{"meadow", "gate", "Riverside", QStringLiteral("2024-05-07")},
                       {"forest", "tower", "Lan's lookout", QStringLiteral("2024-04-12")}};
  // 1 + week % 7 runs through 1 to 7: week 1 has 2 days, week 6 has 7, week 7 has 1. The shelf so
  // shows every height and colour from one day to seven.
  for (std::uint32_t week = 1; week <= 19; ++week) backend->books.append({2024, week, 1 + week % 7});
  open();
  for (const char *locale : {"en", "vi"}) {
    for (theme::Brightness b : {theme::Brightness::light, theme::Brightness::dark}) {
      // The same open page takes on each of the four looks, and variant() keeps the picture names
      // apart.
      look(b, locale);
      screenshot("memories-" + variant(locale, b));
    }
  }
}

// The core's own memories calls on a temp store: a week with a finished task is a book; the
// week's offers can be chosen.
TEST_F(Memories, TheCoreBackendReadsBooksAndTakesAChoice) {
  CoreMemoriesBackend core;
  EXPECT_TRUE(await(core.worldBooks()).isEmpty());
  const bridge::TaskDto task = make("Finish");
  await(bridge::app::setTaskCompleted(task.id, true));
  const QList<BookDto> books = await(core.worldBooks());
  ASSERT_EQ(books.size(), 1);
  // The count is of days, not tasks: one task finished on one day gives 1.
  EXPECT_EQ(books[0].days, 1u);
  const QList<ChallengeDto> offers = await(core.weekExpeditions("2024-05-06"));
  ASSERT_FALSE(offers.isEmpty());
  // Goes through the core backend's swap of id and day; the last offer is looked up again below to
  // see that the choice was stored.
  await(core.weekChooseExpedition(offers.back().id, "2024-05-06"));
  const QList<ChallengeDto> after = await(core.weekExpeditions("2024-05-06"));
  EXPECT_TRUE(after.back().chosen);
  // Finishing a plain task makes a book but names no place.
  EXPECT_TRUE(await(core.worldMemories()).isEmpty());
}

}  // namespace
}  // namespace brimgorn::memories
