// The splits screens on the real core: the amount toolbox (field rule, dialog, people's dots and
// colours, the day picker), the split draft and its reminder tasks, the splits list following the
// change counters, and the debt sheet saving, undoing and editing a debt; screenshots.
#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

#include "app/l10n/texts/splits.h"
#include "app/src/core/money.h"
#include "app/src/ui/kit/bottom_sheet.h"
#include "app/src/ui/kit/chip.h"
#include "app/src/ui/splits/screens/debt_sheet.h"
#include "app/src/ui/splits/screens/money_widgets.h"
#include "app/src/ui/splits/screens/split_draft.h"
#include "app/src/ui/splits/splits_services.h"
#include "app/src/ui/tasks/row/tasks_test_support.h"

namespace brimgorn {
namespace {

using bridge::DebtStateDto;
using bridge::SplitDebtDto;
using bridge::SplitDto;
using bridge::SplitPersonDto;
using tasks::testing_support::TasksOnCore;
using testing::await;

// Every split's list reads, counted, over the real core.
class CountingSplits final : public splits::SplitApi {
 public:
  state::Future<QList<SplitDto>> list() override {
    // Counted before the core is asked, so a read that fails still counts.
    ++reads;
    return core.list();
  }
  bridge::SplitSumsDto sums(const SplitDto &split) override { return core.sums(split); }
  splits::CoreSplitApi core;
  int reads = 0;
};

class SplitsScreens : public TasksOnCore {
 public:
  // The base is constructed before the member api, so the override must not run during that
  // construction. The lambda captures this and looks api up when the provider asks for it, by
  // which time the member is set.
  SplitsScreens()
      : TasksOnCore({splits::splitApiProvider.overrideWith(
            [this](state::Ref) -> std::shared_ptr<splits::SplitApi> { return api; })}) {
    page = new QWidget;
    page->setObjectName("page");
    show(page);
  }

  // Settles after the change so that the widgets have taken up the new locale before a test reads
  // them; texts() then looks its strings up from the same window.
  void language(const char *locale) {
    window().setLocale(QLocale(QString::fromLatin1(locale)));
    settle();
  }
  const l10n::AppLocalizations &texts() { return l10n::AppLocalizations::of(&window()); }

  // A debt saved straight through the core: the user and `name`, one typed debt.
  SplitDto saveDebt(const QString &name, std::int64_t amount, bool owedToMe) {
    // The user is person 0 and the other is person 1. Whoever is owed is the payer and the other
    // one the debtor: owedToMe gives payer 0 and debtor 1, else payer 1 and debtor 0.
    SplitDto s;
    s.date = QStringLiteral("2024-05-06");
    s.people = {SplitPersonDto{QStringLiteral("Me"), true}, SplitPersonDto{name, false}};
    s.payer = owedToMe ? 0 : 1;
    s.debts = {
        SplitDebtDto{static_cast<std::uint8_t>(owedToMe ? 1 : 0), amount, true, std::nullopt, DebtStateDto::open}};
    // The debt goes in without a task id. Tests take the id from the split returned here, so they
    // must use that one and not the one they would build themselves.
    return await(
        bridge::split::saveSplit(s, "Bills to split", draft::debtTasks(texts(), s, s.debts, QDate(2024, 5, 7))));
  }
  QList<SplitDto> stored() { return await(bridge::split::listSplits()); }
  // Whether the task is listed, open, in any list.
  bool taskListed(const QString &id) {
    // Goes through all lists because a caller knows the task's id but not which list holds it.
    for (const bridge::ListDto &l : await(bridge::app::getLists())) {
      for (const bridge::TaskDto &t : await(bridge::app::getTasks(l.id))) {
        if (t.id == id) return true;
      }
    }
    return false;
  }

  QLineEdit *field(const char *name) { return find<QLineEdit>(QString::fromLatin1(name)); }
  bool sheetOpen() { return findOptional("debt-sheet") != nullptr; }
  // The texts of the suggestion chips shown.
  QList<QString> chips() {
    QList<QString> shown;
    // Six is the most that suggestionsFor returns for an empty field, so higher numbers are not
    // looked up. A chip that exists but is hidden does not count as offered.
    for (int i = 0; i < 6; ++i) {
      auto *chip = findOptional<kit::Chip>(QStringLiteral("debt-suggestion-%1").arg(i));
      if (chip && chip->isVisible()) shown.append(chip->text());
    }
    return shown;
  }

