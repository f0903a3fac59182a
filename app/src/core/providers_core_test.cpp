// The shared providers against the real core (copied beside this program) on a temp store: the
// action providers write, the core's change stream moves the counters, and the data providers
// show the result; the stream's breaks while the store stays open, and its normal end.
#include "app/src/core/providers.h"

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>

#include "app/src/bridge/operations.h"
#include "app/src/core/bootstrap.h"
#include "app/src/core/store_state.h"
#include "tests/support/await.h"
#include "tests/support/temp_dir.h"

namespace brimgorn::providers {
namespace {

using testing::await;
using namespace std::chrono_literals;

// Runs the event loop while it polls, so replies and stream notices queued for this thread can
// arrive between two checks. After 30 seconds it gives up and answers false, which is why callers
// wrap it in an assertion.
bool eventually(const std::function<bool()> &done) { return QTest::qWaitFor(done, 30000); }

bool has(const QList<TaskDto> &tasks, const QString &title, bool done) {
  return std::any_of(tasks.begin(), tasks.end(), [&](const TaskDto &t) { return t.title == title && t.done == done; });
}

class RealCoreProviders : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!bridge::CoreBridge::shared().isInitialised()) await(bridge::CoreBridge::shared().init());
  }
  // The key is kept as a member because open() runs again within a test and has to open the same
  // file with the same key.
  RealCoreProviders() {
    key = await(bridge::app::generateDbKey());
    open();
  }
  // Closes through the StoreState, so that the stream's end counts as intended and no retry starts
  // during teardown. The catch is needed because a destructor is noexcept: an exception leaving it
  // would end the whole test program.
  ~RealCoreProviders() override {
    try {
      await(bootstrap::closeStore(*container.read(storeStateProvider)));
    } catch (...) {
    }
  }

  // As start-up opens it.
  void open() {
    await(bridge::app::openStore(QString::fromStdString((dir / "gornbrim.db").string()), key, "Asia/Ho_Chi_Minh"));
    // Marked only once the open has been awaited: a stream that ended earlier reopens on this very
    // call and needs a store to listen to.
    container.read(storeStateProvider)->markOpened();
  }
  template <class P>
  void watch(const P &provider) {
    watching.push_back(container.listen(provider, [](const auto &) {}));
  }
  // The value only when it is settled. A reload that still shows the previous value, or an error,
  // answers nothing, so a test waiting on this cannot pass on stale data.
  template <class P>
  auto loaded(const P &provider)
      -> std::optional<std::decay_t<decltype(std::declval<state::Container &>().read(provider).value())>> {
    auto current = container.read(provider);
    if (current.isLoading() || !current.hasValue() || current.hasError()) return std::nullopt;
    return current.value();
  }

  gornbrim::testing::TempDir dir;
  bridge::SecretBytes key;
  // Members are destroyed in reverse order: the subscriptions, then the container, and the temp
  // directory last. The shortened back-off waits 10, 20, 40 and then 40 ms again between attempts,
  // so several retries fit into one test.
  state::Container container{{changeStreamProvider.overrideWith([](state::Ref ref) {
    return std::make_shared<ChangeStream>(openCoreChanges, ref.watch(storeStateProvider),
                                          ChangeStream::Backoff{10ms, 40ms});
  })}};
  std::vector<state::Subscription> watching;
};

TEST_F(RealCoreProviders, ActionsMoveTheCountersThroughTheCoresStreamAndTheReadersShowTheirResult) {
  watch(listsProvider);
  const TaskPageKey everyList{10, std::nullopt};
  watch(taskPageProvider(everyList));
  ASSERT_TRUE(eventually([&] { return loaded(taskPageProvider(everyList)).has_value(); }));
  // The opening's own notice, with every flag set, may come before or after this reading. The
  // later checks therefore ask for greater counters, not for an exact step.
  const DataVersion start = container.read(dataVersionProvider);

  // Made straight through the client, so no provider knows of it. The list can reach listsProvider
  // only through the core's notice and the reload that follows.
  const ListDto errands = await(bridge::app::createList("Errands"));
  ASSERT_TRUE(eventually([&] {
    auto lists = loaded(listsProvider);
    return lists && std::any_of(lists->begin(), lists->end(), [&](const ListDto &l) { return l.id == errands.id; });
  }));
  EXPECT_GT(container.read(dataVersionProvider).lists(), start.lists());

  const TaskDto milk = await(container.read(taskCreatorProvider)(errands.id, "Buy milk"));
  EXPECT_EQ(milk.listId, errands.id);
  ASSERT_TRUE(eventually([&] {
    auto page = loaded(taskPageProvider(everyList));
    return page && has(page->tasks, "Buy milk", false);
  }));
  EXPECT_GT(container.read(dataVersionProvider).tasks(), start.tasks());

  await(container.read(taskCompleterProvider)(milk.id, true));
  ASSERT_TRUE(eventually([&] {
    auto page = loaded(taskPageProvider(everyList));
    return page && has(page->tasks, "Buy milk", true) && page->doneCount == 1;
  }));
  const auto page = *loaded(taskPageProvider(everyList));
  // A completed task moves from the open part of the page to the done part; it must not be left in
  // both.
  EXPECT_FALSE(has(page.tasks, "Buy milk", false));
}

