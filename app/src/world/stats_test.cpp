// The exploration statistics: what is recorded and when, the snapshot, and the page.
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QSettings>

#include <gtest/gtest.h>

#include "app/src/core/dates.h"
#include "app/src/ui/kit/navigator.h"
#include "app/src/ui/kit/notice_bar.h"
#include "app/src/ui/theme/lantern.h"
#include "app/src/ui/theme/switch.h"
#include "app/src/world/stats.h"
#include "tests/support/screen_test.h"
#include "tests/support/temp_settings.h"

namespace brimgorn::world {
namespace {

// Spelled out again because the constant in stats.cpp is local to that file; the two must stay
// equal.
const QString opensKey = "brimgorn.vevara.stats_opens";

// A world that stays as the test sets it.
class FixedWorld final : public WorldNotifier {
 public:
  explicit FixedWorld(WorldState world) : _world(std::move(world)) {}
  WorldState build(state::Ref) override { return _world; }
  void put(WorldState world) { setState(std::move(world)); }

 private:
  WorldState _world;
};

// Yields six different figures, so a mix-up between two of them shows: 14, 9 and 11 from the
// light, 3 tiles, 2 finds and 1 building. Two of the five revealed tiles are free ones, hence 3.
WorldState loadedWorld() {
  WorldState world;
  world.loaded = true;
  world.region.freeTiles = {{0, 0}, {1, 0}};
  world.revealed = {"0,0", "1,0", "2,0", "2,1", "3,1"};
  world.found = {"clover", "glowcap"};
  world.built = {Building::ferry};
  world.light = bridge::LightDto{.earned = 14, .spent = 9, .balance = 5, .tasksDone = 11, .milestoneDone = false};
  return world;
}

// Overrides the clock and the world, so dates and figures are fixed. The container is attached to
// the window because a page looks it up from its own place in the widget tree.
class Stats : public testing::ScreenTest {
 protected:
  explicit Stats(WorldState world = {}) {
    container = std::make_unique<state::Container>(std::vector<state::Override>{
        testing::stillMotion(), dates::clockProvider.overrideWithValue(clock().function()),
        worldProvider.overrideWith([world] { return std::make_shared<FixedWorld>(world); })});
    container->attach(&window());
    window().setLocale(QLocale("en"));
  }
  ~Stats() override { container.reset(); }
  // Writing the setting is enough for recordWorldOpen, which reads the stored value itself; no
  // notifier has to exist or be waited for.
  void on(bool flag) { QSettings().setValue("brimgorn.vevara.stats", flag); }
  QStringList opens() { return QSettings().value(opensKey).toStringList(); }
  // Calling get() straight away works because statsSnapshot returns a settled future.
  StatsSnapshot snapshot() { return statsSnapshot(container->read(worldProvider)).get(); }
  std::int64_t figure(const char *key) {
    for (const auto &[name, value] : snapshot()) {
      if (name == key) return value;
    }
    // ADD_FAILURE marks the test as failed but does not leave the function, so a value must still
    // be returned; -1 is not a possible count.
    ADD_FAILURE() << "no figure " << key;
    return -1;
  }

