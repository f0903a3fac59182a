// The kit's animation switch. Animations take their full length while motion is on and none
// while it is off (screen tests, and users who ask for less motion).
#pragma once

namespace brimgorn::kit::motion {

// The length to animate something whose normal length is `ms`.
int duration(int ms);
void setEnabled(bool on);
bool enabled();

}  // namespace brimgorn::kit::motion
