// The interface layer's start on the host's main window, each step after the one before:
// crash reports, the bridge to the core library (loaded from beside the program, its content
// hash checked), the store (bootstrap::openDatabase), push, then the view tree as the window's
// central widget: AppWindows with the Root of the store's outcome.
//
// When the bridge cannot start (no core library, one of another build) or the data folder cannot
// be made, the window shows a StartFailurePage with the reason, and the reason goes to stderr in
// one line: the program never sits there with an empty window.
//
// Event-loop thread only; the steps run on the event loop after main() has returned.
#pragma once

#include <QString>

#include <vector>

#include "app/src/state/container.h"
#include "app/src/state/future.h"
#include "app/src/ui/shell/app_frame.h"

class QMainWindow;

namespace brimgorn::shell {

struct StartOptions {
  // The frame options of every view the start shows; `container` is the root scope of the
  // shared providers and must outlive the window.
  AppFrame::Options frame;
  // The core library; empty for the one beside the program.
  QString coreLibrary;
};

// The overrides of the root scope of the shared providers: the selected list starts at "*today".
std::vector<state::Override> rootOverrides();

// Crash reports and the bridge, then startApp; settles once the window shows the root or the
// start failure page.
state::Future<void> main(QMainWindow &window, StartOptions options);
// The store, push and the view tree (the bridge is up).
state::Future<void> startApp(QMainWindow &window, StartOptions options);

}  // namespace brimgorn::shell
