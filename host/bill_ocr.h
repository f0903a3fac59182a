// The channel "brimgorn/ocr": "read" with {"path": the image file} answers the text lines of a
// photographed receipt, each {"text", "x", "y", "w", "h", "conf"} (fractions of the upright image,
// origin at its bottom-left corner), or the error "unreadable" (no message, no details).
//
// Every read runs the helper program brimgorn-ocr in a process of its own, with
// OMP_THREAD_LIMIT=1 and a time limit: Tesseract's OpenMP threads otherwise crowd a busy machine
// and make one receipt take a minute, and a hostile image can then take down only the helper.
// Reads run side by side; the main thread never waits for one. A crash, a non-zero exit, output
// that is not the helper's answer, or the time limit all answer "unreadable".
#pragma once

#include <QString>

#include <chrono>

#include "host/channel_hub.h"

namespace brimgorn::host::BillOcr {

inline constexpr char kChannel[] = "brimgorn/ocr";
inline constexpr char kHelperName[] = "brimgorn-ocr";
inline constexpr std::chrono::milliseconds kTimeLimit{60000};

// "read" runs `helper` (an absolute path). A "read" whose argument is not a map with a text under
// "path", like any other method name, gets the not-implemented reply.
void install(ChannelMessenger &host, const QString &helper, std::chrono::milliseconds limit = kTimeLimit);

}  // namespace brimgorn::host::BillOcr
