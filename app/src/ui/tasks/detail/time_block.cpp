#include "app/src/ui/tasks/detail/time_block.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <vector>

#include "app/l10n/app_localizations.h"
#include "app/src/core/dates.h"
#include "app/src/core/device_timezone.h"
#include "app/src/core/providers.h"
#include "app/src/state/container.h"
#include "app/src/ui/actions/actions.h"
#include "app/src/ui/kit/bottom_sheet.h"
#include "app/src/ui/pickers/pickers.h"
#include "app/src/ui/tasks/detail/detail_icons.h"
#include "app/src/ui/tasks/row/task_icons.h"
#include "app/src/ui/theme/lantern.h"
#include "app/src/ui/theme/lantern_block.h"
#include "app/src/ui/theme/world_switch.h"

namespace brimgorn::tasks {
namespace {

using bridge::DueDto;
using bridge::TaskDto;
using l10n::AppLocalizations;
using l10n::pick;

constexpr int kBodySize = 15;

QString u(const char *text) { return QString::fromUtf8(text); }

QLabel *iconLabel(const QIcon &icon, int size, QWidget *parent) {
  auto *label = new QLabel(parent);
  label->setPixmap(icon.pixmap(size, size));
  label->setFixedSize(size, size);
  return label;
}

QFont scaledBody(const QFont &base) {
  QFont font = base;
  font.setPixelSize(static_cast<int>(std::lround(kBodySize * textScale())));
  return font;
}

// A label inside a button draws with the button's text role.
void paint(QLabel *label, const QColor &ink) {
  label->setProperty(theme::lantern::kOwnPalette, true);
  QPalette palette = label->palette();
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText}) palette.setColor(role, ink);
  label->setPalette(palette);
}

// One row of the block: icon, label and value (the value at the end, or under the label at a
// large text scale), and an optional clear button. The block paints its hover and press.
class TimeRow : public QAbstractButton {
 public:
  TimeRow(const QString &key, const QIcon &icon, const QString &label, const QString &value,
          std::function<void()> onTap, const QString &clearTip = {}, std::function<void()> onClear = {},
          QWidget *parent = nullptr)
      : QAbstractButton(parent) {
    setObjectName(key);
    setText(label);
    setAccessibleName(label + QStringLiteral(", ") + value);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    const theme::Lantern &l = theme::LanternContext::lantern(parent);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, onClear ? 6 : 16, 10);
    row->setSpacing(12);
    row->addWidget(iconLabel(icon, 20, this), 0, Qt::AlignTop);
    auto *name = new QLabel(label, this);
    name->setObjectName(QStringLiteral("label"));
    name->setFont(scaledBody(name->font()));
    paint(name, l.ink);
    auto *shown = new QLabel(value, this);
    shown->setObjectName(QStringLiteral("value"));
    shown->setFont(scaledBody(shown->font()));
    shown->setWordWrap(true);
    paint(shown, l.inkSoft);
    if (valuesUnderLabels()) {
      auto *column = new QVBoxLayout;
      column->setSpacing(2);
      column->addWidget(name);
      column->addWidget(shown);
      row->addLayout(column, 1);
    } else {
      shown->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      row->addWidget(name);
      row->addWidget(shown, 1);
    }
    if (onClear) {
      auto *clear = new QToolButton(this);
      clear->setObjectName(QStringLiteral("clear"));
      clear->setToolTip(clearTip);
      clear->setAccessibleName(clearTip);
      clear->setAutoRaise(true);
      clear->setCursor(Qt::PointingHandCursor);
      clear->setIcon(detailIcon(DetailGlyph::close, l.inkSoft, 16));
      clear->setIconSize(QSize(16, 16));
      clear->setFixedSize(28, 28);
      connect(clear, &QToolButton::clicked, this, std::move(onClear));
      row->addWidget(clear, 0, Qt::AlignVCenter);
    }
    connect(this, &QAbstractButton::clicked, this, std::move(onTap));
  }

 protected:
  void paintEvent(QPaintEvent *) override {
    if (!hasFocus()) return;
    QPainter p(this);
    QColor wash = theme::LanternContext::lantern(this).ink;
    wash.setAlphaF(0.06f);
    p.fillRect(rect(), wash);
  }
};

