// The world's notice: one short line at the bottom of the window in the world's night colours
// (text 0xFFF5F7FF on 0xFF141833), whatever the window's theme. A new notice replaces the one
// showing at once instead of queueing; it leaves after the notice bar's display time.
#pragma once

#include <QRgb>
#include <QString>

namespace brimgorn::kit {
class NoticeHost;
}  // namespace brimgorn::kit

namespace brimgorn::say {

inline constexpr QRgb kNoticeSurface = 0xFF141833;
inline constexpr QRgb kNoticeText = 0xFFF5F7FF;

// Does nothing without a host.
void worldSay(kit::NoticeHost *host, const QString &text);

}  // namespace brimgorn::say
