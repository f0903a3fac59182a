// The hosts that the home page puts around its shell. In this build a stand-in that shows its
// child unchanged: the coach-mark tips (enabled only while the tasks page shows). The choice of
// what to do with local data at sign-in is app/src/ui/account/local_data_choice.h; quick add's
// host is in app/src/ui/tasks/views/quick_add_host.h.
#pragma once

#include "app/src/ui/account/local_data_choice.h"
#include "app/src/ui/kit/child_host.h"

namespace brimgorn {

class TipHost : public kit::ChildHost {
  Q_OBJECT

 public:
  explicit TipHost(QWidget *child, QWidget *parent = nullptr) : ChildHost(child, parent) {}
  bool enabled() const { return _enabled; }
  void setEnabled(bool enabled) { _enabled = enabled; }

 private:
  bool _enabled = true;
};

}  // namespace brimgorn
