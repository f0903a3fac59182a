// The question about this device's unsynced tasks after a sign-in: LocalDataChoiceHost wraps the
// home page's content and, once after its first frame and at each change of the sync service's
// local-data flag or counter (a report that asks raises the counter), asks with dialog 3 while
// the flag is raised whether to add the tasks to the account or discard them, hands the answer
// to the core through localDataResolverProvider, lowers the flag and syncs. It asks wherever the
// user is in the app; while its window is closed a due question waits for the window to show.
// At most one dialog per host; a failed resolve says nothing and leaves the question for the
// next report that asks. Event-loop thread only.
//
// Keys: dialog 3 "local-data" ("local-data-title", "local-data-text", "local-data-discard",
// "local-data-add").
#pragma once

#include <QWidget>

#include <functional>

#include "app/src/state/future.h"
#include "app/src/state/observable.h"
#include "app/src/state/provider.h"
#include "app/src/ui/kit/child_host.h"

namespace brimgorn {

class SyncService;

namespace local_data_choice {

// Answers the pending choice: true adds the local tasks to the account, false deletes those
// never synced. The core's resolve_local_data.
using Resolver = std::function<state::Future<void>(bool keep)>;
extern const state::Provider<Resolver> localDataResolverProvider;

}  // namespace local_data_choice

class LocalDataChoiceHost : public kit::ChildHost {
  Q_OBJECT

 public:
  explicit LocalDataChoiceHost(QWidget *child, QWidget *parent = nullptr);
  ~LocalDataChoiceHost() override;

  // Whether dialog 3 of this host is open.
  bool asking() const { return _asking; }

 protected:
  // The first frame's check.
  void showEvent(QShowEvent *event) override;
  // The window showing again, for a check that waited for it.
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void follow(SyncService *sync);
  void check();
  state::Future<void> askNow();

  SyncService *_sync = nullptr;
  state::Listening _flag;
  state::Listening _counter;
  bool _asking = false;
  bool _shown = false;
  // A check came while the window was closed.
  bool _due = false;
  QWidget *_window = nullptr;
};

}  // namespace brimgorn