  std::shared_ptr<CountingSplits> api = std::make_shared<CountingSplits>();
  QWidget *page = nullptr;
};

// ---- amounts ----

TEST_F(SplitsScreens, TheAmountFieldKeepsDigitsGroupedAsTyped) {
  // Run in both languages because the group separator depends on the locale; g() builds the
  // expected text with the same grouping function, so no separator is written out here.
  for (const char *locale : {"en", "vi"}) {
    SCOPED_TRACE(locale);
    const QString name = QString::fromLatin1(locale);
    auto g = [&](std::int64_t n) { return money::grouped(name, n); };
    auto *edit = new QLineEdit(page);
    // The line edit is the validator's parent, so deleting the edit at the end of the loop deletes
    // both.
    edit->setValidator(new money::MoneyInputFormatter(name, edit));
    edit->show();
    edit->setFocus();
    settle();
    struct Step {
      const char *keys;
      QString shown;
    };
    // The fourth digit is the first to bring in a separator. The letter that follows is dropped by
    // the rewrite, which leaves the text and the cursor as they were.
    for (const Step &s : {Step{"1", "1"}, Step{"2", "12"}, Step{"3", "123"}, Step{"4", g(1234)}, Step{"a", g(1234)}}) {
      type(QString::fromLatin1(s.keys), edit);
      EXPECT_EQ(edit->text(), s.shown) << s.keys;
      EXPECT_EQ(edit->cursorPosition(), edit->text().size());
    }
    // An edit in the middle still leaves the cursor at the end.
    edit->setCursorPosition(1);
    // The 5 lands after the first digit of 1234, giving 15234, and the separator moves one digit
    // along with it.
    type("5", edit);
    EXPECT_EQ(edit->text(), g(15234));
    EXPECT_EQ(edit->cursorPosition(), edit->text().size());
    edit->clear();
    edit->insert(QStringLiteral("123456789012345"));  // a paste of 15 digits
    // The first 13 of the 15 digits stay; the trailing 4 and 5 are cut off.
    EXPECT_EQ(edit->text(), g(1234567890123));
    edit->setText(g(1000));
    edit->end(false);
    // Removing the last zero of a grouped 1000 leaves the separator in the wrong place for a
    // moment; the rewrite takes it out, as 100 needs none.
    press(Qt::Key_Backspace, {}, edit);
    EXPECT_EQ(edit->text(), "100");
    edit->selectAll();
    press(Qt::Key_Backspace, {}, edit);
    EXPECT_EQ(edit->text(), "");
    // The next locale starts with a new field, so no text or validator is carried over.
    delete edit;
  }
  EXPECT_EQ(money::MoneyInputFormatter::format("en", "x"), "");
  EXPECT_EQ(money::MoneyInputFormatter::format("en", "１２"), "") << "full-width digits are no digits";
}

TEST_F(SplitsScreens, TheAmountDialogStartsSelectedAndAnswersAsAsked) {
  struct Case {
    const char *name;
    std::function<void(SplitsScreens &)> act;
    std::optional<std::int64_t> answer;
  };
  // Cancelling and saving an emptied field must stay apart: the first answers with no value, the
  // second with 0. The other two save a replaced amount and an untouched one.
  const Case cases[] = {
      {"cancel", [](SplitsScreens &t) { t.click("amount-cancel"); }, std::nullopt},
      {"emptied and saved",
       [](SplitsScreens &t) {
         t.field("amount-field")->clear();
         t.click("amount-save");
       },
       0},
      {"typed over and Return",
       [](SplitsScreens &t) {
         // No clearing is needed first: the whole amount is selected on opening, so the 7 replaces
         // 250,000 and the 5 follows it.
         t.type("75", t.field("amount-field"));
         t.press(Qt::Key_Return, {}, t.field("amount-field"));
       },
       75},
      {"kept and saved", [](SplitsScreens &t) { t.click("amount-save"); }, 250000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = money::askAmount(page, 250000, "Service charge", QStringLiteral("Added to the bill"));
    settle();
    QLineEdit *amount = field("amount-field");
    // The amount arrives as a plain number and is shown grouped, and the selection has to cover
    // the separator as well.
    EXPECT_EQ(amount->text(), "250,000");
    EXPECT_EQ(amount->selectedText(), "250,000");
    EXPECT_EQ(find<QLabel>("amount-note")->text(), "Added to the bill");
    c.act(*this);
    EXPECT_EQ(await(answer), c.answer);
    settle();
    // Each case must leave no dialog behind, or the lookups by name in the next case could find
    // the old one.
    EXPECT_EQ(findOptional("amount-dialog"), nullptr);
  }
  // No note: no note line; a zero amount starts empty.
  auto answer = money::askAmount(page, 0, "Tip");
  // This dialog is given no note, so the note's label must not exist at all, instead of being
  // there with empty text.
  settle();
  EXPECT_EQ(findOptional("amount-note"), nullptr);
  EXPECT_EQ(field("amount-field")->text(), "");
  click("amount-cancel");
  EXPECT_EQ(await(answer), std::nullopt);
}

TEST_F(SplitsScreens, PeopleHaveAColourANameAndADot) {
  EXPECT_EQ(money::personColor(0), QColor("#4F7CFF"));
  // The colours repeat after six, in both directions: 6 gives the colour of 0, -1 that of 5, and
  // 13 that of 1, since 13 - 12 = 1.
  EXPECT_EQ(money::personColor(6), money::personColor(0));
  EXPECT_EQ(money::personColor(-1), money::personColor(5));
  EXPECT_EQ(money::personColor(-1), QColor("#868CA6"));
  EXPECT_EQ(money::personColor(13), QColor("#E8622E"));
  const l10n::AppLocalizationsEn en;
  const l10n::AppLocalizationsVi vi;
  // The stored name is "Hà" in all three checks, which shows that the flag for the user decides
  // and that the name is ignored when it is set.
  EXPECT_EQ(money::personName(en, SplitPersonDto{"Hà", true}), "Me");
  EXPECT_EQ(money::personName(vi, SplitPersonDto{"Hà", true}), "Tôi");
  EXPECT_EQ(money::personName(vi, SplitPersonDto{"Hà", false}), "Hà");

  struct Case {
    const char *name;
    int count;
    const char *label, *announced;
  };
  // The label is made from the trimmed name, but the announcement keeps the name as it stands.
  // Three blanks with a count of 3 therefore show "? × 3" and are read out as those blanks
  // followed by " × 3".
  const Case cases[] = {
      {" bình ", 1, "B", " bình "},
      {"", 1, "?", ""},
      {"   ", 3, "? × 3", "    × 3"},
      {"Bình", 2, "B × 2", "Bình × 2"},
      {"🇻🇳 Nam", 1, "🇻🇳", "🇻🇳 Nam"},             // a flag is two code points, one character
      {"e\u0301va", 1, "E\u0301", "e\u0301va"},  // a decomposed letter keeps its accent
      {"ßen", 1, "SS", "ßen"},                   // the full upper-case mapping
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The expected texts hold characters outside ASCII, so they are read as UTF-8 explicitly on
    // both sides.
    EXPECT_EQ(money::PersonDot::label(QString::fromUtf8(c.name), c.count), QString::fromUtf8(c.label));
    const money::PersonDot dot(QString::fromUtf8(c.name), 0, c.count);
    EXPECT_EQ(dot.accessibleName(), QString::fromUtf8(c.announced));
    // 28 is the default size. The height stays fixed while the width may grow, as a label such as
    // "B × 2" needs a pill wider than the circle.
    EXPECT_EQ(dot.sizeHint().height(), 28);
    EXPECT_GE(dot.sizeHint().width(), 28);
  }
}

TEST_F(SplitsScreens, AmountsLineUpInFiguresOfOneWidth) {
  auto *label = new money::MoneyText(QStringLiteral("1,234,567đ"), std::nullopt, std::nullopt, page);
  label->show();
  settle();
  // Measured with the label's own font, since the equal figure widths are a property of that font
  // and not of the text.
  const QFontMetrics metrics(label->font());
  const int one = metrics.horizontalAdvance(QLatin1Char('1'));
  // All ten digits are compared with the "1", which is narrower than the others in many
  // proportional fonts.
  for (char digit = '0'; digit <= '9'; ++digit) EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char(digit)), one) << digit;
  EXPECT_EQ(label->font().weight(), QFont::DemiBold);
  // No colour was passed in, so the label must fall back to the theme's text colour; the window is
  // in the light theme here.
  EXPECT_EQ(label->palette().color(QPalette::WindowText), theme::Lantern::light().ink);
}

TEST_F(SplitsScreens, TheDayPickerSpansFiveYearsBackAndTwentyAhead) {
  // The range depends on the clock's year alone: 2026 - 5 and 2026 + 20 give 1 January 2021 and 1
  // January 2046, although today is in August.
  clock().set(QDateTime(QDate(2026, 8, 14), QTime(10, 0)));
  auto picked = money::pickDay(page, QDate(2026, 9, 1));
  settle();
  auto *calendar = find<QCalendarWidget>("date-calendar");
  EXPECT_EQ(calendar->minimumDate(), QDate(2021, 1, 1));
  EXPECT_EQ(calendar->maximumDate(), QDate(2046, 1, 1));
  EXPECT_EQ(calendar->selectedDate(), QDate(2026, 9, 1));
  calendar->setSelectedDate(QDate(2030, 2, 3));
  // Return is sent to the item view inside the calendar, which holds the grid of days, as a user's
  // key press would be once the grid has focus.
  press(Qt::Key_Return, {}, calendar->findChild<QAbstractItemView *>());
  EXPECT_EQ(await(picked), QDate(2030, 2, 3));
  settle();
  // A second picker shows that dismissing gives no date, and not the day it was opened at.
  auto dismissed = money::pickDay(page, QDate(2026, 9, 1));
  settle();
  click("date-cancel");
  EXPECT_EQ(await(dismissed), std::nullopt);
}

// ---- the split draft ----

splits::SplitDraft threePeople() {
  // Phở is weighed 1 to 3 between Me and B, so B's part of 90,000 is 67,500, and A has Trà alone
  // for 10,000. The debts match these parts with the user as payer. They differ in each field
  // except the kind of id, so a test can tell which one survived.
  splits::SplitDraft d(QDate(2024, 5, 6),
                       {SplitPersonDto{"Me", true}, SplitPersonDto{"A", false}, SplitPersonDto{"B", false}});
  d.items = {splits::DraftItem{"Phở", 2, 90000, {{0, 1}, {2, 3}}, false},
             splits::DraftItem{"Trà", 1, 10000, {{1, 1}}, true}};
  d.debts = {SplitDebtDto{1, 10000, false, QStringLiteral("task-a"), DebtStateDto::open},
             SplitDebtDto{2, 67500, true, QStringLiteral("task-b"), DebtStateDto::settled}};
  return d;
}

TEST(SplitDraft, RemovingAPersonMovesSharesDebtsAndThePayerDown) {
  splits::SplitDraft d = threePeople();
  d.payer = 2;
  // Removing A takes out the middle person: B moves from 2 to 1 in the shares, the debts and the
  // payer, while Me at 0 stays.
  d.removePerson(1);
  ASSERT_EQ(d.people.size(), 2);
  EXPECT_EQ(d.people[1].name, "B");
  EXPECT_EQ(d.items[0].units, (QList<std::pair<int, std::uint32_t>>{{0, 1}, {1, 3}}));
  // A was the only one on Trà, so the line stays in the bill with nobody on it.
  EXPECT_TRUE(d.items[1].units.isEmpty());
  EXPECT_EQ(d.debts,
            (QList<SplitDebtDto>{SplitDebtDto{1, 67500, true, QStringLiteral("task-b"), DebtStateDto::settled}}));
  EXPECT_EQ(d.payer, 1) << "a payer after the removed person moves down with them";

  struct Case {
    int payer, removed, after;
  };
  // A removed payer hands over to person 0, even when others stand closer in the list. A payer
  // before the removed person keeps their index: removing 2 leaves 0 at 0 and 1 at 1.
  for (const Case &c : {Case{1, 1, 0}, Case{2, 2, 0}, Case{0, 2, 0}, Case{1, 2, 1}}) {
    splits::SplitDraft e = threePeople();
    e.payer = c.payer;
    e.removePerson(c.removed);
    EXPECT_EQ(e.payer, c.after) << "payer " << c.payer << " removed " << c.removed;
  }
}

TEST(SplitDraft, EvenlyFillingFromABillAndReadingASplit) {
  splits::SplitDraft d = threePeople();
  // Earlier weights must not survive: the 1 to 3 on Phở and A's lone share of Trà both become one
  // unit for each of the three.
  d.splitEvenly();
  for (const splits::DraftItem &item : d.items) {
    EXPECT_EQ(item.units, (QList<std::pair<int, std::uint32_t>>{{0, 1}, {1, 1}, {2, 1}}));
  }
  // The clock is passed in as a function, which pins the draft's date without touching the system
  // time.
  splits::SplitDraft alone =
      splits::SplitDraft::fresh("Me", std::nullopt, [] { return QDateTime(QDate(2024, 5, 6), QTime(9, 0)); });
  // Four units for a single person would divide the same way as one, but splitEvenly must still
  // rewrite them to 1.
  alone.items = {splits::DraftItem{"Cơm", 1, 30000, {{0, 4}}, false}};
  alone.splitEvenly();
  EXPECT_EQ(alone.items[0].units, (QList<std::pair<int, std::uint32_t>>{{0, 1}}));
  EXPECT_EQ(alone.date, QDate(2024, 5, 6));

  // A receipt replaces every line, the typed ones too, and leaves the people and debts.
  bridge::BillDraftDto bill;
  // The line carries a share on purpose, to show that fillFromBill does not take it over.
  bill.items = {bridge::SplitItemDto{"Bia", 4, 120000, {{0, 1}}, true}};
  bill.vat = 9600;
  bill.service = 5000;
  bill.discount = 1000;
  bill.total = std::nullopt;
  bill.balanced = false;
  splits::SplitDraft scanned = threePeople();
  // A total left from before must be cleared by a receipt without one, so the draft starts with 5
  // and has to end with none.
  scanned.billTotal = 5;
  scanned.fillFromBill(bill);
  ASSERT_EQ(scanned.items.size(), 1);
  EXPECT_EQ(scanned.items[0].name, "Bia");
  EXPECT_TRUE(scanned.items[0].units.isEmpty());
  EXPECT_TRUE(scanned.items[0].uncertain);
  EXPECT_EQ(scanned.vat, 9600);
  EXPECT_EQ(scanned.discount, 1000);
  EXPECT_EQ(scanned.billTotal, std::nullopt);
  EXPECT_EQ(scanned.debts.size(), 2);

  // A stored split comes back with its shares, sure lines, and today for a day that does not read.
  SplitDto stored = threePeople().toDto();
  // This day does not exist even in the leap year 2024, so parsing fails and the clock's day, 2
  // January 2025, is used.
  stored.date = QStringLiteral("2024-02-30");
  const splits::SplitDraft back =
      splits::SplitDraft::of(stored, [] { return QDateTime(QDate(2025, 1, 2), QTime(8, 0)); });
  EXPECT_EQ(back.date, QDate(2025, 1, 2));
  EXPECT_EQ(back.items[0].units, (QList<std::pair<int, std::uint32_t>>{{0, 1}, {2, 3}}));
  // toDto wrote this line as uncertain, but reading a stored split back makes it sure.
  EXPECT_FALSE(back.items[1].uncertain);
  EXPECT_EQ(back.debts, threePeople().debts);
}

TEST(SplitDraft, TheRecordTrimsTheTitleAndPassesAmountsOn) {
  splits::SplitDraft d = threePeople();
  d.title = QStringLiteral("  Lunch \n");
  // A year below 1000 is padded to four digits, which keeps the "YYYY-MM-DD" shape.
  d.date = QDate(987, 3, 4);
  d.vat = 1234;
  const SplitDto dto = d.toDto();
  EXPECT_EQ(dto.title, "Lunch");
  EXPECT_EQ(dto.date, "0987-03-04");
  // No total was set, and it stays absent in the record instead of turning into 0 or a sum of the
  // lines.
  EXPECT_EQ(dto.billTotal, std::nullopt);
  EXPECT_EQ(dto.vat, 1234);
  ASSERT_EQ(dto.items.size(), 2);
  EXPECT_EQ(dto.items[0].shares, (QList<bridge::SplitShareDto>{{0, 1}, {2, 3}}));
  // The record itself keeps the reader's doubt; it is lost only on the way back through
  // SplitDraft::of.
  EXPECT_TRUE(dto.items[1].uncertain);
  EXPECT_EQ(dto.debts, d.debts);
}

TEST(SplitDraft, ReminderTasksNameWhoPaysWhomAndForWhat) {
  const l10n::AppLocalizationsEn en;
  const l10n::AppLocalizationsVi vi;
  // Takes the separator out of a grouped 1000, its second character, so that the expected
  // Vietnamese titles follow the locale data.
  const QString dot = money::grouped("vi", 1000).mid(1, 1);
  EXPECT_EQ(draft::debtTitle(en, 120000, true, "Lan", "Lunch"), "Collect 120,000đ from Lan, Lunch");
  EXPECT_EQ(draft::debtTitle(vi, 120000, true, "Lan", "Lunch"), "Thu 120" + dot + "000đ từ Lan, Lunch");
  // A title of blanks is trimmed to nothing, and the ", " goes with it.
  EXPECT_EQ(draft::debtTitle(en, 5000, false, "Lan", "   "), "Pay Lan 5,000đ");
  EXPECT_EQ(draft::debtTitle(vi, 5000, false, "Lan", ""), "Trả Lan 5" + dot + "000đ");

  splits::SplitDraft d = threePeople();
  d.title = QStringLiteral("Phở night");
  // Two lines with one name are two items, so the name is listed for each of them.
  d.items.append(splits::DraftItem{"Phở", 1, 45000, {{2, 1}}, false});  // the same name twice
  SplitDto dto = d.toDto();
  EXPECT_EQ(draft::itemsOf(dto, 2), (QList<QString>{"Phở", "Phở"}));
  EXPECT_EQ(draft::itemsOf(dto, 1), (QList<QString>{"Trà"}));
  // Now B has two shares on the first line and the user has none. The name must still appear once
  // for that line, and the user ends up with no items at all, which the last check below relies
  // on.
  dto.items[0].shares = {{2, 1}, {2, 2}};
  EXPECT_EQ(draft::itemsOf(dto, 2), (QList<QString>{"Phở", "Phở"})) << "once per item";
  EXPECT_TRUE(draft::itemsOf(dto, 0).isEmpty());

  // The user paid: each task names the debtor.
  const QList<bridge::DebtTaskDto> mine = draft::debtTasks(en, dto, dto.debts, QDate(2024, 5, 9));
  ASSERT_EQ(mine.size(), 2);
  EXPECT_EQ(mine[0], (bridge::DebtTaskDto{1, "Collect 10,000đ from A, Phở night", "Trà", "2024-05-09"}));
  // The notes join the item names with line breaks, so the two Phở lines give two lines of text.
  EXPECT_EQ(mine[1], (bridge::DebtTaskDto{2, "Collect 67,500đ from B, Phở night", "Phở\nPhở", "2024-05-09"}));
  // Someone else paid: each names the payer.
  dto.payer = 2;
  // The user is now the debtor and B at index 2 the payer. The task keeps the debtor's index 0 but
  // names B, and its notes are empty as the user has no items left.
  dto.debts = {SplitDebtDto{0, 30000, false, std::nullopt, DebtStateDto::open}};
  EXPECT_EQ(draft::debtTasks(en, dto, dto.debts, QDate(2024, 5, 9)),
            (QList<bridge::DebtTaskDto>{{0, "Pay B 30,000đ, Phở night", "", "2024-05-09"}}));
}

// ---- the splits list ----

// A debt's state follows its reminder task, so while totals are on screen a change of tasks
// reads the list again; elsewhere it waits for a change of splits or for the flag.
TEST_F(SplitsScreens, TheListReadsAgainOnTaskChangesOnlyWhileShown) {
  // The subscription is held to the end of the test, so the provider has a listener throughout and
  // follows the counters.
  auto listening = container->listen(splits::splitsProvider, [](const auto &) {});
  // The first read must be over before the debt is saved; otherwise the later appearance of the
  // debt would not show that the list was read again.
  ASSERT_TRUE(eventually([&] { return container->read(splits::splitsProvider).hasValue(); }));
  const SplitDto saved = saveDebt("Lan", 50000, true);
  // Gives a state only when the list holds exactly one split, so a list still loading or still
  // empty does not pass for open or settled.
  auto debtState = [&] {
    const auto shown = container->read(splits::splitsProvider);
    return shown.hasValue() && shown.value().size() == 1 ? std::optional(shown.value()[0].debts[0].state)
                                                         : std::nullopt;
  };
  ASSERT_TRUE(eventually([&] { return debtState() == DebtStateDto::open; }));
  auto tasksCounter = [&] { return container->read(providers::dataVersionProvider).tasks(); };

  const int reads = api->reads;
  std::int64_t before = tasksCounter();
  await(bridge::app::setTaskCompleted(*saved.debts[0].taskId, true));
  // Waits until the change of tasks has reached the counter. Without this the read count could be
  // unchanged merely because the news had not arrived yet.
  ASSERT_TRUE(eventually([&] { return tasksCounter() > before; }));
  settle();
  EXPECT_EQ(api->reads, reads) << "not shown: no read for a task";
  // The task is completed, yet the list keeps the old state: nothing has read it again while
  // totals are off screen.
  EXPECT_EQ(debtState(), DebtStateDto::open);

  // Turning the flag on must itself cause a read, as the change of tasks has already gone by.
  container->notifier(splits::splitsShownProvider)->set(true);
  EXPECT_TRUE(eventually([&] { return debtState() == DebtStateDto::settled; })) << "the flag flipped";
  before = tasksCounter();
  const int shownReads = api->reads;
  // The opposite change, made while shown, has to arrive without touching the flag again.
  await(bridge::app::setTaskCompleted(*saved.debts[0].taskId, false));
  EXPECT_TRUE(eventually([&] { return debtState() == DebtStateDto::open; })) << "shown: read on a task";
  EXPECT_GT(api->reads, shownReads);
  // The user paid and Lan owes, so the whole 50,000 is in the first total and the second is 0.
  EXPECT_EQ(splits_page::splitTotals(container->read(splits::splitsProvider).value()),
            std::make_pair(std::int64_t{50000}, std::int64_t{0}));
}

// ---- the debt sheet ----

TEST(DebtSuggestions, KeepNamesHoldingTheTypedTextButNotEqualToIt) {
  const QList<QString> names{"Lan", "An", "Hoàng Anh", "Bình", "Chi", "Dũng", "Giang", "Hà"};
  // The typed text is trimmed and compared without regard to case. "An" equals it and is left out,
  // while "Lan", "Hoàng Anh" and "Giang" contain it and keep their order.
  EXPECT_EQ(debt_sheet::suggestionsFor(names, " an "), (QList<QString>{"Lan", "Hoàng Anh", "Giang"}));
  EXPECT_EQ(debt_sheet::suggestionsFor({"Lan", "An", "Hoàng Anh"}, "an"), (QList<QString>{"Lan", "Hoàng Anh"}));
  // An empty text matches all eight names, and the list is cut to the first six.
  EXPECT_EQ(debt_sheet::suggestionsFor(names, ""), names.first(6));
  EXPECT_EQ(debt_sheet::suggestionsFor(names, "AN"), (QList<QString>{"Lan", "Hoàng Anh", "Giang"}));
  // "Lan" is the only name containing this text, and it is equal to it, so nothing is left to
  // suggest.
  EXPECT_TRUE(debt_sheet::suggestionsFor(names, "lan").isEmpty());
}

TEST_F(SplitsScreens, ANewDebtSavesTheSplitAndItsTaskAndUndoRemovesBoth) {
  auto closed = debt_sheet::showDebtSheet(page);
  settle();
  EXPECT_EQ(find<QLabel>("debt-title")->text(), "Add a debt");
  EXPECT_EQ(find<QLabel>("debt-name-label")->text(), "Who owes you");
  EXPECT_EQ(find<QLabel>("debt-reminder-day")->text(), "Tomorrow");
  // Name and amount are both still empty, so there is nothing valid to save.
  EXPECT_FALSE(find<QPushButton>("debt-save")->isEnabled());
  type("Lan", field("debt-name"));
  type("50000", field("debt-amount"));
  EXPECT_EQ(field("debt-amount")->text(), "50,000");
  // The trailing blank is typed on purpose: the stored title further down must be "Lunch".
  type("Lunch ", field("debt-note"));
  click("debt-reminder");
  settle();
  auto *calendar = find<QCalendarWidget>("date-calendar");
  // Setting the date only selects it; the Return that follows confirms the picker and hands the
  // day to the sheet.
  calendar->setSelectedDate(QDate(2024, 5, 20));
  press(Qt::Key_Return, {}, calendar->findChild<QAbstractItemView *>());
  settle();
  EXPECT_NE(find<QLabel>("debt-reminder-day")->text(), "Tomorrow");
  click("debt-save");
  // Saving runs asynchronously, so the test waits for the sheet to go before it looks at the
  // notice or the store.
  ASSERT_TRUE(eventually([&] { return !sheetOpen(); }));
  await(closed);
  EXPECT_EQ(noticeText(), "Debt saved and added to your tasks.");
  EXPECT_EQ(haptics, std::vector<Haptic>{Haptic::light});

  const QList<SplitDto> splits = stored();
  ASSERT_EQ(splits.size(), 1);
  const SplitDto &s = splits[0];
  EXPECT_EQ(s.title, "Lunch");
  EXPECT_EQ(s.date, "2024-05-06");
  // The user comes first and is the payer at index 0, so the debt belongs to person 1, the name
  // that was typed.
  EXPECT_EQ(s.people, (QList<SplitPersonDto>{{"Me", true}, {"Lan", false}}));
  EXPECT_EQ(s.payer, 0);
  EXPECT_TRUE(s.items.isEmpty());
  ASSERT_EQ(s.debts.size(), 1);
  EXPECT_EQ(s.debts[0].person, 1);
  EXPECT_EQ(s.debts[0].amount, 50000);
  // A typed amount is marked adjusted, as it does not come from a division of bill lines; this
  // split has none.
  EXPECT_TRUE(s.debts[0].adjusted);
  ASSERT_TRUE(s.debts[0].taskId);
  const bridge::TaskDto task = read(*s.debts[0].taskId);
  EXPECT_EQ(task.title, "Collect 50,000đ from Lan, Lunch");
  ASSERT_TRUE(task.due);
  // The task is due on the day picked in the calendar, while the split itself keeps the day it was
  // entered.
  EXPECT_EQ(task.due->date, "2024-05-20");

  // Undo has to take back both the split and its reminder, so the task is looked for in all lists
  // afterwards.
  click("notice-action");
  EXPECT_TRUE(eventually([&] { return stored().isEmpty(); }));
  EXPECT_FALSE(taskListed(*s.debts[0].taskId));
}

TEST_F(SplitsScreens, TurningAnEditedDebtGivesItANewTaskAndDropsTheOld) {
  const SplitDto saved = saveDebt("Lan", 50000, true);
  // Kept before editing, because the stored debt will carry a different id once it has been turned
  // round.
  const QString oldTask = *saved.debts[0].taskId;
  auto closed = debt_sheet::showDebtSheet(page, saved);
  settle();
  EXPECT_EQ(field("debt-name")->text(), "Lan");
  EXPECT_EQ(field("debt-amount")->text(), "50,000");
  EXPECT_EQ(findOptional("debt-reminder"), nullptr) << "no reminder row when editing";
  EXPECT_EQ(find<QPushButton>("debt-save")->text(), "Save");
  // Turning the debt swaps the roles: the payer goes from 0 to 1 and the debtor from 1 to 0, with
  // people and amount unchanged.
  click("debt-i-owe-them");
  EXPECT_EQ(find<QLabel>("debt-name-label")->text(), "Who you owe");
  click("debt-save");
  ASSERT_TRUE(eventually([&] { return !sheetOpen(); }));
  await(closed);
  EXPECT_EQ(noticeText(), "") << "editing shows no undo";

  const QList<SplitDto> splits = stored();
  ASSERT_EQ(splits.size(), 1);
  // The id must stay the same, or the edit would have saved a second split instead of replacing
  // the first.
  EXPECT_EQ(splits[0].id, saved.id);
  EXPECT_EQ(splits[0].payer, 1);
  ASSERT_EQ(splits[0].debts.size(), 1);
  EXPECT_EQ(splits[0].debts[0].person, 0);
  ASSERT_TRUE(splits[0].debts[0].taskId);
  // The old title said to collect and the new one says to pay, so the reminder is a new task with
  // its own id.
  EXPECT_NE(*splits[0].debts[0].taskId, oldTask);
  EXPECT_EQ(read(*splits[0].debts[0].taskId).title, "Pay Lan 50,000đ");
  EXPECT_FALSE(taskListed(oldTask)) << "the core drops the old task";
}

TEST_F(SplitsScreens, TheSheetOffersRecentNamesAndSavesOnlyAValidEntry) {
  for (const char *name : {"Lan", "An", "Hoàng Anh"}) saveDebt(QString::fromUtf8(name), 1000, true);
  auto closed = debt_sheet::showDebtSheet(page);
  // The names come from stored splits and load after the sheet has opened, so typing waits until
  // all three are shown.
  ASSERT_TRUE(eventually([&] { return chips().size() == 3; }));
  type("an", field("debt-name"));
  QList<QString> shown = chips();
  // Sorted because this test checks which names are offered, not in what order.
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (QList<QString>{"Hoàng Anh", "Lan"}));
  // Which name stands first is left open, so the check accepts either of the two. The cursor must
  // end behind the name, ready for more typing.
  click(QStringLiteral("debt-suggestion-0"));
  EXPECT_TRUE(shown.contains(field("debt-name")->text()));
  EXPECT_EQ(field("debt-name")->cursorPosition(), field("debt-name")->text().size());

