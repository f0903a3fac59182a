// The notice of an account set to be deleted: the date the server holds ("delete_at_ms"), kept
// in the session's notices.deletionAt, and the flow that cancels the deletion. An answer meant
// for an account that is gone changes nothing.
#pragma once

#include "app/src/services/server_session.h"
#include "app/src/state/future.h"

namespace brimgorn {

class DeletionNotice {
 public:
  explicit DeletionNotice(ServerSession &session) : _session(session) {}

  // Reads the date from the server; nothing when signed out.
  state::Future<void> refresh();
  // The check after a run of `generation`, while it is still the session's: tracked by the
  // session, its errors dropped.
  void refreshAfterRun(int generation);
  state::Future<void> cancel();

 private:
  ServerSession &_session;
};

}  // namespace brimgorn
