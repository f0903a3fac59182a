// The pickers driven as a user does, on a fixed clock: the day each due row gives (also on the
// days the clocks change, in local time from pinned zone files), the time chips in 12- and
// 24-hour form, the date picker's limits, the presets and the wheel of the time of day, the
// repeat and reminder rows, the dialogs; the list chooser over lists read from the real core on a
// temp store; and screenshots of each one open in both languages and brightnesses.
#include "app/src/ui/pickers/pickers.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <string>

#include "app/src/bridge/operations.h"
#include "app/src/core/bootstrap.h"
#include "app/src/core/dates.h"
#include "app/src/core/language.h"
#include "app/src/core/store_state.h"
#include "app/src/state/container.h"
#include "app/src/ui/kit/chip.h"
#include "app/src/ui/kit/wheel.h"
#include "app/src/ui/theme/ink.h"
#include "app/src/ui/theme/lantern.h"
#include "tests/support/await.h"
#include "tests/support/local_zone.h"
#include "tests/support/sample_page.h"
#include "tests/support/screen_test.h"
#include "tests/support/temp_dir.h"

namespace brimgorn::pickers {
namespace {

using testing::await;

// Locales whose short time format is "HH:mm" and "h:mm AP".
const QLocale kDevice24(QLocale::German, QLocale::Germany);
const QLocale kDevice12(QLocale::English, QLocale::UnitedStates);

// Local time follows a zone file pinned in the source tree, so no zone data of the machine is read.
std::string pinnedZone(const char *zone) { return std::string(":") + GB_PINNED_ZONE_FOLDER + "/" + zone; }

// Fixture for the picker tests: one window with an attached container, and a page inside it that
// serves as the context of the pickers. A test opens a picker, calls settle() so that it is up,
// acts on it through find, click, press or type, and then awaits the future. A test that opens
// several in a row settles again after each answer, so that the next lookup by key does not meet
// the sheet that is going away.
class Pickers : public testing::ScreenTest {
 public:
  // The container is attached and the language set before the page is shown. The language is fixed
  // to English here, so the label checks do not depend on the machine; tests of Vietnamese texts
  // set the window's locale again themselves.
  Pickers() {
    container.attach(&window());
    window().setLocale(QLocale("en"));
    page = new QWidget;
    page->setObjectName("page");
    show(page);
  }
  // The device locale of the container, kDevice24 until a test sets another.
  void setDeviceLocale(const QLocale &locale) {
    *deviceLocale = locale;
    // Writing through the pointer changes only what the override would return the next time it
    // runs. Invalidating the provider makes the container drop the value it may already hold, so
    // call this before opening the picker that should see the new form.
    container.invalidate(language::deviceLocaleProvider);
  }

  // Chips, rows and dialog buttons are all looked up as QAbstractButton, so this and checked()
  // serve each kind of picker. A picker that drew its rows with another widget type would break
  // both helpers.
  QString textOf(const QString &key) { return find<QAbstractButton>(key)->text(); }
  bool checked(const QString &key) { return find<QAbstractButton>(key)->isChecked(); }
  // Whether a sheet or dialog of the pickers is still open.
  bool open(const QString &key) { return findOptional(key) != nullptr; }
  // The year matches the default clock of the tests: "due-next-week" is expected to give 13 May
  // 2024, a Monday, so the clock's day lies in the week from 6 to 12 May.
  QDate day(int month, int dayOfMonth) { return QDate(2024, month, dayOfMonth); }

