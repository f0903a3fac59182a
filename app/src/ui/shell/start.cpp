/*
 * Builds the services, turns them into overrides of one root container and carries the main window
 * from the opening page to the view tree. Data flows one way: makeServices fills a shared
 * AppServices, rootOverrides hands it to the container, and pages and windows find it there.
 * start() does the first part at once and leaves the rest to a chain of futures: bridge, store,
 * push, windows. Failures that arrive as an OpenResult are passed to Root, while an exception
 * anywhere in the chain ends in the start failure page.
 */
#include "app/src/ui/shell/start.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QMainWindow>

#include <cstdio>
#include <exception>

#include "app/src/bridge/core_bridge.h"
#include "app/src/bridge/errors.h"
#include "app/src/core/app_lifecycle.h"
#include "app/src/core/bootstrap.h"
#include "app/src/core/device_timezone.h"
#include "app/src/core/host_channel.h"
#include "app/src/core/language.h"
#include "app/src/core/providers.h"
#include "app/src/services/desktop_notifications.h"
#include "app/src/services/notifications.h"
#include "app/src/ui/lists/lists_page.h"
#include "app/src/ui/onboarding/onboarding_page.h"
#include "app/src/ui/search/search_page.h"
#include "app/src/ui/settings/settings_page.h"
#include "app/src/ui/shell/opening_page.h"
#include "app/src/ui/shell/root.h"
#include "app/src/ui/shell/start_failure_page.h"
#include "app/src/ui/tasks/detail/task_detail_page.h"
#include "app/src/ui/tasks/page/tasks_page.h"
#include "app/src/ui/theme/appearance.h"
#include "app/src/world/state.h"

