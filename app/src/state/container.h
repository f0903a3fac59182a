// The state container that the screens share: it holds one live instance ("element") per
// provider, or per provider and key for families, computes each lazily on first read, and
// recomputes it when something it watches changes. Dependents are recomputed in the order of
// their depth on the next turn of the Qt event loop, so a change seen by several of them is
// computed once and nobody sees a half-updated state; a read always gives a fresh value.
//
// Single-threaded: a container and everything it holds belong to the thread that created it,
// which must run a Qt event loop. Provider objects must outlive every container that uses them
// (in practice they are constants at namespace scope).
#pragma once

#include <QObject>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

namespace brimgorn::state {

class Container;
class Ref;

namespace detail {

class Element;

// "dependent watches target", or an outside listener of target when dependent is null.
struct Edge {
  Element *dependent = nullptr;
  Element *target = nullptr;
  // Whether the change of target matters here; null means every change does. Selections keep
  // the last selected value in it.
  std::function<bool()> matters;
  // What an outside listener does on a change.
  std::function<void()> notify;
  bool removed = false;
};

// What a build's Ref points at; cut loose when that build is superseded or the element goes.
struct RefState {
  Element *element = nullptr;
  Container *container = nullptr;
};

// One live provider instance with its place in the graph. The typed kinds derive from it.
class Element {
 public:
  Element(Container &container, bool autoDispose) : _container(container), _autoDispose(autoDispose) {}
  virtual ~Element() = default;
  Element(const Element &) = delete;
  Element &operator=(const Element &) = delete;

  Container &container() const { return _container; }
  // Recomputes when something it watched changed (or it was never computed).
  void ensureFresh();
  void markDirty();
  bool isDirty() const { return _dirty; }
  bool isDisposed() const { return _disposed; }
  bool hasWatchers() const { return !_watchers.empty(); }

 protected:
  // Runs the build with a fresh Ref; tells watchers itself (through changed()) when the state
  // it ends with differs from the one it had.
  virtual void rebuild(Ref ref) = 0;
  // Drops what the typed kind holds when the element goes (pending loads, its notifier).
  virtual void teardown() {}
  // Always recomputed when dirty, even with nobody watching (views).
  virtual bool eager() const { return false; }
  // The state changed: marks dependents dirty and calls outside listeners, selections
  // permitting.
  void changed();

 private:
  friend class brimgorn::state::Container;
  friend class brimgorn::state::Ref;
  friend struct Access;

  void runDisposers();

  Container &_container;
  bool _autoDispose;
  bool _dirty = true;
  bool _computing = false;
  bool _disposed = false;
  int _depth = 0;
  std::vector<std::shared_ptr<Edge>> _watching;  // this is the dependent
  std::vector<std::shared_ptr<Edge>> _watchers;  // this is the target
  std::vector<std::function<void()>> _disposers;
  std::shared_ptr<RefState> _ref;
  std::function<void()> _erase;  // removes the element from its slot, which destroys it
};

// Where the container keeps the elements of one provider or family.
struct Slot {
  virtual ~Slot() = default;
  virtual void collect(std::vector<Element *> &out) = 0;
};

struct SingleSlot : Slot {
  std::unique_ptr<Element> element;
  void collect(std::vector<Element *> &out) override {
    if (element) out.push_back(element.get());
  }
};

template <class K>
struct FamilySlot : Slot {
  std::map<K, std::unique_ptr<Element>> members;
  void collect(std::vector<Element *> &out) override {
    for (auto &[key, element] : members) out.push_back(element.get());
  }
};

struct Access;

}  // namespace detail

// A replacement for a provider or a family, made by its overrideWith…(). Every reader of the
// provider in the container gets the replacement, also readers that came before it.
class Override {
 public:
  const void *origin() const { return _origin; }

 private:
  friend struct detail::Access;
  Override(const void *origin, std::shared_ptr<const void> build) : _origin(origin), _build(std::move(build)) {}
  const void *_origin;
  std::shared_ptr<const void> _build;
};

// An outside listener; it stops listening when cancelled or destroyed.
class [[nodiscard]] Subscription {
 public:
  Subscription() = default;
  ~Subscription() { cancel(); }
  Subscription(Subscription &&other) noexcept { *this = std::move(other); }
  Subscription &operator=(Subscription &&other) noexcept;
  Subscription(const Subscription &) = delete;
  Subscription &operator=(const Subscription &) = delete;

  void cancel();
  bool active() const;

