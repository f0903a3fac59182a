// The groups service: texts for its notifications, its periodic sync, a quiet sync. The groups
// feature is not in this build (it is off): the stand-in keeps the texts' language and counts the
// calls, and syncs nothing. The screens use the one AppServices owns. Event-loop thread only.
#pragma once

#include <QString>

namespace brimgorn {

class GroupsService {
 public:
  struct Counts {
    int enabled = 0, disabled = 0, quietSyncs = 0;
  };
  void texts(const QString &locale) { _language = locale; }
  void setEnabled(bool on) { ++(on ? _counts.enabled : _counts.disabled); }
  void syncQuietly() { ++_counts.quietSyncs; }

  const QString &language() const { return _language; }
  const Counts &counts() const { return _counts; }

 private:
  QString _language;
  Counts _counts;
};

}  // namespace brimgorn
