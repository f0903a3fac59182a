// What the desktop pieces read of the world: the scenes' pictures by name, and (from the world's
// base library) the on flag, the light balance, the current day and the world's clock.
#pragma once

#include <QDateTime>
#include <QString>

#include "app/src/ui/backgrounds.h"  // Scene
#include "app/src/ui/theme/lantern.h"
#include "app/src/world/dev_tools.h"
#include "app/src/world/state.h"

namespace brimgorn {

namespace scene {

// "camp", "lake", "forest"; empty for none.
QString name(Scene scene);
// The band picture: "band_" + name + "_night" in the dark theme or "_dawn" in the light one;
// empty for none.
QString band(Scene scene, theme::Brightness brightness);
// The wide sky picture: "wide_" + name + "_night" or "_dawn"; empty for none.
QString wide(Scene scene, theme::Brightness brightness);

}  // namespace scene

}  // namespace brimgorn
