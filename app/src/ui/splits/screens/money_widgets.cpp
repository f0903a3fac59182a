/*
 * Provides the money controls: a text that follows the theme, an amount field that regroups while
 * it is typed in, dialogs for an amount and a day, and the coloured dot for a person. Typed money
 * is first reduced to digits by the validator, then capped and regrouped, and parseMoney reads the
 * number back from the grouped text. PersonDot fixes its label and colour when built and uses one
 * font for both measuring and painting, so the two agree.
 */
#include "app/src/ui/splits/screens/money_widgets.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <array>
#include <memory>

#include "app/l10n/texts/splits.h"
#include "app/src/core/dates.h"
#include "app/src/core/money.h"
#include "app/src/state/follow.h"
#include "app/src/ui/actions/actions.h"
#include "app/src/ui/pickers/pickers.h"

namespace brimgorn::money {

namespace {

constexpr int kMaxDigits = 13;

// The first user-perceived character of `text` (not empty).
QString firstGrapheme(const QString &text) {
  const icu::UnicodeString u(reinterpret_cast<const UChar *>(text.utf16()), static_cast<int32_t>(text.size()));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> characters(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  // Without an iterator the first UTF-16 unit has to do.
  if (U_FAILURE(status)) return text.left(1);
  characters->setText(u);
  characters->first();
  // ICU and QString both count UTF-16 units, so this boundary is also a QString index. An "e"
  // followed by a combining accent gives 2, and the letter keeps its accent.
  const int32_t end = characters->next();
  return text.left(end == icu::BreakIterator::DONE ? static_cast<int>(text.size()) : end);
}

// ICU's full upper-case mapping ("ß" becomes "SS"), which QString::toUpper does not promise.
QString upper(const QString &text) {
  icu::UnicodeString u(reinterpret_cast<const UChar *>(text.utf16()), static_cast<int32_t>(text.size()));
  u.toUpper(icu::Locale::getRoot());
  // The length is passed along because ICU's buffer need not end in a zero.
  return QString(reinterpret_cast<const QChar *>(u.getBuffer()), u.length());
}

}  // namespace

MoneyText::MoneyText(const QString &text, std::optional<theme::TextStyle> style, std::optional<QColor> color,
                     QWidget *parent)
    : QLabel(text, parent), _style(std::move(style)), _color(std::move(color)) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  // The pinned Noto Sans draws its digits at one width by default: the columns line up without
  // the font feature, which this Qt cannot ask for.
  state::followLook(this, [this] { restyle(); });
}

// Runs again on each change of look. A style or colour given to the constructor wins over the
// theme's, while the weight is DemiBold in either case.
void MoneyText::restyle() {
  const theme::TextStyle style =
      _style.value_or(theme::lantern::lanternText(theme::LanternContext::lantern(this)).titleSmall);
  QFont f = style.font(font());
  f.setWeight(QFont::DemiBold);
  setFont(f);
  QPalette p = palette();
  p.setColor(QPalette::WindowText, _color.value_or(theme::LanternContext::lantern(this).ink));
  setPalette(p);
}

MoneyInputFormatter::MoneyInputFormatter(QString localeName, QObject *parent)
    : QValidator(parent), _localeName(std::move(localeName)) {}

// Separators, signs and letters fall away and the digits are grouped anew: "1,2345" becomes 12345
// and then "12,345" in English. Digits after the thirteenth are cut off. Input without digits
// gives an empty text, so a field can be cleared.
QString MoneyInputFormatter::format(const QString &localeName, const QString &typed) {
  QString digits;
  for (const QChar c : typed) {
    if (c.unicode() >= u'0' && c.unicode() <= u'9') digits.append(c);
  }
  if (digits.isEmpty()) return {};
  return grouped(localeName, parseMoney(digits.left(kMaxDigits)));
}

// Rewrites the input and accepts it, so a stray character vanishes instead of blocking the edit.
// The cursor goes to the end wherever the edit was, since regrouping can shift the positions.
QValidator::State MoneyInputFormatter::validate(QString &input, int &pos) const {
  input = format(_localeName, input);
  pos = static_cast<int>(input.size());
  return Acceptable;
}

state::Future<std::optional<std::int64_t>> askAmount(QWidget *context, std::int64_t amount, const QString &title,
                                                     const std::optional<QString> &note) {
  const l10n::AppLocalizations &l = l10n::AppLocalizations::of(context);
  const l10n::SplitsTexts &t = l10n::SplitsTexts::of(l);
  const theme::Lantern &lantern = theme::LanternContext::lantern(context);
  const theme::TextTheme text = theme::lantern::lanternText(lantern);

  QDialog *dialog = pickers::dialogWith(context, "amount-dialog", title);
  // Relies on pickers::dialogWith giving the dialog a QVBoxLayout; the cast does not check it.
  auto *column = static_cast<QVBoxLayout *>(dialog->layout());
  auto *fieldRow = new QHBoxLayout;
  fieldRow->setSpacing(6);
  auto *field = new QLineEdit;
  field->setObjectName("amount-field");
  field->setInputMethodHints(Qt::ImhDigitsOnly);
  // The field owns the validator and deletes it with itself.
  field->setValidator(new MoneyInputFormatter(l.localeName(), field));
  field->setFont(text.titleMedium.font(field->font()));
  // Filled once while still empty, all selected so that the first key replaces it.
  field->setText(moneyField(l.localeName(), amount));
  field->selectAll();
  auto *sign = new QLabel(t.dongSign);
  sign->setFont(text.titleMedium.font(sign->font()));
  fieldRow->addWidget(field, 1);
  fieldRow->addWidget(sign);
  column->addLayout(fieldRow);
  if (note) {
    auto *noteLabel = new QLabel(*note);
    noteLabel->setObjectName("amount-note");
    noteLabel->setWordWrap(true);
    noteLabel->setFont(text.bodySmall.font(noteLabel->font()));
    QPalette p = noteLabel->palette();
    p.setColor(QPalette::WindowText, lantern.inkSoft);
    noteLabel->setPalette(p);
    column->addWidget(noteLabel);
  }
  QHBoxLayout *buttons = pickers::buttonRow(column);
  QPushButton *cancel = pickers::textButton(t.cancel, "amount-cancel");
  QPushButton *save = pickers::filledButton(t.save, "amount-save");
  buttons->addWidget(cancel);
  buttons->addWidget(save);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(save, &QPushButton::clicked, dialog, &QDialog::accept);
  QObject::connect(field, &QLineEdit::returnPressed, dialog, &QDialog::accept);
  field->setFocus();
  // The answer is worked out after this function has returned, so the field is guarded; if it is
  // gone, the result is nullopt, as for a cancel.
  QPointer<QLineEdit> typed(field);
  return pickers::dialogAnswer<std::optional<std::int64_t>>(
      context, dialog,
      [typed](int result) {
        return result == QDialog::Accepted && typed ? std::optional<std::int64_t>(parseMoney(typed->text()))
                                                    : std::nullopt;
      },
      std::nullopt);
}

QColor personColor(int index) {
  static const std::array<const char *, 6> kPalette{"#4F7CFF", "#E8622E", "#3A8A55", "#6F5E9C", "#A8332E", "#868CA6"};
  // C++ keeps the sign in a remainder, so 6 is added and the remainder taken again: 7 gives 1, and
  // -1 gives -1, then 5.
  const int at = ((index % 6) + 6) % 6;
  return actions::colorOf(QString::fromLatin1(kPalette[static_cast<std::size_t>(at)]));
}

// The user's own entry shows the translated word for "me", whatever name is stored with it.
QString personName(const l10n::AppLocalizations &l, const bridge::SplitPersonDto &person) {
  return person.me ? l10n::SplitsTexts::of(l).me : person.name;
}

PersonDot::PersonDot(const QString &name, int colorIndex, int count, int size, QWidget *parent)
    : QWidget(parent), _label(label(name, count)), _fill(personColor(colorIndex)), _count(count), _size(size) {
  // Assistive tools get the full name, since the drawn label has just its first character.
  setAccessibleName(announced(name, count));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString PersonDot::label(const QString &name, int count) {
  // Trimming first keeps a leading space from becoming the letter and makes sure firstGrapheme
  // gets text: " lan" with a count of 3 gives "L × 3", and a blank name gives "?".
  const QString trimmed = name.trimmed();
  const QString letter = trimmed.isEmpty() ? QStringLiteral("?") : upper(firstGrapheme(trimmed));
  return count > 1 ? letter + QStringLiteral(" × ") + QString::number(count) : letter;
}

QString PersonDot::announced(const QString &name, int count) {
  return count > 1 ? name + QStringLiteral(" × ") + QString::number(count) : name;
}

QFont PersonDot::labelFont() const {
  QFont f = font();
  // Three sevenths of the dot in whole pixels, but at least 9: a size of 28 gives 12, while 18
  // gives 7 and is raised to 9.
  f.setPixelSize(std::max(9, _size * 3 / 7));
  f.setWeight(QFont::DemiBold);
  return f;
}

QSize PersonDot::sizeHint() const {
  // A label with a count gets 8 pixels on either side; a lone letter gets none, so the dot stays
  // as wide as it is high unless the letter is wider.
  const int padding = _count >= 2 ? 8 : 0;
  const int text = QFontMetrics(labelFont()).horizontalAdvance(_label);
  return {std::max(_size, text + 2 * padding), _size};
}

void PersonDot::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF box(0, 0, width(), _size);
  QPainterPath shape;
  // The radius is half the height, which draws a circle when the width equals `_size` and a pill
  // when a count makes it wider.
  shape.addRoundedRect(box, _size / 2.0, _size / 2.0);
  p.fillPath(shape, _fill);
  p.setFont(labelFont());
  p.setPen(QColor(0xF5, 0xF7, 0xFF));
  p.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, _label);
}

state::Future<std::optional<QDate>> pickDay(QWidget *context, const QDate &initial) {
  const int year = dates::today(state::Container::of(context)).year();
  // The bounds follow the container's today: in 2030 they are 1 January 2025 and 1 January 2050.
  return pickers::pickDate(context, initial, QDate(year - 5, 1, 1), QDate(year + 20, 1, 1));
}

}  // namespace brimgorn::money
