// What a list or page shows in place of its content, alike on every screen:
//
//   EmptyState    nothing to show: a picture for the mood, a title, a message in soft ink and
//                 an optional action, centred in a column that scrolls when short of room and
//                 kept clear of the ground of a scene behind the page
//   LoadingState  the first read is running: the lamplighter searching, announced to screen
//                 readers as "Loading…"
//   ErrorState    a read failed: the lamp gone out, with "Try again" when a retry is given
//
// showRead: the one way a view that keeps the last value of an async read shows that read.
//
// Art is their picture: the lamplighter (beside a campfire when resting, alone when searching,
// faded when the lamp is out). Screen readers skip it. LoadingState and ErrorState speak the
// language of their locale and switch with it (state::followLook).
//
// Keys: "state-title", "state-message", "state-action" (kit::StatePanel), "state-art".
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "app/src/state/async_value.h"
#include "app/src/ui/kit/state_panel.h"

namespace brimgorn::ui {

enum class Mood { rest, search, dark };

class Lamplighter;

class Art : public QWidget {
  Q_OBJECT

 public:
  Art(Mood mood, int scale, QWidget *parent = nullptr);

  Mood mood() const { return _mood; }
  Lamplighter *lamplighter() const { return _lamplighter; }
  // The campfire beside the lamplighter (resting only), else null.
  QWidget *campfire() const { return _campfire; }
  double opacity() const;

 private:
  Mood _mood;
  Lamplighter *_lamplighter;
  QWidget *_campfire = nullptr;
};

class EmptyState : public kit::StatePanel {
  Q_OBJECT

 public:
  // The panel owns `action`.
  EmptyState(Mood mood, const QString &title, const QString &message, QAbstractButton *action = nullptr,
             bool compact = false, QWidget *parent = nullptr);

  Art *picture() const { return _art; }
  bool isCompact() const { return _compact; }

 protected:
  void showEvent(QShowEvent *event) override;
  bool event(QEvent *event) override;

 private:
  void followGround();

  Art *_art;
  bool _compact;
};

class LoadingState : public kit::LoadingPanel {
  Q_OBJECT

 public:
  explicit LoadingState(bool compact = false, QWidget *parent = nullptr);

  Art *picture() const { return _art; }

 private:
  Art *_art;
};

class ErrorState : public EmptyState {
  Q_OBJECT

 public:
  explicit ErrorState(std::function<void()> retry = {}, QWidget *parent = nullptr);
};

// A failed read drops the kept value and shows ErrorState (keyed key + "-error"), whose "Try
// again" runs `retry`; a value is kept and `render` shows it; a running read shows LoadingState
// (key + "-loading") only while nothing is kept, so a re-read leaves the content in place.
// `show` puts either state widget in the view, which then owns it.
template <class T>
void showRead(const state::AsyncValue<T> &read, std::optional<T> &kept, const QString &key, std::function<void()> retry,
              const std::function<void(QWidget *)> &show, const std::function<void()> &render) {
  if (read.hasError()) {
    kept.reset();
    auto *error = new ErrorState(std::move(retry));
    error->setObjectName(key + QStringLiteral("-error"));
    show(error);
  } else if (read.hasValue()) {
    kept = read.value();
    render();
  } else if (!kept) {
    auto *loading = new LoadingState;
    loading->setObjectName(key + QStringLiteral("-loading"));
    show(loading);
  }
}

}  // namespace brimgorn::ui