 private:
  friend struct detail::Access;
  std::weak_ptr<int> _life;
  Container *_container = nullptr;
  std::weak_ptr<detail::Edge> _edge;
};

// What a build gets: it watches, reads and listens to other providers, and registers clean-up.
// A Ref may be copied into later callbacks; once its build is superseded (a recompute) or its
// element disposed, mounted() is false and watch/read/listen throw std::logic_error.
class Ref {
 public:
  // The value, and a dependency: this element is recomputed when the value changes.
  template <class P>
  auto watch(const P &provider) const;
  // The value, without a dependency.
  template <class P>
  auto read(const P &provider) const;
  // The next settled value of an asynchronous provider; recomputed when that provider starts a
  // new load (not when the load settles: the future carries that).
  template <class P>
  auto watchFuture(const P &provider) const;
  // Calls back on each change; stops at the next recompute or at disposal.
  template <class P, class F>
  void listen(const P &provider, F callback) const;
  template <class P>
  void invalidate(const P &provider) const;
  // The notifier object of a notifier provider, without a dependency.
  template <class P>
  auto notifier(const P &provider) const;
  void invalidateSelf() const;
  // Runs before the next recompute of this element, or at its disposal.
  void onDispose(std::function<void()> callback) const;
  bool mounted() const { return _state && _state->element != nullptr; }
  Container &container() const;

 private:
  friend class detail::Element;
  friend struct detail::Access;
  explicit Ref(std::shared_ptr<detail::RefState> state) : _state(std::move(state)) {}
  detail::Element &self() const;

  std::shared_ptr<detail::RefState> _state;
};

class Container {
 public:
  Container() : Container(std::vector<Override>{}) {}
  explicit Container(std::vector<Override> overrides);
  ~Container();
  Container(const Container &) = delete;
  Container &operator=(const Container &) = delete;

  template <class P>
  auto read(const P &provider);
  // Calls `callback` with each new value (or selected value) as the change happens, on the
  // stack of whatever changed it. The value at the time of the call is not delivered: read it
  // first.
  template <class P, class F>
  Subscription listen(const P &provider, F callback);
  // Marks a provider (or every member of a family) for recomputation: at once when it is
  // watched, else on its next read.
  template <class P>
  void invalidate(const P &provider);
  template <class P>
  auto refresh(const P &provider) {
    invalidate(provider);
    return read(provider);
  }
  // The notifier object of a notifier provider (built first when needed). It stays usable
  // after its element is gone, but its state changes are then ignored.
  template <class P>
  auto notifier(const P &provider) {
    return provider.element(*this).notifier();
  }
  // Whether an element of the provider is alive (for families: of that key).
  template <class P>
  bool exists(const P &provider) const;

  // Replaces a provider from now on; readers recompute through the replacement.
  void setOverride(Override override);

  // Makes this container the one of every object below root (see of()).
  void attach(QObject *root);
  // The container of the nearest attached ancestor of object (or object itself), or null.
  static Container *of(const QObject *object);

  // Runs what is due now instead of on the next event-loop turn.
  void flush();

 private:
  friend struct detail::Access;
  friend class detail::Element;
  friend class Subscription;

  std::shared_ptr<const void> overrideFor(const void *origin) const;
  void schedule(detail::Element *element);
  void maybeDispose(detail::Element *element);
  void dispose(detail::Element *element);
  void removeEdge(const std::shared_ptr<detail::Edge> &edge);
  std::vector<detail::Element *> elementsOf(const void *origin) const;

  std::unordered_map<const void *, std::unique_ptr<detail::Slot>> _slots;
  std::unordered_map<const void *, std::shared_ptr<const void>> _overrides;
  std::vector<detail::Element *> _pending;     // dirty and watched: recompute
  std::vector<detail::Element *> _candidates;  // may have lost their last watcher
  std::vector<QObject *> _attached;
  QObject _context;
  bool _scheduled = false;
  bool _destroying = false;
  std::shared_ptr<int> _life = std::make_shared<int>(0);
};

namespace detail {

// The container internals the provider kinds need, kept out of the public surface.
struct Access {
  template <class E, class Make>
  static E &single(Container &container, const void *origin, Make make) {
    auto &slot = container._slots[origin];
    if (!slot) slot = std::make_unique<SingleSlot>();
    auto &single = static_cast<SingleSlot &>(*slot);
    if (!single.element) {
      single.element = make();
      single.element->_erase = [&container, origin] { container._slots.erase(origin); };
      container.maybeDispose(single.element.get());
    }
    return static_cast<E &>(*single.element);
  }

  template <class E, class K, class Make>
  static E &member(Container &container, const void *family, const K &key, Make make) {
    auto &slot = container._slots[family];
    if (!slot) slot = std::make_unique<FamilySlot<K>>();
    auto &members = static_cast<FamilySlot<K> &>(*slot).members;
    auto found = members.find(key);
    if (found == members.end()) {
      found = members.emplace(key, make()).first;
      found->second->_erase = [&members, found] { members.erase(found); };
      container.maybeDispose(found->second.get());
    }
    return static_cast<E &>(*found->second);
  }

