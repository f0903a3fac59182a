// The focus countdown panel and its channel "brimgorn/focus_panel".
//
// While a focus session runs and the main window is away (minimised, or hidden when closed to the
// tray), a small panel stands 20 px in from the top-right corner of the primary screen's available
// area, above other windows, without ever taking the focus: the minutes and seconds left, counted
// down once a second, over the session's task title (only while the app is unlocked) or heading.
// A click on it brings the main window back; its close button ("focus-panel-close") hides it and
// sends "stop" to the interface layer, which ends the session.
//
// Calls: "session" {"endsAtMs", "heading", "title", "locked"} sets the session (missing or
// mistyped values take fallbacks: no end hides the panel, no "locked" counts as locked, a title
// counts only while unlocked); "clear" ends it. Each answers nothing; other names get the
// not-implemented reply; once the panel's owner is gone every call answers nothing.
// Main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "host/channel_hub.h"

namespace brimgorn::host {

class FocusPanel final : public QObject {
 public:
  static constexpr char kChannel[] = "brimgorn/focus_panel";
  static constexpr QSize kSize{240, 72};
  // The panel's distance from the top and right edges of the available area.
  static constexpr int kInset = 20;

  // Milliseconds since 1970-01-01 00:00 UTC.
  using Clock = std::function<qint64()>;

  // Lives as long as `window` (its parent); `clock` defaults to the system's.
  FocusPanel(ChannelMessenger &host, QWidget &window, Clock clock = {});
  ~FocusPanel() override;

  // The panel once it has been shown (keys "focus-panel", "focus-panel-clock",
  // "focus-panel-label", "focus-panel-close"), else null. It is made once and kept.
  QWidget *panel() const;
  // Whether the clock is being counted down (only while the panel shows).
  bool ticking() const { return _timer.isActive(); }

  // Minutes and seconds left as "%02d:%02d"; the seconds are rounded up, minutes are not capped,
  // and an end at or before `nowMs` gives "00:00".
  static QString clockText(qint64 endsAtMs, qint64 nowMs);
  // Where the panel's top-left corner goes on a screen with this available area.
  static QPoint place(const QRect &available);

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  class Panel;

  void handle(const MethodCall &call, const ChannelResult &result);
  void refresh();
  void show();
  void hide();
  void tick();
  void bringBack();
  void stop();

  ChannelMessenger &_host;
  QPointer<QWidget> _window;
  Clock _clock;
  std::unique_ptr<Panel> _panel;
  QTimer _timer;
  std::optional<qint64> _endsAtMs;
  std::optional<QString> _title;
  QString _heading;
};

}  // namespace brimgorn::host
