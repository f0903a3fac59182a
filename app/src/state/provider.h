// The kinds of provider the screens declare, as constants at namespace scope:
//
//   Provider<T>            a value computed by build(ref)
//   AsyncProvider<T>       a Future<T> from build(ref), seen as AsyncValue<T> (loading, data,
//                          error; a reload keeps the last value)
//   NotifierProvider<N>    a Notifier<S> object that owns a state S and replaces it
//   Family<K, T>, AsyncFamily<K, T>, NotifierFamily<K, N>
//                          the same, one instance per key; an instance is disposed once
//                          nothing watches or listens to it any more, unless the family is
//                          made with Keep::always (then it stays cached, and a change while
//                          nobody watches it is read again only at its next read)
//
// and selections: provider.select(f) is watched like a provider but triggers a recompute only
// when f's result changes. A value with operator== is compared on recompute and unchanged
// values do not propagate; a type without one propagates every recompute.
//
//   const AsyncFamily<std::string, Tasks> searchProvider([](Ref ref, const std::string &query) {
//     ref.watch(versionProvider.select([](const Versions &v) { return v.tasks; }));
//     return ref.watch(apiProvider)->searchTasks(query);  // a Future<Tasks>
//   });
//   Container container({apiProvider.overrideWithValue(fakeApi)});
//   Consumer view(container, [&](Ref ref) { list->show(ref.watch(searchProvider("milk"))); });
#pragma once

#include <concepts>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/src/state/async_value.h"
#include "app/src/state/container.h"
#include "app/src/state/future.h"

namespace brimgorn::state {

template <class S>
class Notifier;

namespace detail {

template <class T>
bool sameValue(const T &a, const T &b) {
  if constexpr (std::equality_comparable<T>) {
    return a == b;
  } else {
    return false;
  }
}

// Runs a build into value or error; gives whether the outcome differs from the one before.
template <class T, class Build>
bool storeOutcome(std::optional<T> &value, std::exception_ptr &error, Build build) {
  std::optional<T> next;
  std::exception_ptr failure;
  try {
    next.emplace(build());
  } catch (...) {
    failure = std::current_exception();
  }
  const bool same = !failure && !error && value && sameValue(*value, *next);
  value = std::move(next);
  error = failure;
  return !same;
}

// Gives the build in effect for an element: an override's, else the provider's own. The
// second half identifies it, so a notifier can tell that it was replaced.
template <class Build>
using Resolver = std::function<std::pair<Build, const void *>(const Container &)>;

template <class T>
class ValueElement final : public Element {
 public:
  using Build = std::function<T(Ref)>;
  ValueElement(Container &container, bool autoDispose, Resolver<Build> resolve)
      : Element(container, autoDispose), _resolve(std::move(resolve)) {}

  Element &base() { return *this; }
  T value() {
    ensureFresh();
    if (_error) std::rethrow_exception(_error);
    return *_value;
  }
  bool hasCurrent() const { return _value.has_value() && !_error; }
  const T &current() const { return *_value; }

 protected:
  void rebuild(Ref ref) override {
    if (storeOutcome(_value, _error, [&] { return _resolve(container()).first(ref); })) changed();
  }

 private:
  Resolver<Build> _resolve;
  std::optional<T> _value;
  std::exception_ptr _error;
};

template <class T>
class AsyncElement final : public Element {
 public:
  using Build = std::function<Future<T>(Ref)>;
  AsyncElement(Container &container, bool autoDispose, Resolver<Build> resolve)
      : Element(container, autoDispose), _resolve(std::move(resolve)) {}

  Element &base() { return *this; }
  AsyncValue<T> value() {
    ensureFresh();
    return _state;
  }
  bool hasCurrent() const { return true; }
  const AsyncValue<T> &current() const { return _state; }

  // The value of the load running now, or of the last one when none runs.
  Future<T> nextValue() {
    ensureFresh();
    if (!_state.isLoading()) {
      if (_state.hasError()) return Future<T>::failed(_state.error());
      return Future<T>::ready(_state.value());
    }
    _waiters.emplace_back();
    return _waiters.back().future();
  }
  // A watchFuture dependency matters only when a new load starts.
  std::function<bool()> loadChangeTest() {
    return [this, last = _generation]() mutable {
      if (_generation == last) return false;
      last = _generation;
      return true;
    };
  }

