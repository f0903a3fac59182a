/*
 * Makes the placeholder pages and defines the providers that the home page and the More page read
 * in place of real features. Two flags are fixed at false, the request, task and frame providers
 * hold notifiers that callers can change, and the wild board lookup fails at once.
 */
#include "app/src/ui/shell/later_features.h"
#include "app/l10n/texts/places.h"

#include <stdexcept>

#include "app/src/ui/desktop/placeholder_page.h"
#include "app/src/ui/desktop/world_services.h"
#include "app/src/ui/theme/lantern.h"

namespace brimgorn {

namespace later {
namespace {

using l10n::PlaceTexts;

QWidget *stand(const char *key, l10n::TextRef title) {
  return new desktop::PlaceholderPage(QString::fromLatin1(key), std::move(title));
}

}  // namespace

QWidget *worldPage() {
  QWidget *page = stand("world", &PlaceTexts::world);
  theme::lantern::alwaysDark(page);
  // Makes the page fill itself with its own dark palette; a plain child widget would let its
  // parent's background show through.
  page->setAutoFillBackground(true);
  return page;
}
QWidget *focusPage() { return focus_page::standIn(); }
QWidget *habitsPage() { return stand("habits", &PlaceTexts::habits); }
QWidget *wildsPage() { return stand("wilds", &PlaceTexts::wilds); }
QWidget *confirmPassphrasePage() { return stand("confirm-passphrase", &PlaceTexts::passphrase); }

}  // namespace later

namespace focus {
const state::Provider<bool> focusRunningProvider([](state::Ref) { return false; });
const state::NotifierProvider<TaskRequestNotifier> focusRequestProvider([] {
  return std::make_shared<TaskRequestNotifier>();
});
const state::NotifierProvider<FlagNotifier> desktopFrameProvider([] { return std::make_shared<FlagNotifier>(); });
}  // namespace focus

namespace world {
namespace {
state::Future<bool> notAvailable(const char *what) {
  return state::Future<bool>::failed(std::make_exception_ptr(std::runtime_error(what)));
}
}  // namespace

const state::NotifierProvider<RequestNotifier> openWorldProvider([] { return std::make_shared<RequestNotifier>(); });
// Watching, not reading once, makes this value follow the world flag when it is switched.
const state::Provider<bool> habitWorldOnProvider([](state::Ref ref) { return ref.watch(vevaraOnProvider); });
const state::AsyncProvider<bool> wildBoardOpenProvider([](state::Ref) {
  // The More page counts an error as false, so its wilds entry stays hidden even while the world
  // is on.
  return notAvailable("the wilds are not available in this build");
});
}  // namespace world

namespace account {
const state::Provider<bool> passphraseChangedProvider([](state::Ref) { return false; });
}  // namespace account

}  // namespace brimgorn
