// Secret pages and the window cover, on the host's channel "brimgorn/secure". While at least one
// SecureScreen is open, the host is asked to keep the window out of captures; the count is
// process-wide, so only the first page to open and the last to close send anything. The cover
// calls belong to the app lock: it wants a cover at miniaturise exactly while it is on, and
// takes the cover away once a fresh frame has been drawn.
//
// Every call swallows a missing host handler and a host error (the page shows, or the lock
// works, without the host's help); other failures reach the caller. No X11 or Wayland interface
// hides a window from capture, so on Linux SecureScreenNote shows nothing. The host's end is
// host/secure_screen_host.h. Event-loop thread only.
#pragma once

#include <QWidget>

#include "app/src/state/future.h"
#include "app/src/ui/kit/child_host.h"

namespace brimgorn::l10n {
class AppLocalizations;
}

namespace brimgorn {

class SecureScreen : public kit::ChildHost {
  Q_OBJECT

 public:
  static constexpr char kChannel[] = "brimgorn/secure";

  // Owns `page` and shows it unchanged.
  explicit SecureScreen(QWidget *page, QWidget *parent = nullptr);
  ~SecureScreen() override;

  // The pages open now, in this process.
  static int openCount();

  // "setCoverSnapshot" with `on`.
  static state::Future<void> coverSnapshot(bool on);
  // "safeFrame": the window shows something drawn after its return, so the cover may go.
  static state::Future<void> safeFrame();

 private:
  static state::Future<void> setSecure(bool secure);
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
