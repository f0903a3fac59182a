// Size, place and title of the main window, and the geometry saved across starts.
// Main thread only.
#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <chrono>

class QSettings;

namespace brimgorn::host::WindowChrome {

inline constexpr char kFrameName[] = "BrimgornMainWindow";
inline constexpr char kTitle[] = "Brimgorn";
inline constexpr QSize kMinimumSize{900, 600};
inline constexpr QSize kDefaultSize{1280, 800};

// The content rectangle of a window without saved geometry: the default size cut to the screen's
// available area, centred on that area.
QRect defaultContentRect(const QRect &available);

// Minimum size and title; then the geometry saved under `frameName` in `settings`, else the
// default rectangle on the window's screen (unchanged when there is no screen at all). From then
// on every move and resize is saved under `frameName`, the last one at the latest when the window
// closes or hides or the event loop ends; moves and resizes settle for `saveDelay` before they
// are written (tests shorten it). `settings` must outlive the window.
void apply(QWidget &window, QSettings &settings, const QString &frameName,
           std::chrono::milliseconds saveDelay = std::chrono::milliseconds(300));

// Brings the window back from the taskbar or the tray: no longer minimised (a maximised one stays
// maximised), shown, raised and given the focus. Inline, so that the host's libraries share it
// without linking one another.
inline void bringBack(QWidget &window) {
  window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
  window.show();
  window.raise();
  window.activateWindow();
}

}  // namespace brimgorn::host::WindowChrome
