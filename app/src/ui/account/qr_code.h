// A QR code of a text, for a phone's camera: the text's UTF-8 bytes unchanged in 8-bit mode,
// error correction M, the smallest version that holds them (libqrencode). Each module is a
// whole number of device pixels, dark on the widget's light colour, centred in the widget; the
// code draws no quiet zone of its own, so its holder keeps one (quietZone()). Event-loop thread
// only.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QWidget>

#include <vector>

namespace brimgorn {

class QrCode : public QWidget {
  Q_OBJECT

 public:
  // A square of `side` pixels, empty until a text is set.
  explicit QrCode(int side, QWidget *parent = nullptr);

  // Encodes `text`; an empty text, or one too long for any version, leaves the square empty.
  void setText(const QString &text);
  QString text() const { return _text; }
  // Modules across (0 while empty).
  int modules() const { return _modules; }
  // The width of one module in pixels, as drawn.
  double moduleSize() const;
  // The margin of four modules that a reader needs around the code (0 while empty).
  int quietZone() const;
  void setColors(const QColor &dark, const QColor &light);

  QSize sizeHint() const override { return {_side, _side}; }

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  int _side;
  QString _text;
  int _modules = 0;
  std::vector<bool> _dark;  // row by row
  QColor _darkColor = Qt::black;
  QColor _lightColor = Qt::white;
};

}  // namespace brimgorn