namespace brimgorn::shell {
namespace {

// The text is made once, so the line on stderr and the page give the same reason. Setting the
// central widget also replaces an opening page that may already be there.
void showStartFailure(QMainWindow &window, const AppFrame::Options &frame, std::exception_ptr error) {
  const QString reason = bridge::errorText(error);
  std::fprintf(stderr, "brimgorn: cannot start: %s\n", qUtf8Printable(reason));
  std::fflush(stderr);
  window.setCentralWidget(new AppFrame(new StartFailurePage(reason), frame));
}

}  // namespace

std::shared_ptr<AppServices> makeServices(ChannelMessenger &host) {
  // Held by the root container, which lives until the process ends.
  auto services = std::make_shared<AppServices>();
  services->host = &host;
  services->zone = std::make_shared<bootstrap::DeviceZone>();
  services->crashReports = std::make_unique<CrashReports>();
  // Built before push, whose setup below takes a plain pointer to this service. Both belong to the
  // same AppServices, so that pointer stays good as long as the object is kept whole.
  services->sync =
      std::make_unique<SyncService>(SyncService::Setup{&Clock::system(), nullptr, defaultSyncServer(), {}});
  PushService::Setup push;
  push.host = &host;
  push.service = services->sync.get();
  services->push = std::make_unique<PushService>(std::move(push));
  services->reminders = std::make_unique<Reminders>([](Clock &clock) { return makeDesktopNotifications(clock); },
                                                    Clock::system(), services->zone);
  // The reminders and the lock get the same locale object that rootOverrides puts behind
  // currentLocaleProvider, so a change of language reaches them without further wiring.
  services->reminders->shareLocale(services->locale);
  services->lock = std::make_unique<AppLock>(makeLinuxAuthenticator(), &host);
  services->lock->shareLocale(services->locale);
  services->focusPanel = std::make_unique<FocusPanelChannel>(&host);
  services->focusAudio = makeFocusAudio();
  return services;
}

desktop::PageMakers pageMakers() {
  desktop::PageMakers makers;
  makers.taskDetail = &tasks::taskDetailPage;
  makers.search = &search::searchPage;
  makers.lists = &lists::listsPage;
  makers.settingsTab = &settings::tabPage;
  makers.firstRun = &onboarding::onboardingPage;

  makers.newListPrompt = [](QWidget *view) {
    // The prompt needs the container to select the new list, so a view outside any container gets
    // no prompt at all.
    if (state::Container *container = state::Container::of(view)) {
      tasks_page::promptNewList(view, container->notifier(providers::selectedListProvider));
    }
  };
  return makers;
}

state::Override reminderWorldFromState() {
  return notifications::reminderWorldProvider.overrideWith([](state::Ref ref) {
    // Only the result of this function is watched, so other changes of the world do not disturb
    // the reminders. Not loaded gives nullopt, which differs from false: a loaded world that is
    // switched off gives false.
    return ref.watch(worldProvider.select(
        [](const WorldState &world) { return world.loaded ? std::optional<bool>(world.enabled) : std::nullopt; }));
  });
}

std::vector<state::Override> rootOverrides(std::shared_ptr<AppServices> services) {
  std::vector<state::Override> overrides;
  // A null zone adds no override and leaves the provider's own default in place; the same holds
  // for the focus audio below.
  if (services->zone) overrides.push_back(bootstrap::deviceZoneProvider.overrideWithValue(services->zone));
  overrides.push_back(hostMessengerProvider.overrideWithValue(services->host));
  overrides.push_back(currentLocaleProvider.overrideWithValue(services->locale));
  if (services->focusAudio) overrides.push_back(focusAudioProvider.overrideWithValue(services->focusAudio));
  // This moves `services` away, so every line that reads a member of it has to stand above.
  overrides.push_back(appServicesProvider.overrideWithValue(std::move(services)));
  overrides.push_back(desktop::pageMakersProvider.overrideWithValue(pageMakers()));
  overrides.push_back(providers::selectedListProvider.overrideWith(
      [] { return std::make_shared<providers::SelectedListNotifier>(QStringLiteral("*today")); }));
  overrides.push_back(reminderWorldFromState());
  return overrides;
}

state::Future<void> start(ChannelHub &hub, QMainWindow &window, QString coreLibrary) {
  // 1. The host's side: the life cycle.
  AppLifecycle &lifecycle = AppLifecycle::shared();
  lifecycle.attach(hub.app());

  // 2. The services, the crash log first in front of the failure handlers; the device zone
  // changed while away reaches the core on return.
  std::shared_ptr<AppServices> services = makeServices(hub.app());
  CrashReports::install(*services->crashReports);
  bootstrap::syncDeviceTimezoneOnResume(lifecycle, services->zone);
  // The pointer is taken before `services` is moved into the container, which then keeps the push
  // service alive for the callbacks below.
  PushService *push = services->push.get();

  // 3. The root container and the appearance live as long as the window, which lives until the
  // process ends. The store is closed at every normal way out (Quit, Ctrl+Q, SIGTERM, SIGINT,
  // SIGHUP), so the file is SQLCipher's alone, with no log.
  auto *container = new state::Container(rootOverrides(std::move(services)));
  container->attach(&window);
  // The store's state is read now and captured by value, so the handler does not have to ask the
  // container while the application is quitting.
  QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                   [storeState = container->read(storeStateProvider)] { bootstrap::closeStoreAtQuit(*storeState); });
  AppFrame::Options frame;
  frame.container = container;
  frame.appearance = new theme::Appearance(QDBusConnection::sessionBus(), &window);
  frame.application = true;

  // 4. The bridge, then 5. the store, push and the view tree.
  bridge::CoreBridge &bridge = bridge::CoreBridge::shared();
  state::Future<void> ready = coreLibrary.isEmpty() ? bridge.init() : bridge.init(coreLibrary);
  // These callbacks run after start() has returned, so they copy `frame` and `push`. The window is
  // captured by reference and must outlive the chain.
  return ready
      .then([&window, frame, push] {
        // The keyring may ask for a password (a new keyring's on a first start) and wait for it.
        window.setCentralWidget(new AppFrame(new OpeningPage, frame));
        // Returning the inner future joins it to the chain: the outer one settles only after the
        // windows are set, and an error while opening reaches the recover below.
        return bootstrap::openDatabase(frame.container->read(bootstrap::openPartsProvider))
            .then([&window, frame, push](const bootstrap::OpenResult &result) {
              // Push is attached once the open has settled, whatever its result, and before the
              // view tree is built.
              push->attach();
              window.setCentralWidget(new AppWindows(new Root(result, frame), frame));
            });
      })
      .recover([&window, frame](std::exception_ptr error) { showStartFailure(window, frame, error); });
}

}  // namespace brimgorn::shell
