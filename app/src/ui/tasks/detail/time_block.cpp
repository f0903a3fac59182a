/*
 * Builds the rows that show when a task is due, its reminders, repeat rule, estimate and deadline,
 * and turns taps on them into edits. TimeBlock holds a copy of the task, and refresh() compares
 * that copy with the rows on screen, making, updating or dropping them. A tap opens a picker or a
 * sheet whose answer arrives later, so each continuation checks that the block still exists before
 * it calls write(). A write does not touch the copy: the rows change once setTask() hands in the
 * new task. The device's zone is followed as well, because it decides whether a due time is shown
 * with its zone.
 */
#include "app/src/ui/tasks/detail/internal/time_block.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <vector>

#include "app/l10n/app_localizations.h"
#include "app/l10n/texts/task_detail.h"
#include "app/src/core/dates.h"
#include "app/src/core/device_timezone.h"
#include "app/src/core/providers.h"
#include "app/src/state/container.h"
#include "app/src/state/follow.h"
#include "app/src/ui/actions/actions.h"
#include "app/src/ui/kit/bottom_sheet.h"
#include "app/src/ui/pickers/pickers.h"
#include "app/src/ui/tasks/detail/detail_icons.h"
#include "app/src/ui/tasks/row/task_icons.h"
#include "app/src/ui/theme/ink.h"
#include "app/src/ui/theme/lantern.h"
#include "app/src/ui/theme/lantern_block.h"
#include "app/src/ui/theme/world_switch.h"

namespace brimgorn::tasks {
namespace {

using bridge::DueDto;
using bridge::TaskDto;
using l10n::AppLocalizations;
using l10n::TaskDetailTexts;

// Pixel size of the row texts at text scale 1; valuesUnderLabels() measures with the same number,
// so the font and the layout switch move together.
constexpr int kBodySize = 15;

// Keeps the family and weight of the given font and replaces only its size, rounded to whole
// pixels: at scale 1.25, 15 × 1.25 = 18.75 becomes 19.
QFont scaledBody(const QFont &base) {
  QFont font = base;
  font.setPixelSize(static_cast<int>(std::lround(kBodySize * textScale())));
  return font;
}

// One row of the block: icon, label and value (the value at the end, or under the label at a
// large text scale), and an optional clear button. Made once per item, its texts and colours
// are set in place; it is made again only for a new text scale. The block paints its hover and
// press.
class TimeRow : public QAbstractButton {
 public:
  // Whether the row has a clear button is settled here by onClear and cannot change later. Both
  // callbacks stay connected for the life of the row, while set() may show many later values, so
  // they must look up the task when they run and not capture its values.
  TimeRow(const QString &key, std::function<void()> onTap, std::function<void()> onClear, QWidget *parent)
      : QAbstractButton(parent), scale(textScale()) {
    setObjectName(key);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, onClear ? 6 : 16, 10);
    row->setSpacing(12);
    _icon = new QLabel(this);
    _icon->setFixedSize(20, 20);
    row->addWidget(_icon, 0, Qt::AlignTop);
    _name = new QLabel(this);
    _name->setObjectName(QStringLiteral("label"));
    _name->setFont(scaledBody(_name->font()));
    _value = new QLabel(this);
    _value->setObjectName(QStringLiteral("value"));
    _value->setFont(scaledBody(_value->font()));
    _value->setWordWrap(true);
    // The choice between the two layouts is made once, from the scale at construction. That is why
    // a row whose scale is out of date is replaced and not updated.
    if (valuesUnderLabels()) {
      auto *column = new QVBoxLayout;
      column->setSpacing(2);
      column->addWidget(_name);
      column->addWidget(_value);
      row->addLayout(column, 1);
    } else {
      _value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      row->addWidget(_name);
      row->addWidget(_value, 1);
    }
    if (onClear) {
      _clear = new QToolButton(this);
      _clear->setObjectName(QStringLiteral("clear"));
      _clear->setAutoRaise(true);
      _clear->setCursor(Qt::PointingHandCursor);
      _clear->setIconSize(QSize(16, 16));
      _clear->setFixedSize(28, 28);
      // The button takes its own mouse click, so clearing does not also fire the row's clicked
      // signal and open the picker.
      connect(_clear, &QToolButton::clicked, this, std::move(onClear));
      row->addWidget(_clear, 0, Qt::AlignVCenter);
    }
    connect(this, &QAbstractButton::clicked, this, std::move(onTap));
  }

