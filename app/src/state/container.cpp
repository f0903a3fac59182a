/*
 * Keeps a graph of elements joined by edges and recomputes them when something they watch changes.
 * A change marks its watchers dirty; those that are eager or watched themselves wait in _pending
 * for one queued flush(), which rebuilds the shallowest first and then disposes of auto-dispose
 * elements left without watchers. ensureFresh() rebuilds a dirty element on the spot, without
 * waiting for the flush. An edge sits in the lists of both its ends, and its removed flag tells a
 * walk over copied lists to skip it.
 */
#include "app/src/state/container.h"

#include <QMetaObject>
#include <QThread>
#include <QVariant>
#include <QtGlobal>

#include <exception>

#include "app/src/state/unhandled.h"

namespace brimgorn::state {
namespace {

constexpr const char *kContainerProperty = "brimgorn.state.container";

void erase(std::vector<detail::Element *> &list, detail::Element *element) {
  list.erase(std::remove(list.begin(), list.end(), element), list.end());
}

void eraseEdge(std::vector<std::shared_ptr<detail::Edge>> &list, const detail::Edge *edge) {
  list.erase(std::remove_if(list.begin(), list.end(), [edge](const auto &e) { return e.get() == edge; }), list.end());
}

}  // namespace

namespace detail {

void Element::ensureFresh() {
  // Reached from inside its own build only through a cycle of watches.
  if (_computing) throw std::logic_error("a provider depends on itself");
  if (!_dirty) return;
  if (_disposed) throw std::logic_error("a provider was read after it was disposed");
  _computing = true;
  // Cleared before the build, so that an invalidateSelf() during it is not lost but marks the
  // element for another round.
  _dirty = false;
  erase(_container._pending, this);

  // The previous build's clean-up runs first; its Ref stops working.
  runDisposers();
  if (_ref) _ref->element = nullptr;
  _ref = std::make_shared<RefState>(RefState{this, &_container});
  auto previous = std::move(_watching);
  _watching.clear();

  std::exception_ptr failure;
  try {
    rebuild(Access::ref(_ref));
  } catch (...) {
    failure = std::current_exception();
  }
  _computing = false;

  // Dependencies not taken up again are dropped only now, so that a target watched by both
  // builds is never left without watchers in between.
  for (const auto &edge : previous) _container.removeEdge(edge);
  // One more than the deepest target: watching depths 0 and 2 gives 3, watching nothing gives 0.
  // flush() orders its work by this.
  _depth = 0;
  for (const auto &edge : _watching) _depth = std::max(_depth, edge->target->_depth + 1);
  // Rethrown only after edges and depth are settled, so a failed build stays linked to what it
  // watched and a change there makes it run again.
  if (failure) std::rethrow_exception(failure);
}

void Element::markDirty() {
  if (_dirty || _disposed) return;
  _dirty = true;
  // A lazy element that nobody watches is only flagged; it recomputes at its next ensureFresh().
  if (eager() || hasWatchers()) _container.schedule(this);
}

void Element::changed() {
  if (_disposed) return;
  // Copies: a listener may subscribe or cancel while we go through them.
  auto watchers = _watchers;
  for (const auto &edge : watchers) {
    // An earlier listener in this same walk may have removed the edge; the copied pointer keeps it
    // alive but it must not fire.
    if (edge->removed) continue;
    if (edge->matters && !edge->matters()) continue;
    // Dependent elements are only marked and rebuild later; plain listeners are called right away.
    if (edge->dependent) {
      edge->dependent->markDirty();
    } else if (edge->notify) {
      edge->notify();
    }
  }
}

void Element::runDisposers() {
  // Moved out first, so that each callback runs once and one that registers another does not
  // change the list being walked.
  auto disposers = std::move(_disposers);
  _disposers.clear();
  for (auto &disposer : disposers) disposer();
}

std::shared_ptr<Edge> Access::connect(Element *dependent, Element &target, std::function<bool()> matters,
                                      std::function<void()> notify) {
  auto edge = std::make_shared<Edge>();
  edge->dependent = dependent;
  edge->target = &target;
  edge->matters = std::move(matters);
  edge->notify = std::move(notify);
  target._watchers.push_back(edge);
  // A plain listener has no dependent, so its edge is kept in the target's list alone.
  if (dependent) dependent->_watching.push_back(edge);
  return edge;
}

}  // namespace detail

Subscription &Subscription::operator=(Subscription &&other) noexcept {
  if (this != &other) {
    cancel();
    _life = std::move(other._life);
    _container = other._container;
    _edge = std::move(other._edge);
    other._container = nullptr;
  }
  return *this;
}

void Subscription::cancel() {
  auto edge = _edge.lock();
  _edge.reset();
  // _life is checked before _container is touched, since the container may have been destroyed
  // first. A second cancel() finds no edge and does nothing.
  if (!edge || _life.expired()) return;
  _container->removeEdge(edge);
}

bool Subscription::active() const {
  auto edge = _edge.lock();
  return edge && !edge->removed && !_life.expired();
}

void Ref::invalidateSelf() const { self().markDirty(); }

void Ref::onDispose(std::function<void()> callback) const { self()._disposers.push_back(std::move(callback)); }

Container &Ref::container() const {
  if (!mounted()) throw std::logic_error("a provider was used after it was disposed");
  return *_state->container;
}

detail::Element &Ref::self() const {
  if (!mounted()) throw std::logic_error("a provider was used after it was disposed");
  return *_state->element;
}

Container::Container(std::vector<Override> overrides) {
  // When two overrides name the same origin, the later one wins.
  for (const Override &override : overrides) _overrides[override.origin()] = detail::Access::build(override);
}

Container::~Container() {
  // From here on schedule() and maybeDispose() post no more flushes, and subscriptions and
  // consumers see the expired _life and leave the container alone.
  _destroying = true;
  _life.reset();
  for (QObject *root : _attached) root->setProperty(kContainerProperty, QVariant());
  // Everything is cut loose before any clean-up runs, so that no clean-up (or a load it
  // breaks off) can reach a listener or a neighbour that is half gone.
  std::vector<detail::Element *> all;
  for (auto &[origin, slot] : _slots) slot->collect(all);
  for (detail::Element *element : all) {
    element->_disposed = true;
    if (element->_ref) element->_ref->element = nullptr;
    for (const auto &edge : element->_watchers) edge->removed = true;
  }
  for (detail::Element *element : all) {
    element->runDisposers();
    element->teardown();
  }
  // Last, because the loops above use raw pointers collected from the slots.
  _slots.clear();
}

void Container::setOverride(Override override) {
  _overrides[override.origin()] = detail::Access::build(override);
  // Elements that already exist recompute with the new override: watched or eager ones in the next
  // flush, others when next read.
  for (detail::Element *element : elementsOf(override.origin())) element->markDirty();
}

void Container::attach(QObject *root) {
  root->setProperty(kContainerProperty, QVariant::fromValue(static_cast<void *>(this)));
  _attached.push_back(root);
  // Drops a root that dies before the container, so the destructor does not touch it. With
  // _context as receiver, the connection ends with the container.
  QObject::connect(root, &QObject::destroyed, &_context, [this, root] {
    _attached.erase(std::remove(_attached.begin(), _attached.end(), root), _attached.end());
  });
}

Container *Container::of(const QObject *object) {
  // Starts at the object itself, so the nearest attached ancestor wins over an outer one.
  for (; object; object = object->parent()) {
    QVariant value = object->property(kContainerProperty);
    if (value.isValid()) return static_cast<Container *>(value.value<void *>());
  }
  return nullptr;
}

void Container::flush() {
  // Reset first, so that work scheduled during this flush can post another one.
  _scheduled = false;
  // Shallow elements first: by the time an element recomputes, everything it watches is fresh.
  while (!_pending.empty()) {
    // Searched anew each round, because a rebuild can add pending elements and change depths.
    // Pending depths 2, 0 and 1 run as 0, 1, 2.
    auto next = std::min_element(_pending.begin(), _pending.end(),
                                 [](detail::Element *a, detail::Element *b) { return a->_depth < b->_depth; });
    detail::Element *element = *next;
    _pending.erase(next);
    try {
      element->ensureFresh();
    } catch (...) {
      // Nothing may escape into the event loop; a failing view build is a bug to see in the log.
      reportUnhandled({std::current_exception(), "state: a recompute failed", {}});
    }
  }
  while (!_candidates.empty()) {
    detail::Element *element = _candidates.back();
    _candidates.pop_back();
    // Checked again, as the element may have gained a watcher since it was queued. Disposing of it
    // can add its own targets to _candidates, so a whole unwatched chain goes in this loop.
    if (!element->hasWatchers() && !element->_disposed) dispose(element);
  }
}

std::shared_ptr<const void> Container::overrideFor(const void *origin) const {
  auto found = _overrides.find(origin);
  return found == _overrides.end() ? nullptr : found->second;
}

void Container::schedule(detail::Element *element) {
  Q_ASSERT_X(QThread::currentThread() == _context.thread(), "state", "a container is used from one thread only");
  if (std::find(_pending.begin(), _pending.end(), element) == _pending.end()) _pending.push_back(element);
  if (_scheduled || _destroying) return;
  // Further changes before the event loop gets to the flush join it instead of posting their own.
  _scheduled = true;
  QMetaObject::invokeMethod(
      &_context, [this] { flush(); }, Qt::QueuedConnection);
}

void Container::maybeDispose(detail::Element *element) {
  // Disposal waits for the flush, so an element that loses its last watcher and soon gets a new
  // one keeps its state.
  if (!element->_autoDispose || element->hasWatchers() || _destroying) return;
  if (std::find(_candidates.begin(), _candidates.end(), element) == _candidates.end()) {
    _candidates.push_back(element);
  }
  if (_scheduled) return;
  _scheduled = true;
  QMetaObject::invokeMethod(
      &_context, [this] { flush(); }, Qt::QueuedConnection);
}

void Container::dispose(detail::Element *element) {
  // Set before the clean-up, so a callback that marks this element dirty cannot schedule it again.
  // The Ref is cut only after the callbacks have run.
  element->_disposed = true;
  erase(_pending, element);
  erase(_candidates, element);
  element->runDisposers();
  if (element->_ref) element->_ref->element = nullptr;
  element->teardown();
  auto watching = std::move(element->_watching);
  element->_watching.clear();
  for (const auto &edge : watching) removeEdge(edge);
  for (const auto &edge : element->_watchers) edge->removed = true;
  // Taken out of the element first, so the function does not live inside what it removes. The
  // element must not be used after the call.
  auto eraseFromSlot = std::move(element->_erase);
  eraseFromSlot();
}

void Container::removeEdge(const std::shared_ptr<detail::Edge> &edge) {
  if (edge->removed) return;
  // Flagged before unlinking, which makes a repeated call harmless. Callers pass a pointer held
  // outside both lists, since the erasures below drop the lists' own copies.
  edge->removed = true;
  eraseEdge(edge->target->_watchers, edge.get());
  if (edge->dependent) eraseEdge(edge->dependent->_watching, edge.get());
  maybeDispose(edge->target);
}

std::vector<detail::Element *> Container::elementsOf(const void *origin) const {
  std::vector<detail::Element *> all;
  auto slot = _slots.find(origin);
  // An origin without a slot gives an empty list.
  if (slot != _slots.end()) slot->second->collect(all);
  return all;
}

}  // namespace brimgorn::state
