// The fixture of the task row's tests: the real core (copied beside the program) on a temp
// store, the shared providers in a container on the test window with the world flag as a
// switch the test turns, a fixed clock (Monday 6 May 2024, 09:00) for the tile's today, a
// counting haptic player, and pages that hold rows as the task screens do: under a navigator,
// optionally in a wide pane with the tasks detail slot.
#pragma once

#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/src/bridge/operations.h"
#include "app/src/core/bootstrap.h"
#include "app/src/core/dates.h"
#include "app/src/core/device_timezone.h"
#include "app/src/core/feel.h"
#include "app/src/core/providers.h"
#include "app/src/core/store_state.h"
#include "app/src/state/container.h"
#include "app/src/ui/desktop/wide.h"
#include "app/src/ui/desktop/world_services.h"
#include "app/src/ui/kit/navigator.h"
#include "app/src/ui/kit/notice_bar.h"
#include "app/src/ui/kit/row_list.h"
#include "app/src/ui/theme/lantern.h"
#include "tests/support/await.h"
#include "tests/support/screen_test.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temp_settings.h"

namespace brimgorn::tasks::testing_support {

using bridge::TaskDto;
using bridge::TaskEditDto;
using testing::await;
using namespace std::chrono_literals;

inline constexpr const char *kZone = "Asia/Ho_Chi_Minh";

class WorldSwitch : public state::Notifier<bool> {
 public:
  bool build(state::Ref) override { return false; }
  void set(bool on) { setState(on); }
};
inline const state::NotifierProvider<WorldSwitch> worldSwitch([] { return std::make_shared<WorldSwitch>(); });

class TasksOnCore : public testing::ScreenTest {
 public:
  static void SetUpTestSuite() {
    if (!bridge::CoreBridge::shared().isInitialised()) await(bridge::CoreBridge::shared().init());
  }

  explicit TasksOnCore(std::vector<state::Override> extra = {}) {
    key = await(bridge::app::generateDbKey());
    await(bridge::app::openStore(QString::fromStdString((dir / "gornbrim.db").string()), key, kZone));
    std::vector<state::Override> overrides{
        testing::stillMotion(),
        storeStateProvider.overrideWithValue(storeState),
        providers::changeStreamProvider.overrideWith([this](state::Ref) {
          return std::make_shared<providers::ChangeStream>(
              [this](auto onChange, auto onEnd) {
                providers::ChangeStream::Opening opening =
                    providers::openCoreChanges(std::move(onChange), std::move(onEnd));
                changesHeard = opening.started;
                return opening;
              },
              storeState);
        }),
        vevaraOnProvider.overrideWith([](state::Ref ref) { return ref.watch(worldSwitch); }),
        dates::clockProvider.overrideWithValue(clock().function()),
        feel::hapticPlayerProvider.overrideWithValue(
            feel::HapticPlayer([this](Haptic kind) { haptics.push_back(kind); })),
        bootstrap::deviceZoneProvider.overrideWith(
            [this](state::Ref) { return std::make_shared<bootstrap::DeviceZone>([this] { return deviceZone; }); })};
    for (auto &o : extra) overrides.push_back(std::move(o));
    container = std::make_unique<state::Container>(std::move(overrides));
    container->attach(&window());
    // The core starts listening for the container's changes on a worker of its own, and a write
    // that commits before then reaches no counter: the test writes only once it listens.
    container->read(providers::dataVersionProvider);
    if (changesHeard) await(*changesHeard);
    window().setLocale(QLocale("en"));
    theme::lantern::applyTheme(&window(), theme::lantern::lanternTheme(theme::Brightness::light));
    list = await(bridge::app::createList("Home"));
  }
  ~TasksOnCore() override {
    delete navigator;
    container.reset();
    try {
      await(bootstrap::closeStore(*storeState));
    } catch (...) {
    }
  }

  // A task of the list with the edit applied.
  TaskDto make(const char *title, const TaskEditDto &edit = {}) {
    TaskDto made = await(bridge::app::createTask(list.id, QString::fromUtf8(title)));
    return await(bridge::app::updateTask(made.id, edit));
  }
  TaskDto read(const QString &id) { return await(bridge::app::getTask(id)); }
  // Whether the task is still listed (a deleted one can still be read by id).
  bool listed(const QString &id) {
    const QList<TaskDto> tasks = await(bridge::app::getTasks(list.id));
    for (const TaskDto &t : tasks) {
      if (t.id == id) return true;
    }
    return false;
  }

  // Rows under a navigator, in a wide pane with the tasks slot when asked; 800 × 600.
  QWidget *mount(const std::vector<QWidget *> &rows, bool slot = false, int width = 800) {
    auto *column = new QWidget;
    column->setObjectName("rows");
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->setSpacing(0);
    for (QWidget *row : rows) layout->addWidget(row);
    layout->addStretch(1);
    QWidget *home = column;
    if (slot) home = new desktop::WidePane(desktop::DetailSlot::tasks, column);
    delete navigator;
    navigator = new kit::Navigator(home);
    show(navigator);
    column->setFixedWidth(width);
    settle();
    return column;
  }

