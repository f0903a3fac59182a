// The root of the view tree: the outcome of opening the store decides what it shows. While the
// store is not open, the open-failure screen in a frame of its own (the system's language); once
// an attempt opens it, the app for good: the lock gate around the reminder scheduler around the
// sync scheduler around the shell with its home page, built once. Nothing switches back.
// Keys: "root"; the failure frame is an "app-frame" holding "open-failure". Event-loop thread only.
#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

#include "app/src/core/bootstrap.h"
#include "app/src/ui/shell/app_frame.h"

namespace brimgorn {

class GornbrimApp;

class Root : public QWidget {
  Q_OBJECT

 public:
  // `options` are the shell's; the failure frame takes them without the container, since it
  // follows the system's language.
  Root(bootstrap::OpenResult result, shell::AppFrame::Options options, QWidget *parent = nullptr);

  const bootstrap::OpenResult &result() const { return _result; }
  // The shell, once the store is open.
  GornbrimApp *app() const { return _app; }

 private:
  void display(bootstrap::OpenResult result);

  bootstrap::OpenResult _result;
  shell::AppFrame::Options _options;
  QWidget *_shown = nullptr;
  GornbrimApp *_app = nullptr;
};

// The top of the tree: the main window's one view, showing the root, and the settings window
// while the settings channel holds a view id (nothing in this system sets one).
class AppWindows : public QWidget {
  Q_OBJECT

 public:
  // `settingsOptions`: the frame of the settings window (its container set).
  explicit AppWindows(Root *root, QWidget *parent = nullptr);
  AppWindows(Root *root, shell::AppFrame::Options settingsOptions, QWidget *parent = nullptr);
  ~AppWindows() override;

  Root *root() const { return _root; }
  // The settings window, while one shows.
  QWidget *settingsWindow() const { return _settings; }

 private:
  void followSettings(std::optional<int> viewId);

  Root *_root;
  std::optional<shell::AppFrame::Options> _settingsOptions;
  QPointer<QWidget> _settings;
};

}  // namespace brimgorn
