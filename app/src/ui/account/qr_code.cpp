#include "app/src/ui/account/qr_code.h"

#include <QPainter>

#include <qrencode.h>

#include <cmath>
#include <memory>

namespace brimgorn {

QrCode::QrCode(int side, QWidget *parent) : QWidget(parent), _side(side) { setFixedSize(side, side); }

void QrCode::setText(const QString &text) {
  if (text == _text) return;
  _text = text;
  _modules = 0;
  _dark.clear();
  const QByteArray bytes = text.toUtf8();
  if (!bytes.isEmpty()) {
    // Data mode keeps the bytes as they are: a payload may hold anything a text mode would fold.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(static_cast<int>(bytes.size()), reinterpret_cast<const unsigned char *>(bytes.constData()), 0,
                          QR_ECLEVEL_M),
        &QRcode_free);
    if (code) {
      _modules = code->width;
      _dark.resize(static_cast<std::size_t>(_modules) * static_cast<std::size_t>(_modules));
      for (std::size_t i = 0; i < _dark.size(); ++i) _dark[i] = (code->data[i] & 1) != 0;
    }
  }
  update();
}

double QrCode::moduleSize() const {
  if (_modules == 0) return 0;
  // Whole device pixels, so no module blurs into its neighbour when a camera reads the screen.
  const double ratio = devicePixelRatioF();
  return std::max(1.0, std::floor(_side * ratio / _modules)) / ratio;
}

int QrCode::quietZone() const { return static_cast<int>(std::ceil(4 * moduleSize())); }

void QrCode::setColors(const QColor &dark, const QColor &light) {
  _darkColor = dark;
  _lightColor = light;
  update();
}

void QrCode::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.fillRect(rect(), _lightColor);
  if (_modules == 0) return;
  const double module = moduleSize();
  const double origin = (_side - module * _modules) / 2;
  const double ratio = devicePixelRatioF();
  // Start on a device pixel too.
  const double x0 = std::floor(origin * ratio) / ratio;
  for (int row = 0; row < _modules; ++row) {
    for (int column = 0; column < _modules; ++column) {
      if (!_dark[static_cast<std::size_t>(row * _modules + column)]) continue;
      p.fillRect(QRectF(x0 + column * module, x0 + row * module, module, module), _darkColor);
    }
  }
}

}  // namespace brimgorn
