// The focus audio service: a looping ambient sound from the assets, a looping music track from
// the focus music cache, and the chime. AudioFocusAudio plays them on three players of its own,
// made on first use and kept; SilentFocusAudio plays nothing. No operation ever fails towards its
// caller: a failure inside one writes "focus sound skipped: " and the error's type name to the
// debug log, and the operations queued after it still run.
//
// Player operations run strictly one after another on one chain. Looking up or rendering a
// track's file runs outside the chain (a first render takes seconds), and only the newest track
// asked for may start: both the hand-over to the chain and the play step check it. Event-loop
// thread only.
#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "app/src/core/clock.h"
#include "app/src/services/focus_music/tracks.h"
#include "app/src/services/focus_sound/audio_player.h"
#include "app/src/services/focus_sound/focus_sound.h"
#include "app/src/state/future.h"
#include "app/src/state/observable.h"
#include "app/src/state/provider.h"

namespace brimgorn {

class FocusAudio {
 public:
  virtual ~FocusAudio() = default;

  // The ambient and music volumes from now on, applied to the players there are.
  virtual state::Future<void> levels(double ambient, double music) = 0;
  // Loops the sound, or stops the ambient sound for none; the sound playing already goes on.
  virtual state::Future<void> ambient(std::optional<FocusSound> sound) = 0;
  // Loops the track once its file is there, or stops the music for none; the track playing
  // already goes on.
  virtual state::Future<void> music(std::optional<FocusTrack> track) = 0;
  // Plays the chime once.
  virtual state::Future<void> chime() = 0;
  // The track whose file music() waits for, or none; listeners hear each change.
  virtual std::optional<FocusTrack> preparing() const = 0;
  [[nodiscard]] virtual state::Listening listenPreparing(
      std::function<void(const std::optional<FocusTrack> &)> listener) = 0;
};

class SilentFocusAudio final : public FocusAudio {
 public:
  state::Future<void> levels(double, double) override { return state::Future<void>::ready(); }
  state::Future<void> ambient(std::optional<FocusSound>) override { return state::Future<void>::ready(); }
  state::Future<void> music(std::optional<FocusTrack>) override { return state::Future<void>::ready(); }
  state::Future<void> chime() override { return state::Future<void>::ready(); }
  std::optional<FocusTrack> preparing() const override { return std::nullopt; }
  state::Listening listenPreparing(std::function<void(const std::optional<FocusTrack> &)>) override { return {}; }
};

// The file of a track's loop, or none when it could not be made (FocusMusicCache::file).
using TrackFile = std::function<state::Future<std::optional<QString>>(FocusTrack)>;

class AudioFocusAudio final : public FocusAudio {
 public:
  struct Setup {
    MakeAudioPlayer makePlayer;
    TrackFile trackFile;
    Clock *clock = &Clock::system();
    // How long a chime holds the chain when its completion never comes.
    std::chrono::milliseconds chimeWait{2000};
  };

  explicit AudioFocusAudio(Setup setup);
  ~AudioFocusAudio() override;

  state::Future<void> levels(double ambient, double music) override;
  state::Future<void> ambient(std::optional<FocusSound> sound) override;
  state::Future<void> music(std::optional<FocusTrack> track) override;
  state::Future<void> chime() override;
  std::optional<FocusTrack> preparing() const override { return _preparing.value(); }
  state::Listening listenPreparing(std::function<void(const std::optional<FocusTrack> &)> listener) override {
    return _preparing.listen(std::move(listener));
  }

 private:
  // Appends the operation to the chain; its failure (thrown, or its future's) is logged.
  state::Future<void> then(std::function<state::Future<void>()> operation);
  AudioPlayer &player(std::unique_ptr<AudioPlayer> &slot);

  Setup _setup;
  std::unique_ptr<AudioPlayer> _ambientPlayer;
  std::unique_ptr<AudioPlayer> _musicPlayer;
  std::unique_ptr<AudioPlayer> _chimePlayer;
  std::optional<FocusSound> _ambientNow;
  std::optional<FocusTrack> _wanted;
  std::optional<FocusTrack> _musicNow;
  double _musicVolume = 0.7;
  double _ambientVolume = 0.5;
  state::Observable<std::optional<FocusTrack>> _preparing{std::nullopt};
  state::Future<void> _chain = state::Future<void>::ready();
  // Answers of the cache and queued operations that come after the service has gone find this
  // expired.
  std::shared_ptr<int> _life = std::make_shared<int>(0);
};

// The service of the running program: SilentFocusAudio when Qt runs headless (QT_QPA_PLATFORM
// "offscreen" or "minimal"), else AudioFocusAudio on Qt Multimedia players and a FocusMusicCache
// of its own.
std::shared_ptr<FocusAudio> makeFocusAudio();

// The container's focus audio: the composition root gives the service it made (makeFocusAudio);
// its own build, in a container without one, is silent.
extern const state::Provider<std::shared_ptr<FocusAudio>> focusAudioProvider;

}  // namespace brimgorn
