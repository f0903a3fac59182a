/*
 * Makes test pictures whose text and position are known. receiptLines() supplies the rows,
 * drawReceipt() paints them and then has inkIn() measure each row from the finished pixels, so the
 * rectangles describe what was really drawn. drawPlacedTexts() instead puts texts at given
 * fractions of a page and can turn the whole page. withExifOrientation() works on encoded JPEG
 * bytes and leaves the pixels alone. Fonts come from fixed system paths, and a font that can't be
 * loaded throws.
 */
#include "tests/support/host/receipt.h"

#include <QFont>
#include <QFontDatabase>
#include <QPainter>
#include <QtEndian>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace brimgorn::testing {
namespace {

// A failed load gives id -1, which has no families, so the one check covers a missing file and an
// unreadable one.
QString familyOf(const char *file, const char *package) {
  const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(file));
  const QStringList families = QFontDatabase::applicationFontFamilies(id);
  if (families.isEmpty()) throw std::runtime_error(std::string(file) + " (" + package + ") is missing");
  return families.first();
}

QString fontFamily() {
  static const QString family = familyOf("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "fonts-dejavu-core");
  return family;
}

QString notoFamily() {
  static const QString family = familyOf("/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf", "fonts-noto-core");
  return family;
}

// Bounds the dark pixels in rows top up to, but not including, bottom, clamped to the image. Rows
// are read as QRgb, so the image must have a 32-bit format. With no dark pixel, right stays -1 and
// the result is a null rectangle.
QRect inkIn(const QImage &image, int top, int bottom) {
  int left = image.width(), right = -1, first = -1, last = -1;
  for (int y = std::max(0, top); y < std::min(bottom, image.height()); ++y) {
    const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      // Pale antialiased edges don't count as ink, so the bounds sit tight on the strokes.
      if (qGray(row[x]) >= 128) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      if (first < 0) first = y;
      last = y;
    }
  }
  if (right < 0) return {};
  // Both corners are included: ink in columns 10 to 14 gives a width of 5.
  return QRect(QPoint(left, first), QPoint(right, last));
}

struct Item {
  const char *name;
  int price;  // cents, or đồng
};

// Groceries in English, a family restaurant in Vietnamese.
constexpr Item kEnglish[] = {
    {"Whole milk 2L", 349},   {"Sourdough bread", 425}, {"Free range eggs x12", 510}, {"Bananas 1.2kg", 156},
    {"Cheddar cheese", 680},  {"Orange juice 1L", 399}, {"Coffee beans 500g", 1150},  {"Greek yogurt", 275},
    {"Cherry tomatoes", 230}, {"Chicken breast", 845},  {"Basmati rice 2kg", 460},    {"Olive oil 750ml", 995},
    {"Spaghetti", 185},       {"Apples 1kg", 320},      {"Salted butter", 295},       {"Dish soap", 215},
    {"Paper towels x4", 540}, {"Sparkling water", 129}, {"Dark chocolate", 249},      {"Frozen peas", 175},
};
constexpr Item kVietnamese[] = {
    {"Cơm sườn nướng", 45000},       {"Phở bò tái", 50000},
    {"Bún chả Hà Nội", 40000},       {"Gỏi cuốn tôm thịt", 30000},
    {"Chả giò rế", 35000},           {"Canh chua cá lóc", 55000},
    {"Rau muống xào tỏi", 25000},    {"Trà đá", 5000},
    {"Cà phê sữa đá", 20000},        {"Nước mía", 12000},
    {"Bánh xèo miền Tây", 45000},    {"Đậu hũ chiên sả", 30000},
    {"Gà nướng mật ong", 85000},     {"Sinh tố bơ", 25000},
    {"Chè ba màu", 18000},           {"Bò lúc lắc", 95000},
    {"Mực xào chua ngọt", 75000},    {"Lẩu thái hải sản", 180000},
    {"Cơm chiên dương châu", 40000}, {"Nước dừa tươi", 20000},
};

// Cents get two padded decimals, so 1005 becomes "10.05"; đồng get a dot every three digits.
QString money(int amount, bool vietnamese) {
  if (!vietnamese) return QStringLiteral("%1.%2").arg(amount / 100).arg(amount % 100, 2, 10, QLatin1Char('0'));
  QString digits = QString::number(amount);
  // Going from the right keeps the remaining positions valid: 1234567 becomes 1234.567, then
  // 1.234.567.
  for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, QLatin1Char('.'));
  return digits;
}

}  // namespace

DrawnReceipt drawReceipt(const QList<ReceiptLine> &lines, int width, int pixelSize) {
  // A pixelSize of 20 gives a pitch of 32 and a margin of 40, so three lines make an image 176
  // high.
  const int pitch = pixelSize * 16 / 10, margin = pixelSize * 2;
  DrawnReceipt receipt;
  receipt.lines = lines;
  receipt.image = QImage(width, margin * 2 + pitch * int(lines.size()), QImage::Format_RGB32);
  receipt.image.fill(Qt::white);
  {
    // The block ends the painter before the pixels are measured.
    QPainter painter(&receipt.image);
    QFont font(fontFamily());
    font.setPixelSize(pixelSize);
    font.setHintingPreference(QFont::PreferNoHinting);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int i = 0; i < lines.size(); ++i) {
      const QRect slot(margin, margin + i * pitch, width - 2 * margin, pitch);
      painter.drawText(slot, Qt::AlignLeft | Qt::AlignVCenter, lines[i].item);
      painter.drawText(slot, Qt::AlignRight | Qt::AlignVCenter, lines[i].amount);
    }
  }
  for (int i = 0; i < lines.size(); ++i) {
    // Appended for every line, even one without ink, so ink[i] always belongs to lines[i].
    receipt.ink.append(inkIn(receipt.image, margin + i * pitch, margin + (i + 1) * pitch));
  }
  return receipt;
}