  // Shared with the lambda in the container's override, which holds its own copy of the pointer
  // and so sees later writes by setDeviceLocale. It must stay declared above the container:
  // members are initialised in declaration order, and the container's initialiser copies this
  // pointer.
  std::shared_ptr<QLocale> deviceLocale = std::make_shared<QLocale>(kDevice24);
  state::Container container{
      {testing::stillMotion(), dates::clockProvider.overrideWithValue(clock().function()),
       language::deviceLocaleProvider.overrideWith([locale = deviceLocale](state::Ref) { return *locale; })}};
  // Not owned through this pointer: the widget is handed to show() in the constructor, and
  // PickerScreens deletes it and puts another page here.
  QWidget *page = nullptr;
};

// ---- pickDue ----

TEST_F(Pickers, DueRowsCountCalendarDaysInLocalTimeAlsoWhenTheClocksChange) {
  // The answer for one row at one local moment. The time matters because an error in day
  // arithmetic shows only near midnight, which is why the changing days appear both at 00:30 and
  // at 23:30.
  struct Case {
    const char *zone;
    QDate today;
    QTime at;
    const char *row;
    QDate expected;
    int hours;  // the day's length, which shows that the zone was read
  };
  // Next week is the first Monday strictly after today: Sunday 12 May gives the 13th, one day on,
  // while Monday 6 May also gives the 13th, a full week on. Tomorrow must be counted in calendar
  // days: on 3 November in New York, 00:30 plus 24 hours is 23:30 on the same day, since that day
  // has 25 hours, so adding seconds would answer the 3rd instead of the 4th.
  for (const Case &c : std::initializer_list<Case>{
           {"Asia/Ho_Chi_Minh", QDate(2024, 5, 12), QTime(9, 0), "due-next-week", QDate(2024, 5, 13), 24},  // a Sunday
           {"Asia/Ho_Chi_Minh", QDate(2024, 5, 6), QTime(9, 0), "due-next-week", QDate(2024, 5, 13), 24},   // a Monday
           {"Asia/Ho_Chi_Minh", QDate(2024, 5, 11), QTime(23, 59), "due-next-week", QDate(2024, 5, 13), 24},
           {"Asia/Ho_Chi_Minh", QDate(2024, 5, 12), QTime(9, 0), "due-today", QDate(2024, 5, 12), 24},
           // Days of 23 and 25 hours: early and late in the day, tomorrow is the next calendar day.
           {"America/New_York", QDate(2024, 3, 10), QTime(0, 30), "due-tomorrow", QDate(2024, 3, 11), 23},
           {"America/New_York", QDate(2024, 3, 10), QTime(23, 30), "due-tomorrow", QDate(2024, 3, 11), 23},
           {"America/New_York", QDate(2024, 11, 3), QTime(0, 30), "due-tomorrow", QDate(2024, 11, 4), 25},
           {"America/New_York", QDate(2024, 11, 3), QTime(23, 30), "due-tomorrow", QDate(2024, 11, 4), 25},
           {"Europe/Berlin", QDate(2024, 10, 27), QTime(0, 30), "due-tomorrow", QDate(2024, 10, 28), 25},
           {"Europe/Berlin", QDate(2024, 10, 27), QTime(23, 30), "due-tomorrow", QDate(2024, 10, 28), 25},
           {"Europe/Berlin", QDate(2024, 10, 27), QTime(23, 30), "due-today", QDate(2024, 10, 27), 25},
       }) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.today.toString(Qt::ISODate).toStdString() + " " + c.row);
    // The zone must be in force before the lines below build their QDateTime values, because those
    // are read as local time, and it must stay so until the answer has come.
    testing::ScopedLocalZone zone(pinnedZone(c.zone));
    // Guards the cases themselves: 10 March in New York must measure 23 * 3600 = 82800 seconds
    // from midnight to midnight. If the zone file were not read, the day would have 86400 seconds
    // and this would fail, rather than the row checks passing without testing a clock change.
    EXPECT_EQ(QDateTime(c.today, QTime(0, 0)).secsTo(QDateTime(c.today.addDays(1), QTime(0, 0))), c.hours * 3600);
    clock().set(QDateTime(c.today, c.at));
    auto answer = pickDue(page, std::nullopt, QTime(18, 0));
    settle();
    click(c.row);
    const std::optional<DueAnswer> got = await(answer);
    ASSERT_TRUE(got);
    // The row supplies the day and the sheet's time choice supplies the time, so the 18:00 passed
    // in comes back with every row although no chip was touched.
    EXPECT_EQ(*got, (DueAnswer{c.expected, QTime(18, 0)}));
  }
}

// Two settings meet in the chip texts: the device locale decides between 12 and 24 hours, and the
// window's language decides how the period is written. The last two cases share a device and
// differ only in language, giving "7:45 AM" and "7:45 SA".
TEST_F(Pickers, AGivenTimeOffThePresetsSelectsTheLastChipInTheDevicesForm) {
  struct Case {
    QLocale device;
    const char *language;
    QStringList chips;  // the three presets, then the last chip
  };
  for (const Case &c : std::initializer_list<Case>{
           {kDevice24, "en", {"09:00", "12:00", "18:00", "07:45"}},
           {kDevice12, "en", {"9:00 AM", "12:00 PM", "6:00 PM", "7:45 AM"}},
           {kDevice12, "vi", {"9:00 SA", "12:00 CH", "6:00 CH", "7:45 SA"}},
       }) {
    SCOPED_TRACE(c.device.name().toStdString() + " " + c.language);
    setDeviceLocale(c.device);
    window().setLocale(QLocale(QString::fromLatin1(c.language)));
    auto answer = pickDue(page, day(5, 20), QTime(7, 45));
    settle();
    EXPECT_EQ(QStringList({textOf("due-time-09:00"), textOf("due-time-12:00"), textOf("due-time-18:00"),
                           textOf("due-time-pick")}),
              c.chips);
    EXPECT_TRUE(checked("due-time-pick"));
    for (const char *other : {"due-time-none", "due-time-09:00", "due-time-12:00", "due-time-18:00"}) {
      EXPECT_FALSE(checked(other)) << other;
    }
    // "No time" and then "Today": today without a time.
    click("due-time-none");
    EXPECT_TRUE(checked("due-time-none"));
    EXPECT_FALSE(checked("due-time-pick"));
    // With the own time given up, the last chip returns from showing "07:45" to its invitation, so
    // its text tells whether it holds a time.
    EXPECT_EQ(textOf("due-time-pick"), QString::fromLatin1(c.language) == "vi" ? "Chọn giờ…" : "Pick time…");
    click("due-today");
    // The tapped row replaces the given day, 20 May, and "No time" comes back as an empty time
    // inside a present answer, not as a missing answer.
    EXPECT_EQ(await(answer), (DueAnswer{clock().now().date(), std::nullopt}));
  }
}

