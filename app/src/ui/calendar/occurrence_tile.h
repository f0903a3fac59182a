// One task occurrence as an agenda row: a time column (or, with showDate, the date in the line
// under the title), the completion tick, the title struck through when done, a line with the
// date, the time or "All day" and a repeat mark, and a star for a starred task. A tap opens the
// task; inside a wide pane the row is a drag source and shows as selected while its task is
// the slot's. The tick completes this one occurrence (its occurrence key for a repeating task)
// through actions::run; the row never changes itself, the re-read after the core's change does.
//
// Made for recycled lists: setOccurrence() re-binds the children in place.
//
// Keys: the tile "occurrence-<task id>-<occurrence date>", the time column "agenda-time-<task
// id>", "occurrence-tick", "occurrence-title", "occurrence-subtitle", "occurrence-repeat",
// "occurrence-star". Event-loop thread only.
#pragma once

#include <QString>
#include <QWidget>

#include <optional>

#include "app/l10n/app_localizations.h"
#include "app/src/ui/desktop/wide.h"
#include "bridge_client/dto.h"

class QLabel;

namespace brimgorn::desktop {
class DraggableTask;
}
namespace brimgorn::tasks {
class PaneFollower;
}
namespace brimgorn::theme {
class TaskTick;
}

namespace brimgorn::calendar {

// The text of the line under the title: for showDate the day ("MMMEd", first letter
// upper-cased), then, for showDate or an untimed occurrence, "All day" or the time ("HH:MM"),
// joined by " · "; empty when there is nothing to say. `time` is the local time of day, if any.
QString occurrenceSubtitle(const l10n::AppLocalizations &l, const bridge::OccurrenceDto &occurrence,
                           const std::optional<QString> &time, bool showDate);
// The local time of day of the occurrence as "HH:MM"; none when it is untimed.
std::optional<QString> occurrenceTime(const bridge::OccurrenceDto &occurrence);

class OccurrenceTile : public QWidget {
  Q_OBJECT

 public:
  // canTick: the tick may complete it (while open). showDate: the date instead of a time column.
  OccurrenceTile(const bridge::OccurrenceDto &occurrence, bool canTick, bool showDate, QWidget *parent = nullptr);
  ~OccurrenceTile() override;

  void setOccurrence(const bridge::OccurrenceDto &occurrence, bool canTick, bool showDate);
  const bridge::OccurrenceDto &occurrence() const { return _occurrence; }
  bool canTick() const { return _canTick; }
  bool showsDate() const { return _showDate; }
  bool isSelected() const { return _selected; }
  theme::TaskTick *tick() const { return _tick; }

 protected:
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

 private:
  void bind();
  void complete();
  void open();

  bridge::OccurrenceDto _occurrence;
  bool _canTick;
  bool _showDate;
  bool _selected = false;
  bool _pressed = false;
  // What the row follows (from the build): the slot of its pane and the task selected there.
  std::optional<desktop::DetailSlot> _slot;
  std::optional<QString> _selectedId;
  tasks::PaneFollower *_follower;

  QWidget *_row;
  desktop::DraggableTask *_drag;
  QLabel *_time;
  theme::TaskTick *_tick;
  QLabel *_title;
  QWidget *_under;
  QLabel *_subtitle;
  QWidget *_repeat;
  QWidget *_star;
};

}  // namespace brimgorn::calendar
