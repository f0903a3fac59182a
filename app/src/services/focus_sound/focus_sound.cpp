/*
 * Converts the user's sound, track and level choices to and from their stored form, and defines
 * the providers that hold them. Sounds and tracks share two templates that store a choice by its
 * name and look the name up again when reading. Levels are clamped both when set and when read, so
 * an out-of-range stored number cannot reach a listener.
 */
#include "app/src/services/focus_sound/focus_sound.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace brimgorn {
namespace {

// The outer optional says whether a text was stored, the inner one what it names. An unknown name
// such as "thunder" gives a filled outer optional holding none, while a number gives an empty
// outer one.
template <class Value>
std::optional<std::optional<Value>> decodeName(const QVariant &stored,
                                               std::optional<Value> (*named)(std::string_view)) {
  if (!stored.isValid() || stored.typeId() != QMetaType::QString) return std::nullopt;
  return named(stored.toString().toStdString());
}

template <class Value>
QVariant encodeName(const std::optional<Value> &value) {
  // None becomes an invalid QVariant, the form in which a choice has nothing to store.
  if (!value) return {};
  const std::string_view name = nameOf(*value);
  return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

}  // namespace

std::string_view nameOf(FocusSound sound) {
  switch (sound) {
    case FocusSound::rain:
      return "rain";
    case FocusSound::ocean:
      return "ocean";
    case FocusSound::fire:
      return "fire";
    // Leaves the switch for the final return, so each path returns a name.
    case FocusSound::brown:
      break;
  }
  return "brown";
}

std::optional<FocusSound> focusSoundNamed(std::string_view name) {
  for (FocusSound sound : focusSounds) {
    // The match is exact and case-sensitive: "rain" is found, "focus_rain" is not.
    if (nameOf(sound) == name) return sound;
  }
  return std::nullopt;
}

QString assetName(FocusSound sound) {
  const std::string_view name = nameOf(sound);
  return QStringLiteral("focus_") + QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

std::optional<std::optional<FocusSound>> FocusSoundChoice::decode(const QVariant &stored) const {
  return decodeName<FocusSound>(stored, focusSoundNamed);
}
QVariant FocusSoundChoice::encode(const std::optional<FocusSound> &value) const { return encodeName(value); }

std::optional<std::optional<FocusTrack>> FocusTrackChoice::decode(const QVariant &stored) const {
  return decodeName<FocusTrack>(stored, focusTrackNamed);
}
QVariant FocusTrackChoice::encode(const std::optional<FocusTrack> &value) const { return encodeName(value); }

void LocalLevel::set(double level) { StoredPreference::set(std::clamp(level, 0.0, 1.0)); }

std::optional<double> LocalLevel::decode(const QVariant &stored) const {
  bool ok = false;
  const double level = stored.toDouble(&ok);
  // The finite check must come before the clamp, which would turn infinity into 1 and let NaN
  // through. A stored 1.7 reads as 1, and "loud" as nothing stored.
  if (!stored.isValid() || !ok || !std::isfinite(level)) return std::nullopt;
  return std::clamp(level, 0.0, 1.0);
}

const state::NotifierProvider<FocusSoundChoice> focusSoundProvider([] { return std::make_shared<FocusSoundChoice>(); });
const state::NotifierProvider<FocusTrackChoice> focusTrackProvider([] { return std::make_shared<FocusTrackChoice>(); });
const state::NotifierProvider<LocalLevel> focusAmbientLevelProvider([] {
  return std::make_shared<LocalLevel>(QStringLiteral("brimgorn.focus.ambient_level"), 0.5);
});
const state::NotifierProvider<LocalLevel> focusMusicLevelProvider([] {
  return std::make_shared<LocalLevel>(QStringLiteral("brimgorn.focus.music_level"), 0.7);
});
const state::NotifierProvider<LocalFlag> focusChimeProvider([] {
  return std::make_shared<LocalFlag>(QStringLiteral("brimgorn.focus.chime"), true);
});

}  // namespace brimgorn
