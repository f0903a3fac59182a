/*
 * Tests for the state container, driven through a few shared providers and, in some tests,
 * providers local to the test. The fixture installs a hand-settled backend and clears the global
 * records of builds and disposals, which outlast a single test. A typical test listens to a
 * provider, changes the counters or answers a load, lets the Qt event loop turn so that deferred
 * recomputes and disposals happen, and then compares the recorded builds, values or states. Load
 * results reach listeners without such a turn, so several tests check right after an answer.
 */
#include "app/src/state/container.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/src/state/consumer.h"
#include "app/src/state/provider.h"
#include "app/src/state/unhandled.h"

namespace brimgorn::state {
namespace {

// Three change counters, immutable and without equality, like the app's data versions: every
// bump is a new value that watchers of the whole value see.
struct Counters {
  int lists = 0;
  int tasks = 0;
  int settings = 0;
};

class CountersNotifier : public Notifier<Counters> {
 public:
  Counters build(Ref) override { return {}; }
  void bump(bool lists, bool tasks, bool settings) {
    Counters c = state();
    // A flag adds 0 or 1: bump(true, true, false) on {0, 0, 0} stores {1, 1, 0} in a single state
    // change, so a watcher of two counters has one change to react to.
    setState({c.lists + lists, c.tasks + tasks, c.settings + settings});
  }
};

const NotifierProvider<CountersNotifier> countersProvider([] { return std::make_shared<CountersNotifier>(); });

// Loads that the test settles by hand, per key, in the order they were asked for.
struct FakeBackend {
  std::map<std::string, std::vector<Promise<std::string>>> pending;
  int calls = 0;

  // The first load of a key creates its list; later ones queue behind it. calls counts the loads
  // of all keys together.
  Future<std::string> load(const std::string &key) {
    ++calls;
    pending[key].emplace_back();
    return pending[key].back().future();
  }
  // Settles the oldest open load of the key. One must be open: at() throws for a key never loaded,
  // and front() has no defined result on an emptied list.
  void answer(const std::string &key, std::string value) {
    auto promise = pending.at(key).front();
    // The promise leaves the list before it is settled, because settling runs listeners on this
    // stack and a load they start would append to the same list.
    pending.at(key).erase(pending.at(key).begin());
    promise.resolve(std::move(value));
  }
  void fail(const std::string &key, std::string message) {
    auto promise = pending.at(key).front();
    pending.at(key).erase(pending.at(key).begin());
    // The message travels as a std::runtime_error, which lets describe() print it through what().
    promise.fail(std::runtime_error(std::move(message)));
  }
};

FakeBackend *g_backend = nullptr;
// The pointer is read when a container first builds this provider, so the fixture must have set
// g_backend by then. A container in a later test builds its own element and sees that test's
// backend.
const Provider<FakeBackend *> backendProvider([](Ref) { return g_backend; });

// Builds per label. A label appears only once its build has run, so comparing the whole map also
// shows that no other counted provider was built.
std::map<std::string, int> g_builds;

// Reloads only when the tasks counter moves.
const AsyncProvider<std::string> tasksProvider([](Ref ref) {
  ++g_builds["tasks"];
  // The selected number is dropped; the call is there for the dependency it creates.
  ref.watch(countersProvider.select([](const Counters &c) { return c.tasks; }));
  return ref.watch(backendProvider)->load("tasks");
});

// Reloads when the sum of the lists and tasks counters moves.
const Provider<int> listsAndTasksProvider([](Ref ref) {
  ++g_builds["lists+tasks"];
  // Selecting the sum makes one dependency out of two counters: going from {0, 0} to {1, 1} is one
  // change, from 0 to 2.
  return ref.watch(countersProvider.select([](const Counters &c) { return c.lists + c.tasks; }));
});

const Provider<int> settingsProvider([](Ref ref) {
  ++g_builds["settings"];
  return ref.watch(countersProvider.select([](const Counters &c) { return c.settings; }));
});

// The container keeps family members in a std::map, so a key needs an ordering; the defaulted
// operator also supplies equality.
struct Query {
  std::string text;
  auto operator<=>(const Query &) const = default;
};

std::vector<std::string> g_disposed;

// Waits for the tasks and builds on them.
const AsyncProvider<std::string> joinedProvider([](Ref ref) {
  // Recomputed when the tasks start a new load, not when that load settles: the future delivers
  // the result. A failed load skips this callback and its error passes on.
  return ref.watchFuture(tasksProvider).then([](const std::string &tasks) { return "joined " + tasks; });
});

const AsyncFamily<Query, std::string> searchProvider([](Ref ref, const Query &query) {
  ++g_builds["search " + query.text];
  ref.watch(countersProvider.select([](const Counters &c) { return c.tasks; }));
  // The text is copied into the callback, which runs long after the build and its query reference
  // have ended. It would also run before a recompute, so tests that compare g_disposed leave the
  // counters alone.
  ref.onDispose([text = query.text] { g_disposed.push_back(text); });
  return ref.watch(backendProvider)->load(query.text);
});

// Handles what is queued and returns, which gives the container the turn on which it recomputes
// watched elements and disposes of abandoned ones.
void runEventLoop() { QCoreApplication::processEvents(); }

class StateTest : public ::testing::Test {
 protected:
  StateTest() {
    g_backend = &backend;
    g_builds.clear();
    g_disposed.clear();
  }
  ~StateTest() override { g_backend = nullptr; }

