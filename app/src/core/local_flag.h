// LocalFlag: one on/off setting of this device, kept in the preferences under its key with a
// default (see StoredPreference for when the stored value arrives). Screens declare one
// provider per setting:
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

 protected:
  // Booleans as this or another build stored them; any other text reads as nothing stored.
  std::optional<bool> decode(const QVariant &stored) const override;
  QVariant encode(const bool &value) const override { return value; }
};

}  // namespace brimgorn
