// The main of end-to-end test programs: their tests run in one QApplication on a private X display
// (XSession, 1920 × 1055, with openbox) with a private session bus and runtime folder, which the
// programs they start inherit.
#pragma once

#include "tests/support/x_session.h"

namespace brimgorn::testing {

// `desktop` points at the display while the tests run. Answers the program's exit code.
int runTestsOnPrivateDesktop(int argc, char **argv, XSession *&desktop);

}  // namespace brimgorn::testing