  static bool contains(const Container &container, const void *origin) { return !container.elementsOf(origin).empty(); }

  template <class K>
  static Element *findMember(const Container &container, const void *family, const K &key) {
    auto slot = container._slots.find(family);
    if (slot == container._slots.end()) return nullptr;
    const auto &members = static_cast<const FamilySlot<K> &>(*slot->second).members;
    auto found = members.find(key);
    return found == members.end() ? nullptr : found->second.get();
  }

  static std::vector<Element *> elementsOf(const Container &container, const void *origin) {
    return container.elementsOf(origin);
  }

  static std::shared_ptr<const void> overrideFor(const Container &container, const void *origin) {
    return container.overrideFor(origin);
  }

  template <class Build>
  static Override makeOverride(const void *origin, Build build) {
    return Override(origin, std::make_shared<const Build>(std::move(build)));
  }
  static const std::shared_ptr<const void> &build(const Override &override) { return override._build; }

  static Ref ref(const std::shared_ptr<RefState> &state) { return Ref(state); }
  static std::weak_ptr<int> life(const Container &container) { return container._life; }
  static void dispose(Container &container, Element *element) { container.dispose(element); }

  // Adds "dependent watches target" (dependent null: an outside listener).
  static std::shared_ptr<Edge> connect(Element *dependent, Element &target, std::function<bool()> matters,
                                       std::function<void()> notify);

  static Subscription subscription(Container &container, std::shared_ptr<Edge> edge) {
    Subscription s;
    s._life = container._life;
    s._container = &container;
    s._edge = edge;
    return s;
  }
};

// A selection's change test: compares the newly selected value with the last one seen.
template <class E, class F, class S>
std::function<bool()> selectionTest(E &target, F select, S last) {
  return [&target, select = std::move(select), last = std::move(last)]() mutable {
    if (!target.hasCurrent()) return true;
    auto now = select(target.current());
    if (now == last) return false;
    last = std::move(now);
    return true;
  };
}

template <class P>
concept Selection = requires {
  typename P::Selected;
};

}  // namespace detail

// ---- template definitions ----

template <class P>
auto Ref::watch(const P &provider) const {
  detail::Element &me = self();
  auto &target = provider.element(*_state->container);
  if constexpr (detail::Selection<P>) {
    auto selected = provider.select(target.value());
    detail::Access::connect(&me, target.base(), detail::selectionTest(target, provider.selector(), selected), {});
    return selected;
  } else {
    auto value = target.value();
    detail::Access::connect(&me, target.base(), {}, {});
    return value;
  }
}

template <class P>
auto Ref::read(const P &provider) const {
  self();
  return _state->container->read(provider);
}

template <class P>
auto Ref::watchFuture(const P &provider) const {
  detail::Element &me = self();
  auto &target = provider.element(*_state->container);
  auto future = target.nextValue();
  detail::Access::connect(&me, target.base(), target.loadChangeTest(), {});
  return future;
}

template <class P, class F>
void Ref::listen(const P &provider, F callback) const {
  detail::Element &me = self();
  auto subscription = std::make_shared<Subscription>(_state->container->listen(provider, std::move(callback)));
  me._disposers.push_back([subscription] { subscription->cancel(); });
}

template <class P>
auto Ref::notifier(const P &provider) const {
  self();
  return _state->container->notifier(provider);
}

template <class P>
void Ref::invalidate(const P &provider) const {
  self();
  _state->container->invalidate(provider);
}

template <class P>
auto Container::read(const P &provider) {
  auto &target = provider.element(*this);
  if constexpr (detail::Selection<P>) {
    return provider.select(target.value());
  } else {
    return target.value();
  }
}

template <class P, class F>
Subscription Container::listen(const P &provider, F callback) {
  auto &target = provider.element(*this);
  target.base().ensureFresh();
  std::shared_ptr<detail::Edge> edge;
  if constexpr (detail::Selection<P>) {
    auto selected = provider.select(target.value());
    auto select = provider.selector();
    edge = detail::Access::connect(nullptr, target.base(), detail::selectionTest(target, select, selected),
                                   [&target, select, callback = std::move(callback)]() mutable {
                                     if (target.hasCurrent()) callback(select(target.current()));
                                   });
  } else {
    edge = detail::Access::connect(nullptr, target.base(), {}, [&target, callback = std::move(callback)]() mutable {
      if (target.hasCurrent()) callback(target.current());
    });
  }
  return detail::Access::subscription(*this, std::move(edge));
}

template <class P>
void Container::invalidate(const P &provider) {
  for (detail::Element *element : provider.elementsIn(*this)) element->markDirty();
}

template <class P>
bool Container::exists(const P &provider) const {
  return provider.existsIn(*this);
}

}  // namespace brimgorn::state
