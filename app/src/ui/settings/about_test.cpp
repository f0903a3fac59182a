// The about block: the feedback address in both languages, read back by Python's own URI parser;
// the version row with and without package information; links that do not open; the licence
// page's packages.
#include "app/src/ui/settings/about.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QTextBrowser>

#include <nlohmann/json.hpp>

#include "app/src/ui/tasks/row/tasks_test_support.h"
#include "tests/support/python.h"

namespace brimgorn::settings {
namespace {

using namespace tasks::testing_support;

// The override's default answer and the source of the "1.4.0 (27)" in the expected texts below.
const PackageInfo kInfo{"1.4.0", "27"};

// The query's keys and values as Python's urllib.parse decodes them.
std::vector<std::pair<QString, QString>> decoded(const QUrl &uri) {
  // The URI goes over fully encoded, so the script does all the decoding and Qt's own reading of
  // the query plays no part.
  const std::optional<std::string> out = gornbrim::testing::python_output(
      "app/src/ui/settings/testdata/decode_query.py", {uri.toString(QUrl::FullyEncoded).toStdString()});
  // This expectation does not stop the helper, so a failed script run is reported here and the
  // empty result returned below fails the caller's comparison too.
  EXPECT_TRUE(out.has_value());
  std::vector<std::pair<QString, QString>> pairs;
  if (!out) return pairs;
  // Each output line is one JSON array of key and value. JSON escapes line feeds inside strings,
  // so the body's own line feeds do not break the split.
  for (const QString &line : QString::fromStdString(*out).split('\n', Qt::SkipEmptyParts)) {
    const nlohmann::json pair = nlohmann::json::parse(line.toStdString());
    pairs.emplace_back(QString::fromStdString(pair[0].get<std::string>()),
                       QString::fromStdString(pair[1].get<std::string>()));
  }
  return pairs;
}

// Checks the exact encoded bytes and then the decoded pairs. The second subject covers letters of
// more than one byte, such as ó as %C3%B3, and the stamp covers the em dash as %E2%80%94, while
// the brackets around 27 stay plain.
TEST(FeedbackUri, EncodesTheSubjectAndTheStampAsURIComponents) {
  const QString stamp = QStringLiteral("\n\n\u2014\nBrimgorn 1.4.0 (27)");
  struct Case {
    const char *subject;
    const char *query;
  };
  for (const Case &c : std::initializer_list<Case>{
           {"Brimgorn feedback", "subject=Brimgorn%20feedback&body=%0A%0A%E2%80%94%0ABrimgorn%201.4.0%20(27)"},
           {"Góp ý Brimgorn", "subject=G%C3%B3p%20%C3%BD%20Brimgorn&body=%0A%0A%E2%80%94%0ABrimgorn%201.4.0%20(27)"}}) {
    SCOPED_TRACE(c.subject);
    const QUrl uri = feedbackUri("help@brimgorn.example", QString::fromUtf8(c.subject), kInfo);
    EXPECT_EQ(uri.scheme(), "mailto");
    EXPECT_EQ(uri.path(), "help@brimgorn.example");
    EXPECT_EQ(uri.query(QUrl::FullyEncoded), QString::fromLatin1(c.query));
    // A vector rather than a map, so the order, subject before body, is compared as well.
    const std::vector<std::pair<QString, QString>> want{{"subject", QString::fromUtf8(c.subject)}, {"body", stamp}};
    EXPECT_EQ(decoded(uri), want);
  }
}

TEST(FeedbackUri, WithoutPackageInformationHasTheSubjectOnly) {
  const QUrl uri = feedbackUri("help@brimgorn.example", "Brimgorn feedback", std::nullopt);
  EXPECT_EQ(uri.query(QUrl::FullyEncoded), "subject=Brimgorn%20feedback");
  EXPECT_EQ(decoded(uri), (std::vector<std::pair<QString, QString>>{{"subject", "Brimgorn feedback"}}));
}

// Replaces the opener, the endpoints and the package information with ones steered by the members
// below. The overrides are handed to the base class before those members are initialised, so they
// capture this and read the members only when called.
class AboutTest : public TasksOnCore {
 public:
  AboutTest()
      : TasksOnCore(
            {openLinkProvider.overrideWithValue(OpenLink([this](const QUrl &uri) {
               // Recorded before the throw, so an attempt that fails is still in the list.
               opened << uri;
               if (throws) throw std::runtime_error("no opener");
               return answer;
             })),
             endpointsProvider.overrideWithValue(
                 Endpoints{"https://brimgorn.example", "https://brimgorn.example/privacy", "help@brimgorn.example"}),
             packageInfoProvider.overrideWith([this](state::Ref) {
               // The member is read when the provider is first computed, so a test that wants the
               // failing case must reset info before it mounts the tiles.
               return info ? state::Future<PackageInfo>::ready(*info)
                           : state::Future<PackageInfo>::failed(std::make_exception_ptr(std::runtime_error("no")));
             })}) {
    // A notice stays up for an hour, so it cannot run out between the click and the check of its
    // text.
    host()->setDisplayTime(std::chrono::hours(1));
  }
  AboutTiles *mountTiles() {
    auto *tiles = new AboutTiles;
    mount({tiles});
    return tiles;
  }
  QString subtitle(const QString &row) {
    auto *label = find<QWidget>(row)->findChild<QLabel *>("row-subtitle");
    // Visibility is asked relative to the row, so a hidden subtitle reads as empty whatever the
    // state of the widgets around the row.
    return label->isVisibleTo(find<QWidget>(row)) ? label->text() : QString();
  }

