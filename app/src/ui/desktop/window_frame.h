// The frame around every route of the main window, and the client of the host's window channel
// ("brimgorn/window"). The window manager keeps its own title bar on Linux, so the frame adds
// no inset and no drag strip: it tells the host the app's brightness ("appearance" with "dark"
// or "light", once per change, never on a mere rebuild) and gives the pages their divider
// colour. Event-loop thread only.
#pragma once

#include <QColor>
#include <QString>
#include <QVariant>

#include <optional>

#include "app/src/state/future.h"
#include "app/src/ui/kit/child_host.h"
#include "app/src/ui/theme/lantern.h"

namespace brimgorn {

class ChannelMessenger;

namespace window_frame {

inline constexpr const char *kChannel = "brimgorn/window";

// Sends `method` on the window channel of the host's hub `host`. No hub, a host without a handler
// for it, or one answering with an error, completes the call quietly; any other failure is passed on.
state::Future<void> callHost(ChannelMessenger *host, const QString &method, QVariant argument = {});
// Asks the host to close the window as its close button does.
void closeWindow(ChannelMessenger *host);

// The divider colour under a frame: the page's ink at 12 % opacity.
QColor dividerColor(const QWidget *context);

// A line in the divider colour of where it lies, read each time it paints: it follows the theme
// without being told.
class Divider : public QWidget {
 public:
  explicit Divider(QWidget *parent = nullptr) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent *event) override;
};

}  // namespace window_frame

class WindowFrame : public kit::ChildHost {
  Q_OBJECT

 public:
  // The frame owns `child`.
  explicit WindowFrame(QWidget *child, QWidget *parent = nullptr);

  // The brightness last told to the host; none before the first.
  std::optional<theme::Brightness> told() const { return _told; }

 protected:
  void showEvent(QShowEvent *event) override;

 private:
  void tell();

  std::optional<theme::Brightness> _told;
};

}  // namespace brimgorn
