// One running program per desktop session. The first launch owns the session-bus name
// "com.brimgorn.app"; a later launch asks it to reopen its window and ends. Without a session bus
// every launch runs on its own. Main thread only.
#pragma once

#include <QObject>
#include <QString>

#include <expected>

namespace brimgorn::host {

class ReopenService final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "com.brimgorn.app")

 public:
  enum class Claim {
    Owner,      // this launch runs; reopen requests arrive as reopenRequested
    NoBus,      // no session bus: this launch runs, alone
    Forwarded,  // another launch runs and was asked to reopen; this one ends
  };

  // Fails when another launch holds the name but does not answer.
  std::expected<Claim, QString> claim();

 public slots:
  Q_SCRIPTABLE void Reopen();

 signals:
  void reopenRequested();
};

}  // namespace brimgorn::host
