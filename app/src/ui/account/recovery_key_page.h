// The one screen that shows a new account's recovery key: the key in numbered groups, Copy (for
// one minute, on the page's own secret clipboard), "I saved my recovery key", then two groups
// drawn with the system's secure generator to type back; "Create account" runs the register
// form's confirm action. The page is shown inside SecureScreen, and Back (button or Escape) asks
// "Cancel sign-up?" first: only "Cancel sign-up" closes it, and then drops the prepared
// registration in the core at once, so its keys do not wait there. The page going otherwise (its
// window closed) drops it too, unless "Create account" is running or has succeeded. Closing it in
// any way clears the page's clipboard. Event-loop thread only.
//
// Keys: "recovery-key-page", its bar "recovery-key-back" and "recovery-key-title",
// "recovery-groups" with "recovery-group-<i>" and "recovery-position-<i>", "copy-recovery-key",
// "saved-recovery-key", "recovery-continue", "recovery-retype" with "group-0" and "group-1"
// (labels "group-0-label", "group-1-label"), "recovery-error", "create-account" (its ring
// "create-account-busy"); the leave dialog "cancel-sign-up" ("cancel-sign-up-stay",
// "cancel-sign-up-leave").
#pragma once

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QToolButton>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "app/src/state/future.h"

namespace brimgorn {

class ChannelMessenger;
class SecretClipboard;
class SyncService;

namespace recovery_key {

// Two different group positions below `groups` (at least 2), uniformly drawn with the system's
// secure generator, the lower first.
std::pair<int, int> chooseAsked(int groups);
// A typed group as it is compared: trimmed, upper case, "O" as "0", "I" and "L" as "1".
QString normalised(const QString &group);

}  // namespace recovery_key

class RecoveryKeyPage : public QWidget {
  Q_OBJECT

 public:
  // Completes once the account exists and this device is signed in, or fails (the failure is
  // shown on the page).
  using Confirm = std::function<state::Future<void>()>;

  // `key`: groups joined by "-". The clipboard goes through `host` (none: the plain clipboard)
  // and clears on the clock of `sync`, which drops the registration and outlives the page.
  RecoveryKeyPage(QString key, Confirm confirm, ChannelMessenger *host, SyncService &sync, QWidget *parent = nullptr);
  ~RecoveryKeyPage() override;

  // Pushes the page, inside SecureScreen, over `context`'s navigator with its leave guard; on
  // the clock of the container's sync service. Settles when the page is closed.
  static state::Future<QVariant> open(QWidget *context, QString key, Confirm confirm);

  // The two positions asked, from 0, ascending.
  std::pair<int, int> asked() const { return _ask; }

 private:
  void refresh();
  void retranslate();
  bool matches() const;
  void copy();
  state::Future<void> finish();
  // "Cancel sign-up?": true when the user leaves; the prepared registration is then dropped.
  state::Future<bool> askToLeave();

  QString _key;
  QStringList _groups;
  std::pair<int, int> _ask;
  Confirm _confirm;
  SyncService &_sync;
  std::unique_ptr<SecretClipboard> _clipboard;
  bool _confirming = false;
  bool _busy = false;
  // The account was made, or the user left with "Cancel sign-up": nothing left to drop.
  bool _ended = false;
  std::optional<QString> _error;

  QLabel *_title;
  QToolButton *_back;
  QLabel *_intro;
  QList<QLabel *> _positions;
  QList<QLabel *> _groupLabels;
  QFrame *_card;
  QPushButton *_copy;
  QLabel *_advice;
  QCheckBox *_savedBox;
  QPushButton *_continue;
  QWidget *_retype;
  QLabel *_heading;
  QLabel *_fieldLabels[2];
  QLineEdit *_fields[2];
  QLabel *_errorLine;
  QPushButton *_create;
  QWidget *_ring;
};

}  // namespace brimgorn