// Chips only change a pending choice held by the sheet; the future settles when a day row is
// tapped. The test walks through a preset, an own time and a cancelled own time in one sheet, so
// each step also checks that the earlier choice survived.
TEST_F(Pickers, ThePresetChipsAndTheOwnTimeSetTheChoiceWithoutClosing) {
  auto answer = pickDue(page, std::nullopt, std::nullopt);
  settle();
  EXPECT_TRUE(checked("due-time-none"));
  click("due-time-12:00");
  EXPECT_TRUE(checked("due-time-12:00"));
  EXPECT_FALSE(checked("due-time-none"));
  // "Pick time…" opens the time of day at the choice; its answer becomes the choice.
  click("due-time-pick");
  settle();
  // The nested chooser starts from the pending choice: the 12:00 chip was tapped just before,
  // though the sheet itself was opened without a time.
  EXPECT_EQ(find<kit::TimeWheel>("time-wheel")->time(), QTime(12, 0));
  find<kit::TimeWheel>("time-wheel")->setTime(QTime(7, 45));
  click("time-done");
  settle();
  EXPECT_FALSE(open("pick-time"));
  EXPECT_TRUE(checked("due-time-pick"));
  EXPECT_FALSE(checked("due-time-12:00"));
  EXPECT_EQ(textOf("due-time-pick"), "07:45");
  // A cancelled time of day leaves the choice as it was.
  click("due-time-pick");
  settle();
  click("time-cancel");
  settle();
  EXPECT_EQ(textOf("due-time-pick"), "07:45");
  // Three chip taps and two trips to the time chooser have passed by now. An answer given by any
  // of them would already have settled the future.
  EXPECT_FALSE(answer.isSettled());
  click("due-next-week");
  EXPECT_EQ(await(answer), (DueAnswer{day(5, 13), QTime(7, 45)}));
}

// What decides is the day alone: the first sheet is given a time but no day and still has no
// remove row, as there is no date to take away.
TEST_F(Pickers, RemoveDateShowsOnlyWithADayAndAnswersNoneNone) {
  auto without = pickDue(page, std::nullopt, QTime(9, 0));
  settle();
  EXPECT_FALSE(open("due-remove"));
  EXPECT_TRUE(open("due-today"));
  press(Qt::Key_Escape);
  EXPECT_EQ(await(without), std::nullopt);

  auto with = pickDue(page, day(5, 20), QTime(9, 0));
  settle();
  click("due-time-18:00");
  click("due-remove");
  // DueAnswer{} is a present answer with both parts empty and asks for removal, whereas
  // std::nullopt above means dismissed and nothing to change. Callers must keep the two apart. The
  // 18:00 tapped just before is dropped with the date.
  EXPECT_EQ(await(with), DueAnswer{});
}