  // The row as it shows now.
  void set(const QIcon &icon, const QString &label, const QString &value, const QString &clearTip,
           const theme::Lantern &l) {
    setText(label);
    // Icon, label and value are child widgets, so the row itself is given one name that reads both
    // texts, such as "Deadline, Tomorrow".
    setAccessibleName(label + QStringLiteral(", ") + value);
    _icon->setPixmap(icon.pixmap(20, 20));
    _name->setText(label);
    // The labels inside a button draw with the button's text role.
    theme::setInk(_name, l.ink, {QPalette::WindowText, QPalette::ButtonText});
    _value->setText(value);
    theme::setInk(_value, l.inkSoft, {QPalette::WindowText, QPalette::ButtonText});
    // A row made without onClear has no button, and clearTip is then ignored.
    if (_clear) {
      _clear->setToolTip(clearTip);
      _clear->setAccessibleName(clearTip);
      _clear->setIcon(detailIcon(DetailGlyph::close, l.inkSoft, 16));
    }
  }

  // The text scale the row was laid out for.
  const double scale;

 protected:
  void paintEvent(QPaintEvent *) override {
    // Only the keyboard focus wash is drawn here; the texts and the icon are child labels that
    // paint themselves on top of it.
    if (!hasFocus()) return;
    QPainter p(this);
    QColor wash = theme::LanternContext::lantern(this).ink;
    wash.setAlphaF(0.06f);
    p.fillRect(rect(), wash);
  }

 private:
  QLabel *_icon;
  QLabel *_name;
  QLabel *_value;
  QToolButton *_clear = nullptr;
};

// The tonight switch of a due without a time: icon, label and the switch, which writes the
// evening flag.
class TonightRow : public QWidget {
 public:
  TonightRow(bool evening, std::function<void(bool)> onChange, QWidget *parent) : QWidget(parent), scale(textScale()) {
    setObjectName(QStringLiteral("time-tonight"));
    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(16, 4, 12, 4);
    line->setSpacing(12);
    _icon = new QLabel(this);
    _icon->setFixedSize(20, 20);
    line->addWidget(_icon);
    _name = new QLabel(this);
    _name->setFont(scaledBody(_name->font()));
    line->addWidget(_name, 1);
    _toggle = new theme::WorldSwitch(evening, std::move(onChange), this);
    _toggle->setObjectName(QStringLiteral("time-tonight-switch"));
    line->addWidget(_toggle);
  }

  void set(bool evening, const QString &label, const theme::Lantern &l) {
    _icon->setPixmap(detailIcon(DetailGlyph::moon, l.ink, 20).pixmap(20, 20));
    _name->setText(label);
    theme::setInk(_name, l.ink, {QPalette::WindowText, QPalette::ButtonText});
    _toggle->setValue(evening);
    _toggle->setAccessibleName(label);
  }

  const double scale;

