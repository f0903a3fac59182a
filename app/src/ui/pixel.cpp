#include "app/src/ui/pixel.h"

#include <QPainter>
#include <QStyle>
#include <QTimer>

#include <cmath>

#include "app/src/ui/kit/motion.h"

namespace brimgorn::ui {

PixelBackdrop::PixelBackdrop(const QString &name, int height, Qt::Alignment alignment, QWidget *parent)
    : QWidget(parent), _alignment(alignment) {
  setFixedHeight(height);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAttribute(Qt::WA_TranslucentBackground);
  setName(name);
}

void PixelBackdrop::setName(const QString &name) {
  _name = name;
  _art = name.isEmpty() ? QPixmap() : PixelImage::asset(name);
  update();
}

void PixelBackdrop::paintEvent(QPaintEvent *) {
  if (_art.isNull() || _art.height() <= 0) return;
  const double scale = static_cast<double>(height()) / _art.height();
  const QSize drawn(static_cast<int>(std::lround(_art.width() * scale)), height());
  const QRect box = QStyle::alignedRect(layoutDirection(), _alignment, drawn, rect());
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  p.setClipRect(rect());
  p.drawPixmap(box, _art);
}

PixelImage::PixelImage(const QString &name, int width, int height, Qt::AspectRatioMode fit, Qt::Alignment alignment,
                       QWidget *parent)
    : QWidget(parent), _fit(fit), _alignment(alignment) {
  setFixedSize(width, height);
  setAttribute(Qt::WA_TranslucentBackground);
  setName(name);
}

QPixmap PixelImage::asset(const QString &name) {
  return QPixmap(QStringLiteral(":/assets/pixel/") + name + QStringLiteral(".png"));
}

void PixelImage::setName(const QString &name) {
  _name = name;
  _art = asset(name);
  update();
}

QRect PixelImage::artRect() const {
  if (_art.isNull()) return {};
  const QSize size = _art.size().scaled(this->size(), _fit);
  QRect placed(QPoint(0, 0), size);
  const int spareX = width() - size.width();
  const int spareY = height() - size.height();
  int x = spareX / 2;
  if (_alignment & Qt::AlignLeft) x = 0;
  if (_alignment & Qt::AlignRight) x = spareX;
  int y = spareY / 2;
  if (_alignment & Qt::AlignTop) y = 0;
  if (_alignment & Qt::AlignBottom) y = spareY;
  placed.moveTopLeft(QPoint(x, y));
  return placed;
}

void PixelImage::paintEvent(QPaintEvent *) {
  if (_art.isNull()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  p.setClipRect(rect());
  p.drawPixmap(artRect(), _art);
}

Lamplighter::Lamplighter(int scale, QWidget *parent)
    : PixelImage(QStringLiteral("lamplighter_idle_0"), 24 * scale, 32 * scale, Qt::KeepAspectRatio, Qt::AlignCenter,
                 parent),
      _timer(new QTimer(this)) {
  _timer->setInterval(kFrameTime);
  connect(_timer, &QTimer::timeout, this, &Lamplighter::step);
}

void Lamplighter::setFrameTime(std::chrono::milliseconds time) { _timer->setInterval(time); }

void Lamplighter::showEvent(QShowEvent *event) {
  PixelImage::showEvent(event);
  _timer->start();
}

void Lamplighter::hideEvent(QHideEvent *event) {
  PixelImage::hideEvent(event);
  _timer->stop();
}

void Lamplighter::step() {
  // Asked for less motion, the figure stands still on its first frame.
  const int next = kit::motion::enabled() ? 1 - _frame : 0;
  if (next == _frame) return;
  _frame = next;
  setName(QStringLiteral("lamplighter_idle_%1").arg(_frame));
}

}  // namespace brimgorn::ui