// The calendar opened from the due sheet ends the whole choice in either direction: a chosen day
// answers pickDue, and cancelling answers none and leaves neither picker open. This differs from
// the time chooser, whose cancel returns to the due sheet.
TEST_F(Pickers, TheDatePickerKeepsItsLimitsAndCancellingAnswersNone) {
  // Cancelled after the time row changed: none.
  auto cancelled = pickDue(page, day(5, 20), std::nullopt);
  settle();
  click("due-time-18:00");
  click("due-pick-date");
  settle();
  auto *calendar = find<QCalendarWidget>("date-calendar");
  EXPECT_EQ(calendar->minimumDate(), QDate(2019, 1, 1));
  EXPECT_EQ(calendar->maximumDate(), QDate(2044, 1, 1));
  EXPECT_EQ(calendar->selectedDate(), day(5, 20));
  // The marked cell is that day's, in the week layout of the view's locale (Sunday first).
  const QModelIndex marked = calendar->findChild<QAbstractItemView *>()->currentIndex();
  EXPECT_EQ(marked.data().toInt(), 20);
  EXPECT_EQ(marked.column(), 1);
  click("date-cancel");
  EXPECT_EQ(await(cancelled), std::nullopt);
  settle();
  EXPECT_FALSE(open("pick-date"));
  EXPECT_FALSE(open("pick-due"));

  // Dismissed by Escape: none too.
  auto escaped = pickDue(page, day(5, 20), std::nullopt);
  settle();
  click("due-pick-date");
  settle();
  press(Qt::Key_Escape);
  EXPECT_EQ(await(escaped), std::nullopt);
  settle();

  // A day chosen with Return: that day with the time row's choice.
  auto chosen = pickDue(page, std::nullopt, QTime(7, 45));
  settle();
  click("due-pick-date");
  settle();
  // Looked up anew, since the pointer from the first part belonged to a calendar that closed with
  // its picker.
  calendar = find<QCalendarWidget>("date-calendar");
  EXPECT_EQ(calendar->selectedDate(), clock().now().date()) << "without a day it starts today";
  // Selecting a date in code only moves the mark and answers nothing. The Return that follows
  // confirms it, and it is sent to the inner table view, the part of the calendar that handles
  // keys.
  calendar->setSelectedDate(day(6, 3));
  press(Qt::Key_Return, {}, calendar->findChild<QAbstractItemView *>());
  EXPECT_EQ(await(chosen), (DueAnswer{day(6, 3), QTime(7, 45)}));
  settle();

  // A given day outside the limits opens on the nearest allowed one.
  for (const auto &[given, opened] :
       {std::pair{QDate(2001, 2, 3), QDate(2019, 1, 1)}, std::pair{QDate(2050, 6, 1), QDate(2044, 1, 1)}}) {
    // The day is clamped to the nearer limit rather than refused: 3 February 2001 opens on 1
    // January 2019, and 1 June 2050 on 1 January 2044. Cancelling then answers none, so the
    // clamped day does not reach the caller by itself.
    auto outside = pickDue(page, given, std::nullopt);
    settle();
    click("due-pick-date");
    settle();
    EXPECT_EQ(find<QCalendarWidget>("date-calendar")->selectedDate(), opened);
    click("date-cancel");
    EXPECT_EQ(await(outside), std::nullopt);
    settle();
  }
}

// Today is marked in the accent, bold and underlined, and no other day is; also when another
// day is the chosen one.
TEST_F(Pickers, TheDatePickerMarksToday) {
  const QDate today = clock().now().date();
  // First without a day, where the calendar starts on today and selection and mark fall on the
  // same cell, then with a day three days later, where the mark has to stand without the
  // selection.
  for (const std::optional<QDate> &chosen : {std::optional<QDate>(), std::optional<QDate>(today.addDays(3))}) {
    auto picked = pickDue(page, chosen, std::nullopt);
    settle();
    click("due-pick-date");
    settle();
    auto *calendar = find<QCalendarWidget>("date-calendar");
    const QTextCharFormat mark = calendar->dateTextFormat(today);
    EXPECT_EQ(mark.foreground().color(), theme::of(page).lantern.accent);
    EXPECT_TRUE(mark.fontUnderline());
    EXPECT_EQ(mark.fontWeight(), QFont::Bold);
    // Called without a date, dateTextFormat() returns the map of all dates that carry a format of
    // their own, so a size of one proves that no other day was given one.
    EXPECT_EQ(calendar->dateTextFormat().size(), 1) << "today alone";
    if (chosen) screenshot("today-marked", calendar);
    click("date-cancel");
    EXPECT_EQ(await(picked), std::nullopt);
    settle();
  }
}

// The context is deleted while its picker is still open. The picker must outlive it, because it
// lies over the window and can still be clicked, yet a real choice made afterwards has to count as
// none: whoever asked may be gone with the context.
TEST_F(Pickers, AContextGoneBeforeTheAnswerGetsNone) {
  auto *context = new QWidget(page);
  auto due = pickDue(context, std::nullopt, std::nullopt);
  settle();
  delete context;
  click("due-today");
  EXPECT_EQ(await(due), std::nullopt);
  settle();

  context = new QWidget(page);
  auto prompt = promptText(context, "Rename");
  settle();
  type("Errands");
  delete context;
  click("prompt-action");
  EXPECT_EQ(await(prompt), std::nullopt);
  settle();

  context = new QWidget(page);
  auto sure = confirm(context, "Delete", "Delete this list?", "Delete list");
  settle();
  delete context;
  click("confirm-ok");
  // A bool has no empty value, so a lost context reads as a refusal even though the confirming
  // button was clicked.
  EXPECT_FALSE(await(sure));
}

// ---- pickTimeOfDay ----

