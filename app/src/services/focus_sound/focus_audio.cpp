/*
 * Plays an ambient loop, a music loop and a chime on three players, each made when first needed.
 * Player operations are queued through then, which runs them one after another and logs failures
 * without breaking the queue. _ambientNow and _musicNow hold what has started and change only
 * inside queued steps, while _wanted holds the latest music choice at once, so steps that have
 * become outdated can drop out. A track's file is fetched outside the queue, so a slow render does
 * not hold up ambient sound or chimes.
 */
#include "app/src/services/focus_sound/focus_audio.h"

#include <QtGlobal>

#include <utility>

#include "app/src/services/focus_sound/qt_audio_player.h"
#include "app/src/state/unhandled.h"

namespace brimgorn {
namespace {

void skipped(std::exception_ptr error) { qDebug("focus sound skipped: %s", state::failureTypeName(error).c_str()); }

const QString chimeAsset = QStringLiteral("sound/focus_chime.wav");

}  // namespace

AudioFocusAudio::AudioFocusAudio(Setup setup) : _setup(std::move(setup)) {}

AudioFocusAudio::~AudioFocusAudio() = default;

// Appends an operation to the queue. The returned future resolves once the operation has settled,
// also when it failed, so the next one still gets its turn.
state::Future<void> AudioFocusAudio::then(std::function<state::Future<void>()> operation) {
  state::Promise<void> done;
  std::weak_ptr<int> life = _life;
  _chain.onSettled([operation = std::move(operation), done, life](const state::Future<void> &) {
    // An operation still queued when the service goes (a chime's wait running out) does nothing.
    if (life.expired()) {
      done.resolve();
      return;
    }
    std::optional<state::Future<void>> step;
    try {
      // An operation can fail in two ways: by throwing here, or through the future it returns,
      // which is handled below.
      step = operation();
    } catch (...) {
      skipped(std::current_exception());
      done.resolve();
      return;
    }
    step->onSettled([done](const state::Future<void> &finished) {
      if (finished.hasError()) skipped(finished.error());
      done.resolve();
    });
  });
  _chain = done.future();
  return _chain;
}

AudioPlayer &AudioFocusAudio::player(std::unique_ptr<AudioPlayer> &slot) {
  if (!slot) slot = _setup.makePlayer();
  return *slot;
}

state::Future<void> AudioFocusAudio::levels(double ambient, double music) {
  // Stored at once, so a player that starts later takes the new level. The queued step only
  // adjusts players that already exist.
  _ambientVolume = ambient;
  _musicVolume = music;
  return then([this, ambient, music] {
    if (_musicPlayer) _musicPlayer->setVolume(music);
    if (_ambientPlayer) _ambientPlayer->setVolume(ambient);
    return state::Future<void>::ready();
  });
}

state::Future<void> AudioFocusAudio::ambient(std::optional<FocusSound> sound) {
  return then([this, sound] {
    // Compared when the step runs, not when it was asked for, so earlier queued changes count.
    if (sound == _ambientNow) return state::Future<void>::ready();
    if (!sound) {
      if (_ambientPlayer) {
        _ambientPlayer->stop();
        _ambientPlayer->setAudioContext(quietFocusContext());
      }
      _ambientNow.reset();
      return state::Future<void>::ready();
    }
    AudioPlayer &ambientPlayer = player(_ambientPlayer);
    ambientPlayer.setAudioContext(chosenFocusContext());
    ambientPlayer.setReleaseModeLoop();
    ambientPlayer.setVolume(_ambientVolume);
    ambientPlayer.playAsset(QStringLiteral("sound/") + assetName(*sound) + QStringLiteral(".wav"));
    // Only a sound that started counts as playing, so asking for it again retries.
    _ambientNow = sound;
    return state::Future<void>::ready();
  });
}

state::Future<void> AudioFocusAudio::music(std::optional<FocusTrack> track) {
  _wanted = track;
  if (!track) {
    return then([this] {
      // A track may have been chosen again since this stop was queued, and then the music plays
      // on.
      if (!_wanted) {
        if (_musicPlayer) _musicPlayer->stop();
        _musicNow.reset();
      }
      return state::Future<void>::ready();
    });
  }
  // _wanted is already set above, so going back to the playing track also cancels another one
  // still on its way.
  if (track == _musicNow) return state::Future<void>::ready();
  _preparing.set(track);
  state::Promise<void> done;
  std::weak_ptr<int> life = _life;
  _setup.trackFile(*track).onSettled([this, life, track, done](const state::Future<std::optional<QString>> &answer) {
    if (life.expired()) return;
    // A newer request may have put its own track here, which must stay.
    if (_preparing.value() == track) _preparing.set(std::nullopt);
    // A failed fetch counts as no file: what plays now goes on, and asking again tries anew.
    const std::optional<QString> file = answer.hasValue() ? answer.get() : std::nullopt;
    // A newer choice (another track or none) supersedes this one.
    if (!file || _wanted != track) {
      done.resolve();
      return;
    }
    then([this, track, path = *file] {
      // Checked again, since the choice can change while this step waits its turn, for example
      // behind a chime.
      if (_wanted != track) return state::Future<void>::ready();
      AudioPlayer &musicPlayer = player(_musicPlayer);
      musicPlayer.setAudioContext(chosenFocusContext());
      musicPlayer.setReleaseModeLoop();
      musicPlayer.setVolume(_musicVolume);
      musicPlayer.playFile(path);
      // Set last, so a throw from playFile leaves the track unmarked and a repeated request is not
      // skipped.
      _musicNow = track;
      return state::Future<void>::ready();
    }).onSettled([done](const state::Future<void> &) { done.resolve(); });
  });
  return done.future();
}

state::Future<void> AudioFocusAudio::chime() {
  return then([this] {
    AudioPlayer &chimePlayer = player(_chimePlayer);
    // With neither loop playing, the chime uses the quiet context. Otherwise it takes the same
    // context as the loops.
    const bool silence = !_ambientNow && !_musicNow;
    chimePlayer.setAudioContext(silence ? quietFocusContext() : chosenFocusContext());
    chimePlayer.stop();
    state::Promise<void> completed;
    // Listens before playback starts, so the end cannot be missed. The handler below shares
    // ownership, which keeps the listener alive until the wait is over.
    auto listening = std::make_shared<state::Listening>(chimePlayer.onCompleted([completed] { completed.resolve(); }));
    chimePlayer.playAsset(chimeAsset);
    // The chain waits for the chime's end, or for the wait to run out (TimeLimitExceeded, logged).
    state::Future<void> ended = withLimit(*_setup.clock, completed.future(), _setup.chimeWait);
    ended.onSettled([listening](const state::Future<void> &) { listening->reset(); });
    return ended;
  });
}

std::shared_ptr<FocusAudio> makeFocusAudio() {
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  // Qt's platforms without a visible display get the silent service, and neither a cache nor a
  // player is made.
  if (platform == "offscreen" || platform == "minimal") return std::make_shared<SilentFocusAudio>();
  auto cache = std::make_shared<FocusMusicCache>();
  AudioFocusAudio::Setup setup;
  setup.makePlayer = makeQtAudioPlayer;
  // The lambda shares ownership of the cache, which therefore lives as long as the service's
  // setup.
  setup.trackFile = [cache](FocusTrack track) { return cache->file(track); };
  return std::make_shared<AudioFocusAudio>(std::move(setup));
}

// Gives the silent service by default; makeFocusAudio is not called from here.
const state::Provider<std::shared_ptr<FocusAudio>> focusAudioProvider([](state::Ref) -> std::shared_ptr<FocusAudio> {
  return std::make_shared<SilentFocusAudio>();
});

}  // namespace brimgorn
