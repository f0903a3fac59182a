// How a row that opens tasks follows its providers, its language and theme, and the detail slot
// of the wide pane it lies in (the task row, the agenda's occurrence row): state::follow, whose
// build is also given that slot. A row shown again in a pane of another slot under the same
// container is followed anew, so that it watches that slot's selection. Event-loop thread only.
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

#include "app/src/state/follow.h"
#include "app/src/ui/desktop/wide.h"

class QWidget;

namespace brimgorn::tasks {

class PaneFollower : public QObject {
 public:
  using Build = std::function<void(state::Ref, std::optional<desktop::DetailSlot>)>;

  PaneFollower(QWidget *row, Build build, std::function<void()> retranslate);
  ~PaneFollower() override;

  // The container the row follows; null before it lies under one.
  state::Container *container() const { return _follower ? _follower->container() : nullptr; }

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void follow();

  QWidget *_row;
  Build _build;
  std::function<void()> _retranslate;
  std::optional<desktop::DetailSlot> _slot;  // the one the last build was given
  QPointer<state::Follower> _follower;
};

// Ends a row's constructor, as state::follow ends a widget's; the follower is the row's child.
PaneFollower *followInPane(QWidget *row, PaneFollower::Build build, std::function<void()> retranslate);

}  // namespace brimgorn::tasks
