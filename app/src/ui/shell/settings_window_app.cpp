/*
 * Builds the settings window by giving AppFrame a SettingsHome as content, then ties its theme to
 * the container's theme mode.
 */
#include "app/src/ui/shell/settings_window_app.h"

#include "app/src/core/feel.h"

namespace brimgorn {

SettingsWindowApp::SettingsWindowApp(desktop::AppLocked *lock, Options options, QWidget *parent)
    : AppFrame(new desktop::SettingsHome(lock), options, parent) {
  setObjectName(QStringLiteral("settings-window"));
  setWindowTitle(QStringLiteral("Brimgorn"));
  followThemeMode(*options.container);
}

}  // namespace brimgorn
