/*
 * Shows one short notice at a time near the bottom of a window, through a host object that is a
 * child of that window. Showing a notice first hides the current one, then builds a bar, wires its
 * action, places it and starts a single-shot timer. The timer, an action press and a replacement
 * all end in hide(), which lets go of the bar. Resizes of the window reach the host through an
 * event filter and place the bar again.
 */
#include "app/src/ui/kit/notice_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace brimgorn::kit {
namespace {

constexpr int kMargin = 16;
constexpr int kMaxWidth = 560;

// The bar stands out from the window: its colours are the window's, swapped.
QPalette inverted(const QPalette &base) {
  QPalette p = base;
  const QColor surface = base.color(QPalette::WindowText);
  const QColor text = base.color(QPalette::Window);
  p.setColor(QPalette::Window, surface);
  p.setColor(QPalette::WindowText, text);
  // A factor under 100 makes lighter() darken: on a dark bar the highlight is lightened (160), on
  // a light one darkened (80), to stay readable.
  p.setColor(QPalette::ButtonText, base.color(QPalette::Highlight).lighter(surface.lightness() < 128 ? 160 : 80));
  p.setColor(QPalette::Button, surface);
  return p;
}

}  // namespace

NoticeHost *NoticeHost::of(QWidget *widget) {
  QWidget *window = widget->window();
  // The empty name matches any host; looking at direct children only keeps the search from
  // descending into nested widgets.
  if (auto *host = window->findChild<NoticeHost *>(QString(), Qt::FindDirectChildrenOnly)) return host;
  return new NoticeHost(window);
}

NoticeHost::NoticeHost(QWidget *window) : QObject(window), _window(window), _timer(new QTimer(this)) {
  setObjectName("notice-host");
  _timer->setSingleShot(true);
  connect(_timer, &QTimer::timeout, this, &NoticeHost::hide);
  window->installEventFilter(this);
}

void NoticeHost::show(const QString &text) { show(text, QString(), {}); }

void NoticeHost::show(const QString &text, std::chrono::milliseconds time) {
  show(text);
  // Restarts the timer that show(text) has just started: with a 4 s display time, 10 s still gives
  // 4 s and 1 s gives 1 s.
  _timer->start(std::min(time, _displayTime));
}

void NoticeHost::show(const QString &text, const QString &actionLabel, std::function<void()> action) {
  hide();
  // Without a callable action the label is dropped, so no button is made.
  _bar = new NoticeBar(_window, text, action ? actionLabel : QString());
  if (_bar->_action) {
    connect(_bar->_action, &QPushButton::clicked, this, [this, bar = _bar, action = std::move(action)] {
      // Hidden first, so an action that shows a notice of its own keeps it.
      if (bar != _bar) return;
      hide();
      action();
    });
  }
  place();
  _bar->show();
  _bar->raise();
  _timer->start(_displayTime);
  emit shown(text);
}

void NoticeHost::hide() {
  _timer->stop();
  if (!_bar) return;
  NoticeBar *bar = _bar;
  // Cleared before hidden() is emitted, so its slots see current() as null.
  _bar = nullptr;
  bar->hide();
  // Deferred because hide() may be running inside the click signal of this bar's own button.
  bar->deleteLater();
  emit hidden();
}

bool NoticeHost::eventFilter(QObject *watched, QEvent *event) {
  if (watched == _window && event->type() == QEvent::Resize && _bar) place();
  return QObject::eventFilter(watched, event);
}

void NoticeHost::place() {
  // A window 400 wide gives a bar of 368 at x 16; one 800 wide gives 560 at x 120. The bottom edge
  // is fixed, so wrapped text grows the bar upwards.
  const int width = std::min(kMaxWidth, _window->width() - 2 * kMargin);
  const int height = _bar->hasHeightForWidth() ? _bar->heightForWidth(width) : _bar->sizeHint().height();
  _bar->setGeometry((_window->width() - width) / 2, _window->height() - kMargin - height, width, height);
}

NoticeBar::NoticeBar(QWidget *window, const QString &text, const QString &actionLabel) : QFrame(window) {
  setObjectName("notice");
  setPalette(inverted(window->palette()));
  // The corners outside the rounded shape stay unpainted and show what lies beneath.
  setAttribute(Qt::WA_NoSystemBackground);
  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(16, 6, 8, 6);
  layout->setSpacing(8);
  _text = new QLabel(text, this);
  _text->setObjectName("notice-text");
  _text->setWordWrap(true);
  _text->setMinimumHeight(36);
  layout->addWidget(_text, 1);
  if (!actionLabel.isEmpty()) {
    _action = new QPushButton(actionLabel, this);
    _action->setObjectName("notice-action");
    _action->setFlat(true);
    _action->setCursor(Qt::PointingHandCursor);
    QFont bold = _action->font();
    bold.setBold(true);
    _action->setFont(bold);
    layout->addWidget(_action, 0, Qt::AlignVCenter);
  }
  setAccessibleName(text);
}

QString NoticeBar::text() const { return _text->text(); }

QString NoticeBar::actionLabel() const { return _action ? _action->text() : QString(); }

void NoticeBar::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), 8, 8);
  // The window's ink rather than this bar's own palette: a theme given to the window hands its
  // palette to every widget inside, this bar included, and would fill it in the page's colour.
  const QWidget *window = parentWidget();
  p.fillPath(path, window ? window->palette().color(QPalette::WindowText) : palette().color(QPalette::Window));
}

}  // namespace brimgorn::kit
