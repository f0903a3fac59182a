// What the window shows when the interface layer cannot start at all: the core library is
// missing or not of this build, or the data folder cannot be made. A plain page with the
// reason as the program gives it (also written to stderr by whoever shows it), so the user
// sees why instead of an empty window. Keys: "start-failure" with the panel's "state-title"
// and "state-message".
#pragma once

#include <QString>

#include "app/src/ui/kit/state_panel.h"

namespace brimgorn::shell {

class StartFailurePage : public kit::StatePanel {
  Q_OBJECT

 public:
  explicit StartFailurePage(QString reason, QWidget *parent = nullptr);

  const QString &reason() const { return _reason; }

 private:
  QString _reason;
};

}  // namespace brimgorn::shell
