#include "app/src/ui/tasks/row/pane_follow.h"

#include <QEvent>
#include <QWidget>

namespace brimgorn::tasks {

PaneFollower::PaneFollower(QWidget *row, Build build, std::function<void()> retranslate)
    : QObject(row), _row(row), _build(std::move(build)), _retranslate(std::move(retranslate)) {
  setObjectName(QStringLiteral("pane-follower"));
  // Installed before the follower's own filter, so it runs after it: on a Show the follower has
  // found its container (and built, when that is new) before the slot is compared.
  row->installEventFilter(this);
  follow();
}

// Its build reads this object: the follower goes first.
PaneFollower::~PaneFollower() { delete _follower; }

void PaneFollower::follow() {
  delete _follower;
  _follower = state::follow(
      _row,
      [this](state::Ref ref) {
        _slot = desktop::WidePane::detailOf(_row);
        _build(ref, _slot);
      },
      _retranslate);
}

bool PaneFollower::eventFilter(QObject *watched, QEvent *event) {
  // Moved into another pane, the row shows again: a new slot under the same container builds
  // nowhere else.
  if (watched == _row && event->type() == QEvent::Show && _follower && _follower->container() != nullptr &&
      desktop::WidePane::detailOf(_row) != _slot) {
    follow();
  }
  return QObject::eventFilter(watched, event);
}

PaneFollower *followInPane(QWidget *row, PaneFollower::Build build, std::function<void()> retranslate) {
  return new PaneFollower(row, std::move(build), std::move(retranslate));
}

}  // namespace brimgorn::tasks
