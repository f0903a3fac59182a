// The settings page against the real core on a temp store: the blocks of each section, the
// appearance and date rows, edits the core refuses, dismissed sheets, the language, "Show tips
// again", the world block off and on with its daily reminders (on the fake notification
// scheduler), the feature switches, the settings window's tabs, and screenshots of each.
#include "app/src/ui/settings/settings_page.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QScrollArea>
#include <QSettings>
#include <QTabWidget>

#include "app/src/bridge/errors.h"
#include "app/src/core/language.h"
#include "app/src/services/testing/fake_services.h"
#include "app/src/ui/desktop/placeholder_page.h"
#include "app/src/ui/desktop/settings_window.h"
#include "app/src/ui/lock/app_locked.h"
#include "app/src/ui/pickers/pickers.h"
#include "app/src/ui/settings/internal/rows.h"
#include "app/src/ui/splits/splits_services.h"
#include "app/src/ui/tasks/row/tasks_test_support.h"
#include "app/src/ui/theme/lantern_block.h"
#include "app/src/world/sound_on.h"
#include "app/src/world/testing/fake_world_backend.h"

namespace brimgorn::settings {
namespace {

using bridge::SettingsDto;
using bridge::SettingsEditDto;
using bridge::ThemeDto;
using namespace tasks::testing_support;

// Whether this build shows the world's screens, as the test sets it (off, as in this build).
const state::NotifierProvider<WorldSwitch> worldShownSwitch([] { return std::make_shared<WorldSwitch>(); });

// What the fixture gives the container before the core fixture is built.
struct Seams {
  testing::FakeServices fakes;
  int sent = 0;         // settings edits sent
  bool refuse = false;  // the next edits fail as a storage error
  // The world's backend: each call waits until the test settles it.
  std::shared_ptr<world_testing::FakeWorldBackend> worldBackend = std::make_shared<world_testing::FakeWorldBackend>();
};

// Seams comes first among the bases because bases are built in declaration order: its fakes,
// counters and world backend must exist by the time overrides() is evaluated as the argument for
// TasksOnCore.
class SettingsTest : public Seams, public TasksOnCore {
 public:
  // overrides() runs here before TasksOnCore is built, so it may touch nothing but the Seams
  // members and static functions. The update lambda keeps `this` and is called later, once a page
  // sends an edit.
  SettingsTest() : TasksOnCore(overrides()) {
    // An hour of display time keeps a notice on screen until the test reads it, however long the
    // polling before it takes.
    host()->setDisplayTime(std::chrono::hours(1));
    // The application font is global to the process and the text scale follows from it, so each
    // test begins with the light theme's body font.
    QApplication::setFont(
        theme::lantern::lanternTheme(theme::Brightness::light).text.bodyMedium.font(QApplication::font()));
  }
  // Two tests enlarge the application font to raise the text scale; putting the body font back
  // here keeps that from leaking into whatever runs next in the process.
  ~SettingsTest() override {
    QApplication::setFont(
        theme::lantern::lanternTheme(theme::Brightness::light).text.bodyMedium.font(QApplication::font()));
  }

  // The settings edit is wrapped rather than faked: it is counted, then either refused or passed
  // to the real core. The world backend is the shared fake from Seams, so a test can read its log
  // and settle its calls while the page uses it.
  std::vector<state::Override> overrides() {
    return {fakes.override(),
            settingsUpdateProvider.overrideWithValue(SettingsUpdate([this](const SettingsEditDto &edit) {
              // Counted before the refusal check, so `sent` includes refused edits as well as
              // stored ones.
              ++sent;
              // A refused edit never reaches the core, so the stored record stays as it was. The
              // flag is not reset here: further edits keep failing until a test clears it.
              if (refuse) {
                return state::Future<SettingsDto>::failed(
                    std::make_exception_ptr(bridge::FfiError(bridge::ErrorCode::storage, "disk full")));
              }
              return bridge::app::updateSettings(edit);
            })),
            worldBackendProvider.overrideWithValue(std::static_pointer_cast<WorldBackend>(worldBackend)),
            worldShownProvider.overrideWith([](state::Ref ref) { return ref.watch(worldShownSwitch); }),
            desktop::pageMakersProvider.overrideWithValue(makers())};
  }
  // The settings window builds its tabs through these makers. Without settingsTab it would have no
  // real settings pages for the locked-window test to find.
  static desktop::PageMakers makers() {
    desktop::PageMakers made;
    made.settingsTab = &tabPage;
    return made;
  }

