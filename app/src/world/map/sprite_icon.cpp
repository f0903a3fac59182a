/*
 * Cuts a named sprite out of the atlas and keeps the copy for painting. The constructor and both
 * setters go through cutOut, which rebuilds _picture; paintEvent only reads it, so a changed name
 * or flag needs cutOut before update.
 */
#include "app/src/world/map/sprite_icon.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/src/world/map/assets.h"

namespace brimgorn::world {

SpriteIcon::SpriteIcon(std::shared_ptr<const WorldAssets> art, const QString &sprite, qreal size, bool silhouette,
                       QWidget *parent)
    : QWidget(parent), _art(std::move(art)), _sprite(sprite), _size(size), _silhouette(silhouette) {
  setObjectName(QStringLiteral("sprite-icon"));
  // A fractional size rounds the widget up: 24.5 gives 25 pixels, while the picture is still
  // fitted to 24.5.
  const int side = static_cast<int>(std::ceil(size));
  setFixedSize(side, side);
  setAttribute(Qt::WA_TranslucentBackground);
  cutOut();
}

SpriteIcon::~SpriteIcon() = default;

void SpriteIcon::setSprite(const QString &sprite) {
  if (sprite == _sprite) return;
  _sprite = sprite;
  cutOut();
  update();
}

void SpriteIcon::setSilhouette(bool silhouette) {
  if (silhouette == _silhouette) return;
  _silhouette = silhouette;
  cutOut();
  update();
}

QSize SpriteIcon::sizeHint() const { return size(); }

void SpriteIcon::cutOut() {
  _picture = QImage();
  if (!_art) return;
  const auto rect = _art->rect(_sprite);
  if (!rect || rect->isEmpty()) return;
  _picture = _art->atlas.copy(*rect).convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (!_silhouette) return;
  QPainter p(&_picture);
  // SourceIn replaces the colour but keeps the sprite's own alpha, so clear pixels stay clear.
  p.setCompositionMode(QPainter::CompositionMode_SourceIn);
  p.fillRect(_picture.rect(), QColor::fromRgba(kSilhouette));
}

void SpriteIcon::paintEvent(QPaintEvent *) {
  if (_picture.isNull()) return;
  // A 20 x 10 sprite in a box of 40 scales by 2 to 40 x 20 and starts at y = 10.
  const qreal scale = _size / std::max(_picture.width(), _picture.height());
  const QSizeF drawn(_picture.width() * scale, _picture.height() * scale);
  const QRectF target(QPointF((_size - drawn.width()) / 2, (_size - drawn.height()) / 2), drawn);
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  p.drawImage(target, _picture);
}

}  // namespace brimgorn::world
