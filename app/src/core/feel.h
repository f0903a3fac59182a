// The two comfort settings of this device: haptic feedback and reduced motion, each a
// LocalFlag. Desktops have no haptic hardware, so the feedback plays through the container's
// player (hapticPlayerProvider), which does nothing unless overridden; the setting is still kept. The kit's motion
// follows the reduce-motion flag of the container its views lie under (kit::motion::motionProvider).
// Event-loop thread only.
#pragma once

#include <functional>

#include "app/src/core/local_flag.h"
#include "app/src/state/container.h"

class QWidget;

namespace brimgorn {

enum class Haptic { selection, light, medium };

namespace feel {

extern const state::NotifierProvider<LocalFlag> hapticsOnProvider;     // "brimgorn.feel.haptics", true
extern const state::NotifierProvider<LocalFlag> reduceMotionProvider;  // "brimgorn.feel.reduce_motion", false

// What plays the feedback: its own build gives an empty player, which plays nothing.
using HapticPlayer = std::function<void(Haptic)>;
extern const state::Provider<HapticPlayer> hapticPlayerProvider;

// Plays `kind` through the player of the state container above `view` unless haptics are off
// there; a view outside any container has no player, so nothing plays.
void haptic(const QWidget *view, Haptic kind);
// The same for code that holds the container (or none).
void hapticWith(state::Container *container, Haptic kind);

}  // namespace feel
}  // namespace brimgorn
