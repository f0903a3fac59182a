// libApp.so's one export: the host calls it once with its hub and main window (host/app_entry.h).
// The start-up order lives in shell::start, the composition root; the rest happens on the event
// loop.

#include <QMainWindow>

#include "app/src/ui/shell/start.h"
#include "host/app_entry.h"

extern "C" Q_DECL_EXPORT int brimgorn_app_start(int version, brimgorn::ChannelHub *hub, QMainWindow *window) {
  using namespace brimgorn;
  if (version != kAppEntryVersion || hub == nullptr || window == nullptr) return 2;
  shell::start(*hub, *window);
  return 0;
}
