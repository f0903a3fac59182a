// A private PulseAudio for tests that must hear what the program plays: a server of the test's
// own in a temp runtime folder, with one null sink of 22050 Hz, mono, s16le as its default and
// nothing else, so what a 22050 Hz mono 16-bit stream plays at full volume reaches the sink's
// monitor sample for sample. While it lives, this process's PULSE_SERVER names it (set it up
// before anything in the process first talks to a sound server). Its processes end with it, and
// with the test process if that dies first.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace brimgorn::testing {

class PulseAudio {
 public:
  // Why a private server cannot run here (pulseaudio or pulseaudio-utils missing), or nothing.
  static std::optional<std::string> missing();

  // Throws std::runtime_error when the server does not come up.
  PulseAudio();
  ~PulseAudio();
  PulseAudio(const PulseAudio &) = delete;
  PulseAudio &operator=(const PulseAudio &) = delete;

  // What the sink's monitor hears from now on, as signed 16-bit samples at 22050 Hz. Starts
  // once the recorder hears the monitor.
  class Recording {
   public:
    explicit Recording(const QString &server);
    ~Recording();
    Recording(const Recording &) = delete;
    Recording &operator=(const Recording &) = delete;

    // The samples recorded so far.
    const std::vector<std::int16_t> &samples();
    // Waits on the event loop until at least `count` samples are there (throws after `limit`).
    const std::vector<std::int16_t> &waitFor(std::size_t count,
                                             std::chrono::milliseconds limit = std::chrono::seconds(10));

   private:
    QProcess _parec;
    QByteArray _pending;
    std::vector<std::int16_t> _samples;
  };

  std::unique_ptr<Recording> record() const { return std::make_unique<Recording>(_server); }

 private:
  gornbrim::testing::TempDir _dir;
  QProcess _daemon;
  QString _server;
  QByteArray _previousServer;
};

}  // namespace brimgorn::testing
