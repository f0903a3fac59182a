// The out-of-light sheet: the answer to a tap on fog once the light is spent. It says the fog will
// wait and offers to add a task (closing with true) or to rest by the fire (closing with false;
// dragging the sheet away counts as resting). Event-loop thread only.
//
// Keys: the content "out-of-light", its fire "out-of-light-fire" (the atlas's "campfire_0" once the
// world art is loaded, a drawn flame before), "out-of-light-add" and "out-of-light-rest".
#pragma once

#include <QWidget>

#include <memory>

#include "app/src/state/future.h"

class QLabel;
class QPushButton;

namespace brimgorn {
struct WorldAssets;
}  // namespace brimgorn

namespace brimgorn::world {

class OutOfLightSheet : public QWidget {
  Q_OBJECT

 public:
  // `art`: the loaded world art, or null while it is not.
  explicit OutOfLightSheet(std::shared_ptr<const WorldAssets> art, QWidget *parent = nullptr);

 private:
  void retranslate();
  // Closes the sheet it lies in with the answer.
  void answer(bool addTask);

  QLabel *_fallbackFire = nullptr;
  QLabel *_title;
  QLabel *_body;
  QPushButton *_add;
  QPushButton *_rest;
};

// Opens the sheet over the window of `context` (at most 85 % of its height) and settles once it
// is closed; when it closes with Add a task and `context` still exists, opens quick add
// (quick_add_sheet::showQuickAdd) and settles once that is closed too.
state::Future<void> showOutOfLight(QWidget *context);

}  // namespace brimgorn::world
