// The application shell: the frame of the running app (the theme mode of the settings: light,
// dark, or the desktop's appearance for "system" and until the settings are read; the language
// the user chose; reduced motion switching the kit's animations off) around a navigator
// whose first route is the home content. Every route is wrapped so that CurrentLocale follows the
// locale of the page shown. The window's title is "Brimgorn" in both languages.
// Key: "app-frame" (the frame), "navigator". Event-loop thread only.
#pragma once

#include <memory>

#include "app/src/state/consumer.h"
#include "app/src/state/container.h"
#include "app/src/ui/kit/navigator.h"
#include "app/src/ui/shell/app_frame.h"

namespace brimgorn {

class GornbrimApp : public shell::AppFrame {
  Q_OBJECT

 public:
  // The shell owns `home`. `options.container` must be set: the shell follows its settings.
  GornbrimApp(QWidget *home, Options options, QWidget *parent = nullptr);

  kit::Navigator *navigator() const { return _navigator; }

 protected:
  void showEvent(QShowEvent *event) override;

 private:
  kit::Navigator *_navigator;
};

}  // namespace brimgorn
