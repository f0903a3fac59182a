/*
 * Covers the window with a widget that paints the dimmed backdrop and holds a panel with the
 * handle and the scrolling content. The panel's position comes from one number, _offset: the slide
 * animation and handle drags both write it and then call relayout(), and the backdrop's darkness
 * is derived from it too. Window resizes and content layout requests arrive through an event
 * filter and lead to the same relayout(). All ways of closing meet in close(), which reports
 * first, then slides the panel out and deletes the sheet.
 */
#include "app/src/ui/kit/bottom_sheet.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

#include "app/src/ui/kit/motion.h"

namespace brimgorn::kit {
namespace {

constexpr int kHandleStrip = 24;
constexpr int kBottomPadding = 16;
constexpr int kCornerRadius = 24;
constexpr int kSheetSlideMs = 200;

// The panel: a raised surface (the palette's base, as for cards and dialogs) with rounded top
// corners.
class Panel : public QWidget {
 public:
  // The area outside the rounded corners is left unpainted so that the backdrop shows through
  // there.
  explicit Panel(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_NoSystemBackground); }

 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    QRectF r = rect();
    // The rectangle reaches one radius below the widget, so the bottom corners are clipped away
    // and only the top ones look round.
    path.addRoundedRect(r.adjusted(0, 0, 0, kCornerRadius), kCornerRadius, kCornerRadius);
    p.fillPath(path, palette().color(QPalette::Base));
  }
};

}  // namespace

// The strip at the top of the panel: draws the handle and turns drags into sheet moves.
class BottomSheet::Handle : public QWidget {
 public:
  Handle(BottomSheet *sheet, bool visible) : QWidget(sheet->_panel), _sheet(sheet), _visible(visible) {
    setObjectName("sheet-handle");
    setFixedHeight(_visible ? kHandleStrip : 8);
    setCursor(Qt::OpenHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    if (!_visible) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor c = palette().color(QPalette::WindowText);
    c.setAlphaF(0.35);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawRoundedRect(QRectF(width() / 2.0 - 16, 10, 32, 4), 2, 2);
  }
  // Global coordinates are needed because the handle moves with the panel: a local position would
  // shift under a still pointer.
  void mousePressEvent(QMouseEvent *e) override { _start = e->globalPosition().toPoint().y(); }
  void mouseMoveEvent(QMouseEvent *e) override {
    if (_start < 0) return;
    _sheet->dragBy(e->globalPosition().toPoint().y() - _start);
  }
  void mouseReleaseEvent(QMouseEvent *) override {
    if (_start < 0) return;
    _start = -1;
    _sheet->dragEnded();
  }

 private:
  BottomSheet *_sheet;
  bool _visible;
  // The global y of the press, or -1 while no drag is under way.
  int _start = -1;
};

BottomSheet *BottomSheet::open(QWidget *anchor, QWidget *content, const Options &options) {
  return new BottomSheet(anchor->window(), content, options);
}

BottomSheet::BottomSheet(QWidget *window, QWidget *content, const Options &options)
    : QWidget(window), _options(options), _window(window), _content(content) {
  setObjectName("sheet");
  _slide = new motion::Tween(this, kSheetSlideMs, [this](double offset) {
    _offset = int(offset);
    relayout();
  });
  setFocusPolicy(Qt::StrongFocus);
  // Remembered before the sheet takes the focus below, or there would be nothing to return to on
  // close.
  _previousFocus = QApplication::focusWidget();

  _panel = new Panel(this);
  _panel->setObjectName("sheet-panel");
  auto *layout = new QVBoxLayout(_panel);
  layout->setContentsMargins(0, 0, 0, kBottomPadding);
  layout->setSpacing(0);
  layout->addWidget(new Handle(this, options.dragHandle));
  _scroll = new QScrollArea(_panel);
  _scroll->setFrameShape(QFrame::NoFrame);
  _scroll->setWidgetResizable(true);
  _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _scroll->viewport()->setAutoFillBackground(false);
  _scroll->setWidget(content);
  content->setAutoFillBackground(false);
  layout->addWidget(_scroll);

  window->installEventFilter(this);
  content->installEventFilter(this);
  // The sheet needs its size before panelHeight() can be used, as the height is capped by the
  // window's. Only then is the panel moved fully below the edge and slid up to 0.
  setGeometry(window->rect());
  relayout();
  show();
  raise();
  setFocus(Qt::OtherFocusReason);
  focusNextPrevChild(true);

  _offset = panelHeight();
  relayout();
  animateOffset(0, {});
}

// With the handle, content 300 high wants 24 + 300 + 16 = 340. In a window 800 high the cap is 800
// - 48 = 752, so it gets 340, while content 1000 high wants 1040, gets 752 and scrolls. A window
// shorter than the margin gives 0, not a negative height.
int BottomSheet::panelHeight() const {
  const int width = std::min(_options.maxWidth, this->width());
  // Wrapping content is measured at the width it will really get; a negative result falls back to
  // the size hint.
  int contentHeight = _content->hasHeightForWidth() ? _content->heightForWidth(width) : -1;
  if (contentHeight < 0) contentHeight = _content->sizeHint().height();
  contentHeight = std::max(contentHeight, _content->minimumSizeHint().height());
  const int handle = _options.dragHandle ? kHandleStrip : 8;
  const int wanted = handle + contentHeight + kBottomPadding;
  return std::max(0, std::min(wanted, height() - _options.topMargin));
}

void BottomSheet::relayout() {
  _relayoutQueued = false;
  if (geometry() != _window->rect()) setGeometry(_window->rect());
  const int width = std::min(_options.maxWidth, this->width());
  const int h = panelHeight();
  // At _offset 0 the panel rests on the bottom edge; at _offset equal to h its top is exactly at
  // the edge and nothing of it shows.
  _panel->setGeometry((this->width() - width) / 2, height() - h + _offset, width, h);
  update();
}

bool BottomSheet::eventFilter(QObject *watched, QEvent *event) {
  if (watched == _window && event->type() == QEvent::Resize) {
    relayout();
  } else if (watched == _content && event->type() == QEvent::LayoutRequest && !_relayoutQueued) {
    // The content's own layout runs on this event; measure it afterwards.
    _relayoutQueued = true;
    // The flag folds several requests into one queued call; relayout() clears it.
    QMetaObject::invokeMethod(this, &BottomSheet::relayout, Qt::QueuedConnection);
  }
  return QWidget::eventFilter(watched, event);
}

void BottomSheet::paintEvent(QPaintEvent *) {
  QPainter p(this);
  const int full = std::max(1, panelHeight());
  // The dimming follows the panel: 85 down out of 340 leaves 0.75 shown and an alpha of int(82.5)
  // = 82.
  const double shown = 1.0 - std::clamp(double(_offset) / full, 0.0, 1.0);
  p.fillRect(rect(), QColor(0, 0, 0, int(110 * shown)));
}

void BottomSheet::mousePressEvent(QMouseEvent *event) {
  // Only presses on the backdrop arrive here; the panel's children take their own.
  if (!_panel->geometry().contains(event->position().toPoint()) && _options.dismissible) dismiss();
  event->accept();
}

void BottomSheet::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_Escape) {
    if (_options.dismissible) dismiss();
    event->accept();
    return;
  }
  // Keys unhandled inside the sheet stop here: the window below is not in play.
  event->accept();
}

