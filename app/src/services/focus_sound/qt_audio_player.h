// The audio player on Linux: Qt Multimedia's QAudioSink on the default output (22050 Hz, mono,
// signed 16-bit), pulling from a device that serves the decoded samples from memory, times the
// volume, and wraps at the end for a loop, so a loop repeats sample for sample with no gap. A
// source that does not loop completes when the sink goes idle at its end. Event-loop thread only.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <vector>

#include "app/src/services/focus_sound/audio_player.h"

namespace brimgorn {

std::unique_ptr<AudioPlayer> makeQtAudioPlayer();

// The samples of one of our WAV files; throws UnsupportedSound for anything else (another
// format, rate or channel count, a header that does not match the file's length).
std::vector<std::int16_t> decodeFocusWav(const QByteArray &bytes);

}  // namespace brimgorn
