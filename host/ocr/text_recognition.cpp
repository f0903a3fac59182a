#include "host/ocr/text_recognition.h"

#include <QImageReader>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace brimgorn::host::ocr {
namespace {

// Qt refuses to decode more than 128 MiB by default, which a 48-megapixel photo passes. This
// process reads one image and ends, so a larger limit puts nothing else at risk.
constexpr int kAllocationLimitMb = 1024;

// The size at which the image is decoded: the longest side cut to kLongestSide, proportions kept.
// The reader scales the stored picture before it turns it upright, so this is a stored size.
QSize decodedSize(QSize stored) {
  const int longest = std::max(stored.width(), stored.height());
  if (longest <= kLongestSide) return stored;
  const double scale = double(kLongestSide) / longest;
  return QSize(std::max(1, qRound(stored.width() * scale)), std::max(1, qRound(stored.height() * scale)));
}

}  // namespace

Box toFractions(const QRect &pixels, QSize image) {
  const double width = image.width(), height = image.height();
  // QRect's right() and bottom() are the last pixel inside; Tesseract's are one past it.
  const int right = pixels.left() + pixels.width(), bottom = pixels.top() + pixels.height();
  return {pixels.left() / width, (height - bottom) / height, (right - pixels.left()) / width,
          (bottom - pixels.top()) / height};
}

QImage loadImage(const QString &path) {
  QImageReader::setAllocationLimit(kAllocationLimitMb);
  QImageReader reader(path);
  reader.setAutoTransform(true);
  const QSize stored = reader.size();
  if (stored.isValid() && decodedSize(stored) != stored) reader.setScaledSize(decodedSize(stored));
  QImage image = reader.read();
  if (image.isNull()) return {};
  // A reader that cannot scale while it decodes gives the stored size.
  if (std::max(image.width(), image.height()) > kLongestSide) {
    image = image.scaled(kLongestSide, kLongestSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  return image.convertToFormat(QImage::Format_Grayscale8);
}

std::expected<QList<RecognizedLine>, QString> recognize(const QImage &image) {
  if (image.format() != QImage::Format_Grayscale8 || image.isNull()) {
    return std::unexpected(QStringLiteral("not a grey image"));
  }
  tesseract::TessBaseAPI api;
  // Recognition without language correction: no dictionary is loaded. The LSTM model reads its
  // own only with lstm_use_matrix; the load_* settings keep out those of the older engine. These
  // are settings Tesseract reads only while it starts.
  const std::vector<std::string> names{"lstm_use_matrix", "load_system_dawg", "load_freq_dawg",  "load_unambig_dawg",
                                       "load_punc_dawg",  "load_number_dawg", "load_bigram_dawg"};
  const std::vector<std::string> values(names.size(), "0");
  if (api.Init(nullptr, "vie+eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0) {
    return std::unexpected(QStringLiteral("Tesseract has no Vietnamese or English data"));
  }
  // Its notes on estimated resolutions and empty pages are nobody's business.
  api.SetVariable("debug_file", "/dev/null");
  api.SetPageSegMode(tesseract::PSM_AUTO);
  api.SetImage(image.constBits(), image.width(), image.height(), 1, int(image.bytesPerLine()));
  if (api.Recognize(nullptr) != 0) return std::unexpected(QStringLiteral("recognition failed"));

  QList<RecognizedLine> lines;
  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  if (!it) return lines;
  const tesseract::PageIteratorLevel level = tesseract::RIL_TEXTLINE;
  do {
    std::unique_ptr<char[]> utf8(it->GetUTF8Text(level));
    if (!utf8) continue;
    QString text = QString::fromUtf8(utf8.get());
    while (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    if (text.isEmpty()) continue;
    int left = 0, top = 0, right = 0, bottom = 0;
    if (!it->BoundingBox(level, &left, &top, &right, &bottom)) continue;
    const Box box = toFractions(QRect(left, top, right - left, bottom - top), image.size());
    const double conf = std::clamp(it->Confidence(level) / 100.0, 0.0, 1.0);
    lines.append({std::move(text), box.x, box.y, box.w, box.h, conf});
  } while (it->Next(level));
  return lines;
}

}  // namespace brimgorn::host::ocr
