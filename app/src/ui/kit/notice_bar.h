// Short notices at the bottom of a window (the "snack bar"): a line of text and at most one
// action button, such as Undo. A window shows one notice at a time: a new one replaces the
// one showing. Every notice hides itself after the display time (4 s), also one with an
// action; pressing the action hides the notice and then runs the action, once.
//
// Keys: the bar is "notice", its text "notice-text", its button "notice-action".
#pragma once

#include <QFrame>
#include <QPointer>

#include <chrono>
#include <functional>

class QLabel;
class QPushButton;
class QTimer;

namespace brimgorn::kit {

class NoticeBar;

class NoticeHost : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kDisplayTime{4000};

  // The host of the window that holds `widget`, made on first use.
  static NoticeHost *of(QWidget *widget);

  void show(const QString &text);
  void show(const QString &text, const QString &actionLabel, std::function<void()> action);
  // A notice shown for `time` instead of the host's display time (the shorter of the two).
  void show(const QString &text, std::chrono::milliseconds time);
  void hide();
  // The bar showing now, or null.
  NoticeBar *current() const { return _bar; }
  void setDisplayTime(std::chrono::milliseconds time) { _displayTime = time; }

 signals:
  void shown(const QString &text);
  void hidden();

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  explicit NoticeHost(QWidget *window);
  void place();

  QWidget *_window;
  QPointer<NoticeBar> _bar;
  QTimer *_timer;
  std::chrono::milliseconds _displayTime = kDisplayTime;
};

class NoticeBar : public QFrame {
  Q_OBJECT

 public:
  QString text() const;
  // The action's label, empty without one.
  QString actionLabel() const;

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  friend class NoticeHost;
  NoticeBar(QWidget *window, const QString &text, const QString &actionLabel);

  QLabel *_text;
  QPushButton *_action = nullptr;
};

}  // namespace brimgorn::kit
