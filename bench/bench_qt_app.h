// The one QApplication of a benchmark program that draws widgets: offscreen, in the light theme.
#pragma once

#include <QApplication>
#include <QByteArray>

#include "app/src/ui/theme/lantern.h"

namespace brimgorn::bench {

// Made on the first call; `name` is the program's name.
inline QApplication &qtApplication(const char *name) {
  static int argc = 1;
  static QByteArray program(name);
  static char *argv[] = {program.data(), nullptr};
  static QApplication *app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    auto *made = new QApplication(argc, argv);
    theme::lantern::applyTheme(theme::lantern::lanternTheme(theme::Brightness::light));
    return made;
  }();
  return *app;
}

}  // namespace brimgorn::bench
