/*
 * Builds the app's choosers and returns what the user picks through a future. Most are bottom
 * sheets: a builder fills a plain widget with rows, chips or buttons, whose handlers close the
 * sheet with a QVariant, and a continuation turns that value back into a typed optional. The text
 * prompt and the confirmation are modal dialogs sharing one frame and button row. Choices that
 * change while a sheet stays open live in shared state, held by both the handlers and the
 * continuation. An empty optional means that the user backed out, which is kept apart from empty
 * answers such as "no repeat" or "no reminders".
 */
#include "app/src/ui/pickers/pickers.h"

#include <QAbstractButton>
#include <QCalendarWidget>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QTextCharFormat>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>

#include "app/l10n/app_localizations.h"
#include "app/l10n/texts/pickers.h"
#include "app/src/core/dates.h"
#include "app/src/core/language.h"
#include "app/src/ui/actions/actions.h"
#include "app/src/ui/kit/bottom_sheet.h"
#include "app/src/ui/kit/chip.h"
#include "app/src/ui/kit/flow_layout.h"
#include "app/src/ui/kit/wheel.h"
#include "app/src/ui/theme/ink.h"
#include "app/src/ui/theme/lantern.h"
#include "app/src/ui/theme/painted_icon.h"

namespace brimgorn::pickers {
namespace {

using l10n::AppLocalizations;
using l10n::PickersTexts;

// The clock form follows the device's locale, while the AM/PM words come from the app's own
// language, so the two can differ.
bool deviceUses24Hour(const QWidget *context) { return uses24HourClock(language::deviceLocale(context)); }

// A picker's title, in the theme's title style.
QLabel *titleLabel(const QString &title, const QString &key) {
  // Created without a parent; the layout it is added to gives it one. Only the font is taken from
  // the light theme here, no colour.
  auto *label = new QLabel(title);
  label->setObjectName(key);
  label->setWordWrap(true);
  label->setFont(theme::lantern::lanternText(theme::Lantern::light()).titleMedium.font(label->font()));
  return label;
}

// The glyphs in front of the due rows, drawn in a 20 × 20 box.
enum class Glyph { none, today, tomorrow, nextWeek, calendar, remove, clock };

// Coordinates are fixed to the 20 × 20 box at the painter's origin, so the caller moves the
// painter first. Pen and brush are left changed, which is why a row wraps the call in save and
// restore.
void drawGlyph(QPainter &p, Glyph glyph, const QColor &ink) {
  QPen pen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  // The calendar page shared by the date glyphs: frame, header rule and two rings. It has to be
  // drawn before a glyph switches the pen off for its filled parts, or the outline would vanish.
  auto page = [&p] {
    p.drawRoundedRect(QRectF(2.5, 4, 15, 13.5), 2, 2);
    p.drawLine(QPointF(2.5, 8), QPointF(17.5, 8));
    p.drawLine(QPointF(6.5, 2), QPointF(6.5, 5));
    p.drawLine(QPointF(13.5, 2), QPointF(13.5, 5));
  };
  switch (glyph) {
    case Glyph::none:
      break;
    case Glyph::today:
      page();
      p.setPen(Qt::NoPen);
      p.setBrush(ink);
      p.drawRoundedRect(QRectF(6, 10.5, 4, 4), 1, 1);
      break;
    case Glyph::tomorrow:
      page();
      p.drawLine(QPointF(6.5, 12.75), QPointF(13, 12.75));
      p.drawLine(QPointF(10.5, 10.5), QPointF(13, 12.75));
      p.drawLine(QPointF(10.5, 15), QPointF(13, 12.75));
      break;
    case Glyph::nextWeek:
      page();
      // Three short dashes, each 1 wide around its centre: x = 6 runs from 5.5 to 6.5, and the
      // round caps lengthen it a little.
      for (double x : {6.0, 10.0, 14.0}) p.drawLine(QPointF(x - 0.5, 12.75), QPointF(x + 0.5, 12.75));
      break;
    case Glyph::calendar:
      page();
      p.setPen(Qt::NoPen);
      p.setBrush(ink);
      for (double y : {11.0, 14.5}) {
        for (double x : {6.5, 10.0, 13.5}) p.drawEllipse(QPointF(x, y), 1.1, 1.1);
      }
      break;
    case Glyph::remove:
      page();
      p.drawLine(QPointF(7.5, 10.5), QPointF(12.5, 15));
      p.drawLine(QPointF(12.5, 10.5), QPointF(7.5, 15));
      break;
    case Glyph::clock:
      p.drawEllipse(QPointF(10, 10), 7.5, 7.5);
      p.drawLine(QPointF(10, 10), QPointF(10, 5.5));
      p.drawLine(QPointF(10, 10), QPointF(13, 11.5));
      break;
  }
}

// The pickers' icons are 20 × 20.
QIcon paintedIcon(const std::function<void(QPainter &)> &draw) { return theme::paintedIcon(20, draw); }

// The lambda borrows both parameters by reference, so it is valid only during this call and must
// not be kept for later painting.
QIcon glyphIcon(Glyph glyph, const QColor &ink) {
  return paintedIcon([&](QPainter &p) { drawGlyph(p, glyph, ink); });
}

// One tappable row of a sheet: an optional mark or glyph in front, the label, and for a marked
// choice a check mark at the end. The row's checked state is what it shows.
class PickerRow : public QAbstractButton {
 public:
  // With check, the whole row is tinted and a tick stands at the end; radio and box draw their
  // mark in front. A row with none cannot be checked and acts as a plain button.
  enum class Mark { none, check, radio, box };

