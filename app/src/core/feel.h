// The two comfort settings of this device: haptic feedback and reduced motion, each a
// LocalFlag. Desktops have no haptic hardware, so the feedback plays through a player that does
// nothing unless one is installed; the setting is still kept. The kit reads the reduce-motion flag
// for as long as the shell has it follow the flag (kit::motion::follow).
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

// Plays `kind` unless haptics are off in the state container above `view`; a view outside any
// container always plays.
void haptic(const QWidget *view, Haptic kind);
// The same for code that holds the container (or none: then it always plays).
void hapticWith(state::Container *container, Haptic kind);

// What plays the feedback; null restores the default, which does nothing.
void setHapticPlayer(std::function<void(Haptic)> player);

}  // namespace feel
}  // namespace brimgorn
