/*
 * Builds the form for a hand-typed debt and turns it into a split of two people that the bridge
 * saves. showDebtSheet creates the content, opens it in a bottom sheet and then fills it, as the
 * language is known once the widget lies under its window. Typing a name or amount, changing the
 * direction and picking a day all end in refresh, which derives the labels, chips and save button
 * from the current fields. Saving runs the bridge call and closes the sheet when a saved split
 * comes back.
 */
#include "app/src/ui/splits/screens/debt_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>

#include "app/l10n/texts/splits.h"
#include "app/src/bridge/operations.h"
#include "app/src/core/dates.h"
#include "app/src/core/feel.h"
#include "app/src/core/money.h"
#include "app/src/state/follow.h"
#include "app/src/ui/actions/actions.h"
#include "app/src/ui/actions/states.h"
#include "app/src/ui/kit/bottom_sheet.h"
#include "app/src/ui/kit/chip.h"
#include "app/src/ui/kit/flow_layout.h"
#include "app/src/ui/splits/screens/money_widgets.h"
#include "app/src/ui/splits/screens/split_draft.h"
#include "app/src/ui/splits/splits_services.h"
#include "app/src/ui/theme/lantern.h"
#include "app/src/ui/theme/painted_icon.h"

namespace brimgorn::debt_sheet {

namespace {

// Both the number of chips built up front and the cap in suggestionsFor, so each shown name has a
// chip to go into.
constexpr int kSuggestions = 6;

// The coordinates fit a 20 by 20 square: a rounded page, the line under its header and two binding
// marks, stroked in `ink` without a fill.
QIcon calendarIcon(const QColor &ink) {
  return theme::paintedIcon(20, [ink](QPainter &p) {
    p.setPen(QPen(ink, 1.6));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(3, 4.5, 14, 12.5), 2.5, 2.5);
    p.drawLine(QPointF(3, 8.5), QPointF(17, 8.5));
    p.drawLine(QPointF(7, 2.5), QPointF(7, 6));
    p.drawLine(QPointF(13, 2.5), QPointF(13, 6));
  });
}

// The label starts without text, since that depends on the language and, for the name, on the
// direction; retranslate and refresh supply it.
QLabel *fieldLabel(const QString &key) {
  auto *label = new QLabel;
  label->setObjectName(key);
  return label;
}

// The form's content. `_editing` sets the mode for the widget's whole life: empty for a new debt,
// filled for a change to an existing split. The fields themselves hold the typed state, and
// split() reads them when saving.
class DebtSheet : public QWidget {
 public:
  DebtSheet(std::optional<bridge::SplitDto> editing, QDate reminderDay)
      : _editing(std::move(editing)), _day(reminderDay) {
    setObjectName("debt-sheet");
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 8, 24, 16);
    column->setSpacing(10);

    _title = new QLabel;
    _title->setObjectName("debt-title");
    column->addWidget(_title);

    auto *segments = new QHBoxLayout;
    segments->setSpacing(0);
    _owed = new QPushButton;
    _owed->setObjectName("debt-they-owe-me");
    _owe = new QPushButton;
    _owe->setObjectName("debt-i-owe-them");
    for (QPushButton *segment : {_owed, _owe}) {
      // Keeps Return in a text field from pressing this button when the sheet lies in a dialog.
      segment->setAutoDefault(false);
      segment->setCursor(Qt::PointingHandCursor);
      segments->addWidget(segment, 1);
    }
    QObject::connect(_owed, &QPushButton::clicked, this, [this] { setDirection(true); });
    QObject::connect(_owe, &QPushButton::clicked, this, [this] { setDirection(false); });
    column->addLayout(segments);

    _nameLabel = fieldLabel("debt-name-label");
    column->addWidget(_nameLabel);
    _name = new QLineEdit;
    _name->setObjectName("debt-name");
    column->addWidget(_name);

    _chips = new QWidget;
    _chips->setObjectName("debt-suggestions");
    auto *flow = new kit::FlowLayout(_chips);
    flow->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < kSuggestions; ++i) {
      auto *chip = new kit::Chip(kit::Chip::Kind::Action, QString());
      chip->setObjectName(QStringLiteral("debt-suggestion-%1").arg(i));
      // The text is read at the click, because refresh reuses the same chips for other names.
      // Setting the name fires textChanged, so the suggestions are filtered again at once.
      QObject::connect(chip, &kit::Chip::clicked, this, [this, chip] {
        _name->setText(chip->text());
        _name->setCursorPosition(static_cast<int>(_name->text().size()));
        _name->setFocus();
      });
      flow->addWidget(chip);
      _chip[static_cast<std::size_t>(i)] = chip;
    }
    column->addWidget(_chips);