  // WA_Hover makes Qt repaint the row when the pointer enters or leaves, which the hover tint in
  // paintEvent depends on. The text doubles as the accessible name because the row paints itself.
  PickerRow(const QString &label, Mark mark, QWidget *parent = nullptr) : QAbstractButton(parent), _mark(mark) {
    setText(label);
    setAccessibleName(label);
    setCheckable(mark != Mark::none);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setMinimumHeight(52);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }

  void setDot(const QColor &color) { _dot = color; }
  void setGlyph(Glyph glyph) { _glyph = glyph; }
  void setDanger(bool danger) { _danger = danger; }

  // The 64 leaves room for the 56 that a check row keeps free at its end. A label 100 wide asks
  // for 60 + 100 + 64 = 224 behind a front mark, and 24 + 100 + 64 = 188 without one.
  QSize sizeHint() const override { return {leading() + fontMetrics().horizontalAdvance(text()) + 64, 52}; }

 protected:
  // Paints in layers: tints first, then the front mark, the text and the closing tick. Only one
  // front mark is drawn, with the dot before the glyph and the glyph before the radio or box; a
  // check row can still have a dot in front and a tick at the end.
  void paintEvent(QPaintEvent *) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const theme::Lantern &l = theme::of(this).lantern;
    const QColor ink = _danger ? l.danger : l.ink;
    if (_mark == Mark::check && isChecked()) p.fillRect(rect(), withAlpha(l.accent, 0.10));
    // Laid over the accent tint, so a checked row still reacts to hover, focus and press; pressing
    // doubles the strength.
    if (isDown() || underMouse() || hasFocus()) p.fillRect(rect(), withAlpha(l.ink, isDown() ? 0.12 : 0.06));
    const double middle = height() / 2.0;
    if (_dot.isValid()) {
      p.setPen(Qt::NoPen);
      p.setBrush(_dot);
      p.drawEllipse(QPointF(24 + 7, middle), 6, 6);
    } else if (_glyph != Glyph::none) {
      p.save();
      // Centres the glyph's 20-high box on the row: at height 52 the middle is 26, so the box
      // starts at 16 and ends at 36.
      p.translate(24 - 1, middle - 10);
      drawGlyph(p, _glyph, ink);
      p.restore();
    } else if (_mark == Mark::radio) {
      const QColor ring = isChecked() ? l.accent : l.line;
      p.setPen(QPen(ring, 2));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(QPointF(24 + 10, middle), 9, 9);
      if (isChecked()) {
        p.setPen(Qt::NoPen);
        p.setBrush(l.accent);
        p.drawEllipse(QPointF(24 + 10, middle), 5, 5);
      }
    } else if (_mark == Mark::box) {
      const QRectF box(24 + 1, middle - 9, 18, 18);
      if (isChecked()) {
        p.setPen(Qt::NoPen);
        p.setBrush(l.done);
        p.drawRoundedRect(box, 5, 5);
        drawCheck(p, box.adjusted(3, 3, -3, -3), l.card);
      } else {
        p.setPen(QPen(l.line, 2));
        p.setBrush(Qt::NoBrush);
        // Pulled in by 1 on each side because the 2-wide stroke straddles its path: the 16-wide
        // outline covers the same 18 as the filled box, so the mark keeps its size when toggled.
        p.drawRoundedRect(box.adjusted(1, 1, -1, -1), 5, 5);
      }
    }
    // Check rows keep the tick's space free even when unchecked, so the label is cut at the same
    // place either way. The tick starts 46 from the edge, which leaves 10 between it and the text.
    const int right = _mark == Mark::check ? 56 : 24;
    p.setPen(ink);
    p.setFont(font());
    p.drawText(QRect(leading(), 0, width() - leading() - right, height()), Qt::AlignVCenter | Qt::AlignLeft,
               fontMetrics().elidedText(text(), Qt::ElideRight, width() - leading() - right));
    if (_mark == Mark::check && isChecked()) drawCheck(p, QRectF(width() - 46, middle - 10, 20, 20), l.accent);
  }

  // Return and Enter click the row just as a tap does, so they toggle a box row and answer from
  // the others. The early return keeps the base class from handling the same key again.
  void keyPressEvent(QKeyEvent *event) override {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      click();
      return;
    }
    QAbstractButton::keyPressEvent(event);
  }

 private:
  // Where the text starts: margin 24, mark 20 and gap 16 make 60, or only the margin when nothing
  // stands in front. The condition has to match the front marks that paintEvent draws; Mark::check
  // is left out because its tick is at the end.
  int leading() const {
    const bool front = _dot.isValid() || _glyph != Glyph::none || _mark == Mark::radio || _mark == Mark::box;
    return front ? 24 + 20 + 16 : 24;
  }