TEST_F(Pickers, TheTimeOfDaySelectsOnlyAnExactPresetAndDoneAnswersTheWheel) {
  auto offPreset = pickTimeOfDay(page, QTime(12, 30));
  settle();
  for (const char *chip : {"time-08:00", "time-12:00", "time-15:00", "time-18:00", "time-21:00"}) {
    EXPECT_FALSE(checked(chip)) << chip;
  }
  EXPECT_EQ(find<QLabel>("time-title")->text(), "Pick a time");
  EXPECT_EQ(find("time-wheel")->height(), 200);
  EXPECT_TRUE(find<kit::TimeWheel>("time-wheel")->uses24Hour());
  click("time-done");
  EXPECT_EQ(await(offPreset), QTime(12, 30));
  settle();

  auto preset = pickTimeOfDay(page, QTime(12, 0), QString("Remind me at"));
  settle();
  EXPECT_TRUE(checked("time-12:00"));
  EXPECT_EQ(find<QLabel>("time-title")->text(), "Remind me at");
  click("time-18:00");
  EXPECT_EQ(await(preset), QTime(18, 0));
  settle();

  setDeviceLocale(kDevice12);
  auto turned = pickTimeOfDay(page, QTime(21, 0));
  settle();
  EXPECT_FALSE(find<kit::TimeWheel>("time-wheel")->uses24Hour());
  EXPECT_EQ(textOf("time-21:00"), "9:00 PM");
  // One negative step turns the hour column one hour later, so two steps lead from 21:00 to 23:00.
  // In 12-hour form that is 9 to 11 with the period unchanged, and the answer is still a plain
  // 24-hour QTime.
  wheel(find("time-wheel/hour"), -2);  // two hours on
  settle();
  click("time-done");
  EXPECT_EQ(await(turned), QTime(23, 0));
  settle();

  auto cancelled = pickTimeOfDay(page, QTime(8, 0));
  settle();
  click("time-cancel");
  EXPECT_EQ(await(cancelled), std::nullopt);
}

// ---- pickRepeat and pickReminders ----

TEST_F(Pickers, TheRepeatRowOfTheGivenRuleIsSelectedAndARuleOffTheChoicesSelectsNone) {
  const QStringList keys{"repeat-none",   "repeat-daily",   "repeat-weekdays",
                         "repeat-weekly", "repeat-monthly", "repeat-yearly"};
  struct Case {
    std::optional<QString> rule;
    int selected;  // -1: none
  };
  for (const Case &c : std::initializer_list<Case>{{std::nullopt, 0},
                                                   {"FREQ=DAILY", 1},
                                                   {"FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR", 2},
                                                   {"FREQ=WEEKLY", 3},
                                                   {"FREQ=MONTHLY", 4},
                                                   {"FREQ=YEARLY", 5},
                                                   {"FREQ=WEEKLY;INTERVAL=2", -1},
                                                   {"FREQ=DAILY;COUNT=3", -1}}) {
    SCOPED_TRACE(c.rule.value_or("none").toStdString());
    auto answer = pickRepeat(page, c.rule);
    settle();
    // The index runs in the order of the keys above, so selected 2 expects "repeat-weekdays" alone
    // to be marked. With -1 no index matches and every row is expected unmarked.
    for (int i = 0; i < keys.size(); ++i) EXPECT_EQ(checked(keys[i]), i == c.selected) << keys[i].toStdString();
    press(Qt::Key_Escape);
    EXPECT_EQ(await(answer), std::nullopt);
    settle();
  }
  for (const char *language : {"en", "vi"}) {
    window().setLocale(QLocale(QString::fromLatin1(language)));
    auto answer = pickRepeat(page, "FREQ=DAILY");
    settle();
    QStringList labels;
    for (const QString &key : keys) labels.append(textOf(key));
    EXPECT_EQ(labels, QString::fromLatin1(language) == "vi"
                          ? QStringList({"Không lặp", "Mỗi ngày", "Ngày thường", "Mỗi tuần", "Mỗi tháng", "Mỗi năm"})
                          : QStringList({"Doesn't repeat", "Every day", "Weekdays", "Every week", "Every month",
                                         "Every year"}));
    click("repeat-none");
    // The outer optional says that the user answered, and the empty rule inside says what: stop
    // repeating. Comparing with std::nullopt instead would confuse this with the Escape cases
    // above.
    EXPECT_EQ(await(answer), RepeatAnswer{std::nullopt}) << "a record without a rule: doesn't repeat";
    settle();
  }
  auto weekdays = pickRepeat(page, std::nullopt);
  settle();
  click("repeat-weekdays");
  EXPECT_EQ(await(weekdays), RepeatAnswer{"FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR"});
}

