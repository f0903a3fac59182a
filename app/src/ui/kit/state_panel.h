// What a list or page shows in place of its content: a StatePanel when there is nothing to
// show or a read failed (a picture, a title, a message and an optional action button, centred
// in a column that scrolls when the space is short), a LoadingPanel while the first read runs
// (a picture, by default a turning arc, announced to screen readers by its label). The texts
// and pictures are the caller's; the compact form suits a panel inside a larger page.
//
// Keys: "state-title", "state-message" and "state-action" inside a StatePanel.
#pragma once

#include <QScrollArea>
#include <QWidget>

class QAbstractButton;
class QLabel;
class QVBoxLayout;
class QVariantAnimation;

namespace brimgorn::kit {

class StatePanel : public QScrollArea {
  Q_OBJECT

 public:
  explicit StatePanel(QWidget *parent = nullptr);

  // The picture above the title; the panel owns it. Null removes it.
  void setArt(QWidget *art);
  void setTitle(const QString &title);
  void setMessage(const QString &message);
  // The button under the message; the panel owns it. Null removes it.
  void setAction(QAbstractButton *action);
  void setCompact(bool compact);
  // Space kept free below the column (for scenery drawn along the bottom of a page).
  void setBottomInset(int inset);

  QWidget *art() const { return _art; }
  QAbstractButton *action() const { return _action; }
  QString title() const;
  QString message() const;

 private:
  void applyFonts();

  QWidget *_column;
  QVBoxLayout *_layout;
  QWidget *_art = nullptr;
  QLabel *_title;
  QLabel *_message;
  QAbstractButton *_action = nullptr;
  bool _compact = false;
};

class LoadingPanel : public QWidget {
  Q_OBJECT

 public:
  explicit LoadingPanel(QWidget *parent = nullptr);

  // What screen readers hear ("Loading…" in the interface's language).
  void setLabel(const QString &label);
  // A picture in place of the turning arc; the panel owns it.
  void setArt(QWidget *art);
  void setCompact(bool compact);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void hideEvent(QHideEvent *event) override;

 private:
  QWidget *_art = nullptr;
  QVariantAnimation *_spin;
  double _angle = 0;
  bool _compact = false;
};

}  // namespace brimgorn::kit
