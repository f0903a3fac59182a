// A page for sheets, dialogs and notices to sit on in screenshots: a day's title and three
// tasks, in the language and brightness of the shot.
#pragma once

#include <QString>

#include "app/src/ui/theme/lantern.h"
#include "tests/support/screen_test.h"

namespace brimgorn::testing {

// Puts `locale` ("en" or "vi") and the theme of `brightness` on the test's window and shows a new
// sample page in it; the caller deletes the page it had shown before.
QWidget *showSamplePage(ScreenTest &test, const char *locale, theme::Brightness brightness);

// "<what>-<locale>-<light|dark>", the name of a shot.
QString shotName(const char *what, const char *locale, theme::Brightness brightness);

}  // namespace brimgorn::testing
