/*
 * Connects the core's sync stream to HTTP. syncNow shares one future among its callers, run
 * listens to the stream, carry forwards each item and replies under the item's id, and afterReport
 * turns the final report into success, a notice or a thrown SyncFailure. The stream's callbacks
 * and the waiting coroutine meet in one promise, settled by the done item, an error or the
 * stream's end. _runUnanswered brings the fate of the last request from carry to afterReport.
 */
#include "app/src/services/sync_run.h"

#include <QJsonDocument>
#include <QJsonValue>

#include <chrono>
#include <cstdint>
#include <utility>

#include "app/src/services/json_integer.h"
#include "app/src/services/sync_failure.h"
#include "app/src/state/coroutine.h"

namespace brimgorn {

namespace {

using namespace std::chrono_literals;

constexpr auto sync_run_limit = 300s;

// Compares with a JSON true instead of converting, so a missing key, 1 or "true" all read as
// false.
bool reportFlag(const QJsonObject &report, const char *key) {
  return report.value(QLatin1String(key)) == QJsonValue(true);
}

// A missing count and one that is no integer both read as 0, so a 0 in the report does not prove
// that the core sent one.
qint64 reportCount(const QJsonObject &report, const char *key) {
  return jsonInteger(report.value(QLatin1String(key))).value_or(0);
}

}  // namespace

SyncReport SyncReport::fromJson(const QJsonObject &report) {
  SyncReport read;
  read.ok = reportFlag(report, "ok");
  read.unauthorized = reportFlag(report, "unauthorized");
  read.keyRotated = reportFlag(report, "keyRotated");
  read.vaultFull = reportFlag(report, "vaultFull");
  read.localDataChoice = reportFlag(report, "localDataChoice");
  read.pulled = reportCount(report, "pulled");
  read.pushed = reportCount(report, "pushed");
  read.conflicts = reportCount(report, "conflicts");
  read.rejected = reportCount(report, "rejected");
  return read;
}

SyncRun::SyncRun(ServerSession &session, DeletionNotice &deletion, Start start)
    : _session(session), _deletion(deletion), _start(std::move(start)) {}

SyncRun::~SyncRun() { _alive.reset(); }

state::Future<void> SyncRun::syncNow() {
  if (_running) return *_running;
  state::Future<void> running = run();
  // A run that is already over is not stored, so the next call starts a new one instead of joining
  // a finished one.
  if (running.isSettled()) return running;
  // Stored before the callback is registered: the other way round, a callback that ran first would
  // clear nothing, and the settled future would stay here for later calls to join.
  _running = running;
  running.onSettled([this, alive = std::weak_ptr<bool>(_alive)](const state::Future<void> &) {
    if (!alive.expired()) _running.reset();
  });
  return running;
}

state::Future<void> SyncRun::run() {
  // Read before the first co_await, so that the deletion check after the run gets the generation
  // the run began with, even if the session has moved on meanwhile.
  const int a = _session.generation();
  const bridge::AccountStatusDto status = co_await bridge::account::accountStatus();
  if (!status.signedIn) co_return;
  const QString server = status.serverUrl.value_or(QString());
  // Cleared for each run: a value left from an earlier one would make a run that fails without
  // sending anything look offline.
  _runUnanswered = false;

  state::Promise<SyncReport> report;
  auto stream = std::make_shared<bridge::Stream<bridge::SyncCallDto>>(_start());
  stream->listen(
      [this, server, report, alive = std::weak_ptr<bool>(_alive)](const bridge::SyncCallDto &item) {
        if (alive.expired()) return;  // the service is gone: nothing to carry the item
        if (item.kind == bridge::SyncCallKind::done) {
          const QJsonDocument document = QJsonDocument::fromJson(item.body.toUtf8());
          if (document.isObject()) {
            report.resolve(SyncReport::fromJson(document.object()));
          } else {
            // A done item whose body is no JSON object, such as an array or broken text, still
            // settles the promise, so the run fails now and not at its time limit.
            report.fail(SyncFailure(SyncProblem::server));
          }
          return;
        }
        // The returned future is dropped, which loses no error because carry catches those of both
        // the request and the reply.
        carry(server, item);
      },
      // A stream that ends without its done item never will send one: waiting out the run's
      // limit would only block every sync for that long.
      [report](std::exception_ptr error) { report.reject(error); },
      [report] { report.fail(SyncFailure(SyncProblem::server)); });

  SyncReport done;
  try {
    state::Future<SyncReport> waited = withLimit<SyncReport>(_session.clock(), report.future(), sync_run_limit);
    done = co_await waited;
  } catch (...) {
    // The time limit ends only the waiting, so the stream is cancelled here before the error goes
    // on to the callers of syncNow.
    stream->cancel();
    throw;
  }
  stream->cancel();
  // Kept before the report is judged, so a report that leads to a failure is stored too, while a
  // timeout or a stream error leaves the previous one in place.
  _lastReport = done;
  co_await afterReport(done, a);
}

state::Future<HttpResponse> SyncRun::send(const QString &server, const bridge::SyncCallDto &item) {
  if (item.kind == bridge::SyncCallKind::push) {
    return _session.authedPost(server, QStringLiteral("/v1/sync/push"), item.body);
  }
  return _session.authedGet(server, QStringLiteral("/v1/sync/pull?cursor=") + QString::number(item.cursor));
}

// Takes its arguments by value: the coroutine goes on after the stream callback has returned, when
// a reference to the callback's item could dangle.
state::Future<void> SyncRun::carry(QString server, bridge::SyncCallDto item) {
  int status = 0;
  QString body;
  try {
    state::Future<HttpResponse> sent = send(server, item);
    const HttpResponse response = co_await sent;
    status = response.status;
    body = QString::fromUtf8(response.body);
  } catch (...) {
    status = 0;  // no HTTP answer, whatever the reason: the core decides
  }
  // Overwritten by each request: a pull without an answer followed by a push answered with 500
  // leaves false, and a failed run then counts as a server failure.
  _runUnanswered = status == 0;
  try {
    state::Future<void> replied = bridge::account::syncReply(item.id, static_cast<std::uint16_t>(status), body);
    co_await replied;
  } catch (...) {
    // The core's stream reports what went wrong with the run.
  }
}

// The order of the checks is the order of precedence. A vault reset comes before anything in the
// report, then a full vault, a rotated key and a changed passphrase, each of which fails the run
// even when ok is true. With both vaultFull and keyRotated set, the caller gets vaultFull and the
// keysRotated notice is not raised.
state::Future<void> SyncRun::afterReport(SyncReport report, int startGeneration) {
  SyncNotices &notices = _session.notices;
  if (_session.vaultResetNoted()) {
    co_await _session.signOutAfterVaultReset();
    throw SyncFailure(SyncProblem::signedOut);
  }
  std::optional<SyncProblem> problem;
  if (report.vaultFull) {
    problem = SyncProblem::vaultFull;
  } else if (report.keyRotated) {
    problem = SyncProblem::keyRotated;
  } else if (notices.passphraseChangedNotice.value()) {
    problem = SyncProblem::passphraseChanged;
  }
  if (problem == SyncProblem::keyRotated) notices.keysRotated.set(true);
  if (problem) {
    _deletion.refreshAfterRun(startGeneration);
    throw SyncFailure(*problem);
  }
  if (report.localDataChoice) {
    notices.localChoicePending.set(true);
    // The count rises with each such run, say from 2 to 3, even when localChoicePending is already
    // true, so a repeated request can be told from the earlier one.
    notices.localChoiceAsks.set(notices.localChoiceAsks.value() + 1);
    co_return;
  }
  if (report.ok) {
    _deletion.refreshAfterRun(startGeneration);
    co_return;
  }
  if (report.unauthorized) {
    // Shown signed out, its data kept, rather than signed in with every sync failing.
    if (_session.sessionRefused()) co_await _session.signOut(false);
    throw SyncFailure(SyncProblem::signedOut);
  }
  // Offline is not a server fault: a run whose last request got no answer failed for that.
  throw SyncFailure(_runUnanswered ? SyncProblem::network : SyncProblem::server);
}

}  // namespace brimgorn
