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

#include "app/src/state/consumer.h"

class QLabel;
class QPushButton;

namespace brimgorn {

class PassphraseChangedBanner : public QWidget {
  Q_OBJECT

 public:
  explicit PassphraseChangedBanner(state::Container &container, QWidget *parent = nullptr);
  ~PassphraseChangedBanner() override;

 protected:
  void changeEvent(QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;

 private:
  void retranslate();

  QLabel *_text;
  QPushButton *_enter;
  std::unique_ptr<state::Consumer> _watch;
  bool _changed = false;
};

// A banner whose condition never holds in this build.
class _AccountBanner : public QWidget {
  Q_OBJECT

 public:
  explicit _AccountBanner(const char *key, QWidget *parent = nullptr);
  QSize sizeHint() const override { return {0, 0}; }
};

inline QWidget *keysRotatedBanner() { return new _AccountBanner("keys-rotated-banner"); }
inline QWidget *deletionScheduledBanner() { return new _AccountBanner("deletion-scheduled-banner"); }
inline QWidget *vaultWasResetBanner() { return new _AccountBanner("vault-reset-banner"); }

}  // namespace brimgorn
