// A modal sheet that rises from the bottom edge of a window over a dimmed backdrop, with a
// drag handle. It takes the height its content needs, up to the window less a top margin, and
// scrolls beyond that; it follows the content when that changes size. It closes with an
// answer (finish) or without one (dismiss: the backdrop, Escape, or the handle dragged down
// past half the sheet), reports that once, gives the focus back and deletes itself.
//
// Keys: the backdrop is "sheet" unless renamed, the panel "sheet-panel", the handle
// "sheet-handle".
#pragma once

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

#include "app/src/state/future.h"
#include "app/src/ui/kit/motion.h"

class QScrollArea;

namespace brimgorn::kit {

class BottomSheet : public QWidget {
  Q_OBJECT

 public:
  struct Options {
    bool dismissible = true;  // may the user close it without an answer
    bool dragHandle = true;
    int maxWidth = 640;
    int topMargin = 48;  // window space kept free above the sheet
  };

  // Shows `content` over the window of `anchor`; the sheet owns the content from now on.
  static BottomSheet *open(QWidget *anchor, QWidget *content, const Options &options);
  static BottomSheet *open(QWidget *anchor, QWidget *content) { return open(anchor, content, Options()); }

  QWidget *content() const { return _content; }
  QWidget *panel() const { return _panel; }
  bool isClosing() const { return _closing; }

 public slots:
  // Closes with an answer; ignored once the sheet is closing.
  void finish(const QVariant &answer);
  // Closes without an answer; ignored once the sheet is closing.
  void dismiss();

 signals:
  void answered(const QVariant &answer);
  void dismissed();
  // After answered or dismissed, before the sheet goes.
  void closed();

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  BottomSheet(QWidget *window, QWidget *content, const Options &options);
  class Handle;
  friend class Handle;

  void relayout();
  int panelHeight() const;
  void dragBy(int dy);
  void dragEnded();
  void close(bool answeredClose, const QVariant &answer);
  void animateOffset(int to, std::function<void()> done);

  Options _options;
  QWidget *_window;
  QWidget *_panel;
  QScrollArea *_scroll;
  QWidget *_content;
  QPointer<QWidget> _previousFocus;
  motion::Tween *_slide;
  int _offset = 0;  // how far the panel sits below its resting place
  bool _closing = false;
  bool _relayoutQueued = false;
};

// The sheet's answer: none when it closes without one, or goes with its window.
state::Future<std::optional<QVariant>> answerOf(BottomSheet *sheet);

}  // namespace brimgorn::kit
