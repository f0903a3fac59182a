// Reading a QR code back off a picture with ZXing, an independent reader: what tests of the
// pairing page and end-to-end runs compare with the payload that was drawn.
#pragma once

#include <QImage>

#include <optional>
#include <string>

namespace brimgorn::testing {

// The bytes the picture's QR code holds, or none when ZXing finds no code in it.
std::optional<std::string> readQr(const QImage &picture);

}  // namespace brimgorn::testing
