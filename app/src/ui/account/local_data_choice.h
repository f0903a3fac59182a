// The question about this device's unsynced tasks after a sign-in: LocalDataChoiceHost wraps the
// home page's content and, whenever the sync service's local-data choice is pending (raised by a
// sync report, asked again at each new report), asks with dialog 3 whether to add the tasks to
// the account or discard them, hands the answer to the core through localDataResolverProvider,
// lowers the flag and syncs. At most one dialog per host; a failed resolve says nothing and
// leaves the question for the next report. Event-loop thread only.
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
  // A choice raised while the host was not shown (before its first frame too) is asked right
  // after it shows.
  void showEvent(QShowEvent *event) override;

 private:
  void follow(SyncService *sync);
  void check();
  state::Future<void> askNow();

  SyncService *_sync = nullptr;
  state::Listening _flag;
  state::Listening _counter;
  bool _asking = false;
};

}  // namespace brimgorn
