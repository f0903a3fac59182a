// Text recognition of a photographed receipt with Tesseract, as the helper program brimgorn-ocr
// runs it: the image as the user sees it (EXIF orientation applied), at most 2048 pixels on its
// longest side, grey; Vietnamese and English, LSTM, automatic page segmentation, no dictionaries.
// Made for the helper's one recognition per process: OpenMP takes its thread limit from the
// environment only while libtesseract loads.
#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

#include <expected>

namespace brimgorn::host::ocr {

inline constexpr int kLongestSide = 2048;

// One recognised text line. The box is in fractions of the image's width and height with the
// origin at its bottom-left corner; conf is Tesseract's confidence over 100.
struct RecognizedLine {
  QString text;
  double x = 0, y = 0, w = 0, h = 0;
  double conf = 0;
};

struct Box {
  double x, y, w, h;
};

// A box in pixels (top-left origin, as Tesseract gives it) as fractions with a bottom-left origin.
Box toFractions(const QRect &pixels, QSize image);

// The image of `path` ready for recognition; a null image when it cannot be read.
QImage loadImage(const QString &path);

// The text lines of `image` (Format_Grayscale8), top to bottom as Tesseract orders its blocks;
// empty when there is none. Fails with a short reason when Tesseract cannot start.
std::expected<QList<RecognizedLine>, QString> recognize(const QImage &image);

}  // namespace brimgorn::host::ocr
