/*
 * Hands a text to the notice host with two fixed colours, converted with their alpha intact.
 */
#include "app/src/world/map/say.h"

#include <QColor>

#include "app/src/ui/kit/notice_bar.h"

namespace brimgorn::say {

void worldSay(kit::NoticeHost *host, const QString &text) {
  if (!host) return;
  host->show(text, kit::NoticeColours{QColor::fromRgba(kNoticeSurface), QColor::fromRgba(kNoticeText)});
}

}  // namespace brimgorn::say
