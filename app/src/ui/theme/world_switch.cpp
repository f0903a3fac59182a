/*
 * A click ends in nextCheckState, which asks the callback for the opposite value and leaves the
 * checked state for the owner to set.
 */
#include "app/src/ui/theme/world_switch.h"

#include "app/src/ui/theme/lantern.h"

namespace brimgorn::theme {

WorldSwitch::WorldSwitch(bool value, std::function<void(bool)> onChanged, QWidget *parent)
    : Switch(parent), _onChanged(std::move(onChanged)) {
  setChecked(value);
}

QColor WorldSwitch::onTrackColor() const { return LanternContext::lantern(this).glow; }

void WorldSwitch::nextCheckState() {
  if (_onChanged) _onChanged(!isChecked());
}

}  // namespace brimgorn::theme
