// The More page over overrides: which entries show with the world and splitting on or off, the
// splits entry's subtitle and badge, the settings entry by width, the splits-shown flag around
// the two ways into splitting; screenshots of each variant.
#include "app/src/ui/shell/more_page.h"

#include <QRegularExpression>
#include <QSettings>

#include <gtest/gtest.h>

#include "app/src/ui/desktop/placeholder_page.h"
#include "app/src/ui/lists/lists_page.h"
#include "app/src/ui/memories/memories_page.h"
#include "app/src/ui/shell/home_test_support.h"
#include "app/src/ui/splits/splits_services.h"
#include "app/src/ui/splits/testing/fake_split_api.h"

namespace brimgorn {
namespace {

using home_testing::HomeFixture;

// The payer stays at index 1 and the single debt names person 0; paidByMe only decides which of
// the two carries the flag. So split(true, 120000) counts as 120,000 to collect and split(false,
// 35000) as 35,000 to pay, while the names An and Me stay where they are and say nothing about
// whose side it is.
bridge::SplitDto split(bool paidByMe, std::int64_t open) {
  bridge::SplitDto s;
  s.people = {bridge::SplitPersonDto{QStringLiteral("An"), !paidByMe},
              bridge::SplitPersonDto{QStringLiteral("Me"), paidByMe}};
  s.payer = 1;
  s.debts = {bridge::SplitDebtDto{0, open, false, std::nullopt, bridge::DebtStateDto::open}};
  return s;
}

// What the mounted page is told about the world. The default, all false, is the world switched off
// and holding nothing.
struct World {
  bool on = false, memories = false, wilds = false;
};

// One named place, or none; no books and no offers.
class OneMemory final : public memories::MemoriesBackend {
 public:
  // With any false the list of memories comes back empty, which stands for a world that has no
  // memories yet.
  explicit OneMemory(bool any) : _any(any) {}
  state::Future<QList<bridge::MemoryDto>> worldMemories() override {
    QList<bridge::MemoryDto> list;
    if (_any) list.append({"meadow", "gate", "Riverside", std::nullopt});
    return state::Future<QList<bridge::MemoryDto>>::ready(list);
  }
  state::Future<QList<bridge::BookDto>> worldBooks() override {
    return state::Future<QList<bridge::BookDto>>::ready({});
  }
  state::Future<QList<bridge::ChallengeDto>> weekExpeditions(const QString &) override {
    return state::Future<QList<bridge::ChallengeDto>>::ready({});
  }
  state::Future<void> weekChooseExpedition(const QString &, const QString &) override {
    return state::Future<void>::ready();
  }

