// The rows the settings screens are made of, shared by the page, the backgrounds page and the
// about block: a row with icon, title, subtitle and an end part; a switch row; the one-line
// subtitle that wraps at a large text scale; the text scale itself. Event-loop thread only.
#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QString>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QPushButton;
class QToolButton;

namespace brimgorn::theme {
class Switch;
}

namespace brimgorn::settings {

// The user's text scale: the application font's pixel size over the body size (15).
double textScale();

// A subtitle of one line ending in an ellipsis when too long; with no line limit (wrapping
// freely) once 12-point text would be larger than 16 points (a text scale above 4/3).
class OneLine : public QLabel {
 public:
  explicit OneLine(QWidget *parent = nullptr);
  bool wraps() const { return wordWrap(); }
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *event) override;
};

// One row: an icon glyph (none when empty), the title, a subtitle under it when it has one
// (keys "row-title", "row-subtitle"), and an end part. A tap runs the action; a row without one
// takes no focus and shows no feedback. The row is one element for assistive technology.
class SettingsRow : public QAbstractButton {
 public:
  SettingsRow(const QString &key, const QString &icon = {}, bool oneLine = false, QWidget *parent = nullptr);

  void setTexts(const QString &title, const QString &subtitle = {});
  void setIconText(const QString &icon);
  // A drawn icon in place of the glyph.
  void setIcon(const QIcon &icon);
  void setIconColor(const QColor &color);
  // The row owns `end`.
  void setEnd(QWidget *end);
  void setAction(std::function<void()> action);
  QLabel *titleLabel() const { return _title; }
  QLabel *subtitleLabel() const { return _subtitle; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *) override {}

 private:
  QHBoxLayout *_line;
  QLabel *_icon;
  QLabel *_title;
  QLabel *_subtitle;
  std::function<void()> _action;
};

// A row with a switch at its end (key: the row's key + "-switch"): the switch shows the value it
// is given; moving it, or tapping the row, reports the opposite of the shown value.
class SwitchRow : public SettingsRow {
 public:
  SwitchRow(const QString &key, const QString &icon, std::function<void(bool)> onChange, bool oneLine = false,
            bool world = false, QWidget *parent = nullptr);
  void setValue(bool on);
  bool value() const;
  theme::Switch *toggle() const { return _switch; }

 private:
  theme::Switch *_switch;
};

// Gives a pushed page's back button its arrow in the page's ink and its "Back" tooltip.
void dressBack(QToolButton *back);

// Two or more buttons of which the checked one is filled: a segmented choice (key `key`).
QPushButton *segment(const QString &key);
// Fills `button` when checked, outlines it otherwise.
void setSegmentChecked(QPushButton *button, bool checked);

// A caption and its block as one piece of a page (key "settings-block-<name>", the caption
// "settings-caption-<name>").
QWidget *captioned(const QString &name, QLabel *caption, QWidget *block);

}  // namespace brimgorn::settings