TEST_F(RealCoreProviders, DeletingATaskAnswersItsIdAndItsSubtasksIds) {
  const ListDto list = await(bridge::app::createList("Home"));
  const TaskDto parent = await(container.read(taskCreatorProvider)(list.id, "Paint the fence"));
  const TaskDto first = await(container.read(stepCreatorProvider)(parent, "Buy paint"));
  const TaskDto second = await(container.read(stepCreatorProvider)(parent, "Sand it"));
  const TaskDto other = await(container.read(taskCreatorProvider)(list.id, "Water plants"));
  EXPECT_EQ(first.parentId, parent.id);
  EXPECT_EQ(first.listId, list.id);

  QList<QString> deleted = await(container.read(taskDeleterProvider)(parent.id));
  // Both sides are sorted, so the order in which the core answers the ids is not part of the
  // check.
  std::sort(deleted.begin(), deleted.end());
  QList<QString> expected{parent.id, first.id, second.id};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(deleted, expected);
  // Asks the core directly, which needs no wait for a notice and a reload.
  const QList<TaskDto> left = await(bridge::app::getTasks(list.id));
  ASSERT_EQ(left.size(), 1);
  EXPECT_EQ(left[0].id, other.id);
}

TEST_F(RealCoreProviders, ASettingsWriteOfTheThemeSwitchesTheThemeMode) {
  watch(themeModeProvider);
  ASSERT_TRUE(eventually([&] { return loaded(settingsProvider).has_value(); }));
  // System is also the mode before anything has loaded, so it comes last: by then it can be
  // reached only by switching back from light.
  const std::pair<bridge::ThemeDto, ThemeMode> cases[] = {
      {bridge::ThemeDto::dark, ThemeMode::dark},
      {bridge::ThemeDto::light, ThemeMode::light},
      {bridge::ThemeDto::system, ThemeMode::system},
  };
  for (const auto &[theme, mode] : cases) {
    await(bridge::app::updateSettings(bridge::SettingsEditDto{.theme = theme}));
    EXPECT_TRUE(eventually([&] { return container.read(themeModeProvider) == mode; })) << static_cast<int>(theme);
  }
}

TEST_F(RealCoreProviders, TheStreamOfAStoreLostWhileOpenComesBackAndTheReadersCatchUp) {
  watch(listsProvider);
  ASSERT_TRUE(eventually([&] { return loaded(listsProvider).has_value(); }));
  auto stream = container.read(changeStreamProvider);
  ASSERT_EQ(stream->openings(), 1);

  // The core drops the store without this side closing it: the stream ends, and every attempt
  // to listen again fails until a store is there (the failures of the stream's call itself).
  await(bridge::app::closeStore());
  // The first opening counts as one. Reaching three means the second was made without a store,
  // ended as well, and was retried.
  ASSERT_TRUE(eventually([&] { return stream->openings() >= 3; }));
  // Can be read while attempts still go on, as a refused start moves no counter. That is what
  // makes the exact plus one below reliable.
  const DataVersion before = container.read(dataVersionProvider);

  open();  // as start-up marks it; the stream listens to the new store at once
  ASSERT_TRUE(eventually([&] { return container.read(dataVersionProvider).lists() == before.lists() + 1; }));
  const DataVersion caughtUp = container.read(dataVersionProvider);
  // Nothing was written to tasks or contacts, so their step shows that the catch-up notice carries
  // every flag.
  EXPECT_EQ(caughtUp.tasks(), before.tasks() + 1);
  EXPECT_EQ(caughtUp.contacts(), before.contacts() + 1);

  // The store replaced under the stream (opened again on its file) ends it too: it comes back
  // after its back-off, and a write after that is seen. The count is taken first: the stream can
  // come back while the open is still awaited.
  const int openings = stream->openings();
  // Without markOpened, so the StoreState stays open throughout and only the retry after the break
  // can bring the stream back.
  await(bridge::app::openStore(QString::fromStdString((dir / "gornbrim.db").string()), key, "UTC"));
  // The count rises as soon as an attempt begins, even one that is then refused; listening() rules
  // out an attempt that has already ended.
  ASSERT_TRUE(eventually([&] { return stream->openings() > openings && stream->listening(); }));
  ASSERT_TRUE(eventually([&] { return container.read(dataVersionProvider).lists() == caughtUp.lists() + 1; }));
  await(bridge::app::createList("After"));
  ASSERT_TRUE(eventually([&] {
    auto lists = loaded(listsProvider);
    return lists && std::any_of(lists->begin(), lists->end(), [](const ListDto &l) { return l.name == "After"; });
  }));
}

TEST_F(RealCoreProviders, ClosingTheStoreOnPurposeEndsTheStreamAndReopensNothing) {
  container.read(dataVersionProvider);
  auto stream = container.read(changeStreamProvider);
  ASSERT_TRUE(eventually([&] { return stream->listening(); }));
  // Unlike app::closeStore in the test above, this one is given the StoreState, which is how the
  // stream can tell the end was intended.
  await(bootstrap::closeStore(*container.read(storeStateProvider)));
  ASSERT_TRUE(eventually([&] { return !stream->listening(); }));
  EXPECT_EQ(stream->pendingRetry(), std::nullopt);
  EXPECT_EQ(stream->openings(), 1);
  const DataVersion closed = container.read(dataVersionProvider);

  open();
  // Checked without waiting: markOpened, the last step of open(), reopens the stream within the
  // call.
  EXPECT_EQ(stream->openings(), 2);
  // The opening's notice is awaited before the write, so the two steps stay apart: plus one for
  // listening again, plus two once the week start is saved.
  ASSERT_TRUE(eventually([&] { return container.read(dataVersionProvider).settings() == closed.settings() + 1; }));
  await(bridge::app::updateSettings(bridge::SettingsEditDto{.weekStart = 1}));
  EXPECT_TRUE(eventually([&] { return container.read(dataVersionProvider).settings() == closed.settings() + 2; }));
}

}  // namespace
}  // namespace brimgorn::providers
