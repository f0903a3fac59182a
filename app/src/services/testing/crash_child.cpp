// A program that dies of an uncaught exception with the crash log on, for the crash-report test.
// Its one argument is the folder its preferences live in.
#include <QCoreApplication>
#include <QSettings>

#include <stdexcept>

#include "app/src/services/crash_reports.h"

namespace {

[[noreturn]] __attribute__((noinline)) void failWithTitle() {
  throw std::runtime_error("could not save the task \"Call Anna about the flat\"");
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) return 2;
  QCoreApplication app(argc, argv);
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromLocal8Bit(argv[1]));
  QCoreApplication::setOrganizationName(QStringLiteral("brimgorn-test"));
  QCoreApplication::setApplicationName(QStringLiteral("brimgorn-test"));
  static brimgorn::CrashReports reports;
  brimgorn::CrashReports::install(reports);
  failWithTitle();
}