 private:
  bool _any;
};
// What the splits providers answer. With the default, splitting is off, so the entry is absent
// whatever the list and the waiting count hold.
struct Splits {
  bool on = false;
  QList<bridge::SplitDto> list;
  int waiting = 0;
};

// Mounts the page over providers that answer at once with fixed values, so a test picks a variant
// by its World and Splits and can look for entries straight after mountMore.
class MoreTest : public HomeFixture {
 public:
  MorePage *mountMore(bool wide, World w = {}, Splits s = {}) {
    // The overrides capture w and s by value, because they live on in the container after this
    // call has returned and its parameters are gone.
    std::vector<state::Override> extra = {
        memories::memoriesBackendProvider.overrideWith([w](state::Ref) -> std::shared_ptr<memories::MemoriesBackend> {
          return std::make_shared<OneMemory>(w.memories);
        }),
        world::wildBoardOpenProvider.overrideWith([w](state::Ref) { return state::Future<bool>::ready(w.wilds); }),
        splits::splitsOnProvider.overrideWith([s](state::Ref) { return s.on; }),
        splits::splitsProvider.overrideWith(
            [s](state::Ref) { return state::Future<QList<bridge::SplitDto>>::ready(s.list); }),
        groups::waitingRequestsProvider.overrideWith([s](state::Ref) { return s.waiting; })};
    auto *page =
        static_cast<MorePage *>(mountWith([this] { return new MorePage(*container); }, wide, std::move(extra)));
    // The flag is given only once the page is mounted, so the page has to bring its world entries
    // up to date while it is already there.
    world(w.on);
    return page;
  }
  // Looks the key up without demanding it, so an absent entry gives false and can be asserted as
  // such.
  bool has(const char *key) { return findOptional(QString::fromLatin1(key)) != nullptr; }
  // The entries share the same inner object names, so the path has to go through the entry's own
  // key to reach the right subtitle.
  QString subtitle(const char *key) { return find<QLabel>(QString::fromLatin1(key) + "/more-entry-subtitle")->text(); }
};

// Statistics need only the world flag, while memories and wilds need the flag and something to
// show. The first case has both contents with the flag off and expects none of the three, which
// proves that the flag comes first.
TEST_F(MoreTest, TheWorldsEntriesFollowTheWorldFlagAndWhatItHolds) {
  struct Case {
    const char *name;
    World world;
    bool memories, wilds, stats;
  };
  const Case cases[] = {
      {"world off with memories and a wild board", {false, true, true}, false, false, false},
      {"world on with nothing", {true, false, false}, false, false, true},
      {"world on with memories", {true, true, false}, true, false, true},
      {"world on with an open wild board", {true, false, true}, false, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    mountMore(true, c.world);
    EXPECT_EQ(has("more-memories"), c.memories);
    EXPECT_EQ(has("more-wilds"), c.wilds);
    EXPECT_EQ(has("more-stats"), c.stats);
    // These four depend on neither the world nor splitting, so they are checked again in each
    // case.
    for (const char *always : {"more-day-plan", "more-focus", "more-habits", "more-manage-lists"}) {
      EXPECT_TRUE(has(always)) << always;
    }
  }
}

// Walks the subtitle through its forms in both languages, on a fresh page for each case. Waiting
// requests take precedence over amounts, and amounts over the reminder text.
TEST_F(MoreTest, TheSplitsEntryShowsOnlyWhileSplittingIsOnAndTellsWhatIsOwed) {
  // The default Splits has on false, so this first page must come without the entry.
  mountMore(true);
  EXPECT_FALSE(has("more-splits"));
  struct Case {
    const char *name;
    QList<bridge::SplitDto> list;
    int waiting;
    const char *en, *vi;
  };
  // Amounts add up per direction and are not set off against each other: in "both", 120,000 and
  // 5,000 give 125,000 to collect, with the 35,000 to pay beside it. "one request" also holds an
  // open split, so it shows that the request text replaces the amounts; together with "two
  // requests" it covers singular and plural.
  const Case cases[] = {
      {"nothing owed",
       {},
       0,
       "Brimgorn remembers your bills and reminds you when it's time to settle up.",
       "Brimgorn giúp bạn ghi nhớ hóa đơn và nhắc khi tới hẹn chia tiền."},
      {"only to collect", {split(true, 120000)}, 0, "To collect 120,000đ", "Còn phải thu 120.000đ"},
      {"only to pay", {split(false, 35000)}, 0, "To pay 35,000đ", "Còn phải trả 35.000đ"},
      {"both",
       {split(true, 120000), split(false, 35000), split(true, 5000)},
       0,
       "To collect 125,000đ  ·  To pay 35,000đ",
       "Còn phải thu 125.000đ  ·  Còn phải trả 35.000đ"},
      {"one request", {split(true, 1)}, 1, "1 request is waiting for you", "1 yêu cầu đang chờ bạn trả lời"},
      {"two requests", {}, 2, "2 requests are waiting for you", "2 yêu cầu đang chờ bạn trả lời"},
  };
  // Vietnamese groups with the locale's separator (read at test time).
  const QString dot = QLocale(QStringLiteral("vi")).groupSeparator();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    mountMore(true, {}, {true, c.list, c.waiting});
    ASSERT_TRUE(has("more-splits"));
    EXPECT_EQ(find<QLabel>("more-splits/more-entry-title")->text(), "Split bill");
    EXPECT_EQ(subtitle("more-splits"), QString::fromUtf8(c.en));
    EXPECT_EQ(has("more-splits/more-entry-dot"), c.waiting > 0);
    // The language changes under the page that is already mounted, so this also checks that the
    // entry rewrites its subtitle in place.
    window().setLocale(QLocale("vi"));
    settle();
    // The expected text is written with a dot between digit groups. Only a dot with a digit on
    // both sides is swapped for the locale's separator, so 120.000 changes with it and the full
    // stop ending the reminder sentence stays.
    EXPECT_EQ(subtitle("more-splits"), QString::fromUtf8(c.vi).replace(
                                           QRegularExpression(QStringLiteral("(\\d)\\.(\\d)")), "\\1" + dot + "\\2"));
    // Back to English before the next case, which compares the English text first.
    window().setLocale(QLocale("en"));
    settle();
  }
}

// The bill-splitting switch decides both ways in: the desktop sidebar's entry and the More
// page's, from the stored choice, else from whether any split exists.
TEST_F(MoreTest, BillSplittingIsOfferedByChoiceOrWhenUsed) {
  // One fake serves all the mounts below, so a change to core->splits is what the next read of the
  // splits gets.
  auto core = std::make_shared<splits::testing::FakeSplitApi>();
  const std::vector<state::Override> extra = {
      splits::splitApiProvider.overrideWith([core](state::Ref) -> std::shared_ptr<splits::SplitApi> { return core; })};
  // Whether each way in shows bill splitting now.
  auto offered = [&] {
    // Two separate mounts, the desktop shell for its sidebar and then the More page alone. Both
    // read the same settings and the same fake, so a difference between them means that they
    // decide by different rules.
    mount(true, extra);
    const bool side = has("side-splits");
    mountWith([this] { return new MorePage(*container); }, true, extra);
    const bool more = has("more-splits");
    EXPECT_EQ(side, more) << "the sidebar and the More page agree";
    return side && more;
  };
  struct Case {
    const char *name;
    // Empty means that nothing was ever stored, which differs from a stored false: only then does
    // the existence of a split decide.
    std::optional<bool> chosen;
    bool anySplit, on;
  };
  const Case cases[] = {
      {"fresh install", std::nullopt, false, false},
      {"a split saved, nothing chosen", std::nullopt, true, true},
      {"chosen off with splits", false, true, false},
      {"chosen on without splits", true, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Settings outlast a mount, so without clearing them a case would inherit the choice of the
    // one before it.
    QSettings().clear();
    if (c.chosen) {
      // A choice is stored as two opposite flags. Chosen off gives chosenOn false and chosenOff
      // true, and with no choice neither key exists.
      QSettings().setValue("brimgorn.splits.chosenOn", *c.chosen);
      QSettings().setValue("brimgorn.splits.chosenOff", !*c.chosen);
    }
    core->splits = c.anySplit ? QList<bridge::SplitDto>{split(true, 1000)} : QList<bridge::SplitDto>{};
    EXPECT_EQ(offered(), c.on);
  }

  // The first split saved on a fresh install: offered once the change comes, nothing stored.
  QSettings().clear();
  core->splits = {};
  mountWith([this] { return new MorePage(*container); }, true, extra);
  EXPECT_FALSE(has("more-splits"));
  core->splits = {split(false, 500)};
  // Changing the fake alone tells the page nothing; the change message makes the mounted page read
  // the splits again.
  changes->send({.splits = true});
  loaded();
  EXPECT_TRUE(has("more-splits"));
  // The entry now shows because a split exists. That must not be written down as a choice, so both
  // keys stay absent.
  EXPECT_FALSE(QSettings().contains("brimgorn.splits.chosenOn"));
  EXPECT_FALSE(QSettings().contains("brimgorn.splits.chosenOff"));

  // Chosen off, the splits stay and come back when chosen on again.
  splits::setSplitsOn(*container, false);
  // The switch is flipped while the page is mounted, so the entry has to go and come back without
  // a new mount.
  loaded();
  EXPECT_FALSE(has("more-splits"));
  EXPECT_FALSE(QSettings().value("brimgorn.splits.chosenOn").toBool());
  EXPECT_TRUE(QSettings().value("brimgorn.splits.chosenOff").toBool());
  splits::setSplitsOn(*container, true);
  loaded();
  EXPECT_TRUE(has("more-splits"));
  EXPECT_TRUE(QSettings().value("brimgorn.splits.chosenOn").toBool());
  EXPECT_FALSE(QSettings().value("brimgorn.splits.chosenOff").toBool());
}

// The same tap leads to two views: with 0 waiting the splits page opens with onGroups false, with
// 1 waiting it is true. Depth 2 is the More page and the one page pushed on it.
TEST_F(MoreTest, ATapWithRequestsWaitingOpensTheGroupsView) {
  for (int waiting : {0, 1}) {
    SCOPED_TRACE(waiting);
    mountMore(true, {}, {true, {}, waiting});
    click("more-splits");
    settle();
    ASSERT_EQ(navigator->depth(), 2);
    EXPECT_EQ(navigator->currentPage()->objectName(), "placeholder-splits");
    EXPECT_EQ(navigator->currentPage()->property("onGroups").toBool(), waiting > 0);
  }
}

TEST_F(MoreTest, SettingsOnlyInANarrowWindow) {
  mountMore(true);
  EXPECT_FALSE(has("more-settings"));
  // The page was mounted wide, so the settings entry has to appear through the resize alone.
  window().resize(600, 800);
  settle();
  ASSERT_TRUE(has("more-settings"));
  click("more-settings");
  settle();
  EXPECT_EQ(navigator->currentPage()->objectName(), "settings-page");
}

TEST_F(MoreTest, EachEntryPushesItsPage) {
  // The lists page as the composition root gives it.
  makers.lists = &lists::listsPage;
  // Narrow and with the whole world on, so that the listed entries are all present. Splits and
  // settings are left to the tests above, since they need a set-up of their own.
  mountMore(false, {true, true, true});
  const std::pair<const char *, const char *> entries[] = {
      {"more-day-plan", "day-plan"},      {"more-focus", "placeholder-focus"}, {"more-habits", "placeholder-habits"},
      {"more-memories", "memories-page"}, {"more-wilds", "placeholder-wilds"}, {"more-stats", "stats"},
      {"more-manage-lists", "lists-page"}};
  for (const auto &[entry, page] : entries) {
    SCOPED_TRACE(entry);
    click(QString::fromLatin1(entry));
    settle();
    ASSERT_EQ(navigator->depth(), 2);
    EXPECT_EQ(navigator->currentPage()->objectName(), QString::fromLatin1(page));
    // Back to the More page, so that the next entry is there to click and depth 2 again means a
    // single push.
    navigator->pop();
    settle();
  }
}

// Runs both ways in with the flag first false and then true. The true round matters: code that
// simply cleared the flag on closing would pass the false round and fail this one.
TEST_F(MoreTest, TheSplitsShownFlagGoesBackToItsEarlierValue) {
  mountMore(true);
  auto shown = container->notifier(splits::splitsShownProvider);
  for (bool before : {false, true}) {
    SCOPED_TRACE(before);
    shown->set(before);
    state::Future<void> closed = more_page::openSplits(navigator->currentPage(), false);
    settle();
    EXPECT_TRUE(container->read(splits::splitsShownProvider));
    navigator->pop();
    settle();
    // The future from openSplits settles when the splits page is closed, so a caller can wait for
    // the return.
    EXPECT_TRUE(closed.isSettled());
    EXPECT_EQ(container->read(splits::splitsShownProvider), before);

    // The flag is back at its earlier value here, so the second way in starts from the same state
    // as the first.
    more_page::openSplitDetail(navigator->currentPage(), QStringLiteral("s1"));
    settle();
    EXPECT_EQ(navigator->currentPage()->property("splitId").toString(), "s1");
    EXPECT_TRUE(container->read(splits::splitsShownProvider));
    navigator->pop();
    settle();
    EXPECT_EQ(container->read(splits::splitsShownProvider), before);
  }
}

// Each variant gets its own mount, since the overrides are fixed when the page is mounted.
TEST_F(MoreTest, Screens) {
  mountMore(true);
  shots(QStringLiteral("world-off"));
  mountMore(true, {true, true, true});
  shots(QStringLiteral("world-on"));
  mountMore(true, {}, {true, {}, 0});
  shots(QStringLiteral("splits-reminder"));
  mountMore(true, {}, {true, {split(true, 120000)}, 0});
  shots(QStringLiteral("splits-collect"));
  mountMore(true, {}, {true, {split(true, 120000), split(false, 35000)}, 0});
  shots(QStringLiteral("splits-both"));
  mountMore(true, {}, {true, {}, 2});
  shots(QStringLiteral("splits-requests"));
  mountMore(false, {}, {});
  shots(QStringLiteral("narrow-settings"));
}

}  // namespace
}  // namespace brimgorn
