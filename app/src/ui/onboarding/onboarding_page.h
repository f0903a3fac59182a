// The first-run screen: three panels that introduce the world, privacy and the first step, the
// language choice on the last, and a button that makes the two starting lists and ends
// onboarding. Skip (panels 0 and 1) and Start (panel 2) both make the lists "Personal" and "Work"
// in the app's language through createListsProvider, then set the onboarded flag whether or not
// that worked (a failure shows its notice); while that runs the page is busy and a second press
// does nothing. Escape on panels 1 and 2 shows the panel before. Always in the dark lantern
// palette.
//
// Keys: "onboarding", "onboarding-skip", "onboarding-main" (Next or Start),
// "onboarding-indicator" (its accessible name says the page), "onboarding-panels",
// "onboarding-panel-<n>" with "onboarding-eyebrow-<n>", "onboarding-headline-<n>" and
// "onboarding-body-<n>", the pictures "onboarding-scene", "onboarding-keeper" and
// "onboarding-campfire", the language choice "onboarding-language" with "language-system",
// "language-en" and "language-vi". Event-loop thread only.
#pragma once

#include <QWidget>

#include <memory>
#include <optional>

#include "app/src/core/stored_preference.h"
#include "app/src/state/provider.h"

namespace brimgorn {

// Whether the user went through first-run setup: unknown until the preference
// "gornbrim.onboarded" is read, then its value (missing or not a boolean counts as false). Once
// finished it stays true.
class OnboardingNotifier : public StoredPreference<std::optional<bool>> {
 public:
  OnboardingNotifier() : StoredPreference(QStringLiteral("gornbrim.onboarded"), std::nullopt) {}
  void finish() { set(true); }

 protected:
  std::optional<std::optional<bool>> decode(const QVariant &stored) const override;
  QVariant encode(const std::optional<bool> &value) const override { return value.value_or(false); }
};
extern const state::NotifierProvider<OnboardingNotifier> onboardedProvider;

class OnboardingPage : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kPanels = 3;

  explicit OnboardingPage(QWidget *parent = nullptr);
  ~OnboardingPage() override;

  // The panel shown (0 to 2) and whether the lists are being made.
  int panel() const { return _panel; }
  bool busy() const { return _busy; }

 protected:
  void keyPressEvent(QKeyEvent *event) override;

 private:
  friend struct OnboardingPageProbe;
  struct Parts;

  void next();
  void back();
  void finish();
  // Shows `panel`, moving there (or jumping when motion is off).
  void goTo(int panel);
  // The panel a swipe landed on.
  void settleOn(int panel);
  void setBusy(bool busy);
  // Where the panel view stands (fractional while it moves) and whether it moves.
  double slidePosition() const;
  bool sliding() const;
  void refresh();
  void retranslate();

  int _panel = 0;
  bool _busy = false;
  std::unique_ptr<Parts> _parts;
};

namespace onboarding {
// The first-run page, as the home page's maker gives it.
QWidget *onboardingPage();
}  // namespace onboarding

}  // namespace brimgorn
