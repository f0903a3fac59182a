// The main of end-to-end test programs: their tests run in one QApplication on a private X display
// (XSession, 1920 × 1055, with openbox) with a private session bus and runtime folder, which the
// programs they start inherit. The bus can start the system's services, or none (so that nothing
// serves a name but what a test starts).
#pragma once

#include "tests/support/x_session.h"

namespace brimgorn::testing {

// `desktop` points at the display while the tests run. Answers the program's exit code.
int runTestsOnPrivateDesktop(int argc, char **argv, XSession *&desktop,
                             SessionBus::Services services = SessionBus::Services::standard);

}  // namespace brimgorn::testing
