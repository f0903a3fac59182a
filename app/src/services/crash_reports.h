// Opt-in crash reports: hooks in front of the toolkit's and the platform's error handlers that
// record what escapes. In this build a stand-in: install() does nothing.
#pragma once

namespace brimgorn {

class CrashReports {
 public:
  static void install() {}
};

}  // namespace brimgorn
