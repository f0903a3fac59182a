/*
 * Points QSettings at a temporary folder and swaps the application's names for test ones, putting
 * the old names back on destruction.
 */
#include "tests/support/temp_settings.h"

#include <QCoreApplication>
#include <QSettings>

namespace brimgorn::testing {

// The current names are saved here, before the body overwrites them; the destructor has no other
// source for them.
TempSettings::TempSettings()
    : _organization(QCoreApplication::organizationName()), _application(QCoreApplication::applicationName()) {
  const QString folder = QString::fromStdString(_dir.path().string());
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
  QCoreApplication::setOrganizationName(QStringLiteral("brimgorn-test"));
  QCoreApplication::setApplicationName(QStringLiteral("brimgorn-test"));
}

TempSettings::~TempSettings() {
  QCoreApplication::setOrganizationName(_organization);
  QCoreApplication::setApplicationName(_application);
}

}  // namespace brimgorn::testing
