// LocalFlag: one on/off setting of this device, kept in the preferences under its key with a
// default (see StoredPreference for when the stored value arrives); LocalMinutes the same for a
// number of minutes (a minute of day, a length). Screens declare one provider per setting:
//
//   const state::NotifierProvider<LocalFlag> soundOnProvider(
//       [] { return std::make_shared<LocalFlag>("brimgorn.vevara.sound", true); });
#pragma once

#include "app/src/core/stored_preference.h"

namespace brimgorn {

class LocalFlag : public StoredPreference<bool> {
 public:
  LocalFlag(QString key, bool defaultValue) : StoredPreference(std::move(key), defaultValue) {}

  bool defaultValue() const { return fallback(); }

  // Booleans as this or another build stored them; any other text reads as nothing stored.
  static std::optional<bool> read(const QVariant &stored);

 protected:
  std::optional<bool> decode(const QVariant &stored) const override { return read(stored); }
  QVariant encode(const bool &value) const override { return value; }
};

class LocalMinutes : public StoredPreference<int> {
 public:
  LocalMinutes(QString key, int defaultValue) : StoredPreference(std::move(key), defaultValue) {}

  // An integer, also as text; anything else reads as nothing stored.
  static std::optional<int> read(const QVariant &stored);

 protected:
  std::optional<int> decode(const QVariant &stored) const override { return read(stored); }
  QVariant encode(const int &value) const override { return value; }
};

}  // namespace brimgorn
