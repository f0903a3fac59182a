// Module widget: the files a home-screen widget shares with the core in one folder. The core
// writes "snapshot.json" (replaced atomically) and applies the widget's "done" action files from
// "actions/". The folder and what the core writes there are private to the user (0700 folders,
// 0600 files): they hold task titles and accept completions. No lock of its own: overlapping
// calls on one folder may list the same action files or remove another write's temporary file,
// which then fails without touching "snapshot.json".
#pragma once

#include <expected>
#include <filesystem>
#include <span>

#include "core/bridge/error.h"

namespace gornbrim::api::widget {

// Writes `bytes` to a sibling temporary file ("<stem>.<pid>.<n>.tmp"), flushes its data and
// renames it over `target`; storage "widget write failed" otherwise, the target untouched.
std::expected<void, bridge::FfiError> write_atomic(const std::filesystem::path &target,
                                                   std::span<const std::uint8_t> bytes);

// Removes every "snapshot.*.tmp" in the folder, whoever left it; never fails.
void clear_stale_tmp(const std::filesystem::path &folder);

}  // namespace gornbrim::api::widget
