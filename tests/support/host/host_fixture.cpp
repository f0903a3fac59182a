/*
 * Gives each test its own bin folder with a copied program, so files can be placed beside it or
 * left out without touching the originals.
 */
#include "tests/support/host/host_fixture.h"

#include <QDir>
#include <QTest>

#include <filesystem>

namespace brimgorn::testing {

StagedProgram::StagedProgram(App app) {
  std::filesystem::create_directories(_dir / "bin");
  std::filesystem::copy_file(GB_BRIMGORN_PATH, _dir / "bin" / "brimgorn");
  if (app == App::Beside) placeTestApp(folder());
}

QString StagedProgram::folder() const { return QString::fromStdString((_dir / "bin").string()); }

QString StagedProgram::program() const { return QDir(folder()).filePath(QStringLiteral("brimgorn")); }

// An existing folder is accepted, so the same name gives the same folder again.
QString StagedProgram::scratch(const QString &name) const {
  const auto path = _dir / name.toStdString();
  std::filesystem::create_directories(path);
  return QString::fromStdString(path.string());
}

// The folder must exist and hold no libApp.so yet: copy_file throws rather than overwrite.
void placeTestApp(const QString &folder) {
  std::filesystem::copy_file(GB_TEST_APP_PATH, std::filesystem::path(folder.toStdString()) / "libApp.so");
}

bool waitFor(const std::function<bool()> &done, int timeoutMs) { return QTest::qWaitFor(done, timeoutMs); }

}  // namespace brimgorn::testing
