/*
 * Creates the shared notifier behind soundOnProvider, which holds the sound flag.
 */
#include "app/src/world/sound_on.h"

namespace brimgorn {

const state::NotifierProvider<SoundOnNotifier> soundOnProvider([] { return std::make_shared<SoundOnNotifier>(); });

}  // namespace brimgorn
