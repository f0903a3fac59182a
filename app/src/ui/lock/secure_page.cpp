#include "app/src/ui/lock/secure_page.h"

#include <QHBoxLayout>
#include <QLabel>

#include "app/l10n/texts/services.h"
#include "app/src/services/secure_screen_channel.h"

namespace brimgorn {
namespace {

int secureOpenPages = 0;

}  // namespace

SecureScreen::SecureScreen(ChannelMessenger *host, QWidget *page, QWidget *parent)
    : ChildHost(page, parent), _host(host) {
  setObjectName(QStringLiteral("secure-screen"));
  // A view has nobody to hand a failure to; the host's reply carries nothing either way.
  if (secureOpenPages++ == 0) (void)SecureScreenChannel(_host).setSecure(true);
}

SecureScreen::~SecureScreen() {
  if (secureOpenPages-- == 1) (void)SecureScreenChannel(_host).setSecure(false);
}

int SecureScreen::openCount() { return secureOpenPages; }

SecureScreenNote::SecureScreenNote(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("secure-screen-note"));
  // Saying the window is hidden from captures where it is not would mislead.
  if constexpr (!kShown) {
    setFixedHeight(0);
    setVisible(false);
    return;
  }
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  auto *label = new QLabel(text(l10n::AppLocalizations::of(this)), this);
  label->setObjectName(QStringLiteral("secure-screen-note/text"));
  label->setWordWrap(true);
  row->addWidget(label, 1);
}

QString SecureScreenNote::text(const l10n::AppLocalizations &l) { return l10n::ServicesTexts::of(l).secureNote; }

}  // namespace brimgorn
