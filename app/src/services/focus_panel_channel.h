// The interface layer's end of the host's focus panel ("brimgorn/focus_panel"): while a focus
// session runs, the host shows its end and heading in a small countdown panel whenever the main
// window is away, and the panel's close button stops the session. Neither operation ever fails:
// without a host panel (or on a host error) each writes one debug line "focus panel skipped: "
// and the failure's type name, and the session runs the same. Event-loop thread only.
#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

#include "app/src/state/future.h"

namespace brimgorn {

class ChannelMessenger;

class FocusPanelChannel {
 public:
  // Over the host's hub `host` (none: every call is skipped), which must outlive it.
  explicit FocusPanelChannel(ChannelMessenger *host, QString channel = QStringLiteral("brimgorn/focus_panel"));
  FocusPanelChannel(const FocusPanelChannel &) = delete;
  FocusPanelChannel &operator=(const FocusPanelChannel &) = delete;

  // Shows the running phase; the host's "stop" then runs `onStop` (the latest session's only).
  state::Future<void> session(QDateTime endsAt, QString heading, bool locked, std::function<void()> onStop,
                              std::optional<QString> title);
  // No session any more: a later "stop" runs nothing.
  state::Future<void> clear();

  // {"endsAtMs", "heading", "title", "locked"}; "title" is null (an invalid QVariant) when
  // locked or when there is none.
  static QVariantMap payload(const QDateTime &endsAt, const QString &heading, bool locked,
                             const std::optional<QString> &title);

 private:
  state::Future<void> send(QString method, QVariant arguments);

  ChannelMessenger *_host;
  QString _channel;
  std::function<void()> _onStop;
};

}  // namespace brimgorn
