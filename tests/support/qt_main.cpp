// main() of Qt test programs: a QApplication on the offscreen platform, with a fixed style and
// a font that has the Vietnamese glyphs, so runs look the same on every machine.
#include <QApplication>
#include <QFont>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication::setStyle("Fusion");
  QApplication app(argc, argv);
  QApplication::setFont(QFont("Noto Sans", 10));
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
