// The bottom bar's items of the home page: for the home page and its tests only (other folders
// may not include this header). Each is made once and updated in place. Event-loop thread only.
#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;

namespace brimgorn {

// A small icon with a flame-coloured dot while badged (a child "icon-dot" then).
class BadgeIcon : public QWidget {
  Q_OBJECT

 public:
  BadgeIcon(const QString &key, const QString &glyph, QWidget *parent = nullptr);
  bool badge() const { return !_dot.isNull(); }
  void setBadge(bool badge);
  void setGlyph(const QString &glyph);
  QSize sizeHint() const override { return {28, 24}; }

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  QString _glyph;
  QPointer<QWidget> _dot;
};

// The world's bar icon: a flame, badged while light is ready to use.
class WorldIcon : public BadgeIcon {
  Q_OBJECT

 public:
  explicit WorldIcon(QWidget *parent = nullptr);
  void setLight(int light);

 private:
  void retranslate();

  int _light = 0;
};

// The More page's bar icon: three dots, badged while group requests wait.
class MoreIcon : public BadgeIcon {
  Q_OBJECT

 public:
  explicit MoreIcon(QWidget *parent = nullptr);
  void setWaiting(int waiting) { setBadge(waiting > 0); }
};

// One destination of the bottom bar: its icon over its label.
class BarItem : public QAbstractButton {
  Q_OBJECT

 public:
  // Owns `icon`.
  BarItem(const QString &key, BadgeIcon *icon, QWidget *parent = nullptr);
  BadgeIcon *icon() const { return _icon; }
  bool selected() const { return _selected; }
  void setSelected(bool selected);
  void setLabel(const QString &label);
  QSize sizeHint() const override { return {80, 64}; }

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  void name();

  BadgeIcon *_icon;
  QLabel *_label;
  bool _selected = false;
};

}  // namespace brimgorn
