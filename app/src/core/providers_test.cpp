// The shared providers through a fake facade and a fake change stream (reads, counters, joins,
// failures, the stream's reopening), and the action providers and the core's change stream
// through the stand-in core library, which records the arguments that reach it.
#include "app/src/core/providers.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/src/bridge/fake_bridge.h"
#include "app/src/bridge/operations.h"
#include "app/src/core/device_timezone.h"
#include "app/src/core/store_state.h"
#include "app/src/core/testing/fake_gornbrim_api.h"
#include "tests/support/hex.h"

namespace brimgorn::providers {
namespace {

using bridge::ErrorCode;
using bridge::FfiError;
using bridge::stand_in::Fake;
using std::chrono::milliseconds;
using testing::FakeChanges;
using testing::FakeGornbrimApi;

// Gives waits of 1, 2, 4 and then 4 ms again, short enough to run the real timers in a test.
constexpr ChangeStream::Backoff kQuick{milliseconds(1), milliseconds(4)};

ListDto list(const QString &id) {
  return ListDto{.id = id, .name = id, .color = "#4F7CFF", .icon = "", .openCount = 0};
}

// A completion time makes the task done by itself; the done flag is needed only for a task that is
// done but has no time. The title equals the id, so lists of titles in the checks name the tasks
// directly.
TaskDto task(const QString &id, const QString &listId, std::optional<std::int64_t> completedAt = std::nullopt,
             bool done = false) {
  TaskDto t;
  t.id = id;
  t.listId = listId;
  t.title = id;
  t.done = done || completedAt.has_value();
  t.completedAt = completedAt;
  return t;
}

TaskDto doneWithoutTime(const QString &id, const QString &listId) { return task(id, listId, std::nullopt, true); }

QStringList titles(const QList<TaskDto> &tasks) {
  QStringList out;
  for (const TaskDto &t : tasks) out << t.title;
  return out;
}

// An error reply of the core: action 1, the code, the message.
std::string errorReply(ErrorCode code, const std::string &message) {
  std::vector<std::uint8_t> bytes{1};
  // Appends four bytes, lowest first. The message "malformed time" has 14 characters, so its
  // length goes out as 0e 00 00 00, followed by the text.
  auto i32 = [&](std::uint32_t v) {
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
  };
  i32(static_cast<std::uint32_t>(code));
  i32(static_cast<std::uint32_t>(message.size()));
  bytes.insert(bytes.end(), message.begin(), message.end());
  return gornbrim::testing::to_hex(bytes);
}

// In the order of DataVersion's constructor, so an expected {3, 2, 0, 0, 0, 0} reads as three list
// and two task notices.
std::vector<std::int64_t> counters(const DataVersion &v) {
  return {v.lists(), v.tasks(), v.settings(), v.world(), v.splits(), v.contacts()};
}

// A container reading through a fake facade and a fake change stream, and a way to run it until
// nothing is left to do.
struct Rig {
  std::shared_ptr<FakeGornbrimApi> api = std::make_shared<FakeGornbrimApi>();
  std::shared_ptr<FakeChanges> changes = std::make_shared<FakeChanges>();
  // Must stay below the two fakes: members are initialised in the order they are declared, and the
  // overrides here use both. The fakes are shared, so a test can change their tables and send
  // notices after the container was built.
  state::Container container{{apiProvider.overrideWithValue(api), changes->override(kQuick)}};
  // Declared last so that the subscriptions are dropped before the container they belong to.
  std::vector<state::Subscription> watching;

  // Watched, as a screen would: recomputed whenever what it watches moves.
  template <class P>
  void watch(const P &provider) {
    watching.push_back(container.listen(provider, [](const auto &) {}));
  }
  // Recomputes, and answers every read from the fake's tables, until nothing is pending.
  void settle(bool newestFirst = false) {
    // One round is not enough, because an answer can lead to further reads: a page over every list
    // asks for the lists, then for each list's page, then for the done counts. The bound of 50
    // ends the loop should providers keep asking without end.
    for (int round = 0; round < 50; ++round) {
      container.flush();
      if (api->pending().empty()) break;
      api->settleAll(newestFirst);
    }
    // If the loop used up its rounds, the answers of the last one have not been passed on yet;
    // after the early break this finds nothing new.
    container.flush();
  }
  template <class P>
  auto value(const P &provider) {
    // A provider that is still loading or has failed is reported here, so a missing settle() shows
    // up as such and not as a wrong value.
    auto current = container.read(provider);
    EXPECT_FALSE(current.isLoading());
    EXPECT_FALSE(current.hasError());
    return current.value();
  }
  template <class P>
  std::exception_ptr error(const P &provider) {
    auto current = container.read(provider);
    EXPECT_FALSE(current.isLoading());
    return current.error();
  }
};

class SharedProviders : public ::testing::Test {
 protected:
  // The action providers and the account status reach the process's bridge: here the stand-in.
  static void SetUpTestSuite() { Fake::get().startShared(); }

  // Only the account status reaches the stand-in while the facade and the stream are fakes.
  int accountStatusCalls(int before) const { return fake.state->asyncCalls - before; }

