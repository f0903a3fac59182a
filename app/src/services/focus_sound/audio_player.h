// The audio player the focus sounds play on: the operations of the platform's player, one player
// per sound. Sources are our own WAV files (PCM, mono, 16 bits, 22050 Hz, the 44-byte header
// synth::wav writes): an application asset by its path below ":/", or a file. Every operation
// may throw, and the focus audio's chain logs and carries on. Event-loop thread only.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>

#include "app/src/state/observable.h"

namespace brimgorn {

// How a player's sound meets the rest of the device's audio. On Linux both contexts play on the
// default output, mixed with everything else; the player still keeps the one applied last.
struct AudioContext {
  bool mixesWithOthers;
  bool obeysSilentSwitch;
  bool keepsAwake;

  bool operator==(const AudioContext &) const = default;
};

// The context of a sound the user chose: mixes, ignores the silent switch, keeps the device awake.
AudioContext chosenFocusContext();
// The context of a chime alone: ordinary audio focus, obeys the silent switch, lets the device sleep.
AudioContext quietFocusContext();

// A source that is not one of our WAV files, or that cannot be read.
class UnsupportedSound : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// No audio output to play on (no sound server, no device).
class AudioOutputMissing : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class AudioPlayer {
 public:
  virtual ~AudioPlayer() = default;

  virtual void setAudioContext(const AudioContext &context) = 0;
  // From now on a source plays on from its start when it ends, until stop.
  virtual void setReleaseModeLoop() = 0;
  // 0 … 1, linear in amplitude; applies at once to what plays.
  virtual void setVolume(double volume) = 0;
  // An asset by its path below ":/" ("sound/focus_rain.wav").
  virtual void playAsset(const QString &path) = 0;
  virtual void playFile(const QString &path) = 0;
  virtual void stop() = 0;
  // Called each time a source that does not loop has played to its end.
  [[nodiscard]] virtual state::Listening onCompleted(std::function<void()> listener) = 0;
};

using MakeAudioPlayer = std::function<std::unique_ptr<AudioPlayer>()>;

}  // namespace brimgorn
