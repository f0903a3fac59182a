/*
 * Plays short WAV sounds through a Qt audio sink. A play reads and decodes the whole file into
 * samples, hands them to a source device, and starts the sink, which then pulls scaled samples
 * from that source. Looping and volume live in the source, so both can change while a sound plays.
 * When a sound that does not loop has run out, the sink's change to idle stops it and raises the
 * completion count that listeners follow.
 */
#include "app/src/services/focus_sound/qt_audio_player.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QFile>
#include <QIODevice>
#include <QMediaDevices>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <utility>

#include "app/src/services/music_cache/wav.h"

namespace brimgorn {
namespace {

// Does no bounds check: the caller must know that four bytes exist from this offset on.
std::uint32_t le32(const QByteArray &bytes, qsizetype at) {
  return qFromLittleEndian<std::uint32_t>(bytes.constData() + at);
}
std::uint16_t le16(const QByteArray &bytes, qsizetype at) {
  return qFromLittleEndian<std::uint16_t>(bytes.constData() + at);
}
bool tagAt(const QByteArray &bytes, qsizetype at, std::string_view tag) {
  return std::memcmp(bytes.constData() + at, tag.data(), tag.size()) == 0;
}

// Serves the samples as the sink pulls them. Sequential: the sink only ever reads on.
class SampleSource final : public QIODevice {
 public:
  // Closing and opening again drops whatever QIODevice still holds of the previous sound. The sink
  // must not be pulling meanwhile, which is why play stops it first.
  void load(std::vector<std::int16_t> samples) {
    _samples = std::move(samples);
    _next = 0;
    close();
    open(QIODevice::ReadOnly);
  }
  void setLoop(bool loop) { _loop = loop; }
  void setVolume(double volume) { _volume = volume; }
  // A source that does not loop has served its last sample.
  bool drained() const { return !_loop && _next >= _samples.size(); }

  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override {
    // A loop has no end, so a constant 1 MiB is reported and the sink never sees the source run
    // dry.
    if (_loop && !_samples.empty()) return (1 << 20) + QIODevice::bytesAvailable();
    return static_cast<qint64>(2 * (_samples.size() - std::min(_next, _samples.size()))) + QIODevice::bytesAvailable();
  }

 protected:
  qint64 readData(char *data, qint64 maxSize) override {
    qint64 written = 0;
    // Writes whole samples only: with room for 5 bytes it writes 4. The check for an empty list
    // keeps a loop without samples from reading past the end.
    while (written + 2 <= maxSize && !_samples.empty()) {
      if (_next >= _samples.size()) {
        if (!_loop) break;
        _next = 0;
      }
      // The player clamps the volume to 0 … 1, so the product stays within 16 bits and the cast
      // cannot overflow.
      const double scaled = std::round(_samples[_next++] * _volume);
      qToLittleEndian<std::int16_t>(static_cast<std::int16_t>(scaled), data + written);
      written += 2;
    }
    return written;
  }
  qint64 writeData(const char *, qint64) override { return -1; }

 private:
  std::vector<std::int16_t> _samples;
  std::size_t _next = 0;
  bool _loop = false;
  double _volume = 1;
};

class QtAudioPlayer final : public AudioPlayer {
 public:
  void setAudioContext(const AudioContext &context) override { _context = context; }
  void setReleaseModeLoop() override {
    _loop = true;
    _source.setLoop(true);
  }
  void setVolume(double volume) override {
    _volume = std::clamp(volume, 0.0, 1.0);
    _source.setVolume(_volume);
  }

  // The prefix ":/" makes QFile read from the resources compiled into the program.
  void playAsset(const QString &path) override { play(QStringLiteral(":/") + path); }
  void playFile(const QString &path) override { play(path); }

  void stop() override {
    // The sink stops before its source is closed, so it does not pull from a closed device.
    if (_sink) _sink->stop();
    _source.close();
  }

  state::Listening onCompleted(std::function<void()> listener) override {
    return _completed.listen([listener = std::move(listener)](int) { listener(); });
  }

