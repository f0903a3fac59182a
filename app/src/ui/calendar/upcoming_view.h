// The "*upcoming" body of the tasks page: from tomorrow to the end of the third month after this
// one, a heading per day for the first seven days and per month after them, the task
// occurrences (each repeat on its own) and the deadlines under them, as the core's sections
// give them. The view only lays them out and decides which occurrences may be ticked (of a
// repeating task, only its first open one) and which rows name their date (those of months).
//
// It reads upcomingProvider for currentDayProvider's day, so it reads again when the tasks
// counter moves or the day changes, and keeps showing the last rows meanwhile. Rows live in a
// kit::RowList; occurrences are calendar::OccurrenceTile.
//
// Keys: the view "upcoming-view", its list "upcoming-rows"; headings "heading-<first day>",
// deadlines "deadline-<task id>-<day>", empty days "nothing-yet"; the states "upcoming-empty"
// ("Nothing ahead"), "upcoming-error", "upcoming-loading". Event-loop thread only.
#pragma once

#include <QList>
#include <QLocale>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

#include "app/l10n/app_localizations.h"
#include "bridge_client/dto.h"

class QStackedLayout;

namespace brimgorn::kit {
class RowList;
}

namespace brimgorn::tasks {

using bridge::DeadlineDto;
using bridge::OccurrenceDto;
using bridge::UpcomingSectionDto;

// One row of the upcoming list: a section's heading, an occurrence, a deadline, or the marker
// of a day with nothing in it. `section` indexes the sections given; `item` the section's
// occurrences or deadlines. canTick (occurrences): not a later occurrence of a repeating task
// than its first open one. showDate (occurrences and deadlines): it stands in a month section.
struct UpcomingRow {
  enum class Kind { section, occurrence, deadline, empty };
  Kind kind;
  int section = 0;
  int item = 0;
  bool canTick = false;
  bool showDate = false;
  bool operator==(const UpcomingRow &) const = default;
};
// A month with nothing in it is left out; a day with nothing gets its heading and the marker.
std::vector<UpcomingRow> upcomingRows(const QList<UpcomingSectionDto> &sections);

// A heading's text: "Tomorrow" for the first row, a month ("yMMMM") or a day ("MMMMEEEEd"),
// first letter upper-cased.
QString headingText(const l10n::AppLocalizations &l, const UpcomingSectionDto &section, bool firstRow);
// The date line of a deadline in a month section ("MMMEd", first letter upper-cased).
QString deadlineDate(const l10n::AppLocalizations &l, const QString &isoDay);

class UpcomingView : public QWidget {
  Q_OBJECT

 public:
  explicit UpcomingView(QWidget *parent = nullptr);
  ~UpcomingView() override;

  kit::RowList *rowList() const { return _rows; }
  // The sections last read; none before the first answer.
  const std::optional<QList<UpcomingSectionDto>> &sections() const { return _sections; }
  const std::vector<UpcomingRow> &rows() const { return _shown; }

 private:
  void render();
  void showState(QWidget *state);

  enum Kind { kGap, kHeading, kOccurrence, kDeadline, kNothing };

  std::optional<QList<UpcomingSectionDto>> _sections;
  std::vector<UpcomingRow> _shown;
  QLocale _renderedIn;  // the locale at the last change of language or theme
  QStackedLayout *_stack;
  kit::RowList *_rows;
  QWidget *_state = nullptr;
};

}  // namespace brimgorn::tasks
