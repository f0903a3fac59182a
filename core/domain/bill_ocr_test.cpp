// The receipt as Linux reads it: the example receipt drawn at test time on an A4 page at 150 dpi,
// upright and turned, read by the real text-recognition helper as the host runs it, its lines
// handed to the parser. Tesseract reads quantity and unit price as one box, heights vary, and
// headers and names may lose a diacritic; the draft must come out all the same.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "core/domain/bill.h"
#include "core/domain/testdata/example_receipt.h"
#include "tests/support/host/receipt.h"
#include "tests/support/programs.h"
#include "tests/support/temp_dir.h"

namespace gornbrim::bill {

namespace bill_ocr_test {

using brimgorn::testing::PlacedText;

// The example receipt's lines as texts to draw.
QList<PlacedText> example_page() {
  QList<PlacedText> out;
  for (const testdata::ExampleLine &line : testdata::example_receipt) {
    out.append({QString::fromUtf8(line.text.data(), qsizetype(line.text.size())), line.x, line.y, line.w,
                testdata::example_height});
  }
  return out;
}

// Why the helper cannot run here, or nothing.
std::optional<std::string> helper_missing() {
  if (!QFile::exists(QStringLiteral(GB_OCR_PATH))) return std::string("brimgorn-ocr is not built");
  return std::nullopt;
}

// The helper's lines for one image file, run as the host runs it (one OpenMP thread, no input).
std::vector<OcrLine> recognise(const QString &path) {
  QProcess helper;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
  helper.setProcessEnvironment(environment);
  helper.setStandardInputFile(QProcess::nullDevice());
  helper.start(QStringLiteral(GB_OCR_PATH), {path});
  EXPECT_TRUE(helper.waitForFinished(120'000));
  EXPECT_EQ(helper.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
  std::vector<OcrLine> lines;
  for (const QJsonValue &value : QJsonDocument::fromJson(helper.readAllStandardOutput()).array()) {
    const QJsonObject line = value.toObject();
    lines.push_back({line.value("text").toString().toStdString(), line.value("x").toDouble(),
                     line.value("y").toDouble(), line.value("w").toDouble(), line.value("h").toDouble(),
                     static_cast<float>(line.value("conf").toDouble())});
  }
  return lines;
}

TEST(BillOcr, TheExampleReceiptReadByTesseractGivesItsDraft) {
  GB_SKIP_WITHOUT(helper_missing());
  testing::TempDir dir;
  for (double degrees : {0.0, 1.5}) {
    SCOPED_TRACE(degrees);
    const QImage page = brimgorn::testing::drawPlacedTexts(example_page(), QSize(1240, 1754), degrees);
    const QString path = QString::fromStdString((dir.path() / "receipt.png").string());
    ASSERT_TRUE(page.save(path));
    const std::vector<OcrLine> lines = recognise(path);
    std::string read;
    for (const OcrLine &line : lines) {
      read += line.text + " @ " + std::to_string(line.x) + "," + std::to_string(line.y) + " " + std::to_string(line.w) +
              "x" + std::to_string(line.h) + "\n";
    }
    SCOPED_TRACE(read);
    // Tesseract may drop a diacritic of a name (it reads "Bạc xiu" here): names are compared as the
    // parser matches receipt text, folded.
    BillDraft draft = parse_bill(lines), expected = testdata::example_draft();
    for (BillDraft *folded : {&draft, &expected}) {
      for (BillItem &item : folded->items) item.name = fold(item.name);
    }
    EXPECT_EQ(draft.items, expected.items);
    EXPECT_EQ(draft, expected);
  }
}

}  // namespace bill_ocr_test
}  // namespace gornbrim::bill
