// libApp.so's one export: the host calls it once with its hub and main window (host/app_entry.h).
// It attaches the interface side of the hub, follows the life cycle (a device zone that changed
// while the app was away reaches the core when it comes back), closes the store at quit and
// starts the interface on the window; the rest happens on the event loop.

#include <QCoreApplication>
#include <QMainWindow>

#include "app/src/core/app_lifecycle.h"
#include "app/src/core/bootstrap.h"
#include "app/src/core/device_timezone.h"
#include "app/src/core/host_channel.h"
#include "app/src/state/container.h"
#include "app/src/ui/shell/start.h"
#include "app/src/ui/theme/appearance.h"
#include "host/app_entry.h"

extern "C" Q_DECL_EXPORT int brimgorn_app_start(int version, brimgorn::ChannelHub *hub, QMainWindow *window) {
  using namespace brimgorn;
  if (version != kAppEntryVersion || hub == nullptr || window == nullptr) return 2;

  // Every normal way out (Quit, Ctrl+Q, SIGTERM, SIGINT, SIGHUP) ends the event loop: the store
  // closes then, so the file is SQLCipher's alone, with no log beside it.
  QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { bootstrap::closeStoreAtQuit(); });

  HostChannels::attach(&hub->app());
  AppLifecycle &lifecycle = AppLifecycle::shared();
  lifecycle.attach(hub->app());
  bootstrap::syncDeviceTimezoneOnResume(lifecycle);

  // Both live as long as the window, which lives until the process ends.
  auto *container = new state::Container(shell::rootOverrides());
  auto *appearance = new theme::Appearance(QDBusConnection::sessionBus(), window);
  container->attach(window);

  shell::StartOptions options;
  options.frame.container = container;
  options.frame.appearance = appearance;
  options.frame.application = true;
  shell::main(*window, options);
  return 0;
}
