// brimgorn-ocr: reads the text lines of one receipt photo for the host program, which starts one
// such process for every recognition, so a hostile image can take down this process only.
//
//   brimgorn-ocr PATH
//
// Success: exit status 0 and, on standard output, one JSON array of the lines in Tesseract's order,
// each {"text", "x", "y", "w", "h", "conf"} (text_recognition.h). An image without text gives [].
// Any other exit status means the image could not be read or recognised. The caller sets
// OMP_THREAD_LIMIT=1: OpenMP reads it only while libtesseract loads, before main.

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

#include "host/ocr/text_recognition.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: brimgorn-ocr PATH\n");
    return 2;
  }
  const QString path = QFile::decodeName(argv[1]);
  QCoreApplication application(argc, argv);

  const QImage image = brimgorn::host::ocr::loadImage(path);
  if (image.isNull()) {
    std::fprintf(stderr, "brimgorn-ocr: the image cannot be read\n");
    return 1;
  }
  const auto lines = brimgorn::host::ocr::recognize(image);
  if (!lines) {
    std::fprintf(stderr, "brimgorn-ocr: %s\n", qUtf8Printable(lines.error()));
    return 3;
  }
  QJsonArray out;
  for (const brimgorn::host::ocr::RecognizedLine &line : *lines) {
    out.append(QJsonObject{{QStringLiteral("text"), line.text},
                           {QStringLiteral("x"), line.x},
                           {QStringLiteral("y"), line.y},
                           {QStringLiteral("w"), line.w},
                           {QStringLiteral("h"), line.h},
                           {QStringLiteral("conf"), line.conf}});
  }
  const QByteArray json = QJsonDocument(out).toJson(QJsonDocument::Compact);
  if (std::fwrite(json.constData(), 1, size_t(json.size()), stdout) != size_t(json.size()) ||
      std::fflush(stdout) != 0) {
    return 4;
  }
  return 0;
}
