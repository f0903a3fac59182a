// Preferences for one test: while it lives, QSettings() reads and writes a private folder that
// is removed at the end, so tests neither see nor touch the user's preferences, nor each
// other's.
#pragma once

#include <QString>

#include "tests/support/temp_dir.h"

namespace brimgorn::testing {

class TempSettings {
 public:
  TempSettings();
  ~TempSettings();
  TempSettings(const TempSettings &) = delete;
  TempSettings &operator=(const TempSettings &) = delete;

 private:
  gornbrim::testing::TempDir _dir;
  QString _organization;
  QString _application;
};

}  // namespace brimgorn::testing
