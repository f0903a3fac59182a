// What the task screens use of the focus screens until those are built: the focus length
// (a device preference, "brimgorn.focus.length", 25 minutes until one is stored), the minutes of
// focus recorded for a task (read again when the world counter moves: focus sessions count
// there), the chips that choose the length, and the way to start focus on a task.
// Event-loop thread only.
#pragma once

#include <QString>
#include <QWidget>

#include <array>
#include <optional>

#include "app/src/core/local_flag.h"
#include "app/src/state/provider.h"

namespace brimgorn {

namespace kit {
class Chip;
}

namespace focus {

extern const state::NotifierProvider<LocalMinutes> focusLengthProvider;
// The minutes of focus recorded for a task (focusMinutesForTask).
extern const state::AsyncFamily<QString, int> focusMinutesProvider;

// The lengths offered: 15, 25 and 45 minutes, one choice chip each ("focus-length-<n>"), the
// one equal to the length selected; a tap sets the length. Watches focusLengthProvider itself
// and follows the language, in place.
class FocusLengthChips : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::array<int, 3> kLengths{15, 25, 45};

  explicit FocusLengthChips(QWidget *parent = nullptr);

 private:
  std::array<kit::Chip *, 3> _chips{};
};

}  // namespace focus

namespace focus_page {

// The focus page until it is built: the shared "Not in this build yet." page, key
// "placeholder-focus", carrying the task it was opened for in its "taskId" property.
QWidget *standIn();
// Opens the focus page on a task (pushed on the view's navigator).
void focusOnTask(QWidget *view, const QString &taskId);

}  // namespace focus_page
}  // namespace brimgorn
