// Signing this device in by pairing it with a device that is already signed in: the page shows
// a QR code of the pairing, then the short code both devices must agree on, and signs itself in
// once the other device approves. The pairing itself is the container's Pairing
// (pairingProvider), read once; the code's 300 s of validity and the polling run on the sync
// service's clock (syncClockProvider), so a clock set back cannot stretch a code's life.
//
// Keys: the page "pairing-page" ("pairing-back", "pairing-title"); "pairing-message" (the line
// of every state), "pairing-qr-panel" with "pairing-qr", "pairing-waiting", "pairing-code",
// "pairing-confirm", "pairing-new-code". Event-loop thread only.
#pragma once

#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

#include "app/src/state/future.h"
#include "app/src/state/provider.h"

namespace brimgorn {

class ChannelMessenger;

namespace pairing_pages {

// A code of exactly six characters as two groups of three with one blank between; any other
// text unchanged.
QString spaced(const QString &code);

// The steps that end a pairing, those of every sign-in: account_page::afterSignIn (close the
// account pages, sync) and other_account::signInGuarded (ask about another account's data kept
// on this device; whether the device is signed in afterwards). A test overrides them.
struct PairingEnd {
  std::function<state::Future<void>(QWidget *context)> afterSignIn;
  std::function<state::Future<bool>(QWidget *context, std::function<state::Future<void>()> action)> signInGuarded;
};
extern const state::Provider<PairingEnd> pairingEndProvider;

}  // namespace pairing_pages

class PairShowCodePage : public QWidget {
  Q_OBJECT

 public:
  // Polls every `interval` (the sign-in form gives 2 s); starts pairing once under a container.
  explicit PairShowCodePage(std::chrono::milliseconds interval, QWidget *parent = nullptr);
  // Unless the pairing is done, cancels it without waiting.
  ~PairShowCodePage() override;

 private:
  friend class PairShowCodePageProbe;
  struct Parts;
  void start();
  void poll();
  void tickLater();
  void render();
  // How often the views were written, for the probe.
  int redraws() const;

  std::chrono::milliseconds _interval;
  std::unique_ptr<Parts> _parts;
};

namespace pairing_pages {

// The pairing page polling every 2 s inside its secure screen, which asks the host `host` (none:
// nobody) to keep the window out of captures; for the sign-in form to push.
QWidget *pairingScreen(ChannelMessenger *host);

}  // namespace pairing_pages
}  // namespace brimgorn
