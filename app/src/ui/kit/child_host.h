// A view that shows one child filling it: the shape of the hosts that sit around the app shell
// (lock gate, schedulers) and add behaviour without drawing anything of their own.
#pragma once

#include <QWidget>

namespace brimgorn::kit {

class ChildHost : public QWidget {
  Q_OBJECT

 public:
  // The host owns `child`.
  explicit ChildHost(QWidget *child, QWidget *parent = nullptr);

  QWidget *child() const { return _child; }

 private:
  QWidget *_child;
};

}  // namespace brimgorn::kit
