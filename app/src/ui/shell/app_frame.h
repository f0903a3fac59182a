// The frame of an application view: it gives everything in its window the lantern theme of the
// desktop's appearance (light or dark, following changes with a 200 ms cross-fade, none while
// motion is reduced) and the interface language: "vi" or "en", resolved from the language choice
// and the device's preferred locales (language::resolveLocale). The locale goes on the window
// (views follow it through state::follow) and into CurrentLocale.
//
// The failure screen's frame follows the system language only; the shell's follows the stored
// choice (languageProvider) of its container. Key: "app-frame". Event-loop thread only.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "app/src/state/container.h"
#include "app/src/ui/theme/appearance.h"
#include "app/src/ui/theme/lantern.h"

namespace brimgorn::shell {

class AppFrame : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    // Whose language choice to follow; null follows the system's.
    state::Container *container = nullptr;
    // The device's preferred locales, most wanted first; by default the system's UI languages.
    std::function<QStringList()> preferredLocales;
    // The desktop's appearance to follow; null keeps light until setBrightness.
    theme::Appearance *appearance = nullptr;
    // Also the application's theme and default locale (the running program; never in tests,
    // which share one application).
    bool application = false;
  };

  // The frame owns `content`.
  AppFrame(QWidget *content, Options options, QWidget *parent = nullptr);
  ~AppFrame() override;

  QWidget *content() const { return _content; }
  // The brightness shown: the fixed one when set, else the desktop's.
  theme::Brightness brightness() const { return _brightness; }
  // The desktop's brightness (what the appearance reports).
  void setBrightness(theme::Brightness brightness);
  // A brightness chosen in the app, over the desktop's; nothing follows the desktop again.
  void setFixedBrightness(std::optional<theme::Brightness> brightness);
  // Shows the theme mode of the settings from now on: light, dark, or the desktop's for "system".
  // Called once.
  void followThemeMode(state::Container &container);
  // "en" or "vi".
  const QString &localeName() const { return _locale; }

 protected:
  void showEvent(QShowEvent *event) override;

 private:
  void applyTheme();
  void applyLocale(const QString &locale);
  void showBrightness();

  QWidget *_content;
  Options _options;
  theme::Brightness _desktop = theme::Brightness::light;
  std::optional<theme::Brightness> _fixed;
  theme::Brightness _brightness = theme::Brightness::light;
  std::optional<theme::Brightness> _logged;  // the application's brightness last written to the log
  QString _locale;
};

}  // namespace brimgorn::shell