  // Takes the colour by value, so the theme's own colour keeps its alpha.
  static QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(alpha);
    return color;
  }

  // The corners are fractions of the box, so one shape serves both the small box mark and the tick
  // at the row's end. In a 20 × 20 box at the origin it runs (3, 10.4), (8, 15.2), (17.2, 5.2).
  static void drawCheck(QPainter &p, const QRectF &box, const QColor &ink) {
    QPainterPath tick;
    tick.moveTo(box.left() + box.width() * 0.15, box.top() + box.height() * 0.52);
    tick.lineTo(box.left() + box.width() * 0.40, box.top() + box.height() * 0.76);
    tick.lineTo(box.left() + box.width() * 0.86, box.top() + box.height() * 0.26);
    p.setPen(QPen(ink, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
  }

  Mark _mark;
  // A default QColor is invalid, and that stands for "no dot".
  QColor _dot;
  Glyph _glyph = Glyph::none;
  bool _danger = false;
};

// The column a sheet's content is laid out in, under an optional title.
QVBoxLayout *sheetColumn(QWidget *body, const QString &title, const QString &titleKey) {
  // No side margins, so that a row's tint reaches the sheet's edges; titles, chips and buttons
  // bring their own inset of 24.
  auto *column = new QVBoxLayout(body);
  column->setContentsMargins(0, 4, 0, 12);
  column->setSpacing(0);
  // An empty title adds no label at all, and the key is then unused.
  if (!title.isEmpty()) {
    QLabel *label = titleLabel(title, titleKey);
    label->setContentsMargins(24, 4, 24, 8);
    column->addWidget(label);
  }
  return column;
}

// Climbs from the widget itself through its parents to the nearest sheet. Handlers look it up at
// the click because they are connected before the sheet exists: showSheet comes last in each
// builder. Outside a sheet the result is null, and finishSheet and dismissSheet then do nothing.
kit::BottomSheet *sheetOf(QWidget *inside) {
  for (QWidget *w = inside; w; w = w->parentWidget()) {
    if (auto *sheet = qobject_cast<kit::BottomSheet *>(w)) return sheet;
  }
  return nullptr;
}

// Closes the sheet that holds `inside` with `answer`, or without one.
void finishSheet(QWidget *inside, const QVariant &answer) {
  if (kit::BottomSheet *sheet = sheetOf(inside)) sheet->finish(answer);
}
void dismissSheet(QWidget *inside) {
  if (kit::BottomSheet *sheet = sheetOf(inside)) sheet->dismiss();
}

// Shows `body` in a sheet over the context's window; its answer, or none when it was dismissed
// or the context is gone by the time it answers.
state::Future<std::optional<QVariant>> showSheet(QWidget *context, QWidget *body) {
  QPointer<QWidget> guard(context);
  // The context is checked when the answer arrives, not when the sheet opens, so the builders' own
  // continuations see an empty optional once the context is gone.
  return kit::answerOf(kit::BottomSheet::open(context, body)).then([guard](const std::optional<QVariant> &answer) {
    return guard ? answer : std::nullopt;
  });
}

}  // namespace

// Buttons inside a QDialog are auto-default unless told otherwise, so Return could press Cancel
// while the user types. With that off, the prompt's field handles Return itself.
QPushButton *textButton(const QString &label, const QString &key) {
  auto *button = new QPushButton(label);
  button->setObjectName(key);
  button->setFlat(true);
  button->setAutoDefault(false);
  return button;
}

QPushButton *filledButton(const QString &label, const QString &key) {
  auto *button = new QPushButton(label);
  button->setObjectName(key);
  button->setAutoDefault(false);
  return button;
}

// A dialog over the context's window with a title, a body and a row of buttons at the end.
QDialog *dialogWith(QWidget *context, const QString &key, const QString &title) {
  // Returned before it is shown, for the caller to fill. It deletes itself on close, so code that
  // runs after the answer must not count on the dialog or its children still being there.
  auto *dialog = new QDialog(context->window());
  dialog->setObjectName(key);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setModal(true);
  dialog->setWindowTitle(title);
  dialog->setMinimumWidth(360);
  // promptText and confirm cast the dialog's layout back to QVBoxLayout without a check, so this
  // type has to stay.
  auto *column = new QVBoxLayout(dialog);
  column->setContentsMargins(24, 22, 24, 16);
  column->setSpacing(14);
  QLabel *heading = titleLabel(title, key + "-title");
  // Replaces the medium title font that titleLabel has just set with the large one.
  heading->setFont(theme::lantern::lanternText(theme::Lantern::light()).titleLarge.font(heading->font()));
  column->addWidget(heading);
  return dialog;
}

// The stretch in front pushes whatever the caller adds to the end of the row, in the order it is
// added.
QHBoxLayout *buttonRow(QVBoxLayout *column) {
  auto *row = new QHBoxLayout;
  row->setSpacing(8);
  row->addStretch(1);
  column->addSpacing(4);
  column->addLayout(row);
  return row;
}

