// The tiles of a day's agenda rows: a task occurrence (the OccurrenceTile), a device-calendar event
// ("All day: " and its title, or a card with its times, account and a "Join" button when it has
// a meeting link) and a free span of the working day (its times and length in a dashed outline).
// Tiles re-bind in place for recycled lists. Keys: "event-tile", "event-title", "event-times",
// "event-join", "free-tile", "free-times", "free-length". Event-loop thread only.
#pragma once

#include <QDateTime>
#include <QString>
#include <QWidget>

#include <functional>

#include "app/l10n/app_localizations.h"
#include "app/src/services/device_calendar.h"
#include "app/src/state/provider.h"

class QLabel;
class QPushButton;
class QStackedLayout;

namespace brimgorn::calendar {

class OccurrenceTile;

// Opens a meeting link: the desktop's URL opener; a test overrides it.
extern const state::Provider<std::function<void(const QUrl &)>> urlOpenerProvider;

namespace agenda_tile {
// The local time of day of an instant as the device writes times (24-hour where it asks for it).
QString clock(const l10n::AppLocalizations &l, const QDateTime &instant);
}  // namespace agenda_tile

class EventTile : public QWidget {
  Q_OBJECT

 public:
  explicit EventTile(const DeviceEvent &event, QWidget *parent = nullptr);
  void setEvent(const DeviceEvent &event);
  const DeviceEvent &event() const { return _event; }

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  void retranslate();

  DeviceEvent _event;
  QWidget *_icon;
  QLabel *_title;
  QLabel *_times;
  QPushButton *_join;
};

class FreeTile : public QWidget {
  Q_OBJECT

 public:
  explicit FreeTile(const Span &span, QWidget *parent = nullptr);
  void setSpan(const Span &span);

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  void retranslate();

  Span _span;
  QLabel *_times;
  QLabel *_length;
};

// One agenda row as its tile: re-binding to a row of another kind swaps the tile in place.
class AgendaTile : public QWidget {
  Q_OBJECT

 public:
  explicit AgendaTile(const AgendaRow &row, QWidget *parent = nullptr);
  void setRow(const AgendaRow &row);

 private:
  QStackedLayout *_stack;
  OccurrenceTile *_occurrence = nullptr;
  EventTile *_event = nullptr;
  FreeTile *_free = nullptr;
};

}  // namespace brimgorn::calendar
