/*
 * Builds the sheet in which a task is typed as one line, shows what the parser recognises in it,
 * and writes the task. An edit runs through reparse(), which stores the parse in _last and the
 * text after "#" in _query, and refresh() redraws all chips from these and the hand picks. A pick
 * turns its part off in the parser through addOff(), so the words stay in the title and the pick
 * counts. submit() parses once more, fixes the task's values, then creates and edits the task
 * asynchronously. showQuickAdd() keeps one sheet per owner.
 */
#include "app/src/ui/tasks/views/quick_add_sheet.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "app/l10n/texts/tasks.h"
#include "app/src/bridge/core_bridge.h"
#include "app/src/core/dates.h"
#include "app/src/core/device_timezone.h"
#include "app/src/core/language.h"
#include "app/src/core/providers.h"
#include "app/src/state/follow.h"
#include "app/src/ui/actions/actions.h"
#include "app/src/ui/kit/bottom_sheet.h"
#include "app/src/ui/kit/chip.h"
#include "app/src/ui/kit/flow_layout.h"
#include "app/src/ui/kit/navigator.h"
#include "app/src/ui/pickers/pickers.h"
#include "app/src/ui/tasks/row/task_icons.h"
#include "app/src/ui/theme/painted_icon.h"

namespace brimgorn::quick_add_sheet {

using bridge::ListDto;
using bridge::TaskDto;
using bridge::TaskEditDto;
using l10n::TasksTexts;

namespace {

constexpr int kMaxLength = 500;

// One open sheet per navigator (or window): the owner records it on itself, and forgets it when
// the sheet closes or goes, so the record never outlives the sheet.
constexpr char kOpenSheet[] = "quickAddSheet";
QObject *openSheetOf(const QObject *owner) { return owner->property(kOpenSheet).value<QObject *>(); }
// Runs both when the sheet is answered and when it is destroyed, so the pointer is just compared,
// never followed. The comparison keeps a late call for an old sheet from erasing the record of a
// newer one.
void forgetSheet(QObject *owner, const QObject *sheet) {
  if (openSheetOf(owner) == sheet) owner->setProperty(kOpenSheet, QVariant());
}

// Looks for a navigator above the view, then for one anywhere in its window, and falls back to the
// window. Views that resolve to the same owner share one sheet.
QObject *ownerOf(QWidget *view) {
  if (kit::Navigator *navigator = kit::Navigator::of(view)) return navigator;
  if (auto *navigator = view->window()->findChild<kit::Navigator *>()) return navigator;
  return view->window();
}

// The sheet's own line icons, in a 20 × 20 box.
enum class Mark { calendar, repeat, flag, tag, up };
QIcon markIcon(Mark mark, const QColor &ink) {
  return theme::paintedIcon(20, [mark, ink](QPainter &p) {
    QPen pen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (mark) {
      case Mark::calendar:
        p.drawRoundedRect(QRectF(2.5, 4, 15, 13.5), 2, 2);
        p.drawLine(QPointF(2.5, 8), QPointF(17.5, 8));
        p.drawLine(QPointF(6.5, 2), QPointF(6.5, 5));
        p.drawLine(QPointF(13.5, 2), QPointF(13.5, 5));
        break;
      case Mark::repeat:
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. This
        // arc runs from 30° to 180° and the next from 210° to 360°; the arrowheads below sit near
        // the 30° and 210° ends.
        p.drawArc(QRectF(3, 4, 14, 12), 30 * 16, 150 * 16);
        p.drawArc(QRectF(3, 4, 14, 12), 210 * 16, 150 * 16);
        p.drawLine(QPointF(15.5, 4.5), QPointF(16.2, 7.5));
        p.drawLine(QPointF(16.2, 7.5), QPointF(13.2, 7.8));
        p.drawLine(QPointF(4.5, 15.5), QPointF(3.8, 12.5));
        p.drawLine(QPointF(3.8, 12.5), QPointF(6.8, 12.2));
        break;
      case Mark::flag: {
        p.drawLine(QPointF(4.5, 2.5), QPointF(4.5, 17.5));
        QPainterPath cloth;
        cloth.moveTo(4.5, 3.5);
        cloth.lineTo(15.5, 3.5);
        cloth.lineTo(13, 7);
        cloth.lineTo(15.5, 10.5);
        cloth.lineTo(4.5, 10.5);
        p.drawPath(cloth);
        break;
      }
      case Mark::tag: {
        QPainterPath tag;
        tag.moveTo(3, 3);
        tag.lineTo(10, 3);
        tag.lineTo(17, 10);
        tag.lineTo(10, 17);
        tag.lineTo(3, 10);
        tag.closeSubpath();
        p.drawPath(tag);
        p.drawEllipse(QPointF(6.8, 6.8), 1.2, 1.2);
        break;
      }
      case Mark::up:
        p.drawLine(QPointF(10, 16), QPointF(10, 4));
        p.drawLine(QPointF(5, 9), QPointF(10, 4));
        p.drawLine(QPointF(15, 9), QPointF(10, 4));
        break;
    }
  });
}

QIcon glyph(tasks::Glyph g, const QColor &ink) { return tasks::glyphIcon(g, ink, 20); }

QString partName(QuickAddPart part) { return bridge::name(part); }

kit::Chip *actionChip(const QString &key, QWidget *parent) {
  auto *chip = new kit::Chip(kit::Chip::Kind::Action, QString(), parent);
  chip->setObjectName(key);
  return chip;
}

// The parts a line may have, in the order their chips show.
constexpr std::array<QuickAddPart, 5> kParts{QuickAddPart::date, QuickAddPart::time, QuickAddPart::repeat,
                                             QuickAddPart::priority, QuickAddPart::list};

// The list the text after a lone "#" names (lower-cased, possibly empty), if any.
std::optional<QString> listQueryOf(const QString &text) {
  // "Milk #Ho" gives "ho" and "Milk #" gives an empty query, which matches every list. "C#" gives
  // none because the "#" does not follow a space, and "#home now" gives none because a space ends
  // the name.
  const qsizetype hash = text.lastIndexOf(QLatin1Char('#'));
  if (hash < 0) return std::nullopt;
  if (hash > 0 && text.at(hash - 1) != QLatin1Char(' ')) return std::nullopt;
  const QString after = text.mid(hash + 1);
  if (after.contains(QLatin1Char(' '))) return std::nullopt;
  return after.toLower();
}

// The parts a parse recognised, in the parts' order.
std::vector<QuickAddPart> parsedParts(const QuickAddDto &parse) {
  std::vector<QuickAddPart> parts;
  for (QuickAddPart part : kParts) {
    if (std::any_of(parse.chips.begin(), parse.chips.end(), [part](const auto &c) { return c.part == part; })) {
      parts.push_back(part);
    }
  }
  return parts;
}

// Text that is not a valid time, such as "25:00", counts as no time.
std::optional<QTime> hhmm(const QString &text) {
  const QTime time = QTime::fromString(text, QStringLiteral("HH:mm"));
  return time.isValid() ? std::optional<QTime>(time) : std::nullopt;
}

// Turns the parser's exception into an empty result, so a malformed date is treated like a missing
// one.
std::optional<QDate> isoDate(const QString &text) {
  try {
    return dates::parseIsoDate(text);
  } catch (const dates::FormatError &) {
    return std::nullopt;
  }
}

// The leading icon of a part's chip in `ink`.
QIcon partIcon(QuickAddPart part, const QColor &ink) {
  switch (part) {
    case QuickAddPart::date:
      return markIcon(Mark::calendar, ink);
    case QuickAddPart::time:
      return glyph(tasks::Glyph::clock, ink);
    case QuickAddPart::repeat:
      return markIcon(Mark::repeat, ink);
    case QuickAddPart::priority:
      return markIcon(Mark::flag, ink);
    case QuickAddPart::list:
      break;
  }
  return glyph(tasks::Glyph::folder, ink);
}

}  // namespace

// The language is asked before the region: Vietnamese reads the day first even in the United
// States, while any other language there reads the month first. Outside the United States the
// answer is true.
bool dayFirst(QLocale::Territory region, const QString &language) {
  if (language.startsWith(QLatin1String("vi"))) return true;
  return region != QLocale::UnitedStates;
}

// Joins the local date and time with "T" and adds no offset, so the line is parsed against the
// wall clock that the caller passes in.
QString quickAddNow(const QDateTime &local) {
  return dates::isoDate(local.date()) + QLatin1Char('T') + dates::hhmm(local.time().hour(), local.time().minute());
}

// ---- opening ----

state::Future<void> showQuickAdd(QWidget *view, const QuickAddArgs &args) {
  QObject *owner = ownerOf(view);
  // A second call while a sheet is open reuses it: only the text of the new arguments is taken,
  // not their list or dates, and the returned future is ready at once instead of at closing.
  if (auto *open = static_cast<QuickAddSheet *>(openSheetOf(owner))) {
    open->reopen(args.text);
    return state::Future<void>::ready();
  }
  auto *sheet = new QuickAddSheet(args);
  owner->setProperty(kOpenSheet, QVariant::fromValue<QObject *>(sheet));
  // Covers a sheet that is destroyed without an answer. With the owner as context, the connection
  // ends when the owner goes.
  QObject::connect(sheet, &QObject::destroyed, owner, [owner, sheet] { forgetSheet(owner, sheet); });
  state::Promise<void> closed;
  kit::answerOf(kit::BottomSheet::open(view, sheet))
      .onSettled([closed, sheet, owner = QPointer<QObject>(owner)](const auto &) {
        // The owner can go before the sheet is answered, hence the guarded pointer; the caller's
        // future resolves in either case.
        if (owner) forgetSheet(owner, sheet);
        closed.resolve();
      });
  sheet->field()->setFocus();
  return closed.future();
}

// ---- the sheet ----

QuickAddSheet::QuickAddSheet(const QuickAddArgs &args, QWidget *parent)
    : QWidget(parent), _listId(args.listId), _fallbackDate(args.fallbackDate) {
  setObjectName(QStringLiteral("quick-add"));
  if (args.date) _day = isoDate(*args.date);
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(16, 4, 16, 12);
  column->setSpacing(8);

  _field = new QLineEdit(this);
  _field->setObjectName(QStringLiteral("quick-add-field"));
  _field->setFrame(false);
  _field->setStyleSheet(
      QStringLiteral("QLineEdit, QLineEdit:focus { border: none; background: transparent; padding: 0; }"));
  // Qt cuts longer text at this limit, also when it comes from setText().
  _field->setMaxLength(kMaxLength);
  QFont big = _field->font();
  // A font sized in pixels reports a point size of -1, so it is scaled through its pixel size. The
  // integer arithmetic rounds down: 14 pixels become 16.
  if (big.pointSizeF() > 0) {
    big.setPointSizeF(big.pointSizeF() * 1.2);
  } else {
    big.setPixelSize(big.pixelSize() * 6 / 5);
  }
  _field->setFont(big);
  _field->setMinimumHeight(40);
  column->addWidget(_field);

  // One row of hints that scrolls sideways, its chips lined up with the field.
  _hints = new QScrollArea(this);
  _hints->setObjectName(QStringLiteral("quickAddListHints"));
  _hints->setFrameShape(QFrame::NoFrame);
  _hints->setFixedHeight(44);
  _hints->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _hints->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _hints->setWidgetResizable(true);
  _hints->setStyleSheet(QStringLiteral(
      "QScrollArea, QScrollArea > QWidget, QScrollArea > QWidget > QWidget { background: transparent; }"));
  auto *strip = new QWidget;
  _hintLayout = new QHBoxLayout(strip);
  _hintLayout->setContentsMargins(0, 0, 0, 0);
  _hintLayout->setSpacing(8);
  // The stretch stays the last item and pushes the chips to the left; placeHints() relies on it
  // when it inserts before the end.
  _hintLayout->addStretch(1);
  _hints->setWidget(strip);
  _hints->hide();
  column->addWidget(_hints);

  // One chip per part, shown while the line has that part.
  _parts = new QWidget(this);
  _parts->setObjectName(QStringLiteral("quickAddParts"));
  new kit::FlowLayout(_parts, 8, 8);
  for (std::size_t i = 0; i < kParts.size(); ++i) {
    const QuickAddPart part = kParts[i];
    auto *chip = new kit::Chip(kit::Chip::Kind::Input, QString(), _parts);
    chip->setObjectName(QStringLiteral("quickAddChip.") + partName(part));
    chip->hide();
    // Queued: turning the part off hides the chip that is being clicked.
    connect(
        chip, &kit::Chip::removeRequested, this, [this, part] { turnOff(part); }, Qt::QueuedConnection);
    _parts->layout()->addWidget(chip);
    // Shares its index with kParts; retranslate() and refresh() pair the two arrays by position.
    _partChips[i] = chip;
  }
  _parts->hide();
  column->addWidget(_parts);

  auto *bottom = new QHBoxLayout;
  bottom->setSpacing(8);
  auto *picks = new QWidget(this);
  auto *flow = new kit::FlowLayout(picks, 8, 8);
  flow->setContentsMargins(0, 0, 0, 0);
  _listChip = actionChip(QStringLiteral("quick-add-list"), picks);
  _dateChip = actionChip(QStringLiteral("quick-add-date"), picks);
  _repeatChip = actionChip(QStringLiteral("quick-add-repeat"), picks);
  for (kit::Chip *chip : {_listChip, _dateChip, _repeatChip}) flow->addWidget(chip);
  bottom->addWidget(picks, 1);
  _add = new QToolButton(this);
  _add->setObjectName(QStringLiteral("quick-add-submit"));
  _add->setIconSize(QSize(20, 20));
  _add->setFixedSize(40, 40);
  _add->setAutoRaise(false);
  _add->setCursor(Qt::PointingHandCursor);
  _add->setStyleSheet(
      QStringLiteral("QToolButton { border: none; border-radius: 20px; background: palette(highlight); }"
                     "QToolButton:disabled { background: palette(mid); }"));
  bottom->addWidget(_add, 0, Qt::AlignBottom);
  column->addLayout(bottom);

  connect(_field, &QLineEdit::textChanged, this, [this] { reparse(); });
  // Return leaves the sheet open for a next line, while the button closes it once the task stands.
  connect(_field, &QLineEdit::returnPressed, this, [this] { submit(true); });
  connect(_add, &QToolButton::clicked, this, [this] { submit(false); });
  connect(_listChip, &kit::Chip::clicked, this, [this] { pickListChip(); });
  connect(_dateChip, &kit::Chip::clicked, this, [this] { pickDate(); });
  connect(_repeatChip, &kit::Chip::clicked, this, [this] { pickRepeat(); });

  if (args.text) {
    // Blocks textChanged so that reparse() does not run yet: showQuickAdd() builds the sheet
    // without a parent, and parse() looks up the container and the language from the widget.
    const QSignalBlocker quiet(_field);
    _field->setText(*args.text);
    // Parsed once the sheet is on screen; the list query waits for the first edit.
    QPointer<QuickAddSheet> self(this);
    QTimer::singleShot(0, this, [self] {
      if (!self) return;
      self->_last = self->_field->text().trimmed().isEmpty() ? std::nullopt : self->parse(self->_field->text());
      self->refresh();
    });
  }
  state::follow(
      this,
      [this](state::Ref ref) {
        const state::AsyncValue<QList<ListDto>> value = ref.watch(providers::listsProvider);
        // Without a value the lists read earlier stay, so the chips do not lose their names.
        if (const QList<ListDto> *loaded = value.valueOrNull()) _lists = *loaded;
        refresh();
      },
      [this] { retranslate(); });
}

QuickAddSheet::~QuickAddSheet() = default;

void QuickAddSheet::reopen(const std::optional<QString> &text) {
  // Replaces whatever was typed so far and is parsed through textChanged. Without a text the typed
  // line stays and just gets the focus back.
  if (text) _field->setText(*text);
  _field->setFocus();
}

// Gives the chosen list, or the first one when none was chosen or the chosen id is not among the
// loaded lists. The result is empty only while there are no lists.
std::optional<ListDto> QuickAddSheet::effectiveList() const {
  if (_listId) {
    for (const ListDto &list : _lists) {
      if (list.id == *_listId) return list;
    }
  }
  if (!_lists.isEmpty()) return _lists.front();
  return std::nullopt;
}

std::optional<QuickAddDto> QuickAddSheet::parse(const QString &text) const {
  // Kept in the order of _lists, because the parse names a list by its index in these names and
  // the callers look that index up in _lists.
  QList<QString> names;
  for (const ListDto &list : _lists) names.append(list.name);
  const QList<QuickAddPart> off(_off.begin(), _off.end());
  try {
    return bridge::quick_add::parseQuickAdd(
        text, quickAddNow(dates::localNow(state::Container::of(this))),
        dayFirst(language::deviceLocale(this).territory(), l10n::AppLocalizations::of(this).localeName()), names, off);
  } catch (...) {
    // A failed parse counts as nothing recognised; submit() then uses the whole line as the title.
    return std::nullopt;
  }
}

void QuickAddSheet::reparse() {
  const QString text = _field->text();
  std::optional<QuickAddDto> parsed = text.trimmed().isEmpty() ? std::nullopt : parse(text);
  std::optional<QString> query = listQueryOf(text);
  // Both results are compared, since typing after a "#" can change the query while the parse stays
  // equal. If neither changed there is nothing to redraw.
  if (parsed == _last && query == _query) return;
  _last = std::move(parsed);
  _query = std::move(query);
  refresh();
}

void QuickAddSheet::addOff(QuickAddPart part) {
  if (std::find(_off.begin(), _off.end(), part) == _off.end()) _off.push_back(part);
}

void QuickAddSheet::parseAgain() {
  const QString text = _field->text();
  _field->setFocus();
  // Not compared with the previous parse as in reparse(): the callers may have changed a pick that
  // refresh() must show even when the parse comes out equal. The query stays valid because the
  // text is the same.
  _last = text.trimmed().isEmpty() ? std::nullopt : parse(text);
  refresh();
}

void QuickAddSheet::turnOff(QuickAddPart part) {
  addOff(part);
  parseAgain();
}

// Replaces the "#" and what follows it by a pick of the list: "Buy milk #ho" becomes "Buy milk "
// with the cursor at the end. The closing space, or an empty field, makes listQueryOf() find no
// query, so the hints disappear even if an earlier "#" is left in the line.
void QuickAddSheet::takeHint(const ListDto &list) {
  const QString text = _field->text();
  const QString prefix = text.left(std::max<qsizetype>(text.lastIndexOf(QLatin1Char('#')), 0));
  QString trimmed = prefix;
  while (!trimmed.isEmpty() && trimmed.back().isSpace()) trimmed.chop(1);
  _listId = list.id;
  refresh();
  _field->setText(trimmed.isEmpty() ? QString() : trimmed + QLatin1Char(' '));
  _field->setCursorPosition(static_cast<int>(_field->text().size()));
}

QString QuickAddSheet::partLabel(QuickAddPart part) const {
  const l10n::AppLocalizations &l = l10n::AppLocalizations::of(this);
  switch (part) {
    case QuickAddPart::date:
      if (_last && _last->date) return dates::describeDate(l, *_last->date, dates::today(state::Container::of(this)));
      return TasksTexts::of(l).date;
    case QuickAddPart::time:
      return _last && _last->time ? *_last->time : QString();
    case QuickAddPart::repeat:
      return dates::repeatLabel(l, _last ? _last->rrule : std::nullopt);
    case QuickAddPart::priority:
      return actions::priorityLabel(l, _last && _last->priority ? *_last->priority : 0);
    case QuickAddPart::list:
      // The index belongs to the lists as they were at the last parse; lists loaded since may be
      // fewer, hence the bounds check.
      if (_last && _last->listIndex && *_last->listIndex < static_cast<std::uint32_t>(_lists.size())) {
        return _lists[static_cast<qsizetype>(*_last->listIndex)].name;
      }
      return TasksTexts::of(l).list;
  }
  return {};
}

// ---- drawing ----

void QuickAddSheet::retranslate() {
  const TasksTexts &t = TasksTexts::of(this);
  // The icons are painted with a fixed ink, so they are made anew here to take the current
  // palette.
  const QColor ink = palette().color(QPalette::WindowText);
  _field->setPlaceholderText(t.whatToDo);
  for (std::size_t i = 0; i < kParts.size(); ++i) {
    _partChips[i]->setRemoveTooltip(t.keepInName);
    _partChips[i]->setLeadingIcon(partIcon(kParts[i], ink));
  }
  _dateChip->setLeadingIcon(markIcon(Mark::calendar, ink));
  _repeatChip->setLeadingIcon(markIcon(Mark::repeat, ink));
  _add->setIcon(markIcon(Mark::up, palette().color(QPalette::HighlightedText)));
  _add->setToolTip(t.add);
  refresh();
}

void QuickAddSheet::refreshHints() {
  const bool hinting = _query && !_lists.isEmpty();
  QString hintKey;
  if (hinting) {
    hintKey = *_query;
    for (const ListDto &list : _lists) hintKey += QLatin1Char('\n') + list.id + list.name;
  }
  // refresh() runs far more often than the hints change, so the row is rebuilt only for a new
  // query or changed ids or names. A lone "#" still gives a non-empty key, as each list adds a
  // line to it, and so differs from the empty key of no hints.
  if (hintKey != _hintsShown) {
    _hintsShown = hintKey;
    placeHints(hinting);
  }
  // After the chips: a row shown with them shows them at once.
  _hints->setVisible(hinting);
}

void QuickAddSheet::placeHints(bool hinting) {
  // A chip per list the query matches, in the lists' order: kept while its list matches.
  QList<kit::Chip *> shown;
  if (hinting) {
    for (const ListDto &list : _lists) {
      // The query is already in lower case from listQueryOf(), so only the name is converted.
      if (!_query->isEmpty() && !list.name.toLower().contains(*_query)) continue;
      const QString key = QStringLiteral("hint-") + list.id;
      auto found = std::find_if(_hintChips.begin(), _hintChips.end(),
                                [&key](const kit::Chip *chip) { return chip->objectName() == key; });
      kit::Chip *chip = nullptr;
      if (found != _hintChips.end()) {
        chip = *found;
        // Taking the reused chip out leaves in _hintChips just those without a match, which are
        // deleted after the loop.
        _hintChips.erase(found);
        // The chip still holds the connection with its earlier copy of the list; left in place,
        // one click would run takeHint() twice.
        chip->disconnect(this);
        chip->setText(list.name);
      } else {
        chip = new kit::Chip(kit::Chip::Kind::Action, list.name);
        chip->setObjectName(key);
      }
      chip->setLeadingIcon(markIcon(Mark::tag, actions::colorOf(list.color)));
      // Queued: the pick changes the row that holds the chip.
      connect(
          chip, &kit::Chip::clicked, this, [this, list] { takeHint(list); }, Qt::QueuedConnection);
      shown.append(chip);
    }
  }
  // Those left match no more.
  for (kit::Chip *gone : std::as_const(_hintChips)) delete gone;
  _hintChips = shown;
  // All chips are taken out first, so that inserting them again restores the lists' order. Each
  // goes in just before the stretch: from the stretch alone, the first chip lands at 0, the second
  // at 1, and the stretch ends at 2.
  for (kit::Chip *chip : std::as_const(_hintChips)) _hintLayout->removeWidget(chip);
  for (kit::Chip *chip : std::as_const(_hintChips)) _hintLayout->insertWidget(_hintLayout->count() - 1, chip);
}

void QuickAddSheet::refresh() {
  const l10n::AppLocalizations &l = l10n::AppLocalizations::of(this);
  const TasksTexts &t = TasksTexts::of(l);
  const QColor ink = palette().color(QPalette::WindowText);
  refreshHints();

  // These chips show what the line says, the ones further down what was picked by hand. A picker's
  // answer turns its part off, so the words it replaces no longer show here.
  const std::vector<QuickAddPart> parts = _last ? parsedParts(*_last) : std::vector<QuickAddPart>{};
  for (std::size_t i = 0; i < kParts.size(); ++i) {
    const bool shown = std::find(parts.begin(), parts.end(), kParts[i]) != parts.end();
    if (shown) _partChips[i]->setText(partLabel(kParts[i]));
    _partChips[i]->setVisible(shown);
  }
  _parts->setVisible(!parts.empty());

  // A line that names one of the lists adds to that list, and its part's chip says so: the list
  // pick's chip, which would name the sheet's list beside it, stands aside until the part goes.
  const bool named = std::find(parts.begin(), parts.end(), QuickAddPart::list) != parts.end() && _last->listIndex &&
                     *_last->listIndex < static_cast<std::uint32_t>(_lists.size());
  _listChip->setVisible(!named);
  const std::optional<ListDto> list = effectiveList();
  _listChip->setText(list ? list->name : t.list);
  _listChip->setLeadingIcon(glyph(tasks::Glyph::folder, list ? actions::colorOf(list->color) : ink));
  _listChip->setEnabled(!_lists.isEmpty());
  _dateChip->setText(
      _day ? dates::describeDate(
                 l, dates::isoDate(*_day), dates::today(state::Container::of(this)),
                 _time ? std::optional<QString>(dates::hhmm(_time->hour(), _time->minute())) : std::nullopt)
           : t.date);
  _repeatChip->setText(_rrule ? dates::repeatLabel(l, _rrule) : t.repeat);
  _add->setEnabled(!_busy);
  // The new texts change the chips' widths, so the layout has to measure them again.
  for (kit::Chip *chip : {_listChip, _dateChip, _repeatChip}) chip->updateGeometry();
}

// ---- picks ----

void QuickAddSheet::pickListChip() {
  const std::optional<ListDto> current = effectiveList();
  QPointer<QuickAddSheet> self(this);
  pickers::pickList(this, _lists, current ? current->id : QString()).then([self](const std::optional<QString> &id) {
    // The sheet may be gone by the time the picker answers, and an empty answer leaves the current
    // choice as it is.
    if (!self || !id) return;
    // Needed because submit() puts a list named in the line before _listId; with the part off, the
    // pick decides.
    self->addOff(QuickAddPart::list);
    self->_listId = *id;
    self->parseAgain();
  });
}

void QuickAddSheet::pickDate() {
  QPointer<QuickAddSheet> self(this);
  pickers::pickDue(this, _day, _time).then([self](const std::optional<pickers::DueAnswer> &answer) {
    if (!self || !answer) return;
    // Date and time are turned off together because the answer replaces both. An answer without a
    // time therefore gives an untimed task, even if the line contains one.
    self->addOff(QuickAddPart::date);
    self->addOff(QuickAddPart::time);
    self->_day = answer->day;
    self->_time = answer->time;
    self->parseAgain();
  });
}

void QuickAddSheet::pickRepeat() {
  QPointer<QuickAddSheet> self(this);
  pickers::pickRepeat(this, _rrule).then([self](const std::optional<pickers::RepeatAnswer> &answer) {
    if (!self || !answer) return;
    self->addOff(QuickAddPart::repeat);
    self->_rrule = answer->rule;
    // A repeat needs a day to start from: the date parsed from the line, or today. It is stored as
    // a pick, so a later change of the date in the line no longer moves it.
    if (!self->_day) {
      const std::optional<QDate> parsed =
          self->_last && self->_last->date ? isoDate(*self->_last->date) : std::optional<QDate>();
      self->_day = parsed ? *parsed : dates::today(state::Container::of(self));
    }
    self->parseAgain();
  });
}

void QuickAddSheet::close() {
  // Looks for the nearest bottom sheet around this widget; finishing it settles the answer that
  // showQuickAdd() waits for. Outside a bottom sheet nothing happens.
  for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
    if (auto *sheet = qobject_cast<kit::BottomSheet *>(w)) {
      sheet->finish(true);
      return;
    }
  }
}