namespace {

// The 12-hour period markers of the app's language.
std::pair<QString, QString> periodLabels(const AppLocalizations &l) {
  const PickersTexts &t = PickersTexts::of(l);
  return {t.am, t.pm};
}

// Serves both as the 24-hour display text and as the ending of the chips' object names, so a
// change of format alters both.
QString timeKey(const QTime &time) { return dates::hhmm(time.hour(), time.minute()); }

// Due rows, in order, with the answer each closes the sheet with.
enum class DueRow { today, tomorrow, nextWeek, pickDate, remove };

// Qt counts Monday as 1 and Sunday as 7, so the result lies 1 to 7 days ahead and is never today:
// Monday gives 8 - 1 = 7 days, Wednesday 5, Sunday 1.
QDate nextMonday(const QDate &today) { return today.addDays(8 - today.dayOfWeek()); }

// The open ends sit at x and the tip 4.5 to one side: 8 to 12.5 points forward, 12 to 7.5 points
// back.
QIcon chevronIcon(bool forward, const QColor &ink) {
  return paintedIcon([&](QPainter &p) {
    p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const double x = forward ? 8 : 12;
    const double tip = forward ? 12.5 : 7.5;
    p.drawPolyline(QPolygonF({QPointF(x, 5), QPointF(tip, 10), QPointF(x, 15)}));
  });
}

// Qt's calendar in the sheet's colours: a quiet month bar with chevrons, the weekday names in
// bold, weekends in the ordinary ink, days of other months softened, the chosen day on the accent.
void dressCalendar(QCalendarWidget *calendar, const theme::Lantern &l) {
  // The arguments fill the places in order: %1 card, %2 ink, %3 accent, %4 text on the accent, %5
  // soft ink. Adding or moving a colour means changing both the sheet and the list.
  calendar->setStyleSheet(QStringLiteral(R"(
QCalendarWidget QWidget#qt_calendar_navigationbar { background-color: %1; }
QCalendarWidget QToolButton { color: %2; font-size: 15px; font-weight: 600; padding: 6px 10px; }
QCalendarWidget QToolButton::menu-indicator { image: none; width: 0px; }
QCalendarWidget QAbstractItemView { background-color: %1; color: %2; outline: none; border: none;
  selection-background-color: %3; selection-color: %4; }
QCalendarWidget QAbstractItemView:disabled { color: %5; }
QCalendarWidget QSpinBox { min-height: 28px; padding: 2px 24px 2px 8px; }
)")
                              .arg(l.card.name(), l.ink.name(), l.accent.name(), l.onAccent.name(), l.inkSoft.name()));
  // The weekday header and the weekend days take their look from text formats, not from the style
  // sheet. Without the weekend format Qt would paint Saturdays and Sundays in red.
  QTextCharFormat header;
  header.setForeground(l.ink);
  header.setBackground(l.card);
  header.setFontWeight(QFont::DemiBold);
  calendar->setHeaderTextFormat(header);
  QTextCharFormat weekend;
  weekend.setForeground(l.ink);
  calendar->setWeekdayTextFormat(Qt::Saturday, weekend);
  calendar->setWeekdayTextFormat(Qt::Sunday, weekend);
  // Found by the object names Qt gives its own month buttons. If a button is not found, the
  // calendar simply keeps its default arrow.
  if (auto *previous = calendar->findChild<QToolButton *>("qt_calendar_prevmonth")) {
    previous->setIcon(chevronIcon(false, l.ink));
  }
  if (auto *next = calendar->findChild<QToolButton *>("qt_calendar_nextmonth")) next->setIcon(chevronIcon(true, l.ink));
}

}  // namespace

// A tap on a day answers at once, so there is only a Cancel button. The caller must pass first no
// later than last, since std::clamp requires it.
state::Future<std::optional<QDate>> pickDate(QWidget *context, const QDate &start, const QDate &first,
                                             const QDate &last) {
  auto *body = new QWidget;
  body->setObjectName("pick-date");
  QVBoxLayout *column = sheetColumn(body, QString(), QString());
  auto *calendar = new QCalendarWidget;
  calendar->setObjectName("date-calendar");
  // Its week layout before the day, so that the marked cell is the chosen day's.
  calendar->setLocale(context->locale());
  calendar->setFirstDayOfWeek(context->locale().firstDayOfWeek());
  calendar->setGridVisible(false);
  calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  calendar->setDateRange(first, last);
  // A start outside the range moves to its nearer end: with first at 1 January 2020, a start in
  // 2010 opens on 1 January 2020.
  calendar->setSelectedDate(std::clamp(start, first, last));
  calendar->setMinimumHeight(300);
  const theme::Lantern &lantern = theme::of(context).lantern;
  dressCalendar(calendar, lantern);
  // Today stands out, as a date picker marks it, whichever day is chosen.
  QTextCharFormat today;
  today.setForeground(lantern.accent);
  today.setFontWeight(QFont::Bold);
  today.setFontUnderline(true);
  // Today comes from the state container, as it does in pickDue, so the marked day and the "today"
  // row follow the same source.
  calendar->setDateTextFormat(dates::today(state::Container::of(context)), today);
  auto *frame = new QWidget;
  auto *inset = new QVBoxLayout(frame);
  inset->setContentsMargins(16, 0, 16, 0);
  inset->addWidget(calendar);
  column->addWidget(frame);
  auto *buttons = new QHBoxLayout;
  buttons->setContentsMargins(24, 8, 24, 0);
  buttons->addStretch(1);
  QPushButton *cancel = textButton(PickersTexts::of(context).cancel, "date-cancel");
  buttons->addWidget(cancel);
  column->addLayout(buttons);
  QObject::connect(cancel, &QPushButton::clicked, body, [body] { dismissSheet(body); });
  // Both signals are needed: clicked reports the mouse, activated also reports Return or Enter.
  // The selectionChanged signal would not do, because moving with the arrow keys would then close
  // the sheet.
  auto choose = [body](QDate day) { finishSheet(body, day); };
  QObject::connect(calendar, &QCalendarWidget::clicked, body, choose);
  QObject::connect(calendar, &QCalendarWidget::activated, body, choose);
  return showSheet(context, body).then([](const std::optional<QVariant> &day) {
    return day ? std::optional<QDate>(day->toDate()) : std::nullopt;
  });
}

// The position in this list is what pickRepeat's sheet answers with, and its row keys run in the
// same order, so a new choice needs a key at the same place. The empty first entry means no
// repetition.
const std::vector<std::optional<QString>> &repeatChoices() {
  static const std::vector<std::optional<QString>> choices{std::nullopt,
                                                           QStringLiteral("FREQ=DAILY"),
                                                           QStringLiteral("FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR"),
                                                           QStringLiteral("FREQ=WEEKLY"),
                                                           QStringLiteral("FREQ=MONTHLY"),
                                                           QStringLiteral("FREQ=YEARLY")};
  return choices;
}

