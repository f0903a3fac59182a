// The heading above a LanternBlock: its text in the small body style (soft ink), lined up with
// the rows' content.
#pragma once

#include <QLabel>

namespace brimgorn::theme {

class BlockLabel : public QLabel {
  Q_OBJECT

 public:
  explicit BlockLabel(const QString &text, QWidget *parent = nullptr);
};

}  // namespace brimgorn::theme