  void bump(Container &c, bool lists, bool tasks, bool settings) {
    // Builds the counters first when nothing has read them yet, so a test may bump before it
    // listens to anything.
    c.notifier(countersProvider)->bump(lists, tasks, settings);
    runEventLoop();
  }

  // As a fixture member it outlives the containers declared in a test body, whose elements hold a
  // pointer to it.
  FakeBackend backend;
};

// Loading wins over error for the first word, while a kept value and error are added in any case:
// a retry after a failure reads "loading 3 tasks (core error)".
std::string describe(const AsyncValue<std::string> &v) {
  std::string text = v.isLoading() ? "loading" : (v.hasError() ? "error" : "data");
  if (v.hasValue()) text += " " + v.value();
  if (v.hasError()) {
    try {
      // An exception_ptr gives access to its message only by rethrowing. Anything not derived from
      // std::exception would escape from here.
      std::rethrow_exception(v.error());
    } catch (const std::exception &e) {
      text += " (" + std::string(e.what()) + ")";
    }
  }
  return text;
}

TEST_F(StateTest, RecomputesOnlyWhenAWatchedSelectionChanges) {
  Container c;
  std::vector<int> seenSum, seenSettings;
  // The subscriptions need names: a discarded one would be destroyed at once and stop listening.
  auto sum = c.listen(listsAndTasksProvider, [&](int v) { seenSum.push_back(v); });
  auto settings = c.listen(settingsProvider, [&](int v) { seenSettings.push_back(v); });
  auto tasks = c.listen(tasksProvider, [](const AsyncValue<std::string> &) {});
  EXPECT_EQ(g_builds, (std::map<std::string, int>{{"lists+tasks", 1}, {"settings", 1}, {"tasks", 1}}));

  struct Step {
    bool lists, tasks, settings;
    std::map<std::string, int> builds;  // after the step
  };
  // The build counts are running totals, not per step. The sum goes 0, 2, 2, 2, 3, so its provider
  // is rebuilt in the first and last steps only.
  const Step steps[] = {
      // Both counters in one notice: the sum moves by 2, one recompute.
      {true, true, false, {{"lists+tasks", 2}, {"settings", 1}, {"tasks", 2}}},
      {false, false, true, {{"lists+tasks", 2}, {"settings", 2}, {"tasks", 2}}},
      // A notice with no flag still replaces the counters; no selection changes.
      {false, false, false, {{"lists+tasks", 2}, {"settings", 2}, {"tasks", 2}}},
      {true, false, false, {{"lists+tasks", 3}, {"settings", 2}, {"tasks", 2}}},
  };
  for (const Step &step : steps) {
    bump(c, step.lists, step.tasks, step.settings);
    EXPECT_EQ(g_builds, step.builds);
  }
  // The starting 0 is missing because listen does not deliver the value present at the time of the
  // call.
  EXPECT_EQ(seenSum, (std::vector<int>{2, 3}));
  EXPECT_EQ(seenSettings, (std::vector<int>{1}));
}

TEST_F(StateTest, DiamondRecomputesOnceWithFreshInputs) {
  // Static, so that the provider lambdas below can use it without capturing a local; cleared
  // because it would keep its pairs if the test ran again in the same process.
  static std::vector<std::pair<int, int>> seen;
  seen.clear();
  static const Provider<int> doubled([](Ref ref) { return ref.watch(countersProvider).tasks * 2; });
  // Depends on the counters both directly and through doubled, so one bump reaches it by two
  // paths.
  static const Provider<int> both([](Ref ref) {
    int tasks = ref.watch(countersProvider).tasks;
    // After the first bump this must give 2. A stale doubled would give 0 and record the pair {1,
    // 0}.
    int twice = ref.watch(doubled);
    seen.emplace_back(tasks, twice);
    return tasks + twice;
  });
  Container c;
  auto s = c.listen(both, [](int) {});
  bump(c, false, true, false);
  bump(c, false, true, false);
  // Never a pair mixing an old and a new counter.
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0, 0}, {1, 2}, {2, 4}}));
}