// A calendar day of the core, or none for a text that is not one.
std::optional<QDate> dayOf(const QString &iso) {
  try {
    return dates::parseIsoDate(iso);
  } catch (const dates::FormatError &) {
    return std::nullopt;
  }
}

// "HH:MM": hours from characters 1-2, minutes from 4-5.
std::optional<QTime> timeOf(const std::optional<QString> &text) {
  if (!text || text->size() < 5) return std::nullopt;
  const QTime time(text->mid(0, 2).toInt(), text->mid(3, 2).toInt());
  return time.isValid() ? std::optional<QTime>(time) : std::nullopt;
}

enum class Item { due, reminders, repeat, estimate, deadline };

struct ItemLook {
  Item item;
  const char *key;
  DetailGlyph glyph;
  const char *en;
  const char *vi;
};

const std::vector<ItemLook> &items() {
  static const std::vector<ItemLook> all{
      {Item::due, "due", DetailGlyph::calendar, "Due date", "Hạn"},
      {Item::reminders, "reminders", DetailGlyph::bell, "Reminders", "Lời nhắc"},
      {Item::repeat, "repeat", DetailGlyph::repeat, "Repeat", "Lặp lại"},
      {Item::estimate, "estimate", DetailGlyph::calendar, "How long", "Mất bao lâu"},
      {Item::deadline, "deadline", DetailGlyph::flag, "Deadline", "Hạn chót"},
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

const state::AsyncProvider<QString> deviceTimezoneProvider([](state::Ref) { return bootstrap::deviceTimezone(); });

QString timezoneLabel(const QString &zone) {
  QString last = zone.mid(zone.lastIndexOf(QLatin1Char('/')) + 1);
  return last.replace(QLatin1Char('_'), QLatin1Char(' '));
}

bridge::TaskEditDto _edit(const EditValues &values) {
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

state::Future<bool> _update(QWidget *view, const QString &taskId, const bridge::TaskEditDto &edit) {
  state::Container *container = state::Container::of(view);
  if (!container) return state::Future<bool>::ready(false);
  const providers::TaskEditor editor = container->read(providers::taskEditorProvider);
  return actions::run(view, [editor, taskId, edit] { return editor(taskId, edit); })
      .then([](const std::optional<TaskDto> &written) { return written.has_value(); });
}

double textScale() {
  const QFont font = QApplication::font();
  double pixels = font.pixelSize();
  if (pixels <= 0) {
    const QScreen *screen = QGuiApplication::primaryScreen();
    pixels = font.pointSizeF() * (screen ? screen->logicalDotsPerInchY() : 96.0) / 72.0;
  }
  return pixels / kBodySize;
}

bool valuesUnderLabels() { return kBodySize * textScale() > 20.0; }

_SheetEntry::_SheetEntry(const QString &key, const QIcon &icon, const QString &label, const QString &note, bool checked,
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

QSize _SheetEntry::sizeHint() const {
  const int lines = _note.isEmpty() ? 1 : 2;
  return {72 + fontMetrics().horizontalAdvance(text()) + 56, std::max(56, 20 + lines * fontMetrics().height())};
}

void _SheetEntry::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const theme::Lantern &l = theme::LanternContext::lantern(this);
  if (isEnabled() && (isDown() || underMouse() || hasFocus())) {
    QColor wash = l.ink;
    wash.setAlphaF(isDown() ? 0.12f : 0.06f);
    p.fillRect(rect(), wash);
  }
  const QColor ink = isEnabled() ? l.ink : l.inkSoft;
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
    const int top = (height() - 2 * line - 2) / 2;
    p.drawText(QRect(72, top, textBox.width(), line), Qt::AlignVCenter | Qt::AlignLeft, text());
    QFont small = font();
    small.setPixelSize(std::max(11, font().pixelSize() - 2));
    p.setFont(small);
    p.setPen(l.inkSoft);
    p.drawText(QRect(72, top + line + 2, textBox.width(), line), Qt::AlignVCenter | Qt::AlignLeft, _note);
  }
  if (isChecked()) {
    p.setOpacity(1.0);
    paintGlyph(p, Glyph::check, QRectF(width() - 44, (height() - 20) / 2.0, 20, 20), l.accent);
  }
}

state::Future<std::optional<int>> _entrySheet(QWidget *view, const QString &key, const QString &title,
                                              const QList<_SheetEntry *> &entries) {
  auto *body = new QWidget;
  body->setObjectName(key);
  auto *column = new QVBoxLayout(body);
  column->setContentsMargins(0, 4, 0, 12);
  column->setSpacing(0);
  if (!title.isEmpty()) {
    auto *heading = new QLabel(title, body);
    heading->setObjectName(key + QStringLiteral("-title"));
    heading->setWordWrap(true);
    heading->setFont(theme::lantern::lanternText(theme::Lantern::light()).titleMedium.font(heading->font()));
    heading->setContentsMargins(24, 4, 24, 8);
    column->addWidget(heading);
  }
  for (_SheetEntry *entry : entries) column->addWidget(entry);
  kit::BottomSheet *sheet = kit::BottomSheet::open(view, body);
  for (qsizetype i = 0; i < entries.size(); ++i) {
    QObject::connect(entries[i], &QAbstractButton::clicked, sheet, [sheet, i] { sheet->finish(static_cast<int>(i)); });
  }
  QPointer<QWidget> guard(view);
  return kit::answerOf(sheet).then([guard](const std::optional<QVariant> &answer) {
    return answer && guard ? std::optional<int>(answer->toInt()) : std::nullopt;
  });
}

_TimeBlock::_TimeBlock(const TaskDto &task, QWidget *parent) : QWidget(parent), _task(task) {
  setObjectName(QStringLiteral("time-block"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  _block = new theme::LanternBlock({}, false, this);
  layout->addWidget(_block);
  rebuild();
}

_TimeBlock::~_TimeBlock() = default;

void _TimeBlock::setTask(const TaskDto &task) {
  if (task == _task) return;
  _task = task;
  rebuild();
}

void _TimeBlock::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  if (!_zone) follow();
}

void _TimeBlock::changeEvent(QEvent *event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LocaleChange || event->type() == QEvent::PaletteChange) rebuild();
}

void _TimeBlock::follow() {
  state::Container *container = state::Container::of(this);
  if (!container) return;
  _zone = std::make_unique<state::Consumer>(*container, [this](state::Ref ref) {
    const state::AsyncValue<QString> zone = ref.watch(deviceTimezoneProvider);
    std::optional<QString> known = zone.hasValue() ? std::optional<QString>(zone.value()) : std::nullopt;
    if (known == _deviceZone) return;
    _deviceZone = std::move(known);
    rebuild();
  });
}

void _TimeBlock::rebuild() {
  const AppLocalizations &l = AppLocalizations::of(this);
  const theme::Lantern &lantern = theme::LanternContext::lantern(this);
  QList<QWidget *> rows;
  auto label = [&l](Item item) {
    for (const ItemLook &look : items()) {
      if (look.item == item) return pick(l, u(look.en), u(look.vi));
    }
    return QString();
  };
  auto row = [&](Item item, const QString &value, std::function<void()> onTap, const QString &clearTip = {},
                 std::function<void()> onClear = {}) {
    for (const ItemLook &look : items()) {
      if (look.item != item) continue;
      rows.append(new TimeRow(QStringLiteral("time-") + QString::fromLatin1(look.key), itemIcon(item, lantern.ink, 20),
                              label(item), value, std::move(onTap), clearTip, std::move(onClear), _block));
    }
  };
  if (const std::optional<DueDto> &due = _task.due) {
    QString value = dates::describeDate(l, due->date, due->time);
    if (due->timezone && (!_deviceZone || *due->timezone != *_deviceZone)) {
      value += u(" · ") + timezoneLabel(*due->timezone);
    }
    row(
        Item::due, value, [this] { _pickDue(); }, pick(l, u("Remove date"), u("Bỏ ngày")),
        [this] { write({.clearDue = true, .reminders = QList<std::int32_t>{}, .clearRrule = true}); });
  }
  if (!_task.reminders.isEmpty()) {
    QStringList parts;
    for (std::int32_t offset : _task.reminders) parts << dates::describeReminder(l, offset);
    row(Item::reminders, parts.join(QStringLiteral(", ")), [this] { _pickReminders(); });
  }
  if (_task.rrule) row(Item::repeat, dates::describeRrule(l, *_task.rrule), [this] { _pickRepeat(); });
  if (_task.estimateMin)
    row(Item::estimate, dates::describeMinutes(l, *_task.estimateMin), [this] { _pickEstimate(); });
  if (_task.deadline) {
    row(
        Item::deadline, dates::describeDate(l, *_task.deadline), [this] { _pickDeadline(); },
        pick(l, u("Remove deadline"), u("Bỏ hạn chót")), [this] { write({.deadline = QString()}); });
  }
  if (_task.due && !_task.due->time) {
    auto *tonight = new QWidget(_block);
    tonight->setObjectName(QStringLiteral("time-tonight"));
    auto *line = new QHBoxLayout(tonight);
    line->setContentsMargins(16, 4, 12, 4);
    line->setSpacing(12);
    line->addWidget(iconLabel(detailIcon(DetailGlyph::moon, lantern.ink, 20), 20, tonight));
    auto *name = new QLabel(pick(l, u("Tonight"), u("Tối nay")), tonight);
    name->setFont(scaledBody(name->font()));
    paint(name, lantern.ink);
    line->addWidget(name, 1);
    auto *toggle = new theme::WorldSwitch(
        _task.evening, [this](bool on) { write({.evening = on}); }, tonight);
    toggle->setObjectName(QStringLiteral("time-tonight-switch"));
    toggle->setAccessibleName(name->text());
    line->addWidget(toggle);
    rows.append(tonight);
  }
  bool missing = false;
  for (const ItemLook &look : items()) missing = missing || !has(_task, look.item);
  if (missing) {
    const QString text = pick(l, u("Add…"), u("Thêm…"));
    auto *made = new TimeRow(
        QStringLiteral("time-add"), detailIcon(DetailGlyph::plus, lantern.ink, 20), text, QString(),
        [this] { openAdd(); }, {}, {}, _block);
    made->setAccessibleName(text);
    rows.append(made);
  }
  _block->setRows(rows);
}

state::Future<bool> _TimeBlock::write(const EditValues &values) { return _update(this, _task.id, _edit(values)); }

void _TimeBlock::openAdd() {
  const AppLocalizations &l = AppLocalizations::of(this);
  const theme::Lantern &lantern = theme::LanternContext::lantern(this);
  QList<_SheetEntry *> entries;
  std::vector<Item> chosen;
  for (const ItemLook &look : items()) {
    if (has(_task, look.item)) continue;
    const bool blocked = look.item == Item::reminders && !_task.due;
    auto *entry = new _SheetEntry(QStringLiteral("add-") + QString::fromLatin1(look.key),
                                  itemIcon(look.item, lantern.ink, 24), pick(l, u(look.en), u(look.vi)),
                                  blocked ? pick(l, u("Set a date first"), u("Đặt hạn trước đã")) : QString());
    entry->setEnabled(!blocked);
    entries.append(entry);
    chosen.push_back(look.item);
  }
  QPointer<_TimeBlock> guard(this);
  _entrySheet(this, QStringLiteral("add-sheet"), pick(l, u("Add to this task"), u("Thêm cho việc này")), entries)
      .then([guard, chosen](const std::optional<int> &index) {
        if (!index || !guard) return;
        switch (chosen[static_cast<std::size_t>(*index)]) {
          case Item::due:
            guard->_pickDue();
            break;
          case Item::reminders:
            guard->_pickReminders();
            break;
          case Item::repeat:
            guard->_pickRepeat();
            break;
          case Item::estimate:
            guard->_pickEstimate();
            break;
          case Item::deadline:
            guard->_pickDeadline();
            break;
        }
      });
}

void _TimeBlock::_pickDue() {
  std::optional<QDate> day;
  std::optional<QTime> time;
  if (_task.due) {
    day = dayOf(_task.due->date);
    time = timeOf(_task.due->time);
  }
  QPointer<_TimeBlock> guard(this);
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
    bootstrap::deviceTimezone().then([guard, date, hhmm](const QString &zone) {
      if (!guard) return;
      EditValues values{.due = DueDto{date, hhmm, zone}};
      // A first time of day brings the reminder at that time.
      if (guard->_task.reminders.isEmpty()) values.reminders = QList<std::int32_t>{0};
      guard->write(values);
    });
  });
}