  testing::TempSettings settings;
  std::unique_ptr<state::Container> container;
};

// The flag was never stored, which counts as off. Looking for the key itself also catches a write
// of an empty list.
TEST_F(Stats, NothingIsRecordedWhileOff) {
  (void)recordWorldOpen(*container);
  EXPECT_FALSE(QSettings().contains(opensKey));
}

TEST_F(Stats, ThreeOpeningsInADayAreThreeOpensOnOneDay) {
  on(true);
  for (int i = 0; i < 3; ++i) (void)recordWorldOpen(*container);
  // The repeated date stays in the stored list; only the snapshot's set reduces it to one day.
  EXPECT_EQ(opens(), QStringList(3, "2024-05-06"));
  EXPECT_EQ(figure("world_opens"), 3);
  EXPECT_EQ(figure("days_played"), 1);
}

TEST_F(Stats, TheNewestFiveHundredOpeningsAreKept) {
  on(true);
  QStringList full;
  // Fills the list to its limit with consecutive days, 2020-01-01 to 2021-05-14, so one more
  // opening pushes out just the first and moves 2020-01-02 to the front.
  for (int i = 0; i < 500; ++i) full << dates::isoDate(QDate(2020, 1, 1).addDays(i));
  QSettings().setValue(opensKey, full);
  (void)recordWorldOpen(*container);
  const QStringList kept = opens();
  // ASSERT stops the test here on a wrong size, because front() and back() must not be called on
  // an empty list.
  ASSERT_EQ(kept.size(), 500);
  EXPECT_EQ(kept.front(), "2020-01-02");
  EXPECT_EQ(kept.back(), "2024-05-06");
}

TEST_F(Stats, BeforeTheLightIsLoadedTheLightFiguresAreZero) {
  const StatsSnapshot figures = snapshot();
  ASSERT_EQ(figures.size(), 8u);
  for (const auto &[key, value] : figures) EXPECT_EQ(value, 0) << key.toStdString();
  // Comparing the whole text pins the order of the figures as well as their values.
  EXPECT_EQ(statsJson(figures), R"({"light_earned":0,"light_spent":0,"tasks":0,"tiles":0,"finds":0,"buildings":0,)"
                                R"("world_opens":0,"days_played":0})");
}

class StatsOfAWorld : public Stats {
 protected:
  StatsOfAWorld() : Stats(loadedWorld()) {}
};

TEST_F(StatsOfAWorld, CountsTheStateAndOnlyTheTilesThatWereNotOpenFromTheStart) {
  EXPECT_EQ(figure("light_earned"), 14);
  EXPECT_EQ(figure("light_spent"), 9);
  EXPECT_EQ(figure("tasks"), 11);
  EXPECT_EQ(figure("tiles"), 3);
  EXPECT_EQ(figure("finds"), 2);
  EXPECT_EQ(figure("buildings"), 1);
  EXPECT_EQ(statLabel(l10n::WorldTexts::of(&window()), "tiles"), "Fog tiles cleared");
  EXPECT_EQ(statLabel(l10n::WorldTexts::of(&window()), "other"), "other");
}

TEST_F(StatsOfAWorld, ThePageSwitchesOnShowsTheFiguresCopiesThemAndSwitchingOffForgetsTheOpenings) {
  // Stored directly, since recordWorldOpen writes nothing while the switch is off. It gives the
  // page one opening on one day to show, and the final switch-off something to remove.
  QSettings().setValue(opensKey, QStringList{"2024-05-05"});
  auto *navigator = new kit::Navigator(new StatsPage);
  show(navigator);
  settle();
  EXPECT_FALSE(find("stats-rows")->isVisible());
  click("stats-switch");
  settle();
  ASSERT_TRUE(find("stats-rows")->isVisible());
  // The path starts at the row because every row has a child named "stats-value".
  EXPECT_EQ(find<QLabel>("stats-row-tiles/stats-value")->text(), "3");
  EXPECT_EQ(find<QLabel>("stats-row-world_opens/stats-value")->text(), "1");
  EXPECT_EQ(find<QLabel>("stats-row-light_earned/stats-label")->text(), "Light earned");

  click("stats-copy");
  settle();
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            R"({"light_earned":14,"light_spent":9,"tasks":11,"tiles":3,"finds":2,"buildings":1,)"
            R"("world_opens":1,"days_played":1})");
  EXPECT_EQ(find<QLabel>("notice-text")->text(), "Stats copied. Paste them wherever you like.");

  click("stats-switch");
  settle();
  EXPECT_FALSE(find("stats-rows")->isVisible());
  // The openings must be gone as a key, not merely hidden along with the rows.
  EXPECT_FALSE(QSettings().contains(opensKey));
  EXPECT_EQ(QSettings().value("brimgorn.vevara.stats").toBool(), false);
}

// Runs two switch states, two languages and two themes, eight rounds in all, each with its own
// picture name such as "on-vi-dark".
TEST_F(StatsOfAWorld, LooksDeliberateInBothLanguagesAndThemes) {
  QPointer<QWidget> shown;
  for (bool isOn : {false, true}) {
    on(isOn);
    for (const char *language : {"en", "vi"}) {
      for (theme::Brightness brightness : {theme::Brightness::light, theme::Brightness::dark}) {
        // A new container for each round has no notifier left from the last one, so the flag
        // starts from the setting that on() wrote.
        container = std::make_unique<state::Container>(std::vector<state::Override>{
            testing::stillMotion(), dates::clockProvider.overrideWithValue(clock().function()),
            worldProvider.overrideWith([] { return std::make_shared<FixedWorld>(loadedWorld()); })});
        container->attach(&window());
        window().setLocale(QLocale(language));
        theme::lantern::applyTheme(&window(), theme::lantern::lanternTheme(brightness));
        // Takes away the previous round's navigator together with its page. In the first round the
        // pointer is null and delete does nothing; a QPointer also turns null if the widget was
        // already destroyed elsewhere.
        delete shown;
        auto *page = new StatsPage;
        shown = new kit::Navigator(page);
        show(shown);
        settle();
        EXPECT_EQ(page->findChild<QWidget *>("stats-rows")->isVisible(), isOn);
        screenshot(QStringLiteral("%1-%2-%3")
                       .arg(isOn ? "on" : "off", language, brightness == theme::Brightness::dark ? "dark" : "light"));
      }
    }
  }
}

}  // namespace
}  // namespace brimgorn::world
