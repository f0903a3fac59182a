// What the window shows while the store opens at start: the lamplighter searching, "Opening your
// data…", and a word on the keyring, whose password prompt (a new keyring's on a first start) is
// the one wait a user can end. It replaces an empty window for as long as the keyring waits.
// English or Vietnamese by the view's locale. Keys: "opening" with the panel's "state-title" and
// "state-message".
#pragma once

#include "app/src/ui/kit/state_panel.h"

namespace brimgorn::shell {

class OpeningPage : public kit::StatePanel {
  Q_OBJECT

 public:
  explicit OpeningPage(QWidget *parent = nullptr);
};

}  // namespace brimgorn::shell
