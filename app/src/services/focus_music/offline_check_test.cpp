// The offline check of the rendered focus music and sound assets: render_track writes each track,
// make_focus_sounds the assets, and check_tracks.py measures format, level, the bass's pitch and
// the seams with numpy, with sox reading them again.
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/src/services/focus_music/tracks.h"
#include "tests/support/programs.h"
#include "tests/support/python.h"
#include "tests/support/temp_dir.h"

namespace brimgorn::focus_music {
namespace {

constexpr const char *checkTracks = "app/src/services/focus_music/check_tracks.py";

std::optional<std::string> trackCheckMissing() {
  if (gornbrim::testing::python_output(checkTracks, {"--can-run"})) return std::nullopt;
  return "the offline check needs python3-numpy and sox (scripts/setup installs them)";
}

TEST(FocusSoundFiles, RenderedTracksAndAssetsPassTheOfflineCheck) {
  GB_SKIP_WITHOUT(trackCheckMissing());
  gornbrim::testing::TempDir folder;
  std::vector<std::unique_ptr<QProcess>> renders;
  const auto start = [&renders](const char *program, const QStringList &arguments) {
    auto &process = renders.emplace_back(std::make_unique<QProcess>());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start(program, arguments);
  };
  for (FocusTrack track : focusTracks) {
    const std::string name(nameOf(track));
    start(GB_RENDER_TRACK, {QString::fromStdString(name), QString::fromStdString((folder / (name + ".wav")).string())});
  }
  start(GB_MAKE_FOCUS_SOUNDS, {QString::fromStdString(folder.path().string())});
  for (auto &render : renders) {
    ASSERT_TRUE(render->waitForFinished(120'000));
    EXPECT_EQ(render->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(render->exitCode(), 0);
  }

  // Any failure is named on standard error.
  const auto report = gornbrim::testing::python_output(checkTracks, {folder.path().string()});
  ASSERT_TRUE(report.has_value());
  for (const char *name : {"lateLantern", "morningMist", "stillLake", "focus_rain", "focus_ocean", "focus_fire",
                           "focus_brown", "focus_chime"}) {
    EXPECT_THAT(*report, ::testing::HasSubstr(std::string(name) + ": ok")) << name;
  }
}

}  // namespace
}  // namespace brimgorn::focus_music
