// One tappable row of a bottom sheet or a small menu: a 24-pixel icon 24 pixels in from the
// start, the label from 72 pixels on, both in the palette; a wash while hovered, focused or
// pressed. Return and Enter press it as Space does; its accessible name is the label.
#pragma once

#include <QAbstractButton>

#include <functional>

class QPainter;

namespace brimgorn::theme {

struct Lantern;

class SheetRow : public QAbstractButton {
  Q_OBJECT

 public:
  // Paints the icon into a 24 × 24 box at the origin.
  using Icon = std::function<void(QPainter &p, const Lantern &palette)>;

  SheetRow(Icon icon, const QString &label, int height = 56, QWidget *parent = nullptr);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

 private:
  Icon _icon;
};

}  // namespace brimgorn::theme
