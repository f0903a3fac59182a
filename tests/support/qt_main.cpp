// main() of Qt test programs: a QApplication on the offscreen platform, with a fixed style and
// a font that has the Vietnamese glyphs, so runs look the same on every machine.
#include <QApplication>
#include <QFont>
#include <QString>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

QtMessageHandler g_next = nullptr;

// The offscreen platform's notes about what it cannot do say nothing about the code under test.
void quietPlatform(QtMsgType type, const QMessageLogContext &context, const QString &message) {
  if (message == QLatin1String("This plugin does not support propagateSizeHints()") ||
      message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) {
    return;
  }
  g_next(type, context, message);
}

}  // namespace

int main(int argc, char **argv) {
  g_next = qInstallMessageHandler(quietPlatform);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication::setStyle("Fusion");
  QApplication app(argc, argv);
  QApplication::setFont(QFont("Noto Sans", 10));
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
