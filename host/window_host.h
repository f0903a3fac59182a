// The channel "brimgorn/window": the window actions of the interface layer's own title strip.
//   "drag"         moves the window with the pointer through the window manager, while a mouse
//                  button is down; nothing otherwise
//   "close"        closes the window as its close button does
//   "doubleClick"  the desktop's title-bar double-click action, read from the settings portal
//                  (GNOME's "action-double-click-titlebar"): "minimize" minimises, "none" does
//                  nothing, anything else, or no answer, toggles maximised
//   "appearance"   "dark" or "light" sets _GTK_THEME_VARIANT on the X11 window, so the window
//                  manager draws a matching frame; anything else removes it
// Each answers nothing. Once the window is gone every call, whatever its name, answers nothing;
// while it is there other names get the not-implemented reply. Main thread only.
#pragma once

#include <QString>

#include "host/channel_hub.h"

class QWidget;

namespace brimgorn::host::WindowChannel {

inline constexpr char kChannel[] = "brimgorn/window";

void install(ChannelMessenger &host, QWidget &window);

enum class DoubleClick { Minimize, Nothing, ToggleMaximized };

// The action for the portal's setting; a null text stands for no setting at all.
DoubleClick doubleClickAction(const QString &setting);

}  // namespace brimgorn::host::WindowChannel