  QList<QUrl> opened;
  bool answer = true;
  bool throws = false;
  std::optional<PackageInfo> info = kInfo;
};

TEST_F(AboutTest, RowsOpenTheirLinksAndTheVersionShowsWhenKnown) {
  mountTiles();
  EXPECT_EQ(subtitle("about-version"), "Version 1.4.0 (27)");
  click("about-website");
  click("about-privacy");
  click("about-feedback");
  ASSERT_EQ(opened.size(), 3);
  EXPECT_EQ(opened[0], QUrl("https://brimgorn.example"));
  EXPECT_EQ(opened[1], QUrl("https://brimgorn.example/privacy"));
  EXPECT_EQ(opened[2], feedbackUri("help@brimgorn.example", "Brimgorn feedback", kInfo));
  EXPECT_EQ(noticeText(), QString());
  // The tiles are not mounted again: the version text must follow the new language, and the next
  // click must pick up the translated subject.
  look(theme::Brightness::light, "vi");
  EXPECT_EQ(subtitle("about-version"), "Phiên bản 1.4.0 (27)");
  click("about-feedback");
  EXPECT_EQ(opened.back(), feedbackUri("help@brimgorn.example", "Góp ý Brimgorn", kInfo));
}

TEST_F(AboutTest, WithoutPackageInformationTheVersionAndBodyStayAway) {
  info.reset();
  mountTiles();
  EXPECT_EQ(subtitle("about-version"), QString());
  click("about-feedback");
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0].query(QUrl::FullyEncoded), "subject=Brimgorn%20feedback");
}

// Covers both ways an opener can fail, a false answer and an exception, which must end in the same
// notice.
TEST_F(AboutTest, ALinkThatDoesNotOpenShowsItsNotice) {
  mountTiles();
  for (const bool throwing : {false, true}) {
    SCOPED_TRACE(throwing);
    // Takes down the notice of the pass before, which would otherwise satisfy the check in the
    // second pass.
    host()->hide();
    answer = false;
    throws = throwing;
    click("about-website");
    EXPECT_EQ(noticeText(), "Could not open the link");
  }
}

TEST_F(AboutTest, RowsWithoutTheirAddressAreLeftOut) {
  // A new container takes the place of the fixture's, so its opener and package information
  // overrides no longer apply here. It has to be attached to the window before the tiles are
  // mounted, because they look up their providers through it.
  container = std::make_unique<state::Container>(std::vector<state::Override>{
      endpointsProvider.overrideWithValue(Endpoints{}),
      vevaraOnProvider.overrideWith([](state::Ref ref) { return ref.watch(worldSwitch); })});
  container->attach(&window());
  mountTiles();
  EXPECT_TRUE(find<QWidget>("about-version")->isVisible());
  EXPECT_TRUE(find<QWidget>("about-licences")->isVisible());
  for (const char *row : {"about-website", "about-privacy", "about-feedback"}) {
    EXPECT_FALSE(find<QWidget>(row)->isVisible()) << row;
  }
}

TEST_F(AboutTest, TheLicencePageListsEveryLinkedPackageWithItsCopyright) {
  mountTiles();
  for (const char *locale : {"en", "vi"}) {
    for (auto b : {theme::Brightness::light, theme::Brightness::dark}) {
      look(b, locale);
      screenshot(QStringLiteral("about-%1").arg(variant(locale, b)), find<QWidget>("about-tiles"));
    }
  }
  look(theme::Brightness::light, "en");
  click("about-licences");
  settle();
  auto *packages = find<QListWidget>("licences-list");
  QStringList shown;
  for (int i = 0; i < packages->count(); ++i) shown << packages->item(i)->text();
  // Each package whose libraries the program links, as this machine has them installed.
  QStringList want;
  // The names stand in sorted order because licences() sorts by package and the comparison below
  // includes the order.
  for (const char *package :
       {"libargon2-1",   "libical3",          "libicu72",        "libqrencode4",      "libqt6core6",
        "libqt6dbus6",   "libqt6gui6",        "libqt6keychain1", "libqt6multimedia6", "libqt6network6",
        "libqt6opengl6", "libqt6websockets6", "libqt6widgets6",  "libsecret-1-0",     "libsodium23",
        "libsqlite3-0",  "libssl3",           "libtesseract5",   "libxcb-keysyms1",   "libzxing2"}) {
    if (QFile::exists(QStringLiteral("/usr/share/doc/%1/copyright").arg(package))) want << package;
  }
  EXPECT_EQ(shown, want);
  // Without this, a machine with none of these files would pass by comparing two empty lists.
  ASSERT_FALSE(want.isEmpty());
  ASSERT_EQ(licences().size(), static_cast<std::size_t>(packages->count()));
  for (int i = 0; i < packages->count(); ++i) {
    // Selecting the row drives the page's own handler. Row 0 is already current on the first pass,
    // so there the text comes from the selection made when the page was built.
    packages->setCurrentRow(i);
    QFile copyright(QStringLiteral("/usr/share/doc/%1/copyright").arg(packages->item(i)->text()));
    ASSERT_TRUE(copyright.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(copyright.readAll());
    EXPECT_EQ(licences()[static_cast<std::size_t>(i)].text, text) << packages->item(i)->text().toStdString();
    // The browser lays the text out again: the same words.
    EXPECT_EQ(find<QTextBrowser>("licences-text")->toPlainText().simplified(), text.simplified());
  }
  // Puts the first package back so that the screenshots below all show the same text.
  packages->setCurrentRow(0);
  EXPECT_EQ(find<QLabel>("licences-version")->text(), "Brimgorn 1.4.0 (27)");
  for (const char *locale : {"en", "vi"}) {
    for (auto b : {theme::Brightness::light, theme::Brightness::dark}) {
      look(b, locale);
      screenshot(QStringLiteral("licences-%1").arg(variant(locale, b)));
    }
  }
}

}  // namespace
}  // namespace brimgorn::settings
