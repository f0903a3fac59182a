// The quick-add sheet: one line of English or Vietnamese, parsed by the core on every edit
// (synchronously), whose recognised parts (date, time, repeat, priority, list) show as chips
// that can be turned off, with list hints after a "#" and explicit picks of list, day and time,
// and repeat below. While the line names one of the lists, its part's chip alone says where the
// task goes: the list pick's chip stands aside until the part goes. Return adds and keeps the sheet open for the next task; Add adds and
// closes. Adding creates the task with its title, then writes everything else in one edit.
// After Return only the added line leaves the field: what was typed meanwhile stays.
//
// The values of a task are fixed when Return or Add is pressed: the follow-up edit is written
// even when the sheet closes meanwhile. Should that edit fail, the new task is deleted again and
// the sheet stays as after a failed creation (text, chips and picks kept), with the edit's
// error notice.
//
// At most one sheet per navigator (the window's, when the view lies in none); opening again
// only replaces the text (when given) and focuses the field.
//
// Keys: the sheet's body "quick-add", the field "quick-add-field", the hints row
// "quickAddListHints" with a chip "hint-<list id>" per list, the parts row "quickAddParts" with
// "quickAddChip.<part>" (delete button "quickAddChip.<part>-delete"), the bottom row's chips
// "quick-add-list", "quick-add-date", "quick-add-repeat" and the button "quick-add-submit".
// Event-loop thread only.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QTime>
#include <QWidget>

#include <array>
#include <optional>
#include <vector>

#include "app/src/state/future.h"
#include "bridge_client/dto.h"

class QHBoxLayout;
class QLineEdit;
class QScrollArea;
class QToolButton;

namespace brimgorn::kit {
class Chip;
}  // namespace brimgorn::kit

namespace brimgorn::quick_add_sheet {

using bridge::QuickAddDto;
using bridge::QuickAddPart;

struct QuickAddArgs {
  std::optional<QString> listId{};
  std::optional<QString> date{};          // "YYYY-MM-DD": the sheet's own day
  std::optional<QString> fallbackDate{};  // used when neither the sheet nor the line gives a day
  std::optional<QString> text{};
};

// Opens the sheet over the window of `view`, or reuses the one open there. Settles when the
// sheet it opened closes, or at once when it only reused one.
state::Future<void> showQuickAdd(QWidget *view, const QuickAddArgs &args = {});

// Whether a written date puts the day first: always in Vietnamese, else unless the device's
// region is the United States (no region counts as day first). The sheet reads the region of the
// device locale in its container (language::deviceLocaleProvider).
bool dayFirst(QLocale::Territory deviceRegion, const QString &language);
// "YYYY-MM-DDTHH:MM".
QString quickAddNow(const QDateTime &local);

class QuickAddSheet : public QWidget {
  Q_OBJECT

 public:
  explicit QuickAddSheet(const QuickAddArgs &args, QWidget *parent = nullptr);
  ~QuickAddSheet() override;

  QLineEdit *field() const { return _field; }
  // Replaces the text as an edit would, and focuses the field.
  void reopen(const std::optional<QString> &text);

  // The sheet's state, for its owner and tests.
  const std::optional<QuickAddDto> &lastParse() const { return _last; }
  const std::optional<QString> &listQuery() const { return _query; }
  const std::vector<QuickAddPart> &partsOff() const { return _off; }
  const std::optional<QString> &listId() const { return _listId; }
  const std::optional<QDate> &day() const { return _day; }
  const std::optional<QString> &fallbackDate() const { return _fallbackDate; }
  const std::optional<QTime> &timeOfDay() const { return _time; }
  const std::optional<QString> &rule() const { return _rrule; }
  bool isBusy() const { return _busy; }

 private:
  std::optional<QuickAddDto> parse(const QString &text) const;
  // Parses the field again after an edit; shows what changed.
  void reparse();
  void turnOff(QuickAddPart part);
  // A list hint was picked: the list, and the text before the "#".
  void takeHint(const bridge::ListDto &list);
  state::Future<void> submit(bool keepOpen);
  QString partLabel(QuickAddPart part) const;
  std::optional<bridge::ListDto> effectiveList() const;
  void parseAgain();
  void addOff(QuickAddPart part);
  // Shows the state in the children made once: the hints, the parts, the picks, the button.
  void refresh();
  void refreshHints();
  void placeHints(bool hinting);
  // Texts and inks of the language and theme, then refresh().
  void retranslate();
  void pickListChip();
  void pickDate();
  void pickRepeat();
  void close();

  std::optional<QString> _listId;
  std::optional<QDate> _day;
  std::optional<QTime> _time;
  std::optional<QString> _rrule;
  std::optional<QString> _fallbackDate;
  bool _busy = false;
  std::optional<QuickAddDto> _last;
  std::vector<QuickAddPart> _off;
  std::optional<QString> _query;

  QList<bridge::ListDto> _lists;
  QLineEdit *_field;
  QScrollArea *_hints;
  QHBoxLayout *_hintLayout;
  QString _hintsShown;            // what the hints row last showed
  QList<kit::Chip *> _hintChips;  // in the order shown
  QWidget *_parts;
  std::array<kit::Chip *, 5> _partChips;  // one per part, in the parts' order
  kit::Chip *_listChip;
  kit::Chip *_dateChip;
  kit::Chip *_repeatChip;
  QToolButton *_add;
};

}  // namespace brimgorn::quick_add_sheet
