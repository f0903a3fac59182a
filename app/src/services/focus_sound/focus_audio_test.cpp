// The focus audio's operation chain over fake players that log every call, a track cache whose
// answers the test gives, and a manual clock for the chime's wait; and once over a real music
// cache on a temp folder, to see a superseded track's file written all the same.
#include "app/src/services/focus_sound/focus_audio.h"

#include <QDir>
#include <QFileInfo>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/src/core/testing/manual_clock.h"
#include "tests/support/await.h"
#include "tests/support/qt_messages.h"
#include "tests/support/temp_dir.h"

namespace brimgorn {
namespace {

using namespace std::chrono_literals;
using testing::ManualClock;
using testing::QtMessageCapture;

// Players named p1, p2 … in the order the service makes them; each call logged as "p1 <call>".
class FakePlayer final : public AudioPlayer {
 public:
  // Keeps references to the log and the failing list, so both must outlive the player. A test can
  // therefore change which calls fail after the player has been made.
  FakePlayer(std::string name, std::vector<std::string> &log, const std::vector<std::string> &failing)
      : _name(std::move(name)), _log(log), _failing(failing) {}

  void setAudioContext(const AudioContext &context) override {
    // A context equal to neither known one is logged as "?", so it shows up as a mismatch in the
    // expected calls.
    note(context == chosenFocusContext() ? "context chosen" : context == quietFocusContext() ? "context quiet" : "?");
  }
  void setReleaseModeLoop() override { note("loop"); }
  // QString::number prints the shortest form, "volume 0.5", where std::to_string would give
  // "0.500000".
  void setVolume(double volume) override { note("volume " + QString::number(volume).toStdString()); }
  void playAsset(const QString &path) override { note("asset " + path.toStdString()); }
  void playFile(const QString &path) override { note("file " + path.toStdString()); }
  void stop() override { note("stop"); }
  state::Listening onCompleted(std::function<void()> listener) override {
    // Drops the observable's count, since a listener only needs to know that the sound ended.
    return completed.listen([listener = std::move(listener)](int) { listener(); });
  }

  state::Observable<int> completed{0};

 private:
  // Records the call before it throws, so a failing call still appears in the log. A call is
  // matched whole and without the player's name: "stop" fails on whichever player gets it.
  void note(const std::string &call) {
    _log.push_back(_name + " " + call);
    for (const std::string &failing : _failing) {
      if (call == failing) throw UnsupportedSound("failing on purpose");
    }
  }

  std::string _name;
  std::vector<std::string> &_log;
  const std::vector<std::string> &_failing;
};

// Gives each case a service with its own players, track answers and clock. The service's futures
// settle only when the test calls answer or complete or advances the clock, so the order of events
// is the test's choice.
struct Rig {
  Rig() {
    AudioFocusAudio::Setup setup;
    // The service owns the players it is given; the rig keeps plain pointers in the same order, so
    // the first one made is p1 at index 0.
    setup.makePlayer = [this] {
      auto made = std::make_unique<FakePlayer>("p" + std::to_string(players.size() + 1), log, failing);
      players.push_back(made.get());
      return made;
    };
    setup.trackFile = [this](FocusTrack track) {
      // Counts lookups, so a case can tell a track left playing from one looked up again.
      ++requests[track];
      return files[track].future();
    };
    setup.clock = &clock;
    audio = std::make_unique<AudioFocusAudio>(std::move(setup));
  }

  // The cache's answer for a track: its file (named after it) or none.
  void answer(FocusTrack track, bool made = true) {
    // Resolving runs whatever the service attached to the future. The promise is then erased, so a
    // later request for the same track gets a fresh, unanswered one. The request has to come
    // first: an answer given before it is lost.
    files[track].resolve(made ? std::optional<QString>(QStringLiteral("/cache/%1.wav").arg(nameOf(track).data()))
                              : std::nullopt);
    files.erase(track);
  }
  // Takes the number in the player's name: complete(2) ends the sound of p2. The call throws when
  // that player has not been made yet.
  void complete(int player) { players.at(static_cast<std::size_t>(player - 1))->completed.set(1); }

