// Secret pages. While at least one SecureScreen is open, the host is asked to keep the window out
// of captures (SecureScreenChannel::setSecure); the count is process-wide, so only the first page
// to open and the last to close send anything. No X11 or Wayland interface hides a window from
// capture, so on Linux SecureScreenNote shows nothing. Event-loop thread only.
#pragma once

#include <QString>
#include <QWidget>

#include "app/src/ui/kit/child_host.h"

namespace brimgorn::l10n {
class AppLocalizations;
}

namespace brimgorn {

class ChannelMessenger;

class SecureScreen : public kit::ChildHost {
  Q_OBJECT

 public:
  // Owns `page` and shows it unchanged; asks through the host's hub `host` (the container's
  // hostMessengerProvider; none: nobody is asked), which must outlive it.
  SecureScreen(ChannelMessenger *host, QWidget *page, QWidget *parent = nullptr);
  ~SecureScreen() override;

  // The pages open now, in this process.
  static int openCount();

 private:
  ChannelMessenger *_host;
};

// The line under a secret page about the capture protection; nothing on a platform without one.
class SecureScreenNote : public QWidget {
  Q_OBJECT

 public:
  // Whether this platform can keep a window out of captures (never on X11 or Wayland).
  static constexpr bool kShown = false;

  explicit SecureScreenNote(QWidget *parent = nullptr);

  // The sentence, for the platforms where the note shows.
  static QString text(const l10n::AppLocalizations &l);
};

}  // namespace brimgorn
