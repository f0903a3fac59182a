// The Linux player's edges that need no sound server: which files it takes (ours only), and a
// process whose sound server is missing, where each operation logs and the chain goes on.
#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

#include <vector>

#include "app/src/core/testing/manual_clock.h"
#include "app/src/services/focus_sound/focus_audio.h"
#include "app/src/services/focus_sound/qt_audio_player.h"
#include "app/src/services/music_cache/wav.h"
#include "tests/support/await.h"
#include "tests/support/qt_messages.h"

namespace brimgorn {
namespace {

TEST(QtAudioPlayer, TakesOurWavFilesAndRefusesEveryOtherForm) {
  const QByteArray ours = synth::wav(std::vector<double>{0.5, -1.0, 0.0});
  EXPECT_EQ(decodeFocusWav(ours), (std::vector<std::int16_t>{16384, -32767, 0}));
  EXPECT_TRUE(decodeFocusWav(synth::wav({})).empty());

  const auto patched = [&ours](qsizetype at, std::uint32_t value, int bytes) {
    QByteArray changed = ours;
    if (bytes == 2) {
      qToLittleEndian<std::uint16_t>(static_cast<std::uint16_t>(value), changed.data() + at);
    } else {
      qToLittleEndian<std::uint32_t>(value, changed.data() + at);
    }
    return changed;
  };
  struct Case {
    const char *what;
    QByteArray bytes;
  };
  const Case refused[] = {
      {"empty", QByteArray()},
      {"a header cut short", ours.left(40)},
      {"not RIFF", QByteArray(ours).replace(0, 4, "RIFX")},
      {"stereo", patched(22, 2, 2)},
      {"44100 Hz", patched(24, 44100, 4)},
      {"8 bits", patched(34, 8, 2)},
      {"float samples", patched(20, 3, 2)},
      {"a data size beyond the file", patched(40, 100, 4)},
      {"a sample cut in half", ours + QByteArray(1, '\0')},
      {"a compressed file", QByteArray("OggS") + QByteArray(60, '\0')},
  };
  for (const Case &c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(decodeFocusWav(c.bytes), UnsupportedSound);
  }
}

TEST(QtAudioPlayer, AnAssetThatIsNotThereFailsItsPlay) {
  const auto player = makeQtAudioPlayer();
  EXPECT_THROW(player->playAsset(QStringLiteral("sound/focus_thunder.wav")), UnsupportedSound);
  EXPECT_TRUE(QFile::exists(QStringLiteral(":/sound/focus_rain.wav")));
  EXPECT_TRUE(QFile::exists(QStringLiteral(":/sound/focus_chime.wav")));
}

// The sound server named here does not exist. Qt connects to one once per process, at the first
// player that plays: no test of this program plays before this one.
TEST(QtAudioPlayer, WithoutASoundServerEachOperationLogsAndTheChainGoesOn) {
  qputenv("PULSE_SERVER", "unix:/nonexistent/brimgorn-test/native");
  testing::QtMessageCapture messages;
  testing::ManualClock clock;
  AudioFocusAudio::Setup setup;
  setup.makePlayer = makeQtAudioPlayer;
  setup.trackFile = [](FocusTrack) { return state::Future<std::optional<QString>>::ready(std::nullopt); };
  setup.clock = &clock;
  AudioFocusAudio audio(std::move(setup));
  audio.levels(0.4, 0.4);
  audio.ambient(FocusSound::rain);
  const state::Future<void> chimed = audio.chime();
  const state::Future<void> last = audio.ambient(FocusSound::ocean);
  EXPECT_TRUE(chimed.hasValue());
  EXPECT_TRUE(last.hasValue());
  EXPECT_EQ(messages.lines().filter(QStringLiteral("focus sound skipped: brimgorn::AudioOutputMissing")).size(), 3);
}

}  // namespace
}  // namespace brimgorn