// Offsets are zero or negative, and the order here is the order of the rows. pickReminders drops
// the sign for the rows' object names.
const std::vector<int> &reminderChoices() {
  static const std::vector<int> choices{0, -5, -10, -30, -60, -1440};
  return choices;
}

// Decides by scanning the locale's short time format. "HH:mm" has no marker and gives true; "h:mm
// AP" stops at the A and gives false.
bool uses24HourClock(const QLocale &deviceLocale) {
  // An "a"/"A" outside quoted literals is Qt's AM/PM marker.
  const QString format = deviceLocale.timeFormat(QLocale::ShortFormat);
  bool quoted = false;
  for (QChar c : format) {
    // Letters between quotes are literal text and are skipped. A doubled quote flips the state
    // twice and so leaves it as it was.
    if (c == u'\'') {
      quoted = !quoted;
    } else if (!quoted && (c == u'a' || c == u'A')) {
      return false;
    }
  }
  return true;
}

// Hours 0 and 12 both show as 12, and the half of the day is taken from the unreduced hour: 0:05
// becomes 12:05 with the am word, 12:00 stays 12:00 with pm, and 13:30 becomes 1:30 with pm.
// Minutes are padded to two digits.
QString timeText(const AppLocalizations &l, const QTime &time, bool use24Hour) {
  if (use24Hour) return timeKey(time);
  const int hour = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
  const auto [am, pm] = periodLabels(l);
  return QStringLiteral("%1:%2 %3").arg(hour).arg(time.minute(), 2, 10, QChar(u'0')).arg(time.hour() < 12 ? am : pm);
}

// The text is returned just as typed, neither trimmed nor checked. Accepting an empty field gives
// an empty string, while cancelling gives no value, so callers can tell them apart.
state::Future<std::optional<QString>> promptText(QWidget *context, const QString &title, const PromptOptions &options) {
  QDialog *dialog = dialogWith(context, "prompt", title);
  auto *column = static_cast<QVBoxLayout *>(dialog->layout());
  auto *field = new QLineEdit(options.initial);
  field->setObjectName("prompt-field");
  field->setPlaceholderText(options.hint);
  column->addWidget(field);
  QHBoxLayout *buttons = buttonRow(column);
  const PickersTexts &t = PickersTexts::of(context);
  QPushButton *cancel = textButton(t.cancel, "prompt-cancel");
  QPushButton *action = filledButton(options.action.value_or(t.save), "prompt-action");
  buttons->addWidget(cancel);
  buttons->addWidget(action);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(action, &QPushButton::clicked, dialog, &QDialog::accept);
  QObject::connect(field, &QLineEdit::returnPressed, dialog, &QDialog::accept);
  field->setFocus();
  // The dialog deletes itself on close and takes the field with it. If that happens before the
  // answer is read, the pointer is null and the result is no value instead of a read from a
  // deleted field.
  QPointer<QLineEdit> typed(field);
  return dialogAnswer<std::optional<QString>>(
      context, dialog,
      [typed](int result) {
        return result == QDialog::Accepted && typed ? std::optional<QString>(typed->text()) : std::nullopt;
      },
      std::nullopt);
}

// Only the confirming button leads to true; Cancel and Escape both reject the dialog and give
// false.
state::Future<bool> confirm(QWidget *context, const QString &confirmText, const QString &message,
                            const QString &title) {
  QDialog *dialog = dialogWith(context, "confirm", title);
  auto *column = static_cast<QVBoxLayout *>(dialog->layout());
  auto *body = new QLabel(message);
  body->setObjectName("confirm-message");
  body->setWordWrap(true);
  column->addWidget(body);
  QHBoxLayout *buttons = buttonRow(column);
  QPushButton *cancel = textButton(PickersTexts::of(context).cancel, "confirm-cancel");
  QPushButton *ok = filledButton(confirmText, "confirm-ok");
  const theme::Theme &theme = theme::of(context);
  // The hover shade divides the colour's brightness by 1.12, so a value of 224 drops to 200.
  ok->setStyleSheet(
      QStringLiteral("QPushButton { background-color: %1; color: %2; }"
                     "QPushButton:hover, QPushButton:pressed { background-color: %3; }")
          .arg(theme.colors.error.name(), theme.colors.onError.name(), theme.colors.error.darker(112).name()));
  buttons->addWidget(cancel);
  buttons->addWidget(ok);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
  // Focus starts on Cancel, so pressing Space right after the dialog opens does not confirm.
  cancel->setFocus();
  return dialogAnswer<bool>(
      context, dialog, [](int result) { return result == QDialog::Accepted; }, false);
}

// Answers with the position, not the text, so equal labels stay distinct. With no current index no
// row is checked, and an empty list leaves only dismissal.
state::Future<std::optional<int>> pickIndex(QWidget *context, const QString &title, const QStringList &labels,
                                            std::optional<int> current) {
  auto *body = new QWidget;
  body->setObjectName("pick-one");
  QVBoxLayout *column = sheetColumn(body, title, "pick-one-title");
  for (int i = 0; i < labels.size(); ++i) {
    auto *row = new PickerRow(labels[i], PickerRow::Mark::check, body);
    row->setObjectName(QStringLiteral("pick-one-%1").arg(i));
    row->setChecked(current == i);
    // The body is the connection's context object, so the handler is dropped together with the
    // body it captures.
    QObject::connect(row, &QAbstractButton::clicked, body, [body, i] { finishSheet(body, i); });
    column->addWidget(row);
  }
  return showSheet(context, body).then([](const std::optional<QVariant> &index) {
    return index ? std::optional<int>(index->toInt()) : std::nullopt;
  });
}

