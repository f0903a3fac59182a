// The small floating window in which the user types a task from anywhere: one text field in a
// frameless, always-on-top tool window. Return hands the trimmed line to `onSubmit` and waits for
// its answer; Escape clears and hides. Each clear moves the draft on, so an answer that comes
// for an older line is dropped. One submission at a time. Main thread only.
#pragma once

#include <QLineEdit>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>

namespace brimgorn::host {

class QuickAddPanel final : public QWidget {
 public:
  static constexpr QSize kSize{520, 60};
  static constexpr int kMargin = 20;
  static constexpr qreal kFieldPointSize = 22;

  // Takes the answer for one submitted line: true when the task was made.
  using Reply = std::function<void(bool added)>;
  using Submit = std::function<void(const QString &text, Reply reply)>;

  // `beep` replaces the desktop's beep when given (tests count beeps).
  using Beep = std::function<void()>;
  explicit QuickAddPanel(Beep beep = {});

  void setOnSubmit(Submit onSubmit) { _onSubmit = std::move(onSubmit); }

  // Shows the panel with the placeholder and gives it the focus. A hidden panel comes up empty,
  // at its place on the primary screen; a visible one keeps its text, draft and place.
  void show(const QString &placeholder);
  // Return in the field.
  void submit();
  // Empties the field, moves the draft on and hides the panel.
  void clearAndHide();
  // The desktop's beep, or the one given.
  void beep() const;

  QLineEdit &field() { return *_field; }
  int draft() const { return _draft; }
  bool sending() const { return _sending; }

  // Centred across `available`, its bottom edge a quarter of the height below the top.
  static QRect placement(const QRect &available, QSize size = kSize);

 protected:
  void keyPressEvent(QKeyEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void paintEvent(QPaintEvent *event) override;

 private:
  void answered(int draft, bool added);

  QLineEdit *_field;
  Submit _onSubmit;
  Beep _beep;
  int _draft = 0;
  bool _sending = false;
};

}  // namespace brimgorn::host
