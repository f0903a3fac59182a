// Helpers for the host's tests: a copy of brimgorn in a private folder, with or without the test
// interface layer beside it, and a wait on the event loop.
#pragma once

#include <QString>

#include <functional>

#include "tests/support/qt_printers.h"
#include "tests/support/temp_dir.h"

namespace brimgorn::testing {

class StagedProgram {
 public:
  enum class App { Beside, Missing };
  explicit StagedProgram(App app);

  QString folder() const;
  QString program() const;
  // Somewhere to put other files (a working directory, settings) outside the program's folder.
  QString scratch(const QString &name) const;

 private:
  gornbrim::testing::TempDir _dir;
};

// Copies the test interface layer as `folder`/libApp.so.
void placeTestApp(const QString &folder);

// Runs the event loop until `done` holds or `timeoutMs` passes; answers `done()`.
bool waitFor(const std::function<bool()> &done, int timeoutMs = 5000);

}  // namespace brimgorn::testing