// Offsets are minutes relative to the event, negative when before it, while the row keys carry the
// positive number: -5 belongs to "reminder-5". The -120 passed in has no row, so it cannot be
// shown or unticked here and must come back untouched.
TEST_F(Pickers, RemindersKeepOffsetsOffTheChoicesAndAnswerThemSorted) {
  const QStringList keys{"reminder-0", "reminder-5", "reminder-10", "reminder-30", "reminder-60", "reminder-1440"};
  auto answer = pickReminders(page, {-120, 0});
  settle();
  QStringList labels, ticked;
  for (const QString &key : keys) {
    labels.append(textOf(key));
    if (checked(key)) ticked.append(key);
  }
  EXPECT_EQ(labels, QStringList({"At time of event", "5 minutes before", "10 minutes before", "30 minutes before",
                                 "1 hour before", "1 day before"}));
  EXPECT_EQ(ticked, QStringList{"reminder-0"});
  click("reminder-1440");
  EXPECT_TRUE(checked("reminder-1440"));
  click("reminders-done");
  // The two given offsets and the newly ticked day, -1440, in ascending order, so the earliest
  // reminder comes first.
  EXPECT_EQ(await(answer), (QList<int>{-1440, -120, 0}));
  settle();

  window().setLocale(QLocale("vi"));
  // Given out of order on purpose of the check: from {0, -5}, unticking 0 and ticking 60 leaves -5
  // and -60, which must be answered as {-60, -5}.
  auto untick = pickReminders(page, {0, -5});
  settle();
  EXPECT_EQ(textOf("reminder-5"), "Trước 5 phút");
  EXPECT_EQ(textOf("reminder-1440"), "Trước 1 ngày");
  click("reminder-0");
  click("reminder-60");
  click("reminders-done");
  EXPECT_EQ(await(untick), (QList<int>{-60, -5}));
  settle();

  auto dismissed = pickReminders(page, {0});
  settle();
  click("reminder-5");
  press(Qt::Key_Escape);
  // Ticks are pending until the done button is used; the five-minute tick made here is dropped
  // with the sheet.
  EXPECT_EQ(await(dismissed), std::nullopt);
}

// ---- pickOne ----

TEST_F(Pickers, PickOneMarksTheCurrentValueAndAnswersTheTappedOne) {
  const std::vector<std::pair<int, QString>> options{{25, "25 minutes"}, {50, "50 minutes"}, {90, "90 minutes"}};
  auto answer = pickOne<int>(page, "Focus length", options, 50);
  settle();
  EXPECT_EQ(find<QLabel>("pick-one-title")->text(), "Focus length");
  EXPECT_EQ((QList<bool>{checked("pick-one-0"), checked("pick-one-1"), checked("pick-one-2")}),
            (QList<bool>{false, true, false}));
  EXPECT_EQ(textOf("pick-one-2"), "90 minutes");
  click("pick-one-2");
  EXPECT_EQ(await(answer), 90);
  settle();

  auto dismissed = pickOne<int>(page, "Focus length", options, std::nullopt);
  settle();
  EXPECT_FALSE(checked("pick-one-0"));
  click("sheet");  // the backdrop
  EXPECT_EQ(await(dismissed), std::nullopt);
}

// ---- the dialogs ----

TEST_F(Pickers, ThePromptAnswersTheTextAsTypedAndNoneOnlyWhenCancelled) {
  struct Case {
    QString typed;
    std::function<void(Pickers &)> finish;
    std::optional<QString> expected;
  };
  const auto action = [](Pickers &t) { t.click("prompt-action"); };
  const auto enter = [](Pickers &t) { t.press(Qt::Key_Return); };
  const auto cancel = [](Pickers &t) { t.click("prompt-cancel"); };
  const auto escape = [](Pickers &t) { t.press(Qt::Key_Escape); };
  for (const Case &c : std::initializer_list<Case>{{"  a  ", action, "  a  "},
                                                   {"", action, ""},
                                                   {" b", enter, " b"},
                                                   {"", enter, ""},
                                                   {"c", cancel, std::nullopt},
                                                   {"c", escape, std::nullopt}}) {
    SCOPED_TRACE("\"" + c.typed.toStdString() + "\"");
    auto answer = promptText(page, "New list");
    settle();
    auto *field = find<QLineEdit>("prompt-field");
    // The field must have the focus on opening, because the typing that follows goes in without a
    // click on it first.
    EXPECT_TRUE(field->hasFocus());
    type(c.typed);
    c.finish(*this);
    EXPECT_EQ(await(answer), c.expected);
    settle();
    EXPECT_FALSE(open("prompt"));
  }
  window().setLocale(QLocale("vi"));
  auto named = promptText(page, "Danh sách mới", {.action = "Tạo", .hint = "Ví dụ: Công việc", .initial = "Việc"});
  settle();
  EXPECT_EQ(find<QLabel>("prompt-title")->text(), "Danh sách mới");
  EXPECT_EQ(find<QLineEdit>("prompt-field")->placeholderText(), "Ví dụ: Công việc");
  EXPECT_EQ(find<QLineEdit>("prompt-field")->text(), "Việc");
  EXPECT_EQ(textOf("prompt-action"), "Tạo");
  EXPECT_EQ(textOf("prompt-cancel"), "Hủy");
  click("prompt-action");
  // The initial text counts as typed: accepting the dialog untouched answers it.
  EXPECT_EQ(await(named), "Việc");
  settle();
  auto plain = promptText(page, "Đổi tên");
  settle();
  EXPECT_EQ(textOf("prompt-action"), "Lưu");
  click("prompt-cancel");
  EXPECT_EQ(await(plain), std::nullopt);
}

