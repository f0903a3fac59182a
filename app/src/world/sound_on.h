// The world sound flag, a preference of this device: unknown until "brimgorn.vevara.sound" is
// read, then its value (on when missing or unreadable). No world music plays in this build, so
// turning it off has nothing to stop. Event-loop thread only.
#pragma once

#include <QVariant>

#include <optional>

#include "app/src/core/local_flag.h"
#include "app/src/core/stored_preference.h"
#include "app/src/state/provider.h"

namespace brimgorn {

class SoundOnNotifier : public StoredPreference<std::optional<bool>> {
 public:
  SoundOnNotifier() : StoredPreference(QStringLiteral("brimgorn.vevara.sound"), std::nullopt) {}
  void set(bool on) { StoredPreference::set(on); }

 protected:
  std::optional<std::optional<bool>> decode(const QVariant &stored) const override {
    return std::optional<bool>(LocalFlag::read(stored).value_or(true));
  }
  QVariant encode(const std::optional<bool> &value) const override { return value.value_or(true); }
};
extern const state::NotifierProvider<SoundOnNotifier> soundOnProvider;

}  // namespace brimgorn
