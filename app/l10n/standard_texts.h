// The texts of Qt's own standard controls in Vietnamese: the edit menu of text fields and the
// standard dialog buttons. Qt ships no Vietnamese translation of them, so without this a
// Vietnamese screen would show "Copy" or "Cancel". The shell installs it (QCoreApplication::
// installTranslator) while the interface speaks Vietnamese; texts it does not know stay as Qt
// has them.
#pragma once

#include <QTranslator>

namespace brimgorn::l10n {

class StandardControlTexts : public QTranslator {
  Q_OBJECT

 public:
  using QTranslator::QTranslator;

  QString translate(const char *context, const char *sourceText, const char *disambiguation = nullptr,
                    int n = -1) const override;
  bool isEmpty() const override { return false; }
};

}  // namespace brimgorn::l10n