 protected:
  void rebuild(Ref ref) override {
    const std::uint64_t generation = ++_generation;
    AsyncValue<T> before = _state;
    _building = true;
    _state = _state.reloading();
    try {
      Future<T> load = _resolve(container()).first(ref);
      std::weak_ptr<int> life = _life;
      load.onSettled([this, life, generation](const Future<T> &done) {
        // A load that a newer one replaced, or that outlived its element, changes nothing.
        if (life.expired() || isDisposed() || generation != _generation) return;
        settle(done);
      });
    } catch (...) {
      _state = AsyncValue<T>::error(std::current_exception(), optionalValue());
      releaseWaiters();
    }
    _building = false;
    if (!sameState(before, _state)) changed();
  }

  void teardown() override {
    _life.reset();
    _waiters.clear();
  }

 private:
  void settle(const Future<T> &done) {
    AsyncValue<T> before = _state;
    if (done.hasError()) {
      _state = AsyncValue<T>::error(done.error(), optionalValue());
    } else {
      _state = AsyncValue<T>::data(done.get());
    }
    releaseWaiters();
    if (!_building && !sameState(before, _state)) changed();
  }

  std::optional<T> optionalValue() const { return _state.hasValue() ? std::optional<T>(_state.value()) : std::nullopt; }

  void releaseWaiters() {
    auto waiters = std::move(_waiters);
    _waiters.clear();
    for (auto &waiter : waiters) {
      if (_state.hasError()) {
        waiter.reject(_state.error());
      } else {
        waiter.resolve(_state.value());
      }
    }
  }

  static bool sameState(const AsyncValue<T> &a, const AsyncValue<T> &b) {
    if (a.isLoading() != b.isLoading() || a.error() != b.error() || a.hasValue() != b.hasValue()) return false;
    return !a.hasValue() || sameValue(a.value(), b.value());
  }

  Resolver<Build> _resolve;
  AsyncValue<T> _state;
  std::uint64_t _generation = 0;
  bool _building = false;
  std::vector<Promise<T>> _waiters;
  std::shared_ptr<int> _life = std::make_shared<int>(0);
};

// Where a notifier sends its new state.
template <class S>
class StateSink {
 public:
  virtual void replace(S next) = 0;
  virtual const S *peek() const = 0;

 protected:
  ~StateSink() = default;
};

template <class N>
class NotifierElement final : public Element, public StateSink<typename N::State> {
 public:
  using S = typename N::State;
  using Build = std::function<std::shared_ptr<N>()>;
  NotifierElement(Container &container, bool autoDispose, Resolver<Build> resolve)
      : Element(container, autoDispose), _resolve(std::move(resolve)) {}

  Element &base() { return *this; }
  S value() {
    ensureFresh();
    if (_error) std::rethrow_exception(_error);
    return *_state;
  }
  bool hasCurrent() const { return _state.has_value() && !_error; }
  const S &current() const { return *_state; }
  std::shared_ptr<N> notifier() {
    ensureFresh();
    return _notifier;
  }

  void replace(S next) override {
    if (isDisposed() || !_state) return;
    if (sameValue(*_state, next)) return;
    _state = std::move(next);
    changed();
  }
  const S *peek() const override { return _state ? &*_state : nullptr; }

 protected:
  void rebuild(Ref ref) override {
    auto [factory, identity] = _resolve(container());
    if (!_notifier || identity != _identity) {
      if (_notifier) _notifier->_sink = nullptr;
      _notifier = factory();
      _identity = identity;
      _notifier->_sink = this;
    }
    _notifier->_ref.emplace(ref);
    if (storeOutcome(_state, _error, [&] { return _notifier->build(ref); })) changed();
  }

  void teardown() override {
    if (_notifier) _notifier->_sink = nullptr;
  }