// Answers with the chosen list's id. If currentId matches none of the lists, the sheet opens with
// no row checked.
state::Future<std::optional<QString>> pickList(QWidget *context, const QList<bridge::ListDto> &lists,
                                               const QString &currentId) {
  auto *body = new QWidget;
  body->setObjectName("pick-list");
  QVBoxLayout *column = sheetColumn(body, QString(), QString());
  for (const bridge::ListDto &list : lists) {
    auto *row = new PickerRow(list.name, PickerRow::Mark::check, body);
    row->setObjectName("list-" + list.id);
    row->setDot(actions::colorOf(list.color));
    row->setChecked(list.id == currentId);
    // The id is copied into the handler because the caller's list may be gone by the time the row
    // is tapped.
    QObject::connect(row, &QAbstractButton::clicked, body, [body, id = list.id] { finishSheet(body, id); });
    column->addWidget(row);
  }
  return showSheet(context, body).then([](const std::optional<QVariant> &id) {
    return id ? std::optional<QString>(id->toString()) : std::nullopt;
  });
}

// Combines two choices in one sheet: the chips set the time and leave the sheet open, while a day
// row closes it and takes the time along. Dismissing the sheet therefore discards a changed time
// too.
state::Future<std::optional<DueAnswer>> pickDue(QWidget *context, std::optional<QDate> day, std::optional<QTime> time) {
  struct Choice {
    std::optional<QTime> time;
  };
  // Shared because the chip handlers write it while the sheet is open and the continuations read
  // it after the sheet has answered, when the body may no longer exist.
  auto choice = std::make_shared<Choice>(Choice{time});
  const bool use24 = deviceUses24Hour(context);
  // Kept as pointers so that the lambdas, which capture by value, copy an address and not the
  // whole set of texts.
  const AppLocalizations *l = &AppLocalizations::of(context);
  const PickersTexts *t = &PickersTexts::of(*l);
  auto *body = new QWidget;
  body->setObjectName("pick-due");
  QVBoxLayout *column = sheetColumn(body, QString(), QString());
  auto *label = new QLabel(t->time);
  label->setObjectName("due-time-label");
  label->setContentsMargins(24, 4, 24, 8);
  label->setFont(theme::lantern::lanternText(theme::Lantern::light()).titleSmall.font(label->font()));
  column->addWidget(label);
  auto *chips = new QWidget;
  auto *flow = new kit::FlowLayout(chips, 8, 8);
  flow->setContentsMargins(24, 0, 24, 12);
  column->addWidget(chips);

  static const QTime presets[] = {QTime(9, 0), QTime(12, 0), QTime(18, 0)};
  auto *none = new kit::Chip(kit::Chip::Kind::Choice, t->noTime, chips);
  none->setObjectName("due-time-none");
  flow->addWidget(none);
  std::vector<std::pair<QTime, kit::Chip *>> presetChips;
  for (const QTime &preset : presets) {
    auto *chip = new kit::Chip(kit::Chip::Kind::Choice, timeText(*l, preset, use24), chips);
    chip->setObjectName("due-time-" + timeKey(preset));
    flow->addWidget(chip);
    presetChips.emplace_back(preset, chip);
  }
  auto *own = new kit::Chip(kit::Chip::Kind::Choice, QString(), chips);
  own->setObjectName("due-time-pick");
  own->setLeadingIcon(glyphIcon(Glyph::clock, theme::of(context).lantern.ink));
  flow->addWidget(own);

  QPointer<QWidget> guard(context);
  // Redraws the chips in place from the choice.
  auto refresh = [=] {
    none->setSelected(!choice->time);
    bool preset = false;
    for (const auto &[at, chip] : presetChips) {
      // Each pass sets every chip anew, which keeps exactly one selected: "no time", one preset,
      // or the custom chip.
      chip->setSelected(choice->time == at);
      preset = preset || choice->time == at;
    }
    // A time that matches no preset belongs to the custom chip: 14:30 is shown on it and selects
    // it, while 12:00 selects its preset and turns the custom chip back to its "pick a time" text.
    const bool custom = choice->time && !preset;
    own->setText(custom ? timeText(*l, *choice->time, use24) : t->pickTime);
    own->setAccessibleName(own->text());
    own->setSelected(custom);
    // The new text can change the chip's width, so the flow layout has to measure and wrap the
    // chips again.
    own->updateGeometry();
    flow->invalidate();
  };
  refresh();
  QObject::connect(none, &QAbstractButton::clicked, body, [=] {
    choice->time.reset();
    refresh();
  });
  for (const auto &[at, chip] : presetChips) {
    // The explicit copy of the time is needed because C++17 does not let a lambda capture a
    // structured binding by name.
    QObject::connect(chip, &QAbstractButton::clicked, body, [=, at = at] {
      choice->time = at;
      refresh();
    });
  }
  QPointer<QWidget> bodyGuard(body);
  QObject::connect(own, &QAbstractButton::clicked, body, [=] {
    // Opens the time sheet with this sheet's body as its context, starting from the current time,
    // or from 9:00 when none is set.
    pickTimeOfDay(body, choice->time.value_or(QTime(9, 0))).then([=](const std::optional<QTime> &picked) {
      // The chips that refresh touches belong to the body, so nothing is done if it was destroyed
      // while the time sheet was open. Backing out keeps the earlier time.
      if (!picked || !bodyGuard) return;
      choice->time = *picked;
      refresh();
    });
  });

  auto *divider = new QFrame;
  divider->setFrameShape(QFrame::HLine);
  auto *dividerBox = new QWidget;
  auto *dividerInset = new QVBoxLayout(dividerBox);
  dividerInset->setContentsMargins(24, 4, 24, 4);
  dividerInset->addWidget(divider);
  column->addWidget(dividerBox);

  // The text is a pointer to a member, so this static table can be built once while each opening
  // reads the label from the current language.
  struct Row {
    DueRow row;
    const char *key;
    Glyph glyph;
    const QString PickersTexts::*text;
  };
  static const Row rows[] = {
      {DueRow::today, "due-today", Glyph::today, &PickersTexts::today},
      {DueRow::tomorrow, "due-tomorrow", Glyph::tomorrow, &PickersTexts::tomorrow},
      {DueRow::nextWeek, "due-next-week", Glyph::nextWeek, &PickersTexts::nextWeek},
      {DueRow::pickDate, "due-pick-date", Glyph::calendar, &PickersTexts::pickDate},
      {DueRow::remove, "due-remove", Glyph::remove, &PickersTexts::removeDate},
  };
  for (const Row &row : rows) {
    // Without a due day there is nothing to remove, so the row is left out.
    if (row.row == DueRow::remove && !day) continue;
    auto *button = new PickerRow(t->*row.text, PickerRow::Mark::none, body);
    button->setObjectName(QString::fromLatin1(row.key));
    button->setGlyph(row.glyph);
    button->setDanger(row.row == DueRow::remove);
    QObject::connect(button, &QAbstractButton::clicked, body,
                     [body, which = static_cast<int>(row.row)] { finishSheet(body, which); });
    column->addWidget(button);
  }

  using Answer = std::optional<DueAnswer>;
  // Returns a future in each case, so that the "pick date" row can chain a second sheet while the
  // other rows answer at once.
  return showSheet(context, body).then([=](const std::optional<QVariant> &chosen) -> state::Future<Answer> {
    if (!chosen || !guard) return state::Future<Answer>::ready(std::nullopt);
    // Read when the row was tapped, not when the sheet opened, so a sheet left open past midnight
    // still gives the right day.
    const QDate today = dates::today(state::Container::of(guard));
    switch (static_cast<DueRow>(chosen->toInt())) {
      case DueRow::today:
        return state::Future<Answer>::ready(DueAnswer{today, choice->time});
      case DueRow::tomorrow:
        return state::Future<Answer>::ready(DueAnswer{today.addDays(1), choice->time});
      case DueRow::nextWeek:
        return state::Future<Answer>::ready(DueAnswer{nextMonday(today), choice->time});
      case DueRow::remove:
        // An empty answer, not a missing one: the caller can tell removing the date from
        // dismissing the sheet. A time chosen on the chips is dropped.
        return state::Future<Answer>::ready(DueAnswer{});
      case DueRow::pickDate:
        break;
    }
    // Reaches from 1 January five years back to 1 January twenty years ahead: in 2024 that is 1
    // January 2019 to 1 January 2044, with only the first day of the last year. A current day
    // outside it is clamped by pickDate.
    const QDate first(today.year() - 5, 1, 1);
    const QDate last(today.year() + 20, 1, 1);
    return pickDate(guard, day.value_or(today), first, last).then([=](const std::optional<QDate> &picked) -> Answer {
      if (!picked || !guard) return std::nullopt;
      return DueAnswer{*picked, choice->time};
    });
  });
}

