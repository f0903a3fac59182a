// Receipts drawn at test time for the text-recognition tests and benchmark: known lines in a known
// font (fonts-dejavu-core), black on white, with the ink box of every line measured from the pixels;
// and pages of text placed at given boxes (fonts-noto-core), as the receipt parser's tests need.
// Needs a QGuiApplication.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

namespace brimgorn::testing {

// One printed line: `item` at the left margin and, when there is one, `amount` at the right.
struct ReceiptLine {
  QString item;
  QString amount;
  // The line as read: both parts, one space apart.
  QString text() const { return amount.isEmpty() ? item : item + QLatin1Char(' ') + amount; }
};

struct DrawnReceipt {
  QImage image;  // Format_RGB32
  QList<ReceiptLine> lines;
  QList<QRect> ink;  // per line, the smallest rectangle holding its dark pixels
};

// `lines` in a `pixelSize` font on paper `width` pixels wide, one line every 1.6 × pixelSize.
DrawnReceipt drawReceipt(const QList<ReceiptLine> &lines, int width, int pixelSize);

// A shop's receipt of `count` lines (a heading, items with prices, a total), in English or in
// Vietnamese (prices in đồng with dot separators).
QList<ReceiptLine> receiptLines(int count, bool vietnamese);

// A text at a box given as fractions of the page, y growing upward from its bottom edge.
struct PlacedText {
  QString text;
  double x, y, w, h;
};

// White paper of `size` pixels with each text in black Noto Sans at 80 % of its box's height,
// at the box's left edge and centred in its height; the whole page turned by `degrees` (clockwise)
// about its centre.
QImage drawPlacedTexts(const QList<PlacedText> &texts, QSize size, double degrees = 0);

// `jpeg` (a baseline JPEG file's bytes) with an EXIF block whose orientation tag is `orientation`,
// placed after the JFIF header. Qt's own writer turns pixels instead of writing the tag.
QByteArray withExifOrientation(const QByteArray &jpeg, int orientation);

}  // namespace brimgorn::testing
