// The hosts that the home page puts around its shell. In this build a stand-in that shows its
// child unchanged: the choice of what to do with local data at sign-in. The coach-mark tips'
// host is TipHost (app/src/ui/onboarding/coach_marks.h), quick add's is in
// app/src/ui/tasks/views/quick_add_host.h.
#pragma once

#include "app/src/ui/kit/child_host.h"

namespace brimgorn {

class LocalDataChoiceHost : public kit::ChildHost {
  Q_OBJECT

 public:
  explicit LocalDataChoiceHost(QWidget *child, QWidget *parent = nullptr) : ChildHost(child, parent) {}
};

}  // namespace brimgorn
