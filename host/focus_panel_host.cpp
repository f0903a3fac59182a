/*
 * Decides when the countdown panel is up and keeps its text current. Channel calls write the
 * session fields in handle(), window events arrive through eventFilter(), and both lead to
 * refresh(), which shows the panel when an end time is stored and the main window is minimised or
 * hidden. The panel widget knows nothing of sessions: it reports clicks through two callbacks,
 * which end in bringBack() and stop(). While it is up, a timer works out the text anew from the
 * stored end and the clock, so a late tick leaves no lasting error.
 */
#include "host/focus_panel_host.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantMap>

#include "host/window_chrome.h"

namespace brimgorn::host {

// A heads-up display: dark whatever the theme, like the desktop's own on-screen displays.
class FocusPanel::Panel final : public QWidget {
 public:
  // Made without a parent, so FocusPanel's unique_ptr is its one owner. The callbacks capture that
  // FocusPanel, which is sound because the panel is destroyed with it.
  Panel(std::function<void()> bringBack, std::function<void()> stop)
      : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
        _bringBack(std::move(bringBack)),
        _stop(std::move(stop)) {
    setObjectName(QStringLiteral("focus-panel"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setFixedSize(kSize);

    QPalette colours = palette();
    colours.setColor(QPalette::Window, QColor(0x23, 0x21, 0x20));
    colours.setColor(QPalette::WindowText, QColor(0xf4, 0xf1, 0xec));
    setPalette(colours);
    // paintEvent() draws no more than the border, so the dark Window colour gets on screen through
    // this fill.
    setAutoFillBackground(true);

    clock = new QLabel(this);
    clock->setObjectName(QStringLiteral("focus-panel-clock"));
    QFont clockFont = font();
    clockFont.setPixelSize(22);
    clockFont.setWeight(QFont::DemiBold);
    clock->setFont(clockFont);

    label = new QLabel(this);
    label->setObjectName(QStringLiteral("focus-panel-label"));
    QFont labelFont = font();
    labelFont.setPixelSize(12);
    label->setFont(labelFont);
    QPalette soft = colours;
    soft.setColor(QPalette::WindowText, QColor(0xf4, 0xf1, 0xec, 0xc0));
    label->setPalette(soft);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(2);
    layout->addWidget(clock, 0, Qt::AlignLeft);
    layout->addWidget(label, 0, Qt::AlignLeft);

    // Stands outside the layout, at x 216 to 235 of the 240 px width; the fixed size keeps it in
    // the corner. The button takes its own presses, so a click on it does not also reach
    // mousePressEvent() and bring the window back.
    close = new QToolButton(this);
    close->setObjectName(QStringLiteral("focus-panel-close"));
    close->setText(QStringLiteral("\u00d7"));
    close->setFocusPolicy(Qt::NoFocus);
    close->setCursor(Qt::ArrowCursor);
    close->setStyleSheet(
        QStringLiteral("QToolButton { border: none; color: rgba(244, 241, 236, 150); font-size: 16px; }"
                       "QToolButton:hover { color: rgb(244, 241, 236); }"));
    close->setGeometry(kSize.width() - 24, 4, 20, 20);
    connect(close, &QToolButton::clicked, this, [this] { _stop(); });
  }

  // The title or heading, cut with an ellipsis where it does not fit.
  void setLine(const QString &text) {
    // The layout's left and right margins, 12 px each, leave 216 px for the text.
    const int room = kSize.width() - 24;
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, room));
  }

  QLabel *clock;
  QLabel *label;
  QToolButton *close;

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter painter(this);
    painter.setPen(QColor(0xf4, 0xf1, 0xec, 0x30));
    // A one-pixel outline is drawn along the right and bottom edges of the rectangle given, one
    // pixel beyond the widget, hence the 239 by 71 rectangle.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
  void mousePressEvent(QMouseEvent *event) override {
    if (event->button() == Qt::LeftButton) _bringBack();
  }
  // The window manager's close stops the session too, and the panel is only hidden.
  void closeEvent(QCloseEvent *event) override {
    event->ignore();
    _stop();
  }