  struct Case {
    const char *name, *amount;
    bool enabled;
  };
  // Each row but the last fails for one reason: no amount, an amount of 0, or a name made of
  // blanks. Blanks around a real name do no harm.
  for (const Case &c :
       {Case{"Lan", "", false}, Case{"Lan", "0", false}, Case{"   ", "5000", false}, Case{" Lan ", "5", true}}) {
    SCOPED_TRACE(std::string(c.name) + "/" + c.amount);
    field("debt-name")->setText(QString::fromUtf8(c.name));
    field("debt-amount")->setText(QString::fromUtf8(c.amount));
    EXPECT_EQ(find<QPushButton>("debt-save")->isEnabled(), c.enabled);
  }
  // Escape is pressed while the last, valid entry is still in the fields, so the count of three
  // shows that closing does not save it.
  press(Qt::Key_Escape, {}, field("debt-name"));
  await(closed);
  EXPECT_EQ(stored().size(), 3) << "dismissed: nothing saved";
}

// 13 digits pass the field but not the core's limit: the refusal's notice shows and the sheet
// stays open with everything typed, ready to save again. All in Vietnamese.
TEST_F(SplitsScreens, ARefusedSaveKeepsTheSheetOpenWithWhatWasTyped) {
  // Set before the sheet opens, so its labels, the user's stored name and the amounts are all in
  // Vietnamese.
  language("vi");
  auto closed = debt_sheet::showDebtSheet(page);
  settle();
  EXPECT_EQ(find<QLabel>("debt-title")->text(), "Ghi nợ");
  type("Lan", field("debt-name"));
  type("9999999999999", field("debt-amount"));
  EXPECT_EQ(field("debt-amount")->text(), money::grouped("vi", 9999999999999));
  click("debt-save");
  // A refusal leaves the sheet open, so the notice is the sign to wait for.
  ASSERT_TRUE(eventually([&] { return !noticeText().isEmpty(); }));
  settle();
  EXPECT_TRUE(sheetOpen());
  EXPECT_EQ(field("debt-name")->text(), "Lan");
  EXPECT_TRUE(find<QPushButton>("debt-save")->isEnabled()) << "no save running any more";
  EXPECT_TRUE(stored().isEmpty());
  // The light tap belongs to a successful save, so a refused one must not have given it.
  EXPECT_TRUE(haptics.empty());
  // Only the amount is changed; the name typed earlier is used again for the second save.
  field("debt-amount")->setText("5000");
  host()->hide();  // the notice's time is up
  settle();
  click("debt-save");
  ASSERT_TRUE(eventually([&] { return !sheetOpen(); }));
  await(closed);
  const QList<SplitDto> splits = stored();
  ASSERT_EQ(splits.size(), 1);
  // The user's name is stored in the language of the moment of saving.
  EXPECT_EQ(splits[0].people[0], (SplitPersonDto{"Tôi", true}));
  const bridge::TaskDto task = read(*splits[0].debts[0].taskId);
  EXPECT_EQ(task.title, "Thu " + money::grouped("vi", 5000) + "đ từ Lan");
  // The name and the id must match on the same list: a list with this name alone would not show
  // that the task is in it.
  bool inBillsList = false;
  for (const bridge::ListDto &l : await(bridge::app::getLists()))
    inBillsList |= l.name == "Chia tiền" && l.id == task.listId;
  EXPECT_TRUE(inBillsList);

  // Opened again to edit it, the amount stands grouped in the window's language too.
  auto edited = debt_sheet::showDebtSheet(page, splits[0]);
  settle();
  // Guards the next check: if both languages grouped 5000 alike, it would pass even with the wrong
  // one.
  ASSERT_NE(money::grouped("vi", 5000), money::grouped("en", 5000));
  EXPECT_EQ(field("debt-amount")->text(), money::grouped("vi", 5000));
  press(Qt::Key_Escape, {}, field("debt-amount"));
  await(edited);
}

