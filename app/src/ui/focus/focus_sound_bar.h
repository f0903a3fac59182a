// The focus sound bar: while focus runs, one line of what is chosen to play ("Late lantern +
// Rain", or "No sound") with a hint below, on one rounded surface that opens the full sound
// picker in a sheet in the dark lantern theme. Choices made there are stored and played at once;
// closing the sheet needs nothing. Follows the providers, the language and the theme in place.
// Event-loop thread only.
//
// Keys: the surface "focus-sound-bar", its lines "focus-sound-bar-title" and
// "focus-sound-bar-hint"; the sheet "focus-sound-sheet" with its picker inside.
#pragma once

#include <QString>
#include <QWidget>

#include <optional>

#include "app/src/services/focus_sound/focus_sound.h"

class QLabel;

namespace brimgorn::focus {

class FocusSoundBar : public QWidget {
  Q_OBJECT

 public:
  // `key`, when given, names the bar itself: the focus page's coach mark points at it.
  explicit FocusSoundBar(const QString &key = QString(), QWidget *parent = nullptr);

  // Opens the full picker in a sheet over `anchor`'s window.
  static void openSheet(QWidget *anchor);

 private:
  class Surface;
  // Writes the line, the hint and the icons for the choice in the current language and theme.
  void retranslate();

  Surface *_surface;
  QLabel *_icon;
  QLabel *_title;
  QLabel *_hint;
  QLabel *_chevron;
  std::optional<FocusTrack> _track;
  std::optional<FocusSound> _sound;
};

}  // namespace brimgorn::focus