// Closing the window is tried beside the cancel button and Escape, since it reaches the dialog's
// end without any button; it too must not pass for consent.
TEST_F(Pickers, ConfirmIsTrueOnlyForItsButton) {
  struct Case {
    const char *how;
    std::function<void(Pickers &)> finish;
    bool expected;
  };
  for (const Case &c : std::initializer_list<Case>{{"ok", [](Pickers &t) { t.click("confirm-ok"); }, true},
                                                   {"cancel", [](Pickers &t) { t.click("confirm-cancel"); }, false},
                                                   {"escape", [](Pickers &t) { t.press(Qt::Key_Escape); }, false},
                                                   {"closed", [](Pickers &t) { t.find("confirm")->close(); }, false}}) {
    SCOPED_TRACE(c.how);
    auto answer = confirm(page, "Delete", "Delete this list and its tasks?", "Delete list");
    settle();
    EXPECT_EQ(find<QLabel>("confirm-title")->text(), "Delete list");
    EXPECT_EQ(find<QLabel>("confirm-message")->text(), "Delete this list and its tasks?");
    EXPECT_EQ(textOf("confirm-ok"), "Delete");
    c.finish(*this);
    EXPECT_EQ(await(answer), c.expected);
    settle();
  }
}

TEST(TimeForm, TheDeviceUses24HoursExactlyWhenItsShortFormatHasNoPeriodMarker) {
  EXPECT_TRUE(uses24HourClock(kDevice24));
  EXPECT_FALSE(uses24HourClock(kDevice12));
  // The C locale belongs to no country, but it writes times without a period marker and so counts
  // as 24-hour.
  EXPECT_TRUE(uses24HourClock(QLocale::c()));
}

// ---- the list chooser over the real core ----

class ListsOnTheCore : public Pickers {
 public:
  // The core is shared by the whole process and may already be initialised when this suite starts,
  // so it is set up only when needed. This runs once before the suite's first test, ahead of any
  // fixture constructor that opens a store.
  static void SetUpTestSuite() {
    if (!bridge::CoreBridge::shared().isInitialised()) await(bridge::CoreBridge::shared().init());
  }
  // Each test gets a store of its own, with a fresh key in a fresh folder, so lists created by one
  // test cannot appear in another. The key has to be there before the store is opened with it.
  ListsOnTheCore() {
    key = await(bridge::app::generateDbKey());
    await(bridge::app::openStore(QString::fromStdString((dir / "gornbrim.db").string()), key, "Asia/Ho_Chi_Minh"));
  }
  // The body runs before the members are destroyed, so the store is closed while its folder and
  // the base class's container still exist. Exceptions are swallowed because a destructor is
  // noexcept by default, and one that escaped would end the whole test run.
  ~ListsOnTheCore() override {
    try {
      await(bootstrap::closeStore(*container.read(storeStateProvider)));
    } catch (...) {
    }
  }

  gornbrim::testing::TempDir dir;
  bridge::SecretBytes key;
};

TEST_F(ListsOnTheCore, OneRowPerListInTheCoresOrderWithItsColourAndTheCurrentOneMarked) {
  const bridge::ListDto home = await(bridge::app::createList("Home"));
  const bridge::ListDto work = await(bridge::app::createList("Work"));
  bridge::ListEditDto edit;
  edit.color = "#D9534F";
  await(bridge::app::updateList(work.id, edit));
  const QList<bridge::ListDto> lists = await(bridge::app::getLists());
  // A lower bound is enough, as the rows are compared with the lists read back and not with a
  // fixed number; the two just created must be among them.
  ASSERT_GE(lists.size(), 2);
  auto answer = pickList(page, lists, home.id);
  settle();
  const QList<QAbstractButton *> rows = find("pick-list")->findChildren<QAbstractButton *>();
  // Stops the test before rows[i] could run past the end, and also catches a button in the sheet
  // that belongs to no list. The comparison by position relies on findChildren giving the rows in
  // the order they were added.
  ASSERT_EQ(rows.size(), lists.size());
  for (int i = 0; i < lists.size(); ++i) {
    EXPECT_EQ(rows[i]->objectName(), "list-" + lists[i].id);
    EXPECT_EQ(rows[i]->text(), lists[i].name);
    EXPECT_EQ(rows[i]->isChecked(), lists[i].id == home.id);
  }
  screenshot("lists");
  click("list-" + work.id);
  EXPECT_EQ(await(answer), work.id);
}

