// The sound picker and the sound bar in a window under a container with private preferences and a
// focus audio whose preparing track the test moves; in English and Vietnamese, light and dark.
#include <QLabel>
#include <QPointer>
#include <QSettings>
#include <QSlider>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "app/src/services/focus_sound/focus_audio.h"
#include "app/src/state/container.h"
#include "app/src/ui/focus/focus_sound_bar.h"
#include "app/src/ui/focus/focus_sound_picker.h"
#include "app/src/ui/kit/bottom_sheet.h"
#include "app/src/ui/kit/chip.h"
#include "app/src/ui/theme/lantern.h"
#include "app/src/ui/theme/switch.h"
#include "tests/support/qt_printers.h"
#include "tests/support/screen_test.h"
#include "tests/support/temp_settings.h"

namespace brimgorn::focus {
namespace {

// Plays nothing; the test says which track's file is being made.
class PreparingAudio final : public FocusAudio {
 public:
  // The commands return futures that are already complete, so no caller waits for playback.
  state::Future<void> levels(double, double) override { return state::Future<void>::ready(); }
  state::Future<void> ambient(std::optional<FocusSound>) override { return state::Future<void>::ready(); }
  state::Future<void> music(std::optional<FocusTrack>) override { return state::Future<void>::ready(); }
  state::Future<void> chime() override { return state::Future<void>::ready(); }
  std::optional<FocusTrack> preparing() const override { return track.value(); }
  state::Listening listenPreparing(std::function<void(const std::optional<FocusTrack> &)> listener) override {
    return track.listen(std::move(listener));
  }

  // Public so that a test can set it. preparing() reads this same value and listenPreparing()
  // listens to it, so one set() serves both ways the picker learns of a track.
  state::Observable<std::optional<FocusTrack>> track{std::nullopt};
};

// Holds what the tests share: the window with its container, the audio double and the settings. A
// test changes state through the container, `audio` or a click on a named widget, then reads the
// widgets back by their object names.
class FocusSoundViews : public testing::ScreenTest {
 public:
  FocusSoundViews()
      : audio(std::make_shared<PreparingAudio>()),
        container({testing::stillMotion(), focusAudioProvider.overrideWithValue(std::shared_ptr<FocusAudio>(audio))}) {
    // The views find the container through Container::of, so it is attached before a test puts one
    // in the window.
    container.attach(&window());
    look("en", theme::Brightness::light);
  }

  // Changes the language and the theme of the whole window; settle() then lets the views already
  // shown follow before the test reads them.
  void look(const char *language, theme::Brightness brightness) {
    window().setLocale(QLocale(QString::fromLatin1(language)));
    theme::lantern::applyTheme(&window(), theme::lantern::lanternTheme(brightness));
    settle();
  }

  // `view` alone on a page of the window's background, in place of the page before.
  void showOnPage(QWidget *view, Qt::Alignment alignment = {}) {
    // The old page goes first, so a search by name can't meet the same widget on two pages.
    // QPointer turns null when its widget is deleted elsewhere, and deleting null on the first
    // call does nothing.
    delete page;
    page = new QWidget();
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(16, 16, 16, 16);
    column->addWidget(view, 0, alignment);
    column->addStretch(1);
    show(page);
  }
  // The picker as the focus page's choose screen holds it.
  FocusSoundPicker *showPicker(bool full) {
    // Made without a parent; the page's layout adopts it, so it is deleted together with the page.
    auto *picker = new FocusSoundPicker(full);
    showOnPage(picker, Qt::AlignHCenter);
    return picker;
  }

  // Lists the selected chips in a fixed order, music before sound. One comparison then proves both
  // that the right chips are selected and that no others are.
  QString chipsSelected() const {
    QString selected;
    for (const char *key :
         {"focus-music-null", "focus-music-lateLantern", "focus-music-morningMist", "focus-music-stillLake",
          "focus-sound-null", "focus-sound-rain", "focus-sound-ocean", "focus-sound-fire", "focus-sound-brown"}) {
      if (find<kit::Chip>(QString::fromLatin1(key))->isSelected()) selected += QString::fromLatin1(key) + " ";
    }
    return selected.trimmed();
  }