 private:
  QLabel *_icon;
  QLabel *_name;
  theme::WorldSwitch *_toggle;
};

// A row whose item went, out of the block's layout (which would delete it at once).
void dropRow(QPointer<QWidget> &row) {
  // An empty place is left as it is, so refresh() can drop an item without first asking whether it
  // had a row. The pointer is reset by hand because the widget is deleted later: until then the
  // QPointer would still hold the old row, and refresh() would keep using it.
  if (!row) return;
  dropPart(row, row->parentWidget()->layout());
  row = nullptr;
}

// A calendar day of the core, or none for a text that is not one.
std::optional<QDate> dayOf(const QString &iso) {
  // A text that does not parse leaves the picker without a preset day instead of throwing out of
  // the tap handler. Other exceptions pass through.
  try {
    return dates::parseIsoDate(iso);
  } catch (const dates::FormatError &) {
    return std::nullopt;
  }
}

// "HH:MM": hours from characters 1-2, minutes from 4-5.
std::optional<QTime> timeOf(const std::optional<QString> &text) {
  // Text after the fifth character is ignored, so "09:30:00" gives 09:30 like "09:30". Numbers
  // outside the clock, as in "25:10", give none through isValid().
  if (!text || text->size() < 5) return std::nullopt;
  const QTime time(text->mid(0, 2).toInt(), text->mid(3, 2).toInt());
  return time.isValid() ? std::optional<QTime>(time) : std::nullopt;
}

// The block's items, in the order of their rows and sheet entries; their places in
// TimeBlock::_rows, before the tonight switch and "Add…".
enum class Item { due, reminders, repeat, estimate, deadline };
// The five items take places 0 to 4, so these two follow at 5 and 6 and _rows needs seven places.
// A new Item must move both numbers up, or its row would share a place with the tonight switch,
// whose widget is cast to another type.
constexpr std::size_t kTonightRow = 5;
constexpr std::size_t kAddRow = 6;

// The key is the ending of two object names, "time-" for the row and "add-" for the sheet entry.
// The label is a pointer to a member, so the table can be static while the text is read from
// whichever language is current.
struct ItemLook {
  Item item;
  const char *key;
  DetailGlyph glyph;
  const QString TaskDetailTexts::*label;
};

// The order must match Item: refresh() uses the enum's value as an index into this list, while
// openAdd() walks it to order the sheet.
const std::vector<ItemLook> &items() {
  static const std::vector<ItemLook> all{
      {Item::due, "due", DetailGlyph::calendar, &TaskDetailTexts::dueDate},
      {Item::reminders, "reminders", DetailGlyph::bell, &TaskDetailTexts::reminders},
      {Item::repeat, "repeat", DetailGlyph::repeat, &TaskDetailTexts::repeat},
      {Item::estimate, "estimate", DetailGlyph::calendar, &TaskDetailTexts::howLong},
      {Item::deadline, "deadline", DetailGlyph::flag, &TaskDetailTexts::deadline},
  };
  return all;
}

QIcon itemIcon(Item item, const QColor &ink, int size) {
  // The estimate's timer is the task row's.
  if (item == Item::estimate) return glyphIcon(Glyph::timer, ink, size);
  for (const ItemLook &look : items()) {
    if (look.item == item) return detailIcon(look.glyph, ink, size);
  }
  return {};
}

// Tells which items the "Add…" sheet offers, so it must agree with the conditions under which
// refresh() shows a row. If the two differed, an item could be in both places or in neither.
// Reminders are a plain list, so an empty one counts as absent.
bool has(const TaskDto &task, Item item) {
  switch (item) {
    case Item::due:
      return task.due.has_value();
    case Item::reminders:
      return !task.reminders.isEmpty();
    case Item::repeat:
      return task.rrule.has_value();
    case Item::estimate:
      return task.estimateMin.has_value();
    case Item::deadline:
      return task.deadline.has_value();
  }
  return false;
}

}  // namespace

// Watching the zone source means the zone is read again if that source is replaced. Until the read
// finishes the provider has no value, which the block treats as an unknown zone.
const state::AsyncProvider<QString> deviceTimezoneProvider([](state::Ref ref) {
  return ref.watch(bootstrap::deviceZoneProvider)->read();
});

// For a name without a slash lastIndexOf gives -1, so mid starts at 0 and "UTC" stays whole. Only
// the last part counts: "America/Argentina/Buenos_Aires" gives "Buenos Aires".
QString timezoneLabel(const QString &zone) {
  QString last = zone.mid(zone.lastIndexOf(QLatin1Char('/')) + 1);
  return last.replace(QLatin1Char('_'), QLatin1Char(' '));
}

// Copies field by field, so a value added to EditValues reaches the core only once it is copied
// here too.
bridge::TaskEditDto taskEdit(const EditValues &values) {
  bridge::TaskEditDto edit;
  edit.title = values.title;
  edit.notes = values.notes;
  edit.starred = values.starred;
  edit.priority = values.priority;
  edit.due = values.due;
  edit.clearDue = values.clearDue;
  edit.reminders = values.reminders;
  edit.rrule = values.rrule;
  edit.clearRrule = values.clearRrule;
  edit.estimateMin = values.estimateMin;
  edit.deadline = values.deadline;
  edit.evening = values.evening;
  // The lantern and the milestone are the world's to write.
  edit.lantern.reset();
  edit.clearLantern = false;
  edit.milestone.reset();
  return edit;
}

