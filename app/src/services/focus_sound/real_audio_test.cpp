// The focus sounds on a real sound server: a private PulseAudio whose null sink (22050 Hz, mono,
// 16 bits) is recorded through its monitor, so what the Qt player plays comes back sample for
// sample. Skipped where pulseaudio is not installed (never in CI).
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <span>
#include <vector>

#include "app/src/services/focus_sound/focus_audio.h"
#include "app/src/services/focus_sound/qt_audio_player.h"
#include "app/src/services/music_cache/rng.h"
#include "app/src/services/music_cache/wav.h"
#include "tests/support/await.h"
#include "tests/support/programs.h"
#include "tests/support/pulse_audio.h"
#include "tests/support/qt_messages.h"
#include "tests/support/temp_dir.h"

namespace brimgorn {
namespace {

using testing::PulseAudio;

constexpr std::size_t rate = 22050;

double rmsOf(std::span<const std::int16_t> samples) {
  double squares = 0;
  for (std::int16_t s : samples) squares += (s / 32767.0) * (s / 32767.0);
  return samples.empty() ? 0 : std::sqrt(squares / static_cast<double>(samples.size()));
}

// The index of the first sample that is not silence, from `from` on.
std::size_t onset(const std::vector<std::int16_t> &samples, std::size_t from = 0) {
  for (std::size_t i = from; i < samples.size(); ++i) {
    if (samples[i] != 0) return i;
  }
  return samples.size();
}

class RealAudio : public ::testing::Test {
 protected:
  // One server and one recording for the suite: a recorder takes a second to hear the monitor.
  static void SetUpTestSuite() {
    if (PulseAudio::missing()) return;
    server = new PulseAudio();
    recording = server->record().release();
  }
  static void TearDownTestSuite() {
    delete recording;
    delete server;
    recording = nullptr;
    server = nullptr;
  }
  void SetUp() override {
    GB_SKIP_WITHOUT(PulseAudio::missing());
    ASSERT_TRUE(silence());
  }

  // Waits until what was played before has died away.
  static bool silence() {
    return QTest::qWaitFor(
        [] {
          const auto &heard = recording->samples();
          return heard.size() > rate / 20 && rmsOf(std::span(heard).last(rate / 20)) == 0;
        },
        5000);
  }

  // A loop of ours in the temp folder: noise at 0.6 of full scale whose first sample is loud, so
  // the recording shows where it starts.
  QString writeLoop(std::size_t length) {
    Rng rng(11);
    loop.assign(length, 0.0);
    for (double &x : loop) x = (rng.next() * 2 - 1) * 0.6;
    loop[0] = 0.6;
    const QString path = QString::fromStdString((folder / "loop.wav").string());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(synth::wav(loop));
    return path;
  }

  std::unique_ptr<AudioFocusAudio> focusAudio() {
    auto cache =
        std::make_shared<FocusMusicCache>([dir = QString::fromStdString(folder.path().string())] { return dir; });
    AudioFocusAudio::Setup setup;
    setup.makePlayer = makeQtAudioPlayer;
    setup.trackFile = [cache](FocusTrack track) { return cache->file(track); };
    return std::make_unique<AudioFocusAudio>(std::move(setup));
  }

