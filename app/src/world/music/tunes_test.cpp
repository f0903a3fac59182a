// The offline check of the seven rendered tunes: render_tune writes each loop, check_tunes.py
// measures format, level, tuning, tempo and the seam with numpy, and sox reads them again.
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/src/world/music/tracks.h"
#include "tests/support/programs.h"
#include "tests/support/python.h"
#include "tests/support/temp_dir.h"

namespace brimgorn::music {
namespace {

constexpr const char *checkTunes = "app/src/world/music/check_tunes.py";

std::optional<std::string> offlineCheckMissing() {
  if (gornbrim::testing::python_output(checkTunes, {"--can-run"})) return std::nullopt;
  return "the offline check needs python3-numpy and sox (scripts/setup installs them)";
}

TEST(Tunes, RenderedLoopsPassTheOfflineCheck) {
  GB_SKIP_WITHOUT(offlineCheckMissing());
  gornbrim::testing::TempDir folder;
  std::vector<std::unique_ptr<QProcess>> renders;
  for (MusicLoop loop : musicLoops) {
    const std::string name(loopName(loop));
    auto &render = renders.emplace_back(std::make_unique<QProcess>());
    render->setProcessChannelMode(QProcess::ForwardedChannels);
    render->start(GB_RENDER_TUNE,
                  {QString::fromStdString(name), QString::fromStdString((folder / (name + ".wav")).string())});
  }
  for (auto &render : renders) {
    ASSERT_TRUE(render->waitForFinished(120'000));
    EXPECT_EQ(render->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(render->exitCode(), 0);
  }

  // Any failure is named on standard error.
  const auto report = gornbrim::testing::python_output(checkTunes, {folder.path().string()});
  ASSERT_TRUE(report.has_value());
  for (MusicLoop loop : musicLoops) EXPECT_THAT(*report, ::testing::HasSubstr(std::string(loopName(loop)) + ": ok"));
}

}  // namespace
}  // namespace brimgorn::music
