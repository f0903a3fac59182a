// The tests' way into the coach marks and the first-run page: the fade at a given time, the
// hosts' pending timer, the page's panel view.
#pragma once

#include <QGraphicsOpacityEffect>
#include <QTimer>
#include <QVariantAnimation>

#include "app/src/ui/onboarding/coach_marks.h"
#include "app/src/ui/onboarding/onboarding_page.h"

namespace brimgorn {

struct CoachMarkProbe {
  CoachMark *mark;
  double fog() const { return mark->_fog; }
  double card() const { return mark->_rowFade->opacity(); }
  // The fade `ms` into its run, on the animation's own clock held still there.
  void at(int ms) const {
    mark->_fade->pause();
    mark->_fade->setCurrentTime(ms);
  }
  bool fading() const { return mark->_fade != nullptr; }
};

// The delay of a host: whether it waits, how long, and its end brought forward.
template <class Host>
struct HostTimer {
  Host *host;
  bool pending() const { return host->_timer->isActive(); }
  int interval() const { return host->_timer->interval(); }
  void fire() const {
    host->_timer->stop();
    host->tryShow();
  }
};

struct TipHostProbe : HostTimer<TipHost> {
  CoachMark *mark() const { return host->_mark; }
};

struct PageTipsProbe : HostTimer<PageTips> {
  CoachMark *mark() const { return host->_mark; }
};

struct OnboardingPageProbe {
  OnboardingPage *page;
  double position() const { return page->slidePosition(); }
  bool sliding() const { return page->sliding(); }
  // Skip or Start as a second press would call it, whatever the buttons allow.
  void finish() const { page->finish(); }
};

}  // namespace brimgorn