TEST_F(StateTest, AsyncProviderGoesThroughLoadingDataReloadingAndError) {
  Container c;
  // The first state has to be read, since the listener added next hears only of later changes.
  std::vector<std::string> states{describe(c.read(tasksProvider))};
  auto s = c.listen(tasksProvider, [&](const AsyncValue<std::string> &v) { states.push_back(describe(v)); });

  backend.answer("tasks", "3 tasks");
  bump(c, false, true, false);  // reload: the old value stays
  backend.fail("tasks", "core error");
  bump(c, false, true, false);  // retry after the error
  backend.answer("tasks", "4 tasks");

  EXPECT_EQ(states, (std::vector<std::string>{
                        "loading",
                        "data 3 tasks",
                        "loading 3 tasks",
                        "error 3 tasks (core error)",
                        "loading 3 tasks (core error)",
                        "data 4 tasks",
                    }));
  AsyncValue<std::string> last = c.read(tasksProvider);
  // The earlier failure is gone after the successful retry, so when() picks the value callback.
  EXPECT_EQ(last.when([](const std::string &v) { return v; }, [](std::exception_ptr) { return std::string("error"); },
                      [] { return std::string("loading"); }),
            "4 tasks");
}

TEST_F(StateTest, AStaleLoadNeverOverwritesANewerOne) {
  Container c;
  auto s = c.listen(tasksProvider, [](const AsyncValue<std::string> &) {});
  bump(c, false, true, false);  // a second load starts before the first answers
  // The backend answers the oldest load first, here the one that the bump has superseded. Its
  // result must neither end the loading state nor show up as a value.
  backend.answer("tasks", "first");
  EXPECT_TRUE(c.read(tasksProvider).isLoading());
  EXPECT_FALSE(c.read(tasksProvider).hasValue());
  backend.answer("tasks", "second");
  EXPECT_EQ(c.read(tasksProvider).value(), "second");
}

