// The root's view element that keeps reminder notifications in step (app/src/services/
// notifications.h): a pass one second after anything that affects reminders changes, and on
// resume. Draws nothing of its own. Event-loop thread only.
#pragma once

#include <QMetaObject>

#include <functional>

#include "app/src/core/app_lifecycle.h"
#include "app/src/core/clock.h"
#include "app/src/services/notifications.h"
#include "app/src/state/container.h"
#include "app/src/ui/kit/child_host.h"

namespace brimgorn {

// What the scheduler works with; the app's defaults where empty.
struct ReminderSchedulerSetup {
  Clock *clock = &Clock::system();
  AppLifecycle *lifecycle = &AppLifecycle::shared();
  Reminders *reminders = nullptr;       // the container's services' own
  std::function<void()> refreshWidget;  // the container's services' HomeWidget::refresh
};

// The view element of the root between the lock gate and the sync scheduler: shows its child
// unchanged and runs passes while it is shown.
class ReminderScheduler : public kit::ChildHost {
  Q_OBJECT

 public:
  ReminderScheduler(QWidget *child, state::Container &container, ReminderSchedulerSetup setup = {},
                    QWidget *parent = nullptr);
  ~ReminderScheduler() override;

 private:
  // Replaces the pending pass by one a second from now.
  void schedule();

  ReminderSchedulerSetup _setup;
  Reminders *_reminders;
  Timer _timer;
  state::Subscription _worldWatch;
  QMetaObject::Connection _lifecycleWatch;
};

}  // namespace brimgorn