  // The page pushed over a home page; once it shows the record.
  SettingsPage *open(std::optional<SettingsSection> section = std::nullopt) {
    auto *home = new QWidget;
    home->setObjectName("home");
    // A test may call open several times. The earlier navigator is destroyed before the new one is
    // shown, so a widget pointer taken from an earlier page must be looked up again afterwards.
    delete navigator;
    navigator = new kit::Navigator(home);
    show(navigator);
    auto *page = new SettingsPage(section);
    navigator->push(page);
    // The record is read asynchronously and the scroll area shows once it has arrived, so callers
    // can use the rows as soon as open returns.
    EXPECT_TRUE(eventually([&] {
      settle();
      return find<QWidget>("settings-scroll")->isVisible();
    }));
    return page;
  }
  // Asks the core itself rather than the provider, so a check against it proves that the value was
  // stored and not merely displayed.
  SettingsDto stored() { return await(bridge::app::getSettings()); }
  // Writes straight to the core, past settingsUpdateProvider, so `sent` does not grow. Tests use
  // it to set up a value and can still expect zero edits from the page.
  void edit(const SettingsEditDto &e) {
    await(bridge::app::updateSettings(e));
    // The core has the new value at this point, but the page follows the provider; returning
    // before the two agree would let a test read the old subtitle. hasValue is checked first
    // because the provider may be between values.
    EXPECT_TRUE(eventually([&] {
      settle();
      const auto read = container->read(providers::settingsProvider);
      return read.hasValue() && read.value() == stored();
    }));
  }
  // Gives an empty string when the label is hidden. Visibility is judged relative to the row, so a
  // hidden parent further up does not blank the result.
  QString subtitle(const QString &row) {
    auto *label = find<QWidget>(row)->findChild<QLabel *>("row-subtitle");
    return label->isVisibleTo(find<QWidget>(row)) ? label->text() : QString();
  }
  // A row that was never created and one that exists but is hidden both count as not shown. A row
  // scrolled out of the viewport still counts as shown, since isVisible ignores scrolling.
  bool shown(const QString &name) {
    QWidget *w = findOptional<QWidget>(name);
    return w && w->isVisible();
  }
  // The blocks the page shows, in order.
  QStringList blocks(SettingsPage *page) {
    QStringList out;
    // findChildren follows the object tree, not the screen, so each name is stored with its
    // vertical position and sorted by that. The prefix "settings-block-" is 15 characters long:
    // "settings-block-date" at y 120 becomes "date@120", and later "date" again.
    for (QWidget *w : page->findChildren<QWidget *>()) {
      if (w->objectName().startsWith("settings-block-") && w->isVisible()) {
        out << QStringLiteral("%1@%2").arg(w->objectName().mid(15)).arg(w->mapTo(page, QPoint()).y());
      }
    }
    // The positions are compared as numbers; compared as text, "120" would sort before "90".
    std::sort(out.begin(), out.end(),
              [](const QString &a, const QString &b) { return a.section('@', 1).toInt() < b.section('@', 1).toInt(); });
    for (QString &name : out) name = name.section('@', 0, 0);
    return out;
  }
  // Formats minutes since midnight the way the page should: 480 gives 8:00 and 1439 gives 23:59.
  // The 12 or 24 hour form comes from the system locale, so the expected text fits the machine the
  // test runs on.
  QString time(int minutes) {
    return pickers::timeText(l10n::AppLocalizations::of(&window()), QTime(minutes / 60, minutes % 60),
                             pickers::uses24HourClock(QLocale::system()));
  }
  Reminders &reminders() { return *fakes.services->reminders; }
};

TEST_F(SettingsTest, EachSectionShowsItsBlocksInOrder) {
  struct Case {
    std::optional<SettingsSection> section;
    QStringList blocks;
    bool titleBar;
  };
  const QStringList general{"date", "features", "data", "privacy", "about"};
  for (const Case &c : std::initializer_list<Case>{
           {std::nullopt, {"appearance", "date", "world", "features", "data", "sync", "privacy", "about"}, true},
           {SettingsSection::appearance, {"appearance"}, false},
           {SettingsSection::general, general, false},
           {SettingsSection::world, {"world"}, false},
           {SettingsSection::sync, {"sync"}, false}}) {
    // The whole page has no section value, so it is traced as -1, which no enumerator uses.
    SCOPED_TRACE(c.section ? static_cast<int>(*c.section) : -1);
    SettingsPage *page = open(c.section);
    EXPECT_EQ(blocks(page), c.blocks);
    EXPECT_EQ(findOptional<QLabel>("settings-title") != nullptr, c.titleBar);
  }
  // An unknown tab key yields null rather than falling back to some section.
  EXPECT_EQ(tabPage("banana"), nullptr);
}

TEST_F(SettingsTest, AnUnreadableRecordShowsTheErrorStateWithTryAgain) {
  int reads = 0;
  // This container replaces the fixture's, so none of the fixture's overrides apply here. Each
  // read of the record fails and is counted.
  container = std::make_unique<state::Container>(
      std::vector<state::Override>{providers::settingsProvider.overrideWith([&](state::Ref) {
        ++reads;
        return state::Future<SettingsDto>::failed(
            std::make_exception_ptr(bridge::FfiError(bridge::ErrorCode::storage, "file is damaged")));
      })});
  // Attached before the page is pushed, so the page finds the failing provider rather than the
  // fixture's working one.
  container->attach(&window());
  auto *home = new QWidget;
  // The page is pushed by hand because open() waits for the scroll area, which must stay hidden
  // while the record cannot be read.
  delete navigator;
  navigator = new kit::Navigator(home);
  show(navigator);
  navigator->push(new SettingsPage);
  ASSERT_TRUE(eventually([&] {
    settle();
    return shown("settings-error");
  }));
  EXPECT_FALSE(shown("settings-scroll"));
  EXPECT_FALSE(shown("settings-loading"));
  // The provider may have been read more than once by now, so the retry is proved by growth over
  // this count and not by a fixed number.
  const int before = reads;
  click(find<QWidget>("settings-error")->findChild<QAbstractButton *>("state-action"));
  EXPECT_TRUE(eventually([&] {
    settle();
    return reads > before;
  }));
  // The retry fails too, and the page must still show the error state afterwards, not a blank or
  // loading body.
  EXPECT_TRUE(shown("settings-error"));
}

TEST_F(SettingsTest, WeekStartNamesThreeDaysAndLeavesOthersBlank) {
  SettingsPage *page = open(SettingsSection::general);
  (void)page;
  struct Case {
    int weekStart;
    const char *name;
    std::optional<int> checked;
  };
  // The record holds weekdays as 1 to 7 with Monday as 1, but the sheet offers three: choice 0 is
  // 1, choice 1 is 6 and choice 2 is 7. Values 2 to 5 can be stored and must be shown as nothing
  // rather than as a wrong day.
  for (const Case &c : std::initializer_list<Case>{{1, "Monday", 0},
                                                   {2, "", std::nullopt},
                                                   {3, "", std::nullopt},
                                                   {4, "", std::nullopt},
                                                   {5, "", std::nullopt},
                                                   {6, "Saturday", 1},
                                                   {7, "Sunday", 2}}) {
    SCOPED_TRACE(c.weekStart);
    edit({.weekStart = static_cast<std::uint8_t>(c.weekStart)});
    EXPECT_EQ(subtitle("settings-week-start"), QString::fromLatin1(c.name));
    click("settings-week-start");
    settle();
    for (int i = 0; i < 3; ++i) {
      // An empty optional equals no index, so for weekdays 2 to 5 this expects all three choices
      // to be unchecked.
      EXPECT_EQ(find<QAbstractButton>(QStringLiteral("pick-one-%1").arg(i))->isChecked(), c.checked == i) << i;
    }
    press(Qt::Key_Escape);
    settle();
  }
  // The seven edits above went straight to the core, so anything counted here would have come from
  // opening or dismissing a sheet.
  EXPECT_EQ(sent, 0) << "a dismissed sheet sends nothing";
  click("settings-week-start");
  settle();
  click("pick-one-2");
  EXPECT_TRUE(eventually([&] { return stored().weekStart == 7 && subtitle("settings-week-start") == "Sunday"; }));
  EXPECT_EQ(sent, 1);
}

TEST_F(SettingsTest, ReminderTimeShowsMidnightAndTheLastMinuteAndSendsAChosenTime) {
  open(SettingsSection::general);
  // The first and last minutes of a day: 0 is midnight, which must not be taken for an unset time,
  // and 1439 is 23 * 60 + 59.
  for (int minutes : {0, 1439}) {
    edit({.defaultReminderMinutes = static_cast<std::uint16_t>(minutes)});
    EXPECT_EQ(subtitle("settings-reminder-time"), time(minutes));
  }
  click("settings-reminder-time");
  settle();
  click("time-cancel");
  settle();
  EXPECT_EQ(sent, 0);
  click("settings-reminder-time");
  settle();
  click("time-08:00");
  // The choice 08:00 is 8 * 60 = 480 minutes. Both the stored value and the subtitle are polled,
  // since the page shows the new time after its provider has followed the core.
  EXPECT_TRUE(eventually([&] {
    settle();
    return stored().defaultReminderMinutes == 480 && subtitle("settings-reminder-time") == time(480);
  }));
}

TEST_F(SettingsTest, ThemePickerLaysOutByTheWidestLabel) {
  open(SettingsSection::appearance);
  auto *picker = find<QWidget>("theme-picker");
  // Forces a width and reports {stacked, icons shown}. The choices are stacked when the dark one
  // lies lower than the system one; iconShown is a property the picker sets on its choices.
  auto layoutAt = [&](int width) {
    picker->setFixedWidth(width);
    settle();
    auto *system = find<QWidget>("theme-system");
    auto *dark = find<QWidget>("theme-dark");
    const bool stacked = dark->y() > system->y();
    return std::pair<bool, bool>{stacked, system->property("iconShown").toBool()};
  };
  // The widest label in the large label style at the text scale, as measured by the picker.
  auto widest = [&] {
    // This has to repeat the picker's own measuring, text scale and rounding included, because the
    // widths below test its thresholds to the pixel.
    QFont label = theme::lantern::lanternTheme(theme::Brightness::light).text.labelLarge.font(picker->font());
    label.setPixelSize(static_cast<int>(std::lround(label.pixelSize() * textScale())));
    const QFontMetrics m(label);
    int w = 0;
    for (const char *t : {"System", "Light", "Dark"}) w = std::max(w, m.horizontalAdvance(QString::fromLatin1(t)));
    return w;
  };
  // Side by side needs the widest label plus 26 pixels for each of the three choices, and icons
  // need 52. With a widest label of 50 pixels, 225 is stacked, 228 and 303 are side by side
  // without icons, and 306 has icons. Stacked choices have icons even at the narrow width.
  const int w = widest();
  EXPECT_EQ(layoutAt(3 * (w + 25)), (std::pair<bool, bool>{true, true})) << "stacked, with icons";
  screenshot("picker-stacked", picker);
  EXPECT_EQ(layoutAt(3 * (w + 26)), (std::pair<bool, bool>{false, false})) << "side by side";
  screenshot("picker-plain", picker);
  EXPECT_EQ(layoutAt(3 * (w + 51)), (std::pair<bool, bool>{false, false}));
  EXPECT_EQ(layoutAt(3 * (w + 52)), (std::pair<bool, bool>{false, true})) << "with icons";
  screenshot("picker-icons", picker);

  // Twice the text: the same width no longer holds the three side by side.
  const int wide = 3 * (w + 52);
  QFont big = QApplication::font();
  big.setPixelSize(30);
  QApplication::setFont(big);
  // Opened afresh so that the picker is built under the larger font; the old picker went with its
  // navigator and is looked up again.
  open(SettingsSection::appearance);
  picker = find<QWidget>("theme-picker");
  // Guards the two checks below: if the larger font did not widen the label, the same width would
  // still fit and they would prove nothing.
  EXPECT_GT(widest(), w);
  EXPECT_TRUE(layoutAt(wide).first);
  EXPECT_FALSE(layoutAt(3 * (widest() + 26)).first);
}

TEST_F(SettingsTest, ThemeChoiceIsSentAndARefusedOneKeepsTheStoredTheme) {
  open(SettingsSection::appearance);
  // A fresh store has the system theme, so the click on dark below is a real change.
  EXPECT_TRUE(find<QAbstractButton>("theme-system")->isChecked());
  click("theme-dark");
  EXPECT_TRUE(eventually([&] { return stored().theme == ThemeDto::dark; }));
  EXPECT_TRUE(eventually([&] { return find<QAbstractButton>("theme-dark")->isChecked(); }));
  EXPECT_EQ(noticeText(), QString());

  refuse = true;
  click("theme-light");
  EXPECT_TRUE(eventually([&] { return !noticeText().isEmpty(); }));
  EXPECT_EQ(noticeText(), QStringLiteral("Something went wrong, please try again."));
  // The page holds no value of its own, so after a refusal the store and the checked choice must
  // both still be dark; the clicked choice may not stay checked.
  EXPECT_EQ(stored().theme, ThemeDto::dark);
  EXPECT_TRUE(find<QAbstractButton>("theme-dark")->isChecked());
  EXPECT_FALSE(find<QAbstractButton>("theme-light")->isChecked());
  // Choosing the selected one sends nothing.
  const int before = sent;
  click("theme-dark");
  settle();
  EXPECT_EQ(sent, before);
}

TEST_F(SettingsTest, ALanguageChoiceIsStoredAndShownAtOnceAndADismissedSheetChangesNothing) {
  open(SettingsSection::appearance);
  EXPECT_EQ(subtitle("settings-language"), QStringLiteral("System"));
  click("settings-language");
  settle();
  // Choice 0 is the system language, which is selected while nothing is stored.
  EXPECT_TRUE(find<QAbstractButton>("pick-one-0")->isChecked());
  press(Qt::Key_Escape);
  settle();
  // The key must be absent, not merely equal to the default: dismissing the sheet may not write
  // the current choice back.
  EXPECT_FALSE(QSettings().contains(LanguageNotifier::kKey));
  click("settings-language");
  settle();
  click("pick-one-2");
  settle();
  // The choice goes to the language provider and to QSettings, not to the core. Choice 2 is
  // Vietnamese, and the row names it in its own language.
  EXPECT_EQ(container->read(language::languageProvider), AppLanguage::vi);
  EXPECT_EQ(QSettings().value(LanguageNotifier::kKey).toString(), QStringLiteral("vi"));
  EXPECT_EQ(subtitle("settings-language"), QStringLiteral("Tiếng Việt"));
  EXPECT_EQ(sent, 0) << "the language is no part of the settings record";
}

TEST_F(SettingsTest, RowsPushTheirPagesAndThePageReturns) {
  struct Case {
    const char *row;
    const char *page;
  };
  for (const Case &c : std::initializer_list<Case>{{"settings-backgrounds", "backgrounds-page"},
                                                   {"settings-manage-lists", "placeholder-manage-lists"},
                                                   {"about-licences", "licences-page"}}) {
    SCOPED_TRACE(c.row);
    SettingsPage *page = open();
    QWidget *row = find<QWidget>(c.row);
    // The row may lie below the visible part of the whole page, so it is scrolled into view before
    // it is clicked.
    page->findChild<QScrollArea *>("settings-scroll")->ensureWidgetVisible(row);
    settle();
    click(row);
    settle();
    // Three deep: the home page, the settings page and the page the row pushed. The check is fatal
    // because the lines below look at the top page and pop it.
    ASSERT_EQ(navigator->depth(), 3);
    EXPECT_EQ(navigator->currentPage()->objectName(), QString::fromLatin1(c.page));
    navigator->pop();
    settle();
    // Compares pointers: going back must reveal the same settings page, not a newly built one.
    EXPECT_EQ(navigator->currentPage(), page);
  }
}

TEST_F(SettingsTest, ShowTipsAgainRemovesTheSeenTipsWithItsNotice) {
  // Two seen tips are stored first, so the absent key below shows that the row removed it rather
  // than that it was never there.
  QSettings().setValue("gornbrim.coach_seen", QStringList{"addTask", "swipe"});
  open(SettingsSection::general);
  click("settings-show-tips");
  settle();
  EXPECT_FALSE(QSettings().contains("gornbrim.coach_seen"));
  EXPECT_EQ(noticeText(), QStringLiteral("Tips will show again as you use the app."));
}

TEST_F(SettingsTest, TheWorldOffShowsItsSwitchAndADimmedSoundSwitch) {
  // Sound and the morning reminder are stored as on before the page opens. The rows must still
  // show the world as off, and the stored choices must come back once it is turned on at the end.
  QSettings().setValue("brimgorn.vevara.sound", true);
  QSettings().setValue("brimgorn.vevara.remind_morning", true);
  open(SettingsSection::world);
  const QStringList rows{"world-row",
                         "world-sound",
                         "morning-reminder",
                         "morning-notifications-off",
                         "morning-reminder-time",
                         "evening-reminder",
                         "evening-notifications-off",
                         "evening-reminder-time"};
  // Collects the visible rows in the order of the list above, not in screen order, so it checks
  // which rows show and not where they are.
  auto visible = [&] {
    QStringList out;
    for (const QString &row : rows) {
      if (shown(row)) out << row;
    }
    return out;
  };
  EXPECT_EQ(visible(), (QStringList{"world-row", "world-sound"}));
  EXPECT_FALSE(find<QWidget>("world-sound")->isEnabled());
  EXPECT_EQ(static_cast<QGraphicsOpacityEffect *>(find<QWidget>("world-sound")->graphicsEffect())->opacity(), 0.5);
  // The stored flag is true, yet the switch reads off while the world is off.
  EXPECT_FALSE(find<QAbstractButton>("world-sound-switch")->isChecked());
  EXPECT_FALSE(find<QWidget>("settings-block-world")->findChild<theme::LanternBlock *>()->isHighlighted());

  // While this build shows no world screens the switch says so, calls nothing and stays off,
  // from the switch and from the row alike.
  for (const char *target : {"world-row-switch", "world-row"}) {
    SCOPED_TRACE(target);
    // Clears the notice left by the previous round; otherwise the text check could pass on the old
    // one. The same is done before the refusal below, which waits for any notice at all.
    host()->hide();
    click(target);
    settle();
    EXPECT_EQ(noticeText(), QStringLiteral("This isn't available in this build yet."));
    EXPECT_TRUE(worldBackend->log.filter("setEnabled").isEmpty()) << worldBackend->log.join(", ").toStdString();
    EXPECT_FALSE(find<QAbstractButton>("world-row-switch")->isChecked());
  }
  screenshot("world-not-in-build");

  // With the world's screens the switch asks the world to turn on; a refusal shows its notice
  // and the switch stays off.
  host()->hide();
  // The provider changes under the open page, which must pick this up without being opened again.
  container->notifier(worldShownSwitch)->set(true);
  settle();
  click("world-row-switch");
  // The fake backend holds the call until the test settles it. The wait is fatal because there
  // must be a pending call for the next line to fail.
  ASSERT_TRUE(eventually([&] { return worldBackend->log.contains("setEnabled 1"); }));
  worldBackend->enables.fail();
  EXPECT_TRUE(eventually([&] {
    settle();
    return !noticeText().isEmpty();
  }));
  EXPECT_EQ(noticeText(), QStringLiteral("Something went wrong, please try again."));
  EXPECT_FALSE(find<QAbstractButton>("world-row-switch")->isChecked());
  // A tap elsewhere on the row asks for the opposite of what it shows too.
  worldBackend->log.clear();
  click("world-row");
  EXPECT_TRUE(eventually([&] { return worldBackend->log.contains("setEnabled 1"); }));

  world(true);
  // The time row follows its own reminder: the morning one was stored as on and shows its time,
  // the evening one was not and shows just its switch.
  EXPECT_EQ(visible(),
            (QStringList{"world-row", "world-sound", "morning-reminder", "morning-reminder-time", "evening-reminder"}));
  EXPECT_TRUE(find<QAbstractButton>("world-sound-switch")->isChecked());
  EXPECT_EQ(static_cast<QGraphicsOpacityEffect *>(find<QWidget>("world-sound")->graphicsEffect())->opacity(), 1.0);
}

TEST_F(SettingsTest, TheSoundSwitchShowsTheStoredFlagOnceReadAndStoresAChange) {
  world(true);
  {
    // A separate container starts with nothing read, which shows the two steps: no value at first,
    // then true after one turn of the event loop because the key is missing. The fixture's
    // container may have read the flag already.
    state::Container fresh;
    EXPECT_EQ(fresh.read(soundOnProvider), std::nullopt) << "unknown until read";
    QCoreApplication::processEvents();
    EXPECT_EQ(fresh.read(soundOnProvider), std::optional<bool>(true)) << "on when missing";
  }
  open(SettingsSection::world);
  EXPECT_TRUE(find<QAbstractButton>("world-sound-switch")->isChecked());
  click("world-sound-switch");
  settle();
  EXPECT_FALSE(QSettings().value("brimgorn.vevara.sound").toBool());
  EXPECT_FALSE(find<QAbstractButton>("world-sound-switch")->isChecked());
  // A click on the row itself flips the switch as well, here back to on.
  click("world-sound");
  settle();
  EXPECT_TRUE(QSettings().value("brimgorn.vevara.sound").toBool());
  EXPECT_TRUE(find<QAbstractButton>("world-sound-switch")->isChecked());
}

TEST_F(SettingsTest, TheMorningReminderAddsItsTimeRowAndSchedulesIt) {
  // The reminders service has its own setVevara flag, set here in addition to world(true) and
  // awaited before the page opens.
  await(reminders().setVevara(true));
  world(true);
  open(SettingsSection::world);
  for (const char *row : {"world-row", "world-sound", "morning-reminder", "evening-reminder"}) {
    EXPECT_TRUE(shown(row)) << row;
  }
  EXPECT_FALSE(shown("morning-reminder-time"));
  EXPECT_TRUE(find<QWidget>("settings-block-world")->findChild<theme::LanternBlock *>()->isHighlighted());

  click("morning-reminder-switch");
  settle();
  EXPECT_TRUE(QSettings().value("brimgorn.vevara.remind_morning").toBool());
  EXPECT_TRUE(shown("morning-reminder-time"));
  // No time has been stored yet, so the row shows the default of 480 minutes, 08:00.
  EXPECT_EQ(subtitle("morning-reminder-time"), time(480));
  // The fake's notices may still be null before the scheduler is first used, so that is tested
  // before its size. The check is fatal because the next line takes the first entry of the map.
  ASSERT_TRUE(eventually([&] { return fakes.notices && fakes.notices->daily.size() == 1; }));
  EXPECT_EQ(fakes.notices->daily.begin()->second.minute, 480);
  // No answer about notifications on this desktop: no row saying they are off.
  EXPECT_FALSE(shown("morning-notifications-off"));

  // A dismissed time sheet changes nothing.
  const QStringList calls = fakes.notices->calls;
  click("morning-reminder-time");
  settle();
  click("time-cancel");
  settle();
  EXPECT_FALSE(QSettings().contains("brimgorn.vevara.remind_morning_at"));
  EXPECT_EQ(fakes.notices->calls, calls);

  click("morning-reminder-time");
  settle();
  click("time-12:00");
  settle();
  EXPECT_EQ(QSettings().value("brimgorn.vevara.remind_morning_at").toInt(), 720);
  EXPECT_EQ(subtitle("morning-reminder-time"), time(720));
  // Storing 12:00, which is 720 minutes, is not enough: the reminder already scheduled for 480
  // must move to the new time as well.
  EXPECT_TRUE(eventually([&] { return fakes.notices->daily.begin()->second.minute == 720; }));
}

TEST_F(SettingsTest, NotificationsOffShowsOnlyForADefiniteNo) {
  world(true);
  QSettings().setValue("brimgorn.vevara.remind_evening", true);
  (void)reminders().scheduler();
  // The answer has three states: true, false and unknown. Just a plain false brings up the row
  // saying that the reminder can't be shown. The scheduler is asked for first because that creates
  // the fake's notices.
  fakes.notices->allowedAnswer = false;
  open(SettingsSection::world);
  EXPECT_TRUE(eventually([&] {
    settle();
    return shown("evening-notifications-off");
  }));
  EXPECT_EQ(subtitle("evening-notifications-off"),
            QStringLiteral("No notification service is running on this desktop, so this reminder can't be shown."));
  EXPECT_FALSE(shown("morning-notifications-off")) << "its reminder is off";
  screenshot("world-on-notifications-off");
  // Turning the reminder on asks again: now unknown.
  fakes.notices->allowedAnswer = std::nullopt;
  // Turning on the morning reminder takes away the evening row, so one answer serves both
  // reminders, and a new unknown replaces the earlier no.
  click("morning-reminder-switch");
  EXPECT_TRUE(eventually([&] {
    settle();
    return !shown("evening-notifications-off");
  }));
}

TEST_F(SettingsTest, BillSplittingStaysAsChosen) {
  open(SettingsSection::general);
  EXPECT_FALSE(find<QAbstractButton>("feature-splits-switch")->isChecked()) << "no splits, none chosen";
  click("feature-splits-switch");
  settle();
  EXPECT_TRUE(container->read(splits::splitsOnProvider));
  EXPECT_TRUE(find<QAbstractButton>("feature-splits-switch")->isChecked());
  // Two separate keys record the choice, so "never chosen" differs from "chosen off". Each click
  // must set one and clear the other, or both could be true at once.
  EXPECT_TRUE(QSettings().value("brimgorn.splits.chosenOn").toBool());
  EXPECT_FALSE(QSettings().value("brimgorn.splits.chosenOff").toBool());
  click("feature-splits");
  settle();
  EXPECT_FALSE(container->read(splits::splitsOnProvider));
  EXPECT_FALSE(QSettings().value("brimgorn.splits.chosenOn").toBool());
  EXPECT_TRUE(QSettings().value("brimgorn.splits.chosenOff").toBool());
  EXPECT_EQ(findOptional<QWidget>("feature-vibration"), nullptr) << "no haptics on a desktop";

  click("feature-reduce-motion-switch");
  settle();
  EXPECT_TRUE(QSettings().value("brimgorn.feel.reduce_motion").toBool());
  EXPECT_TRUE(find<QAbstractButton>("feature-reduce-motion-switch")->isChecked());
}

TEST_F(SettingsTest, OneLineSubtitlesWrapAboveAFourThirdsTextScale) {
  // The normal size is 15 pixels, so 20 is a scale of exactly 4/3 and stays on one line, while 21
  // is 1.4 and wraps. The limit itself belongs to the one-line side.
  for (const auto &[pixels, wraps] : {std::pair{15, false}, std::pair{20, false}, std::pair{21, true}}) {
    SCOPED_TRACE(pixels);
    QFont font = QApplication::font();
    font.setPixelSize(pixels);
    QApplication::setFont(font);
    open(SettingsSection::world);
    // The cast is unchecked and relies on the world row's subtitle being a OneLine.
    EXPECT_EQ(static_cast<OneLine *>(find<QWidget>("world-row")->findChild<QLabel *>("row-subtitle"))->wraps(), wraps);
  }
}

TEST_F(SettingsTest, ScreenshotsOfTheWholePageWideAndNarrowWithTheWorldOffAndOn) {
  SettingsPage *page = open();
  // Two world states, two languages, two themes and two widths give 16 pictures from a single
  // page, so the page must follow each change while it is open.
  for (const bool worldOn : {false, true}) {
    world(worldOn);
    for (const char *locale : {"en", "vi"}) {
      for (auto b : {theme::Brightness::light, theme::Brightness::dark}) {
        look(b, locale);
        for (const int width : {800, 300}) {
          window().resize(width, 1400);
          settle();
          screenshot(
              QStringLiteral("page-%1-%2-%3").arg(worldOn ? "world" : "plain").arg(width).arg(variant(locale, b)),
              page);
        }
      }
    }
  }
  window().resize(800, 600);
}

TEST_F(SettingsTest, TheWindowShowsEachSectionOrTheCoverWhileLocked) {
  auto *lock = new AppLocked(new QWidget);
  show(lock);
  auto home = std::make_unique<desktop::SettingsHome>(lock);
  // The settings window is a separate top-level widget, so the container attached to the fixture's
  // window does not reach it and must be attached here too, before it is shown.
  container->attach(home.get());
  home->resize(720, 640);
  home->show();
  settle();
  auto *tabs = home->findChild<QTabWidget *>();
  ASSERT_NE(tabs, nullptr);
  struct Tab {
    const char *key;
    SettingsSection section;
  };
  // Listed in the window's tab order, since the loop below pairs tab i with entry i.
  const Tab expected[] = {{"general", SettingsSection::general},
                          {"appearance", SettingsSection::appearance},
                          {"world", SettingsSection::world},
                          {"sync", SettingsSection::sync}};
  for (int i = 0; i < tabs->count(); ++i) {
    const Tab &tab = expected[i];
    SCOPED_TRACE(tab.key);
    // The tab is made current before its page is looked for, and settling gives the window time to
    // build and show it.
    tabs->setCurrentIndex(i);
    settle();
    auto *page = tabs->widget(i)->findChild<SettingsPage *>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->section(), tab.section);
    EXPECT_TRUE(eventually([&] {
      settle();
      return page->findChild<QWidget *>("settings-scroll")->isVisible();
    }));
    for (const char *locale : {"en", "vi"}) {
      for (auto b : {theme::Brightness::light, theme::Brightness::dark}) {
        // Theme and locale are set on this window directly, as it is not part of the fixture's
        // window.
        theme::lantern::applyTheme(home.get(), theme::lantern::lanternTheme(b));
        home->setLocale(QLocale(QString::fromLatin1(locale)));
        settle();
        screenshot(QStringLiteral("tab-%1-%2").arg(tab.key, variant(locale, b)), home.get());
      }
    }
  }
  lock->setLocked(true);
  settle();
  EXPECT_EQ(home->shown()->objectName(), QStringLiteral("settings-locked"));
  // Locking removes the tabs altogether rather than covering them, so `tabs` and the pages found
  // through it must not be used after this point.
  EXPECT_EQ(home->findChild<QTabWidget *>(), nullptr);
}

}  // namespace
}  // namespace brimgorn::settings