// ---- screenshots ----

TEST_F(SplitsScreens, Screenshots) {
  // The user owes this debt and is owed the other three, so the edited sheet shows the other
  // direction. The four names are also what the sheet offers as suggestions.
  const SplitDto saved = saveDebt("Lan", 120000, false);
  for (const char *name : {"An", "Hoàng Anh", "Bình"}) saveDebt(QString::fromUtf8(name), 1000, true);
  for (const char *locale : {"en", "vi"}) {
    // Two languages and two brightnesses give four sets of pictures; the variant suffix keeps
    // their names apart.
    for (const theme::Brightness b : {theme::Brightness::light, theme::Brightness::dark}) {
      look(b, locale);
      const QString v = variant(locale, b);
      const bool vi = QString::fromLatin1(locale) == "vi";

      auto *dots = new QWidget(page);
      dots->setObjectName("dots");
      auto *row = new QHBoxLayout(dots);
      // Counts up with the markers, so the six people take places 0 to 5 and no colour repeats in
      // the row.
      int at = 0;
      for (const auto &[name, count] : std::initializer_list<std::pair<const char *, int>>{
               {"Me", 1}, {"bình", 2}, {"Lan", 1}, {"Hoàng Anh", 3}, {"Đức", 1}, {"", 1}}) {
        row->addWidget(new money::PersonDot(QString::fromUtf8(name), at++, count, 32));
      }
      row->addWidget(new money::MoneyText(money::money(texts(), 1234567)));
      row->addStretch(1);
      // A fixed place and size gives the row the same frame in each variant, whatever the text
      // widths are.
      dots->setGeometry(16, 16, 400, 56);
      dots->show();
      settle();
      screenshot("person-dots-" + v, dots);
      // Removed at once, so the row neither shows behind the sheets photographed next nor is found
      // twice in the next round.
      delete dots;

      auto amount =
          money::askAmount(page, 250000, vi ? "Phí dịch vụ" : "Service charge",
                           vi ? QStringLiteral("Chia đều cho mọi người") : QStringLiteral("Shared by everyone"));
      settle();
      screenshot("amount-dialog-" + v, find("amount-dialog"));
      click("amount-cancel");
      await(amount);

      auto fresh = debt_sheet::showDebtSheet(page);
      // Waits for the names of all four saved debts, as a picture taken earlier could miss some
      // chips.
      ASSERT_TRUE(eventually([&] { return chips().size() == 4; }));
      type("Lan", field("debt-name"));
      settle();
      screenshot("debt-new-" + v);
      // Emptying the name brings the suggestions back for the second picture, this time with an
      // amount filled in.
      field("debt-name")->clear();
      type("80000", field("debt-amount"));
      EXPECT_EQ(field("debt-amount")->text(), money::grouped(QString::fromLatin1(locale), 80000));
      settle();
      screenshot("debt-new-suggestions-" + v);
      click("debt-i-owe-them");
      settle();
      screenshot("debt-new-i-owe-" + v);
      // The sheet must be gone before the next one opens, since both use the same widget names.
      press(Qt::Key_Escape, {}, field("debt-amount"));
      await(fresh);

      auto edited = debt_sheet::showDebtSheet(page, saved);
      settle();
      screenshot("debt-edited-" + v);
      press(Qt::Key_Escape, {}, field("debt-amount"));
      await(edited);
      // Lets the closing finish, so the next variant starts from the bare page.
      settle();
    }
  }
}

}  // namespace
}  // namespace brimgorn
