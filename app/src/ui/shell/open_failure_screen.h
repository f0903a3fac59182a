// What start-up shows when the store did not open: a centred column with a lock, a title and an
// explanation for the failure, "Erase old data and start over" and "Try again". Each button runs
// its attempt (erase and reopen, or open again) with both buttons disabled until it settles; each
// result is reported (settled) and one that still fails is shown in place of the last; an
// attempt that fails outright leaves the screen as it was.
//
// Erasing asks first, in a sheet that names what is lost ("Erase" / "Cancel"). It is offered only
// where the database file exists and the keyring answers: a keyring that is not running, or that
// stayed locked or had its prompt cancelled, gets its own text and only "Try again", as does a
// first start with no data. A key item that holds no key has a text of its own.
//
// English or Vietnamese by the view's locale, following a change of it. Each change of what it
// shows is logged in one line: the title, and the buttons offered.
// Keys: "open-failure", "open-failure-lock", "open-failure-title", "open-failure-text",
// "open-failure-erase", "open-failure-retry"; the sheet "erase-confirm" with "erase-confirm-title",
// "erase-confirm-text", "erase-confirm-erase" and "erase-confirm-cancel".
#pragma once

#include <QWidget>

#include <functional>

#include "app/src/core/bootstrap.h"
#include "app/src/state/future.h"

class QLabel;
class QPushButton;

namespace brimgorn::shell {

class OpenFailureScreen : public QWidget {
  Q_OBJECT

 public:
  using Attempt = std::function<state::Future<bootstrap::OpenResult>()>;

  // `retry` and `erase` default to bootstrap::openDatabase and bootstrap::eraseAndReopen.
  explicit OpenFailureScreen(bootstrap::OpenResult result, Attempt retry = {}, Attempt erase = {},
                             QWidget *parent = nullptr);

  const bootstrap::OpenResult &result() const { return _result; }
  void setResult(bootstrap::OpenResult result);
  // An attempt is running.
  bool busy() const { return _busy; }

 signals:
  void settled(const brimgorn::bootstrap::OpenResult &result);

 private:
  void retranslate();
  void confirmErase();
  void run(const Attempt &attempt);
  void setBusy(bool busy);

  bootstrap::OpenResult _result;
  Attempt _retry;
  Attempt _erase;
  bool _busy = false;
  QLabel *_title;
  QLabel *_text;
  QPushButton *_eraseButton;
  QPushButton *_retryButton;
  QString _shown;  // the title and the buttons last logged
};

}  // namespace brimgorn::shell
