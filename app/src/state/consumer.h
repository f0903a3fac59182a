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

}  // namespace brimgorn::state
