// The host's platform channels, opened at start-up in this order: "brimgorn/window",
// "brimgorn/clipboard", "brimgorn/secure", "brimgorn/login_keychain", "brimgorn/push" and
// "brimgorn/ocr". Their objects live as long as the main window. Main thread only.
#pragma once

#include <QString>

#include "host/channel_hub.h"

class QWidget;

namespace brimgorn::host {

// `programFolder` holds the text-recognition helper, beside brimgorn.
void openPlatformChannels(ChannelMessenger &host, QWidget &window, const QString &programFolder);

}  // namespace brimgorn::host
