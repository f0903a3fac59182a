// How the host starts the interface layer. The host loads "libApp.so" from the folder of its own
// executable and calls the one function it exports, with C linkage:
//
//   extern "C" Q_DECL_EXPORT int brimgorn_app_start(int version, brimgorn::ChannelHub *hub,
//                                                   QMainWindow *window);
//
// It is called once, on the main thread, after the main window has its size and place and before
// it is shown and before the event loop runs. `version` is kAppEntryVersion of the host's build:
// the interface layer refuses any other, since both sides share the C++ types of channel_hub.h.
// The hub and the window stay valid until the process ends; the window belongs to the host (the
// interface layer sets its central widget and menus but never deletes it). Answer 0 when started;
// any other value makes the host exit with a failure before the window is shown.
#pragma once

#include "host/channel_hub.h"

class QMainWindow;

namespace brimgorn {

inline constexpr int kAppEntryVersion = 1;
inline constexpr char kAppEntryName[] = "brimgorn_app_start";
inline constexpr char kAppLibraryName[] = "libApp.so";

using AppEntry = int (*)(int version, ChannelHub *hub, QMainWindow *window);

}  // namespace brimgorn
