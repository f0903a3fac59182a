// The account banners above the pages of the home page. The passphrase-changed banner shows,
// while the passphrase was reset on another device, a strip with the way to enter it. The other
// three (keys rotated, deletion scheduled, vault reset) need an account, which this build does
// not have: they show nothing.
// Keys: "passphrase-changed-banner" ("passphrase-changed-text", "passphrase-changed-enter"),
// "keys-rotated-banner", "deletion-scheduled-banner", "vault-reset-banner".
// Event-loop thread only.
#pragma once

#include <QWidget>

#include <memory>

#include "app/src/state/container.h"

class QLabel;
class QPushButton;

namespace brimgorn {

class PassphraseChangedBanner : public QWidget {
  Q_OBJECT

 public:
  explicit PassphraseChangedBanner(state::Container &container, QWidget *parent = nullptr);
  ~PassphraseChangedBanner() override;

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  QLabel *_text;
  QPushButton *_enter;
};

// The three banners whose condition never holds in this build: they show nothing.
QWidget *keysRotatedBanner();
QWidget *deletionScheduledBanner();
QWidget *vaultWasResetBanner();

}  // namespace brimgorn