    _amountLabel = fieldLabel("debt-amount-label");
    column->addWidget(_amountLabel);
    auto *amountRow = new QHBoxLayout;
    amountRow->setSpacing(6);
    _amount = new QLineEdit;
    _amount->setObjectName("debt-amount");
    // This is a hint for on-screen keyboards; the validator set in retranslate is what drops other
    // characters.
    _amount->setInputMethodHints(Qt::ImhDigitsOnly);
    _sign = new QLabel;
    amountRow->addWidget(_amount, 1);
    amountRow->addWidget(_sign);
    column->addLayout(amountRow);

    _noteLabel = fieldLabel("debt-note-label");
    column->addWidget(_noteLabel);
    _note = new QLineEdit;
    _note->setObjectName("debt-note");
    column->addWidget(_note);

    // When editing there is no reminder row, and its four pointers stay null; retranslate and
    // refresh test for that before they use them.
    if (!_editing) {
      _reminder = new QPushButton;
      _reminder->setObjectName("debt-reminder");
      _reminder->setFlat(true);
      _reminder->setAutoDefault(false);
      _reminder->setCursor(Qt::PointingHandCursor);
      auto *row = new QHBoxLayout(_reminder);
      row->setContentsMargins(4, 6, 4, 6);
      _reminderIcon = new QLabel;
      _reminderText = new QLabel;
      _reminderDay = new QLabel;
      _reminderDay->setObjectName("debt-reminder-day");
      for (QLabel *label : {_reminderIcon, _reminderText, _reminderDay}) {
        // The labels cover the button, so mouse events pass through them to the button itself.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
      }
      row->addWidget(_reminderIcon);
      row->addWidget(_reminderText, 1);
      row->addWidget(_reminderDay);
      // A QPushButton takes its size hint from its own text and icon, both empty here, and not
      // from the layout inside it, so the row needs an explicit height.
      _reminder->setMinimumHeight(40);
      QObject::connect(_reminder, &QPushButton::clicked, this, [this] { pickReminder(); });
      column->addWidget(_reminder);
    }

    _save = new QPushButton;
    _save->setObjectName("debt-save");
    _save->setAutoDefault(false);
    _save->setMinimumHeight(40);
    QObject::connect(_save, &QPushButton::clicked, this, [this] { save(); });
    column->addSpacing(6);
    column->addWidget(_save);

    // The note has no such connection, as neither the suggestions nor the validity depend on it.
    QObject::connect(_name, &QLineEdit::textChanged, this, [this] { refresh(); });
    QObject::connect(_amount, &QLineEdit::textChanged, this, [this] { refresh(); });
    QObject::connect(_name, &QLineEdit::returnPressed, _amount, qOverload<>(&QWidget::setFocus));
    QObject::connect(_amount, &QLineEdit::returnPressed, _note, qOverload<>(&QWidget::setFocus));

