/*
 * Connects each channel to the one messenger at start-up, handing the window to those that act on
 * it and a full helper path to text recognition.
 */
#include "host/platform_channels.h"

#include <QDir>
#include <QFileInfo>
#include <QWidget>

#include "host/bill_ocr.h"
#include "host/login_keychain.h"
#include "host/push_host.h"
#include "host/secret_clipboard_host.h"
#include "host/secure_screen_host.h"
#include "host/window_host.h"

namespace brimgorn::host {

void openPlatformChannels(ChannelMessenger &host, QWidget &window, const QString &programFolder) {
  WindowChannel::install(host, window);
  new SecretClipboard(host, &window);
  new SecureScreen(host, window);
  LoginKeychain::install(host);
  Push::install(host);
  // An absolute path: neither the working directory nor PATH chooses the helper.
  const QString folder = QFileInfo(programFolder).absoluteFilePath();
  // filePath() only joins folder and name without looking at the disk, so a missing helper goes
  // unnoticed at this step.
  BillOcr::install(host, QDir(folder).filePath(QString::fromLatin1(BillOcr::kHelperName)));
}

}  // namespace brimgorn::host