  static inline PulseAudio *server = nullptr;
  static inline PulseAudio::Recording *recording = nullptr;
  gornbrim::testing::TempDir folder;
  std::vector<double> loop;
};

TEST_F(RealAudio, RainAndATrackSound) {
  const auto audio = focusAudio();
  testing::await(audio->ambient(FocusSound::rain));
  std::size_t from = recording->samples().size();
  const std::size_t rainStart = onset(recording->waitFor(from + rate / 2), from);
  ASSERT_LT(rainStart, recording->samples().size()) << "no rain heard";
  EXPECT_GT(rmsOf(std::span(recording->waitFor(rainStart + rate / 4)).subspan(rainStart, rate / 4)), 0.03);

  testing::await(audio->ambient(std::nullopt));
  testing::await(audio->music(FocusTrack::stillLake), std::chrono::seconds(60));
  from = recording->samples().size();
  recording->waitFor(from + rate);
  EXPECT_GT(rmsOf(std::span(recording->samples()).last(rate / 4)), 0.03) << "no music heard";
  testing::await(audio->music(std::nullopt));
}

TEST_F(RealAudio, HalfTheLevelRecordsHalfTheLoudness) {
  const QString path = writeLoop(rate / 5);
  double loudness[2] = {};
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_TRUE(silence());
    const auto player = makeQtAudioPlayer();
    player->setReleaseModeLoop();
    player->setVolume(pass == 0 ? 1.0 : 0.5);
    const std::size_t from = recording->samples().size();
    player->playFile(path);
    const std::size_t start = onset(recording->waitFor(from + rate / 2), from);
    const auto &heard = recording->waitFor(start + rate / 2);
    loudness[pass] = rmsOf(std::span(heard).subspan(start, rate / 2));
    player->stop();
  }
  ASSERT_GT(loudness[0], 0.3);
  EXPECT_NEAR(loudness[1] / loudness[0], 0.5, 0.01);
}

TEST_F(RealAudio, FourWrapsOfALoopAreTheLoopTimesItsVolumeWithoutAGap) {
  const std::size_t length = rate / 10;
  const QString path = writeLoop(length);
  const auto player = makeQtAudioPlayer();
  player->setReleaseModeLoop();
  player->setVolume(0.8);
  const std::size_t from = recording->samples().size();
  player->playFile(path);
  const std::size_t start = onset(recording->waitFor(from + rate / 2), from);
  const auto &heard = recording->waitFor(start + 5 * length);
  player->stop();
  const auto expected = [&](std::size_t i) { return std::round(std::round(loop[i % length] * 32767) * 0.8) / 32767; };
  // The server may drop a few samples as the stream starts: the loop's phase where the sound
  // begins is where its first 32 samples match.
  std::size_t phase = 0;
  while (phase < length && [&] {
    for (std::size_t i = 0; i < 32; ++i) {
      if (std::abs(heard[start + i] / 32767.0 - expected(phase + i)) > 1e-3) return true;
    }
    return false;
  }()) {
    ++phase;
  }
  ASSERT_LT(phase, length) << "the loop's samples are not what is heard";
  double worst = 0;
  for (std::size_t i = 0; i < 4 * length; ++i)
    worst = std::max(worst, std::abs(heard[start + i] / 32767.0 - expected(phase + i)));
  // The periodic loop times its volume, with no gap at any of the wraps.
  EXPECT_LT(worst, 1e-3);
}

TEST_F(RealAudio, StopIsSilentWithinTheSinksLatency) {
  const auto player = makeQtAudioPlayer();
  player->setReleaseModeLoop();
  player->setVolume(1);
  const std::size_t from = recording->samples().size();
  player->playAsset(QStringLiteral("sound/focus_rain.wav"));
  const std::size_t start = onset(recording->waitFor(from + rate / 2), from);
  ASSERT_LT(start, recording->samples().size()) << "no rain heard";
  player->stop();
  const std::size_t stopped = recording->samples().size();
  // The player's buffer is a fifth of a second; the server's and the recorder's add little.
  const auto &heard = recording->waitFor(stopped + rate * 7 / 10);
  const std::span after = std::span(heard).subspan(stopped + rate * 4 / 10);
  EXPECT_EQ(rmsOf(after), 0) << "still sounding 0.4 s after stop";
}

TEST_F(RealAudio, TheChimeCompletesWithinItsWait) {
  testing::QtMessageCapture messages;
  const auto audio = focusAudio();
  const std::size_t from = recording->samples().size();
  testing::await(audio->chime(), std::chrono::seconds(5));
  EXPECT_TRUE(messages.lines().filter(QStringLiteral("focus sound skipped: ")).isEmpty()) << "the 2 s wait ran out";
  const std::size_t start = onset(recording->samples(), from);
  const auto &heard = recording->waitFor(start + rate / 10);
  EXPECT_GT(rmsOf(std::span(heard).subspan(start, rate / 10)), 0.01);
}

}  // namespace
}  // namespace brimgorn
