// An on/off switch: a rounded track with a round thumb that slides to the end when on. Checkable
// like a check box (toggled(bool)); the thumb moves over 150 ms. Colours are the theme's and do
// not change with brightness: thumb F5F7FF (the soft ink when disabled), track 4F7CFF when on,
// 2B3A75 when off, 555A72 at 50 % when disabled, no outline. On a light page the off track is
// drawn as a 2B3A75 outline with a 2B3A75 thumb (filled, it read as on there).
#pragma once

#include <QAbstractButton>

#include "app/src/ui/kit/motion.h"

namespace brimgorn::theme {

class Switch : public QAbstractButton {
  Q_OBJECT

 public:
  explicit Switch(QWidget *parent = nullptr);

  // The track is 52 × 32; the rest leaves room for the focus ring.
  QSize sizeHint() const override { return {58, 38}; }
  QSize minimumSizeHint() const override { return sizeHint(); }

  // The track's colour when on.
  virtual QColor onTrackColor() const;
  QColor trackColor() const;
  QColor thumbColor() const;
  // Where the thumb is: 0 at the off end, 1 at the on end.
  double position() const { return _position; }

 protected:
  void paintEvent(QPaintEvent *event) override;
  void checkStateSet() override;
  bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }

 private:
  void follow();

  double _position = 0;
  kit::motion::Tween *_slide;
};

}  // namespace brimgorn::theme