TEST_F(StateTest, FamilyHasOneInstancePerKeyAndDisposesUnwatchedOnes) {
  Container c;
  {
    auto milk1 = c.listen(searchProvider(Query{"milk"}), [](const AsyncValue<std::string> &) {});
    auto milk2 = c.listen(searchProvider(Query{"milk"}), [](const AsyncValue<std::string> &) {});
    auto bread = c.listen(searchProvider(Query{"bread"}), [](const AsyncValue<std::string> &) {});
    // Three listeners but two loads: equal queries share one element.
    EXPECT_EQ(backend.calls, 2);
    backend.answer("milk", "2 hits");
    EXPECT_EQ(c.read(searchProvider(Query{"milk"})).value(), "2 hits");
    EXPECT_TRUE(c.read(searchProvider(Query{"bread"})).isLoading());

    milk1.cancel();
    // Disposal waits for the event loop, so without this turn the next check would pass even if
    // the container dropped the element too early.
    runEventLoop();
    EXPECT_TRUE(c.exists(searchProvider(Query{"milk"})));  // still listened by milk2
    milk2.cancel();
    runEventLoop();
    EXPECT_FALSE(c.exists(searchProvider(Query{"milk"})));
    EXPECT_TRUE(c.exists(searchProvider(Query{"bread"})));
    EXPECT_EQ(g_disposed, (std::vector<std::string>{"milk"}));
  }
  runEventLoop();
  // Asked without a key, exists() covers the whole family. Leaving the block cancelled the
  // listener of "bread", the last member.
  EXPECT_FALSE(c.exists(searchProvider));
  EXPECT_EQ(g_disposed, (std::vector<std::string>{"milk", "bread"}));

  // A key read again after disposal starts afresh.
  auto again = c.listen(searchProvider(Query{"milk"}), [](const AsyncValue<std::string> &) {});
  EXPECT_TRUE(c.read(searchProvider(Query{"milk"})).isLoading());
  // The earlier "2 hits" is not carried over: the new element builds and loads again, making the
  // second build for this key.
  EXPECT_EQ(g_builds["search milk"], 2);
}

// A prefetch reads a key nobody watches yet; the kept entry answers the later watcher without a
// second load, and a change meanwhile is read again only when somebody reads the key.
TEST_F(StateTest, KeptFamilyKeepsUnwatchedEntriesAndReadsThemAgainOnlyWhenAsked) {
  static const AsyncFamily<Query, std::string> keptProvider(
      [](Ref ref, const Query &query) {
        ref.watch(countersProvider.select([](const Counters &c) { return c.tasks; }));
        return ref.watch(backendProvider)->load(query.text);
      },
      Keep::always);
  Container c;
  EXPECT_TRUE(c.read(keptProvider(Query{"may"})).isLoading());
  // Gives the container the chance to dispose of the unwatched entry, which Keep::always must
  // prevent.
  runEventLoop();
  ASSERT_TRUE(c.exists(keptProvider(Query{"may"})));
  backend.answer("may", "3 tasks");
  {
    auto view = c.listen(keptProvider(Query{"may"}), [](const AsyncValue<std::string> &) {});
    EXPECT_EQ(c.read(keptProvider(Query{"may"})).value(), "3 tasks");
  }
  runEventLoop();
  EXPECT_TRUE(c.exists(keptProvider(Query{"may"})));
  // Neither the later listener nor its departure started a load; the prefetch remains the only
  // one.
  EXPECT_EQ(backend.calls, 1);

  bump(c, false, true, false);
  EXPECT_EQ(backend.calls, 1);  // nobody watches: nothing loads yet
  // The bump only marked the entry dirty. This read recomputes it, which starts the second load.
  const AsyncValue<std::string> again = c.read(keptProvider(Query{"may"}));
  EXPECT_EQ(backend.calls, 2);
  EXPECT_TRUE(again.isLoading());
  EXPECT_EQ(again.value(), "3 tasks");  // the last value stays while it reloads
}

TEST_F(StateTest, FamilyMemberDroppedByAConsumerRebuildIsDisposed) {
  Container c;
  std::string query = "milk";
  std::vector<std::string> shown;
  static const Provider<std::string> queryProvider([](Ref) { return std::string(); });
  // The static provider cannot capture a local of this test, so the changeable query comes in
  // through an override that belongs to this container.
  c.setOverride(queryProvider.overrideWith([&](Ref) { return query; }));
  Consumer view(c, [&](Ref ref) {
    // The inner watch supplies the key for the outer one. When the query changes, the rebuild
    // watches "bread" and no longer "milk", which thereby loses its only watcher.
    auto result = ref.watch(searchProvider(Query{ref.watch(queryProvider)}));
    shown.push_back(result.hasValue() ? result.value() : "…");
  });
  query = "bread";
  // Assigning the variable tells the container nothing; the provider has to be invalidated for the
  // view to see the new query.
  c.invalidate(queryProvider);
  runEventLoop();
  EXPECT_FALSE(c.exists(searchProvider(Query{"milk"})));
  EXPECT_TRUE(c.exists(searchProvider(Query{"bread"})));
  backend.answer("bread", "1 hit");
  runEventLoop();
  // One entry per build: "milk" loading, "bread" loading, "bread" answered.
  EXPECT_EQ(shown, (std::vector<std::string>{"…", "…", "1 hit"}));
}

