// The selected day's agenda for the calendar page: its rows on a recycled list, the loading
// indicator while the range first loads, or "A free day"; and, in the wide layout, the detail of
// a task opened from the calendar in its place, with "Back to the day" (Escape too), taking the
// keyboard focus once it shows. Keys: "day-agenda", "agenda-rows", "agenda-loading",
// "agenda-empty", "back-to-agenda", "calendar-detail". Event-loop thread only.
#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

#include "app/src/services/device_calendar.h"

class QStackedLayout;

namespace brimgorn::kit {
class RowList;
}

namespace brimgorn::calendar {

class DayAgenda : public QWidget {
  Q_OBJECT

 public:
  explicit DayAgenda(QWidget *parent = nullptr);
  void bind(const QList<AgendaRow> &rows, bool loading);
  kit::RowList *rows() const { return _rows; }

 private:
  void retranslate();

  QList<AgendaRow> _shown;
  QStackedLayout *_stack;
  kit::RowList *_rows;
  QWidget *_loading;
  QWidget *_empty;
};

class AgendaOrDetail : public QWidget {
  Q_OBJECT

 public:
  // Owns the agenda.
  explicit AgendaOrDetail(DayAgenda *agenda, QWidget *parent = nullptr);
  DayAgenda *agenda() const { return _agenda; }

 protected:
  void keyPressEvent(QKeyEvent *event) override;

 private:
  void show(const std::optional<QString> &taskId);
  void back();
  void retranslate();

  DayAgenda *_agenda;
  QStackedLayout *_stack;
  QPointer<QWidget> _detail;
  QWidget *_backButton = nullptr;
  bool _showing = false;
};

}  // namespace brimgorn::calendar
