// The second top-level window of the settings, shown by AppWindows while the settings channel
// holds a view id: the app's theme mode and language over the settings' home (the lock cover
// while locked, else the four tabs). Key: "settings-window". Event-loop thread only.
#pragma once

#include "app/src/ui/desktop/settings_window.h"
#include "app/src/ui/shell/app_frame.h"

namespace brimgorn {

class SettingsWindowApp : public shell::AppFrame {
  Q_OBJECT

 public:
  // `options.container` must be set; `lock` may be null (never locked).
  SettingsWindowApp(desktop::AppLocked *lock, Options options, QWidget *parent = nullptr);

  desktop::SettingsHome *home() const { return static_cast<desktop::SettingsHome *>(content()); }
};

}  // namespace brimgorn
