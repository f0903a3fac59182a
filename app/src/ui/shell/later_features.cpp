#include "app/src/ui/shell/later_features.h"

#include <stdexcept>

#include "app/src/ui/desktop/placeholder_page.h"
#include "app/src/ui/desktop/world_services.h"
#include "app/src/ui/kit/navigator.h"
#include "app/src/ui/theme/lantern.h"

namespace brimgorn {

namespace later {
namespace {

QWidget *stand(const char *key, const char *en, const char *vi) {
  return new desktop::PlaceholderPage(QString::fromLatin1(key), QString::fromUtf8(en), QString::fromUtf8(vi));
}

}  // namespace

QWidget *calendarPage() { return stand("calendar", "Calendar", "Lịch"); }
QWidget *worldPage() {
  QWidget *page = stand("world", "World", "Thế giới");
  theme::lantern::alwaysDark(page);
  page->setAutoFillBackground(true);
  return page;
}
QWidget *settingsPage() { return stand("settings", "Settings", "Cài đặt"); }
QWidget *dayPlanPage() { return stand("day-plan", "Day plan", "Kế hoạch ngày"); }
QWidget *focusPage() { return focus_page::standIn(); }
QWidget *habitsPage() { return stand("habits", "Habits", "Thói quen"); }
QWidget *memoriesPage() { return stand("memories", "Memories", "Ký ức"); }
QWidget *wildsPage() { return stand("wilds", "The wilds", "Vùng hoang"); }
QWidget *statsPage() { return stand("stats", "Exploration stats", "Thống kê khám phá"); }
QWidget *confirmPassphrasePage() { return stand("confirm-passphrase", "Passphrase", "Cụm mật khẩu"); }

}  // namespace later

std::optional<std::optional<bool>> OnboardingNotifier::decode(const QVariant &stored) const {
  if (stored.typeId() == QMetaType::Bool) return std::optional<bool>(stored.toBool());
  if (stored.typeId() == QMetaType::QString && stored.toString() == QLatin1String("true")) {
    return std::optional<bool>(true);
  }
  return std::optional<bool>(false);
}

const state::NotifierProvider<OnboardingNotifier> onboardedProvider([] { return std::make_shared<OnboardingNotifier>(); });

namespace onboarding {
namespace {
std::function<QWidget *()> &factory() {
  static std::function<QWidget *()> make;
  return make;
}
}  // namespace

void setPage(std::function<QWidget *()> make) { factory() = std::move(make); }
const std::function<QWidget *()> &page() { return factory(); }

}  // namespace onboarding

namespace {

void push(QWidget *view, QWidget *page) {
  if (kit::Navigator *navigator = kit::Navigator::of(view)) {
    navigator->push(page);
  } else {
    delete page;
  }
}

}  // namespace

namespace settings_page {
void openSettings(QWidget *view) { push(view, later::settingsPage()); }
}  // namespace settings_page

namespace focus {
const state::Provider<bool> focusRunningProvider([](state::Ref) { return false; });
const state::NotifierProvider<TaskRequestNotifier> focusRequestProvider(
    [] { return std::make_shared<TaskRequestNotifier>(); });
const state::NotifierProvider<FlagNotifier> desktopFrameProvider([] { return std::make_shared<FlagNotifier>(); });
}  // namespace focus

namespace world {
namespace {
state::Future<bool> notAvailable(const char *what) {
  return state::Future<bool>::failed(std::make_exception_ptr(std::runtime_error(what)));
}
}  // namespace

const state::NotifierProvider<RequestNotifier> openWorldProvider([] { return std::make_shared<RequestNotifier>(); });
const state::Provider<bool> habitWorldOnProvider([](state::Ref ref) { return ref.watch(vevaraOnProvider); });
const state::AsyncProvider<bool> memoriesExistProvider(
    [](state::Ref) { return notAvailable("memories are not available in this build"); });
const state::AsyncProvider<bool> wildBoardOpenProvider(
    [](state::Ref) { return notAvailable("the wilds are not available in this build"); });
}  // namespace world

namespace account {
const state::Provider<bool> passphraseChangedProvider([](state::Ref) { return false; });
}  // namespace account

}  // namespace brimgorn
