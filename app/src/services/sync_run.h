// One sync at a time: the core drives the run as a stream of push and pull items, which the
// run carries to the server through the session and answers with what came back, until the
// core's report. The report decides the outcome (a SyncFailure, a notice, the deletion check).
#pragma once

#include <QJsonObject>

#include <functional>
#include <optional>

#include "app/src/bridge/core_bridge.h"
#include "app/src/services/deletion_notice.h"
#include "app/src/services/server_session.h"
#include "app/src/state/future.h"

namespace brimgorn {

// The core's report of one run. A flag is set only by a JSON true; a count only by an integer.
struct SyncReport {
  bool ok = false;
  bool unauthorized = false;
  bool keyRotated = false;
  bool vaultFull = false;
  bool localDataChoice = false;
  qint64 pulled = 0;
  qint64 pushed = 0;
  qint64 conflicts = 0;
  qint64 rejected = 0;

  static SyncReport fromJson(const QJsonObject &report);
  bool operator==(const SyncReport &) const = default;
};

class SyncRun {
 public:
  using Start = std::function<bridge::Stream<bridge::SyncCallDto>()>;
  // `start` starts the core's stream of one run (run_sync).
  SyncRun(ServerSession &session, DeletionNotice &deletion, Start start);
  ~SyncRun();
  SyncRun(const SyncRun &) = delete;
  SyncRun &operator=(const SyncRun &) = delete;

  // Runs one sync or joins the running one; nothing when signed out. Fails with its
  // SyncFailure, or TimeLimitExceeded after 300 s without a report.
  state::Future<void> syncNow();
  // The report of the last sync that ended with one; never cleared.
  const std::optional<SyncReport> &lastReport() const { return _lastReport; }

 private:
  state::Future<void> run();
  // Sends one push or pull item of a run and answers the core with what came back.
  state::Future<void> carry(QString server, bridge::SyncCallDto item);
  state::Future<HttpResponse> send(const QString &server, const bridge::SyncCallDto &item);
  state::Future<void> afterReport(SyncReport report, int startGeneration);

  ServerSession &_session;
  DeletionNotice &_deletion;
  Start _start;
  std::optional<state::Future<void>> _running;
  // The run's latest push or pull got no HTTP answer: a report that is neither ok nor a known
  // case then means the device is offline, not that the server failed.
  bool _runUnanswered = false;
  std::optional<SyncReport> _lastReport;
  // Dropped first at destruction: callbacks that outlive the run check it before touching it.
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace brimgorn
