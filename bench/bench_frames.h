// Frames of a benchmark's top-level window on the offscreen platform: a frame ends when the
// window's update request (paint and flush) has been handled.
#pragma once

#include <QEvent>
#include <QWidget>

#include <chrono>
#include <functional>

#include "bench/bench_event_loop.h"

namespace brimgorn::bench {

class FrameWindow : public QWidget {
 public:
  bool event(QEvent *event) override {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::UpdateRequest) {
      ++frames;
      if (onFrame) onFrame();
    }
    return handled;
  }
  int frames = 0;
  std::function<void()> onFrame;
};

// Runs until the end of a frame of `window` for which `ready` holds; gives that moment.
inline std::chrono::steady_clock::time_point frameWhen(FrameWindow &window, const std::function<bool()> &ready,
                                                       const char *what) {
  std::chrono::steady_clock::time_point at{};
  bool seen = false;
  window.onFrame = [&] {
    if (!seen && ready()) {
      seen = true;
      at = std::chrono::steady_clock::now();
    }
  };
  runUntil([&] { return seen; }, what);
  window.onFrame = nullptr;
  return at;
}

}  // namespace brimgorn::bench
