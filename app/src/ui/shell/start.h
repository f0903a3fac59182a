// The composition root: the one place that builds the interface layer's services and wires them.
// start() holds the whole start-up order in one function:
//
//   1. the host's life cycle;
//   2. the services (makeServices) on the host's hub, with the crash log in front of the failure
//      handlers first, and the device zone they share synced on every return to the foreground;
//   3. the root container with its overrides (rootOverrides: the device zone, the host's hub, the
//      services, the page makers, the selected list, the world switch the reminders read) and the
//      desktop's appearance, both living as long as the window (the store closes at quit);
//   4. the bridge to the core library (loaded from beside the program, its content hash checked);
//   5. the store (bootstrap::openDatabase), push on the host's channel, then the view tree as the
//      window's central widget: AppWindows with the Root of the store's outcome.
//
// Steps 4 and 5 run on the event loop after start() has returned. When the bridge cannot start
// (no core library, one of another build) or the data folder cannot be made, the window shows a
// StartFailurePage with the reason, and the reason goes to stderr in one line: the program never
// sits there with an empty window.
//
// A new service is a member of AppServices (app/src/services/app_services.h), built in
// makeServices; screens and services read it through appServicesProvider. Event-loop thread only.
#pragma once

#include <QString>

#include <memory>
#include <vector>

#include "app/src/services/app_services.h"
#include "app/src/state/container.h"
#include "app/src/state/future.h"
#include "app/src/ui/desktop/placeholder_page.h"
#include "app/src/ui/shell/app_frame.h"
#include "host/channel_hub.h"

class QMainWindow;

namespace brimgorn::shell {

// Every service of this device: the system clock, the network, the desktop's notification
// server, Linux's (absent) owner authentication, the host's channels on `host`. Made once, never
// destroyed: the network client must not outlive the application object at exit.
std::shared_ptr<AppServices> makeServices(ChannelMessenger &host);

// The real pages behind desktop::PageMakers: task detail, search, lists, the new-list prompt; no
// first-run page in this build.
desktop::PageMakers pageMakers();

// The world switch the daily reminders read, from the world's state: none until it loaded.
state::Override reminderWorldFromState();

// The overrides of the root container: the services' device zone (when they have one), their
// host hub, `services`, the page makers, the selected list starting at "*today", and the reminders' world
// switch (reminderWorldFromState).
std::vector<state::Override> rootOverrides(std::shared_ptr<AppServices> services);

// The whole start on the host's hub and main window, in the order above; settles once the window
// shows the root or the start failure page. `coreLibrary` empty: the one beside the program.
state::Future<void> start(ChannelHub &hub, QMainWindow &window, QString coreLibrary = {});

}  // namespace brimgorn::shell
