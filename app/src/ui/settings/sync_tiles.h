// The account block of the settings page. Until the account status is read, and while the device
// has no account, it is one row that opens the account page; on a signed-in device it is the
// account's row: its e-mail, the sync status line and "Sync now" (a progress ring while the sync
// runs). The result of the last "Sync now" stays as the status line until the next one. The rows
// that manage the account are not in this build.
//
// Keys: the block "sync-tiles"; the rows "sync-turn-on" and "sync-status" (each with
// "row-title", "row-subtitle"); the button "sync-now" and the ring "sync-busy". Event-loop thread
// only.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>

#include "app/src/state/provider.h"

namespace brimgorn::settings {

// Makes the account page that "Turn on sync" pushes (AccountPage), under `context`. A test
// overrides it.
using AccountPageMaker = std::function<QWidget *(QWidget *context)>;
extern const state::Provider<AccountPageMaker> accountPageProvider;

class SyncTiles : public QWidget {
  Q_OBJECT

 public:
  explicit SyncTiles(QWidget *parent = nullptr);
  ~SyncTiles() override;

 private:
  struct Parts;
  void syncNow();
  void render();

  std::unique_ptr<Parts> _parts;
};

}  // namespace brimgorn::settings
