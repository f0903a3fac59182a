/*
 * Lays out a scrolling column of picture, title, message and button, and paints a turning arc for
 * the time a read takes. The column is one box layout, and the setters insert or delete widgets in
 * it by position. The title's font is derived again from the panel's font when the compact form
 * changes. The arc's animation starts on show, stops on hide and reaches the painting through one
 * stored angle.
 */
#include "app/src/ui/kit/state_panel.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

#include "app/src/ui/kit/motion.h"

namespace brimgorn::kit {
namespace {

constexpr int kSpinMs = 1100;

}  // namespace

StatePanel::StatePanel(QWidget *parent) : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  // The column grows to at least the viewport's height, which gives the two stretches room to
  // centre the block; a taller column scrolls.
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setAutoFillBackground(false);
  _column = new QWidget;
  _column->setAutoFillBackground(false);
  _layout = new QVBoxLayout(_column);
  _layout->setContentsMargins(24, 24, 24, 24);
  _layout->setSpacing(12);
  _layout->addStretch(1);
  _title = new QLabel(_column);
  _title->setObjectName("state-title");
  _title->setAlignment(Qt::AlignCenter);
  _title->setWordWrap(true);
  _message = new QLabel(_column);
  _message->setObjectName("state-message");
  _message->setAlignment(Qt::AlignCenter);
  _message->setWordWrap(true);
  _message->setForegroundRole(QPalette::PlaceholderText);
  _layout->addWidget(_title);
  _layout->addWidget(_message);
  _layout->addStretch(1);
  setWidget(_column);
  applyFonts();
}

void StatePanel::setArt(QWidget *art) {
  if (_art) delete _art;
  _art = art;
  // Index 0 is the upper stretch, so 1 puts the picture straight above the title. Deleting the old
  // picture has already taken it out of the layout.
  if (art) _layout->insertWidget(1, art, 0, Qt::AlignHCenter);
}

void StatePanel::setTitle(const QString &title) {
  _title->setText(title);
  // An empty label is hidden, so that it takes up neither a line nor the 12 px spacing.
  _title->setVisible(!title.isEmpty());
}

void StatePanel::setMessage(const QString &message) {
  _message->setText(message);
  _message->setVisible(!message.isEmpty());
}

QString StatePanel::title() const { return _title->text(); }

QString StatePanel::message() const { return _message->text(); }

void StatePanel::setAction(QAbstractButton *action) {
  if (_action) delete _action;
  _action = action;
  if (!action) return;
  action->setObjectName("state-action");
  // Looked up because a picture shifts it: the message is at index 2 without one, at 3 with one.
  _layout->insertWidget(_layout->indexOf(_message) + 1, action, 0, Qt::AlignHCenter);
}

void StatePanel::setCompact(bool compact) {
  _compact = compact;
  applyFonts();
}

void StatePanel::setBottomInset(int inset) {
  QMargins m = _layout->contentsMargins();
  // Counted from the fixed 24 px, not from the current margin, so repeated calls do not add up:
  // 400 gives 424 each time.
  m.setBottom(24 + inset);
  _layout->setContentsMargins(m);
}

void StatePanel::applyFonts() {
  // Scaling starts from the panel's own font, not the title's, so switching back and forth does
  // not compound: 20 px gives 32, then 25 when compact, then 32 again.
  QFont title = font();
  const double scale = _compact ? 1.25 : 1.6;
  // A theme that sizes its fonts in pixels leaves no point size to scale (it reads -1).
  if (title.pointSizeF() > 0) {
    title.setPointSizeF(title.pointSizeF() * scale);
  } else {
    title.setPixelSize(static_cast<int>(std::lround(title.pixelSize() * scale)));
  }
  title.setBold(true);
  _title->setFont(title);
}

LoadingPanel::LoadingPanel(QWidget *parent) : QWidget(parent), _spin(new QVariantAnimation(this)) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  _spin->setStartValue(0.0);
  _spin->setEndValue(360.0);
  _spin->setLoopCount(-1);
  connect(_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
    _angle = v.toDouble();
    update();
  });
}

void LoadingPanel::setLabel(const QString &label) {
  setAccessibleName(label);
  // Announced when it changes, as a live region would be.
  QAccessibleEvent event(this, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&event);
}

void LoadingPanel::setArt(QWidget *art) {
  delete _art;
  _art = art;
  if (!art) return;
  art->setParent(this);
  auto *layout = qobject_cast<QVBoxLayout *>(this->layout());
  if (!layout) layout = new QVBoxLayout(this);
  layout->addWidget(art, 0, Qt::AlignCenter);
  art->show();
  update();
}

void LoadingPanel::setCompact(bool compact) {
  _compact = compact;
  updateGeometry();
  update();
}

QSize LoadingPanel::sizeHint() const { return _compact ? QSize(64, 64) : QSize(120, 120); }

void LoadingPanel::showEvent(QShowEvent *) {
  const int ms = motion::duration(this, kSpinMs);
  // With a duration of 0 the arc stays still at its last angle; with a picture there is no arc to
  // turn.
  if (ms > 0 && !_art) {
    _spin->setDuration(ms);
    _spin->start();
  }
}

void LoadingPanel::hideEvent(QHideEvent *) { _spin->stop(); }

void LoadingPanel::paintEvent(QPaintEvent *) {
  if (_art) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const int size = _compact ? 24 : 40;
  const QRectF ring(width() / 2.0 - size / 2.0, height() / 2.0 - size / 2.0, size, size);
  QColor track = palette().color(QPalette::Highlight);
  track.setAlphaF(0.2);
  p.setPen(QPen(track, 4));
  p.drawEllipse(ring);
  p.setPen(QPen(palette().color(QPalette::Highlight), 4, Qt::SolidLine, Qt::RoundCap));
  // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. The minus sign
  // makes the arc turn clockwise: an angle of 90 starts it at -1440, which is six o'clock.
  p.drawArc(ring, int(-_angle * 16), 100 * 16);
}

}  // namespace brimgorn::kit