TEST_F(StateTest, NothingUpdatesAfterDisposal) {
  // The static provider reaches the local kept through this pointer, which is set only while the
  // test wants the build's Ref.
  static std::optional<Ref> *capture = nullptr;
  static const AsyncFamily<Query, std::string> capturing([](Ref ref, const Query &q) {
    if (capture) capture->emplace(ref);
    return ref.watch(backendProvider)->load(q.text);
  });
  Container c;
  int notices = 0;
  std::optional<Ref> kept;
  capture = &kept;
  {
    auto s = c.listen(capturing(Query{"gone"}), [&](const AsyncValue<std::string> &) { ++notices; });
    ASSERT_TRUE(kept && kept->mounted());
  }
  // Cleared before going on, so a later build could not replace the captured Ref, and no pointer
  // to a local stays behind in the static.
  capture = nullptr;
  runEventLoop();
  ASSERT_FALSE(c.exists(capturing(Query{"gone"})));

  // The load that outlived its element answers: nobody hears of it, nothing is recreated.
  backend.answer("gone", "late");
  EXPECT_EQ(notices, 0);
  EXPECT_FALSE(c.exists(capturing(Query{"gone"})));
  // The build's Ref is stale.
  EXPECT_FALSE(kept->mounted());
  EXPECT_THROW(kept->watch(backendProvider), std::logic_error);
}

TEST_F(StateTest, NotifierIgnoresStateChangesOnceDisposed) {
  struct Selection : Notifier<int> {
    int build(Ref) override { return 0; }
    void set(int v) { setState(v); }
  };
  static const NotifierFamily<std::string, Selection> selectedProvider(
      [](const std::string &) { return std::make_shared<Selection>(); });
  Container c;
  std::vector<int> seen;
  std::shared_ptr<Selection> notifier;
  {
    auto s = c.listen(selectedProvider("tasks"), [&](int v) { seen.push_back(v); });
    // This shared pointer keeps the notifier object alive beyond its element, which the second
    // half of the test depends on.
    notifier = c.notifier(selectedProvider("tasks"));
    notifier->set(4);
    notifier->set(4);  // the same value is no change
    EXPECT_EQ(notifier->state(), 4);
  }
  runEventLoop();
  EXPECT_FALSE(notifier->mounted());
  // After disposal a state change is silently dropped, whereas reading state() throws.
  notifier->set(5);
  EXPECT_EQ(seen, (std::vector<int>{4}));
  EXPECT_THROW(notifier->state(), std::logic_error);
  // A new element starts from its build again.
  EXPECT_EQ(c.read(selectedProvider("tasks")), 0);
}

TEST_F(StateTest, OverrideIsSeenByEveryReader) {
  static const Provider<std::string> apiProvider([](Ref) { return std::string("core"); });
  static const Provider<std::string> firstReader([](Ref ref) { return "first via " + ref.watch(apiProvider); });
  static const AsyncFamily<int, std::string> secondReader([](Ref ref, const int &n) {
    return Future<std::string>::ready(std::to_string(n) + " via " + ref.watch(apiProvider));
  });

  // Both containers use the same provider objects. Elements and overrides belong to a container,
  // so replacing the API in one must not show in the other.
  Container plain;
  EXPECT_EQ(plain.read(firstReader), "first via core");

  Container faked({apiProvider.overrideWithValue(std::string("fake"))});
  EXPECT_EQ(faked.read(firstReader), "first via fake");
  // The ready future has settled by the time read returns, so value() can be called without an
  // event-loop turn.
  EXPECT_EQ(faked.read(secondReader(2)).value(), "2 via fake");

  // Replacing the override later recomputes the readers that are alive.
  std::vector<std::string> seen;
  auto s = faked.listen(firstReader, [&](const std::string &v) { seen.push_back(v); });
  auto t = faked.listen(secondReader(3), [&](const AsyncValue<std::string> &v) { seen.push_back(v.value()); });
  faked.setOverride(apiProvider.overrideWith([](Ref) { return std::string("other fake"); }));
  runEventLoop();
  // One notice per reader: the family member goes straight to its new data, with no loading state
  // reported in between.
  EXPECT_EQ(seen, (std::vector<std::string>{"first via other fake", "3 via other fake"}));
  EXPECT_EQ(plain.read(firstReader), "first via core");
}