// There are two ways to answer: a preset chip closes the sheet at once with its own time, whatever
// the wheel shows, while the wheel's time is sent only by the Done button.
state::Future<std::optional<QTime>> pickTimeOfDay(QWidget *context, const QTime &time,
                                                  const std::optional<QString> &title) {
  const bool use24 = deviceUses24Hour(context);
  const AppLocalizations &l = AppLocalizations::of(context);
  const PickersTexts &t = PickersTexts::of(l);
  // Starts at the given time, so Done returns that time when the wheel was never turned.
  auto pending = std::make_shared<QTime>(time);
  auto *body = new QWidget;
  body->setObjectName("pick-time");
  // Without a title the default text is used; passing an empty string gives a sheet with no title.
  QVBoxLayout *column = sheetColumn(body, title.value_or(t.pickATime), "time-title");
  auto *chips = new QWidget;
  auto *flow = new kit::FlowLayout(chips, 8, 8);
  flow->setContentsMargins(24, 4, 24, 8);
  for (const QTime &preset : {QTime(8, 0), QTime(12, 0), QTime(15, 0), QTime(18, 0), QTime(21, 0)}) {
    auto *chip = new kit::Chip(kit::Chip::Kind::Choice, timeText(l, preset, use24), chips);
    chip->setObjectName("time-" + timeKey(preset));
    // Marks the time the sheet opened with: 12:00 selects its chip, 12:30 selects none. Turning
    // the wheel does not change the marks.
    chip->setSelected(time.hour() == preset.hour() && time.minute() == 0);
    QObject::connect(chip, &QAbstractButton::clicked, body, [body, preset] { finishSheet(body, preset); });
    flow->addWidget(chip);
  }
  column->addWidget(chips);
  auto *wheel = new kit::TimeWheel(nullptr, use24);
  wheel->setObjectName("time-wheel");
  const auto [am, pm] = periodLabels(l);
  wheel->setPeriodLabels(am, pm);
  wheel->setTime(time);
  wheel->setFixedHeight(200);
  QObject::connect(wheel, &kit::TimeWheel::timeChanged, body, [pending](const QTime &turned) { *pending = turned; });
  auto *wheelRow = new QHBoxLayout;
  wheelRow->addStretch(1);
  wheelRow->addWidget(wheel);
  wheelRow->addStretch(1);
  column->addLayout(wheelRow);
  auto *buttons = new QHBoxLayout;
  buttons->setContentsMargins(24, 8, 24, 0);
  buttons->setSpacing(8);
  buttons->addStretch(1);
  QPushButton *cancel = textButton(t.cancel, "time-cancel");
  QPushButton *done = filledButton(t.done, "time-done");
  buttons->addWidget(cancel);
  buttons->addWidget(done);
  column->addLayout(buttons);
  QObject::connect(cancel, &QPushButton::clicked, body, [body] { dismissSheet(body); });
  // The shared time is read at the click, so the wheel's latest position is sent and not the one
  // from when the button was connected.
  QObject::connect(done, &QPushButton::clicked, body, [body, pending] { finishSheet(body, *pending); });
  return showSheet(context, body).then([](const std::optional<QVariant> &picked) {
    return picked ? std::optional<QTime>(picked->toTime()) : std::nullopt;
  });
}

