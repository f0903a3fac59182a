// What the desktop pieces read of the world: the scenes' pictures by name (app/src/ui/backgrounds.h)
// and, from the world's base library, the on flag, the light balance, the current day and the
// world's clock.
#pragma once

#include "app/src/ui/backgrounds.h"  // Scene, scene::band
#include "app/src/ui/theme/lantern.h"
#include "app/src/world/dev_tools.h"
#include "app/src/world/state.h"
