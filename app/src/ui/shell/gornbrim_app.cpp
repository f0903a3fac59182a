/*
 * Puts a navigator with the home content inside the app frame and keeps the current-locale
 * provider in step with the page in view. Pages are put in a window frame and then in a
 * RoutedPage, which writes its locale name to the provider when it is shown and when its look
 * changes.
 */
#include "app/src/ui/shell/gornbrim_app.h"

#include "app/src/core/feel.h"
#include "app/src/core/language.h"
#include "app/src/core/providers.h"
#include "app/src/state/follow.h"
#include "app/src/ui/desktop/window_frame.h"
#include "app/src/ui/kit/child_host.h"
#include "app/src/ui/kit/motion.h"

namespace brimgorn {
namespace {

// Around every routed page: code outside any view (notifications, background actions) speaks the
// language of the page shown.
class RoutedPage : public kit::ChildHost {
 public:
  explicit RoutedPage(QWidget *page) : ChildHost(page) {
    state::followLook(this, [this] {
      // A page hidden under another must not write its language over that of the page in view.
      if (isVisible()) follow();
    });
  }

 protected:
  void showEvent(QShowEvent *event) override {
    ChildHost::showEvent(event);
    follow();
  }

 private:
  void follow() {
    if (state::Container *container = state::Container::of(this)) {
      container->read(currentLocaleProvider)->setValue(l10n::AppLocalizations::of(this).localeName());
    }
  }
};

}  // namespace

GornbrimApp::GornbrimApp(QWidget *home, Options options, QWidget *parent)
    : AppFrame(new kit::Navigator(home ? home : new QWidget,
                                  [](QWidget *page) -> QWidget * { return new RoutedPage(new WindowFrame(page)); }),
               options, parent),
      _navigator(static_cast<kit::Navigator *>(content())) {
  // Without a container there are no settings to take the theme mode from.
  if (options.container == nullptr) return;
  followThemeMode(*options.container);
}

void GornbrimApp::showEvent(QShowEvent *event) {
  AppFrame::showEvent(event);
  window()->setWindowTitle(QStringLiteral("Brimgorn"));
}

}  // namespace brimgorn
