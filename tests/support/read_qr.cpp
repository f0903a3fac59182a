/*
 * Turns the picture into 8-bit gray and lets ZXing look for QR codes alone, returning the code's
 * bytes rather than decoded text.
 */
#include "tests/support/read_qr.h"

#include <ZXing/ReadBarcode.h>

namespace brimgorn::testing {

std::optional<std::string> readQr(const QImage &picture) {
  const QImage gray = picture.convertToFormat(QImage::Format_Grayscale8);
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  // QImage pads its rows to 4 bytes, so the row length is passed beside the width.
  const ZXing::Result read = ZXing::ReadBarcode(
      {gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum, static_cast<int>(gray.bytesPerLine())},
      hints);
  if (!read.isValid()) return std::nullopt;
  return std::string(read.bytes().begin(), read.bytes().end());
}

}  // namespace brimgorn::testing