  // One object for the whole process, whose counts run on from test to test. Tests compare with a
  // value taken just before, not with zero.
  Fake &fake = Fake::get();
};

TEST_F(SharedProviders, EachNoticeMovesItsCountersAndReloadsOnlyWhatWatchesThem) {
  struct Case {
    const char *what;
    ChangeDto notice;
    std::vector<std::int64_t> counters;
    int listReads, settingsReads, taskReads, accountReloads;
  };
  // With one list, a tasks notice costs four task reads: one page, one done count, one starred and
  // one search. The lists reload on a tasks notice too. When lists and tasks move together, the
  // lists and the account status are still read once each, since a reader follows the sum of its
  // counters and sees one change.
  const Case cases[] = {
      {"lists and tasks", {.lists = true, .tasks = true}, {1, 1, 0, 0, 0, 0}, 1, 0, 4, 1},
      {"settings only", {.settings = true}, {0, 0, 1, 0, 0, 0}, 0, 1, 0, 1},
      {"tasks only", {.tasks = true}, {0, 1, 0, 0, 0, 0}, 1, 0, 4, 1},
      {"world, splits and contacts", {.world = true, .splits = true, .contacts = true}, {0, 0, 0, 1, 1, 1}, 0, 0, 0, 0},
      {"no flag", {}, {0, 0, 0, 0, 0, 0}, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    rig.api->lists = {list("A")};
    rig.api->tasks["A"] = {task("a1", "A"), task("a2", "A", 5)};
    rig.api->settings.theme = bridge::ThemeDto::system;
    rig.watch(listsProvider);
    rig.watch(settingsProvider);
    rig.watch(themeModeProvider);
    rig.watch(accountStatusProvider);
    rig.watch(taskPageProvider({.doneLimit = 5, .listId = std::nullopt}));
    rig.watch(starredProvider);
    rig.watch(searchProvider("a"));
    int notices = 0;
    std::optional<DataVersion> seen;
    rig.watching.push_back(rig.container.listen(dataVersionProvider, [&](const DataVersion &v) {
      ++notices;
      seen = v;
    }));
    // Finishes the first loads, so that what the log holds after clearLog() was caused by the
    // notice alone.
    rig.settle();
    ASSERT_EQ(rig.value(taskPageProvider({5, std::nullopt})).tasks.size(), 2);
    EXPECT_EQ(rig.container.read(themeModeProvider), ThemeMode::system);
    rig.api->clearLog();
    rig.api->settings.theme = bridge::ThemeDto::dark;  // read only when the settings reload
    // Taken after the first load of the account status, so that load is not counted as a reload.
    const int account = fake.state->asyncCalls;

    rig.changes->send(c.notice);
    rig.settle();

    EXPECT_EQ(notices, 1) << "every notice replaces the counters, also one that changes none";
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(counters(*seen), c.counters);
    EXPECT_EQ(rig.api->count("getLists"), c.listReads);
    EXPECT_EQ(rig.api->count("getSettings"), c.settingsReads);
    const int taskReads = rig.api->count("getTasksPage") + rig.api->count("doneCount") +
                          rig.api->count("getStarredTasks") + rig.api->count("searchTasks");
    // The log is printed on failure, since the sum alone does not tell which read was missing or
    // made twice.
    EXPECT_EQ(taskReads, c.taskReads) << rig.api->log().join(" ").toStdString();
    EXPECT_EQ(accountStatusCalls(account), c.accountReloads);
    // The fake's theme has been dark since before the notice, so the mode turns dark exactly when
    // the settings were read again. In the other cases it has to stay as first loaded.
    EXPECT_EQ(rig.container.read(themeModeProvider), c.settingsReads > 0 ? ThemeMode::dark : ThemeMode::system);
  }
}

TEST_F(SharedProviders, CountersOnlyEverGrowByOnePerFlagAndSurviveARebuildOfTheStream) {
  Rig rig;
  std::optional<DataVersion> seen;
  rig.watching.push_back(rig.container.listen(dataVersionProvider, [&](const DataVersion &v) { seen = v; }));
  // The tasks flag is set for i = 0 and i = 2 but not for 1, which gives three list steps and two
  // task steps.
  for (int i = 0; i < 3; ++i) rig.changes->send({.lists = true, .tasks = i % 2 == 0});
  ASSERT_TRUE(seen);
  EXPECT_EQ(counters(*seen), (std::vector<std::int64_t>{3, 2, 0, 0, 0, 0}));

  // A new stream (an override set later) keeps counting from where the old one was.
  auto other = std::make_shared<FakeChanges>();
  rig.container.setOverride(other->override(kQuick));
  // The notifier is rebuilt here and begins to listen to the new stream. A notice sent before this
  // flush would find no listener there.
  rig.container.flush();
  other->send({.settings = true});
  // The 3 and 2 come from the old stream and the 1 from the new: the rebuild started from the last
  // counters, not from zero. Starting over could bring a reader's sum back to a value it has
  // already seen, and that reader would then miss a reload.
  EXPECT_EQ(counters(rig.container.read(dataVersionProvider)), (std::vector<std::int64_t>{3, 2, 1, 0, 0, 0}));
  rig.changes->send({.world = true});  // the old stream is no longer listened to
  EXPECT_EQ(rig.container.read(dataVersionProvider).world(), 0);
}

TEST_F(SharedProviders, ThemeModeFollowsTheLastLoadedSettings) {
  Rig rig;
  rig.watch(themeModeProvider);
  // Starts the settings read but leaves it unanswered, which is the state a screen meets right
  // after start.
  rig.container.flush();
  EXPECT_EQ(rig.container.read(themeModeProvider), ThemeMode::system) << "nothing loaded yet";
  // System stands between other themes, so that it is seen as a loaded value and not only as the
  // default before any load. Dark comes last because the checks after the loop need a theme that
  // differs from that default.
  const std::pair<bridge::ThemeDto, ThemeMode> cases[] = {
      {bridge::ThemeDto::light, ThemeMode::light},
      {bridge::ThemeDto::dark, ThemeMode::dark},
      {bridge::ThemeDto::system, ThemeMode::system},
      {bridge::ThemeDto::dark, ThemeMode::dark},
  };
  for (const auto &[theme, mode] : cases) {
    rig.api->settings.theme = theme;
    rig.changes->send({.settings = true});
    rig.settle();
    EXPECT_EQ(rig.container.read(themeModeProvider), mode);
  }
  // While a reload runs, and after it failed, the last loaded theme stays.
  rig.changes->send({.settings = true});
  // Flushed without answering: the reload stays pending, and both the loading state and the kept
  // theme can be looked at.
  rig.container.flush();
  EXPECT_TRUE(rig.container.read(settingsProvider).isLoading());
  EXPECT_EQ(rig.container.read(themeModeProvider), ThemeMode::dark);
  // The failure below goes to the first pending read, so that must be the settings reload and
  // nothing else.
  ASSERT_EQ(rig.api->pending().size(), 1u);
  rig.api->fail(rig.api->pending()[0], std::make_exception_ptr(FfiError(ErrorCode::storage, "disk")));
  rig.container.flush();
  EXPECT_TRUE(rig.container.read(settingsProvider).hasError());
  EXPECT_EQ(rig.container.read(themeModeProvider), ThemeMode::dark);
}

TEST_F(SharedProviders, TaskPagesJoinOpenTasksByListAndDoneTasksByCompletionTime) {
  // Done tasks in order of time are a3 at 30, b2 at 20 and a4 at 10; b3 has no time and comes
  // last. Each list holds two done tasks, hence the count of 4 over both lists and 2 for B alone,
  // whatever the limit.
  const std::map<QString, QList<TaskDto>> tasks = {
      {"A", {task("a1", "A"), task("a2", "A"), task("a3", "A", 30), task("a4", "A", 10)}},
      {"B", {task("b1", "B"), task("b2", "B", 20), doneWithoutTime("b3", "B")}},
  };
  struct Case {
    const char *what;
    QList<ListDto> lists;
    std::uint32_t doneLimit;
    const char *listId;  // null: every list
    QStringList titles;
    std::int64_t doneCount;
  };
  // The limit applies to the joined done tasks, not to each list. With a limit of 2, a3 and b2
  // remain, although A could fill both places by itself. With a limit of 1 and the lists turned
  // round, the open tasks follow the new order while a3 is still the newest done one.
  const Case cases[] = {
      {"done limit 0: open tasks only, every done one counted",
       {list("A"), list("B")},
       0,
       nullptr,
       {"a1", "a2", "b1"},
       4},
      {"done tasks interleave, newest first, no time last",
       {list("A"), list("B")},
       10,
       nullptr,
       {"a1", "a2", "b1", "a3", "b2", "a4", "b3"},
       4},
      {"the newest done tasks up to the limit", {list("A"), list("B")}, 2, nullptr, {"a1", "a2", "b1", "a3", "b2"}, 4},
      {"lists in their order", {list("B"), list("A")}, 1, nullptr, {"b1", "a1", "a2", "a3"}, 4},
      {"one list by id", {list("A"), list("B")}, 10, "B", {"b1", "b2", "b3"}, 2},
      {"no list id and no lists", {}, 10, nullptr, {}, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A null pointer becomes an absent list id, which asks for every list.
    const TaskPageKey key{c.doneLimit, c.listId ? std::optional<QString>(c.listId) : std::nullopt};
    Rig rig;
    rig.api->lists = c.lists;
    rig.api->tasks = tasks;
    rig.watch(taskPageProvider(key));
    rig.settle();
    TaskPage page = rig.value(taskPageProvider(key));
    EXPECT_EQ(titles(page.tasks), c.titles);
    EXPECT_EQ(page.doneCount, c.doneCount);
    EXPECT_EQ(rig.api->count("getLists"), c.listId ? 0 : 1) << "the lists are read only for every list";
  }
}

TEST_F(SharedProviders, PerListRepliesArrivingOutOfOrderStillJoinInListOrder) {
  Rig rig;
  rig.api->lists = {list("A"), list("B"), list("C")};
  rig.api->tasks = {{"A", {task("a1", "A"), task("a2", "A", 1)}},
                    {"B", {task("b1", "B"), task("b2", "B", 3)}},
                    {"C", {task("c1", "C"), task("c2", "C", 2)}}};
  const TaskPageKey page{10, std::nullopt};
  const TasksKey open{false, std::nullopt};
  rig.watch(taskPageProvider(page));
  rig.watch(tasksProvider(open));
  // Answers the latest request first, so C's reply arrives before B's and A's. A join in order of
  // arrival would put c1 in front.
  rig.settle(/*newestFirst=*/true);
  // Open tasks keep the list order; done tasks are ordered by time over all lists: b2 at 3, c2 at
  // 2, a2 at 1.
  EXPECT_EQ(titles(rig.value(taskPageProvider(page)).tasks), (QStringList{"a1", "b1", "c1", "b2", "c2", "a2"}));
  EXPECT_EQ(titles(rig.value(tasksProvider(open))), (QStringList{"a1", "b1", "c1"}));

  // Every per-list call is out before any reply: the provider asks for them all at once.
  rig.api->clearLog();
  rig.changes->send({.tasks = true});
  rig.container.flush();
  // Only the lists are answered. Both providers wait for them, and the next flush lets each send
  // its three calls while none of those has a reply.
  rig.api->answer(rig.api->pending().front());  // the lists
  rig.container.flush();
  EXPECT_EQ(rig.api->count("getTasksPage"), 3);
  EXPECT_EQ(rig.api->count("getTasks"), 3);
  rig.settle(true);
  // The log keeps the order of asking, so it stays A, B, C although the replies came the other way
  // round.
  EXPECT_EQ(rig.api->log().filter("getTasksPage"),
            (QStringList{"getTasksPage(A, 10)", "getTasksPage(B, 10)", "getTasksPage(C, 10)"}));
}

TEST_F(SharedProviders, TheFirstFailingPerListCallFailsTheWholeProvider) {
  for (bool pageProvider : {true, false}) {
    SCOPED_TRACE(pageProvider ? "taskPageProvider" : "tasksProvider");
    Rig rig;
    rig.api->lists = {list("A"), list("B"), list("C")};
    // Read afresh at each use, as the two providers have different types and share only the form
    // of their error.
    const auto read = [&] {
      return pageProvider ? rig.container.read(taskPageProvider({5, std::nullopt})).error()
                          : rig.container.read(tasksProvider({false, std::nullopt})).error();
    };
    if (pageProvider) {
      rig.watch(taskPageProvider({5, std::nullopt}));
    } else {
      rig.watch(tasksProvider({false, std::nullopt}));
    }
    rig.container.flush();
    rig.api->answer(0);  // the lists
    rig.container.flush();
    // Kept as a copy: pending() shrinks with each answer, while these entries go on standing for
    // A, B and C in the order of asking.
    const auto perList = rig.api->pending();
    ASSERT_EQ(perList.size(), 3u);
    // B fails while A and C are still out. The later failure of C and the late answer of A must
    // neither replace this error nor turn it into a result.
    rig.api->fail(perList[1], std::make_exception_ptr(FfiError(ErrorCode::notFound, "list B is gone")));
    rig.container.flush();
    rig.api->fail(perList[2], std::make_exception_ptr(FfiError(ErrorCode::storage, "later")));
    rig.api->answer(perList[0]);
    rig.container.flush();
    ASSERT_TRUE(read());
    try {
      std::rethrow_exception(read());
    } catch (const FfiError &e) {
      EXPECT_EQ(e, FfiError(ErrorCode::notFound, "list B is gone"));
    }
    EXPECT_EQ(rig.api->count("doneCount"), 0) << "no count is asked for once a page failed";
  }
}

TEST_F(SharedProviders, ABlankSearchAnswersEmptyWithoutACoreCall) {
  struct Case {
    QString query;
    QStringList calls;
  };
  const Case cases[] = {
      {"", {}},
      {"   ", {}},
      {"\t\n ", {}},
      {QString::fromUtf8("\u3000"), {}},    // an ideographic space is white space too
      {" milk ", {"searchTasks( milk )"}},  // sent as typed
      {"milk", {"searchTasks(milk)"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.query.toStdString());
    Rig rig;
    rig.api->tasks["A"] = {task("milk", "A")};
    rig.watch(searchProvider(c.query));
    rig.settle();
    // Compares the whole log, so a blank query may not cause any other facade read either.
    EXPECT_EQ(rig.api->log(), c.calls);
    EXPECT_EQ(rig.value(searchProvider(c.query)).size(), c.calls.isEmpty() ? 0 : 1);
    // A blank query still follows the tasks counter (and still reads nothing).
    rig.changes->send({.tasks = true});
    rig.settle();
    // Two for a real query: the first load and the reload after the notice.
    EXPECT_EQ(rig.api->count("searchTasks"), c.calls.isEmpty() ? 0 : 2);
  }
}

TEST_F(SharedProviders, EveryDataProviderReadsThroughTheFacadeInItsScope) {
  Rig rig;
  rig.api->lists = {list("A")};
  rig.api->tasks["A"] = {task("t", "A")};
  rig.watch(listsProvider);
  rig.watch(settingsProvider);
  rig.watch(tasksProvider({false, std::nullopt}));
  rig.watch(taskProvider("t"));
  rig.watch(subtasksProvider("t"));
  rig.watch(searchProvider("t"));
  rig.watch(starredProvider);
  rig.watch(upcomingProvider("2024-05-10"));
  rig.watch(occurrencesProvider({"2024-05-01", "2024-05-31"}));
  rig.watch(taskPageProvider({3, std::nullopt}));
  rig.settle();
  // The reads a full set of watched providers makes with one list and one task. Both sides are
  // sorted and repeats removed, so neither the order of calls nor a read made for several
  // providers matters.
  const QStringList everyRead = {"getLists()",
                                 "getSettings()",
                                 "getTasks(A)",
                                 "getTask(t)",
                                 "getSubtasks(t)",
                                 "searchTasks(t)",
                                 "getStarredTasks()",
                                 "getUpcoming(2024-05-10)",
                                 "getOccurrences(2024-05-01, 2024-05-31)",
                                 "getTasksPage(A, 3)",
                                 "doneCount(A)"};
  QStringList seen = rig.api->log();
  seen.removeDuplicates();
  seen.sort();
  QStringList expected = everyRead;
  expected.sort();
  EXPECT_EQ(seen, expected);

  // Replacing the facade in the scope makes every one of them read again, through the new one.
  auto replacement = std::make_shared<FakeGornbrimApi>();
  replacement->lists = rig.api->lists;
  replacement->tasks = rig.api->tasks;
  // Stays the same only if no provider still holds the old facade once the override is replaced.
  const std::size_t before = rig.api->calls.size();
  rig.container.setOverride(apiProvider.overrideWithValue(replacement));
  // A fixed number of rounds, since settle() serves only the first fake. It has to cover the
  // longest chain of reads: lists, then pages, then done counts.
  for (int round = 0; round < 10; ++round) {
    rig.container.flush();
    replacement->settleAll();
  }
  EXPECT_EQ(rig.api->calls.size(), before);
  seen = replacement->log();
  seen.removeDuplicates();
  seen.sort();
  EXPECT_EQ(seen, expected);
}

TEST_F(SharedProviders, FamiliesHoldOneInstancePerKeyAndLetGoOfUnwatchedOnes) {
  Rig rig;
  rig.api->tasks["A"] = {task("t", "A"), task("u", "A")};
  auto first = rig.container.listen(taskProvider("t"), [](const auto &) {});
  auto second = rig.container.listen(taskProvider("t"), [](const auto &) {});
  auto other = rig.container.listen(taskProvider("u"), [](const auto &) {});
  rig.settle();
  // Three listeners but two reads: both listeners of "t" share one instance, and "u" has its own.
  EXPECT_EQ(rig.api->count("getTask"), 2);
  first.cancel();
  second.cancel();
  // An entry without listeners is let go when the container is flushed; cancelling both handles
  // comes first, as one remaining listener would keep it.
  rig.container.flush();
  EXPECT_FALSE(rig.container.exists(taskProvider("t")));
  EXPECT_TRUE(rig.container.exists(taskProvider("u")));
  // Reloads keep the last value in view.
  rig.changes->send({.tasks = true});
  // Starts the reload and leaves it unanswered, so the entry is reloading while it still shows the
  // value from before.
  rig.container.flush();
  auto reloading = rig.container.read(taskProvider("u"));
  EXPECT_TRUE(reloading.isReloading());
  EXPECT_EQ(reloading.value().id, "u");
}

TEST_F(SharedProviders, TheSelectedListStartsAsGivenAndIsSetByScreens) {
  Rig rig;
  EXPECT_EQ(rig.container.read(selectedListProvider), std::nullopt);
  // The starting selection is given through the factory, as the notifier takes it in its
  // constructor. The default, used by the container above, is nothing selected.
  state::Container root({selectedListProvider.overrideWith(
      [] { return std::make_shared<SelectedListNotifier>(QStringLiteral("*today")); })});
  EXPECT_EQ(root.read(selectedListProvider), QString("*today"));
  root.notifier(selectedListProvider)->set(QString("*starred"));
  EXPECT_EQ(root.read(selectedListProvider), QString("*starred"));
  // Nothing selected is a selection of its own, meaning every list; it does not bring back the
  // "*today" given at the start.
  root.notifier(selectedListProvider)->set(std::nullopt);
  EXPECT_EQ(root.read(selectedListProvider), std::nullopt);

  auto scroll = root.read(sceneScrollProvider);
  EXPECT_EQ(scroll->value(), 0.0);
  // Begins at a value that is neither the offset's start nor the one set below, so an unchanged -1
  // would show that no signal came.
  double followed = -1;
  QObject::connect(scroll.get(), &SceneScroll::changed, [&](double v) { followed = v; });
  // Read from the container once more on purpose: the signal reaches the connection made above
  // only if each read hands out the same object.
  root.read(sceneScrollProvider)->setValue(42.5);
  EXPECT_EQ(followed, 42.5);
}

// ---- the change stream's breaks ----

// Runs the event loop until the stream has been opened `n` times.
bool openedTimes(const ChangeStream &stream, int n) {
  // The retry runs on a timer, so the event loop has to turn for it to fire. The count may already
  // be past n, hence at least and not equal.
  return QTest::qWaitFor([&] { return stream.openings() >= n; }, 5000);
}

TEST_F(SharedProviders, AStreamThatBreaksWhileTheStoreIsOpenIsReopenedAndEveryCounterMovesOnce) {
  Rig rig;
  rig.container.read(dataVersionProvider);  // opens the stream and listens
  auto stream = rig.container.read(changeStreamProvider);
  rig.changes->send({.tasks = true});
  EXPECT_EQ(counters(rig.container.read(dataVersionProvider)), (std::vector<std::int64_t>{0, 1, 0, 0, 0, 0}));

  // An end, then a refused start (the failure of the call itself), then an end again: each
  // reopened after a wait that doubles up to its bound.
  const std::vector<std::exception_ptr> breaks = {
      nullptr, std::make_exception_ptr(FfiError(ErrorCode::notOpen, "store is not open")), nullptr, nullptr};
  // The first wait doubles to 2 and 4; the fourth would be 8 and is held at the bound of 4.
  const std::vector<milliseconds> waits = {milliseconds(1), milliseconds(2), milliseconds(4), milliseconds(4)};
  for (std::size_t i = 0; i < breaks.size(); ++i) {
    SCOPED_TRACE(i);
    rig.changes->end(breaks[i]);
    // Looked at before the event loop runs again, while the retry is still due.
    EXPECT_EQ(stream->pendingRetry(), waits[i]);
    // The stream had one opening before the loop, so the break at index i leads to opening i + 2:
    // the first break to the second opening, the fourth to the fifth.
    ASSERT_TRUE(openedTimes(*stream, static_cast<int>(i) + 2));
    EXPECT_EQ(rig.container.read(dataVersionProvider).lists(), 0) << "nothing moves before the core listens";
  }
  rig.changes->start();  // the core listens again
  // Four breaks add a single step, because the openings in between never reported that the core
  // listens. Tasks stands at 2 as it had moved once before the first break.
  EXPECT_EQ(counters(rig.container.read(dataVersionProvider)), (std::vector<std::int64_t>{1, 2, 1, 1, 1, 1}));
  rig.changes->start();
  EXPECT_EQ(rig.container.read(dataVersionProvider).lists(), 1) << "once per reopening";

  // A change on the new stream brings the wait back to its start.
  rig.changes->send({.lists = true});
  EXPECT_EQ(rig.container.read(dataVersionProvider).lists(), 2);
  rig.changes->end();
  // Without the change just carried, this further break would wait for the bound of 4 ms.
  EXPECT_EQ(stream->pendingRetry(), milliseconds(1));
}

// A write that commits before the core listens sends no notice; once the core listens every
// watched reader reads again, so none keeps what the write replaced: on the first opening (the
// core starts listening beside the calls that follow) as after a break.
TEST_F(SharedProviders, EveryOpeningRefreshesEveryWatchedReaderOnceTheCoreListens) {
  for (const bool reopening : {false, true}) {
    SCOPED_TRACE(reopening ? "a reopening" : "the first opening");
    Rig rig;
    rig.api->lists = {list("A")};
    rig.watch(listsProvider);
    rig.watch(settingsProvider);
    rig.watch(taskPageProvider({0, std::nullopt}));
    // Loads everything while the start has not been reported, so the page is read with no tasks in
    // it. That is the stale state the start has to clear.
    rig.settle();
    auto stream = rig.container.read(changeStreamProvider);
    if (reopening) {
      // The first opening's notice is used up here, so that the reads counted below belong to the
      // second opening.
      rig.changes->start();
      rig.settle();
      rig.changes->end();
      ASSERT_TRUE(openedTimes(*stream, 2));
    }
    rig.api->tasks["A"] = {task("a1", "A")};  // committed while nobody listened
    rig.api->clearLog();
    // Runs with the new task in the table and no notice sent: the reader has no way to know of it
    // yet.
    rig.settle();
    EXPECT_EQ(rig.api->count("getTasksPage"), 0) << "nothing moves before the core listens";

    rig.changes->start();
    rig.settle();
    // One read, although both listsProvider and the page need the lists.
    EXPECT_EQ(rig.api->count("getLists"), 1);
    EXPECT_EQ(rig.api->count("getSettings"), 1);
    EXPECT_EQ(rig.api->count("getTasksPage"), 1);
    // The limit of 0 leaves out done tasks only; a1 is open, so it appears as soon as the page is
    // read again.
    EXPECT_EQ(rig.value(taskPageProvider({0, std::nullopt})).tasks.size(), 1u);
  }
}

TEST_F(SharedProviders, AnEndAfterTheStoreWasClosedOnPurposeReopensNothingUntilItOpensAgain) {
  Rig rig;
  auto stream = rig.container.read(changeStreamProvider);
  rig.container.read(dataVersionProvider);
  StoreState &store = *rig.container.read(storeStateProvider);
  // Must come before the end: what the StoreState says when the end arrives decides between a
  // normal end and a break.
  store.markClosed();
  rig.changes->end();
  EXPECT_EQ(stream->pendingRetry(), std::nullopt) << "nothing will reopen it";
  EXPECT_EQ(stream->openings(), 1);
  EXPECT_EQ(counters(rig.container.read(dataVersionProvider)), (std::vector<std::int64_t>{0, 0, 0, 0, 0, 0}));

  // A failure while closed is a normal end too.
  store.markOpened();
  // No event loop runs in between, so the reopening happens inside markOpened and not through a
  // timer.
  ASSERT_EQ(stream->openings(), 2) << "a store opened anew is listened to at once";
  store.markClosed();
  rig.changes->end(std::make_exception_ptr(FfiError(ErrorCode::notOpen, "store is not open")));
  EXPECT_EQ(stream->pendingRetry(), std::nullopt);

  store.markOpened();
  EXPECT_EQ(stream->openings(), 3);
  rig.changes->start();
  // One step each after three openings, since only the third reported that the core listens. The
  // first two ended before that and owe no catch-up.
  EXPECT_EQ(counters(rig.container.read(dataVersionProvider)), (std::vector<std::int64_t>{1, 1, 1, 1, 1, 1}));
}

TEST_F(SharedProviders, TheCoresStreamIsReopenedThroughTheBridgeAfterItsCallFails) {
  int changes = 0;
  ChangeDto last;
  std::vector<std::int64_t> sinks;
  auto opened = [&] {
    EXPECT_EQ(fake.state->lastId, bridge::fn::watch_changes);
    sinks.push_back(fake.sinkPort());
    return fake.state->lastPort;
  };
  // Built on the real opening function and without a container. Nothing marks this StoreState, yet
  // the breaks below are retried, so a fresh one counts as open.
  ChangeStream stream(openCoreChanges, std::make_shared<StoreState>(), kQuick);
  // The handle has to stay in scope, as dropping it ends the listening.
  auto listening = stream.listen([&](const ChangeDto &c) {
    ++changes;
    last = c;
  });
  std::int64_t call = opened();
  // A change may arrive before the call that started the stream is answered. It is passed on at
  // once, and the notice for the opening still follows when the reply comes, which makes two.
  ASSERT_TRUE(fake.send(sinks.back(), "00 01 00 00 00 00 00"));  // lists
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(last.lists);
  ASSERT_TRUE(fake.send(call, "00"));  // the first opening moves every counter once it starts
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(last, (ChangeDto{true, true, true, true, true, true}));

  // The core closes the stream (its store was replaced): reopened; the new call succeeds.
  ASSERT_TRUE(fake.send(sinks.back(), "02"));
  ASSERT_TRUE(openedTimes(stream, 2));
  call = opened();
  // Cleared first, because the previous opening left every flag set and the check below would pass
  // without a new notice.
  last = {};
  ASSERT_TRUE(fake.send(call, "00"));
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(last, (ChangeDto{true, true, true, true, true, true}));

  // The call itself fails (no store at that moment): the stream ends with it and is reopened.
  ASSERT_TRUE(fake.send(sinks.back(), "02"));
  ASSERT_TRUE(openedTimes(stream, 3));
  call = opened();
  // The sink gets no end message here: the failed reply alone has to end this opening and lead to
  // the next.
  ASSERT_TRUE(fake.send(call, errorReply(ErrorCode::notOpen, "store is not open")));
  EXPECT_EQ(changes, 3) << "a refused start moves nothing";
  ASSERT_TRUE(openedTimes(stream, 4));
  EXPECT_NE(sinks[3], sinks[2]);
}

// ---- actions, as the core receives them ----

template <class T>
T next(bridge::Reader &r) {
  return bridge::Codec<T>::decode(r);
}

TEST_F(SharedProviders, DueEditsSendOneUpdateWithExactlyTheDueFields) {
  // Needs no fakes, as the action providers call the client directly and do not go through
  // apiProvider.
  state::Container container;
  const DueDto due{.date = "2024-05-11", .time = "09:00", .timezone = "Asia/Ho_Chi_Minh"};
  struct Case {
    const char *what;
    std::function<state::Future<void>()> write;
    std::optional<DueDto> due;
    bool clearDue;
    std::optional<QList<std::int32_t>> reminders;
  };
  // An empty reminder list and an absent one differ: the empty list removes every reminder, while
  // an absent one leaves the field out of the edit. So clearing the due sends the empty list, a
  // plain due sends none, and a due with a reminder sends a single 0, meaning at the due time
  // itself.
  const Case cases[] = {
      {"no due", [&] { return container.read(dueWriterProvider)("t1", std::nullopt); }, std::nullopt, true,
       QList<std::int32_t>{}},
      {"a due", [&] { return container.read(dueWriterProvider)("t1", due); }, due, false, std::nullopt},
      {"a due with a reminder", [&] { return container.read(dueReminderWriterProvider)("t1", due, true); }, due, false,
       QList<std::int32_t>{0}},
      {"a due without a reminder", [&] { return container.read(dueReminderWriterProvider)("t1", due, false); }, due,
       false, std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const int before = fake.state->asyncCalls;
    state::Future<void> written = c.write();
    // Exactly one call: the due and its reminders travel in the same update, so the core cannot
    // end up with one changed and the other not.
    EXPECT_EQ(fake.state->asyncCalls, before + 1);
    EXPECT_EQ(fake.state->lastId, bridge::fn::update_task);
    // A view over the arguments of the latest call, limited to the bytes in use, and therefore
    // decoded before anything else is sent.
    bridge::Reader r({fake.state->lastArgs, static_cast<std::size_t>(fake.state->lastUsed)});
    EXPECT_EQ(next<QString>(r), "t1");
    const TaskEditDto edit = next<TaskEditDto>(r);
    // The remaining fields are checked one by one, because a field that is present by mistake
    // would change a part of the task the user did not touch.
    EXPECT_EQ(edit.title, std::nullopt);
    EXPECT_EQ(edit.notes, std::nullopt);
    EXPECT_EQ(edit.starred, std::nullopt);
    EXPECT_EQ(edit.priority, std::nullopt);
    EXPECT_EQ(edit.due, c.due);
    EXPECT_EQ(edit.clearDue, c.clearDue);
    EXPECT_EQ(edit.reminders, c.reminders);
    EXPECT_EQ(edit.rrule, std::nullopt);
    EXPECT_FALSE(edit.clearRrule);
    EXPECT_EQ(edit.lantern, std::nullopt);
    EXPECT_FALSE(edit.clearLantern);
    EXPECT_EQ(edit.milestone, std::nullopt);
    EXPECT_EQ(edit.estimateMin, std::nullopt);
    EXPECT_EQ(edit.deadline, std::nullopt);
    EXPECT_EQ(edit.evening, std::nullopt);

    // It completes with the core's call, and fails with the core's error.
    EXPECT_FALSE(written.isSettled());
    ASSERT_TRUE(fake.send(fake.state->lastPort, errorReply(ErrorCode::invalid, "malformed time")));
    ASSERT_TRUE(written.isSettled());
    try {
      // Throws the core's error; the line after it is reached only if the failure was lost on the
      // way.
      written.get();
      ADD_FAILURE() << "no error";
    } catch (const FfiError &e) {
      EXPECT_EQ(e, FfiError(ErrorCode::invalid, "malformed time"));
    }
  }
}

TEST_F(SharedProviders, EveryActionSendsItsCallWithTheFixedArguments) {
  // A fixed zone, so that the arguments of the snooze do not depend on the machine the test runs
  // on.
  state::Container container{{bootstrap::deviceZoneProvider.overrideWithValue(
      std::make_shared<bootstrap::DeviceZone>([] { return std::optional<QString>("Europe/Berlin"); }))}};
  // The step below takes both its parent id "p" and its list "L" from this object; the caller
  // gives only a title.
  TaskDto parent = task("p", "L");
  struct Case {
    const char *what;
    std::function<void()> act;
    std::int32_t id;
    std::function<void(bridge::Reader &)> check;
  };
  // Each check reads the arguments in the order they are sent and compares also those the caller
  // cannot choose, such as the position at the end of the list or the absent time of a completed
  // occurrence. The returned futures are dropped, which must not keep the call from going out.
  const Case cases[] = {
      {"a task at the end of its list", [&] { container.read(taskCreatorProvider)("L", "Buy milk"); },
       bridge::fn::create_task,
       [](bridge::Reader &r) {
         EXPECT_EQ(next<QString>(r), "L");
         EXPECT_EQ(next<std::optional<QString>>(r), std::nullopt);
         EXPECT_EQ(next<QString>(r), "Buy milk");
         EXPECT_EQ(next<bridge::PositionDto>(r), (bridge::PositionDto{bridge::PositionKind::end, std::nullopt}));
       }},
      {"a step in its parent's list", [&] { container.read(stepCreatorProvider)(parent, "Oat milk"); },
       bridge::fn::create_task,
       [](bridge::Reader &r) {
         EXPECT_EQ(next<QString>(r), "L");
         EXPECT_EQ(next<std::optional<QString>>(r), QString("p"));
         EXPECT_EQ(next<QString>(r), "Oat milk");
         EXPECT_EQ(next<bridge::PositionDto>(r), (bridge::PositionDto{bridge::PositionKind::end, std::nullopt}));
       }},
      {"an edit as given", [&] { container.read(taskEditorProvider)("t", TaskEditDto{.title = "New"}); },
       bridge::fn::update_task,
       [](bridge::Reader &r) {
         EXPECT_EQ(next<QString>(r), "t");
         EXPECT_EQ(next<TaskEditDto>(r), TaskEditDto{.title = "New"});
       }},
      {"a delete", [&] { container.read(taskDeleterProvider)("t"); }, bridge::fn::delete_task,
       [](bridge::Reader &r) { EXPECT_EQ(next<QString>(r), "t"); }},
      {"a completion", [&] { container.read(taskCompleterProvider)("t", true); }, bridge::fn::set_task_completed,
       [](bridge::Reader &r) {
         EXPECT_EQ(next<QString>(r), "t");
         EXPECT_TRUE(next<bool>(r));
       }},
      {"a move to the end of another list", [&] { container.read(taskMoverProvider)("t", "M"); }, bridge::fn::move_task,
       [](bridge::Reader &r) {
         EXPECT_EQ(next<QString>(r), "t");
         EXPECT_EQ(next<std::optional<QString>>(r), QString("M"));
         EXPECT_EQ(next<bridge::PositionDto>(r), (bridge::PositionDto{bridge::PositionKind::end, std::nullopt}));
       }},
      {"an occurrence done, without a time", [&] { container.read(occurrenceCompleterProvider)("t", "2024-05-10"); },
       bridge::fn::complete_reminded,
       [](bridge::Reader &r) {
         EXPECT_EQ(next<QString>(r), "t");
         EXPECT_EQ(next<std::optional<QString>>(r), QString("2024-05-10"));
         EXPECT_EQ(next<std::optional<std::int64_t>>(r), std::nullopt);
       }},
      {"a snooze in the device's zone",
       [&] { container.read(snoozedDueProvider)(SnoozeChoice::tomorrow, DueDto{.date = "2024-05-10"}); },
       bridge::fn::snoozed_due,
       [](bridge::Reader &r) {
         EXPECT_EQ(next<SnoozeChoice>(r), SnoozeChoice::tomorrow);
         EXPECT_EQ(next<std::optional<DueDto>>(r), DueDto{.date = "2024-05-10"});
         EXPECT_EQ(next<std::optional<QString>>(r), QString("Europe/Berlin"));
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const int before = fake.state->asyncCalls;
    c.act();
    // Waits instead of looking at once, so an action may do some work of its own, such as finding
    // the zone, before it makes its call.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake.state->asyncCalls > before; }, 5000));
    // Still only one call after the wait: an action that sent a second one by then would fail
    // here, and the arguments read below would not be those of the first.
    EXPECT_EQ(fake.state->asyncCalls, before + 1);
    EXPECT_EQ(fake.state->lastId, c.id);
    bridge::Reader r({fake.state->lastArgs, static_cast<std::size_t>(fake.state->lastUsed)});
    c.check(r);
  }
}

}  // namespace
}  // namespace brimgorn::providers
