// The desktop form of the pages beside the sidebar:
//
//   DesktopColumn   the content 560 wide beside a side page once 300 is left for it (860 in
//                   all), else the content alone, at most 560, centred at the top
//   DesktopSky      a band of sky with the scene's wide picture at the bottom right, scaled by a
//                   whole factor so its pixels stay square, and the title and subtitle over it
//                   in the theme's ink, outlined over art (backgrounds::sceneOutline)
//   DesktopHeader   the sky band over a row of a leading control and actions
//
// Keys: "desktop-column", "desktop-divider", "desktop-sky", "desktop-header", "sky-title",
// "sky-subtitle". Event-loop thread only.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

#include "app/src/ui/desktop/world_services.h"

namespace brimgorn::desktop {

class DesktopColumn : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kContentWidth = 560;
  static constexpr int kSideMinimum = 300;

  // Owns both; `side` may be null.
  DesktopColumn(QWidget *content, QWidget *side = nullptr, QWidget *parent = nullptr);

  bool showsSide() const;

 protected:
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;

 private:
  void place();

  QWidget *_content;
  QPointer<QWidget> _side;
  QWidget *_divider;
};

class DesktopSky : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kArtWidth = 640;
  static constexpr int kArtHeight = 50;
  // The title's start: that of the page's content and of the header's controls.
  static constexpr int kTextStart = 16;

  DesktopSky(Scene scene, QString title, std::optional<QString> subtitle = std::nullopt, QWidget *parent = nullptr);

  // The whole factor for a band of that height: the height over 50, rounded up, at least 1.
  static int scaleFor(int bandHeight);
  // The art's name in the current theme; empty without art.
  QString artName() const;
  const QString &title() const { return _title; }
  void setTitle(QString title);

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  Scene _scene;
  QString _title;
  std::optional<QString> _subtitle;
};

class DesktopHeader : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSkyWithScene = 112;
  static constexpr int kSkyWithout = 72;

  // Owns `leading` (may be null) and the actions.
  DesktopHeader(Scene scene, QString title, std::optional<QString> subtitle = std::nullopt, QWidget *leading = nullptr,
                std::vector<QWidget *> actions = {}, QWidget *parent = nullptr);

  DesktopSky *sky() const { return _sky; }
  void setTitle(QString title) { _sky->setTitle(std::move(title)); }

 private:
  DesktopSky *_sky;
};

}  // namespace brimgorn::desktop