// ---- screenshots ----

class PickerScreens : public Pickers {
 public:
  // Replaces the page with a sample page in the given language and brightness. The old page is
  // deleted first, and the member must point to the new one because the pickers take it as their
  // context. Call it only with no picker open.
  void prepare(const char *locale, theme::Brightness brightness) {
    delete page;
    page = testing::showSamplePage(*this, locale, brightness);
  }
};

// Two languages by two brightnesses give four passes through all the pickers. Each picker is
// closed, awaited and settled before the next opens, so that find("sheet") and the picture meet
// only one. The awaited answers are ignored; the waiting is what counts.
TEST_F(PickerScreens, EveryPickerOpen) {
  for (const char *locale : {"en", "vi"}) {
    for (theme::Brightness brightness : {theme::Brightness::light, theme::Brightness::dark}) {
      prepare(locale, brightness);
      const bool vi = QString::fromLatin1(locale) == "vi";

      auto due = pickDue(page, day(5, 20), QTime(7, 45));
      settle();
      screenshot(testing::shotName("due", locale, brightness));
      press(Qt::Key_Escape, {}, find("sheet"));
      await(due);
      settle();

      auto time = pickTimeOfDay(page, QTime(12, 30));
      settle();
      screenshot(testing::shotName("time", locale, brightness));
      press(Qt::Key_Escape, {}, find("sheet"));
      await(time);
      settle();

      setDeviceLocale(kDevice12);
      auto time12 = pickTimeOfDay(page, QTime(21, 0), vi ? QString("Giờ nhắc") : QString("Remind me at"));
      settle();
      screenshot(testing::shotName("time-12-hour", locale, brightness));
      press(Qt::Key_Escape, {}, find("sheet"));
      await(time12);
      settle();
      // Set back at once, so that the remaining pictures of this pass and the "due" and "time"
      // ones of the next are taken in 24-hour form.
      setDeviceLocale(kDevice24);

      // The calendar is reached through the due sheet, as a user reaches it. Its cancel button
      // ends both, so one await is enough.
      auto date = pickDue(page, day(5, 20), std::nullopt);
      settle();
      click("due-pick-date");
      settle();
      screenshot(testing::shotName("date", locale, brightness));
      click("date-cancel");
      await(date);
      settle();

      auto repeat = pickRepeat(page, "FREQ=WEEKLY");
      settle();
      screenshot(testing::shotName("repeat", locale, brightness));
      press(Qt::Key_Escape, {}, find("sheet"));
      await(repeat);
      settle();

      auto reminders = pickReminders(page, {-120, 0, -1440});
      settle();
      screenshot(testing::shotName("reminders", locale, brightness));
      press(Qt::Key_Escape, {}, find("sheet"));
      await(reminders);
      settle();

      // Built by hand, so these pictures need neither the core nor a store. The id "l2" given to
      // pickList marks the second row.
      const QList<bridge::ListDto> lists{
          {"l1", vi ? "Việc nhà" : "Home", "#4F7CFF", "home", 3},
          {"l2", vi ? "Công việc" : "Work", "#D9534F", "work", 5},
          {"l3", vi ? "Đi chợ" : "Groceries", "#3FA66B", "cart", 0},
      };
      auto list = pickList(page, lists, "l2");
      settle();
      screenshot(testing::shotName("list", locale, brightness));
      press(Qt::Key_Escape, {}, find("sheet"));
      await(list);
      settle();

      auto one = pickOne<int>(page, vi ? "Thời lượng tập trung" : "Focus length",
                              {{25, vi ? "25 phút" : "25 minutes"}, {50, vi ? "50 phút" : "50 minutes"}}, 25);
      settle();
      screenshot(testing::shotName("one", locale, brightness));
      press(Qt::Key_Escape, {}, find("sheet"));
      await(one);
      settle();

      auto prompt =
          promptText(page, vi ? "Danh sách mới" : "New list",
                     {.action = vi ? "Tạo" : "Create", .hint = vi ? "Ví dụ: Công việc" : "E.g. Work", .initial = {}});
      settle();
      // The dialog is passed to the screenshot because a QDialog is a window of its own, unlike
      // the sheets, which are drawn over the page's window.
      screenshot(testing::shotName("prompt", locale, brightness), find("prompt"));
      click("prompt-cancel");
      await(prompt);
      settle();

      auto sure =
          confirm(page, vi ? "Xóa" : "Delete",
                  vi ? "Danh sách này và mọi việc trong đó sẽ bị xóa." : "This list and all its tasks will be deleted.",
                  vi ? "Xóa danh sách?" : "Delete list?");
      settle();
      screenshot(testing::shotName("confirm", locale, brightness), find("confirm"));
      click("confirm-cancel");
      await(sure);
      settle();
    }
  }
}

}  // namespace
}  // namespace brimgorn::pickers
