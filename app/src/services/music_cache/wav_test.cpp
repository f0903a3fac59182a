/*
 * Checks the WAV encoder in three ways: the header byte by byte, the stored value of single
 * samples, and the whole file as Python's wave module reads it. The first two tests decode the
 * bytes with wavField and wavSample rather than with the encoder's own code. The last one goes
 * through a file on disk.
 */
#include "app/src/services/music_cache/wav.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/python.h"
#include "tests/support/temp_dir.h"

namespace brimgorn::synth {
namespace {

std::uint32_t wavField(const QByteArray &bytes, int at, int size) {
  std::uint32_t value = 0;
  // Goes from the last byte down, since the lowest byte comes first. The unsigned cast keeps a
  // byte such as 0xFF from being sign-extended over the bytes already read.
  for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
  return value;
}

std::int16_t wavSample(const QByteArray &bytes, int index) {
  // The narrowing to 16 bits brings the sign back: 0x8001 reads as −32767.
  return static_cast<std::int16_t>(wavField(bytes, static_cast<int>(wavHeaderSize) + 2 * index, 2));
}

TEST(Wav, WritesTheHeaderFieldByField) {
  const QByteArray bytes = wav(std::vector<double>{0.0, 0.5, -1.0});
  ASSERT_EQ(bytes.size(), 44 + 6);
  EXPECT_EQ(bytes.mid(0, 4), "RIFF");
  EXPECT_EQ(wavField(bytes, 4, 4), 2u * 3 + 36);
  EXPECT_EQ(bytes.mid(8, 4), "WAVE");
  EXPECT_EQ(bytes.mid(12, 4), "fmt ");
  EXPECT_EQ(wavField(bytes, 16, 4), 16u);     // chunk size
  EXPECT_EQ(wavField(bytes, 20, 2), 1u);      // PCM
  EXPECT_EQ(wavField(bytes, 22, 2), 1u);      // channels
  EXPECT_EQ(wavField(bytes, 24, 4), 22050u);  // sample rate
  EXPECT_EQ(wavField(bytes, 28, 4), 44100u);  // byte rate
  EXPECT_EQ(wavField(bytes, 32, 2), 2u);      // block align
  EXPECT_EQ(wavField(bytes, 34, 2), 16u);     // bits per sample
  EXPECT_EQ(bytes.mid(36, 4), "data");
  EXPECT_EQ(wavField(bytes, 40, 4), 6u);
  EXPECT_EQ(bytes.left(44), wavHeader(3));
  EXPECT_EQ(wav({}), wavHeader(0));
}

TEST(Wav, ScalesClampsAndRoundsHalvesAwayFromZero) {
  struct Case {
    double sample;
    std::int16_t stored;
  };
  // 0.5 scales to 16383.5 and so rounds to 16384; −1.0 gives −32767, so −32768 is never stored.
  const std::initializer_list<Case> cases{
      {0.0, 0},
      {0.5 / 32767, 1},
      {-0.5 / 32767, -1},
      {2.5 / 32767, 3},
      {-2.5 / 32767, -3},
      {0.4 / 32767, 0},
      {1.0, 32767},
      {-1.0, -32767},
      {1.2, 32767},
      {-1.2, -32767},
      {0.5, 16384},
      {-0.5, -16384},
      // just short of a half, and what is no finite number
      {std::nextafter(0.5 / 32767, 0.0), 0},
      {std::nextafter(-2.5 / 32767, 0.0), -2},
      {std::numeric_limits<double>::quiet_NaN(), -32767},
      {std::numeric_limits<double>::infinity(), 32767},
  };
  std::vector<double> samples;
  for (const Case &c : cases) samples.push_back(c.sample);
  const QByteArray bytes = wav(samples);
  int i = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.sample);
    EXPECT_EQ(wavSample(bytes, i++), c.stored);
  }
}

TEST(Wav, PythonsWaveReadsItBack) {
  gornbrim::testing::TempDir folder;
  const std::vector<double> samples{0.0, 0.25, -0.25, 1.0, -1.0, 0.5 / 32767, -3.0};
  const std::string path = (folder / "loop.wav").string();
  QFile file(QString::fromStdString(path));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(wav(samples));
  // Python opens the file by its path, so the bytes must have left QFile's buffer by then.
  file.close();

  const auto read = gornbrim::testing::python_output("app/src/services/music_cache/read_wav.py", {path});
  ASSERT_TRUE(read.has_value());
  // Channels, bytes per sample, rate, frames and compression, then the samples: 0.25 scales to
  // 8191.75 and rounds to 8192.
  EXPECT_EQ(*read, "1 2 22050 7 NONE\n0 8192 -8192 32767 -32767 1 -32767\n");
}

}  // namespace
}  // namespace brimgorn::synth
