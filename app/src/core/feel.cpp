#include "app/src/core/feel.h"

#include <QWidget>

#include <utility>

namespace brimgorn::feel {
namespace {

std::function<void(Haptic)> &player() {
  static std::function<void(Haptic)> current;
  return current;
}

}  // namespace

const state::NotifierProvider<LocalFlag> hapticsOnProvider([] {
  return std::make_shared<LocalFlag>(QStringLiteral("brimgorn.feel.haptics"), true);
});
const state::NotifierProvider<LocalFlag> reduceMotionProvider([] {
  return std::make_shared<LocalFlag>(QStringLiteral("brimgorn.feel.reduce_motion"), false);
});

void haptic(const QWidget *view, Haptic kind) { hapticWith(state::Container::of(view), kind); }

void hapticWith(state::Container *container, Haptic kind) {
  if (container && !container->read(hapticsOnProvider)) return;
  if (player()) player()(kind);
}

void setHapticPlayer(std::function<void(Haptic)> next) { player() = std::move(next); }

}  // namespace brimgorn::feel