// The result has two levels: no value means dismissed, while an answer that holds no rule means
// "no repeat" was chosen.
state::Future<std::optional<RepeatAnswer>> pickRepeat(QWidget *context, const std::optional<QString> &rule) {
  // Runs parallel to repeatChoices and is indexed with the same i, so the two must keep the same
  // order and length.
  static const char *const keys[] = {"repeat-none",   "repeat-daily",   "repeat-weekdays",
                                     "repeat-weekly", "repeat-monthly", "repeat-yearly"};
  const AppLocalizations &l = AppLocalizations::of(context);
  auto *body = new QWidget;
  body->setObjectName("pick-repeat");
  QVBoxLayout *column = sheetColumn(body, QString(), QString());
  const auto &choices = repeatChoices();
  for (std::size_t i = 0; i < choices.size(); ++i) {
    auto *row = new PickerRow(dates::repeatLabel(l, choices[i]), PickerRow::Mark::radio, body);
    row->setObjectName(QString::fromLatin1(keys[i]));
    // Rules are compared as plain text, so only an exact match is checked. A rule such as
    // FREQ=WEEKLY;INTERVAL=2 leaves all rows unchecked, and a missing rule checks the first.
    row->setChecked(choices[i] == rule);
    QObject::connect(row, &QAbstractButton::clicked, body, [body, i] { finishSheet(body, static_cast<int>(i)); });
    column->addWidget(row);
  }
  return showSheet(context, body).then([](const std::optional<QVariant> &index) -> std::optional<RepeatAnswer> {
    if (!index) return std::nullopt;
    return RepeatAnswer{repeatChoices()[static_cast<std::size_t>(index->toInt())]};
  });
}

// Rows toggle without closing the sheet, and only Done returns the result; dismissing it drops the
// changes. Having nothing ticked gives an empty list, which differs from no value.
state::Future<std::optional<QList<int>>> pickReminders(QWidget *context, const QList<int> &offsets) {
  // The set removes duplicates and also keeps offsets that have no row here. Given -15, -5 and -5
  // it holds -15 and -5; ticking 0 then gives -15, -5, 0, with -15 untouched.
  auto chosen = std::make_shared<std::set<int>>(offsets.begin(), offsets.end());
  const AppLocalizations &l = AppLocalizations::of(context);
  auto *body = new QWidget;
  body->setObjectName("pick-reminders");
  QVBoxLayout *column = sheetColumn(body, QString(), QString());
  for (int offset : reminderChoices()) {
    auto *row = new PickerRow(dates::describeReminder(l, offset), PickerRow::Mark::box, body);
    // The sign is dropped for the name: -60 becomes reminder-60, and 0 becomes reminder-0.
    row->setObjectName(QStringLiteral("reminder-%1").arg(-offset));
    // Set before the handler is connected, so that marking the initial state does not run it.
    row->setChecked(chosen->count(offset) > 0);
    QObject::connect(row, &QAbstractButton::toggled, body, [chosen, offset](bool on) {
      if (on) {
        chosen->insert(offset);
      } else {
        chosen->erase(offset);
      }
    });
    column->addWidget(row);
  }
  auto *doneBox = new QWidget;
  auto *inset = new QVBoxLayout(doneBox);
  inset->setContentsMargins(24, 12, 24, 0);
  QPushButton *done = filledButton(PickersTexts::of(l).done, "reminders-done");
  done->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  inset->addWidget(done);
  column->addWidget(doneBox);
  // The value true only says that Done was pressed; the offsets themselves travel in the shared
  // set.
  QObject::connect(done, &QPushButton::clicked, body, [body] { finishSheet(body, true); });
  return showSheet(context, body).then([chosen](const std::optional<QVariant> &closed) -> std::optional<QList<int>> {
    if (!closed) return std::nullopt;
    // A set keeps its offsets ascending: the earliest reminder first, 0 last.
    return QList<int>(chosen->begin(), chosen->end());
  });
}

}  // namespace brimgorn::pickers
