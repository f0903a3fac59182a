/*
 * Runs task and list changes that can be taken back, and draws the sheet on which a snooze is
 * chosen. An operation takes the notice host from the view at the start, runs its change through
 * actions::run, and on success hands showUndo a closure holding the values that reverse it. Since
 * the view may be gone when a later step runs, continuations work with copies and guarded
 * pointers. The snooze path first waits for pickSnooze, whose rows answer with a choice as an int.
 * Writing several dues goes through writeDues, which serves the forward pass, the rollback after a
 * failure and the Undo.
 */
#include "app/src/ui/actions/states.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <memory>
#include <stdexcept>

#include "app/l10n/texts/actions.h"
#include "app/src/bridge/operations.h"
#include "app/src/core/providers.h"
#include "app/src/state/container.h"
#include "app/src/ui/actions/actions.h"
#include "app/src/ui/kit/bottom_sheet.h"
#include "app/src/ui/theme/lantern.h"
#include "app/src/ui/theme/sheet_row.h"
#include "app/src/world/celebrate.h"

namespace brimgorn::states {
namespace {

using bridge::SnoozeChoice;
using l10n::ActionsTexts;
using l10n::AppLocalizations;

// Turns a missing container into an exception, so callers can use the reference without a check.
// The operations that call it directly throw before they have a future to return;
// writeDuesWithUndo does its own lookup and gives a failed future instead.
state::Container &containerOf(const QWidget *view) {
  state::Container *container = state::Container::of(view);
  if (!container) throw std::logic_error("the view is under no state container");
  return *container;
}

// ---- the snooze sheet ----

enum class Glyph { hourglass, moonAndStars, sun, dateRange };

// A four-pointed star, for the night sky beside the moon.
void star(QPainterPath &path, QPointF c, double r) {
  // Starts at the top tip and goes clockwise through the right, bottom and left tips. With the
  // centre as control point each side bends inward, which makes the points sharp. For the centre
  // (19, 3.5) and r = 2.6 the tips are (19, 0.9), (21.6, 3.5), (19, 6.1) and (16.4, 3.5).
  path.moveTo(c.x(), c.y() - r);
  path.quadTo(c, QPointF(c.x() + r, c.y()));
  path.quadTo(c, QPointF(c.x(), c.y() + r));
  path.quadTo(c, QPointF(c.x() - r, c.y()));
  path.quadTo(c, QPointF(c.x(), c.y() - r));
}

// The row icons, outlined in a 24 × 24 box.
void drawGlyph(QPainter &p, Glyph glyph, const QColor &ink) {
  // The pen and brush set from here on stay on the painter after the call, so a caller that draws
  // more must set its own.
  QPen pen(ink, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  switch (glyph) {
    case Glyph::hourglass: {
      p.drawLine(QPointF(6, 3), QPointF(18, 3));
      p.drawLine(QPointF(6, 21), QPointF(18, 21));
      // Two separate curves that mirror each other about x = 12: 7 faces 17 and 11 faces 13, which
      // leaves a neck 2 units wide at y = 12.
      QPainterPath glass;
      glass.moveTo(7, 3);
      glass.cubicTo(7, 8, 11, 10, 11, 12);
      glass.cubicTo(11, 14, 7, 16, 7, 21);
      glass.moveTo(17, 3);
      glass.cubicTo(17, 8, 13, 10, 13, 12);
      glass.cubicTo(13, 14, 17, 16, 17, 21);
      p.drawPath(glass);
      // The sand that has run through.
      QPainterPath sand;
      // A heap with its base at y = 19.5. The control point at 15.5 pulls the crest halfway, to y
      // = 17.5.
      sand.moveTo(9, 19.5);
      sand.quadTo(12, 15.5, 15, 19.5);
      sand.closeSubpath();
      // The heap is filled without an outline; with the pen still set it would grow by half the
      // pen's width on each side.
      p.setBrush(ink);
      p.setPen(Qt::NoPen);
      p.drawPath(sand);
      break;
    }
    case Glyph::moonAndStars: {
      QPainterPath disc;
      disc.addEllipse(QPointF(11, 13), 8, 8);
      // Cutting this circle, which lies up and to the right of the disc, out of it leaves a
      // crescent open towards the stars.
      QPainterPath bite;
      bite.addEllipse(QPointF(16, 9), 6.5, 6.5);
      p.drawPath(disc.subtracted(bite));
      QPainterPath stars;
      star(stars, QPointF(19, 3.5), 2.6);
      star(stars, QPointF(21, 11), 1.8);
      // The stars are small, so they get a thinner line. The painter holds its own copy of the
      // pen, which is why it has to be set again.
      pen.setWidthF(1.2);
      p.setPen(pen);
      p.drawPath(stars);
      break;
    }
    case Glyph::sun: {
      p.drawEllipse(QPointF(12, 12), 4.2, 4.2);
      for (int i = 0; i < 8; ++i) {
        // Save and restore keep the turns from adding up: each ray is turned from the upright
        // position by 45 degrees times i. For i = 2 that is 90 degrees, and the ray runs from
        // (19.5, 12) to (22, 12).
        p.save();
        p.translate(12, 12);
        p.rotate(45.0 * i);
        p.drawLine(QPointF(0, -7.5), QPointF(0, -10));
        p.restore();
      }
      break;
    }
    case Glyph::dateRange: {
      p.drawRoundedRect(QRectF(3.5, 5, 17, 16), 2.2, 2.2);
      p.drawLine(QPointF(3.5, 9.5), QPointF(20.5, 9.5));
      p.drawLine(QPointF(8, 3), QPointF(8, 6.5));
      p.drawLine(QPointF(16, 3), QPointF(16, 6.5));
      // From here the shapes are filled dots, three in the upper row and two in the lower.
      p.setPen(Qt::NoPen);
      p.setBrush(ink);
      for (double x : {8.0, 12.0, 16.0}) p.drawEllipse(QPointF(x, 14), 1.2, 1.2);
      for (double x : {8.0, 12.0}) p.drawEllipse(QPointF(x, 17.5), 1.2, 1.2);
      break;
    }
  }
}

// Builds the title and one row per choice. The sheet does not exist yet at this point, so the rows
// share a pointer that pickSnooze fills in afterwards and look into it only when clicked.
QWidget *snoozeBody(const AppLocalizations &l, const std::shared_ptr<QPointer<kit::BottomSheet>> &sheet) {
  struct Row {
    SnoozeChoice choice;
    Glyph glyph;
    // A pointer to the member, not the text itself: the table is static and built once, while the
    // language is picked at each call.
    const QString ActionsTexts::*text;
  };
  static const Row rows[] = {
      {SnoozeChoice::hour, Glyph::hourglass, &ActionsTexts::snoozeHour},
      {SnoozeChoice::tonight, Glyph::moonAndStars, &ActionsTexts::snoozeTonight},
      {SnoozeChoice::tomorrow, Glyph::sun, &ActionsTexts::snoozeTomorrow},
      {SnoozeChoice::nextWeek, Glyph::dateRange, &ActionsTexts::snoozeNextWeek},
  };
  const ActionsTexts &t = ActionsTexts::of(l);
  auto *body = new QWidget;
  body->setObjectName("snooze-sheet");
  auto *column = new QVBoxLayout(body);
  column->setContentsMargins(0, 4, 0, 12);
  column->setSpacing(0);
  auto *title = new QLabel(t.snoozeUntil);
  title->setObjectName("snooze-title");
  title->setContentsMargins(24, 4, 24, 8);
  title->setFont(theme::lantern::lanternText(theme::Lantern::light()).titleMedium.font(title->font()));
  column->addWidget(title);
  for (const Row &row : rows) {
    // The glyph is captured by value, while the ink comes from the palette passed at painting
    // time, so the icon follows the palette in use.
    auto *button = new theme::SheetRow(
        [glyph = row.glyph](QPainter &p, const theme::Lantern &palette) { drawGlyph(p, glyph, palette.ink); },
        t.*row.text, 56, body);
    button->setObjectName("snooze." + bridge::name(row.choice));
    QObject::connect(button, &QAbstractButton::clicked, body, [sheet, choice = row.choice] {
      // The pointer is null before the sheet is set and again once it is destroyed; a click then
      // does nothing. The choice travels as an int in the variant, and pickSnooze casts it back.
      if (*sheet) (*sheet)->finish(QVariant::fromValue(static_cast<int>(choice)));
    });
    column->addWidget(button);
  }
  return body;
}

// Writes changes [from, to) one after another, each its `due` (or its `old` when `back`);
// stops at the first failure when asked, counting the writes that succeeded in `written`.
state::Future<void> writeDues(providers::DueWriter write, std::shared_ptr<const std::vector<DueChange>> changes,
                              bool back, std::size_t from, std::size_t to, bool stopAtFailure,
                              std::shared_ptr<std::size_t> written = nullptr) {
  // Ends the recursion, and also makes an empty range succeed without a write.
  if (from >= to) return state::Future<void>::ready();
  const DueChange &change = (*changes)[from];
  // A writer that throws instead of returning a future is turned into a failed future, so both
  // kinds of failure take the same path through the handler below.
  state::Future<void> one = [&] {
    try {
      return write(change.taskId, back ? change.old : change.due);
    } catch (...) {
      return state::Future<void>::failed(std::current_exception());
    }
  }();
  state::Promise<void> done;
  // Captures by value: the list, the writer and the promise must live until the write settles,
  // long after this call has returned.
  one.onSettled([=](const state::Future<void> &result) {
    // The changes after the failed one stay unwritten. Without stopAtFailure the error is dropped
    // here and the next change is tried.
    if (result.hasError() && stopAtFailure) {
      done.reject(result.error());
      return;
    }
    if (written && !result.hasError()) ++*written;
    // The next write starts inside the handler of this one, so two writes never overlap and the
    // order of the list is kept.
    writeDues(write, changes, back, from + 1, to, stopAtFailure, written)
        .onSettled([done](const state::Future<void> &rest) {
          if (rest.hasError()) {
            done.reject(rest.error());
          } else {
            done.resolve();
          }
        });
  });
  return done.future();
}

}  // namespace

// The texts are kept by address until the button is pressed, so `l` must outlive the notice. The
// host is held through a guarded pointer.
void showUndo(kit::NoticeHost *host, const AppLocalizations &l, const QString &text,
              std::function<state::Future<void>()> undo) {
  QPointer<kit::NoticeHost> guard(host);
  host->show(text, ActionsTexts::of(l).undo, [guard, table = &l, undo = std::move(undo)] {
    // Not awaited; a failure says so on this host rather than leaving the user believing the
    // change was taken back.
    (void)actions::run(guard.data(), *table, undo);
  });
}

state::Future<bool> deleteTaskWithUndo(QWidget *view, const QString &taskId, std::function<void()> then) {
  // Host, texts and deleter are fetched before the delete starts, because the continuation may run
  // when the view no longer exists.
  QPointer<kit::NoticeHost> host = kit::NoticeHost::of(view);
  const AppLocalizations *l = &AppLocalizations::of(view);
  const providers::TaskDeleter deleter = containerOf(view).read(providers::taskDeleterProvider);
  return actions::run(view, [deleter, taskId] { return deleter(taskId); })
      .then([host, l, then = std::move(then)](const std::optional<QList<QString>> &deleted) {
        // An empty optional means the delete failed and actions::run has already shown why.
        if (!deleted) return false;
        // This callback may close the view, so nothing after it touches the view.
        if (then) then();
        if (host) {
          // The ids the deleter returned are copied into the closure, since Undo may be pressed
          // much later.
          showUndo(host, *l, ActionsTexts::of(*l).taskDeleted, [ids = *deleted] { return bridge::app::restore(ids); });
        }
        return true;
      });
}

state::Future<void> toggleTaskWithUndo(QWidget *view, const bridge::TaskDto &task) {
  QPointer<kit::NoticeHost> host = kit::NoticeHost::of(view);
  const AppLocalizations *l = &AppLocalizations::of(view);
  // `done` is the state to write and `was` the one Undo writes back. Both come from the task
  // passed in, not from a fresh read.
  const bool done = !task.done;
  const bool was = task.done;
  const QString id = task.id;
  // A plain pointer used after the wait, so the container must outlive the operation.
  state::Container *container = &containerOf(view);
  const providers::TaskCompleter completer = container->read(providers::taskCompleterProvider);
  QPointer<QWidget> guard(view);
  // The celebration swallows its own failures; whatever it does, the toggle goes on.
  const state::Future<void> celebrated =
      done ? celebrateTask(view, task).recover([](std::exception_ptr) {}) : state::Future<void>::ready();
  return celebrated.then([=]() -> state::Future<void> {
    // A view that closed during the celebration leaves the task as it was.
    if (done && !guard) return state::Future<void>::ready();
    return actions::run(guard.data(), [=] { return completer(id, done); })
        .then([=](const std::optional<bool> &changed) {
          if (!changed) return;
          // Comes before the host check, so it happens even when there is no host left to show the
          // notice.
          if (done) lightAfterTick(*container);
          if (!host) return;
          const ActionsTexts &t = ActionsTexts::of(*l);
          showUndo(host, *l, done ? t.markedDone : t.markedNotDone, [=] { return completer(id, was); });
        });
  });
}

state::Future<bool> snoozeTaskWithUndo(QWidget *view, const bridge::TaskDto &task) {
  QPointer<kit::NoticeHost> host = kit::NoticeHost::of(view);
  QPointer<QWidget> guard(view);
  const QString id = task.id;
  // Copied before the sheet opens. An empty value is meaningful: Undo passes it to the writer to
  // clear the due.
  const std::optional<bridge::DueDto> earlier = task.due;
  return pickSnooze(view).then([=](const std::optional<SnoozeChoice> &choice) -> state::Future<bool> {
    // Dismissing the sheet and losing the view both end here with false, before anything is
    // computed or written.
    if (!choice || !guard) return state::Future<bool>::ready(false);
    const AppLocalizations *l = &AppLocalizations::of(guard);
    state::Container &container = containerOf(guard);
    const providers::DueWriter writer = container.read(providers::dueWriterProvider);
    const providers::SnoozedDue snoozed = container.read(providers::snoozedDueProvider);
    const SnoozeChoice picked = *choice;
    return actions::run(guard.data(),
                        [=] {
                          // Computing the new due and writing it form a single action, so a
                          // failure in either step gives one notice and no Undo.
                          return snoozed(picked, earlier).then([=](const bridge::DueDto &due) {
                            return writer(id, due).then([] { return true; });
                          });
                        })
        .then([=](const std::optional<bool> &snoozedNow) {
          if (!snoozedNow.value_or(false)) return false;
          if (host) showUndo(host, *l, ActionsTexts::of(*l).snoozed, [=] { return writer(id, earlier); });
          return true;
        });
  });
}

state::Future<std::optional<SnoozeChoice>> pickSnooze(QWidget *view) {
  // The rows answer through the sheet, which is made around them.
  auto sheet = std::make_shared<QPointer<kit::BottomSheet>>();
  // The body has to come first because the sheet is opened around it; the shared pointer is still
  // empty while the rows are made.
  QWidget *body = snoozeBody(AppLocalizations::of(view), sheet);
  *sheet = kit::BottomSheet::open(view, body);
  return kit::answerOf(*sheet).then([](const std::optional<QVariant> &answer) {
    return answer ? std::optional<SnoozeChoice>(static_cast<SnoozeChoice>(answer->toInt())) : std::nullopt;
  });
}

state::Future<void> deleteListWithUndo(QWidget *view, const bridge::ListDto &list) {
  QPointer<kit::NoticeHost> host = kit::NoticeHost::of(view);
  const AppLocalizations *l = &AppLocalizations::of(view);
  // Id and name are copied out of the list, because the reference may no longer be valid when the
  // delete finishes.
  return actions::run(view, [id = list.id] { return bridge::app::deleteList(id); })
      .then([host, l, name = list.name](const std::optional<QList<QString>> &deleted) {
        if (!deleted || !host) return;
        showUndo(host, *l, ActionsTexts::of(*l).listDeleted.arg(name),
                 [ids = *deleted] { return bridge::app::restore(ids); });
      });
}

}  // namespace brimgorn::states

namespace brimgorn::states {

state::Future<bool> writeDuesWithUndo(QWidget *view, std::vector<DueChange> changes, const QString &text,
                                      std::function<void()> then) {
  state::Container *container = state::Container::of(view);
  if (!container) {
    return state::Future<bool>::failed(
        std::make_exception_ptr(std::logic_error("the view is under no state container")));
  }
  const providers::DueWriter write = container->read(providers::dueWriterProvider);
  // One shared, constant list serves the writes, the rollback and the Undo closure, which keeps it
  // alive as long as the button may need it.
  auto all = std::make_shared<const std::vector<DueChange>>(std::move(changes));
  QPointer<kit::NoticeHost> host = kit::NoticeHost::of(view);
  const AppLocalizations *l = &AppLocalizations::of(view);
  // All or nothing: after a failed write the ones before it go back before the error shows.
  auto run = [write, all]() {
    auto written = std::make_shared<std::size_t>(0);
    state::Promise<void> done;
    // With three changes of which the second fails, `written` is 1. The rollback then covers [0,
    // 1), the first change alone; the failed one and the third are not touched.
    writeDues(write, all, false, 0, all->size(), true, written).onSettled([=](const state::Future<void> &result) {
      if (!result.hasError()) {
        done.resolve();
        return;
      }
      const std::exception_ptr error = result.error();
      // The rollback goes on past its own failures to put back as many dues as it can. Its result
      // is ignored, so the user sees the error that caused it.
      writeDues(write, all, true, 0, *written, false).onSettled([done, error](const state::Future<void> &) {
        done.reject(error);
      });
    });
    return done.future();
  };
  return actions::run(view, run).then(
      [host, l, write, all, text, then = std::move(then)](const std::optional<bool> &ok) {
        if (!ok) return false;
        if (then) then();
        // Unlike the rollback, Undo stops at its first failure and reports it. An empty list of
        // changes also gets here, and its notice shows although nothing was written.
        if (host) showUndo(host, *l, text, [write, all] { return writeDues(write, all, true, 0, all->size(), true); });
        return true;
      });
}

}  // namespace brimgorn::states
