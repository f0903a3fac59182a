#include "app/src/ui/shell/app_frame.h"

#include <QApplication>
#include <QLocale>
#include <QVBoxLayout>

#include "app/l10n/standard_texts.h"
#include "app/src/core/language.h"
#include "app/src/core/providers.h"
#include "app/src/state/follow.h"
#include "app/src/ui/kit/motion.h"
#include "app/src/ui/lock/theme_mode.h"

namespace brimgorn::shell {
namespace {

constexpr int kThemeChangeMs = 200;

// Qt's own controls (edit menus, dialog buttons) in Vietnamese while the interface speaks it.
void followStandardTexts(const QString &locale) {
  static auto *texts = new l10n::StandardControlTexts;
  if (locale == QLatin1String("vi")) {
    QCoreApplication::installTranslator(texts);
  } else {
    QCoreApplication::removeTranslator(texts);
  }
}

}  // namespace

AppFrame::AppFrame(QWidget *content, Options options, QWidget *parent)
    : QWidget(parent), _content(content), _options(std::move(options)) {
  setObjectName(QStringLiteral("app-frame"));
  setAutoFillBackground(true);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(content);
  if (!_options.preferredLocales) _options.preferredLocales = language::systemLocales;

  if (_options.appearance != nullptr) {
    _desktop = _brightness = _options.appearance->brightness();
    connect(_options.appearance, &theme::Appearance::changed, this, &AppFrame::setBrightness);
  }
  applyTheme();

  if (_options.container != nullptr) {
    state::follow(this, *_options.container, [this](state::Ref ref) {
      const AppLanguage language = ref.watch(language::languageProvider);
      applyLocale(language::resolveLocale(language, _options.preferredLocales()));
    });
  } else {
    applyLocale(language::resolveLocale(AppLanguage::system, _options.preferredLocales()));
  }
}

AppFrame::~AppFrame() = default;

void AppFrame::setBrightness(theme::Brightness brightness) {
  _desktop = brightness;
  showBrightness();
}

void AppFrame::setFixedBrightness(std::optional<theme::Brightness> brightness) {
  _fixed = brightness;
  showBrightness();
}

void AppFrame::followThemeMode(state::Container &container) {
  state::follow(this, container, [this](state::Ref ref) {
    setFixedBrightness(fixedBrightness(ref.watch(providers::themeModeProvider)));
  });
}

void AppFrame::showBrightness() {
  const theme::Brightness next = _fixed.value_or(_desktop);
  if (next == _brightness) return;
  // Over the frame only, not its window: inside the lock gate a picture of the app must hide
  // with the app when it locks, never lie over the lock screen.
  kit::motion::crossFade(this, kThemeChangeMs);
  _brightness = next;
  applyTheme();
}

void AppFrame::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  // The window it now sits in takes the theme and the language too, so that sheets and dialogs
  // opened over it (children of the window) match.
  applyTheme();
  if (window() != this) window()->setLocale(QLocale(_locale));
}

void AppFrame::applyTheme() {
  const theme::Theme &theme = theme::lantern::lanternTheme(_brightness);
  if (_options.application) {
    theme::lantern::applyTheme(theme);
    if (_logged != _brightness) {
      // For people reading the log (and the end-to-end test).
      _logged = _brightness;
      qInfo("brimgorn: the interface is %s", _brightness == theme::Brightness::dark ? "dark" : "light");
    }
  }
  theme::lantern::applyTheme(window(), theme);
  if (window() != this) theme::lantern::applyTheme(this, theme);
}

void AppFrame::applyLocale(const QString &locale) {
  if (locale == _locale) return;
  _locale = locale;
  const QLocale chosen(locale);
  if (_options.application) {
    QLocale::setDefault(chosen);
    followStandardTexts(locale);
    qInfo("brimgorn: the interface speaks %s", qUtf8Printable(locale));
  }
  if (_options.container != nullptr) _options.container->read(currentLocaleProvider)->setValue(locale);
  setLocale(chosen);
  if (window() != this) window()->setLocale(chosen);
}

}  // namespace brimgorn::shell
