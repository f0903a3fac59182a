// The sound choices and levels on private preferences: what loads from what is stored, what set
// writes and removes, and a set made before the stored value arrives winning over it.
#include "app/src/services/focus_sound/focus_sound.h"

#include <QCoreApplication>
#include <QSettings>

#include <gtest/gtest.h>

#include "app/src/state/container.h"
#include "tests/support/temp_settings.h"

namespace brimgorn {
namespace {

// Builds the five holders, which start their background reads, and lets the reads land.
void loadStored(state::Container &container) {
  container.read(focusSoundProvider);
  container.read(focusTrackProvider);
  container.read(focusAmbientLevelProvider);
  container.read(focusMusicLevelProvider);
  container.read(focusChimeProvider);
  // One pass over the event loop delivers the stored values; before it the holders still show
  // their defaults.
  QCoreApplication::processEvents();
}

class FocusSoundSettings : public ::testing::Test {
 protected:
  // Made anew for each test, so no test sees keys another one wrote.
  testing::TempSettings settings;
};

TEST_F(FocusSoundSettings, NothingStoredReadsNoSoundNoMusicTheDefaultLevelsAndTheChime) {
  state::Container container;
  loadStored(container);
  EXPECT_EQ(container.read(focusSoundProvider), std::nullopt);
  EXPECT_EQ(container.read(focusTrackProvider), std::nullopt);
  // Exact comparison works because the default is handed through without arithmetic.
  EXPECT_EQ(container.read(focusAmbientLevelProvider), 0.5);
  EXPECT_EQ(container.read(focusMusicLevelProvider), 0.7);
  EXPECT_TRUE(container.read(focusChimeProvider));
}

TEST_F(FocusSoundSettings, StoredValuesLoadByNameAndLevelsClamped) {
  struct Case {
    QVariant sound, music, level;
    std::optional<FocusSound> loadedSound;
    std::optional<FocusTrack> loadedTrack;
    double loadedLevel;
  };
  // The first two rows load as stored, the second with its level as text. In the third, neither
  // name is a bare member name and 1.7 clamps to 1. In the fourth, "focus_rain" is an asset name,
  // not a stored one, and -3 clamps to 0. In the last, "loud" is no number, so the level keeps its
  // default of 0.7.
  for (const Case &c : std::initializer_list<Case>{
           {"ocean", "stillLake", 0.3, FocusSound::ocean, FocusTrack::stillLake, 0.3},
           {"brown", "lateLantern", "0.25", FocusSound::brown, FocusTrack::lateLantern, 0.25},
           {"thunder", "FocusTrack.stillLake", 1.7, std::nullopt, std::nullopt, 1.0},
           {"focus_rain", "", -3, std::nullopt, std::nullopt, 0.0},
           {"rain", "morningMist", "loud", FocusSound::rain, FocusTrack::morningMist, 0.7},
       }) {
    SCOPED_TRACE(c.sound.toString().toStdString());
    // Each row overwrites the same three keys, so nothing carries over from the row before.
    QSettings().setValue("brimgorn.focus.sound", c.sound);
    QSettings().setValue("brimgorn.focus.music", c.music);
    QSettings().setValue("brimgorn.focus.music_level", c.level);
    state::Container container;
    // This read builds the holder before the event loop has run, so even a row with a valid stored
    // level shows the default here.
    EXPECT_EQ(container.read(focusMusicLevelProvider), 0.7) << "the default at once";
    loadStored(container);
    EXPECT_EQ(container.read(focusSoundProvider), c.loadedSound);
    EXPECT_EQ(container.read(focusTrackProvider), c.loadedTrack);
    EXPECT_EQ(container.read(focusMusicLevelProvider), c.loadedLevel);
  }
}

TEST_F(FocusSoundSettings, ChoosingNoneRemovesTheKeySoARestartReadsNone) {
  {
    // The inner scope ends the first container before the second is built, so the second can learn
    // the choices only from the settings.
    state::Container container;
    container.notifier(focusTrackProvider)->set(FocusTrack::morningMist);
    container.notifier(focusSoundProvider)->set(FocusSound::fire);
    EXPECT_EQ(QSettings().value("brimgorn.focus.music").toString(), "morningMist");
    EXPECT_EQ(QSettings().value("brimgorn.focus.sound").toString(), "fire");
    container.notifier(focusTrackProvider)->set(std::nullopt);
    EXPECT_EQ(container.read(focusTrackProvider), std::nullopt);
    // The key itself has to be gone; an empty text left behind would not pass.
    EXPECT_FALSE(QSettings().contains("brimgorn.focus.music"));
  }
  state::Container restarted;
  loadStored(restarted);
  EXPECT_EQ(restarted.read(focusTrackProvider), std::nullopt);
  // The sound was not cleared, so it shows that removing the music key leaves the other one in
  // place.
  EXPECT_EQ(restarted.read(focusSoundProvider), FocusSound::fire);
}

TEST_F(FocusSoundSettings, SetClampsTheLevelItStores) {
  state::Container container;
  // Below the range: -0.2 becomes 0 both in the holder and in the settings. The 1.4 further down
  // becomes 1.
  container.notifier(focusAmbientLevelProvider)->set(-0.2);
  EXPECT_EQ(container.read(focusAmbientLevelProvider), 0.0);
  EXPECT_EQ(QSettings().value("brimgorn.focus.ambient_level").toDouble(), 0.0);
  container.notifier(focusAmbientLevelProvider)->set(1.4);
  EXPECT_EQ(container.read(focusAmbientLevelProvider), 1.0);
}

// The slider moved before the stored level arrived: the user's value stays.
TEST_F(FocusSoundSettings, ALevelOrChoiceSetBeforeTheStoredOneArrivesWins) {
  QSettings().setValue("brimgorn.focus.ambient_level", 0.9);
  QSettings().setValue("brimgorn.focus.sound", "ocean");
  state::Container container;
  EXPECT_EQ(container.read(focusAmbientLevelProvider), 0.5);
  container.notifier(focusAmbientLevelProvider)->set(0.2);
  // Builds the holder and so starts its read of "ocean", which is still pending when rain is set.
  container.read(focusSoundProvider);
  container.notifier(focusSoundProvider)->set(FocusSound::rain);
  // Lets the old 0.9 and "ocean" arrive, now too late to replace what was set.
  loadStored(container);
  EXPECT_EQ(container.read(focusAmbientLevelProvider), 0.2);
  EXPECT_EQ(container.read(focusSoundProvider), FocusSound::rain);
  // The settings must hold the new level too, or the old one would return at the next start.
  EXPECT_EQ(QSettings().value("brimgorn.focus.ambient_level").toDouble(), 0.2);
}

}  // namespace
}  // namespace brimgorn