  ManualClock clock;
  std::vector<std::string> log;
  std::vector<std::string> failing;
  std::vector<FakePlayer *> players;
  std::map<FocusTrack, state::Promise<std::optional<QString>>> files;
  std::map<FocusTrack, int> requests;
  // Declared last and so destroyed first, while the clock, the promises and the lists its players
  // refer to still exist.
  std::unique_ptr<AudioFocusAudio> audio;
};

const auto lantern = FocusTrack::lateLantern;
const auto mist = FocusTrack::morningMist;

// Each case runs its operations on a fresh rig and compares the whole log, so an extra, missing or
// reordered call fails it. The skipped field is the number of failures expected in the debug log.
TEST(AudioFocusAudio, PlaysAsTheOperationsAndTheirOrderAsk) {
  struct Case {
    const char *what;
    std::function<void(Rig &)> act;
    std::vector<std::string> calls;
    int skipped = 0;
  };
  const Case cases[] = {
      {"an ambient sound loops at the ambient volume",
       [](Rig &rig) { rig.audio->ambient(FocusSound::rain); },
       {"p1 context chosen", "p1 loop", "p1 volume 0.5", "p1 asset sound/focus_rain.wav"}},
      {"asking for the sound that plays does nothing",
       [](Rig &rig) {
         rig.audio->ambient(FocusSound::rain);
         // Adds nothing to the log: the four expected calls all come from the first request.
         rig.audio->ambient(FocusSound::rain);
       },
       {"p1 context chosen", "p1 loop", "p1 volume 0.5", "p1 asset sound/focus_rain.wav"}},
      {"another sound plays on the same player; none stops it and quiets its context",
       [](Rig &rig) {
         rig.audio->ambient(FocusSound::rain);
         // No stop is expected between the two sounds, but context, loop and volume are set again
         // before the new asset.
         rig.audio->ambient(FocusSound::fire);
         rig.audio->ambient(std::nullopt);
         // With the ambient sound already stopped, the second none must not log another stop or
         // context change.
         rig.audio->ambient(std::nullopt);
       },
       {"p1 context chosen", "p1 loop", "p1 volume 0.5", "p1 asset sound/focus_rain.wav", "p1 context chosen",
        "p1 loop", "p1 volume 0.5", "p1 asset sound/focus_fire.wav", "p1 stop", "p1 context quiet"}},
      {"levels before any player change nothing audible, and the next start uses them",
       [](Rig &rig) {
         // No player exists yet, so this logs nothing, but both values must be remembered: 0.9
         // appears when the music starts and 0.2 when the ocean does.
         rig.audio->levels(0.2, 0.9);
         rig.audio->music(lantern);
         rig.answer(lantern);
         rig.audio->ambient(FocusSound::ocean);
         // The music started first here and so owns p1. The expected log sets the music volume
         // before the ambient one: p1 to 0.4, then p2 to 0.3.
         rig.audio->levels(0.3, 0.4);
       },
       {"p1 context chosen", "p1 loop", "p1 volume 0.9", "p1 file /cache/lateLantern.wav", "p2 context chosen",
        "p2 loop", "p2 volume 0.2", "p2 asset sound/focus_ocean.wav", "p1 volume 0.4", "p2 volume 0.3"}},
      {"a track asked for and at once stopped never starts",
       [](Rig &rig) {
         rig.audio->music(lantern);
         rig.audio->music(std::nullopt);
         // The file arrives after the music was withdrawn. The log stays empty, so not even a
         // player's context may be touched.
         rig.answer(lantern);
       },
       {}},
      {"a track asked for while it plays is not restarted",
       [](Rig &rig) {
         rig.audio->music(lantern);
         rig.answer(lantern);
         rig.audio->music(lantern);
         // The running track must not be looked up again; a second lookup would also leave a
         // promise that this case never answers.
         EXPECT_EQ(rig.requests[lantern], 1);
       },
       {"p1 context chosen", "p1 loop", "p1 volume 0.7", "p1 file /cache/lateLantern.wav"}},
      {"A, then B while A renders: only B plays, whichever answer comes first",
       [](Rig &rig) {
         rig.audio->music(lantern);
         rig.audio->music(mist);
         // The newer track is answered first and starts. The older answer then finds itself
         // superseded and must not replace it.
         rig.answer(mist);
         rig.answer(lantern);
       },
       {"p1 context chosen", "p1 loop", "p1 volume 0.7", "p1 file /cache/morningMist.wav"}},
      {"a track whose file cannot be made does not play",
       [](Rig &rig) {
         rig.audio->music(lantern);
         // The answer is none, an ordinary result and not a failure, so the case expects no
         // skipped line either.
         rig.answer(lantern, false);
       },
       {}},
      {"stopping the music stops its player",
       [](Rig &rig) {
         rig.audio->music(lantern);
         rig.answer(lantern);
         rig.audio->music(std::nullopt);
         // After a stop the same track counts as new: it is looked up again, which is why a second
         // answer follows, and all four start calls repeat.
         rig.audio->music(lantern);
         rig.answer(lantern);
       },
       {"p1 context chosen", "p1 loop", "p1 volume 0.7", "p1 file /cache/lateLantern.wav", "p1 stop",
        "p1 context chosen", "p1 loop", "p1 volume 0.7", "p1 file /cache/lateLantern.wav"}},
      {"the chime alone is quiet",
       [](Rig &rig) {
         rig.audio->chime();
         // The chime is the first sound here, so it plays on p1. Its completion ends the wait
         // without moving the clock, which would otherwise have to reach the time limit.
         rig.complete(1);
       },
       {"p1 context quiet", "p1 stop", "p1 asset sound/focus_chime.wav"}},
      {"the chime beside rain is chosen, and the rain plays on",
       [](Rig &rig) {
         rig.audio->ambient(FocusSound::rain);
         rig.audio->chime();
         // Rain took p1, so the chime is on p2. The log has no further call to p1, which shows the
         // rain was left alone.
         rig.complete(2);
       },
       {"p1 context chosen", "p1 loop", "p1 volume 0.5", "p1 asset sound/focus_rain.wav", "p2 context chosen",
        "p2 stop", "p2 asset sound/focus_chime.wav"}},
      {"a sound that fails to play is logged, not recorded as playing, and retried",
       [](Rig &rig) {
         // Only the last of the four start calls fails. Had the service recorded rain as playing
         // anyway, the second request would be ignored and the log would end after four calls
         // instead of eight.
         rig.failing = {"asset sound/focus_rain.wav"};
         rig.audio->ambient(FocusSound::rain);
         rig.failing.clear();
         rig.audio->ambient(FocusSound::rain);
       },
       {"p1 context chosen", "p1 loop", "p1 volume 0.5", "p1 asset sound/focus_rain.wav", "p1 context chosen",
        "p1 loop", "p1 volume 0.5", "p1 asset sound/focus_rain.wav"},
       1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    QtMessageCapture messages;
    Rig rig;
    c.act(rig);
    EXPECT_EQ(rig.log, c.calls);
    // Holds for each case because its acts answer or withdraw the tracks they ask for.
    EXPECT_EQ(rig.audio->preparing(), std::nullopt);
    EXPECT_EQ(messages.lines().filter(QStringLiteral("focus sound skipped: ")).size(), c.skipped);
  }
}

// Answers the older track first, the opposite order to the table's case of two tracks.
TEST(AudioFocusAudio, PreparingFollowsTheNewestTrackUntilItsFileIsThere) {
  Rig rig;
  std::vector<std::optional<FocusTrack>> seen;
  auto listening = rig.audio->listenPreparing([&seen](const auto &track) { seen.push_back(track); });
  rig.audio->music(lantern);
  rig.audio->music(mist);
  EXPECT_EQ(rig.audio->preparing(), mist);
  // A's late answer leaves B's indicator alone.
  rig.answer(lantern);
  EXPECT_EQ(rig.audio->preparing(), mist);
  rig.answer(mist);
  // The indicator goes from one track straight to the next, with no none between them, and the
  // late answer adds no entry.
  EXPECT_EQ(seen, (std::vector<std::optional<FocusTrack>>{lantern, mist, std::nullopt}));
}

TEST(AudioFocusAudio, AChimeWithoutItsEndHoldsTheChainForTheWaitAndLogsOnce) {
  QtMessageCapture messages;
  Rig rig;
  rig.audio->ambient(FocusSound::rain);
  const state::Future<void> chimed = rig.audio->chime();
  // Queued behind the chime, so its stop can reach p1 only once the chime lets go of the chain.
  const state::Future<void> stopped = rig.audio->ambient(std::nullopt);
  // One millisecond short of the default 2000 ms wait: the chime is still pending and its asset is
  // the last call, so the queued stop has not run.
  rig.clock.advance(1999ms);
  EXPECT_FALSE(chimed.isSettled());
  EXPECT_EQ(rig.log.back(), "p2 asset sound/focus_chime.wav");
  rig.clock.advance(1ms);
  // The chime's future settles with a value although the wait ran out: the failure goes to the log
  // and not to the caller.
  EXPECT_TRUE(chimed.hasValue());
  EXPECT_TRUE(stopped.hasValue());
  EXPECT_EQ(rig.log.back(), "p1 context quiet");
  EXPECT_EQ(messages.lines().filter(QStringLiteral("focus sound skipped: ")),
            QStringList{"focus sound skipped: brimgorn::TimeLimitExceeded"});
  // A completion that comes late changes nothing.
  rig.complete(2);
  EXPECT_EQ(messages.lines().filter(QStringLiteral("focus sound skipped: ")).size(), 1);
}

TEST(AudioFocusAudio, ASupersededTrackIsStillRenderedIntoTheCache) {
  gornbrim::testing::TempDir folder;
  const QString cacheDirectory = QString::fromStdString(folder.path().string());
  // The renderer returns 2205 equal samples, so a render is quick. The cast picks the track
  // overload of nameOf, which is also overloaded for FocusSound.
  auto cache = std::make_shared<MusicCache<FocusTrack>>(
      QStringLiteral("focus_music"), [](FocusTrack) { return std::vector<double>(2205, 0.25); },
      static_cast<std::string_view (*)(FocusTrack)>(nameOf), [cacheDirectory] { return cacheDirectory; });
  std::vector<std::string> log;
  std::vector<std::string> failing;
  AudioFocusAudio::Setup setup;
  setup.makePlayer = [&] { return std::make_unique<FakePlayer>("p1", log, failing); };
  setup.trackFile = [cache](FocusTrack track) { return cache->file(track); };
  AudioFocusAudio audio(std::move(setup));

  const state::Future<void> first = audio.music(lantern);
  const state::Future<void> second = audio.music(mist);
  // The superseded request settles too. Waiting for both means the first file has been dealt with
  // before the folder is examined.
  testing::await(first);
  testing::await(second);
  const QDir files(cacheDirectory + QStringLiteral("/focus_music"));
  // A PCM WAV header takes 44 bytes, so a larger file holds samples as well.
  EXPECT_TRUE(QFileInfo(files.filePath(QStringLiteral("lateLantern-v1.wav"))).size() > 44);
  EXPECT_EQ(
      log, (std::vector<std::string>{"p1 context chosen", "p1 loop", "p1 volume 0.7",
                                     "p1 file " + files.filePath(QStringLiteral("morningMist-v1.wav")).toStdString()}));
}

// The service is chosen when makeFocusAudio is called, so the variable is set before each call and
// put back at the end for later tests.
TEST(MakeFocusAudio, IsSilentExactlyWhenQtRunsHeadless) {
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  for (const char *value : {"offscreen", "minimal", "xcb", "wayland", ""}) {
    SCOPED_TRACE(value);
    qputenv("QT_QPA_PLATFORM", value);
    const std::shared_ptr<FocusAudio> audio = makeFocusAudio();
    const bool headless = std::string_view(value) == "offscreen" || std::string_view(value) == "minimal";
    // Both casts are checked, so a service of some third type would fail as well.
    EXPECT_EQ(dynamic_cast<SilentFocusAudio *>(audio.get()) != nullptr, headless);
    EXPECT_EQ(dynamic_cast<AudioFocusAudio *>(audio.get()) != nullptr, !headless);
  }
  qputenv("QT_QPA_PLATFORM", platform);
}

// The futures already hold a value on return; no event loop runs here.
TEST(SilentFocusAudio, CompletesEveryOperationAtOnceAndPreparesNothing) {
  SilentFocusAudio audio;
  EXPECT_TRUE(audio.levels(1, 1).hasValue());
  EXPECT_TRUE(audio.ambient(FocusSound::rain).hasValue());
  EXPECT_TRUE(audio.music(lantern).hasValue());
  EXPECT_TRUE(audio.chime().hasValue());
  EXPECT_EQ(audio.preparing(), std::nullopt);
}

}  // namespace
}  // namespace brimgorn
