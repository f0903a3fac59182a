// One sprite of the world atlas in a square box of any size: scaled uniformly so that its longest
// side fills the box, centred, drawn without smoothing so the pixel art stays sharp. As a
// silhouette it is one flat shape in 0xFF3F3463. A name the atlas lacks (or no art) paints
// nothing. It repaints only when the sprite or the silhouette flag changes.
#pragma once

#include <QImage>
#include <QRgb>
#include <QString>
#include <QWidget>

#include <memory>

namespace brimgorn {
struct WorldAssets;
}  // namespace brimgorn

namespace brimgorn::world {

class SpriteIcon : public QWidget {
  Q_OBJECT

 public:
  static constexpr QRgb kSilhouette = 0xFF3F3463;

  // `size`: the box's side in logical pixels.
  SpriteIcon(std::shared_ptr<const WorldAssets> art, const QString &sprite, qreal size, bool silhouette = false,
             QWidget *parent = nullptr);
  ~SpriteIcon() override;

  QString sprite() const { return _sprite; }
  bool silhouette() const { return _silhouette; }
  void setSprite(const QString &sprite);
  void setSilhouette(bool silhouette);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  // The picture to draw, in atlas pixels: the sprite's cut-out, recoloured for a silhouette.
  void cutOut();

  std::shared_ptr<const WorldAssets> _art;
  QString _sprite;
  qreal _size;
  bool _silhouette;
  QImage _picture;
};

}  // namespace brimgorn::world
