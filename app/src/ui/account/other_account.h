// The sign-in guard: every sign-in of the account screens runs inside signInGuarded, which meets a
// sign-in that finds another account's data kept on this device (OtherAccountData), asks the
// user what becomes of it (askKeptData: dialog 1, and dialog 2 before erasing) and carries out
// the answer. A cancelled question drops the core's pending sign-in; the device stays signed out
// and the kept data as it was. Nothing is held between calls. Event-loop thread only.
//
// Keys: dialog 1 "other-account" ("other-account-title", "other-account-text", buttons
// "other-account-cancel", "other-account-erase", "other-account-add"); dialog 2 "erase-kept"
// ("erase-kept-cancel", "erase-kept-erase").
#pragma once

#include <QWidget>

#include <functional>
#include <optional>

#include "app/src/services/sync_failure.h"
#include "app/src/state/future.h"

namespace brimgorn::other_account {

struct Flags {
  bool newAccount = false;
  bool recovering = false;
};

// True when the device is signed in afterwards, false when the user cancelled (or `context` went
// before the question). Other failures of `action`, and of the chosen add or erase, pass through.
state::Future<bool> signInGuarded(QWidget *context, std::function<state::Future<void>()> action, Flags flags = {});

// The user's answer about another account's kept data; none when cancelled or `context` went.
state::Future<std::optional<KeptChoice>> askKeptData(QWidget *context, Flags flags);

}  // namespace brimgorn::other_account