// Without a container above the view nothing is written and the answer is false at once. The
// editor, the id and the edit are captured by value because the write may run on after this call
// has returned.
state::Future<bool> writeEdit(QWidget *view, const QString &taskId, const bridge::TaskEditDto &edit) {
  state::Container *container = state::Container::of(view);
  if (!container) return state::Future<bool>::ready(false);
  const providers::TaskEditor editor = container->read(providers::taskEditorProvider);
  return actions::run(view, [editor, taskId, edit] { return editor(taskId, edit); })
      .then([](const std::optional<TaskDto> &written) { return written.has_value(); });
}

// The name is cleared because the part lives on until the event loop deletes it, and a replacement
// with the same key may be made at once; a search by name must find the new one. Deletion is
// deferred so that a part can be dropped while one of its own events is still being handled.
void dropPart(QWidget *part, QLayout *layout) {
  part->hide();
  part->setObjectName(QString());
  layout->removeWidget(part);
  part->deleteLater();
}

double textScale() { return theme::textScale(); }

// Compares the unrounded size, and strictly: scale 1.3 gives 19.5 and keeps the value beside the
// label, 1.35 gives 20.25 and moves it below.
bool valuesUnderLabels() { return kBodySize * textScale() > 20.0; }

// The checked state marks the current value and is drawn by paintEvent. The note is added to the
// accessible name because it is only painted and no child widget carries it. The fixed vertical
// policy holds the entry at the height sizeHint() works out.
SheetEntry::SheetEntry(const QString &key, const QIcon &icon, const QString &label, const QString &note, bool checked,
                       QWidget *parent)
    : QAbstractButton(parent), _icon(icon), _note(note) {
  setObjectName(key);
  setCheckable(true);
  setChecked(checked);
  setText(label);
  setAccessibleName(note.isEmpty() ? label : label + QStringLiteral(", ") + note);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize SheetEntry::sizeHint() const {
  const int lines = _note.isEmpty() ? 1 : 2;
  // 72 is the space left of the text (24 margin, 24 icon, 24 gap) and 56 the space kept at the
  // right for the check mark. paintEvent uses the same two numbers, so change them together. With
  // a font height of 20, one line gives 40 and is raised to 56, while two lines give 60.
  return {72 + fontMetrics().horizontalAdvance(text()) + 56, std::max(56, 20 + lines * fontMetrics().height())};
}

void SheetEntry::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const theme::Lantern &l = theme::LanternContext::lantern(this);
  // A disabled entry gets no wash, so it does not look as if it could be tapped. A press is twice
  // as strong as hover or focus.
  if (isEnabled() && (isDown() || underMouse() || hasFocus())) {
    QColor wash = l.ink;
    wash.setAlphaF(isDown() ? 0.12f : 0.06f);
    p.fillRect(rect(), wash);
  }
  const QColor ink = isEnabled() ? l.ink : l.inkSoft;
  // This opacity stays on the painter for the icon and the texts below, and is set back to full
  // before the check mark.
  p.setOpacity(isEnabled() ? 1.0 : 0.6);
  _icon.paint(&p, QRect(24, (height() - 24) / 2, 24, 24), Qt::AlignCenter,
              isEnabled() ? QIcon::Normal : QIcon::Disabled);
  p.setPen(ink);
  p.setFont(font());
  const QRect textBox(72, 0, width() - 72 - 56, height());
  if (_note.isEmpty()) {
    p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft, text());
  } else {
    const int line = fontMetrics().height();
    // Centres the two lines and the 2 pixels between them. At height 60 with lines of 20, top is
    // (60 - 40 - 2) / 2 = 9 and the note starts at 9 + 20 + 2 = 31.
    const int top = (height() - 2 * line - 2) / 2;
    p.drawText(QRect(72, top, textBox.width(), line), Qt::AlignVCenter | Qt::AlignLeft, text());
    QFont small = font();
    // The lower bound also covers a font sized in points, for which pixelSize() is -1.
    small.setPixelSize(std::max(11, font().pixelSize() - 2));
    p.setFont(small);
    p.setPen(l.inkSoft);
    p.drawText(QRect(72, top + line + 2, textBox.width(), line), Qt::AlignVCenter | Qt::AlignLeft, _note);
  }
  if (isChecked()) {
    p.setOpacity(1.0);
    // The mark is 20 wide and starts 44 from the right edge, so it ends 24 from it, inside the 56
    // that the text leaves free.
    paintGlyph(p, Glyph::check, QRectF(width() - 44, (height() - 20) / 2.0, 20, 20), l.accent);
  }
}

