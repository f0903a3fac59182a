// The sidebar's entries and its world card: for the sidebar and its tests only (other folders
// may not include this header). Event-loop thread only.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

#include <functional>
#include <optional>

#include "app/src/state/container.h"

class QLabel;

namespace brimgorn::ui {
class PixelImage;
}

namespace brimgorn::desktop {

// One entry: icon, label, count (from 1), tinted when selected and, lighter, while a task is
// dragged over it. With a drop list it takes a task from another list. Made once; the sidebar
// updates it in place.
class SideItem : public QAbstractButton {
  Q_OBJECT

 public:
  struct Entry {
    QString key;
    QString icon;  // a glyph; empty with a colour draws a filled circle
    std::optional<QColor> iconColor;
    std::function<void()> onTap;
    std::optional<QString> dropList;
  };
  SideItem(Entry entry, bool collapsed, state::Container &container, QWidget *parent = nullptr);

  void setLabel(const QString &label);
  void setIconColor(std::optional<QColor> color);
  void setCount(int count);
  void setSelected(bool selected);
  void setCollapsed(bool collapsed);

  bool selected() const { return _selected; }
  bool hovered() const { return _dropHover; }
  int count() const { return _count; }
  // The tint behind the entry now: none, the drop tint or the selection tint.
  QColor tint() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *event) override;
  void dragEnterEvent(QDragEnterEvent *event) override;
  void dragLeaveEvent(QDragLeaveEvent *event) override;
  void dropEvent(QDropEvent *event) override;

 private:
  Entry _entry;
  QString _label;
  int _count = 0;
  bool _selected = false;
  bool _collapsed;
  bool _dropHover = false;
  state::Container &_container;
};

// The world's light under the sidebar. Key "side-world". Its shape (collapsed, the hint while
// there is no light) is fixed when it is made; the light and the selection update in place.
class WorldCard : public QAbstractButton {
  Q_OBJECT

 public:
  WorldCard(bool collapsed, int light, std::function<void()> onTap, QWidget *parent = nullptr);

  bool collapsed() const { return _collapsed; }
  int light() const { return _light; }
  void setLight(int light);
  void setSelected(bool selected);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  void retranslate();

  bool _collapsed;
  int _light;
  bool _selected = false;
  ui::PixelImage *_band = nullptr;
  QLabel *_title = nullptr;
  QLabel *_number;
  QLabel *_hint = nullptr;
};

}  // namespace brimgorn::desktop
