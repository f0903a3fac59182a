/*
 * Builds the about rows and the licence page they lead to. AboutTiles follows the package
 * information and the endpoints, keeps a copy of both, and its click handlers read those copies
 * when a row is clicked. The link rows turn an address into a QUrl and hand it to openLink, which
 * asks the opener in the view's container and shows a notice on failure. The licences row pushes a
 * LicencePage, whose list rows index straight into the sorted vector from licences().
 */
#include "app/src/ui/settings/about.h"

#include <QDesktopServices>
#include <QDirIterator>
#include <QFile>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app/l10n/texts/settings.h"
#include "app/src/state/container.h"
#include "app/src/state/follow.h"
#include "app/src/ui/kit/navigator.h"
#include "app/src/ui/kit/notice_bar.h"
#include "app/src/ui/settings/internal/rows.h"
#include "app/src/ui/theme/lantern_block.h"

namespace brimgorn::settings {
namespace {

using l10n::SettingsTexts;

// Both values go in through one arg call, so a percent sign and digit inside the version text is
// not taken for the build number's place.
QString versionText(const SettingsTexts &t, const PackageInfo &info) {
  return t.version.arg(info.version, info.buildNumber);
}

// The mail body's signature: two empty lines for the user's text, then the stamp.
QString stamp(const PackageInfo &info) {
  return QStringLiteral("\n\n\u2014\nBrimgorn %1 (%2)").arg(info.version, info.buildNumber);
}

// As a URI component: everything but letters, digits and -_.!~*'() percent-encoded.
QByteArray component(const QString &value) { return QUrl::toPercentEncoding(value, "!~*'()"); }

}  // namespace

const state::AsyncProvider<PackageInfo> packageInfoProvider([](state::Ref) {
  // The values are fixed when the program is built, so the future is ready at once and nothing is
  // awaited.
  return state::Future<PackageInfo>::ready(
      PackageInfo{QStringLiteral(GB_APP_VERSION), QStringLiteral(GB_APP_BUILD_NUMBER)});
});

const state::Provider<OpenLink> openLinkProvider([](state::Ref) -> OpenLink {
  return [](const QUrl &uri) { return QDesktopServices::openUrl(uri); };
});

const state::Provider<Endpoints> endpointsProvider([](state::Ref) {
  return Endpoints{QStringLiteral(GB_WEBSITE_URL), QStringLiteral(GB_PRIVACY_URL), QStringLiteral(GB_SUPPORT_EMAIL)};
});

QUrl feedbackUri(const QString &address, const QString &subject, const std::optional<PackageInfo> &info) {
  // Each value is encoded before it is joined, so an & or = in a translated subject cannot start
  // another query field.
  QByteArray query = "subject=" + component(subject);
  if (info) query += "&body=" + component(stamp(*info));
  // component() turns the @ of the address into %40, and it is put back because it separates
  // mailbox from host; a + stays %2B. fromEncoded takes the bytes as already encoded, so the %20
  // of a space does not become %2520.
  return QUrl::fromEncoded("mailto:" + component(address).replace("%40", "@") + "?" + query, QUrl::StrictMode);
}

void openLink(QWidget *view, const QUrl &uri) {
  state::Container *container = state::Container::of(view);
  // Starts as false, so a view without a container ends at the notice just like an opener that
  // answers false or throws.
  bool opened = false;
  try {
    if (container) opened = container->read(openLinkProvider)(uri);
  } catch (...) {
    opened = false;
  }
  if (!opened) kit::NoticeHost::of(view)->show(SettingsTexts::of(view).linkFailed);
}

const std::vector<Licence> &licences() {
  // Filled on the first call and kept from then on, so later calls read no files and references to
  // it stay valid.
  static const std::vector<Licence> read = [] {
    std::vector<Licence> found;
    QDirIterator it(QStringLiteral(":/licences"));
    while (it.hasNext()) {
      const QString path = it.next();
      QFile file(path);
      // An entry that cannot be opened for reading is left out rather than listed with an empty
      // text.
      if (!file.open(QIODevice::ReadOnly)) continue;
      found.push_back({it.fileName(), QString::fromUtf8(file.readAll())});
    }
    // Gives a fixed order whatever the iterator's own; LicencePage uses a list row as an index
    // into this vector.
    std::sort(found.begin(), found.end(), [](const Licence &a, const Licence &b) { return a.package < b.package; });
    return found;
  }();
  return read;
}

AboutTiles::AboutTiles(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("about-tiles"));
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  _version = new SettingsRow(QStringLiteral("about-version"), QStringLiteral("ⓘ"));
  _website = new SettingsRow(QStringLiteral("about-website"), QStringLiteral("⌂"));
  _privacy = new SettingsRow(QStringLiteral("about-privacy"), QStringLiteral("◈"));
  _feedback = new SettingsRow(QStringLiteral("about-feedback"), QStringLiteral("✉"));
  _licences = new SettingsRow(QStringLiteral("about-licences"), QStringLiteral("§"));
  for (SettingsRow *row : {_website, _privacy}) {
    auto *mark = new QLabel(QStringLiteral("↗"));
    mark->setForegroundRole(QPalette::PlaceholderText);
    row->setEnd(mark);
  }
  // The address is read at the click rather than copied into the handler, so a changed endpoint
  // needs no new handler.
  _website->setAction([this] { openLink(this, QUrl(_endpoints.website)); });
  _privacy->setAction([this] { openLink(this, QUrl(_endpoints.privacy)); });
  _feedback->setAction(
      [this] { openLink(this, feedbackUri(_endpoints.supportEmail, SettingsTexts::of(this).feedbackSubject, _info)); });
  _licences->setAction([this] {
    if (kit::Navigator *n = kit::Navigator::of(this)) n->push(licencePage(_info));
  });
  // The rows stand in the settings page's block: it draws their dividers.
  auto *block = new theme::LanternBlock({_version, _website, _privacy, _feedback, _licences});
  block->setAttribute(Qt::WA_NoSystemBackground);
  column->addWidget(block);

