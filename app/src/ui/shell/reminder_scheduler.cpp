#include "app/src/ui/shell/reminder_scheduler.h"

#include <memory>
#include <optional>
#include <utility>

#include "app/src/core/language.h"
#include "app/src/core/providers.h"
#include "app/src/services/app_services.h"
#include "app/src/state/follow.h"

namespace brimgorn {
namespace {

constexpr std::chrono::milliseconds kPassDelay = std::chrono::seconds(1);

}  // namespace

ReminderScheduler::ReminderScheduler(QWidget *child, state::Container &container, ReminderSchedulerSetup setup,
                                     QWidget *parent)
    : ChildHost(child, parent),
      _setup(std::move(setup)),
      _reminders(_setup.reminders != nullptr ? _setup.reminders
                                             : container.read(appServicesProvider)->reminders.get()) {
  if (!_setup.refreshWidget) {
    _setup.refreshWidget = [services = container.read(appServicesProvider)] {
      if (services->sync) services->sync->session().homeWidget.refresh();
    };
  }
  if (_setup.lifecycle != nullptr) {
    _lifecycleWatch = QObject::connect(_setup.lifecycle, &AppLifecycle::reported, this, [this](LifecycleState state) {
      if (state == LifecycleState::resumed) schedule();
    });
  }
  schedule();
  auto world = [this](const std::optional<bool> &on) {
    if (on) _reminders->setVevara(*on).recover([](std::exception_ptr) {});
  };
  _worldWatch = container.listen(notifications::reminderWorldProvider, world);
  world(container.read(notifications::reminderWorldProvider));
  // A pass after whatever affects reminders changes: tasks, settings, the world's habits, the
  // language.
  auto first = std::make_shared<bool>(true);
  state::follow(this, container, [this, first](state::Ref ref) {
    const bool habits = !ref.watch(notifications::habitRemindersProvider).empty();
    ref.watch(providers::dataVersionProvider.select(
        [habits](const providers::DataVersion &v) { return v.tasks() + v.settings() + (habits ? v.world() : 0); }));
    ref.watch(language::languageProvider);
    if (!std::exchange(*first, false)) schedule();
  });
}

ReminderScheduler::~ReminderScheduler() {
  // The watchers first: one that reacts while it is disposed of could otherwise start a timer
  // that outlives this view. (The follower, a child, goes after; its build runs only from the
  // event loop.)
  _worldWatch.cancel();
  QObject::disconnect(_lifecycleWatch);
  _timer.cancel();
}

void ReminderScheduler::schedule() {
  _timer = _setup.clock->after(kPassDelay, [this] {
    // Failures wait for the next trigger.
    try {
      _reminders->reschedule().recover([](std::exception_ptr) {});
    } catch (...) {
    }
    try {
      _setup.refreshWidget();
    } catch (...) {
    }
  });
}

}  // namespace brimgorn
