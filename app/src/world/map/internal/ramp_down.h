// One step down the colour ramp, shared by the fog's recolouring at load and the frame's night:
// for this folder only (other folders may not include this header).
#pragma once

#include <QImage>
#include <QRgb>

#include <cstddef>
#include <vector>

namespace brimgorn::world {

// Ramp row 0 colour → row 1 colour, 24-bit, a repeated colour keeping its last column; a ramp of
// fewer than two rows maps nothing. Open addressing over a small power-of-two table: looked up
// for every map pixel.
class RampDown {
 public:
  explicit RampDown(const QImage &ramp) {
    const int columns = ramp.height() >= 2 ? ramp.width() : 0;
    std::size_t size = 64;
    while (size < std::size_t(columns) * 4) size *= 2;
    _keys.assign(size, kEmpty);
    _values.assign(size, 0);
    _mask = size - 1;
    for (int c = 0; c < columns; ++c) {
      const QRgb from = ramp.pixel(c, 0) & 0xFFFFFF;
      std::size_t i = slot(from);
      while (_keys[i] != kEmpty && _keys[i] != from) i = (i + 1) & _mask;
      _keys[i] = from;
      _values[i] = ramp.pixel(c, 1) & 0xFFFFFF;
    }
  }
  // The colour one step down, alpha kept; a colour the ramp lacks stays.
  QRgb operator()(QRgb colour) const {
    const QRgb rgb = colour & 0xFFFFFF;
    for (std::size_t i = slot(rgb);; i = (i + 1) & _mask) {
      if (_keys[i] == rgb) return (colour & 0xFF000000) | _values[i];
      if (_keys[i] == kEmpty) return colour;
    }
  }

 private:
  static constexpr QRgb kEmpty = 0xFFFFFFFF;  // never a 24-bit key
  std::size_t slot(QRgb rgb) const { return ((rgb * 2654435761u) >> 8) & _mask; }
  std::vector<QRgb> _keys;
  std::vector<QRgb> _values;
  std::size_t _mask = 0;
};

}  // namespace brimgorn::world
