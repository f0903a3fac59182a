// The one QApplication of a benchmark program that draws widgets: offscreen, in the light theme.
#pragma once

#include <QApplication>
#include <QByteArray>

#include "app/src/ui/theme/lantern.h"

namespace brimgorn::bench {

// The offscreen platform says on every window that it cannot pass size hints on; the rest of
// Qt's messages go where they would.
inline QtMessageHandler &standardQtHandler() {
  static QtMessageHandler handler = nullptr;
  return handler;
}
inline void quietOffscreen(QtMsgType type, const QMessageLogContext &context, const QString &message) {
  if (message.contains(QStringLiteral("propagateSizeHints"))) return;
  if (standardQtHandler()) standardQtHandler()(type, context, message);
}

// Made on the first call; `name` is the program's name.
inline QApplication &qtApplication(const char *name) {
  static int argc = 1;
  static QByteArray program(name);
  static char *argv[] = {program.data(), nullptr};
  static QApplication *app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!standardQtHandler()) standardQtHandler() = qInstallMessageHandler(quietOffscreen);
    auto *made = new QApplication(argc, argv);
    theme::lantern::applyTheme(theme::lantern::lanternTheme(theme::Brightness::light));
    return made;
  }();
  return *app;
}

}  // namespace brimgorn::bench
