// The fixture of the day plan's screen tests: the real core on a temp store with the local time
// at UTC+7 (a rule, so no zone data of the machine is read), the clock on Monday 6 May 2024
// 09:00, pages under a navigator; and a device calendar that is granted (this platform has none).
#pragma once

#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

#include <gtest/gtest.h>

#include <memory>

#include "app/src/core/testing/forwarding_api.h"
#include "app/src/services/device_calendar.h"
#include "app/src/ui/desktop/wide.h"
#include "app/src/ui/plan/day_blocks_page.h"
#include "app/src/ui/plan/day_plan_page.h"
#include "app/src/ui/plan/occurrence_drag.h"
#include "app/src/ui/tasks/row/tasks_test_support.h"
#include "tests/support/local_zone.h"

namespace brimgorn::plan::testing_support {

using bridge::DueDto;
using bridge::TaskDto;
using bridge::TaskEditDto;

inline const DueDto kToday{"2024-05-06", std::nullopt, std::nullopt};

// A device calendar that is granted and holds the given events.
class GrantedCalendar final : public DeviceCalendarBackend {
 public:
  explicit GrantedCalendar(QList<DeviceEvent> events) : _events(std::move(events)) {}
  state::Future<CalendarAccess> access() override {
    return state::Future<CalendarAccess>::ready(CalendarAccess::granted);
  }
  state::Future<QList<DeviceEvent>> events(QDateTime, QDateTime) override {
    return state::Future<QList<DeviceEvent>>::ready(_events);
  }

 private:
  QList<DeviceEvent> _events;
};

// The core's facade with a failing overdue read.
class NoOverdue final : public testing::ForwardingApi {
 public:
  state::Future<QList<TaskDto>> getOverdue(const QString &) override {
    return state::Future<QList<TaskDto>>::failed(std::make_exception_ptr(std::runtime_error("read failed")));
  }
};

// The local time is set before anything reads it.
struct LocalTimeFirst {
  testing::ScopedLocalZone zone{"<+07>-7"};
};

// The real core on a temp store in UTC+7, the clock on Monday 6 May 2024 09:00.
class DayPlanScreen : private LocalTimeFirst, public tasks::testing_support::TasksOnCore {
 public:
  explicit DayPlanScreen(std::vector<state::Override> extra = {}) : TasksOnCore(std::move(extra)) {}

  // The page on a home page of its own (or pushed over one), in a wide pane with the tasks slot
  // when asked, or in the desktop frame.
  enum class Frame { plain, pane, desktop };
  DayPlanPage *open(bool push = false, Frame frame = Frame::plain) {
    auto *page = new DayPlanPage;
    QWidget *home = page;
    if (frame == Frame::pane) home = new desktop::WidePane(desktop::DetailSlot::tasks, page);
    if (frame == Frame::desktop)
      home = new desktop::WidePane(desktop::DetailSlot::tasks, new desktop::DesktopPlace(true, page));
    if (push) {
      delete navigator;
      navigator = new kit::Navigator(new QWidget);
      show(navigator);
      (void)navigator->push(page);
    } else {
      delete navigator;
      navigator = new kit::Navigator(home);
      show(navigator);
    }
    eventually([&] { return !find("plan-loading")->isVisible(); });
    settle();
    return page;
  }
  TaskDto due(const char *title, DueDto due, std::optional<QString> rrule = std::nullopt) {
    return make(title, TaskEditDto{.due = std::move(due), .rrule = std::move(rrule)});
  }
  QCheckBox *box(const QString &id) { return find<QCheckBox>("plan-" + id + "/plan-box"); }
  // Whether the task's row stands in the section ("plan-chosen", "plan-offered").
  bool under(const QString &section, const QString &id) {
    return find("plan-" + id)->parentWidget()->property("section").toString() == section;
  }
  QString subtitle(const QString &id) {
    return find<QLabel>("plan-" + id + "/" + (findOptional("plan-moves-" + id) ? "plan-moves-" + id : "plan-group"))
        ->text();
  }
  std::optional<DueDto> dueOf(const QString &id) { return read(id).due; }

  // The day's time axis on its own page (in a wide pane with the tasks slot when asked), once it
  // shows the day as the core has it now. The core answers reads and sends its change notices
  // from its own thread, so an empty event queue proves neither that the answer is in nor that the
  // day's occurrences (kept between pages) have heard of the test's last write.
  DayBlocksPage *openBlocks(bool pane = false) {
    auto *page = new DayBlocksPage;
    delete navigator;
    navigator =
        new kit::Navigator(pane ? static_cast<QWidget *>(new desktop::WidePane(desktop::DetailSlot::tasks, page))
                                : static_cast<QWidget *>(page));
    show(navigator);
    const QString day = container->read(currentDayProvider);
    const QList<bridge::OccurrenceDto> now = testing::await(bridge::app::getOccurrences(day, day));
    EXPECT_TRUE(eventually([&] {
      const auto shown = container->read(providers::occurrencesProvider(providers::OccurrencesKey{day, day}));
      return shown.hasValue() && !shown.isLoading() && shown.value() == now &&
             container->read(device_calendar::deviceEventsProvider(device_calendar::DayRange{day, day})).hasValue();
    })) << "the page did not read the day";
    settle();
    return page;
  }
  // Today's occurrence of the task, as the core lists it.
  bridge::OccurrenceDto occurrence(const QString &taskId) {
    const QList<bridge::OccurrenceDto> all = testing::await(bridge::app::getOccurrences("2024-05-06", "2024-05-06"));
    for (const bridge::OccurrenceDto &o : all) {
      if (o.taskId == taskId) return o;
    }
    ADD_FAILURE() << "no occurrence of " << taskId.toStdString();
    return {};
  }
  // A drop on the axis with the pointer at `y` and the image held at `hotSpot`.
  void drop(const bridge::OccurrenceDto &o, int y, QPoint hotSpot = {}) {
    std::unique_ptr<QMimeData> mime(OccurrenceDrag{o, hotSpot}.toMime());
    QWidget *axis = find("blocks-axis");
    QDragEnterEvent enter(QPoint(100, y), Qt::MoveAction, mime.get(), Qt::LeftButton, {});
    QApplication::sendEvent(axis, &enter);
    QDropEvent drop(QPointF(100, y), Qt::MoveAction, mime.get(), Qt::LeftButton, {});
    QApplication::sendEvent(axis, &drop);
  }
};

}  // namespace brimgorn::plan::testing_support
