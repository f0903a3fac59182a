// The fixture of the task detail page's and time block's tests: the task row's fixture (real
// core on a temp store, fixed clock, world switch) with the page's maker installed, a count of
// the task changes a step causes, and the two forms of the page: pushed on the navigator, and in
// the detail column of a window 1280 wide.
#pragma once

#include <QHBoxLayout>

#include <functional>

#include "app/src/core/providers.h"
#include "app/src/ui/desktop/placeholder_page.h"
#include "app/src/ui/tasks/detail/internal/detail.h"
#include "app/src/ui/tasks/detail/task_detail_page.h"
#include "app/src/ui/tasks/row/tasks_test_support.h"

namespace brimgorn::tasks::testing_support {

class DetailOnCore : public TasksOnCore {
 public:
  explicit DetailOnCore(std::vector<state::Override> extra = {}) : TasksOnCore(withDetailPage(std::move(extra))) {}
  // The notes are saved `delay` after the last keystroke from now on.
  void setNotesDelay(std::chrono::milliseconds delay) {
    container->setOverride(task_detail_page::notesDelayProvider.overrideWithValue(delay));
  }

  // The container's task detail page is the real one.
  static std::vector<state::Override> withDetailPage(std::vector<state::Override> extra) {
    desktop::PageMakers makers;
    makers.taskDetail = &taskDetailPage;
    extra.push_back(desktop::pageMakersProvider.overrideWithValue(makers));
    return extra;
  }

  std::int64_t taskChanges() { return container->read(providers::dataVersionProvider).tasks(); }
  // Waits until the changes of every write so far have come in. The core sends them from a thread
  // of its own, after the write has answered, so neither an answer nor an empty event queue says
  // they are in; but the stream delivers them in order, so a list made now is a fence.
  void fence() {
    const std::int64_t lists = container->read(providers::dataVersionProvider).lists();
    await(bridge::app::createList("fence"));
    EXPECT_TRUE(eventually([&] { return container->read(providers::dataVersionProvider).lists() > lists; }));
    settle();
  }
  // The number of task changes that `act` caused, once `written` holds, counted between two fences.
  std::int64_t changesOf(const std::function<void()> &act, const std::function<bool()> &written) {
    fence();
    const std::int64_t before = taskChanges();
    act();
    EXPECT_TRUE(eventually(written));
    fence();
    return taskChanges() - before;
  }

  // The task's page pushed over an empty home page, as wide::openTask pushes it, once the task and
  // the lists (the list's name) are read.
  task_detail_page::Detail *pushed(const QString &taskId) {
    mount({});
    desktop::wide::openTask(navigator->currentPage(), *container, taskId);
    EXPECT_TRUE(eventually([&] {
      return findOptional<task_detail_page::Detail>("detail") != nullptr &&
             container->read(providers::listsProvider).hasValue();
    }));
    settle();
    return findOptional<task_detail_page::Detail>("detail");
  }

  // A window 1280 wide: a list area and the tasks slot's detail column, nothing selected yet.
  desktop::DetailColumn *columnWindow() {
    window().resize(1280, 800);
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    auto *lists = new QWidget(row);
    lists->setObjectName("list-area");
    line->addWidget(lists, 1);
    auto *column = new desktop::DetailColumn(*container, desktop::DetailSlot::tasks, row);
    column->setFixedWidth(440);
    line->addWidget(column);
    delete navigator;
    navigator = new kit::Navigator(new desktop::WidePane(desktop::DetailSlot::tasks, row));
    show(navigator);
    settle();
    return column;
  }
};

}  // namespace brimgorn::tasks::testing_support
