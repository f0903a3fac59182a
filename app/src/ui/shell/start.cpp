#include "app/src/ui/shell/start.h"

#include <QMainWindow>

#include <cstdio>
#include <exception>

#include "app/src/bridge/core_bridge.h"
#include "app/src/bridge/errors.h"
#include "app/src/core/bootstrap.h"
#include "app/src/core/providers.h"
#include "app/src/services/crash_reports.h"
#include "app/src/services/push.h"
#include "app/src/ui/desktop/placeholder_page.h"
#include "app/src/ui/lists/lists_page.h"
#include "app/src/ui/search/search_page.h"
#include "app/src/ui/shell/root.h"
#include "app/src/ui/shell/start_failure_page.h"
#include "app/src/ui/tasks/detail/task_detail_page.h"
#include "app/src/ui/tasks/page/tasks_page.h"

namespace brimgorn::shell {
namespace {

void showStartFailure(QMainWindow &window, const StartOptions &options, std::exception_ptr error) {
  const QString reason = bridge::errorText(error);
  std::fprintf(stderr, "brimgorn: cannot start: %s\n", qUtf8Printable(reason));
  std::fflush(stderr);
  window.setCentralWidget(new AppFrame(new StartFailurePage(reason), options.frame));
}

}  // namespace

std::vector<state::Override> rootOverrides() {
  return {providers::selectedListProvider.overrideWith(
      [] { return std::make_shared<providers::SelectedListNotifier>(QStringLiteral("*today")); })};
}

state::Future<void> main(QMainWindow &window, StartOptions options) {
  CrashReports::install();
  bridge::CoreBridge &bridge = bridge::CoreBridge::shared();
  state::Future<void> ready = options.coreLibrary.isEmpty() ? bridge.init() : bridge.init(options.coreLibrary);
  return ready.then([&window, options] { return startApp(window, options); })
      .recover([&window, options](std::exception_ptr error) { showStartFailure(window, options, error); });
}

state::Future<void> startApp(QMainWindow &window, StartOptions options) {
  // Date texts come from ICU and Qt's own locale data, both compiled in: nothing to load here.
  desktop::setTaskDetailPage(&tasks::taskDetailPage);
  desktop::setSearchPage(&search::searchPage);
  desktop::setListsPage(&lists::listsPage);
  tasks_page::setNewListPrompt([](QWidget *view) {
    if (state::Container *container = state::Container::of(view)) {
      tasks_page::promptNewList(view, container->notifier(providers::selectedListProvider));
    }
  });
  return bootstrap::openDatabase().then([&window, options](const bootstrap::OpenResult &result) {
    PushService::instance().attach();
    window.setCentralWidget(new AppWindows(new Root(result, options.frame), options.frame));
  });
}

}  // namespace brimgorn::shell