 private:
  void play(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw UnsupportedSound("the sound cannot be read");
    // Reading and decoding come before stop, so a missing or unsuitable file throws while the
    // current sound plays on.
    std::vector<std::int16_t> samples = decodeFocusWav(file.readAll());
    stop();
    // The sink is made on the first play and reused, so the default output is looked up only when
    // there is no sink.
    if (!_sink) {
      const QAudioDevice output = QMediaDevices::defaultAudioOutput();
      if (output.isNull()) throw AudioOutputMissing("no audio output");
      QAudioFormat format;
      format.setSampleRate(synth::wavSampleRate);
      format.setChannelCount(1);
      format.setSampleFormat(QAudioFormat::Int16);
      _sink = std::make_unique<QAudioSink>(output, format);
      // A fifth of a second: short enough that a stop or a new volume is heard soon.
      _sink->setBufferSize(synth::wavSampleRate * 2 / 5);
      QObject::connect(_sink.get(), &QAudioSink::stateChanged, [this](QAudio::State state) {
        // A sink also turns idle when data merely comes late, so only a drained source counts as
        // the end. Stopping a sound early gives the stopped state, which reports no completion.
        if (state == QAudio::IdleState && _source.drained()) {
          _sink->stop();
          _completed.set(_completed.value() + 1);
        }
      });
    }
    _source.setLoop(_loop);
    _source.setVolume(_volume);
    _source.load(std::move(samples));
    _sink->start(&_source);
    if (_sink->error() == QAudio::OpenError || _sink->error() == QAudio::FatalError) {
      // The sound server may come back: the next play makes a new sink.
      _sink.reset();
      throw AudioOutputMissing("the audio output cannot be opened");
    }
  }

  AudioContext _context = quietFocusContext();
  bool _loop = false;
  double _volume = 1;
  SampleSource _source;
  // Declared after the source and so destroyed before it, since the sink holds a pointer to it.
  std::unique_ptr<QAudioSink> _sink;
  // Counts completions; each new count tells the listeners.
  state::Observable<int> _completed{0};
};

}  // namespace

AudioContext chosenFocusContext() { return {.mixesWithOthers = true, .obeysSilentSwitch = false, .keepsAwake = true}; }
AudioContext quietFocusContext() { return {.mixesWithOthers = false, .obeysSilentSwitch = true, .keepsAwake = false}; }

std::unique_ptr<AudioPlayer> makeQtAudioPlayer() { return std::make_unique<QtAudioPlayer>(); }

std::vector<std::int16_t> decodeFocusWav(const QByteArray &bytes) {
  const qsizetype header = synth::wavHeaderSize;
  // The size check comes first because the reads after it rely on a full header. Both stored
  // lengths must match the real size: 2205 samples give 4410 data bytes, 4454 in total and 4446 in
  // the RIFF field. A file cut short is therefore refused.
  const bool ours = bytes.size() >= header && bytes.size() % 2 == 0 && tagAt(bytes, 0, "RIFF") &&
                    tagAt(bytes, 8, "WAVE") && tagAt(bytes, 12, "fmt ") && le32(bytes, 16) == 16 &&
                    le16(bytes, 20) == 1 && le16(bytes, 22) == 1 && le32(bytes, 24) == synth::wavSampleRate &&
                    le32(bytes, 28) == 2 * synth::wavSampleRate && le16(bytes, 32) == 2 && le16(bytes, 34) == 16 &&
                    tagAt(bytes, 36, "data") && le32(bytes, 40) == static_cast<std::uint32_t>(bytes.size() - header) &&
                    le32(bytes, 4) == static_cast<std::uint32_t>(bytes.size() - 8);
  if (!ours) throw UnsupportedSound("not a 22050 Hz mono 16-bit PCM WAV file of ours");
  // A file with only a header passes the checks and yields an empty list.
  std::vector<std::int16_t> samples(static_cast<std::size_t>((bytes.size() - header) / 2));
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = qFromLittleEndian<std::int16_t>(bytes.constData() + header + 2 * static_cast<qsizetype>(i));
  }
  return samples;
}

}  // namespace brimgorn