 private:
  std::function<void()> _bringBack;
  std::function<void()> _stop;
};

// `host` is kept by reference and must outlive this object.
FocusPanel::FocusPanel(ChannelMessenger &host, QWidget &window, Clock clock)
    : QObject(&window), _host(host), _window(&window), _clock(std::move(clock)) {
  if (!_clock) _clock = [] { return QDateTime::currentMSecsSinceEpoch(); };
  _timer.setInterval(1000);
  connect(&_timer, &QTimer::timeout, this, [this] { tick(); });
  // The handler stays in the hub after this object is destroyed, so it holds a weak pointer and
  // still answers the call.
  host.setMethodHandler(QString::fromLatin1(kChannel),
                        [self = QPointer<FocusPanel>(this)](const MethodCall &call, ChannelResult result) {
                          if (self) {
                            self->handle(call, result);
                          } else {
                            result.success();
                          }
                        });
  window.installEventFilter(this);
}

// Defined here because the unique_ptr needs the full Panel type to delete it, and the header only
// declares it.
FocusPanel::~FocusPanel() = default;

QWidget *FocusPanel::panel() const { return _panel.get(); }

// Rounds up by taking one off before the division and adding one after: 90500 ms gives 90499 /
// 1000 + 1 = 91 seconds, "01:31", while exactly 1000 ms gives 1.
QString FocusPanel::clockText(qint64 endsAtMs, qint64 nowMs) {
  // Compared first: the difference of far-apart times would overflow.
  const qint64 left = endsAtMs > nowMs ? (endsAtMs - nowMs - 1) / 1000 + 1 : 0;
  return QStringLiteral("%1:%2").arg(left / 60, 2, 10, QLatin1Char('0')).arg(left % 60, 2, 10, QLatin1Char('0'));
}

// Adds the width to x because QRect::right() is one pixel less than that sum. For an area 1920
// wide at the origin, x is 1920 - 20 - 240 = 1660.
QPoint FocusPanel::place(const QRect &available) {
  return {available.x() + available.width() - kInset - kSize.width(), available.y() + kInset};
}

void FocusPanel::handle(const MethodCall &call, const ChannelResult &result) {
  if (call.method == QLatin1String("session")) {
    // Arguments of another type become an empty map, so each value below is invalid and takes its
    // fallback. Every field is written on every "session", so nothing of the session before shows
    // through.
    const QVariantMap session =
        call.arguments.typeId() == QMetaType::QVariantMap ? call.arguments.toMap() : QVariantMap();
    const QVariant ends = session.value(QStringLiteral("endsAtMs"));
    const QVariant locked = session.value(QStringLiteral("locked"));
    const QVariant title = session.value(QStringLiteral("title"));
    const QVariant heading = session.value(QStringLiteral("heading"));
    // The type is checked because toLongLong() would also convert a double or a numeric string.
    const bool isInteger = ends.typeId() == QMetaType::Int || ends.typeId() == QMetaType::LongLong;
    _endsAtMs = isInteger ? std::optional<qint64>(ends.toLongLong()) : std::nullopt;
    const bool isLocked = locked.typeId() == QMetaType::Bool ? locked.toBool() : true;
    _title =
        !isLocked && title.typeId() == QMetaType::QString ? std::optional<QString>(title.toString()) : std::nullopt;
    _heading = heading.typeId() == QMetaType::QString ? heading.toString() : QString();
  } else if (call.method == QLatin1String("clear")) {
    // Title and heading may stay: without an end nothing shows them, and the next "session"
    // replaces both.
    _endsAtMs.reset();
  } else {
    result.notImplemented();
    return;
  }
  // Done before the answer, so the panel has already changed when the caller gets its reply.
  refresh();
  result.success();
}

bool FocusPanel::eventFilter(QObject *watched, QEvent *event) {
  if (watched == _window) {
    switch (event->type()) {
      case QEvent::WindowStateChange:
      case QEvent::Show:
      case QEvent::Hide:
        // Judged once the change has settled.
        QMetaObject::invokeMethod(
            this, [this] { refresh(); }, Qt::QueuedConnection);
        break;
      default:
        break;
    }
  }
  // The window still handles the event itself; this filter just watches.
  return false;
}

void FocusPanel::refresh() {
  // Linux has no hidden application: the window closed to the tray is the program hidden.
  const bool away = _window && (_window->isMinimized() || !_window->isVisible());
  // show() also runs when the panel is already up, which is how a new session replaces the text of
  // a running one.
  if (_endsAtMs && away) {
    show();
  } else {
    hide();
  }
}

void FocusPanel::show() {
  if (!_panel) {
    _panel = std::make_unique<Panel>([this] { bringBack(); }, [this] { stop(); });
    // The place is set once, when the panel is made; later shows leave it where it is.
    if (QScreen *screen = QGuiApplication::primaryScreen()) _panel->move(place(screen->availableGeometry()));
  }
  _panel->setLine(_title.value_or(_heading));
  // Sets the text before the panel appears, as the timer first fires a second later and the label
  // would show an old countdown until then.
  tick();
  _timer.start();
  _panel->show();
}

void FocusPanel::hide() {
  _timer.stop();
  if (_panel) _panel->hide();
}

void FocusPanel::tick() {
  if (!_endsAtMs) {
    hide();
    return;
  }
  _panel->clock->setText(clockText(*_endsAtMs, _clock()));
}

// The panel is not hidden here. That follows from the window's own event, through eventFilter()
// and refresh().
void FocusPanel::bringBack() {
  if (_window) WindowChrome::bringBack(*_window);
}

void FocusPanel::stop() {
  // Dropped before anything else, so that a window event arriving before the interface layer
  // reacts cannot bring the panel up again.
  _endsAtMs.reset();
  hide();
  _host.invokeMethod(QString::fromLatin1(kChannel), QStringLiteral("stop"));
}

}  // namespace brimgorn::host
