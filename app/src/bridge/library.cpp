/*
 * Opens the core with dlopen and finds its entries with dlsym, turning a loader failure into a
 * LibraryError with dlerror()'s text.
 */
#include "app/src/bridge/library.h"

#include <dlfcn.h>

#include "app/src/bridge/errors.h"

namespace brimgorn::bridge {

CoreLibrary CoreLibrary::open(const QString &path) {
  QByteArray file = path.toLocal8Bit();
  void *handle = dlopen(file.constData(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char *why = dlerror();
    throw LibraryError("cannot open the core library " + file.toStdString() + ": " + (why ? why : "unknown error"));
  }
  return CoreLibrary(handle, QStringLiteral("opened %1").arg(path));
}

void *CoreLibrary::lookUp(const char *name) const {
  // Drops any older error, so the dlerror() below speaks of this lookup; it returns null when the
  // symbol exists but its address is null.
  dlerror();
  void *symbol = dlsym(_handle, name);
  if (symbol == nullptr) {
    const char *why = dlerror();
    throw LibraryError(std::string("the core library has no entry ") + name + ": " + (why ? why : "null symbol"));
  }
  return symbol;
}

}  // namespace brimgorn::bridge