TEST_F(StateTest, FamilyAndNotifierOverridesReplaceEveryInstance) {
  Container c(
      {searchProvider.overrideWith([](Ref, const Query &q) { return Future<std::string>::ready("stub " + q.text); }),
       countersProvider.overrideWith([] {
         // Derives from CountersNotifier because the provider hands out that type; only the
         // starting state differs.
         struct Preset : CountersNotifier {
           Counters build(Ref) override { return {1, 2, 3}; }
         };
         return std::make_shared<Preset>();
       })});
  EXPECT_EQ(c.read(searchProvider(Query{"a"})).value(), "stub a");
  EXPECT_EQ(c.read(searchProvider(Query{"b"})).value(), "stub b");
  EXPECT_EQ(c.read(countersProvider).settings, 3);
  // The replaced search build never ran; otherwise it would have asked the backend for a load.
  EXPECT_EQ(backend.calls, 0);
}

TEST_F(StateTest, NotifierMethodsReadOtherProvidersThroughTheirRef) {
  struct Greeting : Notifier<std::string> {
    std::string build(Ref) override { return "…"; }
    // read() adds no dependency, so a later bump does not rebuild this notifier and put its state
    // back to the starting text.
    void greet() { setState("hello from " + std::to_string(ref().read(countersProvider).tasks)); }
  };
  static const NotifierProvider<Greeting> greetingProvider([] { return std::make_shared<Greeting>(); });
  Container c;
  // Nobody watches the counters here, yet they must survive the event-loop turn: the greeting
  // below expects the count of 1.
  bump(c, false, true, false);
  auto greeting = c.notifier(greetingProvider);
  greeting->greet();
  EXPECT_EQ(c.read(greetingProvider), "hello from 1");
}

TEST_F(StateTest, DisposingTheContainerCallsNoListener) {
  int notices = 0;
  // Declared outside the block so that one subscription outlives its container; the other, s, is
  // cancelled just before the container goes.
  std::optional<Subscription> kept;
  {
    Container c;
    auto s = c.listen(joinedProvider, [&](const AsyncValue<std::string> &) { ++notices; });
    kept = c.listen(searchProvider(Query{"milk"}), [&](const AsyncValue<std::string> &) { ++notices; });
  }
  // Destroying the container still runs the onDispose callbacks, although no listener is called.
  EXPECT_EQ(g_disposed, (std::vector<std::string>{"milk"}));
  EXPECT_FALSE(kept->active());
  // Cancelling after the container is gone must do nothing; the subscription only holds a weak
  // reference to the container's lifetime.
  kept->cancel();
  // Loads that outlive the container answer into nothing.
  backend.answer("tasks", "late");
  backend.answer("milk", "late");
  EXPECT_EQ(notices, 0);
}

TEST_F(StateTest, WatchFutureWaitsForTheValueAndFollowsNewLoads) {
  Container c;
  std::vector<std::string> states;
  auto s = c.listen(joinedProvider, [&](const AsyncValue<std::string> &v) { states.push_back(describe(v)); });
  backend.answer("tasks", "a");
  bump(c, false, true, false);
  backend.answer("tasks", "b");
  bump(c, false, true, false);
  backend.fail("tasks", "lost");
  // A reload gives one loading and one settled state. A second "loading" per reload would mean
  // that joined is also recomputed when the tasks settle. The failed load keeps "joined b" as its
  // last value.
  EXPECT_EQ(states, (std::vector<std::string>{"data joined a", "loading joined a", "data joined b", "loading joined b",
                                              "error joined b (lost)"}));
}

