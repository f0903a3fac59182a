/*
 * Plays haptics through the player held by a state container, provided the local haptics flag is
 * on, and defines the flag for reduced motion beside it.
 */
#include "app/src/core/feel.h"

#include <QWidget>

#include <utility>

namespace brimgorn::feel {

const state::Provider<HapticPlayer> hapticPlayerProvider([](state::Ref) { return HapticPlayer(); });
const state::NotifierProvider<LocalFlag> hapticsOnProvider([] {
  return std::make_shared<LocalFlag>(QStringLiteral("brimgorn.feel.haptics"), true);
});
const state::NotifierProvider<LocalFlag> reduceMotionProvider([] {
  return std::make_shared<LocalFlag>(QStringLiteral("brimgorn.feel.reduce_motion"), false);
});

void haptic(const QWidget *view, Haptic kind) { hapticWith(state::Container::of(view), kind); }

void hapticWith(state::Container *container, Haptic kind) {
  // Without a container nothing plays, and the flag is checked before the player is fetched.
  if (!container || !container->read(hapticsOnProvider)) return;
  if (const HapticPlayer player = container->read(hapticPlayerProvider)) player(kind);
}

}  // namespace brimgorn::feel
