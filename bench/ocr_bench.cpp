// Text recognition of a receipt as the interface layer asks for it: one "read" on the host's
// channel, which starts the helper program, loads Tesseract's Vietnamese and English models,
// recognises a 2048-pixel receipt of 40 lines and answers. Target: under 2 s.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QVariantMap>

#include <optional>

#include "host/bill_ocr.h"
#include "host/local_channel_hub.h"
#include "tests/support/host/receipt.h"
#include "tests/support/temp_dir.h"

static void BM_ReadReceiptOf40Lines(benchmark::State &state) {
  const gornbrim::testing::TempDir dir;
  const QString path = QString::fromStdString((dir / "receipt.png").string());
  {
    // 30-pixel text gives 2040 pixels; the paper goes on to 2048.
    const auto receipt = brimgorn::testing::drawReceipt(brimgorn::testing::receiptLines(40, true), 1152, 30);
    QImage paper(receipt.image.width(), 2048, QImage::Format_RGB32);
    paper.fill(Qt::white);
    QPainter(&paper).drawImage(0, 0, receipt.image);
    if (!paper.save(path)) {
      state.SkipWithError("cannot write the receipt");
      return;
    }
  }
  brimgorn::host::LocalChannelHub hub;
  brimgorn::host::BillOcr::install(hub.host(), GB_OCR_PATH);
  qsizetype lines = 0;
  for (auto _ : state) {
    std::optional<brimgorn::ChannelReply> reply;
    hub.app().invokeMethod(brimgorn::host::BillOcr::kChannel, "read", QVariantMap{{"path", path}},
                           [&reply](const brimgorn::ChannelReply &r) { reply = r; });
    while (!reply) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!reply->isSuccess()) {
      state.SkipWithError("the read failed");
      return;
    }
    lines = reply->value().toList().size();
  }
  state.counters["lines"] = double(lines);
}
// The work is in the helper's process: wall-clock time is what counts.
BENCHMARK(BM_ReadReceiptOf40Lines)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