namespace {

// A sheet over the view's window with an optional title and the entries; each entry's click
// closes it with the entry's index. None when dismissed or the view has gone.
state::Future<std::optional<int>> entrySheet(QWidget *view, const QString &key, const QString &title,
                                             const QList<SheetEntry *> &entries) {
  auto *body = new QWidget;
  body->setObjectName(key);
  auto *column = new QVBoxLayout(body);
  column->setContentsMargins(0, 4, 0, 12);
  column->setSpacing(0);
  if (!title.isEmpty()) {
    auto *heading = new QLabel(title, body);
    heading->setObjectName(key + QStringLiteral("-title"));
    heading->setWordWrap(true);
    // Only the font is taken from the light lantern's text style, none of its colours.
    heading->setFont(theme::lantern::lanternText(theme::Lantern::light()).titleMedium.font(heading->font()));
    heading->setContentsMargins(24, 4, 24, 8);
    column->addWidget(heading);
  }
  // The entries come without a parent; adding them to the layout makes them children of the body,
  // so they go when it does.
  for (SheetEntry *entry : entries) column->addWidget(entry);
  kit::BottomSheet *sheet = kit::BottomSheet::open(view, body);
  // The index is the entry's place in the list passed in, so a caller that keeps a second list in
  // the same order can look up what was chosen. Disabled entries send no click and so never finish
  // the sheet.
  for (qsizetype i = 0; i < entries.size(); ++i) {
    QObject::connect(entries[i], &QAbstractButton::clicked, sheet, [sheet, i] { sheet->finish(static_cast<int>(i)); });
  }
  // The view can be deleted while the sheet is open. The answer is then turned into none, as if
  // the sheet had been dismissed.
  QPointer<QWidget> guard(view);
  return kit::answerOf(sheet).then([guard](const std::optional<QVariant> &answer) {
    return answer && guard ? std::optional<int>(answer->toInt()) : std::nullopt;
  });
}

}  // namespace

