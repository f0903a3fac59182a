// What the user chose to hear while focusing, kept in the device's preferences: the ambient
// sound ("brimgorn.focus.sound", none until chosen), the music track ("brimgorn.focus.music"),
// their two levels and the chime switch. Choosing none removes the key. A value stored earlier
// arrives on the next turn of the event loop; a choice or level set before then wins over it
// (StoredPreference). Event-loop thread only.
#pragma once

#include <QString>

#include <array>
#include <optional>
#include <string_view>

#include "app/src/core/local_flag.h"
#include "app/src/core/stored_preference.h"
#include "app/src/services/focus_music/tracks.h"
#include "app/src/state/provider.h"

namespace brimgorn {

enum class FocusSound { rain, ocean, fire, brown };

inline constexpr std::array focusSounds{FocusSound::rain, FocusSound::ocean, FocusSound::fire, FocusSound::brown};

// The member's name ("rain"): what the preferences hold.
std::string_view nameOf(FocusSound sound);
std::optional<FocusSound> focusSoundNamed(std::string_view name);
// "focus_rain": the asset played is "sound/" + this + ".wav".
QString assetName(FocusSound sound);

// The chosen ambient sound, none for no sound.
class FocusSoundChoice : public StoredPreference<std::optional<FocusSound>> {
 public:
  FocusSoundChoice() : StoredPreference(QStringLiteral("brimgorn.focus.sound"), std::nullopt) {}

 protected:
  // A name that no sound has reads as none.
  std::optional<std::optional<FocusSound>> decode(const QVariant &stored) const override;
  QVariant encode(const std::optional<FocusSound> &value) const override;
};

// The chosen music track, none for no music.
class FocusTrackChoice : public StoredPreference<std::optional<FocusTrack>> {
 public:
  FocusTrackChoice() : StoredPreference(QStringLiteral("brimgorn.focus.music"), std::nullopt) {}

 protected:
  std::optional<std::optional<FocusTrack>> decode(const QVariant &stored) const override;
  QVariant encode(const std::optional<FocusTrack> &value) const override;
};

// A volume level, always within 0 … 1: set and a stored value are clamped.
class LocalLevel : public StoredPreference<double> {
 public:
  LocalLevel(QString key, double defaultValue) : StoredPreference(std::move(key), defaultValue) {}

  void set(double level);

 protected:
  // A finite real, also as text (an INI file reads back text); anything else is nothing stored.
  std::optional<double> decode(const QVariant &stored) const override;
  QVariant encode(const double &value) const override { return value; }
};

extern const state::NotifierProvider<FocusSoundChoice> focusSoundProvider;
extern const state::NotifierProvider<FocusTrackChoice> focusTrackProvider;
// "brimgorn.focus.ambient_level", 0.5 until stored.
extern const state::NotifierProvider<LocalLevel> focusAmbientLevelProvider;
// "brimgorn.focus.music_level", 0.7 until stored.
extern const state::NotifierProvider<LocalLevel> focusMusicLevelProvider;
// "brimgorn.focus.chime", on until stored.
extern const state::NotifierProvider<LocalFlag> focusChimeProvider;

}  // namespace brimgorn
