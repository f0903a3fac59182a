/*
 * Brings up the display and the bus, copies their addresses into this process's environment, and
 * only then creates the application and runs the tests.
 */
#include "tests/support/host/desktop_main.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/temp_dir.h"

namespace brimgorn::testing {

int runTestsOnPrivateDesktop(int argc, char **argv, XSession *&desktop, SessionBus::Services services) {
  ::testing::InitGoogleTest(&argc, argv);
  XSession session(QSize(1920, 1055));
  if (!session.error().isEmpty()) {
    std::fprintf(stderr, "no X display for the test: %s\n", qUtf8Printable(session.error()));
    return 1;
  }
  SessionBus bus(services);
  if (bus.address().isEmpty()) {
    std::fprintf(stderr, "no session bus for the test\n");
    return 1;
  }
  // Starts empty, so the loop below sets only the variables the session adds.
  QProcessEnvironment environment;
  session.addTo(environment);
  for (const QString &name : environment.keys()) qputenv(qPrintable(name), environment.value(name).toLocal8Bit());
  qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toLocal8Bit());
  // Nothing of this run in a folder that another run shares; the programs it starts inherit it.
  const gornbrim::testing::TempDir runtime;
  qputenv("XDG_RUNTIME_DIR", runtime.path().c_str());
  qputenv("QT_QPA_PLATFORM", "xcb");
  desktop = &session;
  // Qt picks its platform and display here, so the environment must be complete by now. Declared
  // last, it is destroyed first, while the display, bus and runtime folder still exist.
  QApplication application(argc, argv);
  const int result = RUN_ALL_TESTS();
  desktop = nullptr;
  return result;
}

}  // namespace brimgorn::testing
