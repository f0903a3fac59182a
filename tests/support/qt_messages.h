// What Qt's logging gets, collected for tests that check a diagnostic line or that nothing
// secret was logged.
#pragma once

#include <QString>
#include <QStringList>

namespace brimgorn::testing {

// Collects every message Qt's logging gets (qDebug to qCritical) while it lives, and passes each
// on to the handler that was installed before.
class QtMessageCapture {
 public:
  QtMessageCapture();
  ~QtMessageCapture();
  QtMessageCapture(const QtMessageCapture &) = delete;
  QtMessageCapture &operator=(const QtMessageCapture &) = delete;

  QStringList lines() const;
  void clear();
  // The secrets (any text; empty ones are skipped) that appear in some captured line, also
  // percent-encoded or base64-encoded.
  QStringList leaked(const QStringList &secrets) const;
};

}  // namespace brimgorn::testing
