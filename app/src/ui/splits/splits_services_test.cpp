// The splits providers and rules: totals, titles, the day of tomorrow and the bill-splitting switch.
#include "app/src/ui/splits/splits_services.h"

#include <QCoreApplication>
#include <QSettings>

#include <gtest/gtest.h>

#include "app/l10n/texts/splits.h"
#include "app/src/ui/splits/testing/fake_split_api.h"
#include "tests/support/local_zone.h"
#include "tests/support/temp_settings.h"

namespace brimgorn {
namespace {

// Builds a two-person split whose payer is index 1 in either case. `paidByMe` only moves the `me`
// flag: true puts it on the payer, false on the person at index 0. The names don't follow the
// flag, so with false the payer is still called "Me" without being the user.
bridge::SplitDto split(bool paidByMe, std::initializer_list<std::pair<std::int64_t, bridge::DebtStateDto>> debts) {
  bridge::SplitDto s;
  s.people = {bridge::SplitPersonDto{QStringLiteral("An"), !paidByMe},
              bridge::SplitPersonDto{QStringLiteral("Me"), paidByMe}};
  s.payer = 1;
  for (const auto &[amount, state] : debts) s.debts.append(bridge::SplitDebtDto{0, amount, false, std::nullopt, state});
  return s;
}

TEST(SplitTotals, CountsOpenDebtsByWhoPaid) {
  using enum bridge::DebtStateDto;
  const QList<bridge::SplitDto> list = {
      split(true, {{100000, open}, {50000, settled}, {7000, open}}),
      split(true, {{30000, cancelled}, {20000, settled}}),  // nothing open: no part of either total
      split(false, {{40000, open}, {1000, cancelled}}),
  };
  // The first split adds 100000 + 7000 to what is owed to the user and leaves out its settled
  // 50000. The third adds 40000 to what the user owes.
  EXPECT_EQ(splits_page::splitTotals(list), std::make_pair(std::int64_t{107000}, std::int64_t{40000}));
  EXPECT_EQ(splits_page::splitTotals({}), std::make_pair(std::int64_t{0}, std::int64_t{0}));
  // A payer index outside the people list is not the user.
  bridge::SplitDto odd = split(true, {{5, open}});
  // The index 9 fails the bounds check against two people before the list is indexed, so the 5
  // lands in the second total although the split has a person flagged as the user.
  odd.payer = 9;
  EXPECT_EQ(splits_page::splitTotals({odd}), std::make_pair(std::int64_t{0}, std::int64_t{5}));
}

TEST(SplitRules, OnlyOpenDebtsCountAndOnlyCancelledOnesAreDead) {
  using enum bridge::DebtStateDto;
  // The amounts use different decimal digits, so a wrong sum shows which debt slipped in: 4120
  // would mean the settled one, 4103 the cancelled one.
  const bridge::SplitDto mixed = split(true, {{100, open}, {20, settled}, {3, cancelled}, {4000, open}});
  EXPECT_TRUE(splits_page::splitOpen(mixed));
  EXPECT_EQ(splits_page::openLeft(mixed), 4100);
  EXPECT_TRUE(splits_page::debtLive(mixed.debts[0]));
  // A settled debt is where the two rules part: it is still live, yet it adds nothing to
  // `openLeft`.
  EXPECT_TRUE(splits_page::debtLive(mixed.debts[1]));
  EXPECT_FALSE(splits_page::debtLive(mixed.debts[2]));
  const bridge::SplitDto cancelledOnly = split(true, {{5000, cancelled}});
  EXPECT_FALSE(splits_page::splitOpen(cancelledOnly));
  EXPECT_EQ(splits_page::splitTotals({cancelledOnly}), std::make_pair(std::int64_t{0}, std::int64_t{0}));
  // Without debts the loop finds nothing open, so an empty split counts as closed.
  EXPECT_FALSE(splits_page::splitOpen(split(true, {})));
}

TEST(SplitRules, AnUntitledSplitIsNamedByItsPeople) {
  const l10n::AppLocalizationsEn en;
  const l10n::AppLocalizationsVi vi;
  // Puts the user first, then the others; the title must skip the user by the `me` flag, not by
  // name or position.
  auto people = [](std::initializer_list<const char *> others) {
    bridge::SplitDto s;
    s.people.append(bridge::SplitPersonDto{QStringLiteral("Me"), true});
    for (const char *name : others) s.people.append(bridge::SplitPersonDto{QString::fromUtf8(name), false});
    return s;
  };
  struct Case {
    bridge::SplitDto split;
    const char *en, *vi;
  };
  bridge::SplitDto titled = people({"Lan", "An"});
  // The spaces matter: the title is tested for emptiness and returned without trimming.
  titled.title = QStringLiteral("  Lẩu ");
  // The number is the others plus the user: two others give 3, none gives 1. Exactly one other
  // person gives the bare name, the same in both languages.
  const Case cases[] = {
      {people({"Lan", "An"}), "Bill for 3", "Hóa đơn 3 người"},
      {people({"Lan"}), "Lan", "Lan"},
      {people({}), "Bill for 1", "Hóa đơn 1 người"},
      {titled, "  Lẩu ", "  Lẩu "},  // the stored title as stored
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.en);
    EXPECT_EQ(splits_page::splitTitle(en, c.split), QString::fromUtf8(c.en));
    EXPECT_EQ(splits_page::splitTitle(vi, c.split), QString::fromUtf8(c.vi));
  }
}

// Local midnight plus 24 hours is still the same day on the 25-hour day that ends daylight
// saving time: tomorrow is the next calendar day on both changes of the clock.
TEST(SplitRules, TomorrowIsTheNextCalendarDayAcrossDaylightSavingChanges) {
  // Must be in force before any QDateTime below is built, since those are in local time. The rule
  // changes the clock on the second Sunday of March and the first of November, which in 2024 are
  // the 10th and the 3rd.
  testing::ScopedLocalZone zone("EST5EDT,M3.2.0,M11.1.0");  // New York's rule since 2007
  struct Case {
    QDate day;
    QTime at;
  };
  for (const Case &c : {Case{QDate(2024, 11, 3), QTime(0, 0)}, Case{QDate(2024, 11, 3), QTime(23, 30)},
                        Case{QDate(2024, 3, 10), QTime(0, 0)}, Case{QDate(2024, 3, 10), QTime(12, 0)},
                        Case{QDate(2024, 12, 31), QTime(9, 0)}}) {
    SCOPED_TRACE(c.day.toString(Qt::ISODate).toStdString());
    const QDateTime now(c.day, c.at);
    EXPECT_EQ(splits_page::tomorrow([now] { return now; }), c.day.addDays(1));
  }
  // The day that the old rule got wrong.
  const QDateTime midnight(QDate(2024, 11, 3), QTime(0, 0));
  // Also proves that the zone took effect: 24 hours after midnight is 23:00 on the same date only
  // if that day has 25 hours. In a zone without the change the loop above would pass without
  // testing anything.
  ASSERT_EQ(midnight.addSecs(24 * 3600).date(), QDate(2024, 11, 3));
}

class SplitsSwitchTest : public ::testing::Test {
 protected:
  // A container over the fake list, with the preferences read.
  std::unique_ptr<state::Container> make() {
    auto container =
        std::make_unique<state::Container>(std::vector<state::Override>{splits::splitApiProvider.overrideWith(
            [this](state::Ref) -> std::shared_ptr<splits::SplitApi> { return api; })});
    // The first read builds the switch and what it watches; the event loop then delivers what is
    // pending. Callers must therefore fill the settings and `api` before calling `make()`.
    container->read(splits::splitsOnProvider);
    QCoreApplication::processEvents();
    return container;
  }
  testing::TempSettings settings;
  std::shared_ptr<splits::testing::FakeSplitApi> api = std::make_shared<splits::testing::FakeSplitApi>();
};

TEST_F(SplitsSwitchTest, TheChoiceWinsOverTheDataAndTheDataDecidesWithoutOne) {
  using enum bridge::DebtStateDto;
  struct Case {
    const char *name;
    std::optional<bool> chosen;  // stored before the start
    bool anySplit, fails, on;
  };
  const Case cases[] = {
      {"fresh install", std::nullopt, false, false, false},
      {"first split saved", std::nullopt, true, false, true},
      {"the list failed to read", std::nullopt, false, true, false},
      {"chosen off with splits", false, true, false, false},
      {"chosen on without splits", true, false, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one settings store, so a choice left by one would decide the next.
    QSettings().clear();
    if (c.chosen) {
      QSettings().setValue("brimgorn.splits.chosenOn", *c.chosen);
      QSettings().setValue("brimgorn.splits.chosenOff", !*c.chosen);
    }
    api->splits = c.anySplit ? QList<bridge::SplitDto>{split(true, {{1000, open}})} : QList<bridge::SplitDto>{};
    api->fails = c.fails;
    auto container = make();
    // A failed list has no value, so the answer falls through to the waiting requests, which are
    // 0, and the switch is off.
    EXPECT_EQ(container->read(splits::splitsOnProvider), c.on);
    // The key exists exactly when the case stored it: reading the switch must not write a default.
    EXPECT_FALSE(QSettings().contains("brimgorn.splits.chosenOn") != c.chosen.has_value()) << "nothing stored";
  }
}

TEST_F(SplitsSwitchTest, ChoosingStoresBothPreferencesAndKeepsTheSplits) {
  using enum bridge::DebtStateDto;
  api->splits = {split(true, {{1000, open}})};
  auto container = make();
  EXPECT_TRUE(container->read(splits::splitsOnProvider));
  splits::setSplitsOn(*container, false);
  EXPECT_FALSE(container->read(splits::splitsOnProvider));
  EXPECT_FALSE(QSettings().value("brimgorn.splits.chosenOn").toBool());
  EXPECT_TRUE(QSettings().value("brimgorn.splits.chosenOff").toBool());
  EXPECT_EQ(container->read(splits::splitsProvider).value().size(), 1) << "the data stays";
  // Both flags have to flip. The off flag is checked first, so leaving it true would hide the new
  // choice.
  splits::setSplitsOn(*container, true);
  EXPECT_TRUE(container->read(splits::splitsOnProvider));
  EXPECT_TRUE(QSettings().value("brimgorn.splits.chosenOn").toBool());
  EXPECT_FALSE(QSettings().value("brimgorn.splits.chosenOff").toBool());
}

// Before the preferences are read the data alone answers; once the choice is known, a change of
// the list no longer reaches the switch.
TEST_F(SplitsSwitchTest, ChosenOffNoLongerFollowsTheList) {
  QSettings().setValue("brimgorn.splits.chosenOff", true);
  auto container = make();
  EXPECT_FALSE(container->read(splits::splitsOnProvider));
  // Start-up may already have read the list before the stored choice was known, so the count is
  // compared with this value and not with zero.
  const int reads = api->reads;
  // With the off flag set, the switch returns before it watches the list, so reading it again must
  // not trigger a new read of the invalidated list.
  container->invalidate(splits::splitsProvider);
  EXPECT_FALSE(container->read(splits::splitsOnProvider));
  EXPECT_EQ(api->reads, reads);
}

TEST_F(SplitsSwitchTest, GroupSharingFollowsTheHiddenFeatureSwitch) {
  auto container = make();
  EXPECT_FALSE(container->read(groups::groupsOnProvider));
  EXPECT_FALSE(QSettings().contains("brimgorn.feature_switch"));
  QSettings().setValue("brimgorn.feature_switch", true);
  // The value was written straight to the settings, so a new container picks it up. While the list
  // has no value, the switch read in `make()` goes on to the waiting requests and through them to
  // the feature switch, which is thus built before the events are processed.
  auto again = make();
  EXPECT_TRUE(again->read(groups::groupsOnProvider));
  EXPECT_EQ(again->read(groups::waitingRequestsProvider), 0);
}

}  // namespace
}  // namespace brimgorn