  void world(bool on) {
    container->notifier(worldSwitch)->set(on);
    settle();
  }
  std::optional<QString> selected() {
    return container->read(desktop::wide::selectedTaskProvider(desktop::DetailSlot::tasks));
  }
  void select(std::optional<QString> id) {
    container->notifier(desktop::wide::selectedTaskProvider(desktop::DetailSlot::tasks))->set(std::move(id));
    settle();
  }

  // How many change notices have touched the lists.
  std::int64_t listsCounter() { return container->read(providers::dataVersionProvider).lists(); }
  // Whether no list was written since `before` (the lists counter then). A write of our own to
  // `spare` goes after it, and the core publishes its changes in order: once ours has arrived it
  // must be the only one the counter has seen, and the core's lists must hold nothing new.
  // Returns once the shared lists show that write.
  bool nothingSentSince(std::int64_t before, const bridge::ListDto &spare) {
    settle();
    QList<bridge::ListDto> then = await(bridge::app::getLists());
    const QString icon = QStringLiteral("icon-%1").arg(before);
    await(bridge::app::updateList(spare.id, bridge::ListEditDto{.icon = icon}));
    for (bridge::ListDto &known : then) {
      if (known.id == spare.id) known.icon = icon;
    }
    const bool arrived = eventually([&] {
      settle();
      const state::AsyncValue<QList<bridge::ListDto>> shown = container->read(providers::listsProvider);
      if (listsCounter() <= before || !shown.hasValue()) return false;
      return std::any_of(shown.value().begin(), shown.value().end(),
                         [&](const bridge::ListDto &l) { return l.id == spare.id && l.icon == icon; });
    });
    return arrived && listsCounter() == before + 1 && await(bridge::app::getLists()) == then;
  }

  kit::NoticeHost *host() { return kit::NoticeHost::of(&window()); }
  QString noticeText() { return host()->current() ? host()->current()->text() : QString(); }
  QString noticeAction() { return host()->current() ? host()->current()->actionLabel() : QString(); }
  bool eventually(const std::function<bool()> &done) { return waitUntil(done, 30s); }
  // The height the row of `rowKey` is laid out at, and the one its widget takes at the list's width
  // (-1 without a widget): they differ where the row's signature misses what its height
  // depends on.
  static std::pair<int, int> rowHeights(kit::RowList *rows, const QString &rowKey) {
    const std::vector<kit::Row> &all = rows->rows();
    const auto found = std::find_if(all.begin(), all.end(), [&](const kit::Row &row) { return row.key == rowKey; });
    if (found == all.end()) {
      ADD_FAILURE() << "no row " << rowKey.toStdString();
      return {-1, -1};
    }
    const int at = static_cast<int>(found - all.begin());
    QWidget *row = rows->widgetAt(at);
    return {rows->visualRect(rows->model()->index(at, 0)).height(),
            row ? std::max(row->heightForWidth(rows->viewport()->width()), row->minimumHeight()) : -1};
  }
  // Switches the world on and back off: the row of `rowKey` in the list `rows()` grows with its
  // tile (a lantern row shows more on) and shrinks back.
  void expectRowFollowsTheWorldSwitch(const std::function<kit::RowList *()> &rows, const QString &rowKey) {
    const auto [off, offShown] = rowHeights(rows(), rowKey);
    EXPECT_EQ(off, offShown);
    world(true);
    const auto [on, onShown] = rowHeights(rows(), rowKey);
    EXPECT_GT(on, off);
    EXPECT_EQ(on, onShown);
    world(false);
    EXPECT_EQ(rowHeights(rows(), rowKey).first, off);
  }

  void look(theme::Brightness b, const char *locale) {
    theme::lantern::applyTheme(&window(), theme::lantern::lanternTheme(b));
    window().setLocale(QLocale(QString::fromLatin1(locale)));
    settle();
  }
  static QString variant(const char *locale, theme::Brightness b) {
    return QStringLiteral("%1-%2").arg(locale, b == theme::Brightness::dark ? "dark" : "light");
  }

  testing::TempSettings settings;
  gornbrim::testing::TempDir dir;
  bridge::SecretBytes key;
  // The state of the store this test opened, held by its container.
  std::shared_ptr<StoreState> storeState = std::make_shared<StoreState>();
  std::unique_ptr<state::Container> container;
  kit::Navigator *navigator = nullptr;
  bridge::ListDto list;
  std::vector<Haptic> haptics;
  std::optional<QString> deviceZone = QString::fromLatin1(kZone);  // what the platform says
  // Settles once the core listens for the container's changes (unset while a test's own stream
  // stands in for the core's).
  std::optional<state::Future<void>> changesHeard;
};

}  // namespace brimgorn::tasks::testing_support
