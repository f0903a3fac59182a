// The groups service: texts for its notifications, its periodic sync, a quiet sync. The groups
// feature is not in this build (it is off): the stand-in keeps the texts' language and counts the
// calls, and syncs nothing.
#pragma once

#include <QString>

namespace brimgorn {

class GroupsService {
 public:
  struct Counts {
    int enabled = 0, disabled = 0, quietSyncs = 0;
  };
  static void texts(const QString &locale) { language() = locale; }
  static void setEnabled(bool on) { ++(on ? counts().enabled : counts().disabled); }
  static void syncQuietly() { ++counts().quietSyncs; }

  static QString &language() {
    static QString locale;
    return locale;
  }
  static Counts &counts() {
    static Counts c;
    return c;
  }
};

}  // namespace brimgorn
