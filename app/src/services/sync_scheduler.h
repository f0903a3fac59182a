// The host of the background sync of a signed-in account: after start, every 300 s, after local
// changes, on resume. In this build a stand-in: it shows its child unchanged and does nothing
// else.
#pragma once

#include "app/src/ui/kit/child_host.h"

namespace brimgorn {

class SyncScheduler : public kit::ChildHost {
  Q_OBJECT

 public:
  explicit SyncScheduler(QWidget *child, QWidget *parent = nullptr) : ChildHost(child, parent) {}
};

}  // namespace brimgorn
