// The on/off switch of the world settings: a Switch that shows the value it is given and
// reports a flip to its callback (the owner then gives the new value); its track takes the
// palette's flame colour when on.
#pragma once

#include <functional>

#include "app/src/ui/theme/switch.h"

namespace brimgorn::theme {

class WorldSwitch : public Switch {
  Q_OBJECT

 public:
  WorldSwitch(bool value, std::function<void(bool)> onChanged, QWidget *parent = nullptr);

  void setValue(bool value) { setChecked(value); }
  bool value() const { return isChecked(); }
  void setOnChanged(std::function<void(bool)> onChanged) { _onChanged = std::move(onChanged); }

  QColor onTrackColor() const override;

 protected:
  void nextCheckState() override;

 private:
  std::function<void(bool)> _onChanged;
};

}  // namespace brimgorn::theme