TimeBlock::TimeBlock(const TaskDto &task, QWidget *parent) : QWidget(parent), _task(task) {
  setObjectName(QStringLiteral("time-block"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  _block = new theme::LanternBlock({}, false, this);
  layout->addWidget(_block);
  // The constructor makes no rows directly; they come from refresh(), which both callbacks call.
  // The first one returns early when the zone is the same as before, so a provider update that
  // changes nothing costs no refresh.
  state::follow(
      this,
      [this](state::Ref ref) {
        const state::AsyncValue<QString> zone = ref.watch(deviceTimezoneProvider);
        std::optional<QString> known = zone.hasValue() ? std::optional<QString>(zone.value()) : std::nullopt;
        if (known == _deviceZone) return;
        _deviceZone = std::move(known);
        refresh();
      },
      [this] { refresh(); });
}

TimeBlock::~TimeBlock() = default;

void TimeBlock::setTask(const TaskDto &task) {
  // An equal task is ignored, so it is cheap to pass the task in again after changes that did not
  // concern it.
  if (task == _task) return;
  _task = task;
  refresh();
}

// Goes through the places in their order on screen. An item that the task has gets its row made or
// reused, updated and added to shown; the row of any other item is dropped. Only at the end is
// shown compared with the block's present rows, so a change of values alone leaves the layout
// untouched.
void TimeBlock::refresh() {
  const AppLocalizations &l = AppLocalizations::of(this);
  const TaskDetailTexts &t = TaskDetailTexts::of(this);
  const theme::Lantern &lantern = theme::LanternContext::lantern(this);
  QList<QWidget *> shown;
  // The row in its place, made when it is missing or was laid out for another text scale.
  auto row = [&](Item item, std::function<void()> onTap, std::function<void()> onClear = {}) {
    QPointer<QWidget> &slot = _rows[static_cast<std::size_t>(item)];
    if (slot && static_cast<TimeRow *>(slot.data())->scale != textScale()) dropRow(slot);
    // Callbacks are used only when the row is made; for a row that is kept, those passed in are
    // thrown away. That is harmless as long as they capture nothing but the block and read _task
    // when they run.
    if (!slot) {
      const ItemLook &look = items()[static_cast<std::size_t>(item)];
      slot = new TimeRow(QStringLiteral("time-") + QString::fromLatin1(look.key), std::move(onTap), std::move(onClear),
                         _block);
    }
    shown.append(slot);
    return static_cast<TimeRow *>(slot.data());
  };
  auto label = [&t](Item item) { return t.*(items()[static_cast<std::size_t>(item)].label); };
  auto drop = [this](std::size_t place) { dropRow(_rows[place]); };

  if (const std::optional<DueDto> &due = _task.due) {
    QString value = dates::describeDate(l, due->date, dates::today(state::Container::of(this)), due->time);
    // The zone is added when it differs from the device's, or while the device's is still unknown.
    // A due in "America/New_York" ends in " · New York" on a device in Paris and has no ending on
    // a device in New York.
    if (due->timezone && (!_deviceZone || *due->timezone != *_deviceZone)) {
      value += QStringLiteral(" · ") + timezoneLabel(*due->timezone);
    }
    row(
        Item::due, [this] { pickDue(); },
        [this] { write({.clearDue = true, .reminders = QList<std::int32_t>{}, .clearRrule = true}); })
        ->set(itemIcon(Item::due, lantern.ink, 20), label(Item::due), value, t.removeDate, lantern);
  } else {
    drop(static_cast<std::size_t>(Item::due));
  }
  if (!_task.reminders.isEmpty()) {
    QStringList parts;
    for (std::int32_t offset : _task.reminders) parts << dates::describeReminder(l, offset);
    row(Item::reminders, [this] { pickReminders(); })
        ->set(itemIcon(Item::reminders, lantern.ink, 20), label(Item::reminders), parts.join(QStringLiteral(", ")), {},
              lantern);
  } else {
    drop(static_cast<std::size_t>(Item::reminders));
  }
  // The repeat and estimate rows have no clear button, hence the empty tip. Their own pickers
  // offer the removal.
  if (_task.rrule) {
    row(Item::repeat, [this] { pickRepeat(); })
        ->set(itemIcon(Item::repeat, lantern.ink, 20), label(Item::repeat), dates::describeRrule(l, *_task.rrule), {},
              lantern);
  } else {
    drop(static_cast<std::size_t>(Item::repeat));
  }
  if (_task.estimateMin) {
    row(Item::estimate, [this] { pickEstimate(); })
        ->set(itemIcon(Item::estimate, lantern.ink, 20), label(Item::estimate),
              dates::describeMinutes(l, *_task.estimateMin), {}, lantern);
  } else {
    drop(static_cast<std::size_t>(Item::estimate));
  }
  if (_task.deadline) {
    // An empty text that is present removes the deadline, unlike an absent one. Nothing else in
    // the edit has to go with it.
    row(
        Item::deadline, [this] { pickDeadline(); }, [this] { write({.deadline = QString()}); })
        ->set(itemIcon(Item::deadline, lantern.ink, 20), label(Item::deadline),
              dates::describeDate(l, *_task.deadline, dates::today(state::Container::of(this))), t.removeDeadline,
              lantern);
  } else {
    drop(static_cast<std::size_t>(Item::deadline));
  }

  // Giving the due a time, or removing the due, takes the switch away. The evening flag is not
  // written at that point, only when the switch is used.
  if (_task.due && !_task.due->time) {
    QPointer<QWidget> &slot = _rows[kTonightRow];
    if (slot && static_cast<TonightRow *>(slot.data())->scale != textScale()) dropRow(slot);
    if (!slot)
      slot = new TonightRow(
          _task.evening, [this](bool on) { write({.evening = on}); }, _block);
    static_cast<TonightRow *>(slot.data())->set(_task.evening, t.tonight, lantern);
    shown.append(slot);
  } else {
    drop(kTonightRow);
  }

  // One item lacking is enough for the "Add…" row. The tonight switch is not an item, so it does
  // not count.
  bool missing = false;
  for (const ItemLook &look : items()) missing = missing || !has(_task, look.item);
  if (missing) {
    QPointer<QWidget> &slot = _rows[kAddRow];
    if (slot && static_cast<TimeRow *>(slot.data())->scale != textScale()) dropRow(slot);
    if (!slot)
      slot = new TimeRow(
          QStringLiteral("time-add"), [this] { openAdd(); }, {}, _block);
    auto *add = static_cast<TimeRow *>(slot.data());
    add->set(detailIcon(DetailGlyph::plus, lantern.ink, 20), t.add, QString(), {}, lantern);
    // Must come after set(), which joins label and value and would leave the name ending in a
    // comma, as this row's value is empty.
    add->setAccessibleName(t.add);
    shown.append(slot);
  } else {
    drop(kAddRow);
  }

  // The block lays out anew only when rows come or go; rows it keeps stay (with their focus).
  if (shown == _block->rows()) return;
  // Rows that are staying are taken out of the layout first, so that setRows() does not delete
  // them along with the old content. For a row just made and not yet in the layout this does
  // nothing.
  for (QWidget *kept : shown) _block->layout()->removeWidget(kept);
  _block->setRows(shown);
}

// The row actions do not wait for the result. Callers name the fields they set, and C++ requires
// those names in the order in which EditValues declares them.
state::Future<bool> TimeBlock::write(const EditValues &values) { return writeEdit(this, _task.id, taskEdit(values)); }

// entries and chosen grow together, so the index from the sheet fits chosen. For a task with only
// a due and a repeat rule they hold reminders, estimate and deadline, and index 1 means the
// estimate, although its place in items() is 3.
void TimeBlock::openAdd() {
  const TaskDetailTexts &t = TaskDetailTexts::of(this);
  const theme::Lantern &lantern = theme::LanternContext::lantern(this);
  QList<SheetEntry *> entries;
  std::vector<Item> chosen;
  for (const ItemLook &look : items()) {
    if (has(_task, look.item)) continue;
    // Reminders are offsets from the due, so without one the entry is shown disabled, with a note
    // saying what to do first.
    const bool blocked = look.item == Item::reminders && !_task.due;
    auto *entry =
        new SheetEntry(QStringLiteral("add-") + QString::fromLatin1(look.key), itemIcon(look.item, lantern.ink, 24),
                       t.*look.label, blocked ? t.setDateFirst : QString());
    entry->setEnabled(!blocked);
    entries.append(entry);
    chosen.push_back(look.item);
  }
  QPointer<TimeBlock> guard(this);
  entrySheet(this, QStringLiteral("add-sheet"), t.addToTask, entries)
      .then([guard, chosen](const std::optional<int> &index) {
        if (!index || !guard) return;
        switch (chosen[static_cast<std::size_t>(*index)]) {
          case Item::due:
            guard->pickDue();
            break;
          case Item::reminders:
            guard->pickReminders();
            break;
          case Item::repeat:
            guard->pickRepeat();
            break;
          case Item::estimate:
            guard->pickEstimate();
            break;
          case Item::deadline:
            guard->pickDeadline();
            break;
        }
      });
}

// Three answers lead to three edits: no day clears the due with all that depends on it, a day
// alone writes a due without time or zone, and a day with a time first needs the device's zone. A
// dismissed picker writes nothing.
void TimeBlock::pickDue() {
  std::optional<QDate> day;
  std::optional<QTime> time;
  if (_task.due) {
    day = dayOf(_task.due->date);
    time = timeOf(_task.due->time);
  }
  QPointer<TimeBlock> guard(this);
  pickers::pickDue(this, day, time).then([guard](const std::optional<pickers::DueAnswer> &answer) {
    if (!answer || !guard) return;
    if (!answer->day) {
      guard->write({.clearDue = true, .reminders = QList<std::int32_t>{}, .clearRrule = true});
      return;
    }
    const QString date = dates::isoDate(*answer->day);
    if (!answer->time) {
      guard->write({.due = DueDto{date, std::nullopt, std::nullopt}});
      return;
    }
    const QString hhmm = dates::hhmm(answer->time->hour(), answer->time->minute());
    // The zone is read here and not taken from _deviceZone, which may still be unknown. The read
    // is a second wait, so the block is checked again before it is used.
    bootstrap::deviceZoneIn(state::Container::of(guard))->read().then([guard, date, hhmm](const QString &zone) {
      if (!guard) return;
      // The time was picked on this device, so its zone replaces the one the task had: a due in
      // New York time, set again in Paris, becomes Paris time. Whether the task has reminders is
      // asked now, not when the picker opened, so a reminder added meanwhile is kept.
      EditValues values{.due = DueDto{date, hhmm, zone}};
      // A first time of day brings the reminder at that time.
      if (guard->_task.reminders.isEmpty()) values.reminders = QList<std::int32_t>{0};
      guard->write(values);
    });
  });
}

// Dismissing and choosing nothing are different answers: none writes nothing, while an empty list
// is written and removes the reminders.
void TimeBlock::pickReminders() {
  QPointer<TimeBlock> guard(this);
  pickers::pickReminders(this, _task.reminders).then([guard](const std::optional<QList<int>> &offsets) {
    if (!offsets || !guard) return;
    guard->write({.reminders = QList<std::int32_t>(offsets->begin(), offsets->end())});
  });
}

void TimeBlock::pickRepeat() {
  QPointer<TimeBlock> guard(this);
  pickers::pickRepeat(this, _task.rrule).then([guard](const std::optional<pickers::RepeatAnswer> &answer) {
    if (!answer || !guard) return;
    // Removing the rule leaves the due and the reminders in place.
    if (!answer->rule) {
      guard->write({.clearRrule = true});
      return;
    }
    // A rule needs a day to start from, so a task without a due gets today, with no time. An
    // existing due is sent back as it is, with its time and zone, and is read after the answer so
    // that a change made meanwhile is not undone.
    const DueDto due = guard->_task.due.value_or(
        DueDto{dates::isoDate(dates::today(state::Container::of(guard))), std::nullopt, std::nullopt});
    guard->write({.due = due, .rrule = *answer->rule});
  });
}

void TimeBlock::pickEstimate() {
  const AppLocalizations &l = AppLocalizations::of(this);
  const TaskDetailTexts &t = TaskDetailTexts::of(this);
  const theme::Lantern &lantern = theme::LanternContext::lantern(this);
  // Runs parallel to entries. With an estimate set, a fifth entry for removal is added and 0 is
  // pushed here, so index 4 writes 0, which removes the estimate.
  std::vector<int> choices{15, 30, 60, 120};
  QList<SheetEntry *> entries;
  for (int minutes : choices) {
    // An estimate that is none of the four, such as 45, leaves them all unchecked, and so does
    // having no estimate.
    entries.append(new SheetEntry(QStringLiteral("estimate-%1").arg(minutes), glyphIcon(Glyph::timer, lantern.ink, 24),
                                  dates::describeMinutes(l, minutes), QString(), _task.estimateMin == minutes));
  }
  if (_task.estimateMin) {
    entries.append(new SheetEntry(QStringLiteral("estimate-remove"), detailIcon(DetailGlyph::close, lantern.ink, 24),
                                  t.removeEstimate));
    choices.push_back(0);
  }
  QPointer<TimeBlock> guard(this);
  entrySheet(this, QStringLiteral("estimate-sheet"), t.howLong, entries)
      .then([guard, choices](const std::optional<int> &index) {
        if (!index || !guard) return;
        guard->write({.estimateMin = static_cast<std::uint16_t>(choices[static_cast<std::size_t>(*index)])});
      });
}

void TimeBlock::pickDeadline() {
  const QDate today = dates::today(state::Container::of(this));
  // Starts at today when there is no deadline or its text is not a day.
  const QDate start = (_task.deadline ? dayOf(*_task.deadline) : std::nullopt).value_or(today);
  QPointer<TimeBlock> guard(this);
  // The range runs from 1 January five years back to 1 January ten years ahead: in 2030, from the
  // start of 2025 to the first day of 2040. The picker's answer only sets a day; removal is left
  // to the row's clear button.
  pickers::pickDate(this, start, QDate(today.year() - 5, 1, 1), QDate(today.year() + 10, 1, 1))
      .then([guard](const std::optional<QDate> &day) {
        if (!day || !guard) return;
        guard->write({.deadline = dates::isoDate(*day)});
      });
}

}  // namespace brimgorn::tasks