 private:
  Resolver<Build> _resolve;
  std::shared_ptr<N> _notifier;
  const void *_identity = nullptr;
  std::optional<S> _state;
  std::exception_ptr _error;
};

}  // namespace detail

// The three kinds: what a build is, what watching gives, and which element holds it.
template <class T>
struct Plain {
  using Value = T;
  using Build = std::function<T(Ref)>;
  template <class K>
  using FamilyBuild = std::function<T(Ref, const K &)>;
  using Element = detail::ValueElement<T>;
  template <class K>
  static Build bind(FamilyBuild<K> build, K key) {
    return [build = std::move(build), key = std::move(key)](Ref ref) { return build(ref, key); };
  }
  static Build constant(T value) {
    return [value = std::move(value)](Ref) { return value; };
  }
};

template <class T>
struct Async {
  using Value = AsyncValue<T>;
  using Build = std::function<Future<T>(Ref)>;
  template <class K>
  using FamilyBuild = std::function<Future<T>(Ref, const K &)>;
  using Element = detail::AsyncElement<T>;
  template <class K>
  static Build bind(FamilyBuild<K> build, K key) {
    return [build = std::move(build), key = std::move(key)](Ref ref) { return build(ref, key); };
  }
  static Build constant(T value) {
    return [value = std::move(value)](Ref) { return Future<T>::ready(value); };
  }
};

// A notifier provider's build makes the notifier object; the notifier's own build(ref) gives
// its first state and runs again when what it watches changes (the object stays).
template <class N>
struct Notified {
  using Value = typename N::State;
  using Build = std::function<std::shared_ptr<N>()>;
  template <class K>
  using FamilyBuild = std::function<std::shared_ptr<N>(const K &)>;
  using Element = detail::NotifierElement<N>;
  template <class K>
  static Build bind(FamilyBuild<K> build, K key) {
    return [build = std::move(build), key = std::move(key)] { return build(key); };
  }
};

// A provider read through a function of its value (made by select()).
template <class P, class F>
class Selector {
 public:
  using Selected = std::decay_t<std::invoke_result_t<const F &, const typename P::Value &>>;
  Selector(P provider, F selectFn) : _provider(std::move(provider)), _select(std::move(selectFn)) {}

  auto &element(Container &container) const { return _provider.element(container); }
  Selected select(const typename P::Value &value) const { return _select(value); }
  const F &selector() const { return _select; }

 private:
  P _provider;
  F _select;
};

template <class Kind>
class BasicProvider {
 public:
  using Value = typename Kind::Value;
  using Build = typename Kind::Build;

  explicit BasicProvider(Build build) : _build(std::move(build)) {}
  BasicProvider(const BasicProvider &) = delete;
  BasicProvider &operator=(const BasicProvider &) = delete;

  template <class F>
  auto select(F f) const {
    return Selector<Handle, F>(Handle{this}, std::move(f));
  }

  Override overrideWith(Build build) const { return detail::Access::makeOverride(this, std::move(build)); }
  // A constant in place of the build: the value of a plain provider, the loaded value of an
  // asynchronous one.
  template <class V>
  Override overrideWithValue(V value) const {
    return overrideWith(Kind::constant(std::move(value)));
  }

  // For the container.
  typename Kind::Element &element(Container &container) const {
    return detail::Access::single<typename Kind::Element>(container, this, [&container, this] {
      return std::make_unique<typename Kind::Element>(container, false, resolver());
    });
  }
  std::vector<detail::Element *> elementsIn(const Container &container) const {
    return detail::Access::elementsOf(container, this);
  }
  bool existsIn(const Container &container) const { return detail::Access::contains(container, this); }

 private:
  // A copyable stand-in, so that selections can hold the provider.
  struct Handle {
    using Value = typename Kind::Value;
    const BasicProvider *provider;
    auto &element(Container &container) const { return provider->element(container); }
  };

  detail::Resolver<Build> resolver() const {
    return [this](const Container &container) -> std::pair<Build, const void *> {
      auto replaced = detail::Access::overrideFor(container, this);
      if (replaced) return {*static_cast<const Build *>(replaced.get()), replaced.get()};
      return {_build, this};
    };
  }

  Build _build;
};

template <class Key, class Kind>
class BasicFamily;

// One instance of a family: the family and a key.
template <class Key, class Kind>
class FamilyMember {
 public:
  using Value = typename Kind::Value;
  FamilyMember(const BasicFamily<Key, Kind> *family, Key key) : _family(family), _key(std::move(key)) {}