bool BottomSheet::focusNextPrevChild(bool next) {
  // Tab moves around the sheet only, as it would in a modal dialog.
  QList<QWidget *> chain;
  for (QWidget *w : _panel->findChildren<QWidget *>()) {
    if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(this) && w->isEnabled()) chain.append(w);
  }
  if (chain.isEmpty()) return true;
  // Sort by the window's focus order so Tab follows the layout's creation order.
  QList<QWidget *> ordered;
  // The focus chain is a ring, so the walk can start at any member and still meet them all; the
  // guard bounds it should one never turn up.
  QWidget *w = chain.front();
  for (int guard = 0; guard < 10000 && ordered.size() < chain.size(); ++guard) {
    if (chain.contains(w) && !ordered.contains(w)) ordered.append(w);
    w = w->nextInFocusChain();
  }
  const qsizetype at = ordered.indexOf(QApplication::focusWidget());
  // Focus outside the list enters at the first or last stop. Adding the size keeps the remainder
  // from going negative: back from stop 0 of 3 gives (0 - 1 + 3) % 3 = 2.
  qsizetype to = at < 0 ? (next ? 0 : ordered.size() - 1) : (at + (next ? 1 : -1) + ordered.size()) % ordered.size();
  ordered[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

void BottomSheet::dragBy(int dy) {
  if (_closing) return;
  // Dragging above the resting place is held at 0, so the panel never leaves the bottom edge.
  _offset = std::max(0, dy);
  relayout();
}

void BottomSheet::dragEnded() {
  if (_closing) return;
  // For a panel 340 high the drag must pass 170; at exactly 170 it springs back.
  if (_options.dismissible && _offset > panelHeight() / 2) {
    dismiss();
  } else {
    animateOffset(0, {});
  }
}

void BottomSheet::finish(const QVariant &answer) { close(true, answer); }

void BottomSheet::dismiss() { close(false, QVariant()); }

void BottomSheet::close(bool answeredClose, const QVariant &answer) {
  if (_closing) return;
  // Set before the signals, so a slot that calls finish() or dismiss() again is ignored and the
  // close is reported once.
  _closing = true;
  if (answeredClose) {
    emit answered(answer);
  } else {
    emit dismissed();
  }
  emit closed();
  // The pointer is a QPointer, so a widget destroyed while the sheet was open reads as null here.
  if (_previousFocus) _previousFocus->setFocus(Qt::OtherFocusReason);
  animateOffset(panelHeight(), [this] {
    hide();
    deleteLater();
  });
}

void BottomSheet::animateOffset(int to, std::function<void()> done) { _slide->run(_offset, to, std::move(done)); }

// The first resolve counts. close() emits answered before closed, so a real answer gets in ahead
// of the empty one.
state::Future<std::optional<QVariant>> answerOf(BottomSheet *sheet) {
  state::Promise<std::optional<QVariant>> answer;
  QObject::connect(sheet, &BottomSheet::answered, sheet, [answer](const QVariant &value) { answer.resolve(value); });
  // After an answer these change nothing; alone, they are a dismissal.
  QObject::connect(sheet, &BottomSheet::closed, sheet, [answer] { answer.resolve(std::nullopt); });
  // Covers a sheet destroyed along with its parent window, where close() never runs and closed is
  // not emitted.
  QObject::connect(sheet, &QObject::destroyed, [answer] { answer.resolve(std::nullopt); });
  return answer.future();
}

}  // namespace brimgorn::kit
