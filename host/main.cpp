// brimgorn: the host program. It owns the application and the main window, and starts the
// interface layer (libApp.so, beside this executable) with the channel hub and the window.

#include <QApplication>
#include <QSettings>

#include <cstdio>

#include "host/app_delegate.h"
#include "host/local_channel_hub.h"
#include "host/quit_signals.h"
#include "host/reopen_service.h"

namespace {

int fail(const QString &why) {
  std::fprintf(stderr, "brimgorn: %s\n", qUtf8Printable(why));
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  // Made before the application, so every object of the interface layer that the application
  // owns still finds the hub when it goes.
  brimgorn::host::LocalChannelHub hub;

  QApplication application(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("brimgorn"));
  QCoreApplication::setApplicationName(QStringLiteral("brimgorn"));

  brimgorn::host::ReopenService reopenService;
  auto claim = reopenService.claim();
  if (!claim) return fail(claim.error());
  if (*claim == brimgorn::host::ReopenService::Claim::Forwarded) return 0;

  QSettings settings;
  brimgorn::host::AppDelegate delegate(hub, settings);
  QObject::connect(&reopenService, &brimgorn::host::ReopenService::reopenRequested, [&delegate] { delegate.reopen(); });
  if (!brimgorn::host::quitOnTerminationSignals()) return fail(QStringLiteral("cannot watch the termination signals"));

  auto started = delegate.start(QCoreApplication::applicationDirPath());
  if (!started) return fail(started.error());
  return application.exec();
}