  template <class F>
  auto select(F f) const {
    return Selector<FamilyMember, F>(*this, std::move(f));
  }
  const Key &key() const { return _key; }

  typename Kind::Element &element(Container &container) const { return _family->element(container, _key); }
  std::vector<detail::Element *> elementsIn(const Container &container) const {
    detail::Element *found = detail::Access::findMember(container, _family, _key);
    if (!found) return {};
    return {found};
  }
  bool existsIn(const Container &container) const {
    return detail::Access::findMember(container, _family, _key) != nullptr;
  }

 private:
  const BasicFamily<Key, Kind> *_family;
  Key _key;
};

// Whether a family's instances outlive their last watcher.
enum class Keep { whileWatched, always };

// Keys are ordered (operator< or <=>); equal keys share one instance.
template <class Key, class Kind>
class BasicFamily {
 public:
  using Build = typename Kind::template FamilyBuild<Key>;

  explicit BasicFamily(Build build, Keep keep = Keep::whileWatched) : _build(std::move(build)), _keep(keep) {}
  BasicFamily(const BasicFamily &) = delete;
  BasicFamily &operator=(const BasicFamily &) = delete;

  FamilyMember<Key, Kind> operator()(Key key) const { return FamilyMember<Key, Kind>(this, std::move(key)); }

  Override overrideWith(Build build) const { return detail::Access::makeOverride(this, std::move(build)); }

  // For the container: invalidate(family) and exists(family) cover every member.
  typename Kind::Element &element(Container &container, const Key &key) const {
    return detail::Access::member<typename Kind::Element>(container, this, key, [&container, this, &key] {
      return std::make_unique<typename Kind::Element>(container, _keep == Keep::whileWatched, resolver(key));
    });
  }
  std::vector<detail::Element *> elementsIn(const Container &container) const {
    return detail::Access::elementsOf(container, this);
  }
  bool existsIn(const Container &container) const { return detail::Access::contains(container, this); }

 private:
  detail::Resolver<typename Kind::Build> resolver(const Key &key) const {
    return [this, key](const Container &container) -> std::pair<typename Kind::Build, const void *> {
      auto replaced = detail::Access::overrideFor(container, this);
      if (replaced) return {Kind::bind(*static_cast<const Build *>(replaced.get()), key), replaced.get()};
      return {Kind::bind(_build, key), this};
    };
  }

  Build _build;
  Keep _keep;
};

template <class T>
using Provider = BasicProvider<Plain<T>>;
template <class T>
using AsyncProvider = BasicProvider<Async<T>>;
template <class N>
using NotifierProvider = BasicProvider<Notified<N>>;
template <class K, class T>
using Family = BasicFamily<K, Plain<T>>;
template <class K, class T>
using AsyncFamily = BasicFamily<K, Async<T>>;
template <class K, class N>
using NotifierFamily = BasicFamily<K, Notified<N>>;

// A state holder: build(ref) gives the first state (and runs again when what it watches
// changes); setState() replaces the state and tells watchers. Once its element is disposed the
// object may live on in callbacks, but mounted() is false and setState() does nothing.
template <class S>
class Notifier {
 public:
  using State = S;
  virtual ~Notifier() = default;

  virtual S build(Ref ref) = 0;

  bool mounted() const { return _sink != nullptr; }
  // The current state; throws std::logic_error before the first build or after disposal.
  const S &state() const {
    const S *current = _sink ? _sink->peek() : nullptr;
    if (!current) throw std::logic_error("the notifier has no state");
    return *current;
  }

 protected:
  void setState(S next) {
    if (_sink) _sink->replace(std::move(next));
  }
  // The Ref of the latest build, for methods that read other providers; stale (see Ref) once
  // the element is disposed.
  const Ref &ref() const {
    if (!_ref) throw std::logic_error("the notifier has not been built");
    return *_ref;
  }

 private:
  template <class>
  friend class detail::NotifierElement;
  detail::StateSink<S> *_sink = nullptr;
  std::optional<Ref> _ref;
};

}  // namespace brimgorn::state
