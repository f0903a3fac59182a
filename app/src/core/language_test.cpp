/*
 * Checks the path from a stored choice to a locale, first as pure functions and then through the
 * preferences. The pure tests give resolveLocale made-up device lists, while the fixture's tests
 * write to QSettings and read back through the notifier or savedLocale. The notifier delivers a
 * stored value only once the event loop has run, so its test looks both before and after that.
 */
#include "app/src/core/language.h"

#include <QCoreApplication>
#include <QLocale>
#include <QSettings>

#include <gtest/gtest.h>

#include "tests/support/temp_settings.h"

namespace brimgorn {
namespace {

TEST(Language, ResolvesTheChoiceAgainstTheDeviceLocales) {
  struct Case {
    AppLanguage language;
    QStringList device;
    const char *locale;
  };
  // An explicit choice ignores the device list, even an empty one. For system the first supported
  // language wins: "fr_FR" and "de" are skipped until "vi_VN.UTF-8" gives "vi", and a list without
  // a match ends at "en".
  for (const Case &c : std::initializer_list<Case>{
           {AppLanguage::vi, {"en-US", "fr-FR"}, "vi"},
           {AppLanguage::vi, {}, "vi"},
           {AppLanguage::en, {"vi-VN"}, "en"},
           {AppLanguage::system, {"vi-VN", "en-US"}, "vi"},
           {AppLanguage::system, {"en-US", "vi-VN"}, "en"},
           {AppLanguage::system, {"fr-FR"}, "en"},
           {AppLanguage::system, {}, "en"},
           {AppLanguage::system, {"fr_FR", "de", "vi_VN.UTF-8"}, "vi"},
           {AppLanguage::system, {"VI"}, "vi"},
           {AppLanguage::system, {"en-Latn-GB"}, "en"},
           {AppLanguage::system, {"C", "POSIX"}, "en"},
           // A longer code that merely starts with a supported one is another language.
           {AppLanguage::system, {"vec-IT", "vi"}, "vi"},
       }) {
    SCOPED_TRACE(name(c.language).toStdString() + " " + c.device.join(',').toStdString());
    EXPECT_EQ(language::resolveLocale(c.language, c.device), c.locale);
  }
}

TEST(Language, NamesRoundTripAndUnknownNamesAreNothing) {
  for (AppLanguage l : {AppLanguage::system, AppLanguage::en, AppLanguage::vi}) EXPECT_EQ(appLanguageNamed(name(l)), l);
  EXPECT_EQ(name(AppLanguage::vi), "vi");
  // Stored names are matched exactly, so a spelling that would do as a device locale is no stored
  // name.
  EXPECT_EQ(appLanguageNamed(u"VI"), std::nullopt);
  EXPECT_EQ(appLanguageNamed(u"vi_VN"), std::nullopt);
  EXPECT_EQ(appLanguageNamed(u""), std::nullopt);
}

class LanguageSettingTest : public ::testing::Test {
 protected:
  testing::TempSettings settings;
};

TEST_F(LanguageSettingTest, TheNotifierStartsAtSystemAndLoadsTheStoredChoice) {
  struct Case {
    QVariant stored;
    AppLanguage loaded;
  };
  // An invalid QVariant stands for a key that was never written. The unknown name and the number
  // must both fall back to system rather than fail.
  for (const Case &c : std::initializer_list<Case>{{QVariant(), AppLanguage::system},
                                                   {QVariant("vi"), AppLanguage::vi},
                                                   {QVariant("en"), AppLanguage::en},
                                                   {QVariant("klingon"), AppLanguage::system},
                                                   {QVariant(2), AppLanguage::system}}) {
    SCOPED_TRACE(c.stored.toString().toStdString());
    if (c.stored.isValid()) {
      QSettings().setValue(LanguageNotifier::kKey, c.stored);
    } else {
      QSettings().remove(LanguageNotifier::kKey);
    }
    // A new container for each case builds a new notifier, which has to read the value just
    // stored.
    state::Container container;
    // Still the default, whatever is stored, because the read has not landed yet.
    EXPECT_EQ(container.read(language::languageProvider), AppLanguage::system);
    QCoreApplication::processEvents();
    EXPECT_EQ(container.read(language::languageProvider), c.loaded);
  }
  state::Container container;
  // The last case left the number 2 under the key. A choice made before any load shows at once and
  // replaces it in the preferences.
  container.notifier(language::languageProvider)->set(AppLanguage::vi);
  EXPECT_EQ(container.read(language::languageProvider), AppLanguage::vi);
  EXPECT_EQ(QSettings().value(LanguageNotifier::kKey).toString(), "vi");
}

TEST_F(LanguageSettingTest, SavedLocaleFollowsTheStoredChoiceWhateverTheDevice) {
  // The machine's own locales differ, so the expected value is worked out from them instead of
  // being written down. On a machine set to Vietnamese it is "vi", on a French one without either
  // language "en".
  const QString device = language::resolveLocale(AppLanguage::system, QLocale::system().uiLanguages());
  struct Case {
    QVariant stored;
    QString locale;
  };
  // Nothing stored, "system" and an unknown name must all end at the device's locale.
  for (const Case &c : std::initializer_list<Case>{{QVariant(), device},
                                                   {QVariant("vi"), "vi"},
                                                   {QVariant("en"), "en"},
                                                   {QVariant("system"), device},
                                                   {QVariant("français"), device}}) {
    SCOPED_TRACE(c.stored.toString().toStdString());
    if (c.stored.isValid()) {
      QSettings().setValue(LanguageNotifier::kKey, c.stored);
    } else {
      QSettings().remove(LanguageNotifier::kKey);
    }
    // No event loop turn is needed here: savedLocale reads the preferences itself during the call.
    EXPECT_EQ(language::savedLocale(), c.locale);
  }
}

TEST(CurrentLocaleTest, StartsInEnglishAndLooksTheTableUpOnEveryRead) {
  CurrentLocale current;
  EXPECT_EQ(current.value(), "en");
  EXPECT_FALSE(l10n::isVietnamese(current.strings()));
  current.setValue("vi");
  // The same object now answers in Vietnamese, which a table kept from the first call would not.
  EXPECT_TRUE(l10n::isVietnamese(current.strings()));
  EXPECT_EQ(current.strings().imported(1, 0), "Đã nhập 1 danh sách, 0 việc.");
}

}  // namespace
}  // namespace brimgorn
