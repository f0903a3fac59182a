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

// A pixel picture drawn at a given height (whole art pixels scaled evenly, never smoothed) across
// the width it is given, placed by `alignment` and cut at the edges. An empty or unknown name
// draws nothing.
class PixelBackdrop : public QWidget {
  Q_OBJECT

 public:
  PixelBackdrop(const QString &name, int height, Qt::Alignment alignment = Qt::AlignBottom | Qt::AlignHCenter,
                QWidget *parent = nullptr);

  const QString &name() const { return _name; }
  void setName(const QString &name);

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  QString _name;
  QPixmap _art;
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