TEST_F(StateTest, InvalidateRecomputesWatchedAtOnceAndOthersOnRead) {
  int builds = 0;
  static const Provider<int> *counted = nullptr;
  static const Provider<int> countedProvider([](Ref) { return 0; });
  counted = &countedProvider;
  // The value equals the number of builds so far, so the values read or delivered below also tell
  // how often it was built.
  Container c({countedProvider.overrideWith([&](Ref) { return ++builds; })});
  EXPECT_EQ(c.read(*counted), 1);
  c.invalidate(*counted);
  runEventLoop();
  EXPECT_EQ(builds, 1);  // nobody watches: nothing until the next read
  EXPECT_EQ(c.read(*counted), 2);

  std::vector<int> seen;
  auto s = c.listen(*counted, [&](int v) { seen.push_back(v); });
  c.invalidate(*counted);
  runEventLoop();
  // Listening reused the value 2 without a build; the invalidation then produced build 3.
  EXPECT_EQ(seen, (std::vector<int>{3}));
  // refresh() invalidates and reads in one go, so the fourth build happens without waiting for the
  // event loop.
  EXPECT_EQ(c.refresh(*counted), 4);
}

TEST_F(StateTest, PlainBuildErrorsReachTheReaderAndCyclesAreRefused) {
  static const Provider<int> failing([](Ref) -> int { throw std::runtime_error("no data"); });
  static const Provider<int> *loopBack = nullptr;
  // Watches itself through the pointer, so its value is asked for while it is still being
  // computed. That must end in std::logic_error, not in endless recursion.
  static const Provider<int> loop([](Ref ref) { return ref.watch(*loopBack) + 1; });
  loopBack = &loop;
  Container c;
  EXPECT_THROW(c.read(failing), std::runtime_error);
  EXPECT_THROW(c.read(loop), std::logic_error);
}

TEST_F(StateTest, ConsumerRebuildsOnChangesUntilDestroyed) {
  Container c;
  std::vector<int> shown;
  // Held by pointer so that the view can be destroyed in mid-test while the container lives on.
  auto view = std::make_unique<Consumer>(c, [&](Ref ref) { shown.push_back(ref.watch(countersProvider).tasks); });
  bump(c, false, true, false);
  bump(c, true, false, false);  // the whole value is watched: any notice rebuilds
  view.reset();
  bump(c, false, true, false);
  // Building the view shows 0, the tasks bump 1, and the lists bump 1 again. The last bump would
  // have added a 2 if the destroyed view were still watching.
  EXPECT_EQ(shown, (std::vector<int>{0, 1, 1}));
}

TEST_F(StateTest, AViewWhoseRecomputeFailsGoesToTheReportPoint) {
  Container c;
  std::vector<std::string> reported;
  UnhandledHandler previous = setUnhandledHandler([&](const UnhandledFailure &failure) {
    reported.push_back(failure.where + " / " + failureTypeName(failure.error));
  });
  Consumer view(c, [&](Ref ref) {
    // The first build sees 0 and succeeds. The throw comes in the recompute on the event loop,
    // where no reader is waiting to catch it.
    if (ref.watch(countersProvider).tasks > 0) throw std::out_of_range("no such task");
  });
  bump(c, false, true, false);
  // Put back before the check, because the handler refers to a local of this test and would
  // otherwise stay installed after it.
  setUnhandledHandler(previous);
  EXPECT_EQ(reported, std::vector<std::string>{"state: a recompute failed / std::out_of_range"});
}

TEST_F(StateTest, ContainerIsFoundFromAnyObjectBelowItsRoot) {
  Container c;
  QObject root, stranger;
  // Declared after its parent and so destroyed first, which removes it from root. In the other
  // order root would try to delete an object on the stack.
  QObject child(&root);
  c.attach(&root);
  EXPECT_EQ(Container::of(&child), &c);
  EXPECT_EQ(Container::of(&root), &c);
  EXPECT_EQ(Container::of(&stranger), nullptr);
}

}  // namespace
}  // namespace brimgorn::state
