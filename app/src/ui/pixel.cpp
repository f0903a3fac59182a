/*
 * Loads named pixel art from the compiled-in assets and paints it unsmoothed. Both widgets use the
 * same loader but place the art differently: PixelBackdrop enlarges it by a whole factor and lets
 * the excess be cut, PixelImage scales it into a fixed box by an aspect ratio mode. Setting a name
 * swaps the pixmap and asks for a repaint, which is also how Lamplighter animates, from a timer.
 */
#include "app/src/ui/pixel.h"

#include <QPainter>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/src/ui/kit/motion.h"

namespace brimgorn::ui {

PixelBackdrop::PixelBackdrop(QString name, int artHeight, Qt::Alignment alignment, QWidget *parent)
    : QWidget(parent), _artHeight(artHeight), _alignment(alignment) {
  setObjectName(QStringLiteral("pixel-backdrop"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setName(std::move(name));
}

int PixelBackdrop::scaleFor(int width) {
  return std::clamp(static_cast<int>(std::ceil(width / static_cast<double>(kArtWidth))), 1, 64);
}

QRect PixelBackdrop::artRect(const QPixmap &art, int artHeight, const QRect &box, Qt::Alignment alignment,
                             Qt::LayoutDirection direction) {
  // A null picture has width 0, so this has to come before the division.
  if (art.isNull()) return {};
  const int k = std::clamp(static_cast<int>(std::ceil(box.width() / static_cast<double>(art.width()))), 1, 64);
  // Only art 130 wide takes artHeight, which may differ from the picture's own: 130 × 44 art with
  // artHeight 100 is stretched to 100k when drawn.
  const QSize size(art.width() * k, (art.width() == kArtWidth ? artHeight : art.height()) * k);
  return QStyle::alignedRect(direction, alignment, size, box);
}

void PixelBackdrop::paint(QPainter &p, const QPixmap &art, int artHeight, const QRect &box, Qt::Alignment alignment,
                          Qt::LayoutDirection direction) {
  const QRect placed = artRect(art, artHeight, box, alignment, direction);
  if (placed.isEmpty()) return;
  p.save();
  // The placed art can be larger than the box. Intersecting respects a clip the caller has already
  // set, and restore() gives that one back.
  p.setClipRect(box, Qt::IntersectClip);
  // Square, sharp pixels.
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  p.drawPixmap(placed, art);
  p.restore();
}

void PixelBackdrop::setName(QString name) {
  if (name == _name) return;
  _name = std::move(name);
  _art = _name.isEmpty() ? QPixmap() : PixelImage::asset(_name);
  update();
}

void PixelBackdrop::paintEvent(QPaintEvent *) {
  if (_art.isNull()) return;
  QPainter p(this);
  paint(p, _art, _artHeight, rect(), _alignment, layoutDirection());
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
  // Negative when the art covers the box: 24 × 32 art expanded into 100 × 64 becomes 100 × 133, so
  // spareY is -69 and bottom alignment starts the art 69 pixels above the box.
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

// The timer is started here and stopped on hiding, so a hidden figure loads no frames.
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
  const int next = kit::motion::enabled(this) ? 1 - _frame : 0;
  // Standing still on frame 0 needs no reload. The timer keeps ticking, so motion switched on
  // again is noticed at the next tick.
  if (next == _frame) return;
  _frame = next;
  setName(QStringLiteral("lamplighter_idle_%1").arg(_frame));
}

}  // namespace brimgorn::ui
