// The host of the app lock: while locked it keeps its child off stage and shows the lock screen
// over it. In this build a stand-in: it shows its child unchanged and does nothing else.
#pragma once

#include "app/src/ui/kit/child_host.h"

namespace brimgorn {

class LockGate : public kit::ChildHost {
  Q_OBJECT

 public:
  explicit LockGate(QWidget *child, QWidget *parent = nullptr) : ChildHost(child, parent) {}
};

}  // namespace brimgorn