    state::followLook(this, [this] { retranslate(); });
    refresh();
  }

  // Once, from the edited split, when the sheet lies under its window: the amount is grouped in
  // the window's language, which an unplaced widget does not have yet.
  void fill() {
    if (!_editing) return;
    const bridge::SplitDto &split = *_editing;
    // The first person who is not the user is taken as the other side of the debt.
    for (const bridge::SplitPersonDto &person : split.people) {
      if (!person.me) {
        _name->setText(person.name);
        break;
      }
    }
    _note->setText(split.title);
    // The index is checked before use: a payer of 9 with two people gives false, the same as a
    // debt the user owes.
    _direction = split.payer < split.people.size() && split.people[split.payer].me;
    // The form has room for one debt, so the first one supplies the amount; a split without debts
    // supplies 0.
    _amount->setText(money::moneyField(texts().localeName(), split.debts.isEmpty() ? 0 : split.debts.front().amount));
    // `_direction` sends no signal, so this shows it even when setting the texts changed nothing.
    refresh();
  }

  // Filled by the core's answer while the sheet is open.
  void setSuggested(QList<QString> names) {
    // The names may arrive after typing has begun; refresh filters them by what the field holds by
    // then.
    _suggested = std::move(names);
    refresh();
  }
  QLineEdit *name() const { return _name; }

 private:
  const l10n::AppLocalizations &texts() const { return l10n::AppLocalizations::of(this); }

  // A name of spaces alone and an amount that parses to zero both fail. refresh uses this for the
  // button, and save tests it again before it writes.
  bool valid() const { return !_name->text().trimmed().isEmpty() && money::parseMoney(_amount->text()) > 0; }

  void setDirection(bool owedToMe) {
    _direction = owedToMe;
    refresh();
  }

  // Sets what follows the language and the theme. Texts that also depend on the direction or the
  // day are left to the refresh at the end.
  void retranslate() {
    const l10n::AppLocalizations &l = texts();
    const l10n::SplitsTexts &t = l10n::SplitsTexts::of(l);
    const theme::Lantern &lantern = theme::LanternContext::lantern(this);
    const theme::TextTheme text = theme::lantern::lanternText(lantern);
    QFont heading = text.titleLarge.font(_title->font());
    heading.setWeight(QFont::DemiBold);
    _title->setFont(heading);
    _title->setText(t.addDebt);
    _owed->setText(t.theyOweMe);
    _owe->setText(t.iOweThem);
    _amountLabel->setText(t.amount);
    _noteLabel->setText(t.noteOptional);
    _sign->setText(t.dongSign);
    for (QLabel *label : {_nameLabel, _amountLabel, _noteLabel}) {
      label->setFont(text.labelMedium.font(label->font()));
    }
    _save->setText(_editing ? t.save : t.saveDebt);
    // The rule of the field follows the language: its grouping is the locale's.
    if (!_formatter || _formatterLocale != l.localeName()) {
      // The validator is a child of `_amount`, so without this delete each change of language
      // would leave one more behind until the field is destroyed.
      delete _formatter;
      _formatterLocale = l.localeName();
      _formatter = new money::MoneyInputFormatter(_formatterLocale, _amount);
      _amount->setValidator(_formatter);
    }
    if (_reminder) {
      _reminderIcon->setPixmap(calendarIcon(lantern.ink).pixmap(20, 20));
      _reminderText->setText(t.reminderDate);
      QPalette p = _reminderDay->palette();
      p.setColor(QPalette::WindowText, lantern.inkSoft);
      _reminderDay->setPalette(p);
    }
    refresh();
  }

  // Everything that follows the typing, the direction and the day.
  void refresh() {
    const l10n::AppLocalizations &l = texts();
    const l10n::SplitsTexts &t = l10n::SplitsTexts::of(l);
    _nameLabel->setText(_direction ? t.whoOwesYou : t.whoYouOwe);
    // The chosen side is the one without the outline: when they owe me, `_owed` gets false and
    // `_owe` gets true.
    theme::lantern::setOutlined(_owed, !_direction);
    theme::lantern::setOutlined(_owe, _direction);
    const QList<QString> shown = suggestionsFor(_suggested, _name->text());
    // Chips are reused, not rebuilt. With two names to show, chips 0 and 1 take them and chips 2
    // to 5 are hidden, keeping their old text.
    for (int i = 0; i < kSuggestions; ++i) {
      kit::Chip *chip = _chip[static_cast<std::size_t>(i)];
      const bool has = i < shown.size();
      if (has) chip->setText(shown[i]);
      chip->setVisible(has);
    }
    _chips->setVisible(!shown.isEmpty());
    if (_reminderDay) {
      _reminderDay->setText(dates::describeDate(l, dates::isoDate(_day), dates::today(state::Container::of(this))));
    }
    // A running save also disables the button, so save calls refresh whenever it changes
    // `_saving`.
    _save->setEnabled(valid() && !_saving);
  }

  // The day arrives after this method has returned, when the sheet may be gone, hence the
  // QPointer. An answer without a day keeps the earlier choice.
  void pickReminder() {
    QPointer<DebtSheet> self(this);
    money::pickDay(this, _day).then([self](const std::optional<QDate> &day) {
      if (!self || !day) return;
      self->_day = *day;
      self->refresh();
    });
  }

  // The split of two people without items that stands for the debt.
  bridge::SplitDto split() const {
    const l10n::AppLocalizations &l = texts();
    bridge::SplitDto s;
    s.id = _editing ? _editing->id : QString();
    s.title = _note->text().trimmed();
    // This is the date of the debt itself, which an edit leaves alone; the reminder day travels
    // separately, through debtTasks in save.
    s.date = _editing ? _editing->date : dates::isoDate(dates::today(state::Container::of(this)));
    s.people = {bridge::SplitPersonDto{l10n::SplitsTexts::of(l).me, true},
                bridge::SplitPersonDto{_name->text().trimmed(), false}};
    s.payer = _direction ? 0 : 1;
    const std::uint8_t person = _direction ? 1 : 0;
    std::optional<QString> taskId;
    // A debt that keeps its direction keeps its reminder task; a turned one gets a new task.
    if (_editing && !_editing->debts.isEmpty() && _editing->debts.front().person == person) {
      taskId = _editing->debts.front().taskId;
    }
    s.debts = {
        bridge::SplitDebtDto{person, money::parseMoney(_amount->text()), true, taskId, bridge::DebtStateDto::open}};
    return s;
  }

  // Starts at most one save at a time: `_saving` is set before the bridge call and cleared when
  // its answer arrives.
  void save() {
    if (!valid() || _saving) return;
    _saving = true;
    refresh();
    const l10n::AppLocalizations &l = texts();
    const l10n::SplitsTexts &t = l10n::SplitsTexts::of(l);
    // The split and its tasks are built here and copied into the call, so typing while it runs
    // does not change what is saved.
    const bridge::SplitDto debt = split();
    const QList<bridge::DebtTaskDto> tasks = draft::debtTasks(l, debt, debt.debts, _day);
    const QString listName = t.billsList;
    // Taken now: the notice outlives the sheet.
    kit::NoticeHost *host = kit::NoticeHost::of(this);
    const bool isNew = !_editing;
    QPointer<DebtSheet> self(this);
    actions::run(this, [debt, listName, tasks] {
      return bridge::split::saveSplit(debt, listName, tasks);
    }).then([self, host, isNew, &l, &t](const std::optional<bridge::SplitDto> &saved) {
      if (!self) return;
      // Cleared before the result is looked at, so an answer without a split leaves the sheet open
      // with its fields intact and the button ready for another try.
      self->_saving = false;
      self->refresh();
      if (!saved) return;
      feel::haptic(self, Haptic::light);
      self->closeSheet();
      // Undo deletes the split under the id the bridge returned. That suits a new debt; after an
      // edit it would remove the earlier debt as well.
      if (isNew && host) {
        states::showUndo(host, l, t.debtSaved, [id = saved->id] {
          return bridge::split::deleteSplit(id).then([](const QList<QString> &) {});
        });
      }
    });
  }

  // The sheet around this content.
  void closeSheet() {
    // The content holds no pointer to its sheet, so it climbs its parents to the nearest
    // BottomSheet, and does nothing when there is none.
    for (QWidget *up = parentWidget(); up; up = up->parentWidget()) {
      if (auto *sheet = qobject_cast<kit::BottomSheet *>(up)) {
        sheet->finish(true);
        return;
      }
    }
  }

  std::optional<bridge::SplitDto> _editing;
  QDate _day;
  // True when the other person owes the user, false when the user owes them.
  bool _direction = true;
  bool _saving = false;
  QList<QString> _suggested;
  // The constructor body sets these in both modes, so the other methods use them without a null
  // test.
  QLabel *_title, *_nameLabel, *_amountLabel, *_noteLabel, *_sign;
  QPushButton *_owed, *_owe, *_save;
  QLineEdit *_name, *_amount, *_note;
  QWidget *_chips;
  // Owned by `_amount`. Null until the first retranslate, which is how that call knows to create
  // it.
  QPointer<money::MoneyInputFormatter> _formatter;
  QString _formatterLocale;
  std::array<kit::Chip *, kSuggestions> _chip{};
  QPushButton *_reminder = nullptr;
  QLabel *_reminderIcon = nullptr, *_reminderText = nullptr, *_reminderDay = nullptr;
};

}  // namespace

