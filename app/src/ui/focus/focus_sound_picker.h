// The focus sound picker: the music tracks and the ambient sounds as choice chips; in full (in
// the sound bar's sheet) also the two level sliders; both forms end with the chime switch. It only
// reads and sets the settings of app/src/services/focus_sound (the focus page plays what they
// choose), and follows the providers, the language and the theme in place. Event-loop thread only.
//
// Keys: the picker "focus-sound-picker", its title "focus-sound-title", the section labels
// "focus-sound-music-label" and "focus-sound-background-label", the chips "focus-music-<name>"
// and "focus-sound-<name>" ("null" for no choice), the level sliders "focus-sound-music-level"
// and "focus-sound-ambient-level", the chime switch "focus-sound-chime". A music chip whose
// track's file is being made has the property "preparing" set and shows a small spinner.
#pragma once

#include <QString>
#include <QWidget>

#include <array>
#include <optional>

#include "app/l10n/texts/focus.h"
#include "app/src/services/focus_sound/focus_audio.h"
#include "app/src/services/focus_sound/focus_sound.h"
#include "app/src/state/observable.h"

class QLabel;
class QSlider;
class QTimer;

namespace brimgorn {

namespace kit {
class Chip;
}
namespace theme {
class Switch;
}

namespace focus {

// The display name of a track or a sound in the texts' language.
QString trackName(const l10n::FocusTexts &texts, FocusTrack track);
QString soundName(const l10n::FocusTexts &texts, FocusSound sound);

class FocusSoundPicker : public QWidget {
  Q_OBJECT

 public:
  explicit FocusSoundPicker(bool full, QWidget *parent = nullptr);
  ~FocusSoundPicker() override;

 private:
  void showPreparing(std::optional<FocusTrack> track);
  void spin();

  bool _full;
  QLabel *_title;
  QLabel *_musicLabel;
  QLabel *_backgroundLabel;
  std::array<kit::Chip *, 1 + focusTracks.size()> _musicChips{};
  std::array<kit::Chip *, 1 + focusSounds.size()> _soundChips{};
  QLabel *_musicLevelLabel = nullptr;
  QSlider *_musicLevel = nullptr;
  QLabel *_ambientLevelLabel = nullptr;
  QSlider *_ambientLevel = nullptr;
  QLabel *_chimeLabel;
  theme::Switch *_chime;
  QTimer *_spinner;
  int _spinAngle = 0;
  std::optional<FocusTrack> _preparing;
  std::shared_ptr<FocusAudio> _audio;
  state::Listening _preparingListening;
};

}  // namespace focus
}  // namespace brimgorn