// ---- adding ----

state::Future<void> QuickAddSheet::submit(bool keepOpen) {
  const QString text = _field->text();
  // Parsed afresh instead of taken from _last, so that the list index fits the lists as they are
  // now.
  const std::optional<QuickAddDto> parse = text.trimmed().isEmpty() ? std::nullopt : this->parse(text);
  const QString title = (parse ? parse->title : text).trimmed();
  // A line made up only of recognised parts can leave an empty title, and then nothing is added.
  // _busy stops a second Return while the first task is still being written.
  if (title.isEmpty() || _busy) return state::Future<void>::ready();
  std::optional<QString> listId;
  // A list named in the line goes before the sheet's own list.
  if (parse && parse->listIndex && *parse->listIndex < static_cast<std::uint32_t>(_lists.size())) {
    listId = _lists[static_cast<qsizetype>(*parse->listIndex)].id;
  } else if (const std::optional<ListDto> list = effectiveList()) {
    listId = list->id;
  }
  if (!listId) return state::Future<void>::ready();
  state::Container *container = state::Container::of(this);
  if (!container) return state::Future<void>::ready();

  // Everything the task gets is fixed now: closing the sheet later changes none of it.
  std::optional<QString> day;
  // A picked day goes first, then the date in the line, then the fallback the sheet was opened
  // with. Time and rule follow the same order, without a fallback.
  if (_day) {
    day = dates::isoDate(*_day);
  } else if (parse && parse->date) {
    day = parse->date;
  } else {
    day = _fallbackDate;
  }
  std::optional<QTime> time = _time;
  if (!time && parse && parse->time) time = hhmm(*parse->time);
  const std::optional<QString> rule = _rrule ? _rrule : (parse ? parse->rrule : std::nullopt);
  const std::optional<std::uint8_t> priority = parse ? parse->priority : std::nullopt;
  // The evening holds only without a time and without a picked day, since either one is more
  // definite than the word in the line.
  const bool evening = !time && parse && parse->evening && !_day;
  const bool needsEdit = day || rule || priority;

  _busy = true;
  refresh();
  // Read now because the steps below may run after the sheet is gone, when the container can no
  // longer be looked up through it.
  const providers::TaskCreator create = container->read(providers::taskCreatorProvider);
  const providers::TaskEditor edit = container->read(providers::taskEditorProvider);
  const providers::TaskDeleter remove = container->read(providers::taskDeleterProvider);
  // The window, and its notice host with it, may go before the core answers.
  QPointer<kit::NoticeHost> host(kit::NoticeHost::of(this));
  const l10n::AppLocalizations &l = l10n::AppLocalizations::of(this);
  QPointer<QuickAddSheet> self(this);

  const QString today = dates::isoDate(dates::today(state::Container::of(this)));
  const std::shared_ptr<bootstrap::DeviceZone> device = bootstrap::deviceZoneIn(state::Container::of(this));
  // Settles with whether the task now stands (created, and its edit written when one was due).
  auto written = actions::run(this, [create, listId, title] {
                   return create(*listId, title);
                 }).then([=, &l](const std::optional<TaskDto> &created) -> state::Future<bool> {
    if (!created) return state::Future<bool>::ready(false);
    if (!needsEdit) return state::Future<bool>::ready(true);
    // The device's zone is read only for a task with a time; without one the due date carries no
    // zone.
    state::Future<QString> zone = time ? device->read() : state::Future<QString>::ready(QString());
    return zone.then([=, &l](const QString &deviceZone) {
      TaskEditDto change;
      change.priority = priority;
      // A rule needs a due date as well: a line with a repeat but no day from any source becomes
      // due on the today fixed above, even if midnight passes meanwhile.
      if (day || rule) {
        change.due =
            bridge::DueDto{day.value_or(today),
                           time ? std::optional<QString>(dates::hhmm(time->hour(), time->minute())) : std::nullopt,
                           time ? std::optional<QString>(deviceZone) : std::nullopt};
      }
      if (time) change.reminders = QList<std::int32_t>{0};
      change.rrule = rule;
      if (evening) change.evening = true;
      const QString id = created->id;
      return actions::run(host.data(), l, [edit, id, change] { return edit(id, change); })
          .then([remove, id](const std::optional<TaskDto> &edited) -> state::Future<bool> {
            // When the edit fails, the result is false whether or not the removal works, so the
            // sheet stays open with its line for another try.
            if (edited) return state::Future<bool>::ready(true);
            // A task with its title only is not what was asked for: take it back.
            return remove(id).then([](const QList<QString> &) { return false; }).recover([](auto) { return false; });
          });
    });
  });
  return written.then([self, keepOpen, text](bool added) {
    // With the sheet gone there is nothing left to update; the writing itself does not depend on
    // it.
    if (!self) return;
    self->_busy = false;
    if (added) {
      if (keepOpen) {
        // Parts turned off apply to one line only. The picked list, day, time and rule stay for
        // the next line.
        self->_off.clear();
        // Only the line that was added goes: what was typed meanwhile (a next line, or one whose
        // Return found the sheet busy) stays.
        const QString now = self->_field->text();
        // After "Milk" was added, a field that reads "MilkBread" keeps "Bread", while one changed
        // to "Bread" stays whole.
        if (now.startsWith(text)) self->_field->setText(now.mid(text.size()));
        // Called directly because an unchanged text sends no signal, though clearing _off can
        // still change the parse.
        self->reparse();
        self->_field->setFocus();
      } else {
        self->close();
        return;
      }
    }
    // Enables the button again after a failure, and also after an added line for which reparse()
    // found nothing new.
    self->refresh();
  });
}

}  // namespace brimgorn::quick_add_sheet