  // Draws from _info and _endpoints alone, so it can run after new data or by itself. A row with
  // an empty address is hidden, not destroyed, and returns if an address arrives later.
  auto render = [this] {
    const SettingsTexts &t = SettingsTexts::of(this);
    _version->setTexts(t.appName, _info ? versionText(t, *_info) : QString());
    _website->setTexts(t.website);
    _privacy->setTexts(t.privacyPolicy);
    _feedback->setTexts(t.feedback, t.feedbackAbout);
    _licences->setTexts(t.licences);
    _website->setVisible(!_endpoints.website.isEmpty());
    _privacy->setVisible(!_endpoints.privacy.isEmpty());
    _feedback->setVisible(!_endpoints.supportEmail.isEmpty());
  };
  // The first callback refreshes both copies before it draws; the second only draws again from the
  // copies.
  state::follow(
      this,
      [this, render](state::Ref ref) {
        const state::AsyncValue<PackageInfo> info = ref.watch(packageInfoProvider);
        // Information that is still loading or has failed counts as none: the version row gets an
        // empty subtitle and the feedback mail no body.
        _info = info.hasValue() ? std::optional<PackageInfo>(info.value()) : std::nullopt;
        _endpoints = ref.watch(endpointsProvider);
        render();
      },
      render);
}

namespace {

class LicencePage : public QWidget {
 public:
  explicit LicencePage(std::optional<PackageInfo> info) : _info(std::move(info)) {
    setObjectName(QStringLiteral("licences-page"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const kit::PageBar bar = kit::pageBar(this, column, QStringLiteral("licences"));
    _title = bar.title;
    _back = bar.back;
    _version = new QLabel;
    _version->setObjectName(QStringLiteral("licences-version"));
    _version->setContentsMargins(16, 0, 16, 8);
    _version->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(_version);
    auto *split = new QHBoxLayout;
    split->setContentsMargins(12, 0, 12, 12);
    _list = new QListWidget;
    _list->setObjectName(QStringLiteral("licences-list"));
    _list->setMaximumWidth(240);
    _text = new QTextBrowser;
    _text->setObjectName(QStringLiteral("licences-text"));
    for (const Licence &l : licences()) _list->addItem(l.package);
    // Connected before the first row is selected below, because that selection fills the text for
    // the first time. The row is -1 when nothing is selected, and the text then stays as it was.
    connect(_list, &QListWidget::currentRowChanged, this, [this](int row) {
      if (row >= 0 && row < static_cast<int>(licences().size())) {
        _text->setPlainText(licences()[static_cast<std::size_t>(row)].text);
      }
    });
    split->addWidget(_list);
    split->addWidget(_text, 1);
    column->addLayout(split, 1);
    _aboutQt = new QPushButton;
    _aboutQt->setObjectName(QStringLiteral("licences-about-qt"));
    connect(_aboutQt, &QPushButton::clicked, this, [this] { QMessageBox::aboutQt(this); });
    auto *foot = new QHBoxLayout;
    foot->setContentsMargins(12, 0, 12, 12);
    foot->addStretch(1);
    foot->addWidget(_aboutQt);
    column->addLayout(foot);
    if (_list->count() > 0) _list->setCurrentRow(0);
    state::followLook(this, [this] {
      const SettingsTexts &t = SettingsTexts::of(this);
      _title->setText(t.licences);
      dressBack(_back);
      _aboutQt->setText(t.aboutQt);
      _version->setText(_info ? t.appName + u' ' + _info->version + QStringLiteral(" (") + _info->buildNumber + u')'
                              : t.appName);
    });
  }

 private:
  // Taken at construction, so a page already open keeps the version it was given.
  std::optional<PackageInfo> _info;
  QLabel *_title;
  QToolButton *_back;
  QLabel *_version;
  QListWidget *_list;
  QTextBrowser *_text;
  QPushButton *_aboutQt;
};

}  // namespace

// The page is created without a parent, so the caller has to give it an owner.
QWidget *licencePage(const std::optional<PackageInfo> &info) { return new LicencePage(info); }

}  // namespace brimgorn::settings
