// The brightness the app's theme mode sets, for the views that draw in the app's theme (the
// shell's frame and the lock screen above it). Event-loop thread only, like the providers.
#pragma once

#include <optional>

#include "app/src/core/providers.h"
#include "app/src/ui/theme/lantern.h"

namespace brimgorn {

// Light or dark as chosen; nothing for "system", which follows the desktop's appearance.
inline std::optional<theme::Brightness> fixedBrightness(providers::ThemeMode mode) {
  switch (mode) {
    case providers::ThemeMode::light:
      return theme::Brightness::light;
    case providers::ThemeMode::dark:
      return theme::Brightness::dark;
    case providers::ThemeMode::system:
      break;
  }
  return std::nullopt;
}

}  // namespace brimgorn
