// How a widget follows providers and its language and theme: the one place that handles Show,
// ParentChange, LocaleChange and PaletteChange for them. A widget builds its children once, in
// its constructor, and ends the constructor with
//
//   state::follow(this, [this](state::Ref ref) { ... watch providers, update children ... },
//                 [this] { ... write texts and own colours ... });
//
// `build` runs in a Consumer on the container the widget lies under (or the one given): at once
// when there is one, else as soon as the widget is shown or moved under one, and again whenever
// something it watched changes; the Consumer is made anew only when the container changes.
// `retranslate` runs at once and again whenever the widget's locale or palette changes (not
// re-entered by a palette it sets itself). Both update children in place; neither tears any
// down. The follower is a child object of the widget, so it goes with it; no event() or
// changeEvent() override is needed for any of this. Event-loop thread only.
#pragma once

#include <QObject>

#include <functional>
#include <memory>

#include "app/src/state/consumer.h"

namespace brimgorn::state {

class Follower : public QObject {
 public:
  Follower(QObject *widget, Container *container, std::function<void(Ref)> build, std::function<void()> retranslate);
  ~Follower() override;

  // The container the build follows now; null before the widget lies under one.
  Container *container() const { return _current; }
  // Runs `retranslate` now, as a change of language would.
  void retranslate();

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void attach();

  QObject *_widget;
  bool _fixed;
  Container *_current = nullptr;
  std::unique_ptr<Consumer> _consumer;
  std::function<void(Ref)> _build;
  std::function<void()> _retranslate;
  bool _inRetranslate = false;
};

// Follows the container `widget` lies under (found from its ancestors).
Follower *follow(QObject *widget, std::function<void(Ref)> build, std::function<void()> retranslate = {});
// Follows `container`, whatever the widget lies under.
Follower *follow(QObject *widget, Container &container, std::function<void(Ref)> build,
                 std::function<void()> retranslate = {});
// Language and palette alone, for a widget that watches no provider.
Follower *followLook(QObject *widget, std::function<void()> retranslate);

}  // namespace brimgorn::state
