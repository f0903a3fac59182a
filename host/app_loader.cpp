/*
 * Turns a folder into a running interface layer: find the library, load it, look up its entry
 * point, call it. The first step that fails ends the start with its own message.
 */
#include "host/app_loader.h"

#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>

namespace brimgorn::host {

std::expected<AppEntry, QString> loadApp(const QString &folder) {
  const QString path = QDir(QFileInfo(folder).absoluteFilePath()).filePath(QString::fromLatin1(kAppLibraryName));
  if (!QFileInfo::exists(path)) {
    return std::unexpected(QStringLiteral("the interface layer %1 is missing").arg(path));
  }
  // RTLD_NOW resolves every function at once, so a library with an undefined symbol fails here
  // with a message instead of ending the process at some later call.
  void *library = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    return std::unexpected(
        QStringLiteral("cannot load the interface layer: %1").arg(QString::fromLocal8Bit(dlerror())));
  }
  void *entry = dlsym(library, kAppEntryName);
  if (!entry) {
    // Nothing from the library is in use yet, so it can be unloaded.
    dlclose(library);
    return std::unexpected(
        QStringLiteral("the interface layer %1 has no entry point %2").arg(path, QLatin1String(kAppEntryName)));
  }
  return reinterpret_cast<AppEntry>(entry);
}

std::expected<void, QString> startApp(const QString &folder, ChannelHub &hub, QMainWindow &window) {
  auto entry = loadApp(folder);
  if (!entry) return std::unexpected(entry.error());
  const int status = (*entry)(kAppEntryVersion, &hub, &window);
  if (status != 0) {
    return std::unexpected(QStringLiteral("the interface layer failed to start (status %1)").arg(status));
  }
  return {};
}

}  // namespace brimgorn::host