void _TimeBlock::_pickReminders() {
  QPointer<_TimeBlock> guard(this);
  pickers::pickReminders(this, _task.reminders).then([guard](const std::optional<QList<int>> &offsets) {
    if (!offsets || !guard) return;
    guard->write({.reminders = QList<std::int32_t>(offsets->begin(), offsets->end())});
  });
}

void _TimeBlock::_pickRepeat() {
  QPointer<_TimeBlock> guard(this);
  pickers::pickRepeat(this, _task.rrule).then([guard](const std::optional<pickers::RepeatAnswer> &answer) {
    if (!answer || !guard) return;
    if (!answer->rule) {
      guard->write({.clearRrule = true});
      return;
    }
    const DueDto due = guard->_task.due.value_or(DueDto{dates::isoDate(dates::today()), std::nullopt, std::nullopt});
    guard->write({.due = due, .rrule = *answer->rule});
  });
}

void _TimeBlock::_pickEstimate() {
  const AppLocalizations &l = AppLocalizations::of(this);
  const theme::Lantern &lantern = theme::LanternContext::lantern(this);
  std::vector<int> choices{15, 30, 60, 120};
  QList<_SheetEntry *> entries;
  for (int minutes : choices) {
    entries.append(new _SheetEntry(QStringLiteral("estimate-%1").arg(minutes), glyphIcon(Glyph::timer, lantern.ink, 24),
                                   dates::describeMinutes(l, minutes), QString(), _task.estimateMin == minutes));
  }
  if (_task.estimateMin) {
    entries.append(new _SheetEntry(QStringLiteral("estimate-remove"), detailIcon(DetailGlyph::close, lantern.ink, 24),
                                   pick(l, u("Remove time estimate"), u("Bỏ thời gian dự kiến"))));
    choices.push_back(0);
  }
  QPointer<_TimeBlock> guard(this);
  _entrySheet(this, QStringLiteral("estimate-sheet"), pick(l, u("How long"), u("Mất bao lâu")), entries)
      .then([guard, choices](const std::optional<int> &index) {
        if (!index || !guard) return;
        guard->write({.estimateMin = static_cast<std::uint16_t>(choices[static_cast<std::size_t>(*index)])});
      });
}

void _TimeBlock::_pickDeadline() {
  const QDate today = dates::today();
  const QDate start = (_task.deadline ? dayOf(*_task.deadline) : std::nullopt).value_or(today);
  QPointer<_TimeBlock> guard(this);
  pickers::pickDate(this, start, QDate(today.year() - 5, 1, 1), QDate(today.year() + 10, 1, 1))
      .then([guard](const std::optional<QDate> &day) {
        if (!day || !guard) return;
        guard->write({.deadline = dates::isoDate(*day)});
      });
}

}  // namespace brimgorn::tasks
