/*
 * Runs a view's build as an eager element of the container's graph, made and first built in the
 * Consumer's constructor and disposed of in its destructor.
 */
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
    // A constructor that throws gets no destructor call, so the element is removed here.
    detail::Access::dispose(container, _element);
    throw;
  }
}

Consumer::~Consumer() {
  // Once the container is gone, _container and _element dangle.
  if (_life.expired()) return;
  detail::Access::dispose(*_container, _element);
}

void follow(const QObject *view, Container *&current, std::unique_ptr<Consumer> &consumer,
            std::function<void(Ref)> build) {
  Container *container = Container::of(view);
  // Without a container above the view, an existing consumer is kept as it is.
  if (!container || (consumer && container == current)) return;
  current = container;
  consumer = std::make_unique<Consumer>(*container, std::move(build));
}

}  // namespace brimgorn::state