QList<QString> suggestionsFor(const QList<QString> &names, const QString &typed) {
  // Typing " AN " gives "an": of An, Lan and Minh, An equals it and is left out, Lan contains it
  // and is shown, and Minh does not match. Blank input becomes an empty text, which each name
  // contains.
  const QString wanted = typed.trimmed().toLower();
  QList<QString> shown;
  for (const QString &name : names) {
    // Tested before the next append, so the list never grows past the chips.
    if (shown.size() == kSuggestions) break;
    const QString lower = name.toLower();
    if (lower.contains(wanted) && lower != wanted) shown.append(name);
  }
  return shown;
}

state::Future<void> showDebtSheet(QWidget *context, std::optional<bridge::SplitDto> editing) {
  // Noted before `editing` is moved into the content.
  const bool isNew = !editing;
  state::Container *container = state::Container::of(context);
  // Without a container there is no clock to read, and a default dates::Now takes its place.
  const dates::Now now = container ? container->read(dates::clockProvider) : dates::Now();
  auto *content = new DebtSheet(std::move(editing), splits_page::tomorrow(now));
  kit::BottomSheet *sheet = kit::BottomSheet::open(context, content);
  content->fill();
  QPointer<DebtSheet> guard(content);
  // Names that fail to load leave the suggestions empty.
  state::Future<QList<QString>> names = state::Future<QList<QString>>::ready({});
  // Loading can fail in two ways: a throw from the call itself leaves the ready empty list in
  // place, and a future that fails later is turned into an empty list by recover below.
  try {
    names = bridge::split::splitRecentNames();
  } catch (...) {  // the bridge not started: no names
  }
  names.recover([](std::exception_ptr) { return QList<QString>(); }).then([guard](const QList<QString> &found) {
    if (guard) guard->setSuggested(found);
  });
  // A new debt starts with the name, so typing can begin at once; an edit leaves the focus alone.
  if (isNew) content->name()->setFocus();
  // The sheet's answer is dropped: the caller learns that it has closed, not whether something was
  // saved.
  return kit::answerOf(sheet).then([](const std::optional<QVariant> &) {});
}

}  // namespace brimgorn::debt_sheet
