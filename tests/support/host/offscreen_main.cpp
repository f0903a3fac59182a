// The host's in-process tests run in one QApplication on the offscreen platform, given two
// screens: "wide" (1920 x 1055 at the origin) and "small" (1024 x 700 to its right).

#include <QApplication>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const auto screens = gornbrim::testing::source_path("tests/support/host/offscreen_screens.json");
  qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + screens.c_str());
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