// The count includes the heading and the total: 5 gives three items between them. Below 2, both
// are still there, with a total of zero.
QList<ReceiptLine> receiptLines(int count, bool vietnamese) {
  QList<ReceiptLine> lines;
  lines.append({vietnamese ? QStringLiteral("QUÁN ĂN GIA ĐÌNH") : QStringLiteral("CORNER MARKET"), {}});
  const auto *items = vietnamese ? std::begin(kVietnamese) : std::begin(kEnglish);
  const int known = int(vietnamese ? std::size(kVietnamese) : std::size(kEnglish));
  int total = 0;
  for (int i = 0; i + 2 < count; ++i) {
    const Item &item = items[i % known];
    // A second round orders two of each.
    const int times = 1 + i / known;
    // Each list has 20 items, so English i = 20 is "Whole milk 2L x2" at 6.98.
    const QString name = QString::fromUtf8(item.name) + (times > 1 ? QStringLiteral(" x%1").arg(times) : QString());
    lines.append({name, money(item.price * times, vietnamese)});
    total += item.price * times;
  }
  lines.append({vietnamese ? QStringLiteral("Tổng cộng") : QStringLiteral("TOTAL"), money(total, vietnamese)});
  return lines;
}

QImage drawPlacedTexts(const QList<PlacedText> &texts, QSize size, double degrees) {
  QImage page(size, QImage::Format_RGB32);
  page.fill(Qt::white);
  QPainter painter(&page);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const QPointF centre(size.width() / 2.0, size.height() / 2.0);
  // Moves the origin to the centre for the turn and back again, so the page rotates about its
  // middle and not its top left corner.
  painter.translate(centre);
  painter.rotate(degrees);
  painter.translate(-centre);
  painter.setPen(Qt::black);
  for (const PlacedText &text : texts) {
    // Text y runs upwards from the page's bottom edge to the box's lower edge, while the painter's
    // runs down. With y 0.9, h 0.05 and a height of 1000, the box starts at 50 and ends at 100.
    const QRectF box(text.x * size.width(), (1 - text.y - text.h) * size.height(), text.w * size.width(),
                     text.h * size.height());
    QFont font(notoFamily());
    // At least 1, because Qt refuses a pixel size of zero for a very flat box.
    font.setPixelSize(std::max(1, qRound(box.height() * 0.8)));
    font.setHintingPreference(QFont::PreferNoHinting);
    painter.setFont(font);
    // Wider than its box is allowed: the box only places the text.
    painter.drawText(box.adjusted(0, 0, size.width(), 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip,
                     text.text);
  }
  // The painter must let go of the page before the page is returned.
  painter.end();
  return page;
}

// Splices an orientation segment into the JPEG's header. The literals are given explicit lengths
// because they contain zero bytes, at which a plain C string would end.
QByteArray withExifOrientation(const QByteArray &jpeg, int orientation) {
  // TIFF, big-endian: header, then one directory with one entry (0x0112 orientation, SHORT, 1).
  QByteArray tiff("MM\x00\x2a\x00\x00\x00\x08", 8);
  tiff.append("\x00\x01", 2);
  tiff.append("\x01\x12\x00\x03\x00\x00\x00\x01", 8);
  // The value field is four bytes wide, so the two-byte value comes first and zeros fill the rest.
  tiff.append(char(0)).append(char(orientation)).append("\x00\x00", 2);
  // A zero offset says that no further directory follows.
  tiff.append("\x00\x00\x00\x00", 4);
  const QByteArray body = QByteArray("Exif\x00\x00", 6) + tiff;
  QByteArray segment("\xff\xe1", 2);
  // The length counts its own two bytes but not the marker: 6 + 26 + 2 = 34.
  const quint16 length = qToBigEndian<quint16>(quint16(body.size() + 2));
  segment.append(reinterpret_cast<const char *>(&length), 2).append(body);

  if (!jpeg.startsWith("\xff\xd8")) throw std::runtime_error("not a JPEG file");
  qsizetype at = 2;
  if (jpeg.mid(2, 2) == QByteArray("\xff\xe0", 2)) {
    // Steps over a leading APP0 segment so that it stays first. Its length leaves out the marker,
    // hence the extra 2: a length of 16 puts the insertion at byte 20.
    at += 2 + qFromBigEndian<quint16>(reinterpret_cast<const uchar *>(jpeg.constData() + 4));
  }
  return jpeg.left(at) + segment + jpeg.mid(at);
}

}  // namespace brimgorn::testing
