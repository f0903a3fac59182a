// The about block of the settings page: the app's name and version, the vendor's web site and
// privacy page, feedback by e-mail, and the licence page of the packages the program links.
// The three addresses are deployment settings of the build (CMake: GB_WEBSITE_URL,
// GB_PRIVACY_URL, GB_SUPPORT_EMAIL, empty by default); a row whose address is empty is left out.
// Links open through openLinkProvider; one that does not open shows "Could not open the link".
//
// Keys: "about-tiles" with the rows "about-version", "about-website", "about-privacy",
// "about-feedback", "about-licences"; the licence page "licences-page" with "licences-list",
// "licences-text" and "licences-about-qt". Event-loop thread only.
#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

#include "app/src/state/provider.h"

namespace brimgorn::settings {

class SettingsRow;

// The program's version text ("1.4.0") and build number ("27").
struct PackageInfo {
  QString version;
  QString buildNumber;
  bool operator==(const PackageInfo &) const = default;
};
// The build's own, read once.
extern const state::AsyncProvider<PackageInfo> packageInfoProvider;

// Opens a URI and answers whether it was opened (it may also throw: not opened). Default:
// QDesktopServices::openUrl.
using OpenLink = std::function<bool(const QUrl &)>;
extern const state::Provider<OpenLink> openLinkProvider;

// The deployment's addresses.
struct Endpoints {
  QString website;
  QString privacy;
  QString supportEmail;
};
extern const state::Provider<Endpoints> endpointsProvider;

// "mailto:" + address + "?subject=…" and, with the package information, "&body=…" (two line
// feeds, an em dash, a line feed, "Brimgorn <version> (<build>)"); values percent-encoded as
// URI components (a space is "%20").
QUrl feedbackUri(const QString &address, const QString &subject, const std::optional<PackageInfo> &info);

// Opens `uri` through the opener of view's container; the notice when it did not open.
void openLink(QWidget *view, const QUrl &uri);

// The Debian packages the program links, each with its copyright file.
struct Licence {
  QString package;
  QString text;
};
const std::vector<Licence> &licences();

class AboutTiles : public QWidget {
  Q_OBJECT

 public:
  explicit AboutTiles(QWidget *parent = nullptr);

 private:
  SettingsRow *_version;
  SettingsRow *_website;
  SettingsRow *_privacy;
  SettingsRow *_feedback;
  SettingsRow *_licences;
  std::optional<PackageInfo> _info;
  Endpoints _endpoints;
};

// The licence page: the packages on the left, the chosen one's copyright file, "About Qt".
QWidget *licencePage(const std::optional<PackageInfo> &info);

}  // namespace brimgorn::settings
