// How a widget follows providers: a Consumer runs its build at once and again, on the event
// loop, whenever something the build watched changes (selections permitting), until the
// Consumer is destroyed. A widget keeps one as a member and updates itself inside the build.
#pragma once

#include <functional>
#include <memory>

#include "app/src/state/container.h"

namespace brimgorn::state {

class Consumer {
 public:
  Consumer(Container &container, std::function<void(Ref)> build);
  ~Consumer();
  Consumer(const Consumer &) = delete;
  Consumer &operator=(const Consumer &) = delete;

  Container &container() const { return *_container; }

 private:
  Container *_container;
  std::weak_ptr<int> _life;
  detail::Element *_element;
};

// Keeps `consumer` building on the container `view` lies under, made again only when that
// container changes (the view moved under another one); nothing while it lies under none.
void follow(const QObject *view, Container *&current, std::unique_ptr<Consumer> &consumer,
            std::function<void(Ref)> build);

}  // namespace brimgorn::state
