// Finds and starts the interface layer, libApp.so, beside the host's executable.
#pragma once

#include <QString>

#include <expected>

#include "host/app_entry.h"

class QMainWindow;

namespace brimgorn::host {

// Loads `folder`/libApp.so (an absolute path, so neither the working directory nor any search path
// of the environment takes part) and returns its entry point. The library stays loaded for the
// life of the process. The error is one line for stderr.
std::expected<AppEntry, QString> loadApp(const QString &folder);

// loadApp, then the entry point with the hub and the window.
std::expected<void, QString> startApp(const QString &folder, ChannelHub &hub, QMainWindow &window);

}  // namespace brimgorn::host
