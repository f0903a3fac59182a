/*
 * Lights one task's lantern by chaining writes: the earlier lantern is put out, then a single edit
 * sets the new day and, if needed, the moved due. What the chain needs is gathered from the view
 * beforehand, because the answers arrive later.
 */
#include "app/src/ui/tasks/detail/world_marks.h"

#include <QPointer>

#include "app/l10n/app_localizations.h"
#include "app/l10n/texts/task_detail.h"
#include "app/src/bridge/operations.h"
#include "app/src/core/dates.h"
#include "app/src/state/container.h"
#include "app/src/ui/actions/actions.h"
#include "app/src/ui/actions/states.h"
#include "app/src/ui/desktop/world_services.h"

namespace brimgorn {
namespace {

state::Future<void> edited(const QString &taskId, const bridge::TaskEditDto &edit) {
  return bridge::app::updateTask(taskId, edit).then([](const bridge::TaskDto &) {});
}

}  // namespace

namespace lantern {

state::Future<bool> lightLanternToday(QWidget *view, const bridge::TaskDto &task) {
  state::Container *container = state::Container::of(view);
  if (!container) return state::Future<bool>::ready(false);
  std::shared_ptr<WorldNotifier> world = container->notifier(worldProvider);
  const std::optional<QString> before = container->read(worldProvider).lanternTask;
  const QDateTime now = container->read(morningClockProvider)();
  const std::optional<dates::LanternDue> moved = dates::lanternDue(task, now);
  bridge::TaskEditDto edit;
  edit.lantern = dates::isoDate(now.date());
  if (moved) edit.due = moved->due;
  // The host may be gone by the time the writes finish, so it is held weakly and checked before
  // the notice.
  QPointer<kit::NoticeHost> host = kit::NoticeHost::of(view);
  const l10n::AppLocalizations *l = &l10n::AppLocalizations::of(view);
  const QString id = task.id;
  const std::optional<bridge::DueDto> earlier = task.due;
  return actions::run(view,
                      [=]() -> state::Future<void> {
                        // Lighting the task that is already lit skips the unlighting.
                        const state::Future<void> unlit =
                            before && *before != id ? world->unlightLantern(*before) : state::Future<void>::ready();
                        return unlit.then([=] { return edited(id, edit); });
                      })
      .then([=](const std::optional<bool> &lit) {
        // No value means the write failed, so no move is announced.
        if (!lit) return false;
        if (moved && host) {
          const l10n::TaskDetailTexts &t = l10n::TaskDetailTexts::of(*l);
          states::showUndo(host, *l, moved->timeDropped ? t.movedToTodayPastTime : t.movedToToday, [=] {
            // Only the due is set here, so Undo leaves the lantern lit.
            bridge::TaskEditDto back;
            back.due = earlier;
            return edited(id, back);
          });
        }
        return true;
      });
}

}  // namespace lantern

}  // namespace brimgorn
