// The host of reminder notifications, rescheduled when the data, the habit reminder times or
// the language change, and on resume. In this build a stand-in: it shows its child unchanged
// and does nothing else.
#pragma once

#include "app/src/ui/kit/child_host.h"

namespace brimgorn {

class ReminderScheduler : public kit::ChildHost {
  Q_OBJECT

 public:
  explicit ReminderScheduler(QWidget *child, QWidget *parent = nullptr) : ChildHost(child, parent) {}
};

}  // namespace brimgorn
