// Pixel art from the application's assets ("assets/pixel/" + name + ".png", compiled in), drawn
// at a given size without smoothing so that every art pixel stays a crisp square.
//
// Lamplighter: the figure of the empty, loading and error screens, 24 × 32 art pixels at a
// whole scale, idling between its two frames every 700 ms, and standing still on its first
// frame while the kit's animations are off (reduced motion).
#pragma once

#include <QPixmap>
#include <QString>
#include <QWidget>

#include <chrono>

class QPainter;
class QTimer;

namespace brimgorn::ui {

class PixelImage : public QWidget {
  Q_OBJECT

 public:
  // `fit` places the art in the box: inside it (KeepAspectRatio), covering it
  // (KeepAspectRatioByExpanding) or stretched to it (IgnoreAspectRatio); `alignment` places it
  // when it does not fill the box.
  PixelImage(const QString &name, int width, int height, Qt::AspectRatioMode fit = Qt::KeepAspectRatio,
             Qt::Alignment alignment = Qt::AlignCenter, QWidget *parent = nullptr);

  // The asset of that name, or a null pixmap when there is none.
  static QPixmap asset(const QString &name);

  const QString &name() const { return _name; }
  void setName(const QString &name);
  // Where the art lands inside the box.
  QRect artRect() const;

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  QString _name;
  QPixmap _art;
  Qt::AspectRatioMode _fit;
  Qt::Alignment _alignment;
};

// Pixel art laid over a box in whole steps of its art unit, 130 art pixels wide: with
// k = ceil(width / 130) limited to 1..64, the art is drawn 130k wide and artHeight × k high (art
// of another width keeps its own proportions, scaled the same way), placed by the alignment, cut
// at the box's edges and never smoothed, so that it always covers the width. An empty or unknown
// name draws nothing. Key: "pixel-backdrop".
class PixelBackdrop : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kArtWidth = 130;

  PixelBackdrop(QString name, int artHeight, Qt::Alignment alignment = Qt::AlignBottom | Qt::AlignHCenter,
                QWidget *parent = nullptr);

  static int scaleFor(int width);
  // Where `art` lands in `box` by the rule above; empty for a null picture.
  static QRect artRect(const QPixmap &art, int artHeight, const QRect &box, Qt::Alignment alignment,
                       Qt::LayoutDirection direction = Qt::LeftToRight);
  // Draws `art` there, cut at the box.
  static void paint(QPainter &p, const QPixmap &art, int artHeight, const QRect &box, Qt::Alignment alignment,
                    Qt::LayoutDirection direction = Qt::LeftToRight);

  const QString &name() const { return _name; }
  void setName(QString name);
  QRect artRect() const { return artRect(_art, _artHeight, rect(), _alignment, layoutDirection()); }

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  QString _name;
  QPixmap _art;
  int _artHeight;
  Qt::Alignment _alignment;
};

class Lamplighter : public PixelImage {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kFrameTime{700};

  explicit Lamplighter(int scale, QWidget *parent = nullptr);

  int frame() const { return _frame; }
  // Tests shorten the idle.
  void setFrameTime(std::chrono::milliseconds time);

 protected:
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;

 private:
  void step();

  int _frame = 0;
  QTimer *_timer;
};

}  // namespace brimgorn::ui
