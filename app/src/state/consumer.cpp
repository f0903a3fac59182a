#include "app/src/state/consumer.h"

namespace brimgorn::state {
namespace {

class ViewElement final : public detail::Element {
 public:
  ViewElement(Container &container, std::function<void(Ref)> build)
      : Element(container, false), _build(std::move(build)) {}
  Element &base() { return *this; }

 protected:
  void rebuild(Ref ref) override { _build(ref); }
  bool eager() const override { return true; }

 private:
  std::function<void(Ref)> _build;
};

}  // namespace

Consumer::Consumer(Container &container, std::function<void(Ref)> build)
    : _container(&container), _life(detail::Access::life(container)) {
  auto &element = detail::Access::single<ViewElement>(
      container, this, [&] { return std::make_unique<ViewElement>(container, std::move(build)); });
  _element = &element;
  try {
    element.ensureFresh();
  } catch (...) {
    detail::Access::dispose(container, _element);
    throw;
  }
}

Consumer::~Consumer() {
  if (_life.expired()) return;
  detail::Access::dispose(*_container, _element);
}

}  // namespace brimgorn::state
