// What pages learn from the scene drawn behind them. A scene that draws ground along the bottom
// of a page publishes the ground's height on the widget it wraps (the dynamic property
// SceneGround::kInset, an int); content in front pads its bottom by it.
#pragma once

class QWidget;

namespace brimgorn::ui {

struct SceneGround {
  static constexpr const char *kInset = "sceneGroundInset";
  // The inset published by the nearest enclosing scene, 0 when there is none.
  static int bottomOf(const QWidget *view);
};

}  // namespace brimgorn::ui
