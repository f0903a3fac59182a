// test_server: the protocol test server as a program, for end-to-end runs under Xvfb. Prints
// its URL on the first line of standard output, then serves until standard input closes or its
// cap (seconds, the first argument, 600 unless given) has passed. What it would have e-mailed
// goes to standard output as it is sent, one line a code: "code <address> <six digits>" (the
// address percent-encoded but for "@" and "+"), so a program instance in another process can register against it.
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QUrl>

#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "tests/support/test_server.h"

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  std::chrono::milliseconds cap = std::chrono::minutes(10);
  if (argc > 1) {
    bool valid = false;
    const double seconds = QString::fromLocal8Bit(argv[1]).toDouble(&valid);
    if (!valid || seconds <= 0) {
      std::fprintf(stderr, "usage: test_server [cap in seconds]\n");
      return 2;
    }
    cap = std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
  }
  brimgorn::testing::TestServer server({.cap = cap});
  server.setOnStopped([] { QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); });
  std::printf("%s\n", server.url().toString().toUtf8().constData());
  std::fflush(stdout);
  // The address comes from a client: percent-encoded, a space or line break in it cannot make a
  // line of its own.
  server.setOnCode([](const QString &email, const QString &code) {
    std::printf("code %s %s\n", QUrl::toPercentEncoding(email, "@+").constData(), code.toUtf8().constData());
    std::fflush(stdout);
  });

  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
    char buffer[256];
    if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
      input.setEnabled(false);
      QCoreApplication::quit();
    }
  });
  return QCoreApplication::exec();
}