  // Returns a list and not one key, so a chip that wrongly kept its mark beside the new one would
  // show up.
  QStringList preparingChips() const {
    QStringList keys;
    for (const char *key :
         {"focus-music-null", "focus-music-lateLantern", "focus-music-morningMist", "focus-music-stillLake"}) {
      if (find<kit::Chip>(QString::fromLatin1(key))->property("preparing").toBool()) keys << QString::fromLatin1(key);
    }
    return keys;
  }

  // Members are built in this order and destroyed in reverse. The settings are in place before the
  // container is made, and `audio` has to exist by then because the container's override takes a
  // copy of its pointer.
  testing::TempSettings settings;
  std::shared_ptr<PreparingAudio> audio;
  state::Container container;
  QPointer<QWidget> page;
};

TEST_F(FocusSoundViews, EachChipSetsItsChoiceAndShowsTheChoiceSelected) {
  showPicker(false);
  EXPECT_EQ(chipsSelected(), "focus-music-null focus-sound-null") << "nothing stored: both rows Off";
  struct Case {
    const char *tap;
    const char *selected;
    const char *storedMusic;  // null: no key
    const char *storedSound;
  };
  // The rows depend on their order, as each starts from what the row before left. The second taps
  // a chip that is already selected and expects no change, so a tap must not toggle. The last two
  // tap the none chips and expect the stored key to be gone, not kept with an empty value.
  for (const Case &c : std::initializer_list<Case>{
           {"focus-music-lateLantern", "focus-music-lateLantern focus-sound-null", "lateLantern", nullptr},
           {"focus-music-lateLantern", "focus-music-lateLantern focus-sound-null", "lateLantern", nullptr},
           {"focus-sound-ocean", "focus-music-lateLantern focus-sound-ocean", "lateLantern", "ocean"},
           {"focus-music-stillLake", "focus-music-stillLake focus-sound-ocean", "stillLake", "ocean"},
           {"focus-sound-brown", "focus-music-stillLake focus-sound-brown", "stillLake", "brown"},
           {"focus-music-null", "focus-music-null focus-sound-brown", nullptr, "brown"},
           {"focus-sound-null", "focus-music-null focus-sound-null", nullptr, nullptr},
       }) {
    SCOPED_TRACE(c.tap);
    click(QString::fromLatin1(c.tap));
    settle();
    EXPECT_EQ(chipsSelected(), QString::fromLatin1(c.selected));
    // Made anew for each row, after the tap has settled, to read what is stored by then.
    const QSettings stored;
    EXPECT_EQ(stored.contains("brimgorn.focus.music"), c.storedMusic != nullptr);
    EXPECT_EQ(stored.contains("brimgorn.focus.sound"), c.storedSound != nullptr);
    // fromLatin1() turns a null pointer into a null string, which equals the empty string read for
    // a missing key, so this line needs no separate case for "not stored".
    EXPECT_EQ(stored.value("brimgorn.focus.music").toString(), QString::fromLatin1(c.storedMusic));
    EXPECT_EQ(stored.value("brimgorn.focus.sound").toString(), QString::fromLatin1(c.storedSound));
  }
}

TEST_F(FocusSoundViews, TheSpinnerFollowsTheNewestPreparingTrack) {
  showPicker(false);
  EXPECT_TRUE(preparingChips().isEmpty());
  // No settle() stands between set() and the check, so the picker's listener has to mark the chip
  // while set() runs.
  audio->track.set(FocusTrack::lateLantern);
  EXPECT_EQ(preparingChips(), QStringList{"focus-music-lateLantern"});
  screenshot("preparing");
  // Goes from one track straight to another with no empty state between, so the first chip must
  // lose its mark in the same call that marks the second.
  audio->track.set(FocusTrack::morningMist);
  EXPECT_EQ(preparingChips(), QStringList{"focus-music-morningMist"});
  // An invalid property would mean it was never written. showPreparing() writes it on each music
  // chip, so the first chip now holds an explicit false.
  EXPECT_TRUE(find<kit::Chip>("focus-music-lateLantern")->property("preparing").isValid());
  audio->track.set(std::nullopt);
  EXPECT_TRUE(preparingChips().isEmpty());
}

TEST_F(FocusSoundViews, TheFullPickerSetsLevelsAndTheChime) {
  showPicker(true);
  auto *music = find<QSlider>("focus-sound-music-level");
  auto *ambient = find<QSlider>("focus-sound-ambient-level");
  // Nothing is stored yet, so these are the default levels, 0.7 and 0.5, in the slider's
  // thousandths.
  EXPECT_EQ(music->value(), 700);
  EXPECT_EQ(ambient->value(), 500);
  // From the slider to the provider: valueChanged carries 250, and 250 / 1000 is 0.25, which a
  // double holds exactly, so a plain comparison will do.
  music->setValue(250);
  EXPECT_EQ(container.read(focusMusicLevelProvider), 0.25);
  EXPECT_EQ(QSettings().value("brimgorn.focus.music_level").toDouble(), 0.25);
  // The other direction: a level set outside the picker has to move the slider, here 0.9 to
  // position 900.
  container.notifier(focusAmbientLevelProvider)->set(0.9);
  settle();
  EXPECT_EQ(ambient->value(), 900);

  auto *chime = find<theme::Switch>("focus-sound-chime");
  // The chime is on when nothing is stored, so a single click has to turn it off in the provider
  // and in the settings.
  EXPECT_TRUE(chime->isChecked());
  click(chime);
  settle();
  EXPECT_FALSE(container.read(focusChimeProvider));
  EXPECT_FALSE(QSettings().value("brimgorn.focus.chime").toBool());
}

TEST_F(FocusSoundViews, SectionLabelsAreUpperCasedInTheirLanguage) {
  showPicker(true);
  struct Case {
    const char *language;
    const char *music, *background, *title, *ambientLevel;
  };
  // The Vietnamese row shows that letters with marks are raised too: the expected labels hold Ạ
  // and Ề.
  for (const Case &c : {Case{"en", "BRIMGORN MUSIC", "BACKGROUND SOUND", "Sound while you focus", "Sound"},
                        Case{"vi", "NHẠC CỦA BRIMGORN", "ÂM NỀN", "Âm thanh khi tập trung", "Âm nền"}}) {
    SCOPED_TRACE(c.language);
    // The picker was built before the loop and stays in place, so this also checks that its texts
    // change without a rebuild.
    look(c.language, theme::Brightness::light);
    EXPECT_EQ(find<QLabel>("focus-sound-music-label")->text(), QString::fromUtf8(c.music));
    EXPECT_EQ(find<QLabel>("focus-sound-background-label")->text(), QString::fromUtf8(c.background));
    EXPECT_EQ(find<QLabel>("focus-sound-title")->text(), QString::fromUtf8(c.title));
    EXPECT_EQ(find<kit::Chip>("focus-music-null")->text(),
              QString::fromUtf8(c.language == std::string("vi") ? "Tắt" : "Off"));
  }
}

TEST_F(FocusSoundViews, TheBarNamesTheChoiceAndOpensTheFullPickerInTheDark) {
  // The key names the bar, which lets the path used further down tell it from the surface inside.
  showOnPage(new FocusSoundBar(QStringLiteral("focus-sound-tip")));
  struct Case {
    std::optional<FocusTrack> track;
    std::optional<FocusSound> sound;
    const char *en, *vi;
  };
  // Covers the four combinations: nothing, both, only a sound and only a track. The joining sign
  // may appear only in the second.
  for (const Case &c : std::initializer_list<Case>{
           {std::nullopt, std::nullopt, "No sound", "Không có âm thanh"},
           {FocusTrack::lateLantern, FocusSound::rain, "Late lantern + Rain", "Đèn khuya + Tiếng mưa"},
           {std::nullopt, FocusSound::fire, "Crackling fire", "Lửa tí tách"},
           {FocusTrack::stillLake, std::nullopt, "Still lake", "Hồ lặng"},
       }) {
    SCOPED_TRACE(c.en);
    container.notifier(focusTrackProvider)->set(c.track);
    container.notifier(focusSoundProvider)->set(c.sound);
    // look() settles as well, so the two choices set above have reached the bar before its lines
    // are read.
    look("en", theme::Brightness::light);
    EXPECT_EQ(find<QLabel>("focus-sound-bar-title")->text(), QString::fromUtf8(c.en));
    EXPECT_EQ(find<QLabel>("focus-sound-bar-hint")->text(), c.track || c.sound
                                                                ? "Tap to change music, sound or volume"
                                                                : "Tap to choose music or a background sound");
    // Only the language changes here, so the bar must write the same choice again from the values
    // it has kept.
    look("vi", theme::Brightness::light);
    EXPECT_EQ(find<QLabel>("focus-sound-bar-title")->text(), QString::fromUtf8(c.vi));
  }
  EXPECT_EQ(find("focus-sound-tip/focus-sound-bar")->objectName(), "focus-sound-bar");

  click("focus-sound-bar");
  settle();
  auto *sheet = find<kit::BottomSheet>("focus-sound-sheet");
  // The window is still light from the last look(), so the dark theme found here can only come
  // from the sheet.
  EXPECT_EQ(theme::LanternContext::lantern(sheet->content()).brightness, theme::Brightness::dark);
  // The level sliders exist only in the full form, so finding one tells which picker was opened.
  EXPECT_NE(findOptional("focus-sound-sheet/focus-sound-music-level"), nullptr);
  click("focus-sound-sheet/focus-music-morningMist");
  settle();
  EXPECT_EQ(container.read(focusTrackProvider), FocusTrack::morningMist);
  // The bar behind the open sheet follows the choice made in it. The last case left no sound
  // chosen, so the track's name stands alone, in Vietnamese.
  EXPECT_EQ(find<QLabel>("focus-sound-bar-title")->text(), QString::fromUtf8("Sương sớm"));
}

// Screenshots for review: the compact picker in both languages and themes; the bar, the sheet
// and the spinner, always dark as on the focus page.
TEST_F(FocusSoundViews, Screenshots) {
  for (const char *language : {"en", "vi"}) {
    const QString lang = QString::fromLatin1(language);
    for (auto brightness : {theme::Brightness::light, theme::Brightness::dark}) {
      look(language, brightness);
      // A new picker for each look; showOnPage() removes the one before.
      showPicker(false);
      screenshot(QStringLiteral("compact-%1-%2").arg(lang, brightness == theme::Brightness::dark ? "dark" : "light"));
    }
    look(language, theme::Brightness::dark);
    showOnPage(new FocusSoundBar());
    screenshot(QStringLiteral("bar-none-%1").arg(lang));
    container.notifier(focusTrackProvider)->set(FocusTrack::lateLantern);
    container.notifier(focusSoundProvider)->set(FocusSound::rain);
    settle();
    screenshot(QStringLiteral("bar-%1").arg(lang));
    // Differs from the chosen track, so the picture shows the selected chip and the ring on two
    // separate chips. It is set before the sheet opens, so the new picker has to read it at its
    // start.
    audio->track.set(FocusTrack::morningMist);
    click("focus-sound-bar");
    settle();
    screenshot(QStringLiteral("sheet-%1").arg(lang));
    // The sheet is closed before the next round, which opens another one under the same name.
    find<kit::BottomSheet>("focus-sound-sheet")->dismiss();
    settle();
    // Puts back the empty state, which the next language's compact and "bar-none" pictures start
    // from.
    audio->track.set(std::nullopt);
    container.notifier(focusTrackProvider)->set(std::nullopt);
    container.notifier(focusSoundProvider)->set(std::nullopt);
  }
}

}  // namespace
}  // namespace brimgorn::focus
